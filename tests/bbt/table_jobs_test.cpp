// Whole jobs with the table schemes 117, 243, 249, 237 and 156 on four
// simulated sockets with different factory bad blocks: each socket's table
// or list pages byte for byte in its device, the image blocks at the physical
// blocks the maps give, blocks left erased on one socket only; re-programmed
// devices give their bad blocks from their tables (156, 249); fresh devices
// with table detection show the engine's fallback error.
#include <gtest/gtest.h>

#include <set>

#include "bbt/table_page_support.h"
#include "partition/partition_jobs.h"

using namespace partition_test;
using namespace bbt_test;

namespace {

constexpr u32 kPages = 64;
constexpr u32 kPageBytes = 2112;
constexpr u64 kBlockBytes = u64(kPages) * kPageBytes;

constexpr u32 kDataPages = 4;  // pages of image data per block; the rest is 0xFF

// The first pages of every block name their block and page, spare byte 0
// stays 0xFF; the other pages are free (0xFF), so that the jobs skip them.
Bytes image_of(u32 blocks) {
  Bytes img(blocks * kBlockBytes, 0xFF);
  for (u32 b = 0; b < blocks; ++b) {
    for (u32 p = 0; p < kDataPages; ++p) {
      u8* page = img.data() + (u64(b) * kPages + p) * kPageBytes;
      for (u32 i = 0; i < kPageBytes; ++i) page[i] = u8(i * 5 + (b * kPages + p) * 11 + 3);
      page[0] = u8(b >> 8);
      page[1] = u8(b);
      page[2] = u8(p);
      page[2048] = 0xFF;
    }
  }
  return img;
}

constexpr const char* kJob = R"("Initialize", "PowerUp", "Erase", "Program", "PowerDown")";
constexpr const char* kProductionJob =
    R"("Initialize", "PowerUp", "IDCheck", "Erase", "BlankCheck", "Program", "Verify", "PowerDown")";

struct JobRun : JobOutcome {
  const u8* page(int n, u32 block, u32 page) const { return blocks[n - 1].at(block).data() + page * kPageBytes; }
  bool passed(int n) const { return result.sockets[n - 1].state == vprog::SocketState::Passed; }
  bool logged(const std::string& line) const { return log_has(*this, line); }
  // Blocks 0 .. `count` - 1 of socket n as device contents for a later job.
  Bytes contents(int n, u32 count) const {
    Bytes out;
    for (u32 b = 0; b < count; ++b) out.insert(out.end(), blocks[n - 1].at(b).begin(), blocks[n - 1].at(b).end());
    return out;
  }
};

// A job of the scheme on the sockets of `sk` with image_of(image_blocks),
// its free pages skipped; program and erase sets `blocks`, read back after.
JobRun run(u32 scheme, std::map<std::string, u32> features, const JobSockets& sk, u32 image_blocks,
           const std::vector<u32>& blocks, const char* operations = kJob) {
  features["Skip Free Pages"] = 1;
  const Bytes image = image_of(image_blocks);
  JobRun out{run_partition_job(scheme, features, sk, operations, image_blocks, blocks, blocks, &image)};
  expect_no_errors(out);
  EXPECT_TRUE(out.result.host_problems.empty());
  return out;
}

JobSockets sockets_with(const std::array<std::vector<u32>, 4>& bad) {
  JobSockets sk;
  sk.bad = bad;
  return sk;
}

// Pages [from, to) of physical block `phys` of socket n hold those of image block `logical`.
::testing::AssertionResult holds(const JobRun& r, int n, u32 phys, const Bytes& image, u32 logical, u32 from = 0,
                                 u32 to = kPages) {
  for (u32 p = from; p < to; ++p) {
    const u64 at = (u64(logical) * kPages + p) * kPageBytes;
    const Bytes want = at < image.size() ? Bytes(image.begin() + at, image.begin() + at + kPageBytes)
                                         : Bytes(kPageBytes, 0xFF);
    auto res = same_bytes(r.page(n, phys, p), want,
                          "socket " + std::to_string(n) + ", block " + std::to_string(phys) + " (logical " +
                              std::to_string(logical) + "), page " + std::to_string(p));
    if (!res) return res;
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult erased(const JobRun& r, int n, u32 phys, u32 from = 0, u32 to = kPages) {
  const Bytes ff(kPageBytes, 0xFF);
  for (u32 p = from; p < to; ++p) {
    auto res = same_bytes(r.page(n, phys, p), ff,
                          "socket " + std::to_string(n) + ", block " + std::to_string(phys) + ", page " + std::to_string(p));
    if (!res) return res;
  }
  return ::testing::AssertionSuccess();
}

// Every inspected good block of socket n holds its logical block per `data`
// (physical -> logical) or is erased; `skip` blocks are checked by the caller.
void expect_layout(const JobRun& r, int n, const std::vector<u32>& inspect, const std::vector<u32>& bad,
                   const std::map<u32, u32>& data, const Bytes& image, const std::set<u32>& skip = {}) {
  SCOPED_TRACE("socket " + std::to_string(n));
  for (u32 phys : inspect) {
    if (std::find(bad.begin(), bad.end(), phys) != bad.end() || skip.count(phys)) continue;
    auto it = data.find(phys);
    if (it != data.end()) {
      EXPECT_TRUE(holds(r, n, phys, image, it->second));
    } else {
      EXPECT_TRUE(erased(r, n, phys));
    }
  }
}

// Physical -> logical of the template's skip mapping of the partitions' data.
std::map<u32, u32> skip_data(const Layout& layout, const std::vector<u32>& bad) {
  const auto map = reference_map(layout, bad, 1024);
  std::map<u32, u32> out;
  for (const Part& p : layout)
    for (u32 t = 0; t < p.length; ++t) out[map[p.start + t]] = p.start + t;
  return out;
}

TEST(TableJobs, Scheme117TablePagesInTheHighestGoodBlock) {
  const Layout layout = {{0, 3, 2}, {4, 7, 2}};
  std::array<std::vector<u32>, 4> bad = {{{1, 2}, {1023, 5}, {1013}, {}}};
  auto blocks = block_range(0, 8);
  for (u32 b = 1020; b < 1024; ++b) blocks.push_back(b);
  const JobRun r = run(117, partition_features(layout, "SMP"), sockets_with(bad), 8, blocks, kProductionJob);
  // Socket 3 (index 1): the entry of bad block 1013 would mark its table
  // block; only that socket fails, its table block stays erased.
  EXPECT_TRUE(r.logged("Bad block table page of SKT 3 reads as a bad block mark \n"));
  EXPECT_FALSE(r.passed(3));
  EXPECT_TRUE(erased(r, 3, 1023));
  const Bytes image = image_of(8);
  Bytes signature = l5000_table_page({});
  std::fill(signature.begin(), signature.end(), 0xFF);
  signature[3] = 0;
  std::copy_n(hex_bytes({0xBB, 0xBB, 0xAC, 0xAC}).begin(), 4, signature.begin() + 28);
  for (int s = 0; s < 4; ++s) {
    const Bytes p = l5000_parity(&signature[519 * s], 512);
    std::copy(p.begin(), p.end(), signature.begin() + 519 * s + 512);
  }
  const Bytes px = l5000_parity(&signature[2076], 29);
  std::copy(px.begin(), px.end(), signature.begin() + 2105);
  for (int n : {1, 2, 4}) {
    SCOPED_TRACE("socket " + std::to_string(n));
    EXPECT_TRUE(r.passed(n));
    const u32 table = n == 2 ? 1022 : 1023;
    EXPECT_TRUE(same_bytes(r.page(n, table, 0), signature, "signature page"));
    EXPECT_TRUE(same_bytes(r.page(n, table, 1), l5000_table_page(bad[n - 1]), "table page"));
    EXPECT_TRUE(holds(r, n, table, image, 1023, 2));
    auto data = skip_data(layout, bad[n - 1]);
    expect_layout(r, n, blocks, bad[n - 1], data, image, {table});
  }
}

TEST(TableJobs, Scheme243HolesAndPairsLeaveBlocksErasedOnOneSocket) {
  std::map<std::string, u32> f;
  const u32 parts[3][3] = {{0, 2, 3}, {4, 2, 4}, {8, 2, 4}};
  for (u32 n = 0; n < 3; ++n) {
    const std::string base = "ALG_MBBS: Partition " + std::to_string(n);
    f[base + " Start"] = parts[n][0];
    f[base + " Length"] = parts[n][1];
    f[base + " Size"] = parts[n][2];
  }
  std::array<std::vector<u32>, 4> bad = {{{1}, {5, 9}, {8}, {}}};
  const auto blocks = block_range(0, 12);
  const JobRun r = run(243, f, sockets_with(bad), 12, blocks);
  const Bytes image = image_of(12);
  for (int n = 1; n <= 4; ++n) {
    EXPECT_TRUE(r.passed(n)) << n;
    const auto& b = bad[n - 1];
    auto is_bad = [&](u32 x) { return std::find(b.begin(), b.end(), x) != b.end(); };
    std::map<u32, u32> data;
    for (u32 x = 0; x < 2; ++x)
      if (!is_bad(x)) data[x] = x;
    if (!is_bad(4) && !is_bad(5)) data[4] = 4, data[5] = 5;
    for (auto [phys, logical] : skip_data({{8, 11, 2}}, b)) data[phys] = logical;
    expect_layout(r, n, blocks, b, data, image);
  }
  // The hole of socket 1 and the broken pair of socket 2 only there.
  EXPECT_TRUE(erased(r, 1, 1, 2));
  EXPECT_TRUE(holds(r, 2, 1, image, 1));
  EXPECT_TRUE(erased(r, 2, 4));
  EXPECT_TRUE(holds(r, 1, 4, image, 4));
}

TEST(TableJobs, Scheme237ListPagesInBlockZero) {
  const Layout layout = {{2, 5, 2}, {6, 9, 2}};
  auto f = partition_features(layout);
  for (u32 n = 1; n <= 16; ++n) f["QMP Partition " + std::to_string(n) + " Attribute"] = 0;
  std::array<std::vector<u32>, 4> bad = {{{3, 9}, {}, {2, 3}, {7}}};
  const auto blocks = block_range(0, 10);
  const JobRun r = run(237, f, sockets_with(bad), 10, blocks);
  const Bytes image = image_of(10);
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE("socket " + std::to_string(n));
    EXPECT_TRUE(r.passed(n));
    for (u32 p = 0; p < 3; ++p) EXPECT_TRUE(same_bytes(r.page(n, 0, p), list_page(bad[n - 1]), "list page"));
    EXPECT_TRUE(same_bytes(r.page(n, 0, 3), stat_page(u32(bad[n - 1].size())), "STAT page"));
    EXPECT_TRUE(holds(r, n, 0, image, 0, 4));
    expect_layout(r, n, blocks, bad[n - 1], skip_data(layout, bad[n - 1]), image, {0});
  }
}

// ---- table schemes with read-back -----------------------------------------------------

std::map<std::string, u32> bch4_features() {
  std::map<std::string, u32> f = {{"BB-Table location", 9}, {"BB-Table reserved block number", 4}};
  const u32 parts[2][3] = {{0, 3, 3}, {3, 2, 3}};
  for (u32 n = 0; n < 2; ++n) {
    const std::string base = "ALG_MBBS: Partition " + std::to_string(n);
    f[base + " Start"] = parts[n][0];
    f[base + " Length"] = parts[n][1];
    f[base + " Size"] = parts[n][2];
  }
  return f;
}

// Data of scheme 249's two partitions on a socket with `bad`.
std::map<u32, u32> bch4_data(const std::vector<u32>& bad) {
  std::map<u32, u32> data;
  for (u32 x = 0; x < 3; ++x)
    if (std::find(bad.begin(), bad.end(), x) == bad.end()) data[x] = x;
  for (auto [phys, logical] : skip_data({{3, 5, 2}}, bad)) data[phys] = logical;
  return data;
}

TEST(TableJobs, Scheme249TablesAndTheirReadBack) {
  const auto blocks = block_range(0, 10);
  std::array<std::vector<u32>, 4> bad = {{{1}, {9}, {3}, {}}};
  const JobRun first = run(249, bch4_features(), sockets_with(bad), 6, blocks);
  const Bytes image = image_of(6);
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE("socket " + std::to_string(n));
    EXPECT_TRUE(first.passed(n));
    const u32 main = n == 2 ? 8 : 9;
    for (int j = 0; j < 2; ++j) {
      EXPECT_TRUE(same_bytes(first.page(n, main - j, 0), bch4_phys_page(bad[n - 1], j, 0xFF), "table copy"));
      EXPECT_TRUE(erased(first, n, main - j, 1));
    }
    expect_layout(first, n, block_range(0, 6), bad[n - 1], bch4_data(bad[n - 1]), image);
  }

  // The same devices again, now without factory marks: with table detection
  // the bad blocks come from the tables, so every block stays where it was.
  auto features = bch4_features();
  features["bad block detection"] = 1;
  JobSockets again;
  for (int n = 1; n <= 4; ++n) again.contents[n - 1] = first.contents(n, 10);
  const JobRun second = run(249, features, again, 6, blocks);
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE("socket " + std::to_string(n));
    EXPECT_TRUE(second.passed(n));
    EXPECT_EQ(second.result.sockets[n - 1].bad_blocks, bad[n - 1]);
    const u32 main = n == 2 ? 8 : 9;
    EXPECT_TRUE(same_bytes(second.page(n, main, 0), bch4_phys_page(bad[n - 1], 0, 0x00), "table, version 0"));
    expect_layout(second, n, block_range(0, 6), bad[n - 1], bch4_data(bad[n - 1]), image);
  }
}

