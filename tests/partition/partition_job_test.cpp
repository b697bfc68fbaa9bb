// Whole jobs with partition schemes 26, 115 and 86 on four simulated sockets
// with different factory bad blocks: each partition's image blocks land on the
// physical blocks the maps give, gaps and spare blocks stay erased, and a
// partition with too many bad blocks fails only its socket.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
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
  std::vector<u8> image = {};               // empty: test_image(image_blocks)
};

using Outcome = JobOutcome;

Outcome run(const PartitionJob& s, const std::vector<u32>& inspect) {
  JobSockets sockets;
  sockets.bad = s.bad;
  return run_partition_job(s.scheme, s.features, sockets,
                           R"("Initialize", "PowerUp", "IDCheck", "Erase", "BlankCheck", "Program", "Verify", "PowerDown")",
                           s.image_blocks, s.blocks, inspect, &s.image);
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


// ---- SMP schemes: partitions given in pages.

// A job without errors in which the power-up check failed socket `failed`
// alone, with `line` in the event log and one failure report (READ, the
// socket's mask, address 0, expected 1); the other sockets passed.
void expect_one_failed(const Outcome& o, int failed, const std::string& line) {
  expect_no_errors(o);
  EXPECT_TRUE(log_has(o, line)) << line;
  for (int n = 1; n <= 4; ++n) {
    EXPECT_EQ(o.result.sockets[n - 1].state, n == failed ? vprog::SocketState::Failed : vprog::SocketState::Passed)
        << "socket " << n;
  }
  ASSERT_EQ(o.result.miscompares.size(), 1u);
  const auto& m = o.result.miscompares[0];
  EXPECT_EQ(m.op, 6u);
  EXPECT_EQ(m.mask, 1u << (4 - failed));
  EXPECT_EQ(m.address, 0u);
  EXPECT_EQ(m.expected, 1u);
}

// SMP features of a layout in blocks on 64-page blocks (End on a block's
// last page, Length a few pages short of whole blocks).
std::map<std::string, u32> smp_features(const Layout& layout) {
  std::map<std::string, u32> f;
  f["SMP Partition Number"] = static_cast<u32>(layout.size());
  for (u32 i = 0; i < layout.size(); ++i) {
    const std::string base = "SMP Partition " + std::to_string(i + 1);
    f[base + " Start"] = layout[i].start * kPages;
    f[base + " End"] = layout[i].end * kPages + kPages - 1;
    f[base + " Length"] = layout[i].length * kPages - 5;
  }
  return f;
}

// Physical -> logical of the data blocks of `layout` under `map`.
std::map<u32, u32> data_under(const Layout& layout, const std::vector<u32>& map) {
  std::map<u32, u32> out;
  for (const Part& p : layout) {
    for (u32 t = 0; t < p.length; ++t) out[map[p.start + t]] = p.start + t;
  }
  return out;
}

TEST(PartitionJobs, Scheme66FourSockets) {
  const Layout layout = {{1, 8, 5}, {10, 17, 6}, {18, 23, 4}};
  PartitionJob s{66, smp_features(layout), 24, range(0, 24), {}};
  s.bad[0] = {1, 2, 9};     // a run at partition 1's first block, a bad block in a gap
  s.bad[1] = {12, 17};      // partition 2, its last block
  s.bad[2] = {19, 20, 21};  // partition 3 has 2 spare blocks: socket 3 fails
  const std::vector<u32> inspect = range(0, 26);
  const Outcome o = run(s, inspect);
  expect_one_failed(o, 3, "Not enough blocks in partition 2 on DUT3 \n");
  const std::vector<u8> image = test_image(24);
  expect_layout(o, s, image, inspect, [&](int n) { return data_of(layout, s.bad[n - 1]); });
}

TEST(PartitionJobs, Scheme120CopiesImageBlock0) {
  // Partition 1 = blocks 0..3: logical 0..2 get image block 0, block 3 is its reserve.
  const Layout layout = {{0, 3, 1}, {6, 13, 6}};
  PartitionJob s{120, smp_features(layout), 14, range(6, 14), {}};
  s.bad[0] = {2};
  s.bad[1] = {7, 8};
  s.bad[3] = {1, 2};  // two bad blocks against one reserve block: socket 4 fails
  const std::vector<u32> inspect = range(0, 16);
  const Outcome o = run(s, inspect);
  expect_one_failed(o, 4, "Not enough blocks in partition 0 on DUT4 \n");
  const std::vector<u8> image = test_image(14);
  const Layout mapped = {{0, 3, 3}, {6, 13, 6}};
  expect_layout(o, s, image, inspect, [&](int n) {
    std::map<u32, u32> out = data_under(mapped, reference_map(mapped, s.bad[n - 1], 1024));
    for (auto& [phys, logical] : out) {
      if (logical < 3) logical = 0;  // every copy is image block 0
    }
    return out;
  });
}

// Pairs inside [range_lo, range_hi] taken from the running physical block,
// single blocks elsewhere.
std::vector<u32> pair_map(const Layout& layout, u32 range_lo, u32 range_hi, const std::vector<u32>& bad) {
  std::vector<u32> map(1024, NONE);
  const std::set<u32> b(bad.begin(), bad.end());
  for (const Part& p : layout) {
    u32 phys = p.start;
    for (u32 l = p.start; l <= p.end;) {
      if (l >= range_lo && l <= range_hi) {
        while (b.count(phys) || b.count(phys + 1)) phys += 2;
        map[l++] = phys++;
        map[l++] = phys++;
      } else {
        while (b.count(phys)) ++phys;
        map[l++] = phys++;
      }
    }
  }
  return map;
}

TEST(PartitionJobs, Scheme215PairsInTheSpecialRange) {
  const Layout layout = {{1, 6, 4}, {8, 23, 12}};
  PartitionJob s{215, smp_features(layout), 24, range(0, 24), {}};
  s.features["SWP: Special Range Start Block"] = 10;
  s.features["SWP: Special Range End Block"] = 19;
  s.bad[0] = {9, 11};        // one before the range, one kills pair (11, 12)
  s.bad[1] = {2, 14, 15};    // partition 1, then both blocks of one pair
  s.bad[2] = {11, 13, 15};   // three pairs lost: the data passes End, socket 3 fails
  s.bad[3] = {23};
  const std::vector<u32> inspect = range(0, 26);
  const Outcome o = run(s, inspect);
  expect_one_failed(o, 3, "Not enough blocks in partition 1 on DUT3 \n");
  const std::vector<u8> image = test_image(24);
  expect_layout(o, s, image, inspect,
                [&](int n) { return data_under(layout, pair_map(layout, 10, 19, s.bad[n - 1])); });
}

// ---- 183: table pages per socket.

// Scheme 183's pair map of logical [start, end) (the reference rule).
void pair_partition(std::vector<u32>& map, u32 start, u32 end, const std::set<u32>& bad) {
  u32 p = start;
  for (u32 l = start; l < end; l += 2, p += 2) {
    while (bad.count(p) || bad.count(p + 1)) p += 2;
    map[l] = p;
    map[l + 1] = p + 1;
  }
}

TEST(PartitionJobs, Scheme183TablePagesPerSocket) {
  // Table partition from block 4 (table blocks 4..11), logical space [4, 20),
  // data described from block 12. The job programs the first two table pairs
  // and the data blocks.
  const u32 s1 = 4, data_start = 12, end = 20;
  std::vector<u32> blocks = range(0, 8);
  for (u32 b = 12; b < end; ++b) blocks.push_back(b);
  PartitionJob s{183, {{"SPWT:Table Partition Start Block", s1}, {"SPWT:Table Partition Block Number", 16},
                       {"SPWT:Data Partition Start Block", data_start}, {"SPWT:Free Block Numer", 1024 - end}},
                 end, blocks, {}};
  s.bad[0] = {6};   // a table pair: its tables move to 8, 9
  s.bad[1] = {13};  // a data pair
  s.bad[2] = {2};   // partition 0, never programmed
  const std::vector<u32> inspect = range(0, 26);
  const Outcome o = run(s, inspect);
  expect_no_errors(o);
  EXPECT_TRUE(o.result.miscompares.empty());
  const std::vector<u8> image = test_image(end);
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE("socket " + std::to_string(n));
    EXPECT_EQ(o.result.sockets[n - 1].state, vprog::SocketState::Passed);
    const std::set<u32> bad(s.bad[n - 1].begin(), s.bad[n - 1].end());
    std::vector<u32> map(1024, NONE);
    pair_partition(map, 0, s1, bad);
    pair_partition(map, s1, end, bad);
    auto phys = [&](u64 l) { return l < end ? map[l] : NONE; };
    std::map<u32, u32> data;  // physical -> logical of the plain data blocks
    for (u32 l = s1 + 8; l < end; ++l) data[map[l]] = l;
    const std::set<u32> tables(map.begin() + s1, map.begin() + s1 + 4);  // programmed table blocks
    for (u32 b : inspect) {
      if (bad.count(b)) continue;
      if (data.count(b)) {
        EXPECT_TRUE(holds(o, n, b, image, data[b]));
      } else if (!tables.count(b)) {
        EXPECT_TRUE(erased(o, n, b));
      }
    }
    // The table blocks: the image pages with this socket's fields and codes.
    for (u32 l = s1; l < s1 + 4; ++l) {
      const auto& dev = o.blocks[n - 1].at(map[l]);
      for (u32 page = 0; page < kPages; ++page) {
        std::vector<u8> want(image.begin() + (u64(l) * kPages + page) * kPageBytes,
                             image.begin() + (u64(l) * kPages + page + 1) * kPageBytes);
        auto put = [&](u32 offset, u32 v) {
          want[offset] = static_cast<u8>(v), want[offset + 1] = static_cast<u8>(v >> 8);
          want[offset + 2] = want[offset + 3] = 0;
        };
        const u64 g = page / 2, pair = (l - s1) / 2;
        auto d = [&](u32 i) { return data_start + 16 * (g + pair * kPages / 2) + 2 * i; };
        if (page % 2 == 0) {
          for (u32 i = 0; i < 24; ++i) put(12 + 4 * i, phys(64 + 2 * i));
          for (u32 i = 0; i < 8; ++i) put(1208 + 4 * i, phys(d(i)));
          put(1804, phys(2 * (l / 2)));
        } else {
          for (u32 i = 0; i < 8; ++i) put(16 + 4 * i, phys(d(i)));
        }
        for (u32 k : {0u, 2u, 3u}) {
          if (page % 2 != 0 && k != 0) break;
          const std::vector<u8> code = table_sector_code(want.data(), 2048, k);
          std::copy(code.begin(), code.end(), want.begin() + 2048 + 16 * k + 3);
        }
        const u8* got = dev.data() + u64(page) * kPageBytes;
        for (u32 i = 0; i < kPageBytes; ++i) {
          if (got[i] != want[i]) {
            ADD_FAILURE() << "logical block " << l << " (physical " << map[l] << "), page " << page << ", byte " << i
                          << ": expected " << hex(want[i]) << ", got " << hex(got[i]);
            break;
          }
        }
      }
    }
  }
  // Page 0 of the first table block names the socket's data blocks 12, 14, ...
  EXPECT_EQ(o.blocks[2].at(4)[1208], 12u);
  EXPECT_EQ(o.blocks[0].at(4)[1208], 14u);      // socket 1's lost table pair moves everything after it
  EXPECT_EQ(o.blocks[1].at(4)[1208], 14u);      // socket 2 lost pair (12, 13)
  EXPECT_EQ(o.blocks[1].at(4)[1208 + 4], 16u);
  EXPECT_EQ(o.blocks[0].at(8)[1804], 8u);        // socket 1's second table pair sits on 8, 9
}

