// The one or two decisions by which the plain variants differ from scheme 1:
// one block more, a pinned block 0, the block-0-only program set, protected
// areas, the private area, the EMP structure blocks, left-out pages and zones.
#include <gtest/gtest.h>

#include <tuple>

#include "skip_test_util.h"

using namespace skip_test;
using scheme_harness::MisCompareCall;

namespace {

// ---- 242: one logical block more ------------------------------------------

TEST(ReedSolomonSkip, OneBlockMoreThanSchemeOne) {
  for (u32 img : {100u, 1024u}) {
    SchemeJob job = job_for(242, {}, img);
    job.image.assign(kPageBytes, 0);
    SchemeHarness h(job);
    h.start();
    EXPECT_EQ(h.scheme()->NumBlocksProgGet(), img == 100 ? 101u : 1005u);
    EXPECT_EQ(h.scheme()->NumBlocksReadGet(), img == 100 ? 101u : 1005u);
  }
}

// Mend: a socket with exactly the reserve of bad blocks cannot hold the extra
// block; it is failed alone at power-up instead of error 40 stopping the job.
TEST(ReedSolomonSkip, ExactlyTheReserveFailsThatSocketAlone) {
  SchemeJob job = job_for(242, {{{}, run(100, 20), run(100, 19), {}}});
  job.image.assign(kPageBytes, 0);
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  EXPECT_TRUE(logged(h, "To many bad blocks on Skt3, need:21 blocks"));
  EXPECT_EQ(h.miscompares(), (std::vector<MisCompareCall>{{6, 0x2, 0, 1}}));
  std::array<u32, 4> last{};
  ASSERT_NO_THROW(last = h.translate(1004));
  EXPECT_EQ(last[0], 1004u);
  EXPECT_EQ(last[2], 1023u);  // 19 bad blocks: the extra block still fits
  EXPECT_EQ(last[3], 1004u);
}

// ---- 228, 254: pinned block 0 ------------------------------------------------

TEST(PinnedBlockZero, BadBlockZeroFailsOmapButNotCheckImageEcc) {
  {
    SchemeHarness h(job_for(228, {{{}, {0}, {}, {}}}, 16));
    h.start();
    EXPECT_TRUE(logged(h, "Block 0 is bad on Skt3"));
    EXPECT_EQ(h.failed_sockets(), 0x2);
    EXPECT_EQ(h.scheme()->NeedBBMStyleErase(), 0);
  }
  {
    SchemeHarness h(job_for(254, {{{}, {0}, {}, {}}}, 16));
    EXPECT_EQ(h.start(), 0);
    EXPECT_EQ(h.failed_sockets(), 0);
    EXPECT_EQ(h.translate(0), (std::array<u32, 4>{0, 0, 0, 0}));
    // The bad block 0 still counts for every later block.
    EXPECT_EQ(h.translate(1), (std::array<u32, 4>{1, 2, 1, 1}));
    EXPECT_EQ(h.scheme()->NeedBBMStyleErase(), 1);
  }
}

TEST(PinnedBlockZero, BlockOneBadMovesImageBlockOneOnThatSocketOnly) {
  for (u32 id : {228u, 254u}) {
    SchemeHarness h(job_for(id, {{{}, {}, {1}, {}}}, 16));
    h.start();
    EXPECT_EQ(h.translate(0), (std::array<u32, 4>{0, 0, 0, 0})) << id;
    EXPECT_EQ(h.translate(1), (std::array<u32, 4>{1, 1, 2, 1})) << id;
  }
}

TEST(PinnedBlockZero, CheckImageEccKeepsTheOtherChecks) {
  SchemeJob job = job_for(254, {{run(3, 21), {0, 17}, {0, 18}, {}}}, 16);
  job.features["Required good block area: Start block"] = 8;
  job.features["Required good block area: Number of blocks"] = 10;
  SchemeHarness h(job);
  EXPECT_EQ(h.start(), 0);
  EXPECT_EQ(joined(h.event_log()).find("Block 0 is bad"), std::string::npos);
  EXPECT_TRUE(logged(h, "To many bad blocks on Skt4, need:22 blocks"));
  EXPECT_TRUE(logged(h, "Bad block in Required good block area on Skt3"));
  EXPECT_EQ(h.failed_sockets(), 0x3);
}

// 254 shares scheme 1's power-up checks except the block-0 test: the same
// lists give the same event log and the same socket failures.
TEST(PinnedBlockZero, CheckImageEccChecksMatchSchemeOneBesideBlockZero) {
  auto run_checks = [](u32 id) {
    SchemeJob job = job_for(id, {{run(3, 21), {17}, {5, 1003}, {}}}, 16);
    job.features["Required good block area: Start block"] = 8;
    job.features["Required good block area: Number of blocks"] = 10;
    SchemeHarness h(job);
    const int r = h.start();
    // Everything after the scheme's announcement line.
    const std::string log = joined(h.event_log());
    return std::make_tuple(r, log.substr(log.find("Skt4 bad blocks")), h.miscompares());
  };
  const auto one = run_checks(1);
  const auto ecc = run_checks(254);
  EXPECT_EQ(std::get<0>(ecc), std::get<0>(one));
  EXPECT_EQ(std::get<1>(ecc), std::get<1>(one));
  EXPECT_EQ(std::get<2>(ecc), std::get<2>(one));
  EXPECT_NE(std::get<1>(one).find("Bad block in Required good block area on Skt3"), std::string::npos);
}

// ---- 209: block 0 only -------------------------------------------------------

TEST(BlockZeroOnly, ProgramSetHoldsBlockZeroAndTheLastBlockKeepsItsFlag) {
  // The host's block sets span the image window: the whole device here.
  SchemeJob job = job_for(209, {});
  job.image.assign(kPageBytes, 0);
  SchemeHarness h(job);
  h.construct();
  EXPECT_NE(h.debug_text().find("BBMgr_Block0OnlyType: construct\n"), std::string::npos);
  FlashProgAPI& host = h.host();
  host.BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, 0, false);
  host.BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, 1023, false);
  h.initialize();
  EXPECT_TRUE(host.BlockFlagGet(FlashProgAPI::BLOCK_FLAG_PROGRAM, 0));
  for (u32 b = 1; b < 1023; ++b) ASSERT_FALSE(host.BlockFlagGet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b)) << b;
  EXPECT_FALSE(host.BlockFlagGet(FlashProgAPI::BLOCK_FLAG_PROGRAM, 1023));
  EXPECT_NE(h.debug_text().find("*******StdNand was built at "), std::string::npos);
  EXPECT_EQ(h.scheme()->NumBlocksProgGet(), 1024u);
}

