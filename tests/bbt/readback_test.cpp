// Table read-back of schemes 156 and 249 through the contract calls of the
// engine's table scan: the pages as the engine reads them (one native 16-bit
// word per byte of the 8-bit bus, the data byte low), the accepted and refused
// copies, the bad-block information and the tables kept or rebuilt.
#include <gtest/gtest.h>

#include <cstring>

#include "bbt/table_page_support.h"

using namespace partition_test;
using namespace bbt_test;
using scheme_harness::SchemeHarness;

namespace {

// Read words of a page as the engine's table scan stores them.
struct ReadPages {
  std::array<std::vector<u16>, 4> words;
  std::array<u16*, 4> ptr{};
  void set(int s, const u8* page) {
    words[s].assign(2112, 0);
    for (int i = 0; i < 2112; ++i) words[s][i] = u16(0xFF00 | page[i]);
    ptr[s] = words[s].data();
  }
  u16** all() { return ptr.data(); }
};

std::vector<u32> info_blocks(const std::vector<u8>& info, int s) {
  std::vector<u32> out;
  for (u32 b = 0; b < info.size(); ++b)
    if (info[b] & (1u << s)) out.push_back(b);
  return out;
}

// ---- scheme 156 -----------------------------------------------------------------------

scheme_harness::SchemeJob mixed_job() {
  auto job = device_job(156);
  for (const auto& [k, v] : std::map<std::string, u32>{{"QMP Partition 1 Start", 0},
                                                       {"QMP Partition 1 End", 99},
                                                       {"QMP Partition 1 Length", 90},
                                                       {"QMP Partition 1 Attribute", 0xFFFF0001u},
                                                       {"QMP Partition 2 Start", 100},
                                                       {"QMP Partition 2 End", 1023},
                                                       {"QMP Partition 2 Length", 924},
                                                       {"QMP Partition 2 Attribute", 0xFFFF0003u}})
    job.features[k] = v;
  return job;
}

TEST(MixedReadBack, AcceptedCopiesGiveTheBadBlocksRefusedOnesNothing) {
  auto job = mixed_job();
  job.bad_blocks[0] = {5, 6, 1000};
  job.bad_blocks[1] = {7};
  job.bad_blocks[2] = {0 + 300};
  job.bad_blocks[3] = {1023};
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  BadBlockMgr* s = h.scheme();
  EXPECT_EQ(s->BB_QueryStyle(), 2);
  EXPECT_EQ(s->BB_TableGetNumPages(), 924);
  int block = -1, page = -1;
  ASSERT_EQ(s->BB_TableQueryPage(5, block, page), 1);
  EXPECT_EQ(block, 105);
  EXPECT_EQ(page, 0);

  // Copies of blocks 100 and 101 as programmed.
  std::array<Bytes, 4> copy100, copy101;
  auto p100 = h.page(100, 0);
  for (int k = 0; k < 4; ++k) copy100[k] = bytes_at(p100.data[k], 2112);
  auto p101 = h.page(101, 0);
  for (int k = 0; k < 4; ++k) copy101[k] = bytes_at(p101.data[k], 2112);

  // Socket index 1: first copy with a broken parity, second one good; index
  // 2: only a broken marker.
  copy100[1][520] ^= 0x01;
  copy101[2][515] = 'x';
  copy100[2][515] = 'x';
  ASSERT_EQ(s->BB_InitialHandleBBMark(), 1);
  h.debug_clear();
  ReadPages first, second;
  for (int k = 0; k < 4; ++k) {
    first.set(k, copy100[k].data());
    second.set(k, copy101[k].data());
  }
  EXPECT_EQ(s->BB_TableAnalyzeResult(0, first.all()), 1);
  EXPECT_NE(h.debug_text().find("BBMgr_MixedStyleMPF::BB_TableAnalyzeResult ECC check error\n"), std::string::npos);
  EXPECT_EQ(s->BB_TableAnalyzeResult(1, second.all()), 1);
  EXPECT_NE(h.debug_text().find("BBMgr_MixedStyleMPF::BB_TableAnalyzeResult signature check error\n"),
            std::string::npos);
  std::vector<u8> info(1024, 0);
  EXPECT_EQ(s->BB_GetBadBlockInfo(info.data()), 0) << "socket index 2 has no accepted copy";

  // With a good copy for socket index 2 every socket has its bad blocks.
  ReadPages third;
  for (int k = 0; k < 4; ++k) third.set(k, bytes_at(h.page(102, 0).data[k], 2112).data());
  EXPECT_EQ(s->BB_TableAnalyzeResult(2, third.all()), 1);
  ASSERT_EQ(s->BB_GetBadBlockInfo(info.data()), 1);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(info_blocks(info, k), job.bad_blocks[k]) << "socket index " << k;
  EXPECT_EQ(s->BB_GetBadBlockInfo(nullptr), 0);
  EXPECT_EQ(s->BB_TableAnalyzeResult(924, third.all()), 0);
}

// ---- scheme 249 -----------------------------------------------------------------------

scheme_harness::SchemeJob bch4_job() {
  auto job = device_job(249);
  for (const auto& [k, v] : std::map<std::string, u32>{{"ALG_MBBS: Partition 0 Start", 0},
                                                       {"ALG_MBBS: Partition 0 Length", 6},
                                                       {"ALG_MBBS: Partition 0 Size", 9},
                                                       {"ALG_MBBS: Partition 1 Start", 9},
                                                       {"ALG_MBBS: Partition 1 Length", 900},
                                                       {"ALG_MBBS: Partition 1 Size", 1000}})
    job.features[k] = v;
  return job;
}

// The main table pages of a job's first programming, with block 77 added to
// socket index 0's table (as if found bad after that programming).
std::array<Bytes, 4> first_tables(scheme_harness::SchemeJob job) {
  SchemeHarness h(job);
  EXPECT_EQ(h.start(), 0);
  std::array<Bytes, 4> pages;
  const auto pg = h.page(1023, 0);
  for (int k = 0; k < 4; ++k) pages[k] = bytes_at(pg.data[k], 2112);
  pages[0][77 / 4] &= 0xF3;  // block 77: bits 2-3 of byte 19
  return pages;
}

TEST(Bch4ReadBack, TablesFoundGiveTheBadBlocksAndAreKeptWithTheNextVersion) {
  auto job = bch4_job();
  job.bad_blocks[1] = {5, 6, 7};
  job.bad_blocks[2] = {1023};
  const auto tables = first_tables(job);
  SchemeHarness h(job);
  h.construct();
  h.initialize();
  BadBlockMgr* s = h.scheme();
  EXPECT_EQ(s->BB_TableGetNumPages(), 4);
  int block = -1, page = -1;
  s->BB_TableQueryPage(1, block, page);
  EXPECT_EQ(block, 1022);
  EXPECT_EQ(page, 0);
  ASSERT_EQ(s->BB_InitialHandleBBMark(), 1);
  ReadPages read;
  for (int k = 0; k < 4; ++k) read.set(k, tables[k].data());
  EXPECT_EQ(s->BB_TableAnalyzeResult(0, read.all()), 0) << "all four found";
  std::vector<u8> info(1024, 0);
  ASSERT_EQ(s->BB_GetBadBlockInfo(info.data()), 1);
  EXPECT_EQ(info_blocks(info, 0), (std::vector<u32>{77}));
  EXPECT_EQ(info_blocks(info, 1), (std::vector<u32>{5, 6, 7}));
  EXPECT_EQ(info_blocks(info, 2), (std::vector<u32>{1023}));
  EXPECT_EQ(info_blocks(info, 3), (std::vector<u32>{}));

  // The power-up that follows keeps each table found, version 0xFF + 1.
  ASSERT_EQ(h.power_up(), 0);
  const auto pg = h.page(1023, 0);
  for (int k = 0; k < 4; ++k) {
    ASSERT_NE(pg.data[k], nullptr);
    EXPECT_EQ(pg.data[k][2108], 0x00) << "version, socket index " << k;
  }
  EXPECT_EQ(pg.data[0][19], 0xF3) << "block 77 kept from the table";
}

// Mend: a read-back that did not find every socket's table leaves the engine
// to the factory marks; every table is then rebuilt from that scan.
TEST(Bch4ReadBack, PartialReadBackRebuildsEveryTableFromTheScan) {
  auto job = bch4_job();
  const auto tables = first_tables(job);
  SchemeHarness h(job);
  h.construct();
  h.initialize();
  BadBlockMgr* s = h.scheme();
  s->BB_InitialHandleBBMark();
  ReadPages read;
  const Bytes erased(2112, 0xFF);
  for (int k = 0; k < 4; ++k) read.set(k, k == 3 ? erased.data() : tables[k].data());
  for (int i = 0; i < 4; ++i) EXPECT_EQ(s->BB_TableAnalyzeResult(i, read.all()), 1) << "copy " << i;
  std::vector<u8> info(1024, 0);
  EXPECT_EQ(s->BB_GetBadBlockInfo(info.data()), 0);
  ASSERT_EQ(h.power_up(), 0);
  const auto pg = h.page(1023, 0);
  EXPECT_EQ(pg.data[0][19], 0xFF) << "socket index 0's table comes from the scan";
  for (int k = 0; k < 4; ++k) EXPECT_EQ(pg.data[k][2108], 0xFF) << "new table, socket index " << k;
}

}  // namespace
