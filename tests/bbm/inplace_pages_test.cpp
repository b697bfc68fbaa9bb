// The re-mark block of scheme 238 and the block map of scheme 247: pages built
// in place in the image window or per socket, byte for byte against pages
// written out by hand.
#include <gtest/gtest.h>

#include <cstring>

#include "bbm/BBMgr_MTK6516.h"
#include "skip_test_util.h"

using namespace skip_test;
using scheme_harness::MisCompareCall;

namespace {

// 64 blocks, reserve 4: the re-mark block is logical 60, on physical block 63.
SchemeJob small_device(u32 id, const Lists& bad, u32 img = 64) {
  SchemeJob job = job_for(id, bad, img);
  job.params.DevBlocks = 64;
  job.params.BlkBadMax = 4;
  return job;
}

std::vector<u8> mark_page(u32 zero_at) {
  std::vector<u8> p(kPageBytes, 0xFF);
  const char* t = "RE-MARK BAD BLOCK MECHANISM IS ENABLED!!";
  std::memcpy(p.data(), t, 41);  // with its zero byte
  p[zero_at] = 0;
  return p;
}

TEST(RemarkBlock, PagesOfTheRemarkBlock) {
  SchemeHarness h(small_device(238, {{{5, 40}, {}, {63}, {}}}));
  ASSERT_EQ(h.start(), 0);
  ASSERT_EQ(h.scheme()->NumBlocksProgGet(), 61u);
  EXPECT_EQ(h.translate(60), (std::array<u32, 4>{63, 63, 63, 63}));
  EXPECT_EQ(h.translate(59), (std::array<u32, 4>{61, 59, 59, 59}));
  EXPECT_EQ(h.scheme()->NeedBBMStyleErase(), 1);

  const u8* window = h.window().beg_data_p;
  for (u32 page = 0; page < kPages; ++page) {
    const auto d = h.page(60, page);
    const std::string where = "page " + std::to_string(page);
    if (page == 63) {
      ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
      std::vector<u8> list0(kPageBytes, 0), list2(kPageBytes, 0), none(kPageBytes, 0);
      const u8 l0[] = {0, 0, 0, 5, 0, 0, 0, 40};
      std::copy(l0, l0 + 8, list0.begin());
      const u8 l2[] = {0, 0, 0, 63};
      std::copy(l2, l2 + 4, list2.begin());
      EXPECT_TRUE(same_bytes(d.data[0], list0, where + " socket 0"));
      EXPECT_TRUE(same_bytes(d.data[1], none, where + " socket 1"));
      EXPECT_TRUE(same_bytes(d.data[2], list2, where + " socket 2"));
      continue;
    }
    ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_SHARED) << where;
    // Built in place: the pointer is the window's own page.
    ASSERT_EQ(d.data[0], window + (60 * kPages + page) * kPageBytes) << where;
    const bool text = page == 0 || page == 1 || page == 60 || page == 62;
    EXPECT_TRUE(same_bytes(d.data[0], text ? mark_page(2048 + 48) : std::vector<u8>(kPageBytes, 0xFF), where));
  }
}

TEST(RemarkBlock, MarkPositionFeature) {
  for (auto [value, zero_at] : {std::pair{0x0FFFFFFFu, 2096u}, std::pair{3u, 2054u}, std::pair{0u, 2048u}}) {
    SchemeJob job = small_device(238, {});
    job.features["BB: mark position"] = value;
    SchemeHarness h(job);
    h.start();
    EXPECT_TRUE(same_bytes(h.page(60, 1).data[0], mark_page(zero_at), "value " + hex(value)));
  }
  // Mend: a position past the page is refused.
  SchemeJob job = small_device(238, {});
  job.features["BB: mark position"] = 32;
  expect_init_errors({{"past the page", job, "Unexpected setting for BB: mark position"}});
}

TEST(RemarkBlock, BeforeAnyPowerUpTheLastPageIsTheImage) {
  SchemeHarness h(small_device(238, {}));
  h.initialize();
  const auto d = h.page(60, 63);
  EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_SHARED);
  EXPECT_EQ(d.data[0], h.window().beg_data_p + (60 * kPages + 63) * kPageBytes);
  EXPECT_EQ(d.data[0][1], 60);  // the counter image names its block
}