TEST(BlockZeroOnly, NoReserveInTheBlockCount) {
  SchemeJob job = job_for(209, {{{}, {0}, {}, {}}});
  job.image.assign(kPageBytes, 0);
  SchemeHarness h(job);
  h.start();
  EXPECT_EQ(h.scheme()->NumBlocksProgGet(), 1024u);
  EXPECT_TRUE(logged(h, "Block 0 is bad on Skt3"));
  EXPECT_EQ(h.translate(0), (std::array<u32, 4>{0, 1, 0, 0}));
}

// ---- 88, 94: protected areas ------------------------------------------------

TEST(ProtectedArea, InventecFailsABadBlockInBlocksZeroToNine) {
  SchemeHarness h(job_for(88, {{{}, {9, 10}, {10}, {}}}, 16));
  EXPECT_EQ(h.start(), 0);
  EXPECT_EQ(h.miscompares(), (std::vector<MisCompareCall>{{6, 0x2, 9u << 12 | 2048, 0}}));
  EXPECT_NE(h.debug_text().find("BBMgr_Skip_Inventec::ReportBadBlock() ERROR:  badblk#9 found within the "
                                "block#0~#9 is not allowed\n"),
            std::string::npos);
  // Block 9 is neither listed nor counted; block 10 is skipped.
  EXPECT_EQ(h.scheme()->m_usBadBlkReported[1], 1u);
  EXPECT_EQ(h.scheme()->m_usBadBlkFound[1], 1u);
  EXPECT_TRUE(logged(h, "Skt2 bad blocks= < 1> 10,"));
  EXPECT_EQ(h.translate(10)[2], 11u);
}

