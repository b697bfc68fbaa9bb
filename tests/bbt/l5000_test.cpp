// Scheme 117 "L5000 Multiple Partition style": the signature and table pages,
// the table block, the adjacency check and the refusals.
#include <gtest/gtest.h>

#include <cstring>

#include "bbt/table_page_support.h"

using namespace partition_test;
using namespace bbt_test;
using scheme_harness::SchemeHarness;

namespace {

const Layout kLayout = {{0, 99, 90}, {100, 1015, 900}};

scheme_harness::SchemeJob l5000_job(const Layout& layout = kLayout) {
  auto job = device_job(117);
  job.features = partition_features(layout, "SMP");
  return job;
}

TEST(L5000, SignaturePageIsSharedAndFixed) {
  SchemeHarness h(l5000_job());
  ASSERT_EQ(h.start(), 0);
  const auto pg = h.page(1023, 0);
  EXPECT_EQ(pg.mode, BadBlockMgr::DATA_MODE_SHARED);
  Bytes want(2112, 0xFF);
  want[3] = 0x00;
  for (int i = 0; i < 4; ++i) want[28 + i] = i < 2 ? 0xBB : 0xAC;
  const Bytes p0 = hex_bytes({0x9E, 0x4B, 0x78, 0x80, 0x5E, 0x19, 0xA0});
  const Bytes pff = hex_bytes({0xD7, 0xEC, 0x33, 0xC6, 0x69, 0x53, 0x80});
  const Bytes pex = hex_bytes({0x13, 0x42, 0xA4, 0x88, 0xA1, 0x01, 0xD0});
  std::copy(p0.begin(), p0.end(), want.begin() + 512);
  for (int s = 1; s < 4; ++s) std::copy(pff.begin(), pff.end(), want.begin() + 519 * s + 512);
  std::copy(pex.begin(), pex.end(), want.begin() + 2105);
  ASSERT_NE(pg.data[0], nullptr);
  EXPECT_TRUE(same_bytes(pg.data[0], want, "signature page"));
}

TEST(L5000, TablePagesTableBlockAndAdjacencyPerSocket) {
  auto job = l5000_job();
  job.bad_blocks[0] = {};
  job.bad_blocks[1] = {255, 256, 511, 512, 768};
  job.bad_blocks[2] = {5, 6, 7, 20, 21, 30, 31, 40, 41};  // three adjacent, pairs: pass
  job.bad_blocks[3] = {1020, 1021, 1022, 1023};          // four adjacent, top four bad
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);

  // Socket index 3 (operator socket 1): failed by the adjacency check and by
  // the table block walk (one step below the top four), mapped all the same.
  EXPECT_EQ(h.failed_sockets(), 0x8);
  const auto mc = h.miscompares();
  ASSERT_EQ(mc.size(), 2u);
  for (const auto& m : mc) {
    EXPECT_EQ(m.op, 6u);
    EXPECT_EQ(m.mask, 0x8);
    EXPECT_EQ(m.address, 0u);
    EXPECT_EQ(m.expected, 1u);
  }
  EXPECT_TRUE(logged(h, "There are 4 bad blocks straight on SKT 1 \n"));
  EXPECT_EQ(std::count(h.event_log().begin(), h.event_log().end(),
                       std::string("There is no block for the bad block table on SKT 1. \n")),
            1);

