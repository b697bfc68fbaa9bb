// An operation that raised an error ends the job, as on a production
// programmer: nothing after it touches a device, the later operations are
// reported "not run", no socket is failed for the module's own error, and the
// job ends with exit status 3.
#include <gtest/gtest.h>

#include <string>

#include "e2e/e2e_support.h"

namespace e2e {
namespace {

// Scheme 208 with "ECC store from" 0 refuses its spare layout in Program:
// before the job ended there, the Verify after it failed all four sockets.
TEST(RaisedError, EndsTheJobAtTheOperationThatRaisedIt) {
  vprog::Job job = BaseJob(4, {"Initialize", "PowerUp", "Erase", "BlankCheck", "Program", "Verify", "PowerDown"});
  job.features["Bad block handling type"] = 208;
  job.features["ECC store from"] = 0;
  Socket(job, 2).bad_blocks.push_back({5, {0, 1}, {0}, 0x00});
  const PartRun part = RunJobFirstBlocks(job, 8);
  const JobRun& run = part.run;
  const vprog::RunResult& r = run.result;

  const auto& program = run.Op("Program");
  ASSERT_TRUE(program.error) << run.Describe();
  EXPECT_EQ(program.error->code, 553u);
  for (const char* later : {"Verify", "PowerDown"}) {
    EXPECT_FALSE(run.Op(later).run) << later << " ran after Program raised";
    EXPECT_EQ(run.Op(later).device_time_ns, 0u) << later;
  }
  EXPECT_TRUE(r.miscompares.empty()) << run.Describe();
  for (int n = 1; n <= 4; ++n) EXPECT_EQ(r.sockets[n - 1].state, vprog::SocketState::Passed) << "socket " << n;
  EXPECT_EQ(r.sockets[1].bad_blocks, std::vector<std::uint32_t>{5}) << "the PowerUp that passed was reported";
  EXPECT_EQ(r.exit_status(), 3);
  const std::string report = vprog::report_json(r);
  EXPECT_NE(report.find("\"status\": \"not run\""), std::string::npos);
}

}  // namespace
}  // namespace e2e
