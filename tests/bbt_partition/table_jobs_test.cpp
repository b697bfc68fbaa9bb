// Whole jobs with the table schemes 117, 243, 249, 237 and 156 on four
// simulated sockets with different factory bad blocks: each socket's table
// or list pages byte for byte in its device, the image blocks at the physical
// blocks the maps give, blocks left erased on one socket only; re-programmed
// devices give their bad blocks from their tables (156, 249); fresh devices
// with table detection show the engine's fallback error.
#include <gtest/gtest.h>

#include <set>

#include "bbt_support.h"
#include "nand/nand_device.h"
#include "runner.h"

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

std::vector<u32> range(u32 lo, u32 hi) {
  std::vector<u32> v;
  for (u32 b = lo; b < hi; ++b) v.push_back(b);
  return v;
}

struct JobRun {
  vprog::RunResult result;
  std::array<std::map<u32, Bytes>, 4> blocks;  // by operator number - 1, then physical block

  const u8* page(int n, u32 block, u32 page) const { return blocks[n - 1].at(block).data() + page * kPageBytes; }
  bool passed(int n) const { return result.sockets[n - 1].state == vprog::SocketState::Passed; }
  bool logged(const std::string& line) const {
    return std::find(result.event_log.begin(), result.event_log.end(), line) != result.event_log.end();
  }
  // Blocks 0 .. `blocks` - 1 of socket n as device contents for a later job.
  Bytes contents(int n, u32 blocks) const {
    Bytes out;
    for (u32 b = 0; b < blocks; ++b) out.insert(out.end(), this->blocks[n - 1].at(b).begin(), this->blocks[n - 1].at(b).end());
    return out;
  }
};

// A job of the scheme on four sockets with factory bad blocks by operator
// number - 1; program and erase sets `blocks`; the image of `image_blocks`.
vprog::Job table_job(u32 scheme, const std::map<std::string, u32>& features, u32 image_blocks,
                     const std::vector<u32>& blocks, const std::array<std::vector<u32>, 4>& bad) {
  vprog::Job job;
  for (int n = 0; n < 4; ++n) {
    job.sockets[n] = vprog::SocketJob{};
    for (u32 b : bad[n]) {
      vprog::BadBlockMark m;
      m.block = b;
      job.sockets[n]->bad_blocks.push_back(m);
    }
  }
  job.features = features;
  job.features["Bad block handling type"] = scheme;
  job.features["Skip Free Pages"] = 1;
  job.image.bytes = image_of(image_blocks);
  job.program_blocks.all = false;
  job.program_blocks.blocks = blocks;
  job.erase_blocks.all = false;
  job.erase_blocks.blocks = blocks;
  job.operations = {"Initialize", "PowerUp", "Erase", "Program", "PowerDown"};
  return job;
}

JobRun run(const vprog::Job& job, const std::vector<u32>& inspect) {
  JobRun out;
  vprog::RunOptions options;
  options.inspect_devices = [&](int n, const nand::NandDevice& dev) {
    for (u32 b : inspect) {
      Bytes& bytes = out.blocks[n - 1][b];
      bytes.resize(kBlockBytes);
      for (u32 p = 0; p < kPages; ++p) dev.page_read_raw(b, p, bytes.data() + u64(p) * kPageBytes);
    }
  };
  out.result = vprog::run_job(job, options);
  EXPECT_TRUE(out.result.module_errors.empty());
  EXPECT_TRUE(out.result.host_problems.empty());
  return out;
}

