// Whole jobs with the flash bad-block table schemes 220, 252, 270, 160 and
// 184 on four simulated sockets with different factory bad blocks: each
// socket's table page lies at the block the scheme chooses for it, byte for
// byte, with the image data elsewhere; a second job on a device started from
// the first job's contents reads the table back and fails a fresh socket
// beside it; without any table, "bad block detection" 1 fails every socket
// and 2 falls back to the factory marks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "bbm/EccGen.h"
#include "bbm/bbt/ImxNfcRs.h"
#include "nand/nand_device.h"
#include "partition/partition_jobs.h"
#include "partition/partition_support.h"
#include "runner.h"

using namespace partition_test;

namespace {

constexpr u32 kPages = kJobPages;
constexpr u32 kPageBytes = kJobPageBytes;
constexpr u64 kBlockBytes = kJobBlockBytes;
constexpr u32 kDev = 1024;
constexpr u32 kImageBlocks = 10;
constexpr u32 kDataBlocks = 3;  // partition 0 is {0, 9, 3}

std::vector<u8> test_image(u32 blocks) { return job_test_image(blocks); }

enum class Form { RS, HAMMING, LINEAR };

// The table page as the scheme lays it out, built here from the rules: 0xFF, the
// 2-bit entries (00 = bad), the pattern and version, the form's parity.
std::vector<u8> expected_table(bool main, const std::vector<u32>& bad, Form form) {
  std::vector<u8> p(kPageBytes, 0xFF);
  for (u32 b : bad) p[b / 4] &= static_cast<u8>(~(3u << (2 * (b % 4))));
  std::memcpy(p.data() + 512, main ? "Bbt0" : "1tbB", 4);
  p[516] = 0x01;
  if (form == Form::HAMMING) {
    const u32 c24 = make_ecc_512byte(p.data());
    const u16 c10 = make_ecc_3byte(p.data() + 512);
    p[518] = u8(c24), p[519] = u8(c24 >> 8), p[520] = u8(c24 >> 16), p[521] = u8(c10), p[522] = u8(c10 >> 8);
  } else {
    for (u32 c = 0; c < 4; ++c) ImxNfcRsParity(p.data(), 528 * c, p.data() + 528 * c + 519);
  }
  return p;
}

using Sockets = JobSockets;
using Outcome = JobOutcome;

Outcome run(u32 scheme, const std::map<std::string, u32>& features, const Sockets& sk, const std::vector<u32>& blocks,
            const std::vector<u32>& inspect) {
  return run_partition_job(scheme, features, sk, R"("Initialize", "PowerUp", "Erase", "Program", "Verify", "PowerDown")",
                           kImageBlocks, blocks, inspect);
}

std::vector<u32> range(u32 lo, u32 hi) { return block_range(lo, hi); }

std::vector<u32> join(std::vector<u32> a, const std::vector<u32>& b) {
  a.insert(a.end(), b.begin(), b.end());
  std::sort(a.begin(), a.end());
  a.erase(std::unique(a.begin(), a.end()), a.end());
  return a;
}

::testing::AssertionResult same(const u8* got, const u8* want, u64 n, const std::string& where) {
  for (u64 i = 0; i < n; ++i) {
    if (got[i] != want[i]) {
      return ::testing::AssertionFailure() << where << ", page " << i / kPageBytes << ", byte " << i % kPageBytes
                                           << ": expected " << hex(want[i]) << ", got " << hex(got[i]);
    }
  }
  return ::testing::AssertionSuccess();
}

// Block `phys` of socket n: page 0 `page0` (null = the image's), pages
// above 0 the image block `logical`'s (or 0xFF, or erased when `erased_rest`).
::testing::AssertionResult block_is(const Outcome& o, int n, u32 phys, const std::vector<u8>& image, u32 logical,
                                    const std::vector<u8>* page0) {
  const auto& dev = o.blocks[n - 1].at(phys);
  std::vector<u8> want(kBlockBytes, 0xFF);
  if (logical < kImageBlocks) std::memcpy(want.data(), image.data() + u64(logical) * kBlockBytes, kBlockBytes);
  if (page0) std::memcpy(want.data(), page0->data(), kPageBytes);
  return same(dev.data(), want.data(), kBlockBytes,
              "socket " + std::to_string(n) + ", physical block " + std::to_string(phys) + " (logical " +
                  std::to_string(logical) + ")");
}

// A device's earlier contents: the inspected blocks of a first job, the
// rest erased.
std::vector<u8> contents_of(const Outcome& o, int n) {
  std::vector<u8> dev(kDev * kBlockBytes, 0xFF);
  for (const auto& [b, bytes] : o.blocks[n - 1]) std::memcpy(dev.data() + u64(b) * kBlockBytes, bytes.data(), kBlockBytes);
  return dev;
}

// One table scheme's first job: where each socket's tables go.
struct TableCase {
  const char* name;
  u32 scheme;
  Layout layout;
  std::map<std::string, u32> features;
  Form form;
  std::array<std::vector<u32>, 4> bad;
  // Physical main and mirror table block of each socket (operator number - 1).
  std::array<std::pair<u32, u32>, 4> tables;
  // Logical blocks the tables stand for, and whether their other pages are
  // erased (not programmed) or 0xFF pages.
  bool rest_erased;
  std::vector<std::string> lines;
};

// Image blocks of partition 0 land on the socket's good blocks.
std::map<u32, u32> data_blocks(const std::vector<u32>& bad) {
  std::map<u32, u32> out;  // physical -> logical
  const std::set<u32> b(bad.begin(), bad.end());
  u32 phys = 0;
  for (u32 l = 0; l < kDataBlocks; ++l, ++phys) {
    while (b.count(phys)) ++phys;
    out[phys] = l;
  }
  return out;
}

void check_first_job(const TableCase& c, const Outcome& o, const std::vector<u32>& inspect) {
  expect_no_errors(o);
  const std::vector<u8> image = test_image(kImageBlocks);
  for (const auto& line : c.lines) EXPECT_TRUE(log_has(o, line)) << line;
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE("socket " + std::to_string(n));
    EXPECT_EQ(o.result.sockets[n - 1].state, vprog::SocketState::Passed);
    const auto [main, mirror] = c.tables[n - 1];
    const std::vector<u8> table = expected_table(true, c.bad[n - 1], c.form);
    const std::vector<u8> mirror_page = expected_table(false, c.bad[n - 1], c.form);
    const std::set<u32> bad(c.bad[n - 1].begin(), c.bad[n - 1].end());
    const auto data = data_blocks(c.bad[n - 1]);
    for (u32 phys : inspect) {
      if (bad.count(phys)) continue;
      if (phys == main || phys == mirror) {
        const auto& page0 = phys == main ? table : mirror_page;
        const auto& dev = o.blocks[n - 1].at(phys);
        EXPECT_TRUE(same(dev.data(), page0.data(), kPageBytes, "table block " + std::to_string(phys)));
        std::vector<u8> rest(kBlockBytes - kPageBytes, 0xFF);
        EXPECT_TRUE(same(dev.data() + kPageBytes, rest.data(), rest.size(), "pages 1-63 of " + std::to_string(phys)));
      } else if (data.count(phys)) {
        EXPECT_TRUE(block_is(o, n, phys, image, data.at(phys), nullptr));
      } else if (phys < kImageBlocks) {
        std::vector<u8> erased(kBlockBytes, 0xFF);
        EXPECT_TRUE(same(o.blocks[n - 1].at(phys).data(), erased.data(), kBlockBytes, "block " + std::to_string(phys)));
      }
    }
  }
}

