// The engine's special features at Initialize: each out-of-range value gives
// its exact error, each accepted value its event-log line.
#include <gtest/gtest.h>

#include "engine/engine_job.h"
#include "engine/test_scheme.h"

namespace engine_test {
namespace {

// One row of the table: what goes into the job and what Initialize must answer. Empty strings
// switch off their check, so a row states just what matters to it.
struct FeatureCase {
  const char* name;
  std::string features;  // JSON members
  std::string job_type;  // empty = program job
  u32 error_code;        // 0 = accepted
  std::string error_text;
  std::string logged;    // a line the event log must hold ("" = none asked)
  std::string not_logged;
};

class Features : public ::testing::TestWithParam<FeatureCase> {};

// Runs Initialize alone with the row's feature added to scheme 1. The error record and the event
// log are checked separately, so a row can ask for both.
TEST_P(Features, ErrorOrLogLine) {
  const FeatureCase& c = GetParam();
  // The job text stays open after the features object, because job_type is a member of the job
  // itself and has to follow that closing brace.
  std::string job = R"({"version": 1, "sockets": {"1": {}, "2": {}}, "features": {"Bad block handling type": 1, )" +
                    c.features + "}";
  if (!c.job_type.empty()) job += R"(, "job_type": ")" + c.job_type + "\"";
  job += R"(, "operations": ["Initialize"]})";
  JobOutcome o = run_engine_job(job);
  const auto* init = o.op("Initialize");
  // A missing record must end the test here, since the lines below dereference it.
  ASSERT_NE(init, nullptr);
  if (c.error_code != 0) {
    ASSERT_TRUE(init->error) << "no error for " << c.features;
    EXPECT_EQ(init->error->code, c.error_code);
    EXPECT_EQ(init->error->text, c.error_text);
    EXPECT_EQ(init->error->file, StdNand::SOURCE_FILE);
  } else {
    // The streamed part is evaluated only when the expectation fails, that is when an error
    // exists, so reading init->error there is valid.
    EXPECT_FALSE(init->error) << init->error->code << " \"" << init->error->text << "\"";
  }
  if (!c.logged.empty()) {
    EXPECT_TRUE(o.logged(c.logged)) << "missing \"" << c.logged << "\"";
  }
  if (!c.not_logged.empty()) {
    EXPECT_FALSE(o.logged(c.not_logged)) << "unexpected \"" << c.not_logged << "\"";
  }
}

// Limits come in pairs: 14 error bits are accepted and 15 raise 553, Verify Level 25 is accepted
// and 30 is not. ExtraIds2 asks for two IDs but gives one, and the log shows 0xFFFF in the second
// place. ExtraIds11 raises nothing; the row only asks that the "check #0" line is absent. Logged
// texts are compared whole, so their spelling and newlines must match the engine's exactly.
INSTANTIATE_TEST_SUITE_P(
    Table, Features,
    ::testing::Values(
        FeatureCase{"VerifyLevel25", R"("Verify Level": 25)", "", 0, "", "Verify Level=25", ""},
        FeatureCase{"VerifyLevel30", R"("Verify Level": 30)", "", 553, "Unexpected setting for Verify Level", "", ""},
        FeatureCase{"VerifyAfterProgramming1", R"("Verify After Programming": 1)", "", 0, "",
                    "Verify After Programming=1", ""},
        FeatureCase{"VerifyAfterProgramming2", R"("Verify After Programming": 2)", "", 553,
                    "Unexpected setting for Verify After Programming", "", ""},
        FeatureCase{"ErrorBits14", R"("Error bits allowed in one page": 14)", "", 0, "",
                    "Error bits allowed in one page=14", ""},
        FeatureCase{"ErrorBits15", R"("Error bits allowed in one page": 15)", "", 553,
                    "Error bits allowed in one page exceeds maximum of 16", "", ""},
        FeatureCase{"Fill00InProgramJob", R"("Fill00 to Initial BB": 1)", "", 0, "", "", ""},
        FeatureCase{"Fill00InReadJob", R"("Fill00 to Initial BB": 1)", "read", 553,
                    "\"Fill00 to Initial BB\" can only be used in Program Job", "", ""},
        FeatureCase{"ExtraIds2", R"("extra ID: check extra IDs": 2, "extra ID: 1th ID value": "0x80")", "", 0, "",
                    "check #2 extra IDs: _0x80_0xFFFF", ""},
        FeatureCase{"ExtraIds11", R"("extra ID: check extra IDs": 11)", "", 0, "", "", "check #0 extra IDs: "},
        FeatureCase{"SafetyIdOff", R"("forcely close safety ID check": 1)", "", 0, "",
                    "safety ID check(what is designed to make sure the chip is properly working while detect BB) "
                    "had been forcely closed, NOT recommend!\n",
                    ""},
        FeatureCase{"DetectionDefaultStyle", R"("bad block detection": 1)", "", 0, "",
                    "BBM Use BBMARK_DEFAULT BB mark style\n", ""},
        FeatureCase{"SkipFreePagesVetoesHyperLane", R"("Skip Free Pages": 1)", "", 0, "",
                    "Disable HL as Skip Free Pages enabled.\n", ""},
        FeatureCase{"DisableHyperLane", R"("Disable Hyper-Lane": 1)", "", 0, "",
                    "Disable HL as special feature disabled it\n", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Scheme 933 takes its answers from test_scheme(), here a mark style of 7, which Initialize must
// refuse with 553. The warning about the scheme's own style must still be in the log, so it has to
// be written although the operation fails.
TEST(Features, SchemeIdAndDetectionStyleWithTheTestScheme) {
  // The scheme configuration is shared between tests. Clearing it first keeps settings of an
  // earlier test out of this one.
  test_scheme() = {};
  test_scheme().style = 7;
  JobOutcome o = run_engine_job(
      R"({"version": 1, "sockets": {"1": {}}, "features": {"Bad block handling type": 933,
          "bad block detection": 1}, "operations": ["Initialize"]})");
  const auto* init = o.op("Initialize");
  ASSERT_TRUE(init && init->error);
  EXPECT_EQ(init->error->code, 553u);
  EXPECT_EQ(init->error->text, "Error: Unknown BB MARK STYLE");
  EXPECT_TRUE(o.logged("WARNNING! Use BBM specified BB mark style, this should normally only be for RE-PROGRAMMING!\n"));
  test_scheme() = {};
}

// Two runs on the same FPGA version and revision differ only in "Skip Free Pages". Without it the
// Hyper-Lane warnings appear; with it the line about disabling takes their place.
TEST(Features, HyperLaneWarningsOnlyWithoutAVeto) {
  // The text ends inside the features object, so that each run can either close it or add another
  // member first.
  const std::string hl = R"({"version": 1, "fpga": {"version": "0xF112", "revision": 2}, "sockets": {"1": {}},
                            "features": {"Bad block handling type": 1)";
  JobOutcome on = run_engine_job(hl + R"(}, "operations": ["Initialize"]})");
  ASSERT_FALSE(on.op("Initialize")->error);
  EXPECT_TRUE(on.logged("WARNNING: Hyper-Lane can't fully support checking BB mark within data file\n"));
  EXPECT_TRUE(on.logged("Hyper-Lane can be disabled via speical feature [Disable Hyper-Lane]\n"));
  JobOutcome off = run_engine_job(hl + R"(, "Skip Free Pages": 1}, "operations": ["Initialize"]})");
  ASSERT_FALSE(off.op("Initialize")->error);
  EXPECT_TRUE(off.logged("Disable HL as Skip Free Pages enabled.\n"));
  EXPECT_FALSE(off.logged("WARNNING: Hyper-Lane can't fully support checking BB mark within data file\n"));
}

// The hook runs after both Initialize operations and notes the engine's scheme pointer each time.
// Equal pointers mean that the second Initialize went on with the scheme object of the first.
TEST(Features, SecondInitializeKeepsTheObjectsAndRereads) {
  void* scheme_first = nullptr;
  void* scheme_second = nullptr;
  JobOutcome o = run_engine_job(
      R"({"version": 1, "sockets": {"1": {}}, "features": {"Bad block handling type": 1, "Verify Level": 50},
          "operations": ["Initialize", "Initialize"]})",
      [&](StdNand& e, const std::string&) {
        (scheme_first == nullptr ? scheme_first : scheme_second) = e.m_bb_mgr_p;
        // "Verify Level" 50 is held as 2. Checking it in the hook covers the second Initialize
        // too, which must arrive at the same value.
        EXPECT_EQ(e.m_VerifyLevel, 2);
      });
  // op() returns the first record of a name, so with two Initialize operations this is the earlier
  // one.
  ASSERT_FALSE(o.op("Initialize")->error);
  EXPECT_EQ(scheme_first, scheme_second);
  // front() on an empty list would be invalid, but the message is built only if the list is not
  // empty.
  EXPECT_TRUE(o.result.host_problems.empty()) << o.result.host_problems.front();
}

}  // namespace
}  // namespace engine_test

