// The support's runner fails a test whose job leaves a host problem, unless
// the test says it provokes the problem.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/e2e_support.h"

namespace e2e {
namespace {

// A program set naming a block past the device: the host's own finding.
vprog::Job job_with_a_bad_block_set() {
  vprog::Job job = BaseJob(1, {"Initialize"});
  job.program_blocks.blocks.push_back(5000);
  return job;
}

constexpr const char* kProblem = "block set: block 5000 beyond the device's 1024 blocks";

TEST(HostProblemGate, AJobLeavingAHostProblemFailsItsTest) {
  const vprog::Job job = job_with_a_bad_block_set();
  EXPECT_NONFATAL_FAILURE(RunVprogJob(job), std::string("the job with scheme 1 left a host problem: ") + kProblem);
  EXPECT_NONFATAL_FAILURE(RunJobFirstBlocks(job, 1), kProblem);
}

TEST(HostProblemGate, ATestThatProvokesTheProblemSaysSo) {
  const vprog::RunResult r = RunVprogJob(job_with_a_bad_block_set(), {}, HostProblems::Provoked);
  EXPECT_EQ(r.host_problems, std::vector<std::string>{kProblem});
}

}  // namespace
}  // namespace e2e
