// Power-up, identification, the factory scan and power-down, end to end on
// four simulated sockets: what the operator sees in the event log, the
// failure reports, the socket states and the supply and pin settings.
#include <gtest/gtest.h>

#include "engine/engine_job.h"

namespace engine_test {
namespace {

using vprog::SocketState;

// Operation codes that the failure reports carry in their op field. In these tests, ID mismatches
// arrive under 0, while busy timeouts, rejected bad-block counts and rescan differences arrive
// under 6.
constexpr u32 OP_ID_CHECK = 0;
constexpr u32 OP_READ = 6;

// Bit of operator socket n in a socket mask.
constexpr u8 Bit(int n) { return static_cast<u8>(1u << (4 - n)); }

// Renders a record as "call(arg,arg)" with decimal arguments and no spaces, so a pin given as 0xB3
// in code reads 179 in the expected lists. A record without arguments gives "call()".
std::string Pin(const host::PinRecord& r) {
  std::string s = r.call + "(";
  for (std::size_t i = 0; i < r.args.size(); ++i) {
    if (i) s += ',';
    s += std::to_string(r.args[i]);
  }
  return s + ")";
}

// The supply, pin and scan calls of a job, in order.
std::vector<std::string> PowerCalls(const vprog::RunResult& r) {
  std::vector<std::string> out;
  for (const auto& p : r.pin_log) {
    // PinLevelSet is kept only for pins 12 and 0xB3; other pins are dropped, so they cannot
    // disturb the expected list. The args.empty() test must stay ahead of args[0], which would
    // otherwise read past an empty vector.
    if (p.call == "Supply1Set" || p.call == "Supply2Set" || p.call == "Supply3Set" ||
        p.call == "PinDriversEnable" || p.call == "BadBlockScanNotify" ||
        (p.call == "PinLevelSet" && !p.args.empty() && (p.args[0] == 12 || p.args[0] == 0xB3)))
      out.push_back(Pin(p));
  }
  return out;
}

// Checks that the job itself ran without errors. Miscompares are left out, because a socket can
// fail while no operation raises, and many tests here expect exactly that.
void ExpectNoErrors(const JobOutcome& o) {
  // The streamed text is evaluated only when the check fails, so op.error is dereferenced only
  // when it holds an error. The front() call below relies on the same rule.
  for (const auto& op : o.result.operations)
    EXPECT_FALSE(op.error) << op.name << " raised " << op.error->code << " \"" << op.error->text << "\"";
  EXPECT_TRUE(o.result.module_errors.empty());
  EXPECT_TRUE(o.result.host_problems.empty()) << o.result.host_problems.front();
}

// The whole list is compared, so an extra, missing or reordered supply call fails the test. A new
// call that PowerCalls lets through must be added to the expected list at its exact place.
TEST(PowerUp, SuppliesPinsAndScanInTheStatedOrder) {
  JobOutcome o = run_engine_job(powerup_job());
  ExpectNoErrors(o);
  const std::vector<std::string> expected = {
      // SetUpPrePowerUp, then supply 1, supply 3, supply 2.
      "PinLevelSet(12,0,0,0)", "PinLevelSet(179,0,0,0)", "Supply1Set(190,0)", "Supply3Set(175,0)",
      "Supply2Set(800,1)",
      // SetUpPostPowerUp and the factory scan.
      "PinLevelSet(12,1,0,0)", "PinLevelSet(179,0,0,0)", "PinDriversEnable(1)", "BadBlockScanNotify(0)",
      "BadBlockScanNotify(1)",
      // PowerDown: rescan, then everything off.
      "BadBlockScanNotify(0)", "BadBlockScanNotify(1)", "PinLevelSet(12,0,0,0)", "PinDriversEnable(0)",
      "Supply1Set(0,0)", "Supply2Set(0,0)", "Supply3Set(0,1)"};
  EXPECT_EQ(PowerCalls(o.result), expected);
  EXPECT_TRUE(o.scans_paired());
  // ASSERT stops the test here if the operation is absent, since the next line dereferences the
  // pointer.
  ASSERT_NE(o.op("IDCheck"), nullptr);
  EXPECT_EQ(o.op("IDCheck")->result, 1u);
  EXPECT_TRUE(o.result.miscompares.empty());
  // Operators count sockets from 1 while the result array counts from 0, hence n - 1.
  for (int n = 1; n <= 4; ++n) EXPECT_EQ(o.result.sockets[n - 1].state, SocketState::Passed) << "socket " << n;
}

// Checks relative order only: other lines may stand between the listed ones. The per-socket
// summaries are expected from socket 4 down to socket 1.
TEST(PowerUp, EventLogLinesInOrder) {
  JobOutcome o = run_engine_job(powerup_job());
  ExpectNoErrors(o);
  const std::vector<std::string> in_order = {
      "While an addressed error report, The address is formatted as:\n",
      "BITS[31~12] == block index, BITS[11 ~ 0] == page index with in the block\n",
      "StdNand::IDCheckLoop: count = 256",
      "Skt4 bad blocks= < 0>",
      "Skt3 bad blocks= < 0>",
      "Skt2 bad blocks= < 0>",
      "Skt1 bad blocks= < 0>",
  };
  int at = 0;
  for (const auto& line : in_order) {
    const int i = o.log_index(line, at);
    // This has to be an ASSERT: a negative index carried into the next line could restart the
    // search at the top (-1 + 1 = 0) and hide an ordering error.
    ASSERT_GE(i, 0) << "missing or out of order: \"" << line << "\"";
    at = i + 1;
  }
}

struct WrongIdCase {
  const char* name;
  int socket;   // operator number
  int byte;     // 0 maker, 1 device
  // The ID value the engine should have wanted, not the wrong one the device returns, which is
  // 0x5A in every row.
  u16 expected;
};

class WrongId : public ::testing::TestWithParam<WrongIdCase> {};

// One socket answers with a wrong ID byte; exactly one report must name it, and the other three
// sockets must still pass.
TEST_P(WrongId, FailsThatSocketAndTheJobGoesOn) {
  const WrongIdCase& c = GetParam();
  // Builds the four socket entries as JSON text. For socket 3 and byte 1 the third entry becomes
  // "3": {"faults": [{"kind": "wrong_id", "byte": 1, "value": "0x5A"}]} and the others stay {}.
  std::string sockets;
  for (int n = 1; n <= 4; ++n) {
    if (n > 1) sockets += ", ";
    sockets += '"';
    sockets += std::to_string(n);
    sockets += "\": ";
    // The + operators bind tighter than ?:, so the whole fault text is one branch and "{}" the
    // other.
    sockets += n == c.socket ? R"({"faults": [{"kind": "wrong_id", "byte": )" + std::to_string(c.byte) +
                                   R"(, "value": "0x5A"}]})"
                             : "{}";
  }
  JobOutcome o = run_engine_job(powerup_job(sockets));
  ExpectNoErrors(o);
  const auto ids = o.miscompares_of(OP_ID_CHECK);
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(ids[0].mask, Bit(c.socket));
  // The address is 0 for the maker and the device byte alike; only the expected value tells the
  // two apart.
  EXPECT_EQ(ids[0].address, 0u);
  EXPECT_EQ(ids[0].expected, c.expected);
  // The log puts ", " after each socket number, the last one included, so the trailing separator
  // belongs to the match.
  EXPECT_TRUE(o.logged("StdNand::IDCheckLoop(): failed on socket(s): " + std::to_string(c.socket) + ", "));
  for (int n = 1; n <= 4; ++n)
    EXPECT_EQ(o.result.sockets[n - 1].state, n == c.socket ? SocketState::Failed : SocketState::Passed)
        << "socket " << n;
  // The result stays 1 as long as sockets remain; AllFourWrongRaisesNothing shows it dropping to 0
  // when none do.
  EXPECT_EQ(o.op("IDCheck")->result, 1u);
}

// The last argument turns each row's name into the test suffix. GoogleTest needs these suffixes to
// be unique and made of letters and digits, so keep spaces and punctuation out of new names.
INSTANTIATE_TEST_SUITE_P(Table, WrongId,
                         ::testing::Values(WrongIdCase{"MakerOnSocket1", 1, 0, 0xAD},
                                           WrongIdCase{"MakerOnSocket4", 4, 0, 0xAD},
                                           WrongIdCase{"DeviceOnSocket3", 3, 1, 0xA1},
                                           WrongIdCase{"DeviceOnSocket2", 2, 1, 0xA1}),
                         [](const auto& info) { return std::string(info.param.name); });

// Losing every socket at IDCheck is reported through the result and the socket states, not as an
// operation error. A stuck reset on all four sockets, by contrast, raises.
TEST(PowerUp, AllFourWrongRaisesNothing) {
  const std::string wrong = R"({"faults": [{"kind": "wrong_id", "byte": 0, "value": "0x98"}]})";
  JobOutcome o = run_engine_job(powerup_job("\"1\": " + wrong + ", \"2\": " + wrong + ", \"3\": " + wrong +
                                            ", \"4\": " + wrong));
  ExpectNoErrors(o);
  EXPECT_EQ(o.op("IDCheck")->result, 0u);
  for (int n = 1; n <= 4; ++n) EXPECT_EQ(o.result.sockets[n - 1].state, SocketState::Failed) << "socket " << n;
  EXPECT_TRUE(o.logged("StdNand::IDCheckLoop(): failed on socket(s): 1, 2, 3, 4, "));
}

TEST(PowerUp, WrongExtraIdFailsOnlyAtIdCheck) {
  // The feature names count the extra IDs from 1, while the fault's byte index also counts maker
  // (0) and device (1). Byte 3 is therefore the second extra ID: 0x15 is wanted and 0x16 comes
  // back.
  const std::string features =
      R"("extra ID: check extra IDs": 2, "extra ID: 1th ID value": "0x80", "extra ID: 2th ID value": "0x15")";
  // Starts as true so that the test also fails if the callback never sees PowerUp.
  bool failed_before_idcheck = true;
  JobOutcome o = run_engine_job(
      powerup_job(R"("1": {}, "2": {"faults": [{"kind": "wrong_id", "byte": 3, "value": "0x16"}]}, "3": {}, "4": {})",
                  features),
      [&](StdNand& e, const std::string& op) {
        // A set bit in ActiveMask means socket 2 is still in play after PowerUp, which places the
        // failure in IDCheck.
        if (op == "PowerUp") failed_before_idcheck = (e.ActiveMask() & Bit(2)) == 0;
      });
  ExpectNoErrors(o);
  EXPECT_FALSE(failed_before_idcheck);
  EXPECT_TRUE(o.logged("check #2 extra IDs: _0x80_0x15"));
  ASSERT_EQ(o.result.miscompares.size(), 1u);
  const auto& m = o.result.miscompares[0];
  EXPECT_EQ(m.op, OP_ID_CHECK);
  EXPECT_EQ(m.mask, Bit(2));
  EXPECT_EQ(m.address, 0xED01u);  // extra byte 1 (the second)
  EXPECT_EQ(m.expected, 0x15);
  EXPECT_EQ(o.result.sockets[1].state, SocketState::Failed);
  EXPECT_EQ(o.op("IDCheck")->result, 1u);
}

// A mark on either page 0 or page 1 is enough to make a block bad. A plain number in bad_blocks,
// such as 1023, is the short form without a page list.
TEST(FactoryScan, MarksOnPageZeroOrOneOfEachSocket) {
  std::vector<uchar> info;
  JobOutcome o = run_engine_job(
      powerup_job(R"("1": {"bad_blocks": [{"block": 7, "pages": [0]}]},
                     "2": {"bad_blocks": [{"block": 300, "pages": [1]}, 1023]},
                     "3": {}, "4": {"bad_blocks": [{"block": 7, "pages": [1]}, 512]})"),
      [&](StdNand& e, const std::string& op) {
        // The engine's array is copied as soon as PowerUp is done, so the checks below see the
        // power-up scan and do not depend on the engine's buffer after the job.
        if (op == "PowerUp") info.assign(e.m_PrimaryBadBlockInfo_p, e.m_PrimaryBadBlockInfo_p + e.m_DevBlocks);
      });
  ExpectNoErrors(o);
  // Guards the indexing in the loop, and also catches a callback that never filled the vector.
  ASSERT_EQ(info.size(), 1024u);
  for (u32 b = 0; b < 1024; ++b) {
    u8 want = 0;
    // Each entry is a mask of the sockets on which that block is bad. Block 7 is bad on sockets 1
    // and 4, giving 8 | 1 = 9.
    if (b == 7) want = Bit(1) | Bit(4);
    if (b == 300 || b == 1023) want = Bit(2);
    if (b == 512) want = Bit(4);
    // std::hex comes after the block number, so the block prints in decimal and the masks in hex.
    // The int casts keep the byte-sized masks from printing as characters.
    EXPECT_EQ(info[b], want) << "block " << b << std::hex << ": expected mask 0x" << int(want) << ", got 0x"
                             << int(info[b]);
  }
  EXPECT_TRUE(o.logged("Skt1 bad blocks= < 1> 7,"));
  EXPECT_TRUE(o.logged("Skt2 bad blocks= < 2> 300, 1023,"));
  EXPECT_TRUE(o.logged("Skt3 bad blocks= < 0>"));
  EXPECT_TRUE(o.logged("Skt4 bad blocks= < 2> 7, 512,"));
  // The report lists each socket's factory bad blocks as the scan found them.
  EXPECT_EQ(o.result.sockets[0].bad_blocks, (std::vector<u32>{7}));
  EXPECT_EQ(o.result.sockets[1].bad_blocks, (std::vector<u32>{300, 1023}));
  EXPECT_TRUE(o.result.sockets[2].bad_blocks.empty());
  EXPECT_EQ(o.result.sockets[3].bad_blocks, (std::vector<u32>{7, 512}));
  for (int n = 1; n <= 4; ++n) EXPECT_EQ(o.result.sockets[n - 1].state, SocketState::Passed) << "socket " << n;
}

// Socket 2 has too many bad blocks, socket 3 has a bad block 0, and socket 4 has a single harmless
// bad block, which shows that one mark alone does not reject a socket.
TEST(FactoryScan, SchemeOneRejectsTwentyOneBadBlocksAndBlockZero) {
  std::string many;
  // Lists blocks 100 to 120, which is 21 blocks. The message expected below says 22, one more than
  // the number found, just as three bad blocks give "need:4" in the MaxAllowed test.
  for (int b = 100; b < 121; ++b) many += (many.empty() ? "" : ", ") + std::to_string(b);
  JobOutcome o = run_engine_job(powerup_job(R"("1": {}, "2": {"bad_blocks": [)" + many +
                                            R"(]}, "3": {"bad_blocks": [0]}, "4": {"bad_blocks": [20]})"));
  ExpectNoErrors(o);
  EXPECT_TRUE(o.logged("To many bad blocks on Skt2, need:22 blocks"));
  EXPECT_TRUE(o.logged("Block 0 is bad on Skt3"));
  const auto reads = o.miscompares_of(OP_READ);
  ASSERT_EQ(reads.size(), 2u);
  // Joining the two masks makes the check independent of which socket is reported first: 4 | 2 = 6
  // either way.
  EXPECT_EQ(reads[0].mask | reads[1].mask, Bit(2) | Bit(3));
  EXPECT_EQ(reads[0].expected, 1);
  EXPECT_EQ(o.result.sockets[0].state, SocketState::Passed);
  EXPECT_EQ(o.result.sockets[1].state, SocketState::Failed);
  EXPECT_EQ(o.result.sockets[2].state, SocketState::Failed);
  EXPECT_EQ(o.result.sockets[3].state, SocketState::Passed);
}

// The mark shows up only after IDCheck, so the power-up scan stores 0x0 for block 50 and the
// rescan in PowerDown finds 0x2, the bit of socket 3.
TEST(PowerDown, RescanCatchesAMarkThatAppeared) {
  const std::string sockets =
      R"("1": {}, "2": {}, "3": {"faults": [{"kind": "mark_appears", "block": 50, "page": 0, "after": "IDCheck"}]},
         "4": {})";
  JobOutcome o = run_engine_job(powerup_job(sockets));
  ExpectNoErrors(o);
  EXPECT_TRUE(o.logged("Inconsistent Bad Block Info: Block 50 was 0x0, now it's 0x2\n"));
  const auto reads = o.miscompares_of(OP_READ);
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].mask, Bit(3));
  // The report carries address 0, not block 50; the block number appears only in the log line.
  EXPECT_EQ(reads[0].address, 0u);
  EXPECT_EQ(reads[0].expected, 0);
  EXPECT_EQ(o.result.sockets[2].state, SocketState::Failed);
  EXPECT_EQ(o.result.sockets[0].state, SocketState::Passed);

  // Without "Check BB Marker In DataFile" there is no rescan.
  JobOutcome off = run_engine_job(powerup_job(sockets, R"("Check BB Marker In DataFile": 0)"));
  ExpectNoErrors(off);
  for (const auto& line : off.result.event_log) EXPECT_EQ(line.find("Inconsistent"), std::string::npos) << line;
  EXPECT_TRUE(off.result.miscompares.empty());
  EXPECT_EQ(off.result.sockets[2].state, SocketState::Passed);
  int scans = 0;
  // Each comparison adds 0 or 1, so this counts the calls that begin a scan. One is the power-up
  // scan; a second would mean that PowerDown had scanned again.
  for (const auto& p : off.result.pin_log) scans += p.call == "BadBlockScanNotify" && p.args == std::vector<u32>{0};
  EXPECT_EQ(scans, 1);
}