TEST(ProtectedArea, InventecBlockZeroFailsOnlyThroughTheArea) {
  SchemeHarness h(job_for(88, {{{0}, {}, {}, {}}}, 16));
  EXPECT_EQ(h.start(), 0);
  EXPECT_EQ(h.miscompares(), (std::vector<MisCompareCall>{{6, 0x1, 2048, 0}}));
  EXPECT_EQ(joined(h.event_log()).find("Block 0 is bad"), std::string::npos);
}

TEST(ProtectedArea, ReportingTheLastSocketAnswersOne) {
  SchemeJob job = job_for(88, {}, 16);
  job.sockets = 0x1;
  SchemeHarness h(job);
  h.initialize();
  h.scheme()->NewDevicesNotify();
  EXPECT_EQ(h.scheme()->ReportBadBlock(0x1, 3), 1);
}

TEST(ProtectedArea, RgbAreaFromTheRequiredGoodFeatures) {
  for (u32 bad : {49u, 50u, 149u, 150u}) {
    SchemeJob job = job_for(94, {{{}, {bad}, {}, {}}}, 16);
    job.features["Required good block area: Start block"] = 50;
    job.features["Required good block area: Number of blocks"] = 100;
    SchemeHarness h(job);
    h.start();
    const bool inside = bad >= 50 && bad < 150;
    EXPECT_EQ(h.failed_sockets(), inside ? 0x2 : 0) << bad;
    if (inside) {
      EXPECT_EQ(h.miscompares()[0].address, bad << 12 | 2048) << bad;
      EXPECT_NE(h.debug_text().find("BBMgr_Skip_RGB::ReportBadBlock() ERROR:  badblk#" + std::to_string(bad) +
                                    " found within the block#50~#149 is not allowed\n"),
                std::string::npos);
    }
    EXPECT_NE(h.debug_text().find("RequiredGood Block start=#50, Number of Required good block=#100\n"),
              std::string::npos);
  }
}

std::vector<InitErrorCase> init_errors() {
  std::vector<InitErrorCase> c;
  SchemeJob small = job_for(88, {}, 4);
  small.params.SpareSize = 16;
  c.push_back({"88 small page", small, "Only Large page devices supportted by this BBM now"});
  SchemeJob rgb = job_for(94, {}, 4);
  c.push_back({"94 no start", rgb, "Missed Special Feature 'Required good block area: Start block'"});
  rgb.features["Required good block area: Start block"] = 5;
  c.push_back({"94 no count", rgb, "Missed Special Feature 'Required good block area: Number of blocks'"});
  // Mend: start and count are checked without 32-bit wrap.
  rgb.features["Required good block area: Start block"] = 0xFFFFFFF0u;
  rgb.features["Required good block area: Number of blocks"] = 0x20;
  c.push_back({"94 wrapping area", rgb, "NeededGoodBlock area exceeds device size."});
  SchemeJob rgbsmall = job_for(94, {}, 4);
  rgbsmall.params.SpareSize = 16;
  c.push_back({"94 small page", rgbsmall, "Only Large page devices supportted by this BBM now"});
  SchemeJob pra = job_for(107, {}, 4);
  c.push_back({"107 missing", pra, "Missed Special Feature 'Blocks of Private Area'"});
  pra.features["Blocks of Private Area"] = 1005;
  c.push_back({"107 over range", pra, "the value of 'Blocks of Private Area' is over range!"});
  pra.params.SpareSize = 16;
  c.push_back({"107 small page", pra, "Only Large page devices supportted by this BBM now"});
  SchemeJob zones = job_for(21, {}, 4);
  zones.params.DevBlocks = 512;
  c.push_back({"21 on 512 blocks", zones, "Device does not contain the correct number of blocks for this method"});
  zones.scheme_id = 54;
  c.push_back({"54 on 512 blocks", zones, "Device does not contain the correct number of blocks for this method"});
  return c;
}

