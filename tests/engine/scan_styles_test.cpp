// The factory scan in the styles a scheme chooses (page checks, an on-device
// table) and with special mark arrays, normal and inverted.
#include <gtest/gtest.h>

#include "engine/engine_job.h"
#include "engine/test_scheme.h"

namespace engine_test {
namespace {

// Socket 1 gives 8, socket 2 gives 4, socket 3 gives 2 and socket 4 gives 1. The argument must
// stay within 1 to 4 for a socket mask; 5 would shift by a negative amount.
constexpr u8 Bit(int n) { return static_cast<u8>(1u << (4 - n)); }

// Tests set the knobs of the shared test scheme first, then run a job; afterwards they read the
// results from outcome and from what the scheme recorded.
class ScanStyles : public ::testing::Test {
 protected:
  // The scheme object outlives a single test, so it is reset before and after each one; otherwise
  // settings and recorded calls would leak into the next.
  void SetUp() override { test_scheme() = {}; }
  void TearDown() override { test_scheme() = {}; }

  // Runs Initialize, PowerUp and PowerDown with the test scheme; answers the
  // power-up bad-block information.
  std::vector<uchar> Scan(const std::string& sockets, const std::string& features = "") {
    // Stays empty if PowerUp leaves no information pointer. ExpectOnly then fails on the size
    // instead of taking the result for a device without bad blocks.
    std::vector<uchar> info;
    outcome = run_engine_job(
        R"({"version": 1, "sockets": {)" + sockets + R"(}, "features": {"Bad block handling type": 933)" +
            (features.empty() ? "" : ", " + features) + R"(}, "operations": ["Initialize", "PowerUp", "PowerDown"]})",
        [&](StdNand& e, const std::string& op) {
          // Copies right after PowerUp, before PowerDown can scan again.
          if (op == "PowerUp" && e.m_PrimaryBadBlockInfo_p)
            info.assign(e.m_PrimaryBadBlockInfo_p, e.m_PrimaryBadBlockInfo_p + e.m_DevBlocks);
        });
    for (const auto& op : outcome.result.operations)
      EXPECT_FALSE(op.error) << op.name << ": " << op.error->code << " \"" << op.error->text << "\"";
    return info;
  }

  // Only the listed blocks carry the given masks.
  void ExpectOnly(const std::vector<uchar>& info, const std::map<u32, u8>& bad) {
    // An ASSERT in a helper leaves only the helper; the calling test carries on after it.
    ASSERT_EQ(info.size(), 1024u);
    for (u32 b = 0; b < 1024; ++b) {
      // Blocks missing from the map must have mask 0, so unexpected marks are caught as well.
      const auto it = bad.find(b);
      const u8 want = it == bad.end() ? 0 : it->second;
      EXPECT_EQ(info[b], want) << "block " << b << std::hex << ": expected 0x" << int(want) << ", got 0x"
                               << int(info[b]);
    }
  }