// Mend: each socket's list page is cleared before it is built, so a shorter
// list of a later power-up leaves no stale entries behind.
TEST(RemarkBlock, ListPageHoldsNoStaleEntries) {
  SchemeHarness h(small_device(238, {{{5, 40}, {}, {}, {}}}));
  h.start();
  h.page(60, 63);
  BadBlockMgr* s = h.scheme();
  s->NewDevicesNotify();
  s->ReportBadBlock(0x1, 9);
  s->PostBadBlockInfo();
  s->BadBlocksReadNotify();
  std::vector<u8> want(kPageBytes, 0);
  want[3] = 9;
  EXPECT_TRUE(same_bytes(h.page(60, 63).data[0], want, "socket 0"));
}

// Mend: with exactly the reserve of bad blocks (the last block good) the last
// image block would land on the re-mark block; that socket alone is failed.
TEST(RemarkBlock, ExactlyTheReserveWouldShareTheRemarkBlock) {
  SchemeHarness h(small_device(238, {{{}, {1, 2, 3, 4}, {1, 2, 3, 63}, {1, 2, 3}}}));
  EXPECT_EQ(h.start(), 0);
  EXPECT_TRUE(logged(h, "To many bad blocks on Skt3, need:5 blocks"));
  EXPECT_EQ(h.miscompares(), (std::vector<MisCompareCall>{{6, 0x2, 0, 1}}));
  EXPECT_EQ(h.translate(59), (std::array<u32, 4>{59, 63, 62, 62}));
}

TEST(RemarkBlock, InitializeAddsTheRemarkBlockToTheProgramSet) {
  SchemeHarness h(small_device(238, {}));
  h.construct();
  h.host().BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, 60, false);
  h.initialize();
  EXPECT_TRUE(h.host().BlockFlagGet(FlashProgAPI::BLOCK_FLAG_PROGRAM, 60));
  EXPECT_NE(h.debug_text().find("BBMgr_MTK6516::Initialize\n"), std::string::npos);
  h.power_up();
  EXPECT_NE(h.debug_text().find("MARK = RE-MARK BAD BLOCK MECHANISM IS ENABLED!!\nm_bSetBBTable = 1\n"),
            std::string::npos);
}

// ---- 247: block map ----------------------------------------------------------