TEST(VariantInitialize, RefusedDevicesAndSettings) {
  expect_init_errors(init_errors());
}

// ---- 107: private area -------------------------------------------------------

TEST(PrivateArea, ProgramsAtMostThePrivateAreaOverTheWholeDevice) {
  for (u32 pra : {0u, 33u, 1004u}) {
    SchemeJob job = job_for(107, {{{}, {}, {5}, {}}}, 100);
    job.features["Blocks of Private Area"] = pra;
    SchemeHarness h(job);
    ASSERT_EQ(h.start(), 0) << pra;
    EXPECT_EQ(h.scheme()->NumBlocksProgGet(), pra < 100 ? pra : 100u) << pra;
    EXPECT_NE(h.debug_text().find("Blocks of Private Area=#" + std::to_string(pra) + "\n"), std::string::npos);
  }
}

// ---- 146: EMP structure blocks ----------------------------------------------

TEST(EmpStructureBlocks, BadBlockOneOrZeroFailsTheSocketWithItsText) {
  SchemeHarness h(job_for(146, {{{}, {0}, {1}, {2}}}, 16));
  EXPECT_EQ(h.start(), 0);
  const auto& log = h.event_log();
  // Block 0 twice: the base text, then the MBBS text (index + 1 as the number).
  auto at = [&](const std::string& t) { return std::find(log.begin(), log.end(), t) - log.begin(); };
  EXPECT_LT(at("Block 0 is bad on Skt3"), at("\tMBBS block of DUT2\tis bad\n"));
  EXPECT_TRUE(logged(h, "\tIFBS block of DUT3\tis bad\n"));
  EXPECT_EQ(h.miscompares(), (std::vector<MisCompareCall>{{6, 0x2, 0, 1}, {6, 0x2, 0, 0}, {6, 0x4, 0, 0}}));
  EXPECT_EQ(h.translate(1)[2], 2u);
  EXPECT_EQ(h.translate(2)[3], 3u);
}

// ---- MLC page skipping ---------------------------------------------------------

TEST(MlcPages, FixedPagesOfImageBlockZeroHaveNoData) {
  struct Case {
    u32 id;
    std::vector<u32> skipped;
  };
  for (const Case& c : {Case{98, {2, 3, 4, 5}}, Case{138, {4, 5, 6, 7, 8, 9}}, Case{176, {4, 5, 6, 7, 8, 9}},
                        Case{186, {4, 5, 6, 7, 8, 9}}}) {
    SchemeHarness h(job_for(c.id, {}, 2));
    h.start();
    for (u32 block = 0; block < 2; ++block) {
      for (u32 page = 0; page < kPages; ++page) {
        const auto d = h.page(block, page);
        const bool skip = block == 0 && std::find(c.skipped.begin(), c.skipped.end(), page) != c.skipped.end();
        EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_SHARED);
        for (int s = 0; s < 4; ++s) {
          if (skip) {
            EXPECT_EQ(d.data[s], nullptr) << c.id << " block " << block << " page " << page;
          } else {
            EXPECT_EQ(d.data[s], h.window().beg_data_p + (block * kPages + page) * kPageBytes)
                << c.id << " block " << block << " page " << page;
          }
        }
      }
    }
  }
}

TEST(MlcPages, BlankPagesAreLeftOutOnlyWhileProgramming) {
  SchemeJob job = job_for(139, {}, 2);
  job.image.assign(2 * kPages * kPageBytes, 0xFF);
  job.image[3 * kPageBytes + 2100] = 0xFE;  // page 3: one spare byte differs
  job.image[70 * kPageBytes] = 0x00;         // block 1 page 6
  SchemeHarness h(job);
  h.start();
  u32& op = *h.host().CurrentOpGet();
  op = 3;  // PROGRAM
  EXPECT_EQ(h.page(0, 0).data[0], nullptr);
  EXPECT_NE(h.debug_text().find("Page Skip on Blk = 0, Page = 0\n"), std::string::npos);
  EXPECT_NE(h.page(0, 3).data[0], nullptr);
  EXPECT_NE(h.page(1, 6).data[0], nullptr);
  EXPECT_EQ(h.page(1, 7).data[3], nullptr);
  for (u32 other : {5u, 10u, 13u}) {  // verify, program-verify, read-verify
    op = other;
    EXPECT_NE(h.page(0, 0).data[0], nullptr) << other;
  }
  EXPECT_NE(h.read_page(0, 0), nullptr);
}

