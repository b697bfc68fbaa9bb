// Schemes 243 and 249 "Multi bad block scheme multi partition style": the
// partition ranks (holes, U-Boot groups, good pairs, skip), the BCH-4 table
// pages of scheme 249 and their blocks, the required-good check, the errors.
#include <gtest/gtest.h>

#include <cstring>

#include "bbt/table_page_support.h"

using namespace partition_test;
using namespace bbt_test;
using scheme_harness::SchemeHarness;

namespace {

struct Mbbs {
  u32 start, length, size;
};

// "ALG_MBBS: Partition n Start/Length/Size" for n = 0..; the rest absent.
std::map<std::string, u32> mbbs_features(const std::vector<Mbbs>& parts) {
  std::map<std::string, u32> f;
  for (size_t n = 0; n < parts.size(); ++n) {
    const std::string base = "ALG_MBBS: Partition " + std::to_string(n);
    f[base + " Start"] = parts[n].start;
    f[base + " Length"] = parts[n].length;
    f[base + " Size"] = parts[n].size;
  }
  return f;
}

scheme_harness::SchemeJob mbbs_job(u32 id, const std::vector<Mbbs>& parts) {
  auto job = device_job(id);
  job.features = mbbs_features(parts);
  return job;
}

const std::vector<Mbbs> k243 = {{0, 8, 10}, {10, 8, 10}, {20, 900, 1000}};

// Expected map of scheme 243 with the default boundaries (0 holes, 1 pairs).
std::vector<u32> expected_243(const std::vector<u32>& bad) {
  auto is_bad = [&](u32 b) { return std::find(bad.begin(), bad.end(), b) != bad.end(); };
  std::vector<u32> want = reference_map({{20, 1019, 900}}, bad, 1024);
  for (u32 b = 0; b < 10; ++b) want[b] = is_bad(b) ? NONE : b;
  for (u32 b = 10; b < 20; b += 2) {
    const bool good = !is_bad(b) && !is_bad(b + 1);
    want[b] = good ? b : NONE;
    want[b + 1] = good ? b + 1 : NONE;
  }
  return want;
}

TEST(Mbbs243, RanksMapHolesPairsAndSkip) {
  auto job = mbbs_job(243, k243);
  job.bad_blocks[0] = {3, 12, 25};
  job.bad_blocks[2] = {10, 11, 13, 500, 501};
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  EXPECT_EQ(h.failed_sockets(), 0);
  for (int s = 0; s < 4; ++s) {
    SCOPED_TRACE("socket index " + std::to_string(s));
    expect_map(h, s, expected_243(job.bad_blocks[s]));
  }
  // A hole gives that socket no data in every page of the block.
  expect_page_left_alone(h, 3, 0x1, 2);
  expect_page_left_alone(h, 12, 0x5, 2);
  EXPECT_EQ(h.page(5, 0).mode, BadBlockMgr::DATA_MODE_SHARED) << "no hole: one page for all";
  EXPECT_EQ(h.scheme()->BBMDisturbBlankCheck(), 1);
  EXPECT_EQ(mark_array(h.scheme()), marks_with(64, {{0, 3}}));
  // Only the data ranges stay in the program set.
  auto& vh = h.vhost();
  for (u32 b : {0u, 7u, 10u, 17u, 20u, 919u})
    EXPECT_TRUE(vh.BlockFlagGet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b)) << b;
  for (u32 b : {8u, 9u, 18u, 19u, 920u, 1023u})
    EXPECT_FALSE(vh.BlockFlagGet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b)) << b;
}

