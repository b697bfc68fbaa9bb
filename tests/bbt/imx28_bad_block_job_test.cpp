// Whole jobs with scheme 281 on four sockets, an image with data in every
// block and factory bad blocks in the partitions that are kept one to one and
// in the last partition, whose programmed blocks are its top blocks.
#include <gtest/gtest.h>

#include <string>

#include "common/e2e_support.h"
#include "partition/partition_support.h"

namespace {

using namespace e2e;
using partition_test::Layout;

constexpr std::uint32_t OP_READ = 6;

vprog::Job Imx28Job(const Layout& layout) {
  vprog::Job job = BaseJob(Geometry::BLOCKS, FullJob());
  job.program_blocks.all = true;
  job.erase_blocks.all = true;
  for (const auto& [name, value] : partition_test::partition_features(layout)) job.features[name] = value;
  job.features["Bad block handling type"] = 281;
  job.features["BBT Enabled"] = 0;
  return job;
}

void AddBad(vprog::Job& job, int n, std::uint32_t block) { Socket(job, n).bad_blocks.push_back({block, {0, 1}, {0}, 0x00}); }

struct KeptCase {
  const char* name;
  Layout layout;
  std::uint32_t dbbt_create;
  int socket;
  std::uint32_t bad;
};
void PrintTo(const KeptCase& c, std::ostream* os) { *os << c.name; }

class Imx28KeptBadBlock : public ::testing::TestWithParam<KeptCase> {};

INSTANTIATE_TEST_SUITE_P(
    Partitions, Imx28KeptBadBlock,
    ::testing::Values(KeptCase{"partition0AboveTheFirmwareStart", {{0, 999, 990}, {1000, 1023, 2}}, 0, 2, 500},
                      KeptCase{"partition1WithDbbtPages", {{0, 99, 100}, {100, 599, 500}, {600, 1023, 10}}, 1, 3, 500}),
    [](const auto& info) { return std::string(info.param.name); });

// A block kept one to one that is factory-bad on a socket gets no data there;
// the other sockets hold the image block, and every socket passes.
TEST_P(Imx28KeptBadBlock, GetsNoDataOnTheSocketWhereItIsBad) {
  const KeptCase& c = GetParam();
  vprog::Job job = Imx28Job(c.layout);
  job.features["iMX DBBT Create?"] = c.dbbt_create;
  AddBad(job, c.socket, c.bad);
  const PartRun part = RunJobFirstBlocks(job, c.bad + 1);
  const JobRun& run = part.run;
  SCOPED_TRACE(run.Describe());
  EXPECT_EQ(run.Result("Program"), 0u);
  EXPECT_EQ(run.Result("Verify"), 0u);
  EXPECT_TRUE(run.result.miscompares.empty());
  for (int n = 1; n <= 4; ++n) EXPECT_EQ(run.result.sockets[n - 1].state, vprog::SocketState::Passed) << n;
  char line[80];
  std::snprintf(line, sizeof line, "PageDataGet-Device bad block igored DUT %x block: %x", c.socket, c.bad);
  EXPECT_EQ(run.LogCount(line), 3u) << line;  // page 0 at blank check, program and verify
  for (int n = 1; n <= 4; ++n) {
    if (n == c.socket) {
      EXPECT_TRUE(BlockFactoryBad(run.dump[n - 1], c.bad, n));
    } else {
      EXPECT_TRUE(BlockHolds(run.dump[n - 1], c.bad, job.image.bytes, c.bad, n));
    }
  }
}

// A bad block in the last partition pushes its top blocks, the programmed
// ones, off the device on that socket: the socket fails at power-up with a
// line naming partition and socket, and nothing is written to it.
TEST(Imx28LastPartition, SocketWhoseTopBlocksDoNotFitFailsAtPowerUp) {
  vprog::Job job = Imx28Job({{0, 999, 990}, {1000, 1023, 2}});
  AddBad(job, 4, 1000);
  constexpr std::uint32_t kKept = 8;
  const PartRun part = RunJobFirstBlocks(job, kKept);
  const JobRun& run = part.run;
  SCOPED_TRACE(run.Describe());
  EXPECT_TRUE(run.LogHas("Programmed blocks of partition 1 do not fit inside it on DUT4"));
  const auto powerup = run.MisComparesOf(OP_READ);
  ASSERT_EQ(powerup.size(), 1u);
  EXPECT_EQ(powerup[0].mask, 0x1u);  // socket 4
  EXPECT_EQ(run.result.miscompares.size(), 1u);
  EXPECT_EQ(run.result.sockets[3].state, vprog::SocketState::Failed);
  for (int n = 1; n <= 3; ++n) EXPECT_EQ(run.result.sockets[n - 1].state, vprog::SocketState::Passed) << n;
  EXPECT_EQ(run.Result("Program"), 0u);
  EXPECT_EQ(run.Result("Verify"), 0u);
  EXPECT_EQ(part.programs_beyond[3], 0u);
  for (std::uint32_t b = 0; b < kKept; ++b) EXPECT_TRUE(BlockErased(run.dump[3], b, 4));
}

}  // namespace