// ---- zones -------------------------------------------------------------------

TEST(Zones, LogicalBlocksPerZoneAndBadBlocksMoveOnlyTheirZone) {
  {
    SchemeJob job = job_for(21, {{{10}, {}, {}, {}}});
    job.image.assign(kPageBytes, 0);
    SchemeHarness h(job);
    h.start();
    EXPECT_EQ(h.scheme()->NumBlocksProgGet(), 1001u);
    EXPECT_EQ(h.translate(1000), (std::array<u32, 4>{1001, 1000, 1000, 1000}));
    EXPECT_EQ(h.translate(9)[0], 9u);
    EXPECT_EQ(h.translate(10)[0], 11u);
  }
  for (u32 id : {21u, 54u}) {
    SchemeJob job = job_for(id, {{{10}, {1030}, {}, {}}}, 16);
    job.params.DevBlocks = 2048;
    SchemeHarness h(job);
    h.start();
    const u32 first1 = id == 21 ? 1001 : 1000;  // first logical block of zone 1
    EXPECT_EQ(h.translate(first1), (std::array<u32, 4>{1024, 1024, 1024, 1024})) << id;
    EXPECT_EQ(h.translate(first1 + 6), (std::array<u32, 4>{1030, 1031, 1030, 1030})) << id;
    EXPECT_EQ(h.translate(first1 - 1)[0], id == 21 ? 1001u : 1000u) << id;
  }
}

TEST(Zones, VersionOneFailsASocketWithMoreThan22BadBlocksInAZone) {
  SchemeJob job = job_for(21, {{{}, {}, run(1030, 22), run(1030, 23)}}, 16);
  job.params.DevBlocks = 2048;
  job.params.BlkBadMax = 40;
  SchemeHarness h(job);
  EXPECT_EQ(h.start(), 0);
  EXPECT_TRUE(logged(h, "Too many bad blocks in DUT4 (Zone 1: 23 blks)"));
  EXPECT_EQ(h.miscompares(), (std::vector<MisCompareCall>{{6, 0x8, 0, 1}}));
}

TEST(Zones, VersionOneMarkPosition) {
  SchemeJob job = job_for(21, {}, 4);
  job.features["Bad Block Marker Offset"] = 1;
  {
    SchemeHarness h(job);
    h.initialize();
    EXPECT_EQ(h.mark_offset(), 53u);
  }
  job.params.MainSize = 512;
  job.params.SpareSize = 16;
  SchemeHarness h(job);
  const HostError e = error_of([&] { h.construct(); });
  EXPECT_EQ(e.code, 553u);
  EXPECT_EQ(e.text, "Invalid setting for \"BB Marker Offset\"");
}

// Mend: a zone with more than 24 bad blocks would map its last logical blocks
// onto the next zone's; version 2 fails that socket alone at power-up.
TEST(Zones, VersionTwoFailsAZoneThatCannotHoldItsBlocks) {
  SchemeJob job = job_for(54, {{run(100, 24), run(100, 25), {}, run(1030, 25)}}, 2000);
  job.image.assign(kPageBytes, 0);
  job.params.DevBlocks = 2048;
  job.params.BlkBadMax = 60;
  SchemeHarness h(job);
  EXPECT_EQ(h.start(), 0);
  EXPECT_TRUE(logged(h, "Too many bad blocks in DUT2 (Zone 0: 25 blks)"));
  EXPECT_TRUE(logged(h, "Too many bad blocks in DUT4 (Zone 1: 25 blks)"));
  EXPECT_EQ(h.failed_sockets(), 0xA);
  EXPECT_EQ(h.translate(999)[0], 1023u);
  // The failed sockets no longer stop the job with error 40 at the device end.
  EXPECT_NO_THROW(h.translate(1999));
}

}  // namespace