TEST(BlockMap, MapPagePerSocketAndErasedRestOfBlockZero) {
  // 64 blocks, reserve 4: 60 map entries.
  SchemeHarness h(small_device(247, {{{3, 10}, {}, {0x3F}, {}}}, 8));
  ASSERT_EQ(h.start(), 0);
  const auto d = h.page(0, 0);
  ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
  for (int s = 0; s < 4; ++s) {
    std::vector<u8> want(kPageBytes, 0xFF);
    std::vector<u32> bad = s == 0 ? std::vector<u32>{3, 10} : s == 2 ? std::vector<u32>{63} : std::vector<u32>{};
    const std::vector<u32> map = good_blocks(bad, 60);
    for (u32 i = 0; i < 60 - bad.size(); ++i) {
      want[2 * i] = u8(map[i] >> 8);
      want[2 * i + 1] = u8(map[i]);
    }
    EXPECT_TRUE(same_bytes(d.data[s], want, "socket " + std::to_string(s)));
  }
  // Socket 0: entries 0, 1, 2, 4, ..., 9, 11: byte 6 holds entry 3 = block 4.
  EXPECT_EQ(d.data[0][7], 4);
  EXPECT_EQ(d.data[0][2 * 58], 0xFF);
  for (u32 page : {1u, 5u, 63u}) {
    const auto p = h.page(0, page);
    EXPECT_EQ(p.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
    EXPECT_EQ(p.data[0], h.window().beg_data_p + page * kPageBytes) << page;
    EXPECT_EQ(p.data[3], p.data[0]);
    EXPECT_TRUE(same_bytes(p.data[0], std::vector<u8>(kPageBytes, 0xFF), "page " + std::to_string(page)));
  }
  EXPECT_EQ(h.page(1, 0).data[0][1], 1);  // later blocks keep the image
}

TEST(BlockMap, WholeDeviceMapOfTheRealDevice) {
  SchemeHarness h(job_for(247, {{{3, 10}, {}, {}, {}}}, 2));
  h.start();
  const u8* p0 = h.page(0, 0).data[0];
  const u8* p1 = h.page(0, 0).data[1];
  // 1,004 entries without bad blocks, 1,002 with two; then 0xFF.
  EXPECT_EQ(p1[2 * 1003], 0x03);
  EXPECT_EQ(p1[2 * 1003 + 1], 0xEB);
  EXPECT_EQ(p1[2 * 1004], 0xFF);
  EXPECT_EQ(p0[2 * 1001 + 1], u8(1003));
  EXPECT_EQ(p0[2004], 0xFF);
}

TEST(BlockMap, EndBlockLeavesTheProgramSet) {
  // The host's block sets span the image window: the whole device here.
  SchemeJob job = job_for(247, {});
  job.image.assign(kPageBytes, 0);
  job.features["Special partition end block"] = 512;
  SchemeHarness h(job);
  h.construct();
  h.host().BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, 0, false);
  h.initialize();
  FlashProgAPI& host = h.host();
  EXPECT_TRUE(host.BlockFlagGet(FlashProgAPI::BLOCK_FLAG_PROGRAM, 0));
  EXPECT_TRUE(host.BlockFlagGet(FlashProgAPI::BLOCK_FLAG_PROGRAM, 511));
  for (u32 b = 512; b < 1024; ++b) ASSERT_FALSE(host.BlockFlagGet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b)) << b;
}

// Mend: a map that cannot fit the page is refused.
TEST(BlockMap, MapLongerThanThePageIsRefused) {
  SchemeJob job = job_for(247, {}, 2);
  job.params.DevBlocks = 1100;
  job.params.BlkBadMax = 0;
  expect_init_errors({{"1,100 entries", job, "Bad block list does not fit its page"}});
}

}  // namespace

namespace {

// Mend: block numbers kept in 32 bits. A 16-bit end block of 65,541 would be
// block 5 and take blocks 5 to 1,023 out of the program set.
TEST(BlockMap, EndBlockBeyond16Bits) {
  SchemeJob job = job_for(247, {});
  job.image.assign(kPageBytes, 0);
  job.features["Special partition end block"] = 65536 + 5;
  SchemeHarness h(job);
  h.initialize();
  for (u32 b = 0; b < 1024; ++b) ASSERT_TRUE(h.host().BlockFlagGet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b)) << b;
}

// Mend: the re-mark block's logical number kept in 32 bits (a device with
// more than 65,536 logical blocks; tiny pages keep the window small).
TEST(RemarkBlock, RemarkBlockNumberBeyond16Bits) {
  SchemeJob job = job_for(238, {}, 65537);
  job.params.DevBlocks = 70000;
  job.params.BlkBadMax = 4;
  job.params.PagesPerBlock = 1;
  job.params.MainSize = 16;
  job.params.SpareSize = 2;
  job.features["BB: mark position"] = 0;
  job.image.assign(18, 0);
  SchemeHarness h(job);
  h.start();
  ASSERT_EQ(h.scheme()->NumBlocksProgGet(), 65538u);
  EXPECT_EQ(h.translate(65537), (std::array<u32, 4>{69999, 69999, 69999, 69999}));
  EXPECT_EQ(h.translate(1), (std::array<u32, 4>{1, 1, 1, 1}));
}

// Mend: the default mark position must also lie inside the page.
TEST(RemarkBlock, DefaultMarkPositionPastASmallPageIsRefused) {
  SchemeJob job = job_for(238, {}, 4);
  job.params.MainSize = 512;
  job.params.SpareSize = 16;
  expect_init_errors({{"512 + 16", job, "Unexpected setting for BB: mark position"}});
}

}  // namespace