const Layout kLayout220 = {{0, 9, 3}, {1016, 1023, 2}};

TableCase case_220() {
  TableCase c{"220", 220, kLayout220, {{"BBT Enabled", 0}, {"Debug Messages in Eventlog", 0}}, Form::RS, {}, {},
              false, {}};
  c.bad = {std::vector<u32>{1}, {1023}, {2, 1021}, {}};
  c.tables = {std::pair<u32, u32>{1023, 1022}, {1022, 1021}, {1023, 1022}, {1023, 1022}};
  c.lines = {"Mapped socket: 2  BB/PP-table blocks to: 1022 "};
  return c;
}

TableCase case_252() {
  TableCase c{"252", 252, {{0, 9, 3}, {1012, 1023, 4}}, {}, Form::RS, {}, {}, false, {}};
  c.bad = {std::vector<u32>{1}, {1023}, {2, 1022}, {1021}};
  c.tables = {std::pair<u32, u32>{1023, 1022}, {1022, 1021}, {1023, 1021}, {1023, 1022}};
  return c;
}

TableCase case_270() {
  TableCase c{"270", 270, {{0, 9, 3}}, {{"Debug Messages in Eventlog", 1}}, Form::HAMMING, {}, {}, true, {}};
  c.bad = {std::vector<u32>{1}, {1023}, {2, 1022}, {1023, 1021}};
  c.tables = {std::pair<u32, u32>{1023, 1022}, {1022, 1021}, {1023, 1021}, {1022, 1020}};
  c.lines = {"SKT:4 BBT[0] mapped 1023 --> 1022, BBT[1] mapped 1022 --> 1020\n"};
  return c;
}

