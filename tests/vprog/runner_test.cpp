// The runner's operation-calling layer, driven with small algorithm classes
// of the tests' own (the module's AlgoCreate belongs to the engine), and the
// report it writes.
#include <gtest/gtest.h>

#include <ostream>

#include <nlohmann/json.hpp>

#include "FlashAlg64.h"
#include "common/host_fixture.h"
#include "runner.h"

using testsupport::HostBench;
using vprog::JobType;
using vprog::OperationRecord;
using vprog::run_operations;

namespace {

// An algorithm of kind 5 that does a little of everything a real one does:
// results, host calls, errors, time.
class ProbeAlg : public FlashAlg64 {
 public:
  // The base gets only null pointers here. The host arrives through ProgApiPtrSet, which must be
  // called before an operation that uses m_pFlashProgAPI runs; the fixture does so in SetUp. A
  // test that only casts the object can do without it.
  ProbeAlg() : FlashAlg64(nullptr, nullptr, nullptr, nullptr, nullptr, ALGO_TYPE_FLASH64) {}

  void Initialize() override { initialized = true; }
  // IDCheck passes with 1 and fails with 0, the reverse of Program, where 0 is the pass.
  u32 IDCheck() override { return id_result; }
  u32 Erase() override {
    m_pFlashProgAPI->ExceptionThrow(553, 1234, "engine/stdnand_erase.cpp", "erase went wrong");
    // Needed for the signature only: the test host leaves the operation inside ExceptionThrow, so
    // a raised error carries no result.
    return ALG_RESULT_ERROR;
  }
  // Leaves its evidence in members, which the tests read after run_operations returns. The delay
  // of 500 us must appear as 500,000 ns in this operation's record, and the byte written through
  // the window must appear in the host's own buffer.
  u32 Program(ImagePageInfo& w) override {
    program_window = w;
    // The code is copied, not the pointer, because the host gives 3 here and 10 once the job has
    // moved on to Verify.
    program_op = *m_pFlashProgAPI->CurrentOpGet();
    m_pFlashProgAPI->DelayUs(500);
    w.beg_data_p[0] = 0x00;  // schemes write page data in place
    return ALG_RESULT_PASS;
  }
  u32 Verify(ImagePageInfo&) override {
    verify_op = *m_pFlashProgAPI->CurrentOpGet();
    return ALG_RESULT_COMPARE_FAIL;
  }

