// Writes into bad blocks, one socket at a time: the scheme's newly marked
// blocks, the zero fill, the fixed mark pattern, and the sockets switched
// back on afterwards. Checked byte for byte in the devices.
#include <gtest/gtest.h>

#include "engine/engine_job.h"
#include "engine/test_scheme.h"

namespace engine_test {
namespace {

// Operator socket number to its bit in the engine's masks, in reverse order: socket 1 is 0x08,
// socket 4 is 0x01. Valid for 1 to 4.
constexpr u8 Bit(int n) { return static_cast<u8>(1u << (4 - n)); }

// Every byte of the page equals `want` except the listed offsets.
void ExpectPage(const u8* page, u8 want, const std::map<u32, u8>& except, const std::string& where) {
  // ASSERT returns from this helper only; the calling test goes on with its next page.
  ASSERT_NE(page, nullptr) << where << ": block not captured";
  for (u32 i = 0; i < PAGE_BYTES; ++i) {
    const auto it = except.find(i);
    const u8 w = it == except.end() ? want : it->second;
    if (page[i] != w) {
      ADD_FAILURE() << where << " byte offset " << i << std::hex << ": expected 0x" << int(w) << ", got 0x"
                    << int(page[i]);
      // Stops at the first wrong byte, so a wholly wrong page gives one message and not 2,112.
      return;
    }
  }
}

// Names the place in failure messages, with the operator's socket number.
std::string At(int socket, u32 block, u32 page) {
  return "socket " + std::to_string(socket) + " block " + std::to_string(block) + " page " + std::to_string(page);
}

// Jobs with scheme 933, whose answers the tests set through test_scheme(). That configuration
// outlives a test, so it is cleared before and after each one; a test must fill it in before it
// calls Run.
class Marking : public ::testing::Test {
 protected:
  void SetUp() override { test_scheme() = {}; }
  void TearDown() override { test_scheme() = {}; }