// One stuck socket drops out and the job continues without an error. Only the first report is
// checked, so further reports for the same socket do not break the test.
TEST(PowerUp, DeviceStuckBusyAfterResetFailsThatSocket) {
  JobOutcome o = run_engine_job(
      powerup_job(R"("1": {}, "2": {}, "3": {}, "4": {"faults": [{"kind": "stuck_busy", "command": "0xFF"}]})"));
  ExpectNoErrors(o);
  ASSERT_FALSE(o.result.miscompares.empty());
  EXPECT_EQ(o.result.miscompares[0].op, OP_READ);
  EXPECT_EQ(o.result.miscompares[0].mask, Bit(4));
  EXPECT_EQ(o.result.sockets[3].state, SocketState::Failed);
  for (int n = 1; n <= 3; ++n) EXPECT_EQ(o.result.sockets[n - 1].state, SocketState::Passed) << "socket " << n;
  EXPECT_TRUE(o.scans_paired());
}

// A scan whose every socket stays busy ends with BB_SCAN_END and the power-up
// error, which ends the job (the power-down after it is not run).
TEST(PowerUp, ScanWithoutSocketsLeftStillEndsTowardsTheHost) {
  // Sticking on 0x30 lets the reset pass, so the failure surfaces in the scan. With 0xFF the error
  // comes from ResetDie instead, as AllFourStuckBusyRaisesResetDieError shows.
  const std::string stuck = R"({"faults": [{"kind": "stuck_busy", "command": "0x30"}]})";
  JobOutcome o = run_engine_job(powerup_job("\"1\": " + stuck + ", \"2\": " + stuck));
  const auto* up = o.op("PowerUp");
  ASSERT_TRUE(up && up->error);
  EXPECT_EQ(up->error->code, 553u);
  EXPECT_EQ(up->error->text, "Unknown error calling BadBlockMemUpdate");
  EXPECT_EQ(o.scans_begun(), 1);
  ASSERT_NE(o.op("PowerDown"), nullptr);
  // The operation is still listed in the outcome, but its run flag stays false.
  EXPECT_FALSE(o.op("PowerDown")->run);
  EXPECT_TRUE(o.scans_paired());
}