TEST(Mbbs243, PartitionsWithoutEnoughGoodBlocksFailTheSocketAlone) {
  struct Row {
    const char* name;
    std::vector<u32> bad;
    const char* line;
  };
  const std::vector<Mbbs> parts = {{2, 2, 2}, {10, 2, 4}, {20, 10, 12}};
  const std::vector<Row> rows = {
      {"hole partition all bad", {2, 3}, "Not enough blocks in partition 0 on SKT 3 \n"},
      {"no good pair", {10, 13}, "Not enough blocks in partition 1 on SKT 3 \n"},
      {"skip partition over its spare", {20, 22, 24}, "Not enough blocks in partition 2 on SKT 3 \n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    auto job = mbbs_job(243, parts);
    job.bad_blocks[1] = r.bad;
    SchemeHarness h(job);
    expect_failed_alone(h, 0x2, r.line, 6u, 1u);
  }
}

TEST(Mbbs, LayoutErrors) {
  struct Row {
    const char* name;
    u32 id;
    std::vector<Mbbs> parts;
    std::map<std::string, u32> extra;
    const char* text;
  };
  const std::vector<Row> rows = {
      {"size below length", 243, {{0, 8, 6}}, {}, "Partition size too small for data."},
      {"second partition inside the first", 243, {{0, 8, 10}, {5, 2, 4}}, {}, "Partition overlap."},
      {"third partition inside the second", 249, {{0, 6, 6}, {10, 8, 10}, {15, 2, 4}}, {}, "Partition overlap."},
      {"past the device", 243, {{0, 8, 10}, {1000, 20, 30}}, {}, "Partition End Address exceeds device size."},
      {"odd pair partition", 243, {{0, 8, 10}, {10, 8, 9}}, {}, "BBS 2 must be aligned to 2."},
      {"boundaries reversed", 243, {{0, 8, 10}}, {{"ALG_MBBS: BBS 0 partition", 3}}, "BBS Partition index error."},
      {"U-Boot length not a multiple", 249, {{0, 8, 9}}, {}, "U-Boot Size must be multiple of Blocks Group."},
      {"table location beyond the device", 249, {{0, 6, 6}}, {{"BB-Table location", 1024}},
       "BB-Table location or reserved block number error."},
      {"reserved area of one block", 249, {{0, 6, 6}}, {{"BB-Table reserved block number", 1}},
       "BB-Table location or reserved block number error."},
      {"reserved area below block 0", 249, {{0, 6, 6}}, {{"BB-Table location", 2}},
       "BB-Table location or reserved block number error."},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    auto job = mbbs_job(r.id, r.parts);
    for (const auto& [k, v] : r.extra) job.features[k] = v;
    const HostError e = initialize_error(job);
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.text, r.text);
  }
  for (u32 main : {512u, 4096u}) {
    auto job = mbbs_job(249, {{0, 6, 6}});
    job.params.MainSize = main;
    job.params.SpareSize = main / 32;
    job.params.ImgBlocks = 8;
    EXPECT_EQ(initialize_error(job).text, "This BBM only support large page device.");
  }
}

// ---- scheme 249 -------------------------------------------------------------------

const std::vector<Mbbs> k249 = {{0, 6, 9}, {9, 500, 600}};