namespace engine_test {
namespace {

// One buffer request that fails, and the text that names the buffer.
struct MemoryCase {
  const char* name;
  u32 fail_from;  // MemBufGet answers null from this call on
  const char* text;
};

// A separate fixture class, because its rows have another type than those of Features.
class InitializeMemory : public ::testing::TestWithParam<MemoryCase> {};

// A null answer for any of the engine's buffers raises 553, the mark page's included.
TEST_P(InitializeMemory, NullBufferRaises553) {
  const MemoryCase& c = GetParam();
  // The job is otherwise one that should initialize, so the refused buffer is what raises the
  // error. The count goes into the JSON as a plain number.
  JobOutcome o = run_engine_job(R"({"version": 1, "fpga": {"version": "0x0008", "revision": 0},
      "sockets": {"1": {}}, "features": {"Bad block handling type": 1},
      "host": {"membuf_fail_from": )" + std::to_string(c.fail_from) + R"(}, "operations": ["Initialize"]})");
  const auto* init = o.op("Initialize");
  // Both the record and its error must exist before the code and text can be read.
  ASSERT_TRUE(init && init->error);
  EXPECT_EQ(init->error->code, 553u);
  EXPECT_EQ(init->error->text, c.text);
}

// The rows also fix the order of the requests. With fail_from 2 the first request is served and
// the second gets null, so the error has to name the secondary table; with 3 both tables are
// served and the mark page fails.
INSTANTIATE_TEST_SUITE_P(Table, InitializeMemory,
                         ::testing::Values(MemoryCase{"Primary", 1, "No enough memory m_PrimaryBadBlockInfo_p"},
                                           MemoryCase{"Secondary", 2, "No enough memory m_SecondaryBadBlockInfo_p"},
                                           MemoryCase{"MarkPage", 3, "No enough memory m_MarkPageBuf"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace engine_test