  JobOutcome outcome;
};

TEST_F(ScanStyles, PageCheckStyleAsksEveryBlockAndTakesTheSchemesInfo) {
  test_scheme().style = BadBlockMgr::BBMARK_PAGECHECK;
  const auto info = Scan(R"("1": {}, "2": {"bad_blocks": [9]}, "3": {}, "4": {"bad_blocks": [{"block": 700, "pages": [0]}]})",
                         R"("bad block detection": 1)");
  EXPECT_TRUE(outcome.logged("BBM Use BBMARK_PAGECHECK BB mark style\n"));
  ExpectOnly(info, {{9, Bit(2)}, {700, Bit(4)}});
  // Each block once per scan (power-up and power-down), in order.
  ASSERT_EQ(test_scheme().checked_blocks.size(), 2048u);
  // Checks the order for the first scan only; the second 1024 entries are covered by the count
  // alone.
  for (int b = 0; b < 1024; ++b) EXPECT_EQ(test_scheme().checked_blocks[b], b);
  EXPECT_EQ(test_scheme().initial_handle_calls, 2);
}

TEST_F(ScanStyles, SchemeInfoFailureFailsEverySocketBelowDetectionTwo) {
  test_scheme().style = BadBlockMgr::BBMARK_PAGECHECK;
  test_scheme().bad_block_info_fails = true;
  // Runs the job directly because Scan expects every operation to succeed, and this PowerUp must
  // raise.
  outcome = run_engine_job(R"({"version": 1, "sockets": {"1": {}, "2": {"bad_blocks": [9]}},
      "features": {"Bad block handling type": 933, "bad block detection": 1}, "operations": ["Initialize", "PowerUp"]})");
  EXPECT_TRUE(outcome.logged("BB mark style As error met\n"));
  ASSERT_EQ(outcome.result.miscompares.size(), 1u);
  EXPECT_EQ(outcome.result.miscompares[0].op, 7u);
  // Only the two populated sockets are in the mask: 8 | 4 = 12.
  EXPECT_EQ(outcome.result.miscompares[0].mask, Bit(1) | Bit(2));
  const auto* up = outcome.op("PowerUp");
  ASSERT_TRUE(up && up->error);
  EXPECT_EQ(up->error->code, 553u);
  EXPECT_EQ(up->error->text, "Unknown error calling BadBlockMemUpdate");
  // The bad-block information of a PowerUp that raised is never reported:
  // it holds the fresh buffer's fill, not a scan.
  for (int n = 1; n <= 4; ++n)
    EXPECT_TRUE(outcome.result.sockets[n - 1].bad_blocks.empty())
        << "socket " << n << " reports " << outcome.result.sockets[n - 1].bad_blocks.size() << " bad blocks";
  EXPECT_EQ(outcome.scans_begun(), 1);
  EXPECT_TRUE(outcome.scans_paired());
}

// Same failure as above but with detection 2: the default scan takes over and still finds the mark
// on block 33, so nothing raises.
TEST_F(ScanStyles, SchemeInfoFailureFallsBackToTheDefaultScanFromTwo) {
  test_scheme().style = BadBlockMgr::BBMARK_PAGECHECK;
  test_scheme().bad_block_info_fails = true;
  const auto info = Scan(R"("1": {}, "2": {"bad_blocks": [33]})", R"("bad block detection": 2)");
  EXPECT_TRUE(outcome.logged("Use BBMARK_DEFAULT BB mark style As error met\n"));
  ExpectOnly(info, {{33, Bit(2)}});
}

// One flipped bit at byte 100 of the table page turns 0xFF into 0xFE on socket 2, and block 1000
// is then expected bad for that socket alone.
TEST_F(ScanStyles, TableStyleReadsTheTablePageOfEverySocket) {
  test_scheme().style = BadBlockMgr::BBMARK_TABLE;
  test_scheme().table_block = 1000;
  test_scheme().table_word = 100;
  const auto info = Scan(
      R"("1": {}, "2": {"faults": [{"kind": "bit_flips", "block": 1000, "page": 0, "byte": 100, "bits": 1}]},
         "3": {}, "4": {})",
      R"("bad block detection": 1)");
  EXPECT_TRUE(outcome.logged("BBM Use BBMARK_TABLE BB mark style\n"));
  ExpectOnly(info, {{1000, Bit(2)}});
  ASSERT_EQ(test_scheme().table_page[2].size(), 2112u);
  for (int s = 0; s < 4; ++s) {
    for (u32 w = 0; w < 2112; ++w) {
      // The table pages are indexed by mask bit, not by operator number minus one: socket 2 has
      // mask 4, which is bit 2, so its page is index 2.
      const u16 want = (s == 2 && w == 100) ? 0xFE : 0xFF;
      // Compares the low byte only, and stops at the first mismatch instead of reporting thousands
      // of words.
      ASSERT_EQ(test_scheme().table_page[s][w] & 0xFF, want) << "socket index " << s << " word " << w;
    }
  }
}