TEST(TableJobs, TableDetectionOnFreshDevicesStopsTheJob) {
  const auto blocks = block_range(0, 10);
  auto features = bch4_features();
  features["bad block detection"] = 1;
  const JobRun r{run_partition_job(249, features, sockets_with({{{4}, {}, {}, {}}}), R"("Initialize", "PowerUp")", 6,
                                   blocks, {})};
  EXPECT_TRUE(r.logged("BB mark style As error met\n"));
  ASSERT_FALSE(r.result.miscompares.empty());
  EXPECT_EQ(r.result.miscompares[0].op, 7u);
  EXPECT_EQ(r.result.miscompares[0].mask, 0xF);
  EXPECT_EQ(r.result.miscompares[0].expected, 0u);
  for (int n = 1; n <= 4; ++n) EXPECT_FALSE(r.passed(n)) << n;
}

std::map<std::string, u32> mixed_features() {
  // Partition 1: blocks 0..2, 2 data blocks, skipping; partition 2: blocks
  // 3..5, all data, BB map none (its last block, 5, is the BBMAP block).
  return {{"QMP Partition 1 Start", 0},  {"QMP Partition 1 End", 2},  {"QMP Partition 1 Length", 2},
          {"QMP Partition 1 Attribute", 0xFFFF0001u}, {"QMP Partition 2 Start", 3}, {"QMP Partition 2 End", 5},
          {"QMP Partition 2 Length", 3}, {"QMP Partition 2 Attribute", 0xFFFF0003u}};
}

