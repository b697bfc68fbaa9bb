// Scheme 156 "Mixed style Multiple Partition": the Reed-Solomon code of the
// table fragments, the four styles, the table pages, the BBMAP exchange, the
// bad-block limits and the table read-back.
#include <gtest/gtest.h>

#include <cstring>

#include "bbm/bbt/Gf1024Rs.h"
#include "bbt/table_page_support.h"

using namespace partition_test;
using namespace bbt_test;
using scheme_harness::SchemeHarness;

namespace {

// ---- the code ------------------------------------------------------------------

TEST(MixedRs, GeneratorAndKnownParities) {
  // The parity of the one-symbol message 1 is g(x) - x^8: g7 .. g0.
  const u16 one = 1;
  u16 g[8];
  Gf1024RsParity(&one, 1, 1, 8, g);
  const u16 want[8] = {0x1FE, 0x033, 0x143, 0x297, 0x3A0, 0x03A, 0x24B, 0x344};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(g[i], want[i]) << "g" << 7 - i;

  Bytes entries(512, 0xFF);
  uchar parity[10];
  Gf1024RsParityPacked(entries.data(), 512, 1, 8, parity);
  EXPECT_TRUE(same_bytes(parity, hex_bytes({0x3F, 0x27, 0x56, 0xF5, 0x29, 0xD8, 0x61, 0xD9, 0x9D, 0x14}), "all good"));
  EXPECT_TRUE(same_bytes(parity, reference_rs_parity(entries.data()), "all good, reference"));
  entries[1] = 0xC3;    // blocks 5 and 6
  entries[250] = 0xFC;  // block 1000
  Gf1024RsParityPacked(entries.data(), 512, 1, 8, parity);
  EXPECT_TRUE(same_bytes(parity, hex_bytes({0xA4, 0x3A, 0x15, 0x32, 0x00, 0x22, 0x9F, 0x05, 0x85, 0x9D}), "5, 6, 1000"));
  for (int seed = 1; seed < 4; ++seed) {
    for (size_t i = 0; i < 512; ++i) entries[i] = u8(i * 37 * seed + seed);
    Gf1024RsParityPacked(entries.data(), 512, 1, 8, parity);
    EXPECT_TRUE(same_bytes(parity, reference_rs_parity(entries.data()), "pattern " + std::to_string(seed)));
  }
}

// ---- the scheme --------------------------------------------------------------------

struct MixedPart {
  u32 start, end, length, attribute;
};

std::map<std::string, u32> mixed_features(const std::vector<MixedPart>& parts) {
  std::map<std::string, u32> f;
  for (size_t j = 0; j < parts.size(); ++j) {
    const std::string base = "QMP Partition " + std::to_string(j + 1);
    f[base + " Start"] = parts[j].start;
    f[base + " End"] = parts[j].end;
    f[base + " Length"] = parts[j].length;
    f[base + " Attribute"] = parts[j].attribute;
  }
  return f;
}

constexpr u32 kDefaultMax = 0xFFFF0000u;  // high 16 bits all ones: maxBB by default
// Styles 0 (none), 1 (skip), 2 (BB map skip), 3 (BB map none).
const std::vector<MixedPart> kParts = {
    {0, 99, 90, kDefaultMax | 0}, {100, 199, 90, (2u << 16) | 1}, {200, 299, 90, kDefaultMax | 2},
    {300, 399, 50, kDefaultMax | 3}};

scheme_harness::SchemeJob mixed_job(const std::vector<MixedPart>& parts = kParts) {
  auto job = device_job(156);
  job.features = mixed_features(parts);
  return job;
}

// The (end - e + 1)-th good block counted down from end.
u32 reverse_skip(u32 e, u32 end, const std::vector<u32>& bad) {
  u32 want = end - e + 1, b = end + 1;
  while (want > 0) {
    --b;
    if (std::find(bad.begin(), bad.end(), b) == bad.end()) --want;
  }
  return b;
}

TEST(Mixed156, StylesTranslatePerSocket) {
  auto job = mixed_job();
  job.bad_blocks[1] = {5, 105, 250, 298, 299};
  job.bad_blocks[2] = {310};
  job.bad_blocks[3] = {150, 151};
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  EXPECT_EQ(h.failed_sockets(), 0);
  for (int s = 0; s < 4; ++s) {
    SCOPED_TRACE("socket index " + std::to_string(s));
    const auto& bad = job.bad_blocks[s];
    for (u32 l = 0; l < 90; ++l) EXPECT_EQ(h.translate(l)[s], l);
    const auto skip = reference_map({{100, 199, 90}}, bad, 1024);
    for (u32 l = 100; l < 190; ++l) EXPECT_EQ(h.translate(l)[s], skip[l]) << l;
    for (u32 l = 210; l < 300; ++l) EXPECT_EQ(h.translate(l)[s], reverse_skip(l, 299, bad)) << l;
    for (u32 l = 300; l < 350; ++l) EXPECT_EQ(h.translate(l)[s], l);
  }
  // Styles 0 and 3 leave a bad block without data on that socket.
  expect_page_left_alone(h, 5, 0x2, 2);
  EXPECT_EQ(h.page(310, 1).data[2], nullptr);
  // Blocks in no partition's data raise 40.
  EXPECT_EQ(expect_error([&] { h.translate(95); }).code, 40u);
  EXPECT_EQ(h.scheme()->BB_QueryStyle(), 2);
  EXPECT_EQ(h.scheme()->BBMDisturbBlankCheck(), 1);
}

TEST(Mixed156, PartitionLinesAndProgramSet) {
  SchemeHarness h(mixed_job());
  h.construct();
  h.initialize();
  EXPECT_TRUE(logged(h, "Partition#0: start = 0x0, end = 0x63, length = 0x5A, (datafile start = #0) style = 0x0, "
                        "maxBB = #99 [IN BLOCK]\n"));
  EXPECT_TRUE(logged(h, "Partition#1: start = 0x64, end = 0xC7, length = 0x5A, (datafile start = #100) style = 0x1, "
                        "maxBB = #2 [IN BLOCK]\n"));
  EXPECT_TRUE(logged(h, "Partition#2: start = 0xC8, end = 0x12B, length = 0x5A, (datafile start = #200) style = "
                        "0x2, maxBB = #10 [IN BLOCK]\n"));
  EXPECT_TRUE(logged(h, "Partition#3: start = 0x12C, end = 0x18F, length = 0x32, (datafile start = #300) style = "
                        "0x3, maxBB = #98 [IN BLOCK]\n"));
  EXPECT_TRUE(logged(h, "style: 0x00, None; 0x01, skip bb; 0x02, BB map skip; 0x03, BB map none; other, not "
                        "supportted!\n"));
  EXPECT_TRUE(logged(h, "BB Mark Location = #49, m_bbmarkmask = 0xFF00\n"));
  auto& vh = h.vhost();
  for (u32 b : {0u, 89u, 100u, 189u, 210u, 299u, 300u, 349u})
    EXPECT_TRUE(vh.BlockFlagGet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b)) << b;
  for (u32 b : {90u, 99u, 190u, 200u, 209u, 350u, 1023u})
    EXPECT_FALSE(vh.BlockFlagGet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b)) << b;
  EXPECT_NE(h.debug_text().find("Found BBMAP block, setting program flag for block #349\n"), std::string::npos);
  EXPECT_NE(h.debug_text().find("m_BBTablepagesPerBlock = #1, m_BBTablepages = #90\n"), std::string::npos);
  EXPECT_EQ(h.scheme()->BB_TableGetNumPages(), 90);
  int block = -1, page = -1;
  EXPECT_EQ(h.scheme()->BB_TableQueryPage(3, block, page), 1);
  EXPECT_EQ(block, 213);  // style 2: End - Length + 1 + 3
  EXPECT_EQ(page, 0);
  EXPECT_EQ(h.scheme()->BB_TableQueryPage(90, block, page), 0);
}