// ---- 267: the head page per socket.

TEST(PartitionJobs, Scheme267HeadPagePerSocket) {
  // Partitions 1..9 = [3j, 3j + 2] with 2 data blocks each.
  Layout layout;
  for (u32 j = 0; j < 9; ++j) layout.push_back({3 * j, 3 * j + 2, 2});
  PartitionJob s{267, partition_features(layout), 27, range(0, 27), {}};
  s.bad[0] = {4};     // partition 2's data
  s.bad[1] = {2, 3};  // a run over partition 1's spare block and partition 2's first block
  s.bad[2] = {25};    // the last partition
  const std::vector<u32> inspect = range(0, 32);
  const Outcome o = run(s, inspect);
  expect_no_errors(o);
  EXPECT_TRUE(o.result.miscompares.empty());
  const std::vector<u8> image = test_image(27);
  constexpr u32 kBlockMain = 2048 * kPages;
  static const char* const kNames[] = {"boot1", "boot2", "ctrl", "nvdata", "k0", "k1", "root0", "root1", "AvayaFS"};
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE("socket " + std::to_string(n));
    EXPECT_EQ(o.result.sockets[n - 1].state, vprog::SocketState::Passed);
    const std::set<u32> bad(s.bad[n - 1].begin(), s.bad[n - 1].end());
    auto skip = [&](u32 l) {
      u32 p = 0;
      for (u32 k = 0;; ++p) {
        if (bad.count(p)) continue;
        if (k++ == l) return p;
      }
    };
    std::map<u32, u32> data;
    for (const Part& p : layout) {
      for (u32 t = 0; t < p.length; ++t) data[skip(p.start + t)] = p.start + t;
    }
    for (u32 b : inspect) {
      if (bad.count(b)) continue;
      if (!data.count(b)) {
        EXPECT_TRUE(erased(o, n, b));
        continue;
      }
      if (b != 0) {
        EXPECT_TRUE(holds(o, n, b, image, data[b]));
        continue;
      }
      // Block 0: the head page, then the image's pages.
      const auto& dev = o.blocks[n - 1].at(0);
      EXPECT_TRUE(std::equal(dev.begin() + kPageBytes, dev.end(), image.begin() + kPageBytes));
      std::vector<u8> want(kPageBytes, 0xFF);
      std::fill(want.begin(), want.begin() + 428, 0);
      auto put = [&](u32 at, u32 v) {
        for (int i = 0; i < 4; ++i) want[at + i] = static_cast<u8>(v >> (8 * i));
      };
      put(0, 0xB005F1AD);
      put(4, 9);
      u32 prev_start = 0, prev_size = 0;
      for (u32 j = 0; j < 9; ++j) {
        const u32 at = 8 + 28 * j;
        const u32 first = j == 0 ? skip(layout[0].start) : (prev_start + prev_size) / kBlockMain;
        const u32 st = j == 0 ? first * kBlockMain : prev_start + prev_size;
        const u32 size = (skip(layout[j].end) - first + 1) * kBlockMain;
        put(at, st);
        put(at + 4, layout[j].length * kBlockMain);
        put(at + 8, size);
        std::memcpy(want.data() + at + 12, kNames[j], std::strlen(kNames[j]));
        prev_start = st;
        prev_size = size;
      }
      want[2049] = 0x85;
      want[2050] = 0x19;
      for (u32 k = 0; k < 4; ++k) bch_m13_t8().Parity(want.data() + 512 * k, 512, want.data() + 2048 + 16 * k + 3);
      for (u32 i = 0; i < kPageBytes; ++i) {
        if (dev[i] != want[i]) {
          ADD_FAILURE() << "head page byte " << i << ": expected " << hex(want[i]) << ", got " << hex(dev[i]);
          break;
        }
      }
    }
  }
}