void expect_no_errors(const JobRun& r) {
  for (const auto& op : r.result.operations)
    EXPECT_FALSE(op.error) << op.name << " raised " << op.error->code << " \"" << op.error->text << "\"";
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
  auto blocks = range(0, 8);
  for (u32 b = 1020; b < 1024; ++b) blocks.push_back(b);
  auto job = table_job(117, partition_features(layout, "SMP"), 8, blocks, bad);
  job.operations = {"Initialize", "PowerUp", "IDCheck", "Erase", "BlankCheck", "Program", "Verify", "PowerDown"};
  const JobRun r = run(job, blocks);
  expect_no_errors(r);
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
  const auto blocks = range(0, 12);
  const JobRun r = run(table_job(243, f, 12, blocks, bad), blocks);
  expect_no_errors(r);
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
  const auto blocks = range(0, 10);
  const JobRun r = run(table_job(237, f, 10, blocks, bad), blocks);
  expect_no_errors(r);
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
  const auto blocks = range(0, 10);
  std::array<std::vector<u32>, 4> bad = {{{1}, {9}, {3}, {}}};
  auto job = table_job(249, bch4_features(), 6, blocks, bad);
  job.program_blocks.blocks.push_back(1022);
  job.program_blocks.blocks.push_back(1023);
  const JobRun first = run(job, blocks);
  expect_no_errors(first);
  const Bytes image = image_of(6);
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE("socket " + std::to_string(n));
    EXPECT_TRUE(first.passed(n));
    const u32 main = n == 2 ? 8 : 9;
    for (int j = 0; j < 2; ++j) {
      EXPECT_TRUE(same_bytes(first.page(n, main - j, 0), bch4_phys_page(bad[n - 1], j, 0xFF), "table copy"));
      EXPECT_TRUE(erased(first, n, main - j, 1));
    }
    expect_layout(first, n, range(0, 6), bad[n - 1], bch4_data(bad[n - 1]), image);
  }

  // The same devices again, now without factory marks: with table detection
  // the bad blocks come from the tables, so every block stays where it was.
  auto again = table_job(249, bch4_features(), 6, blocks, {});
  again.program_blocks.blocks.push_back(1022);
  again.program_blocks.blocks.push_back(1023);
  again.features["bad block detection"] = 1;
  for (int n = 1; n <= 4; ++n) again.sockets[n - 1]->contents = first.contents(n, 10);
  const JobRun second = run(again, blocks);
  expect_no_errors(second);
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE("socket " + std::to_string(n));
    EXPECT_TRUE(second.passed(n));
    EXPECT_EQ(second.result.sockets[n - 1].bad_blocks, bad[n - 1]);
    const u32 main = n == 2 ? 8 : 9;
    EXPECT_TRUE(same_bytes(second.page(n, main, 0), bch4_phys_page(bad[n - 1], 0, 0x00), "table, version 0"));
    expect_layout(second, n, range(0, 6), bad[n - 1], bch4_data(bad[n - 1]), image);
  }
}

TEST(TableJobs, TableDetectionOnFreshDevicesStopsTheJob) {
  const auto blocks = range(0, 10);
  auto job = table_job(249, bch4_features(), 6, blocks, {{{4}, {}, {}, {}}});
  job.features["bad block detection"] = 1;
  job.operations = {"Initialize", "PowerUp"};
  const JobRun r = run(job, {});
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
  const auto blocks = range(0, 8);
  std::array<std::vector<u32>, 4> bad = {{{2}, {4}, {1, 3}, {}}};
  auto job = table_job(156, mixed_features(), 6, blocks, bad);
  // Program failures show the order: the BBMAP block first (socket 4 stops
  // there), block 0 last (socket 1 has everything else).
  job.sockets[3]->faults.push_back({vprog::FaultKind::ProgramFail, 5u, 0u});
  job.sockets[0]->faults.push_back({vprog::FaultKind::ProgramFail, 0u, 2u});
  const JobRun first = run(job, blocks);
  expect_no_errors(first);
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
  auto again = table_job(156, mixed_features(), 6, blocks, {});
  again.features["bad block detection"] = 1;
  again.sockets[0].reset();
  again.sockets[3].reset();
  for (int n : {2, 3}) again.sockets[n - 1]->contents = first.contents(n, 8);
  const JobRun second = run(again, blocks);
  expect_no_errors(second);
  for (int n : {2, 3}) {
    EXPECT_EQ(second.result.sockets[n - 1].bad_blocks, bad[n - 1]) << "socket " << n;
    expect_mixed(second, n);
  }
}

}  // namespace
