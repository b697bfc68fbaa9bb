// GMPF schemes with their bad-block table off ("BBT Enabled" at its preset)
// still program their pre-program block, logical 1023, before the image. On
// a socket where block 1023 is factory-bad, the skip walk of the last
// partition leaves that logical block without a physical block: the socket
// gets no data for it, so the bad block keeps what the maker left on it, and
// Verify passes; the other sockets program and verify it as before.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "common/e2e_support.h"
#include "nand/nand_device.h"
#include "partition/partition_support.h"

namespace {

constexpr u32 kImageBlocks = 4;
constexpr u32 kLastBlock = 1023;

// The job's first blocks and the last one of each socket, with the program
// attempts on the last block's pages.
struct Devices {
  e2e::JobRun run;
  std::array<std::vector<u8>, 4> first;
  std::array<std::vector<u8>, 4> last;
  std::array<u64, 4> last_programs{};
};

Devices run_job(const vprog::Job& job) {
  Devices out;
  vprog::RunOptions options;
  options.inspect_devices = [&](int n, const nand::NandDevice& dev) {
    auto read = [&](std::vector<u8>& to, u32 from, u32 blocks) {
      to.resize(u64(blocks) * e2e::kBlockBytes);
      for (u32 b = 0; b < blocks; ++b)
        for (u32 p = 0; p < e2e::kPages; ++p) dev.page_read_raw(from + b, p, to.data() + e2e::At(b, p));
    };
    read(out.first[n - 1], 0, kImageBlocks + 2);
    read(out.last[n - 1], kLastBlock, 1);
    const auto& programs = dev.counters().programs;
    for (u32 p = 0; p < e2e::kPages; ++p) out.last_programs[n - 1] += programs.at(u64(kLastBlock) * e2e::kPages + p);
  };
  out.run.result = e2e::RunVprogJob(job, options);
  return out;
}

TEST(GmpfTableOffJobs, PreProgramBlockBadOnASocketGetsNoDataThere) {
  for (u32 scheme : {220u, 234u}) {
    SCOPED_TRACE("scheme " + std::to_string(scheme));
    vprog::Job job = e2e::BaseJob(kImageBlocks, e2e::FullJob());
    job.features = partition_test::partition_features({{0, 99, 90}, {100, 1023, 900}});
    job.features["Bad block handling type"] = scheme;
    e2e::Socket(job, 1).bad_blocks.push_back({kLastBlock});
    e2e::Socket(job, 3).bad_blocks.push_back({2});
    const Devices d = run_job(job);
    const vprog::RunResult& r = d.run.result;
    ASSERT_EQ(r.exit_status(), 0) << d.run.Describe();
    EXPECT_TRUE(d.run.LogHas("PreProgram (BB-table) Block # 1023 "));
    EXPECT_TRUE(r.miscompares.empty()) << d.run.Describe();
    const std::vector<u8> image = e2e::TestImage(kImageBlocks);
    for (int n = 1; n <= 4; ++n) {
      SCOPED_TRACE("socket " + std::to_string(n));
      EXPECT_EQ(r.sockets[n - 1].state, vprog::SocketState::Passed);
      // Partition 1's data skips the bad block 2 of socket 3.
      for (u32 l = 0, phys = 0; l < kImageBlocks; ++l, ++phys) {
        if (n == 3 && phys == 2) {
          EXPECT_TRUE(e2e::BlockFactoryBad(d.first[n - 1], phys, n));
          ++phys;
        }
        EXPECT_TRUE(e2e::BlockHolds(d.first[n - 1], phys, image, l, n));
      }
      if (n == 1) {
        EXPECT_TRUE(e2e::BlockFactoryBad(d.last[0], 0, n));
        EXPECT_EQ(d.last_programs[0], 0u) << "the bad block 1023 was programmed";
      } else {
        EXPECT_TRUE(e2e::BlockErased(d.last[n - 1], 0, n));
        EXPECT_GT(d.last_programs[n - 1], 0u) << "the pre-program block was not programmed";
      }
    }
  }
}

}  // namespace