  const auto pg = h.page(1023, 1);
  EXPECT_EQ(pg.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
  for (int s = 0; s < 4; ++s) {
    ASSERT_NE(pg.data[s], nullptr) << "socket index " << s;
    EXPECT_TRUE(same_bytes(pg.data[s], l5000_table_page(job.bad_blocks[s]),
                           "table page of socket index " + std::to_string(s)));
  }
  // A socket without bad blocks: all-0xFF sectors and the fixed extra field.
  const Bytes pff = hex_bytes({0xD7, 0xEC, 0x33, 0xC6, 0x69, 0x53, 0x80});
  for (int s = 0; s < 4; ++s) EXPECT_TRUE(same_bytes(pg.data[0] + 519 * s + 512, pff, "parity", 519 * s + 512));
  EXPECT_TRUE(same_bytes(pg.data[0] + 2105, hex_bytes({0x80, 0x1E, 0x86, 0xEC, 0x1F, 0x84, 0x90}), "extra", 2105));
  // Entries of 255, 256, 511, 512 and 768 at their offsets.
  for (u32 off : {511u, 520u, 1030u, 1039u, 1558u}) EXPECT_EQ(pg.data[1][off], 0x3F) << "offset " << off;
  EXPECT_NE(pg.data[0], pg.data[1]);

  // Table block: the highest good block; the partitions as the template maps them.
  EXPECT_EQ(h.translate(1023), (std::array<u32, 4>{1023, 1023, 1023, 1019}));
  for (int s = 0; s < 4; ++s) {
    SCOPED_TRACE("socket index " + std::to_string(s));
    auto want = reference_map(kLayout, job.bad_blocks[s], 1024);
    want[1023] = s == 3 ? 1019 : 1023;
    expect_map(h, s, want);
  }
}

TEST(L5000, ProgramSetTakesTheTableBlockBackAfterTheGaps) {
  SchemeHarness h(l5000_job());
  h.construct();
  h.initialize();
  const auto calls = flag_calls(h.vhost());
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[calls.size() - 2], "P+1023");
  EXPECT_EQ(calls.back(), "A");
  EXPECT_TRUE(h.vhost().BlockFlagGet(FlashProgAPI::BLOCK_FLAG_PROGRAM, 1023));
  EXPECT_FALSE(h.vhost().BlockFlagGet(FlashProgAPI::BLOCK_FLAG_PROGRAM, 1022));
  EXPECT_EQ(mark_array(h.scheme()), marks_with(64, {{0, 3}}));
}

TEST(L5000, LastSocketWithFourAdjacentAnswersOneWithoutMaps) {
  auto job = l5000_job();
  job.sockets = 0x1;
  job.bad_blocks[0] = {10, 11, 12, 13};
  SchemeHarness h(job);
  EXPECT_EQ(h.start(), 1);
  EXPECT_EQ(h.translate(0)[0], NONE);
}

TEST(L5000, RefusesDevicesTheTableCannotDescribe) {
  struct Row {
    const char* name;
    u32 blocks, main_words, spare_words;
  };
  for (const Row& r : {Row{"2048 blocks", 2048, 2048, 64}, Row{"512-byte page", 1024, 512, 16}}) {
    SCOPED_TRACE(r.name);
    auto job = l5000_job();
    job.params.DevBlocks = r.blocks;
    job.params.ImgBlocks = 8;
    job.params.MainSize = r.main_words;
    job.params.SpareSize = r.spare_words;
    EXPECT_EQ(initialize_error(job).code, 553u);
  }
}

// Mends: a table page whose entry falls on its own block's mark byte, and a
// table block among the data, fail that socket alone at power-up.
TEST(L5000, TableBlockProblemsFailTheSocketAlone) {
  struct Row {
    const char* name;
    Layout layout;
    std::vector<u32> bad;
    const char* line;
  };
  const std::vector<Row> rows = {
      {"entry of block 1013 on spare byte 0", kLayout, {1013},
       "Bad block table page of SKT 3 reads as a bad block mark \n"},
      {"table block below a data block", {{0, 1023, 1022}}, {1010, 1023},
       "Bad block table block of SKT 3 holds partition data \n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    auto job = l5000_job(r.layout);
    job.bad_blocks[1] = r.bad;
    SchemeHarness h(job);
    expect_failed_alone(h, 0x2, r.line, 6u, 1u);
    // A table page that would read as a mark is not written at all.
    EXPECT_EQ(h.page(1023, 1).data[1] == nullptr, r.bad == std::vector<u32>{1013});
  }
}

TEST(L5000, DebugLines) {
  auto job = l5000_job();
  {
    SchemeHarness h(job);
    h.start();
    h.page(1023, 0);
    h.page(1023, 1);
    h.destroy();
    const std::string dbg = h.debug_text();
    for (const char* line :
         {"BBMgr_L5000_MPF_BBT: ctor\n", "BBMgr_L5000_MPF_BBT: Initialize\n",
          "Write the signature in the 1st page of the last block.\n",
          "Write the signature in the 2nd page of the last block.\n", "BBMgr_L5000_MPF_BBT: BadBlocksReadNotify\n",
          "BBMgr_L5000_MPF_BBT: MapBlocks\n", "BBMgr_L5000_MPF_BBT: PageDataGet : MakeSpare\n",
          "BBMgr_L5000_MPF_BBT: PageDataGet : 1st page\n", "BBMgr_L5000_MPF_BBT: PageDataGet : 2nd page\n",
          "BBMgr_L5000_MPF_BBT: dtor\n", "BBMgr_Qualcomm: dtor\n"})
      EXPECT_NE(dbg.find(line), std::string::npos) << line;
    EXPECT_TRUE(h.vhost().problems().empty());
  }
}

}  // namespace
