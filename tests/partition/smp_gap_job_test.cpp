// Whole jobs with schemes 120 and 149 on four sockets, an image with data in
// every block and factory bad blocks inside a partition and in the gap after
// the partitions, which stays in the program set and is written one to one.
#include <gtest/gtest.h>

#include <string>

#include "common/e2e_support.h"

namespace {

using namespace e2e;

constexpr std::uint32_t kImageBlocks = Geometry::BLOCKS;
constexpr std::uint32_t kGapBad = 500;
// Blocks kept in memory after the job: the partitions and the gap up to the bad block.
constexpr std::uint32_t kKept = kGapBad + 1;

struct SmpCase {
  const char* name;
  std::uint32_t scheme;
  std::uint32_t part1_length;  // pages
  bool boot_copies;            // blocks 0-2 hold image block 0
};
void PrintTo(const SmpCase& c, std::ostream* os) { *os << c.name; }

class SmpGapJob : public ::testing::TestWithParam<SmpCase> {};

INSTANTIATE_TEST_SUITE_P(Schemes, SmpGapJob,
                         ::testing::Values(SmpCase{"scheme120", 120, 64, true}, SmpCase{"scheme149", 149, 192, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A gap block that is factory-bad on a socket gets no data there; the other
// sockets' copies of it are written, and Verify passes on every socket.
TEST_P(SmpGapJob, FactoryBadGapBlockGetsNoData) {
  const SmpCase& c = GetParam();
  vprog::Job job = BaseJob(kImageBlocks, FullJob());
  job.program_blocks.all = true;
  job.erase_blocks.all = true;
  job.features["Bad block handling type"] = c.scheme;
  job.features["SMP Partition Number"] = 2;
  job.features["SMP Partition 1 Start"] = 0;
  job.features["SMP Partition 1 End"] = 255;
  job.features["SMP Partition 1 Length"] = c.part1_length;
  job.features["SMP Partition 2 Start"] = 256;
  job.features["SMP Partition 2 End"] = 6399;
  job.features["SMP Partition 2 Length"] = 5760;
  for (std::uint32_t b : {3u, kGapBad}) Socket(job, 2).bad_blocks.push_back({b, {0, 1}, {0}, 0x00});
  const PartRun part = RunJobFirstBlocks(job, kKept);
  const JobRun& run = part.run;
  SCOPED_TRACE(run.Describe());
  EXPECT_EQ(run.Result("Program"), 0u);
  EXPECT_EQ(run.Result("Verify"), 0u);
  EXPECT_TRUE(run.result.miscompares.empty());
  for (int n = 1; n <= 4; ++n) EXPECT_EQ(run.result.sockets[n - 1].state, vprog::SocketState::Passed) << n;
  const auto& dev = run.dump[1];
  EXPECT_TRUE(BlockFactoryBad(dev, kGapBad, 2));
  for (int n : {1, 3, 4}) EXPECT_TRUE(BlockHolds(run.dump[n - 1], kGapBad, job.image.bytes, kGapBad, n));
  // Partition 1's blocks 0-2 before its bad reserve block 3, partition 2's
  // data (blocks 4-93) and the gap before the bad block, one to one.
  EXPECT_TRUE(BlockFactoryBad(dev, 3, 2));
  for (std::uint32_t b = 0; b < 3; ++b) EXPECT_TRUE(BlockHolds(dev, b, job.image.bytes, c.boot_copies ? 0 : b, 2));
  for (std::uint32_t b : {4u, 93u, 100u, kGapBad - 1}) EXPECT_TRUE(BlockHolds(dev, b, job.image.bytes, b, 2));
}

}  // namespace
