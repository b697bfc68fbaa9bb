// Whole jobs on the virtual programmer, as the host sees them: the signal
// exchange, the operations, the socket failures, the scan's bad blocks, the
// pins and the memory the module gave back.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "common/e2e_support.h"
#include "job.h"
#include "nand/nand_device.h"
#include "runner.h"

namespace {

vprog::RunResult run(const char* json) {
  vprog::RunOptions options;
  return e2e::RunVprogJob(vprog::parse_job(json, "."), options);
}

TEST(RunJob, AWrongIdFailsItsSocketAndTheJobGoesOn) {
  const auto r = run(R"({"version": 1, "features": {"Bad block handling type": 1},
      "sockets": {"1": {}, "2": {"bad_blocks": [7, 300]},
                  "3": {"faults": [{"kind": "wrong_id", "byte": 1, "value": "0xA2"}]}},
      "operations": ["Initialize", "PowerUp", "IDCheck", "PowerDown"]})");
  ASSERT_TRUE(r.module_errors.empty()) << r.module_errors.front();
  ASSERT_EQ(r.operations.size(), 4u);
  for (const auto& op : r.operations) EXPECT_FALSE(op.error.has_value()) << op.name << ": " << op.error->text;
  EXPECT_EQ(*r.operations[2].result, 1u) << "IDCheck passes while a socket remains";
  ASSERT_EQ(r.miscompares.size(), 1u);
  EXPECT_EQ(r.miscompares[0].op, 0u);               // ID_CHECK
  EXPECT_EQ(r.miscompares[0].mask, 0x2);            // operator socket 3 = index 1
  EXPECT_EQ(r.miscompares[0].expected, 0xA1);
  EXPECT_EQ(r.sockets[2].state, vprog::SocketState::Failed);
  EXPECT_EQ(r.sockets[0].state, vprog::SocketState::Passed);
  EXPECT_EQ(r.sockets[3].state, vprog::SocketState::Empty);
  EXPECT_EQ(r.sockets[1].bad_blocks, (std::vector<std::uint32_t>{7, 300})) << "the scan's findings";
  EXPECT_TRUE(r.sockets[0].bad_blocks.empty());
  EXPECT_EQ(r.exit_status(), 1);
  EXPECT_TRUE(r.host_problems.empty()) << r.host_problems.front();
  // The supplies go on in PowerUp and off in PowerDown.
  auto supply = [&](bool on) {
    return std::find_if(r.pin_log.begin(), r.pin_log.end(), [&](const host::PinRecord& p) {
      return p.call == "Supply1Set" && (p.args[0] != 0) == on;
    });
  };
  ASSERT_NE(supply(true), r.pin_log.end());
  ASSERT_NE(supply(false), r.pin_log.end());
  EXPECT_LT(supply(true), supply(false));
  EXPECT_NE(std::find(r.event_log.begin(), r.event_log.end(), "Bad blocking scheme = Skip Bad Blocks"),
            r.event_log.end());
  EXPECT_GT(r.operations[1].device_time_ns, 0u) << "the power-up takes simulated time";
}

TEST(RunJob, ABoardWithoutTheFpgaEndsAtRegistrationWithError37) {
  const auto r = run(R"({"version": 1, "board": {"fpga_chip_select": null}, "sockets": {"1": {}},
      "operations": ["Initialize", "PowerUp"]})");
  ASSERT_EQ(r.operations.size(), 1u);
  EXPECT_EQ(r.operations[0].name, "Signal3");
  ASSERT_TRUE(r.operations[0].error.has_value());
  EXPECT_EQ(r.operations[0].error->code, 37u);
  EXPECT_EQ(r.operations[0].error->text, "unable to determine Controller Board type");
  ASSERT_EQ(r.module_errors.size(), 2u);
  EXPECT_NE(r.module_errors[0].find("ended by error 37"), std::string::npos) << r.module_errors[0];
  EXPECT_NE(r.module_errors[1].find("no answer to signal 3"), std::string::npos) << r.module_errors[1];
  EXPECT_EQ(r.exit_status(), 3);
}

TEST(RunJob, HostMemoryThatRunsOutIsTheOperationsError) {
  const auto r = run(R"({"version": 1, "sockets": {"1": {}}, "host": {"membuf_fail_from": 1},
      "operations": ["Initialize"]})");
  ASSERT_EQ(r.operations.size(), 1u);
  ASSERT_TRUE(r.operations[0].error.has_value());
  EXPECT_EQ(r.operations[0].error->code, 553u);
  EXPECT_TRUE(r.module_errors.empty()) << "signal 4 still ends the job cleanly";
  EXPECT_EQ(r.exit_status(), 3);
}

TEST(RunJob, AnFpgaFaultOfTheJobReachesTheModel) {
  // A stuck reset bit of the state machine: the bus object's set-up fails.
  const auto r = run(R"({"version": 1, "sockets": {"1": {}}, "operations": ["Initialize"],
      "fpga": {"faults": [{"kind": "stuck_register_bits", "register": "SM_CTRL_REG", "mask": "0x400", "value": "0x400"}]}})");
  ASSERT_EQ(r.operations.size(), 1u);
  ASSERT_TRUE(r.operations[0].error.has_value());
  EXPECT_EQ(r.operations[0].error->code, 32u) << r.operations[0].error->text;
}

TEST(RunJob, EveryOperationPassingIsStatus0) {
  const auto r = run(R"({"version": 1, "features": {"Bad block handling type": 1}, "sockets": {"4": {}},
      "operations": ["Initialize", "PowerUp", "IDCheck", "PowerDown"]})");
  for (const auto& op : r.operations) EXPECT_TRUE(op.passed) << op.name;
  EXPECT_EQ(r.exit_status(), 0);
  EXPECT_TRUE(r.host_problems.empty()) << r.host_problems.front();
}

}  // namespace

namespace {

// The host's stop request reaches the module: the operation it arrives in
// answers "aborted" and leaves the rest of the window unprogrammed.
TEST(RunJob, AnAbortRequestEndsTheOperationItArrivesIn) {
  vprog::RunOptions options;
  std::vector<bool> programmed(4);
  options.inspect_devices = [&](int number, const nand::NandDevice& dev) {
    if (number != 1) return;
    for (std::uint32_t b = 0; b < 4; ++b) programmed[b] = dev.byte_at(b, 0, 3) != 0xFF;
  };
  const auto r = e2e::RunVprogJob(vprog::parse_job(R"({"version": 1, "features": {"Bad block handling type": 1},
      "sockets": {"1": {}}, "image": {"pattern": "counter", "blocks": 4},
      "erase_blocks": [[0, 7]], "program_blocks": [[0, 3]],
      "host": {"abort_after_polls": 2, "abort_operation": "Program"},
      "operations": ["Initialize", "PowerUp", "Erase", "Program", "PowerDown"]})", "."), options);
  ASSERT_EQ(r.operations.size(), 5u);
  EXPECT_EQ(*r.operations[2].result, 0u) << "Erase polls too, but the request is for Program";
  EXPECT_EQ(*r.operations[3].result, 1u) << "ALG_RESULT_ABORTED";
  EXPECT_EQ(r.exit_status(), 1);
  EXPECT_TRUE(programmed[0]) << "block 0 was programmed before the request";
  EXPECT_FALSE(programmed[3]) << "block 3 was never reached";
}

}  // namespace