std::map<u32, u32> mixed_data(const std::vector<u32>& bad) {
  std::map<u32, u32> data = skip_data({{0, 2, 2}}, bad);
  for (u32 x = 3; x < 6; ++x)
    if (std::find(bad.begin(), bad.end(), x) == bad.end()) data[x] = x;
  return data;
}

TEST(TableJobs, Scheme156TablePagesProgrammingOrderAndReadBack) {
  const auto blocks = block_range(0, 8);
  std::array<std::vector<u32>, 4> bad = {{{2}, {4}, {1, 3}, {}}};
  // Program failures show the order: the BBMAP block first (socket 4 stops
  // there), block 0 last (socket 1 has everything else).
  JobSockets sk = sockets_with(bad);
  sk.faults[3].push_back({vprog::FaultKind::ProgramFail, 5u, 0u});
  sk.faults[0].push_back({vprog::FaultKind::ProgramFail, 0u, 2u});
  const JobRun first = run(156, mixed_features(), sk, 6, blocks);
  const Bytes image = image_of(6);
  EXPECT_FALSE(first.passed(1));
  EXPECT_FALSE(first.passed(4));
  for (u32 b = 0; b < 5; ++b) EXPECT_TRUE(erased(first, 4, b)) << "socket 4 programs nothing after block 5";
  for (u32 b = 1; b < 6; ++b) {
    if (b == 2) continue;  // bad
    EXPECT_FALSE(erased(first, 1, b)) << "socket 1, block " << b << " programmed before block 0";
  }
  EXPECT_TRUE(holds(first, 1, 0, image, 0, 0, 2));
  EXPECT_TRUE(erased(first, 1, 0, 3));

  // Per socket: the table page in page 0 of every BB-map block, the image
  // in the other pages, nothing on the socket's own bad blocks there.
  auto expect_mixed = [&](const JobRun& r, int n) {
    SCOPED_TRACE("socket " + std::to_string(n));
    EXPECT_TRUE(r.passed(n));
    const auto& b = bad[n - 1];
    auto data = mixed_data(b);
    for (u32 x = 0; x < 6; ++x) {
      if (std::find(b.begin(), b.end(), x) != b.end()) {
        EXPECT_TRUE(erased(r, n, x, 2)) << "bad block " << x << ": no data";
      } else if (x >= 3) {
        const u8* img = image.data() + u64(x) * kBlockBytes;
        EXPECT_TRUE(same_bytes(r.page(n, x, 0), mixed_table_page(img, b, false), "table page of block " + std::to_string(x)));
        EXPECT_TRUE(holds(r, n, x, image, x, 1));
      } else if (data.count(x)) {
        EXPECT_TRUE(holds(r, n, x, image, data[x]));
      } else {
        EXPECT_TRUE(erased(r, n, x));
      }
    }
  };
  for (int n : {2, 3}) expect_mixed(first, n);

  // Sockets 2 and 3 again without factory marks: their tables give the bad
  // blocks, so every block keeps its place.
  auto features = mixed_features();
  features["bad block detection"] = 1;
  JobSockets again;
  again.populated = {false, true, true, false};
  for (int n : {2, 3}) again.contents[n - 1] = first.contents(n, 8);
  const JobRun second = run(156, features, again, 6, blocks);
  for (int n : {2, 3}) {
    EXPECT_EQ(second.result.sockets[n - 1].bad_blocks, bad[n - 1]) << "socket " << n;
    expect_mixed(second, n);
  }
}

}  // namespace