  // Calls `after_powerup` between PowerUp and PowerDown, while the devices can still be written,
  // and reads the captured blocks at the end of the run. An operation error fails the test but the
  // outcome is still returned. `features` and `host` are JSON members without a leading comma.
  JobOutcome Run(const std::string& sockets, const std::function<void(StdNand&)>& after_powerup,
                 const std::vector<u32>& capture, const std::string& features = "",
                 const std::string& host = "") {
    const std::string job = R"({"version": 1, "sockets": {)" + sockets +
                            R"(}, "features": {"Bad block handling type": 933, "Check BB Marker In DataFile": 0)" +
                            (features.empty() ? "" : ", " + features) + "}" + (host.empty() ? "" : ", " + host) +
                            R"(, "operations": ["Initialize", "PowerUp", "PowerDown"]})";
    JobOutcome o = run_engine_job(
        job,
        [&](StdNand& e, const std::string& op) {
          if (op == "PowerUp") after_powerup(e);
        },
        capture);
    for (const auto& op : o.result.operations)
      EXPECT_FALSE(op.error) << op.name << ": " << op.error->code << " \"" << op.error->text << "\"";
    return o;
  }
};

// Two sockets get new bad blocks in different places, so a write that reached a wrong socket would
// show up in a block that must stay erased.
TEST_F(Marking, WriteNewBadBlocksWritesTheMarkPageOnItsSocketOnly) {
  TestSchemeConfig& c = test_scheme();
  c.markbad_result = BadBlockMgr::BB_MARKBAD_WRITE;
  // The lists are indexed by socket index, which runs against the operator's numbers: operator
  // number = 4 - index.
  c.mark_lists[1] = {40, 41};  // socket index 1 = operator socket 3
  c.mark_lists[2] = {45};      // operator socket 2
  c.mark_page_bytes = {{0, 0x12}, {1, 0x34}, {2048, 0x00}};
  c.mark_pages = 2;
  u16 active_after = 0;
  JobOutcome o = Run(R"("1": {}, "2": {}, "3": {"bad_blocks": [41]}, "4": {})",
                     [&](StdNand& e) {
                       // The table holds one bit per socket for each block: block 40 must read
                       // 0x02 and block 45 0x04. These marks must be there before
                       // WriteNewBadBlocks is called.
                       EXPECT_EQ(e.m_PrimaryBadBlockInfo_p[40], Bit(3));
                       EXPECT_EQ(e.m_PrimaryBadBlockInfo_p[45], Bit(2));
                       e.WriteNewBadBlocks();
                       // Read inside the hook, directly after the writes, because the later
                       // operations may change the mask.
                       active_after = e.ActiveMask();
                     },
                     {40, 41, 45});
  EXPECT_EQ(active_after, 0xF);
  const std::map<u32, u8> mark = {{0, 0x12}, {1, 0x34}, {2048, 0x00}};
  for (u32 p = 0; p < 2; ++p) ExpectPage(o.page(3, 40, p), 0xFF, mark, At(3, 40, p));
  ExpectPage(o.page(3, 40, 2), 0xFF, {}, At(3, 40, 2));
  for (u32 p = 0; p < 2; ++p) ExpectPage(o.page(2, 45, p), 0xFF, mark, At(2, 45, p));
  for (int n : {1, 2, 4}) ExpectPage(o.page(n, 40, 0), 0xFF, {}, At(n, 40, 0));
  for (int n : {1, 3, 4}) ExpectPage(o.page(n, 45, 0), 0xFF, {}, At(n, 45, 0));
  // Block 41 was a factory bad block of socket 3: only its factory mark stands.
  ExpectPage(o.page(3, 41, 0), 0xFF, {{2048, 0x00}}, At(3, 41, 0));
}

// Socket 3 stays busy on command 0x10 in its block 40. The remaining mask must be 0x08 | 0x04 |
// 0x01 = 0x0D, and block 45 of socket 2 must still be written.
TEST_F(Marking, WriteNewBadBlocksGoesOnAfterASocketStaysBusy) {
  TestSchemeConfig& c = test_scheme();
  c.markbad_result = BadBlockMgr::BB_MARKBAD_WRITE;
  c.mark_lists[1] = {40};  // operator socket 3
  c.mark_lists[2] = {45};  // operator socket 2
  c.mark_page_bytes = {{5, 0x00}};
  c.mark_pages = 1;
  u16 active_after = 0;
  JobOutcome o = Run(R"("1": {}, "2": {}, "3": {"faults": [{"kind": "stuck_busy", "command": "0x10", "block": 40,
                     "page": 0}]}, "4": {})",
                     [&](StdNand& e) {
                       e.WriteNewBadBlocks();
                       active_after = e.ActiveMask();
                     },
                     {45});
  // Socket 3 is failed; the others are on again and socket 2 got its block.
  EXPECT_EQ(active_after, Bit(1) | Bit(2) | Bit(4));
  ExpectPage(o.page(2, 45, 0), 0xFF, {{5, 0x00}}, At(2, 45, 0));
  // The result counts from the operator's number: sockets[2] is socket 3, unlike mark_lists, where
  // socket 3 is index 1.
  EXPECT_EQ(o.result.sockets[2].state, vprog::SocketState::Failed);
  EXPECT_EQ(o.result.sockets[1].state, vprog::SocketState::Passed);
}

TEST_F(Marking, PageProgramDutSwitchesTheOthersBackOnWhenTheHostAsksToStop) {
  // A start value that differs from the expected 1, so the answer must really come from the call.
  u32 answer = 99;
  u16 active_after = 0;
  JobOutcome o = Run(R"("1": {}, "2": {}, "3": {}, "4": {})",
                     [&](StdNand& e) {
                       std::vector<uchar> page(2112, 0x00);
                       u32 dieBlock[4] = {20, 20, 20, 20};
                       // The host asks to stop from the first poll on. The call must answer 1,
                       // leave all four sockets switched on and program nothing, not even on
                       // socket index 1, which it addresses.
                       answer = e.PageProgramDut(1, 20, dieBlock, 0, page.data(), 2112);
                       active_after = e.ActiveMask();
                     },
                     {20}, "", R"("host": {"abort_after_polls": 0})");
  EXPECT_EQ(answer, 1u);
  EXPECT_EQ(active_after, 0xF);
  for (int n = 1; n <= 4; ++n) ExpectPage(o.page(n, 20, 0), 0xFF, {}, At(n, 20, 0));
}