// The program set of a case: partition 0's data, the table blocks' logical blocks.
std::vector<u32> program_set(const TableCase& c) {
  std::vector<u32> set = range(0, kImageBlocks);
  for (u32 b = 1012; b < kDev; ++b) set.push_back(b);
  (void)c;
  return set;
}

const std::vector<u32> kInspect = join(range(0, kImageBlocks), range(1012, kDev));

}  // namespace

TEST(GmpfJobs, TablePagesPerSocketAndReadBack) {
  for (const TableCase& c : {case_220(), case_252(), case_270()}) {
    SCOPED_TRACE(c.name);
    auto features = partition_features(c.layout);
    for (auto& [k, v] : c.features) features[k] = v;
    Sockets sk;
    sk.bad = c.bad;
    const Outcome first = run(c.scheme, features, sk, program_set(c), kInspect);
    check_first_job(c, first, kInspect);

    // Socket 1 again, from its contents, with no factory mark: its bad
    // block 1 is listed only in the table. Socket 2 is a fresh device.
    Sockets again;
    again.populated = {true, true, false, false};
    again.contents[0] = contents_of(first, 1);
    std::memset(again.contents[0]->data() + 1 * kBlockBytes, 0xFF, kBlockBytes);
    features["bad block detection"] = 1;
    const Outcome second = run(c.scheme, features, again, program_set(c), kInspect);
    expect_no_errors(second);
    EXPECT_EQ(second.result.sockets[0].state, vprog::SocketState::Passed);
    EXPECT_EQ(second.result.sockets[1].state, vprog::SocketState::Failed);
    bool mixed = false;
    for (const auto& m : second.result.miscompares) {
      if (m.address == 0x4242) {
        mixed = true;
        EXPECT_EQ(m.mask, 0x4) << "socket 2 (index 2)";
        EXPECT_EQ(m.expected, 1u);
      }
    }
    EXPECT_TRUE(mixed) << "no MisCompare with 0x4242";
    EXPECT_TRUE(log_has(second, "Fresh and Reprogram devices are mixed 3"));
    const std::vector<u8> image = test_image(kImageBlocks);
    EXPECT_TRUE(block_is(second, 1, 2, image, 1, nullptr)) << "block 1 stays bad: logical 1 on 2";
    const std::vector<u8> table = expected_table(true, {1}, c.form);
    EXPECT_TRUE(same(second.blocks[0].at(c.tables[0].first).data(), table.data(), kPageBytes, "table again"));
  }
}