// ---- 282 and 250: partition table in image block 0, UBI padding.

// Image block 0 with records {0, 4, 0, 6} (UBI) and {4, 3, 8, 5}; page 1 is
// record 0's padding page for 282. Image blocks 1..7 are data, 8 and 9 the
// (blank) padding blocks.
std::vector<u8> ubi_header_image() {
  std::vector<u8> img = test_image(10);
  std::fill(img.begin(), img.begin() + kBlockBytes, 0xFF);
  std::fill(img.begin() + 8 * kBlockBytes, img.end(), 0xFF);
  const u32 recs[2][4] = {{0, 4, 0, 6}, {4, 3, 8, 5}};
  auto le = [&](u32 at, u32 v) {
    for (u32 k = 0; k < 4; ++k) img[at + k] = static_cast<u8>(v >> (8 * k));
  };
  le(4, 2);
  for (u32 i = 0; i < 2; ++i) {
    for (u32 f = 0; f < 4; ++f) le(512 + 16 * i + 4 * f, recs[i][f]);
  }
  img[752] = 1;
  img[753] = 0;
  for (u32 b = 0; b < 64; ++b) img[kPageBytes + b] = static_cast<u8>(0xC0 + b);
  return img;
}

TEST(PartitionJobs, Schemes282And250PadUbiPartitionsPerSocket) {
  for (u32 id : {282u, 250u}) {
    SCOPED_TRACE("scheme " + std::to_string(id));
    PartitionJob s{id, {}, 10, range(0, 10), {}};
    s.image = ubi_header_image();
    if (id == 250) std::fill(s.image.begin() + 2 * kBlockBytes, s.image.begin() + 2 * kBlockBytes + kPageBytes, 0xFF);
    s.bad[0] = {2};        // record 0: the second padding block finds no good block in the area
    s.bad[1] = {9};        // record 1
    s.bad[2] = {1, 2, 3};  // 3 bad blocks against 2 spare blocks: socket 3 fails
    s.bad[3] = {12};       // record 1's last block
    const std::vector<u32> inspect = range(0, 16);
    const Outcome o = run(s, inspect);
    expect_one_failed(o, 3, "Not enough blocks in partition 0 on SKT 3 \n");
    const u8 seq0[4] = {s.image[kBlockBytes + 24], s.image[kBlockBytes + 25], s.image[kBlockBytes + 26],
                        s.image[kBlockBytes + 27]};
    const std::vector<u8> pad = id == 282 ? std::vector<u8>(s.image.begin() + kPageBytes, s.image.begin() + 2 * kPageBytes)
                                          : ec_header_page(seq0);
    for (int n : {1, 2, 4}) {
      SCOPED_TRACE("socket " + std::to_string(n));
      EXPECT_EQ(o.result.sockets[n - 1].state, vprog::SocketState::Passed);
      const std::set<u32> bad(s.bad[n - 1].begin(), s.bad[n - 1].end());
      std::map<u32, u32> data;     // physical -> image block
      std::set<u32> padding;       // physical blocks with the padding page only
      auto walk = [&](u32 first_logical, u32 count, u32 pstart) {
        u32 p = pstart;
        for (u32 t = 0; t < count; ++t, ++p) {
          while (bad.count(p)) ++p;
          data[p] = first_logical + t;
        }
        return p;
      };
      u32 p = walk(1, 4, 0);
      walk(5, 3, 8);
      for (u32 k = 0; k < 2; ++k, ++p) {  // the 5th and 6th good blocks of area [0, 6)
        while (bad.count(p)) ++p;
        if (p < 6) padding.insert(p);
      }
      if (id == 250) {  // image block 2 is blank in page 0: the padding page only
        for (auto it = data.begin(); it != data.end(); ++it) {
          if (it->second == 2) {
            padding.insert(it->first);
            data.erase(it);
            break;
          }
        }
      }
      for (u32 b : inspect) {
        if (bad.count(b)) continue;
        if (data.count(b)) {
          EXPECT_TRUE(holds(o, n, b, s.image, data[b]));
        } else if (padding.count(b)) {
          const auto& dev = o.blocks[n - 1].at(b);
          EXPECT_TRUE(std::equal(pad.begin(), pad.end(), dev.begin())) << "padding page 0 of block " << b;
          EXPECT_TRUE(std::all_of(dev.begin() + kPageBytes, dev.end(), [](u8 v) { return v == 0xFF; }))
              << "padding block " << b << " beyond page 0";
        } else {
          EXPECT_TRUE(erased(o, n, b));
        }
      }
    }
  }
}

}  // namespace
