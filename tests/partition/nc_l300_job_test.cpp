// A whole job with scheme 182 on four sockets: a factory bad block inside the
// first partition (written block for block) is left unmapped on its socket,
// and no operation reads or writes it there.
#include <gtest/gtest.h>

#include "common/e2e_support.h"

namespace {

using namespace e2e;

constexpr std::uint32_t kImageBlocks = 6;
constexpr std::uint32_t kBad = 3;

TEST(NcL300Job, BadBlockOfTheFirstPartitionIsLeftAloneOnItsSocket) {
  vprog::Job job = BaseJob(kImageBlocks, FullJob());
  job.features["Bad block handling type"] = 182;
  job.features["QMP Max Partitions"] = 2;
  job.features["QMP Data Offset"] = 0;
  job.features["QMP Partition 0 Start"] = 0;
  job.features["QMP Partition 0 End"] = 99;
  job.features["QMP Partition 0 Length"] = 90;
  job.features["QMP Partition 1 Start"] = 100;
  job.features["QMP Partition 1 End"] = 1023;
  job.features["QMP Partition 1 Length"] = 900;
  Socket(job, 2).bad_blocks.push_back({kBad, {0, 1}, {0}, 0x00});
  const PartRun part = RunJobFirstBlocks(job, kImageBlocks + 2);
  const JobRun& run = part.run;
  SCOPED_TRACE(run.Describe());
  for (const char* op : {"Erase", "BlankCheck", "Program", "Verify"}) EXPECT_EQ(run.Result(op), 0u) << op;
  EXPECT_TRUE(run.result.miscompares.empty());
  for (int n = 1; n <= 4; ++n) EXPECT_EQ(run.result.sockets[n - 1].state, vprog::SocketState::Passed) << n;
  EXPECT_TRUE(BlockFactoryBad(run.dump[1], kBad, 2));
  // The following blocks keep their numbers on the socket with the bad block.
  for (std::uint32_t b : {2u, 4u, 5u}) EXPECT_TRUE(BlockHolds(run.dump[1], b, job.image.bytes, b, 2));
  for (int n : {1, 3, 4}) EXPECT_TRUE(BlockHolds(run.dump[n - 1], kBad, job.image.bytes, kBad, n));
}

}  // namespace