TEST(Mbbs249, TablePagesAndTableBlocksPerSocket) {
  auto job = mbbs_job(249, k249);
  job.bad_blocks[0] = {};
  job.bad_blocks[1] = {5, 6, 7};
  job.bad_blocks[2] = {1023, 1021};
  job.bad_blocks[3] = {1020, 1021, 1022, 1023};
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  EXPECT_EQ(h.failed_sockets(), 0x8);
  EXPECT_TRUE(logged(h, "Not enough blocks to store BBTable on SKT 1 \n"));
  expect_one_failure(h, 6u, 0x8, 1u);

  // Main copy on the first good block from the top, mirror on the next.
  EXPECT_EQ(h.translate(1023), (std::array<u32, 4>{1023, 1023, 1022, NONE}));
  EXPECT_EQ(h.translate(1022), (std::array<u32, 4>{1022, 1022, 1020, NONE}));

  for (int j = 0; j < 2; ++j) {
    const auto pg = h.page(1023 - j, 0);
    EXPECT_EQ(pg.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
    EXPECT_EQ(pg.data[3], nullptr);
    for (int s = 0; s < 3; ++s) {
      ASSERT_NE(pg.data[s], nullptr);
      EXPECT_TRUE(same_bytes(pg.data[s], bch4_phys_page(job.bad_blocks[s], j, 0xFF),
                             "copy " + std::to_string(j) + " of socket index " + std::to_string(s)));
    }
    // Known answers: an all-good socket and bad blocks 5, 6, 7.
    const Bytes pff = hex_bytes({0xE6, 0xAB, 0xA8, 0xAE, 0x6F, 0x98, 0x90, 0x00});
    for (int k = 0; k < 4; ++k) EXPECT_TRUE(same_bytes(pg.data[0] + 520 * k + 512, pff, "parity", 520 * k + 512));
    if (j == 0) {
      EXPECT_TRUE(same_bytes(pg.data[0] + 2104, hex_bytes({0x42, 0x62, 0x74, 0x30, 0xFF}), "magic", 2104));
    }
    EXPECT_EQ(pg.data[1][1], 0x03);
    EXPECT_TRUE(same_bytes(pg.data[1] + 512, hex_bytes({0x6C, 0x50, 0x6C, 0x5D, 0xAD, 0x58, 0x50, 0x00}), "parity",
                           512));
    // The other pages of the table blocks are not programmed.
    const auto other = h.page(1023 - j, 1);
    EXPECT_EQ(other.mode, BadBlockMgr::DATA_MODE_SHARED);
    EXPECT_EQ(other.data[0], nullptr);
  }
  EXPECT_EQ(h.scheme()->BB_QueryStyle(), 2);
  EXPECT_EQ(h.scheme()->HasSpecialBBmark(), 0);
  EXPECT_EQ(h.scheme()->BBMDisturbBlankCheck(), 1);
}

TEST(Mbbs249, UBootGroupsAndSkipPartition) {
  auto job = mbbs_job(249, k249);
  job.bad_blocks[1] = {3, 4, 5};  // a whole group
  job.bad_blocks[2] = {4, 9, 10};
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  EXPECT_EQ(h.failed_sockets(), 0x2);
  EXPECT_TRUE(logged(h, "Not enough blocks in partition 0 on SKT 3 \n"));
  EXPECT_EQ(h.translate(4)[2], NONE);
  EXPECT_EQ(h.translate(5)[2], 5u);
  EXPECT_EQ(h.translate(8)[0], 8u);
  // The skip partition after BBS 0.
  EXPECT_EQ(h.translate(9)[2], 11u);
  EXPECT_EQ(h.translate(9)[0], 9u);
  expect_page_left_alone(h, 4, 0x2 | 0x4, 2);
}

TEST(Mbbs249, ProgramSetAndReservedBlockWarnings) {
  auto job = mbbs_job(249, {{0, 6, 9}, {9, 1015, 1015}});
  SchemeHarness h(job);
  h.construct();
  h.initialize();
  EXPECT_TRUE(logged(h, "Warning: BBT reserved block 1023 may be replaced with BBT information!\n"));
  EXPECT_TRUE(logged(h, "Warning: BBT reserved block 1022 may be replaced with BBT information!\n"));
  const auto calls = flag_calls(h.vhost());
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(calls.end() - 3, calls.end()),
            (std::vector<std::string>{"P+1023", "P+1022", "A"}));
}

TEST(Mbbs249, RequiredGoodBlocks) {
  auto job = mbbs_job(249, k249);
  for (u32 u = 0; u < 22; ++u) job.features["Good Block " + std::to_string(u) + " number"] = 50 + u;
  job.bad_blocks[1] = {50};
  job.bad_blocks[2] = {60, 61};
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  EXPECT_TRUE(logged(h, "Good block information start"));
  EXPECT_TRUE(logged(h, "0. block 50 must be good"));
  EXPECT_TRUE(logged(h, "19. block 69 must be good"));
  EXPECT_FALSE(logged(h, "20. block 70 must be good"));
  EXPECT_TRUE(logged(h, "Only 20 items listed"));
  EXPECT_TRUE(logged(h, "Good block information end"));
  EXPECT_TRUE(logged(h, "Dut 1 found bad block at 50"));
  EXPECT_TRUE(logged(h, "Dut 2 found bad block at 60"));
  EXPECT_FALSE(logged(h, "Dut 2 found bad block at 61"));
  expect_one_failure(h, 6u, 0x6, 0xFFu);
}

TEST(Mbbs249, LastSocketWithABadRequiredBlockAnswersOne) {
  auto job = mbbs_job(249, k249);
  job.features["Good Block 0 number"] = 50;
  job.sockets = 0x2;
  job.bad_blocks[1] = {50};
  SchemeHarness h(job);
  EXPECT_EQ(h.start(), 1);
  EXPECT_EQ(h.translate(0)[1], NONE);  // no map building
}

TEST(Mbbs249, InitVersionIsWrittenIntoEveryTable) {
  auto job = mbbs_job(249, k249);
  job.features["MBBS BCH4: BB-Table Init Version"] = 7;
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  for (int j = 0; j < 2; ++j) {
    const auto pg = h.page(1023 - j, 0);
    for (int s = 0; s < 4; ++s) EXPECT_EQ(pg.data[s][2108], 7) << "socket index " << s;
  }
}

}  // namespace