struct MarkArrayCase {
  const char* name;
  std::vector<u16> codes;
  std::string marks;  // bad_blocks entries of socket 2
  std::map<u32, u8> bad;
};

class MarkArrays : public ScanStyles, public ::testing::WithParamInterface<MarkArrayCase> {};

TEST_P(MarkArrays, CodesDecideWhichBlocksAreBad) {
  const MarkArrayCase& c = GetParam();
  // The codes must be set before Scan runs the job, and after SetUp, which clears them.
  test_scheme().codes = c.codes;
  const auto info = Scan(R"("1": {}, "2": {"bad_blocks": [)" + c.marks + "]}");
  ExpectOnly(info, c.bad);
}

// Spare bytes 0 and 1 of pages 0 and 1; the compare starts at spare word 0.
const std::string kByte0 = R"({"block": 10, "bytes": [0]})";
const std::string kByte1 = R"({"block": 11, "bytes": [1]})";
const std::string kBoth = R"({"block": 12, "bytes": [0, 1]})";
// Namespace-scope strings are initialised from top to bottom, so kAll must stay below the three it
// joins.
const std::string kAll = kByte0 + ", " + kByte1 + ", " + kBoth;

// Every row scans the same three marked blocks, so only the codes differ. Code 3 requires a mark
// at its byte, 4 accepts a mark at either byte, 0 skips a byte and 15 ends the list. With {0, 3,
// 15}, byte 0 is skipped and byte 1 decides, so blocks 11 and 12 are bad and block 10 is not.
INSTANTIATE_TEST_SUITE_P(
    Table, MarkArrays,
    ::testing::Values(MarkArrayCase{"AndAnd", {3, 3, 15}, kAll, {{12, Bit(2)}}},
                      MarkArrayCase{"OrOr", {4, 4, 15}, kAll, {{10, Bit(2)}, {11, Bit(2)}, {12, Bit(2)}}},
                      MarkArrayCase{"SkipThenLow", {0, 3, 15}, kAll, {{11, Bit(2)}, {12, Bit(2)}}},
                      MarkArrayCase{"FirstOnly", {3, 15}, kAll, {{10, Bit(2)}, {12, Bit(2)}}},
                      MarkArrayCase{"EndFirst", {15, 3, 3}, kAll, {}},
                      MarkArrayCase{"NoCompareCode", {0, 0, 15}, kAll, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScanStyles, InvertedFlagTypeMarksSocketsThatShowTheFlag) {
  // Compares the first spare byte only, then ends.
  test_scheme().codes = {3, 15};
  const auto info = Scan(
      R"("1": {"bad_blocks": [{"block": 20, "value": "0x5A"}]}, "2": {"bad_blocks": [21]}, "3": {}, "4": {})",
      R"("Bad Block Flag Type": 1, "Special BB flag": "0x5A")");
  // Only the byte equal to the flag counts; an ordinary 0x00 mark does not.
  ExpectOnly(info, {{20, Bit(1)}});
}

// The inverted type needs "Special BB flag" to compare against. Without it PowerUp raises once the
// scan has begun, so the end notice must still be sent.
TEST_F(ScanStyles, InvertedFlagTypeWithoutTheFlagRaises) {
  test_scheme().codes = {3, 15};
  outcome = run_engine_job(R"({"version": 1, "sockets": {"1": {}}, "features": {"Bad block handling type": 933,
      "Bad Block Flag Type": 1}, "operations": ["Initialize", "PowerUp"]})");
  const auto* up = outcome.op("PowerUp");
  ASSERT_TRUE(up && up->error);
  EXPECT_EQ(up->error->code, 552u);
  EXPECT_EQ(up->error->text, "Cannot find Special BB mark");
  // The scan still ended towards the host.
  EXPECT_EQ(outcome.scans_begun(), 1);
  EXPECT_TRUE(outcome.scans_paired());
}

}  // namespace
}  // namespace engine_test