struct MaxAllowedCase {
  const char* name;
  u32 max_allowed;
  bool rejected;
};

class MaxAllowed : public ::testing::TestWithParam<MaxAllowedCase> {};

// "BB: max allowed" lowers the scheme's limit; a value not below the block count is ignored.
TEST_P(MaxAllowed, LimitsTheBadBlocksOfASocket) {
  const MaxAllowedCase& c = GetParam();
  JobOutcome o = run_engine_job(powerup_job(R"("1": {"bad_blocks": [3, 4, 5]}, "2": {})",
                                            R"("BB: max allowed": )" + std::to_string(c.max_allowed)));
  ExpectNoErrors(o);
  // Comparing against the flag checks both directions: the message must appear when the socket is
  // rejected and be absent when it is not.
  EXPECT_EQ(o.logged("To many bad blocks on Skt1, need:4 blocks"), c.rejected);
  EXPECT_EQ(o.result.sockets[0].state, c.rejected ? SocketState::Failed : SocketState::Passed);
}

// The limit is inclusive: with three bad blocks, 2 rejects and 3 passes. The value 1024 equals the
// block count, so it is ignored and the scheme's own limit applies.
INSTANTIATE_TEST_SUITE_P(Table, MaxAllowed,
                         ::testing::Values(MaxAllowedCase{"Two", 2, true}, MaxAllowedCase{"Three", 3, false},
                                           MaxAllowedCase{"BlockCountIgnored", 1024, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// With no socket left after the reset, PowerUp raises, whereas a single stuck socket only fails
// itself.
TEST(PowerUp, AllFourStuckBusyRaisesResetDieError) {
  const std::string stuck = R"({"faults": [{"kind": "stuck_busy", "command": "0xFF"}]})";
  JobOutcome o = run_engine_job(powerup_job("\"1\": " + stuck + ", \"2\": " + stuck + ", \"3\": " + stuck +
                                            ", \"4\": " + stuck));
  const auto* up = o.op("PowerUp");
  ASSERT_NE(up, nullptr);
  ASSERT_TRUE(up->error);
  EXPECT_EQ(up->error->code, 553u);
  EXPECT_EQ(up->error->text, "Unknown error calling ResetDie");
  EXPECT_EQ(up->error->file, StdNand::SOURCE_FILE);
}

}  // namespace
}  // namespace engine_test

namespace engine_test {
namespace {

// The version is placed in the job as a quoted string and the revision as a bare number, so the
// version must be valid JSON string content.
struct FpgaCase {
  const char* name;
  const char* version;
  int revision;
};

class PowerUpOnEveryFpga : public ::testing::TestWithParam<FpgaCase> {};

// The CPU-driven power-up, identification and scan behave alike on every FPGA generation.
TEST_P(PowerUpOnEveryFpga, FindsTheBadBlocksAndPasses) {
  const FpgaCase& c = GetParam();
  const std::string job = std::string(R"({"version": 1, "fpga": {"version": ")") + c.version +
                          R"(", "revision": )" + std::to_string(c.revision) +
                          R"(}, "sockets": {"1": {"bad_blocks": [44]}, "3": {}},
                             "features": {"Bad block handling type": 1},
                             "operations": ["Initialize", "PowerUp", "IDCheck", "PowerDown"]})";
  JobOutcome o = run_engine_job(job);
  // Looks at operation errors only; unlike ExpectNoErrors, it does not check module errors or host
  // problems.
  for (const auto& op : o.result.operations)
    EXPECT_FALSE(op.error) << op.name << ": " << op.error->code << " \"" << op.error->text << "\"";
  EXPECT_EQ(o.op("IDCheck")->result, 1u);
  EXPECT_EQ(o.result.sockets[0].bad_blocks, (std::vector<u32>{44}));
  EXPECT_TRUE(o.result.miscompares.empty());
  // Only operator sockets 1 and 3 are populated, which are indexes 0 and 2.
  EXPECT_EQ(o.result.sockets[0].state, vprog::SocketState::Passed);
  EXPECT_EQ(o.result.sockets[2].state, vprog::SocketState::Passed);
}

INSTANTIATE_TEST_SUITE_P(Table, PowerUpOnEveryFpga,
                         ::testing::Values(FpgaCase{"Standard", "0x0008", 0}, FpgaCase{"Tsop16", "0xF019", 0},
                                           FpgaCase{"AcceleratedRev3", "0xF110", 3},
                                           FpgaCase{"ErrorRecords", "0xF116", 2},
                                           FpgaCase{"HyperLane", "0xF112", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace engine_test