  bool initialized = false;
  u32 id_result = 1;
  ImagePageInfo program_window{};
  u32 program_op = 0;
  u32 verify_op = 0;
};

// A plain flash algorithm (kind 2): no image-paging view.
class PlainFlashAlg : public FlashAlg {
 public:
  PlainFlashAlg() : FlashAlg(nullptr, nullptr, nullptr) {}
  // Only Program is overridden, so Verify runs the base class default, which raises an error.
  u32 Program() override { return ALG_RESULT_PASS; }
};

// Google Test builds a fresh fixture for each test, so recorded values start from their defaults.
// bench is declared before alg and is therefore destroyed after it, so the host outlives the
// algorithm that was given its address.
class RunOperations : public testing::Test {
 protected:
  HostBench bench;
  ProbeAlg alg;
  void SetUp() override { alg.ProgApiPtrSet(&bench.host()); }
};

TEST_F(RunOperations, CallsEachOperationThroughItsViewAndRecordsIt) {
  const auto recs = run_operations(&alg, bench.host(), {"Initialize", "IDCheck", "Program", "Verify"},
                                   JobType::Program);
  ASSERT_EQ(recs.size(), 4u);
  EXPECT_TRUE(alg.initialized);
  EXPECT_EQ(recs[0].name, "Initialize");
  EXPECT_FALSE(recs[0].result.has_value()) << "Initialize answers nothing";
  EXPECT_TRUE(recs[0].passed);
  EXPECT_EQ(*recs[1].result, 1u);
  EXPECT_TRUE(recs[1].passed) << "IDCheck passes with 1";
  EXPECT_EQ(*recs[2].result, 0u);
  EXPECT_TRUE(recs[2].passed);
  EXPECT_EQ(recs[2].device_time_ns, 500000u) << "the operation's own simulated time";
  EXPECT_EQ(*recs[3].result, 11u);
  EXPECT_FALSE(recs[3].passed);
  EXPECT_FALSE(recs[3].error.has_value());
  // Program gets the host's whole window and may write into it.
  EXPECT_EQ(alg.program_window.beg_data_p, bench.host().window_bytes().data());
  EXPECT_EQ(alg.program_window.num_sectors, 4u);
  EXPECT_EQ(bench.host().window_bytes()[0], 0x00);
  // CurrentOpGet: program, then the verify step of a program job.
  EXPECT_EQ(alg.program_op, 3u);
  EXPECT_EQ(alg.verify_op, 10u);
}

TEST_F(RunOperations, AFailedResultLetsTheJobGoOn) {
  // Both operations answer 0, yet the first fails and the second passes, so the pass rule depends
  // on the operation. As no error is raised, Program still runs after the failed IDCheck.
  alg.id_result = 0;
  const auto recs = run_operations(&alg, bench.host(), {"IDCheck", "Program"}, JobType::Program);
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(*recs[0].result, 0u);
  EXPECT_FALSE(recs[0].passed) << "IDCheck fails with 0";
  EXPECT_TRUE(recs[1].run);
  EXPECT_TRUE(recs[1].passed);
}

// A raised error ends the job, as on a production programmer: the
// operations after it are recorded as not run and are never called.
TEST_F(RunOperations, ARaisedErrorEndsTheJob) {
  const auto recs = run_operations(&alg, bench.host(), {"Erase", "IDCheck", "Program"}, JobType::Program);
  ASSERT_EQ(recs.size(), 3u);
  ASSERT_TRUE(recs[0].error.has_value());
  EXPECT_EQ(recs[0].error->code, 553u);
  EXPECT_EQ(recs[0].error->line, 1234);
  EXPECT_EQ(recs[0].error->file, "engine/stdnand_erase.cpp");
  EXPECT_EQ(recs[0].error->text, "erase went wrong");
  EXPECT_FALSE(recs[0].passed);
  for (std::size_t i = 1; i < recs.size(); ++i) {
    EXPECT_FALSE(recs[i].run) << recs[i].name;
    EXPECT_FALSE(recs[i].result) << recs[i].name;
    EXPECT_FALSE(recs[i].error) << recs[i].name;
  }
  // program_op starts at 0 and a call would have set it to 3, so this checks the algorithm itself
  // and not just the records.
  EXPECT_EQ(alg.program_op, 0u) << "Program was called";
}

struct DefaultCase {
  const char* op;
  u16 line;
  std::optional<u32> result;  // what the default answers after the host's error
};

// Rows print as their names in test listings.
void PrintTo(const DefaultCase& c, std::ostream* os) { *os << c.op; }

// ProbeAlg overrides none of the operations in the rows below, so the calls land in the base class
// defaults. bench and alg are inherited from the fixture.
class NotSupportedDefaults : public RunOperations, public testing::WithParamInterface<DefaultCase> {};

// The base class defaults reach the report as the frame raises them.
TEST_P(NotSupportedDefaults, ReportCode33WithFileAndLine) {
  const DefaultCase& c = GetParam();
  const auto recs = run_operations(&alg, bench.host(), {c.op}, JobType::Program);
  ASSERT_EQ(recs.size(), 1u);
  ASSERT_TRUE(recs[0].error.has_value()) << c.op;
  EXPECT_EQ(recs[0].error->code, 33u);
  EXPECT_EQ(recs[0].error->line, c.line);
  EXPECT_EQ(recs[0].error->file, "include/FlashAlg64.h");
  EXPECT_EQ(recs[0].error->text, "");
  EXPECT_FALSE(recs[0].result.has_value()) << "the host's error does not return";
}

// The last argument names a case after its operation. Google Test wants unique names made of
// letters, digits or underscores, so two rows for one operation would clash.
INSTANTIATE_TEST_SUITE_P(FlashAlg64, NotSupportedDefaults,
                         testing::Values(DefaultCase{"PowerUp", 27, {}}, DefaultCase{"PowerDown", 33, {}},
                                         DefaultCase{"BlankCheck", 46, {}}, DefaultCase{"Protect", 67, {}},
                                         DefaultCase{"Read", 81, {}}, DefaultCase{"VerifySecProt", 90, {}},
                                         DefaultCase{"ReadSecProt", 96, {}}),
                         [](const auto& info) { return std::string(info.param.op); });

TEST(RunOperationsViews, AFlashAlgorithmGetsTheNoArgumentForms) {
  HostBench bench;
  PlainFlashAlg alg;
  alg.ProgApiPtrSet(&bench.host());
  const auto v = vprog::views_of(&alg);
  EXPECT_NE(v.flash, nullptr);
  EXPECT_EQ(v.paging, nullptr);
  const auto recs = run_operations(&alg, bench.host(), {"Program", "Verify"}, JobType::Program);
  EXPECT_TRUE(recs[0].passed);
  ASSERT_TRUE(recs[1].error.has_value());
  EXPECT_EQ(recs[1].error->file, "include/FlashAlg.h");
  EXPECT_EQ(recs[1].error->line, 75);
  // A separate run is needed: the error from Verify ended the first job, so a third operation
  // there would only be recorded as not run. Code 0 tells this finding apart from the 33 that an
  // existing default raises.
  const auto missing = run_operations(&alg, bench.host(), {"ReadSecProt"}, JobType::Program);
  ASSERT_TRUE(missing[0].error.has_value());
  EXPECT_EQ(missing[0].error->code, 0u) << "an operation the object does not offer is the host's finding";
}

TEST(RunOperationsViews, TheImagePagingViewIsAnotherBaseOfTheSameObject) {
  ProbeAlg alg;
  const auto v = vprog::views_of(&alg);
  EXPECT_EQ(v.flash64, &alg);
  EXPECT_EQ(v.paging, static_cast<AlgImagePaging*>(&alg));
  // Both sides go through void* to compare raw addresses. Converting the object to one of its
  // bases can move the pointer, so one view's address must not be reused as another's without a
  // cast that knows both types.
  EXPECT_NE(static_cast<void*>(v.paging), static_cast<void*>(v.root)) << "the views sit at different addresses";
}

// Verify is shown with three codes for one name: 10 in a program job, 13 in a read job and 5 in a
// verify job. The other names are checked for a program job only.
TEST(CurrentOpCodes, FollowTheJobType) {
  EXPECT_EQ(vprog::current_op_code("Verify", JobType::Program), 10u);
  EXPECT_EQ(vprog::current_op_code("Verify", JobType::Read), 13u);
  EXPECT_EQ(vprog::current_op_code("Verify", JobType::Verify), 5u);
  EXPECT_EQ(vprog::current_op_code("Program", JobType::Program), 3u);
  EXPECT_EQ(vprog::current_op_code("Erase", JobType::Program), 2u);
  EXPECT_EQ(vprog::current_op_code("PowerUp", JobType::Program), 23u);
}

// ---------------------------------------------------------------- report

TEST(Report, HasTheDocumentedKeysAndForms) {
  vprog::RunResult r;
  // Times are cut to whole microseconds, not rounded: 1500 ns is reported as 1, and the run's
  // 2,001,999 ns as 2001.
  OperationRecord ok{"Initialize", std::nullopt, 1500, std::nullopt, true};
  OperationRecord bad{"Erase", 10u, 2000000, HostError{553, 12, "engine/x.cpp", ""}, false};
  r.operations = {ok, bad};
  r.event_log = {"line one\n", "two"};
  r.miscompares = {{3, 0x9, 0xF9, 0x3005, 0xFF}};
  r.sockets[0].state = vprog::SocketState::Failed;
  r.sockets[1].state = vprog::SocketState::Passed;
  r.sockets[1].bad_blocks = {7, 300};
  r.device_time_ns = 2001999;
  r.host_problems = {"memory leak: 4 MemBufGet buffer(s), 16384 bytes, not given back"};
  // ordered_json keeps the keys in the order written. Plain json would sort them by name, and the
  // comparison of key order below would say nothing about the report.
  const auto doc = nlohmann::ordered_json::parse(vprog::report_json(r));
  std::vector<std::string> keys;
  for (const auto& [k, _] : doc.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"operations", "event_log", "miscompares", "sockets", "device_time_us",
                                            "host_problems"}));
  EXPECT_EQ(doc["operations"][0]["result"], nullptr);
  EXPECT_EQ(doc["operations"][0]["error"], nullptr);
  EXPECT_EQ(doc["operations"][0]["device_time_us"], 1);
  EXPECT_EQ(doc["operations"][1]["result"], 10);
  EXPECT_EQ(doc["operations"][1]["error"]["code"], 553);
  EXPECT_EQ(doc["operations"][1]["error"]["line"], 12);
  EXPECT_EQ(doc["operations"][1]["error"]["file"], "engine/x.cpp");
  EXPECT_EQ(doc["operations"][1]["error"]["text"], nullptr) << "no text is null";
  EXPECT_EQ(doc["event_log"][0], "line one\n");
  EXPECT_EQ(doc["miscompares"][0]["op"], 3);
  // Mask 0x9: index 0 = operator 4, index 3 = operator 1; time-out bits dropped.
  EXPECT_EQ(doc["miscompares"][0]["sockets"], nlohmann::json::parse("[1, 4]"));
  EXPECT_EQ(doc["miscompares"][0]["address"], "0x3005");
  EXPECT_EQ(doc["miscompares"][0]["expected"], "0xFF");
  EXPECT_EQ(doc["sockets"]["1"]["state"], "failed");
  EXPECT_EQ(doc["sockets"]["2"]["state"], "passed");
  EXPECT_EQ(doc["sockets"]["2"]["bad_blocks"], nlohmann::json::parse("[7, 300]"));
  EXPECT_EQ(doc["sockets"]["4"]["state"], "empty");
  EXPECT_EQ(doc["device_time_us"], 2001);
  EXPECT_EQ(doc["host_problems"], nlohmann::json::parse(R"(["memory leak: 4 MemBufGet buffer(s), 16384 bytes, not given back"])"));
  // The raised error outranks the failed operation and the failed socket, either of which alone
  // gives 1.
  EXPECT_EQ(r.exit_status(), 3);
}

TEST(Report, ExitStatusFollowsFailuresAndErrors) {
  vprog::RunResult r;
  r.operations = {{"Program", 0u, 0, std::nullopt, true}};
  r.sockets[2].state = vprog::SocketState::Passed;
  EXPECT_EQ(r.exit_status(), 0);
  r.sockets[3].state = vprog::SocketState::Failed;
  EXPECT_EQ(r.exit_status(), 1) << "a failed socket";
  r.sockets[3].state = vprog::SocketState::Passed;
  r.operations.push_back({"Verify", 11u, 0, std::nullopt, false});
  EXPECT_EQ(r.exit_status(), 1) << "a failed operation";
  // The failed operation is still in the list, so this shows that a module error takes precedence
  // over it.
  r.module_errors.push_back("no answer to signal 4");
  EXPECT_EQ(r.exit_status(), 3);
}

}  // namespace
