// Whole jobs with partition schemes 26, 115 and 86 on four simulated sockets
// with different factory bad blocks: each partition's image blocks land on the
// physical blocks the maps give, gaps and spare blocks stay erased, and a
// partition with too many bad blocks fails only its socket.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include "nand/nand_device.h"
#include "partition_jobs.h"
#include "partition_support.h"
#include "runner.h"

using namespace partition_test;

namespace {

constexpr u32 kPages = kJobPages;
constexpr u32 kPageBytes = kJobPageBytes;
constexpr u64 kBlockBytes = kJobBlockBytes;

std::vector<u8> test_image(u32 blocks) { return job_test_image(blocks); }

struct PartitionJob {
  u32 scheme;
  std::map<std::string, u32> features;
  u32 image_blocks;
  std::vector<u32> blocks;                  // program and erase sets
  std::array<std::vector<u32>, 4> bad;      // factory bad blocks by operator socket number - 1
};

using Outcome = JobOutcome;

Outcome run(const PartitionJob& s, const std::vector<u32>& inspect) {
  JobSockets sockets;
  sockets.bad = s.bad;
  return run_partition_job(s.scheme, s.features, sockets,
                           R"("Initialize", "PowerUp", "IDCheck", "Erase", "BlankCheck", "Program", "Verify", "PowerDown")",
                           s.image_blocks, s.blocks, inspect);
}

std::vector<u32> range(u32 lo, u32 hi) { return block_range(lo, hi); }

// Physical block `phys` of socket `n` holds image block `logical`, page for page.
::testing::AssertionResult holds(const Outcome& o, int n, u32 phys, const std::vector<u8>& image, u32 logical) {
  const auto& dev = o.blocks[n - 1].at(phys);
  const u8* want = image.data() + u64(logical) * kBlockBytes;
  if (std::equal(dev.begin(), dev.end(), want)) return ::testing::AssertionSuccess();
  for (u64 i = 0; i < kBlockBytes; ++i) {
    if (dev[i] != want[i]) {
      return ::testing::AssertionFailure()
             << "socket " << n << ", physical block " << phys << " (logical " << logical << "), page "
             << i / kPageBytes << ", byte " << i % kPageBytes << ": expected " << hex(want[i]) << ", got " << hex(dev[i]);
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult erased(const Outcome& o, int n, u32 phys) {
  const auto& dev = o.blocks[n - 1].at(phys);
  if (std::all_of(dev.begin(), dev.end(), [](u8 v) { return v == 0xFF; })) return ::testing::AssertionSuccess();
  for (u64 i = 0; i < kBlockBytes; ++i) {
    if (dev[i] != 0xFF) {
      return ::testing::AssertionFailure() << "socket " << n << ", physical block " << phys << ", page "
                                           << i / kPageBytes << ", byte " << i % kPageBytes << ": expected 0xFF, got "
                                           << hex(dev[i]);
    }
  }
  return ::testing::AssertionSuccess();
}

// Checks every socket that passed: data blocks where `where(n, logical)`
// says, every other inspected block that is good on the socket erased.
void expect_layout(const Outcome& o, const PartitionJob& s, const std::vector<u8>& image, const std::vector<u32>& inspect,
                   const std::function<std::map<u32, u32>(int)>& data_blocks) {
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE("socket " + std::to_string(n));
    if (o.result.sockets[n - 1].state != vprog::SocketState::Passed) continue;
    const std::map<u32, u32> data = data_blocks(n);  // physical -> logical
    const std::set<u32> bad(s.bad[n - 1].begin(), s.bad[n - 1].end());
    for (u32 phys : inspect) {
      if (bad.count(phys)) continue;
      auto it = data.find(phys);
      if (it != data.end()) {
        EXPECT_TRUE(holds(o, n, phys, image, it->second));
      } else {
        EXPECT_TRUE(erased(o, n, phys));
      }
    }
  }
}

// Physical -> logical of a reference map restricted to the partitions' data.
std::map<u32, u32> data_of(const Layout& layout, const std::vector<u32>& bad, u32 offset = 0) {
  const std::vector<u32> map = reference_map(layout, bad, 1024, offset);
  std::map<u32, u32> out;
  for (const Part& p : layout) {
    for (u32 t = 0; t < p.length; ++t) {
      const u32 logical = p.start + offset + t;
      out[map[logical]] = logical;
    }
  }
  return out;
}

TEST(PartitionJobs, Scheme26FourSockets) {
  const Layout layout = {{2, 21, 16}, {30, 59, 25}, {60, 79, 18}};
  PartitionJob s{26, partition_features(layout), 80, range(0, 80), {}};
  s.bad[0] = {3, 4, 25};        // a run at partition 1's start, a bad block in a gap
  s.bad[1] = {35, 59};          // partition 2, its last block
  s.bad[2] = {61, 62, 63};      // partition 3 has 2 spare blocks: socket 3 fails
  const std::vector<u32> inspect = range(0, 84);
  const Outcome o = run(s, inspect);
  expect_no_errors(o);
  EXPECT_TRUE(log_has(o, "Not enough blocks in partition 2 on SKT 3 \n"));
  EXPECT_EQ(o.result.sockets[2].state, vprog::SocketState::Failed);
  for (int n : {1, 2, 4}) EXPECT_EQ(o.result.sockets[n - 1].state, vprog::SocketState::Passed) << "socket " << n;
  const std::vector<u8> image = test_image(80);
  expect_layout(o, s, image, inspect, [&](int n) { return data_of(layout, s.bad[n - 1]); });
}

TEST(PartitionJobs, Scheme115WithAHeaderOfTwoBlocks) {
  const Layout layout = {{2, 21, 14}, {30, 59, 25}, {60, 79, 16}};
  PartitionJob s{115, partition_features(layout, "QMP", 3, 0), 80, range(0, 80), {}};
  s.features["QMP Max Partitions"] = 3;
  s.features["QMP Data Offset"] = 2 * kPages * kPageBytes;  // image bus words with spare
  s.bad[0] = {2, 3};
  s.bad[1] = {40, 41, 42};      // partition 1: 30 blocks, 25 data + 2 header: 3 left
  s.bad[3] = {40, 41, 42, 43};  // one more: socket 4 fails
  const std::vector<u32> inspect = range(0, 84);
  const Outcome o = run(s, inspect);
  expect_no_errors(o);
  EXPECT_TRUE(log_has(o, "Not enough blocks in partition 1 on DUT4 \n"));
  EXPECT_EQ(o.result.sockets[3].state, vprog::SocketState::Failed);
  for (int n : {1, 2, 3}) EXPECT_EQ(o.result.sockets[n - 1].state, vprog::SocketState::Passed) << "socket " << n;
  const std::vector<u8> image = test_image(80);
  expect_layout(o, s, image, inspect, [&](int n) { return data_of(layout, s.bad[n - 1], 2); });
}

TEST(PartitionJobs, Scheme86InTheRemapSpace) {
  // Remap numbers 0..31 are physical blocks 992..1023 on this device.
  const Layout layout = {{0, 15, 12}, {16, 31, 14}};
  PartitionJob s{86, partition_features(layout), 32, {}, {}};
  s.blocks = range(0, 32);
  for (u32 b = 992; b < 1024; ++b) s.blocks.push_back(b);  // the erase set must reach the data
  s.bad[0] = {993};                          // remap 1
  s.bad[1] = {1010, 1011, 5};                // remap 18, 19 and 997
  s.bad[2] = {992, 994, 995, 996, 997};      // remap 0, 2..5: partition 1 has 4 spare blocks
  const std::vector<u32> inspect = range(992, 1024);
  const Outcome o = run(s, inspect);
  expect_no_errors(o);
  EXPECT_TRUE(log_has(o, "Not enough blocks in partition 0 on DUT3 \n"));
  EXPECT_EQ(o.result.sockets[2].state, vprog::SocketState::Failed);
  const std::vector<u8> image = test_image(32);
  expect_layout(o, s, image, inspect, [&](int n) {
    std::vector<u32> remapped;
    for (u32 b : s.bad[n - 1]) remapped.push_back(b ^ 992u);
    std::map<u32, u32> out;
    for (auto [remap, logical] : data_of(layout, remapped)) out[remap ^ 992u] = logical;
    return out;
  });
}

}  // namespace