// Two kinds of bad block: the erase of block 7 clears its factory mark, block 9 has the default
// behaviour. Both must end with pages 0 and 1 zeroed in full, and both sockets must pass.
TEST_F(Marking, FillBadBlockZeroesPagesZeroAndOneAfterTheErase) {
  test_scheme().erase_before_fill = 1;
  JobOutcome o = Run(R"("1": {}, "2": {"bad_blocks": [7], "bad_block_erase": "clears_mark"}, "3": {},
                        "4": {"bad_blocks": [9]})",
                     [&](StdNand& e) { e.FillBadBlock(); }, {7, 9});
  // The erase finished before the fill: both pages read all zeros.
  for (u32 p = 0; p < 2; ++p) {
    ExpectPage(o.page(2, 7, p), 0x00, {}, At(2, 7, p));
    ExpectPage(o.page(4, 9, p), 0x00, {}, At(4, 9, p));
  }
  // Page 2 lies beyond the fill and must still read erased.
  ExpectPage(o.page(2, 7, 2), 0xFF, {}, At(2, 7, 2));
  for (int n : {1, 3, 4}) ExpectPage(o.page(n, 7, 0), 0xFF, {}, At(n, 7, 0));
  // A bad block whose erase fails does not fail its socket.
  EXPECT_EQ(o.result.sockets[3].state, vprog::SocketState::Passed);
  EXPECT_EQ(o.result.sockets[1].state, vprog::SocketState::Passed);
}

// The pattern clears one byte in each 16-byte part of the spare area: 2048 + 5 = 2053, then 2069,
// 2085 and 2101.
TEST_F(Marking, MarkBadBlockWritesTheFixedPatternOnEveryPage) {
  JobOutcome o = Run(R"("1": {"bad_blocks": [9]}, "2": {}, "3": {}, "4": {})",
                     [&](StdNand& e) { e.MarkBadBlock(); }, {9});
  const std::map<u32, u8> pattern = {{2053, 0x00}, {2069, 0x00}, {2085, 0x00}, {2101, 0x00}};
  std::map<u32, u8> with_factory = pattern;
  // Pages 0 and 1 also carry the factory mark at 2048. Programming can clear bits but not set
  // them, so the mark stays next to the pattern.
  with_factory[2048] = 0x00;
  for (u32 p = 0; p < 64; ++p) ExpectPage(o.page(1, 9, p), 0xFF, p < 2 ? with_factory : pattern, At(1, 9, p));
  for (int n : {2, 3, 4}) ExpectPage(o.page(n, 9, 5), 0xFF, {}, At(n, 9, 5));
}

// The factory mark is on page 1 alone, yet the fill must zero pages 0 and 1. No hook is given: the
// work has to happen within the job's own operations.
TEST_F(Marking, Fill00ZeroesTheMarkPagesOfInitialBadBlocksDuringTheScan) {
  JobOutcome o = run_engine_job(
      powerup_job(R"("1": {}, "2": {"bad_blocks": [{"block": 7, "pages": [1]}]}, "3": {}, "4": {})",
                  R"("Fill00 to Initial BB": 1)"),
      {}, {7});
  for (const auto& op : o.result.operations) EXPECT_FALSE(op.error) << op.name << ": " << op.error->text;
  for (u32 p = 0; p < 2; ++p) ExpectPage(o.page(2, 7, p), 0x00, {}, At(2, 7, p));
  ExpectPage(o.page(2, 7, 2), 0xFF, {}, At(2, 7, 2));
  for (int n : {1, 3, 4}) ExpectPage(o.page(n, 7, 0), 0xFF, {}, At(n, 7, 0));
  // The rescan still finds the same bad block, so every socket passes.
  for (int n = 1; n <= 4; ++n) EXPECT_EQ(o.result.sockets[n - 1].state, vprog::SocketState::Passed) << "socket " << n;
}

}  // namespace
}  // namespace engine_test
