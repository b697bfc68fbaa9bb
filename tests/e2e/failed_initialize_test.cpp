// Operations after an Initialize that did not run to its end: whatever made it
// fail, every later operation answers error 32 and no device sees a strobe,
// as the operator sees it in the report (exit status 3).
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "e2e/e2e_support.h"
#include "nand/nand_device.h"

namespace e2e {
namespace {

struct Cause {
  const char* name;
  std::function<void(vprog::Job&)> set_up;
  u32 init_code;
  const char* init_text;  // null: not checked
};

const std::vector<std::string> kOperations = {"Initialize", "PowerUp",  "IDCheck",       "Erase",
                                               "BlankCheck", "Program",  "Verify",        "Read",
                                               "Protect",    "VerifySecProt", "ReadSecProt", "PowerDown"};

TEST(FailedInitialize, EveryLaterOperationAnswersError32AndTouchesNoDevice) {
  const std::vector<Cause> causes = {
      {"unbuilt scheme id", [](vprog::Job& j) { j.features["Bad block handling type"] = 999; }, 553,
       "Unsupported Bad block handling type ID=0x3E7"},
      {"scheme 26 without its partitions", [](vprog::Job& j) { j.features["Bad block handling type"] = 26; }, 553,
       nullptr},
      {"first buffer refused", [](vprog::Job& j) { j.host.membuf_fail_from = 1; }, 553,
       "No enough memory m_PrimaryBadBlockInfo_p"},
      {"second buffer refused", [](vprog::Job& j) { j.host.membuf_fail_from = 2; }, 553,
       "No enough memory m_SecondaryBadBlockInfo_p"},
      {"third buffer refused", [](vprog::Job& j) { j.host.membuf_fail_from = 3; }, 31,
       "FPGATest_BRAM: no host buffer of 16384 bytes"},
      {"state machine reset stuck",
       [](vprog::Job& j) {
         j.fpga.faults = vprog::parse_job(R"({"version": 1, "operations": [], "fpga": {"faults": [
             {"kind": "stuck_register_bits", "register": "SM_CTRL_REG", "mask": "0x400", "value": "0x400"}]}})",
                                          ".")
                             .fpga.faults;
       },
       32, nullptr},
  };
  for (const Cause& c : causes) {
    SCOPED_TRACE(c.name);
    vprog::Job job = BaseJob(2, kOperations);
    c.set_up(job);
    vprog::RunOptions options;
    std::array<nand::Counters, 4> counters;
    options.inspect_devices = [&](int n, const nand::NandDevice& dev) { counters[n - 1] = dev.counters(); };
    const vprog::RunResult r = e2e::RunVprogJob(job, options);

    ASSERT_EQ(r.operations.size(), kOperations.size());
    const auto& init = r.operations[0];
    ASSERT_TRUE(init.error) << "Initialize must fail";
    EXPECT_EQ(init.error->code, c.init_code) << init.error->text;
    if (c.init_text) {
      EXPECT_EQ(init.error->text, c.init_text);
    }
    for (std::size_t i = 1; i < r.operations.size(); ++i) {
      const auto& op = r.operations[i];
      ASSERT_TRUE(op.error) << op.name << " ran after a failed Initialize";
      EXPECT_EQ(op.error->code, 32u) << op.name;
      EXPECT_EQ(op.error->text, "assert failed: m_bSchemeBuilt") << op.name;
      EXPECT_FALSE(op.result) << op.name << " answered a result";
    }
    EXPECT_EQ(r.exit_status(), 3);
    EXPECT_TRUE(r.miscompares.empty()) << "no socket is failed for the module's own error";
    for (int n = 1; n <= 4; ++n) {
      const nand::Counters& k = counters[n - 1];
      EXPECT_EQ(k.command_strobes + k.address_strobes + k.data_in_strobes + k.data_out_strobes, 0u)
          << "socket " << n << " was strobed";
    }
    const std::string report = vprog::report_json(r);
    EXPECT_NE(report.find("\"assert failed: m_bSchemeBuilt\""), std::string::npos);
  }
}

// The operator's stop ends the job: the operation it arrives in is marked
// aborted, nothing after it runs, and no socket is failed for it.
TEST(FailedInitialize, AStopRequestRunsNoFurtherOperation) {
  vprog::Job job = BaseJob(4, {"Initialize", "PowerUp", "Erase", "Program", "Verify", "PowerDown"});
  job.host.abort_after_polls = 2;
  job.host.abort_operation = "Program";
  const vprog::RunResult r = e2e::RunVprogJob(job, vprog::RunOptions{});
  ASSERT_EQ(r.operations.size(), 6u);
  EXPECT_TRUE(r.operations[2].passed) << "Erase";
  EXPECT_TRUE(r.operations[3].aborted) << "Program";
  EXPECT_EQ(r.operations[3].result, 1u) << "ALG_RESULT_ABORTED";
  for (std::size_t i = 4; i < 6; ++i) {
    EXPECT_FALSE(r.operations[i].run) << r.operations[i].name;
    EXPECT_EQ(r.operations[i].device_time_ns, 0u) << r.operations[i].name;
  }
  EXPECT_TRUE(r.miscompares.empty());
  for (int n = 1; n <= 4; ++n) EXPECT_EQ(r.sockets[n - 1].state, vprog::SocketState::Passed) << "socket " << n;
  EXPECT_EQ(r.exit_status(), 1);
  const std::string report = vprog::report_json(r);
  EXPECT_NE(report.find("\"status\": \"aborted\""), std::string::npos);
  EXPECT_NE(report.find("\"status\": \"not run\""), std::string::npos);
}

}  // namespace
}  // namespace e2e