TEST(GmpfJobs, LinearTableOf160InEveryProgrammedBlockOfTheLastPartition) {
  const Layout layout = {{0, 9, 3}, {1012, 1023, 2}};
  Sockets sk;
  sk.bad = {std::vector<u32>{1}, {1013}, {2, 1012}, {}};
  sk.mark_bytes = {0, 53};  // the NFC mark array of 160 ANDs both bytes
  const Outcome o = run(160, partition_features(layout), sk, kInspect, kInspect);
  expect_no_errors(o);
  const std::vector<u8> image = test_image(kImageBlocks);
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE("socket " + std::to_string(n));
    EXPECT_EQ(o.result.sockets[n - 1].state, vprog::SocketState::Passed);
    std::vector<u8> table = expected_table(true, sk.bad[n - 1], Form::LINEAR);
    // Chunk 0's parity only: chunks 1-3 stay 0xFF (they are erased chunks anyway).
    const std::set<u32> bad(sk.bad[n - 1].begin(), sk.bad[n - 1].end());
    u32 phys = 1012;
    for (u32 l = 1012; l < 1014; ++l, ++phys) {
      while (bad.count(phys)) ++phys;
      EXPECT_TRUE(block_is(o, n, phys, image, l, &table));
    }
    for (const auto& [p, l] : data_blocks(sk.bad[n - 1])) EXPECT_TRUE(block_is(o, n, p, image, l, nullptr));
    // The factory bad blocks are filled with zeros.
    for (u32 b : sk.bad[n - 1]) EXPECT_EQ(o.blocks[n - 1].at(b)[1], 0x00) << "bad block " << b;
  }
}

TEST(GmpfJobs, UbootTablesInTheLastTwoBlocks) {
  const Layout layout = {{0, 9, 3}, {100, 999, 1}};
  Sockets sk;
  sk.bad = {std::vector<u32>{1}, {700}, {2, 1021}, {}};
  const Outcome o = run(184, partition_features(layout), sk, join(range(0, kImageBlocks), range(1012, kDev)), kInspect);
  expect_no_errors(o);
  EXPECT_TRUE(log_has(o, "Device failed due to bad block in table area: skt:1 blkNum:1021"));
  EXPECT_EQ(o.result.sockets[2].state, vprog::SocketState::Failed);
  const std::vector<u8> image = test_image(kImageBlocks);
  for (int n : {1, 2, 4}) {
    SCOPED_TRACE("socket " + std::to_string(n));
    EXPECT_EQ(o.result.sockets[n - 1].state, vprog::SocketState::Passed);
    const auto main = expected_table(true, sk.bad[n - 1], Form::RS);
    const auto mirror = expected_table(false, sk.bad[n - 1], Form::RS);
    const std::vector<u8> blank(kBlockBytes, 0xFF);
    for (u32 b : {1023u, 1022u}) {
      const auto& dev = o.blocks[n - 1].at(b);
      EXPECT_TRUE(same(dev.data(), (b == 1023 ? main : mirror).data(), kPageBytes, "table " + std::to_string(b)));
      EXPECT_TRUE(same(dev.data() + kPageBytes, blank.data(), kBlockBytes - kPageBytes, "rest of " + std::to_string(b)));
    }
    for (const auto& [p, l] : data_blocks(sk.bad[n - 1])) EXPECT_TRUE(block_is(o, n, p, image, l, nullptr));
  }
}

TEST(GmpfJobs, DetectionWithoutAnyTable) {
  auto features = partition_features(kLayout220);
  features["BBT Enabled"] = 0;
  Sockets sk;
  sk.populated = {true, true, false, false};
  sk.bad[1] = {1};
  features["bad block detection"] = 1;
  const Outcome one = run(220, features, sk, program_set(case_220()), {});
  EXPECT_TRUE(log_has(one, "BB mark style As error met\n"));
  EXPECT_EQ(one.result.sockets[0].state, vprog::SocketState::Failed);
  EXPECT_EQ(one.result.sockets[1].state, vprog::SocketState::Failed);

  features["bad block detection"] = 2;
  const Outcome two = run(220, features, sk, program_set(case_220()), range(0, 10));
  expect_no_errors(two);
  EXPECT_TRUE(log_has(two, "Use BBMARK_DEFAULT BB mark style As error met\n"));
  EXPECT_EQ(two.result.sockets[1].state, vprog::SocketState::Passed);
  const std::vector<u8> image = test_image(kImageBlocks);
  EXPECT_TRUE(block_is(two, 2, 2, image, 1, nullptr)) << "the factory mark of block 1 is honoured";
}