TEST(Mixed156, TablePagesPerSocket) {
  auto job = mixed_job({{0, 99, 90, kDefaultMax | 1}, {100, 1023, 924, kDefaultMax | 3}});
  job.bad_blocks[1] = {5, 6, 1000};
  job.bad_blocks[2] = {0 + 1023};
  job.bad_blocks[3] = {200};
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  for (u32 block : {100u, 1022u, 1023u}) {
    const auto pg = h.page(block, 0);
    EXPECT_EQ(pg.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
    const u8* image = h.window().beg_data_p + size_t(block) * 2 * 2112;
    for (int s = 0; s < 4; ++s) {
      if (s == 2 && block == 1023) {
        EXPECT_EQ(pg.data[s], nullptr);  // style 3: its own bad block gets nothing
        continue;
      }
      ASSERT_NE(pg.data[s], nullptr) << "block " << block << ", socket index " << s;
      EXPECT_TRUE(same_bytes(pg.data[s], mixed_table_page(image, job.bad_blocks[s], block == 1023),
                             "block " + std::to_string(block) + ", socket index " + std::to_string(s)));
    }
    // Known answers from the code: all good, and bad blocks 5, 6 and 1000.
    EXPECT_TRUE(same_bytes(pg.data[0] + 518, hex_bytes({0x3F, 0x27, 0x56, 0xF5, 0x29, 0xD8, 0x61, 0xD9, 0x9D, 0x14}),
                           "parity", 518));
    EXPECT_TRUE(same_bytes(pg.data[1] + 518, hex_bytes({0xA4, 0x3A, 0x15, 0x32, 0x00, 0x22, 0x9F, 0x05, 0x85, 0x9D}),
                           "parity", 518));
    EXPECT_EQ(pg.data[1][1], 0xC3);
    EXPECT_EQ(pg.data[1][250], 0xFC);
  }
  // Page 1 is no table page on this device.
  const auto other = h.page(100, 1);
  EXPECT_EQ(h.window_offset(other.data[0]), size_t(201) * 2112);
}

TEST(Mixed156, ProgrammingExchangesBlockZeroAndTheBbmapBlock) {
  SchemeHarness h(mixed_job());
  ASSERT_EQ(h.start(), 0);
  const u8* window = h.window().beg_data_p;
  h.vhost().begin_operation("Program", 3);
  EXPECT_EQ(h.translate(0), (std::array<u32, 4>{349, 349, 349, 349}));
  EXPECT_EQ(h.translate(349), (std::array<u32, 4>{0, 0, 0, 0}));
  auto pg = h.page(0, 1);
  EXPECT_EQ(pg.mode, BadBlockMgr::DATA_MODE_SHARED);
  EXPECT_TRUE(same_bytes(pg.data[0], Bytes(window + size_t(349 * 2 + 1) * 2112, window + size_t(349 * 2 + 2) * 2112),
                         "logical 0 page 1 = image block 349"));
  pg = h.page(349, 1);
  EXPECT_TRUE(same_bytes(pg.data[0], Bytes(window + 2112, window + 2 * 2112), "logical 349 page 1 = image block 0"));
  // The BBMAP block's table page goes with it: "1tbB" at its place.
  pg = h.page(0, 0);
  EXPECT_EQ(pg.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
  EXPECT_EQ(std::memcmp(pg.data[0] + 514, "1tbB", 4), 0);
  h.vhost().begin_operation("Program Verify", 10);
  EXPECT_EQ(h.translate(0)[0], 349u);
  h.vhost().begin_operation("Verify", 4);
  EXPECT_EQ(h.translate(0)[0], 0u);
  EXPECT_EQ(h.translate(349)[0], 349u);
}

TEST(Mixed156, TooManyBadBlocksInAPartitionFailsWithOperation7) {
  auto job = mixed_job();
  job.bad_blocks[3] = {150, 151, 152};
  SchemeHarness h(job);
  EXPECT_EQ(h.start(), 0);
  EXPECT_TRUE(logged(h, "There are too many bad blocks(3) in partition#1 on DUT3, only #2 BB allowed\n"));
  expect_one_failure(h, 7u, 0x8, 1u);
}

TEST(Mixed156, LastSocketOverItsLimitAnswersOne) {
  auto job = mixed_job();
  job.sockets = 0x8;
  job.bad_blocks[3] = {150, 151, 152};
  SchemeHarness h(job);
  EXPECT_EQ(h.start(), 1);
}

TEST(Mixed156, StyleAttributeAndNoPaddingRules) {
  {
    // A Style feature other than -1 has no effect; no Attribute: style 1.
    auto job = mixed_job({{0, 99, 90, 0}});
    job.features.erase("QMP Partition 1 Attribute");
    job.features["QMP Partition 1 Style"] = 0;
    job.bad_blocks[0] = {5};
    SchemeHarness h(job);
    ASSERT_EQ(h.start(), 0);
    EXPECT_EQ(h.translate(5)[0], 6u);
    EXPECT_EQ(h.scheme()->BB_QueryStyle(), 0);
    EXPECT_EQ(h.scheme()->BBMDisturbBlankCheck(), 0);
  }
  {
    // Style -1 is kept: translation refuses it.
    auto job = mixed_job({{0, 99, 90, 0}});
    job.features["QMP Partition 1 Style"] = 0xFFFFFFFFu;
    SchemeHarness h(job);
    ASSERT_EQ(h.start(), 0);
    EXPECT_THROW(h.translate(5), HostError);
  }
  {
    // NO PADDING on partition 1: image block 100 goes to device block 110.
    auto job = mixed_job({{0, 99, 90, kDefaultMax | 0x81}, {100, 299, 150, kDefaultMax | 1}});
    SchemeHarness h(job);
    ASSERT_EQ(h.start(), 0);
    EXPECT_TRUE(logged(h, "Partition#0: start = 0x0, end = 0x63, length = 0x5A, (datafile start = #0) NO PADDING "
                          "style = 0x1, maxBB = #10 [IN BLOCK]\n"));
    EXPECT_EQ(h.translate(100)[0], 110u);
  }
  {
    auto job = mixed_job({{0, 1025, 90, 0}});
    EXPECT_EQ(initialize_error(job).text, "Partition End Address exceeds device size.");
  }
}

// Mend: the blank-check answer belongs to the scheme object of each job.
TEST(Mixed156, DisturbBlankCheckIsWorkedOutPerJob) {
  for (u32 style : {1u, 0u, 2u, 3u}) {
    SchemeHarness h(mixed_job({{0, 99, 90, kDefaultMax | style}}));
    h.construct();
    h.initialize();
    EXPECT_EQ(h.scheme()->BBMDisturbBlankCheck(), style == 0 || style == 3 ? 1 : 0) << "style " << style;
  }
}

TEST(Mixed156, DebugLines) {
  SchemeHarness h(mixed_job());
  h.start();
  h.destroy();
  const std::string dbg = h.debug_text();
  for (const char* line : {"BBMgr_MixedStyleMPF: construct\n", "*******StdNand was built at 22:30:35*******************\n",
                           "BBMgr_MixedStyleMPF: dtor\n"})
    EXPECT_NE(dbg.find(line), std::string::npos) << line;
  EXPECT_TRUE(h.vhost().problems().empty());
}

}  // namespace
