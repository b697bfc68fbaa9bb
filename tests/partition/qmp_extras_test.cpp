// The QMP copies with extras: 86 (XOR remap space), 259 (on-chip ECC state),
// 261 (per-socket boot page with SmartMedia codes).
#include <gtest/gtest.h>

#include <cstring>

#include "partition_support.h"

using namespace partition_test;
using scheme_harness::SchemeHarness;

namespace {

// Scheme 86 needs the real block size (64 pages) for its remap space.
scheme_harness::SchemeJob broadcom_job(const Layout& layout) {
  scheme_harness::SchemeJob job;
  job.scheme_id = 86;
  job.params.ImgBlocks = 16;
  job.features = partition_features(layout);
  return job;
}

TEST(Broadcom, PartitionsLieInTheReversedGroupSpace) {
  auto job = broadcom_job({{0, 31, 30}, {32, 1023, 900}});
  job.bad_blocks[1] = {993};        // remap number 1
  job.bad_blocks[2] = {5, 1000};    // remap numbers 997 and 8: sorted 8, 997
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  EXPECT_EQ(h.translate(0)[0], 992u);
  EXPECT_EQ(h.translate(29)[0], 1021u);
  EXPECT_EQ(h.translate(1)[1], 994u);
  EXPECT_EQ(h.translate(29)[1], 1022u);
  EXPECT_EQ(h.translate(32)[0], 960u);
  EXPECT_EQ(h.translate(992)[0], 0u);  // remap 992 is block 0
  EXPECT_EQ(h.translate(8)[2], 9u ^ 992u);  // remap 8 (block 1000) skipped
  EXPECT_EQ(h.scheme()->HasSpecialBBmark(), 0);
  EXPECT_EQ(h.scheme()->GetSpecialBBmark(), nullptr);
  // Gap clearing in remap numbers, as the template does.
  Calls want;
  want.apply(13).out_down(1023, 932).apply().out_down(31, 30).apply().apply();
  expect_calls(flag_calls(h.vhost()), want.v);
}

TEST(Broadcom, BadBlocksSkippedInSortedRemapOrder) {
  auto job = broadcom_job({{0, 999, 900}});
  job.bad_blocks[2] = {5, 1000};  // remap numbers 997 and 8
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  EXPECT_EQ(h.translate(7)[2], 7u ^ 992u);
  EXPECT_EQ(h.translate(8)[2], 9u ^ 992u);      // remap 8 skipped
  EXPECT_EQ(h.translate(995)[2], 996u ^ 992u);
  EXPECT_EQ(h.translate(996)[2], 998u ^ 992u);  // remap 997 skipped
}

TEST(Broadcom, TooManyBadBlocksUsesTheDutLine) {
  auto job = broadcom_job({{0, 31, 30}, {32, 1023, 900}});
  job.bad_blocks[0] = {992, 993, 994};  // remap 0, 1, 2: three bad, two spare
  SchemeHarness h(job);
  EXPECT_EQ(h.start(), 0);
  EXPECT_EQ(h.failed_sockets(), 0x1);
  EXPECT_TRUE(logged(h, "Not enough blocks in partition 0 on DUT4 \n"));
}

TEST(MixedEcc, OnChipEccFromPartitionTwoOn) {
  auto job = device_job(259);
  job.features = partition_features({{0, 39, 30}, {40, 1023, 900}});
  for (u32 b = 10; b < 21; ++b) job.bad_blocks[1].push_back(b);
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  EXPECT_EQ(h.scheme()->QueryExpOnChipECCState(0), 0);
  EXPECT_EQ(h.scheme()->QueryExpOnChipECCState(39), 0);
  EXPECT_EQ(h.scheme()->QueryExpOnChipECCState(40), 15);
  EXPECT_EQ(h.scheme()->QueryExpOnChipECCState(1023), 15);
  EXPECT_EQ(h.scheme()->HasSpecialBBmark(), 0);
  EXPECT_TRUE(logged(h, "Not enough blocks in partition 0 on SKT 3 \n"));
  const auto page = h.page(3, 1);
  EXPECT_EQ(page.mode, BadBlockMgr::DATA_MODE_SHARED);
  EXPECT_EQ(h.window_offset(page.data[0]), (3u * 2 + 1) * 2112);
}

// ---- 261: the boot page --------------------------------------------------------------

scheme_harness::SchemeJob boot_job() {
  auto job = device_job(261);
  job.features = partition_features({{0, 15, 10}, {40, 1023, 900}});
  // Image block 0 page 0: piece 1 all zero but its first byte 1, piece 2
  // erased, the image's spare bytes zero (not used).
  job.image.assign(2112, 0x00);
  job.image[256] = 0x01;
  std::memset(job.image.data() + 512, 0xFF, 256);
  return job;
}

TEST(SkipEccBl, BootPageCarriesEachSocketsMapAndItsCodes) {
  auto job = boot_job();
  job.bad_blocks[1] = {2};
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  const auto page = h.page(0, 0);
  ASSERT_EQ(page.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
  for (int s = 0; s < 4; ++s) {
    SCOPED_TRACE("socket index " + std::to_string(s));
    const uchar* p = page.data[s];
    ASSERT_NE(p, nullptr);
    for (u32 i = 0; i < 32; ++i) {
      // Logical blocks 1 .. 15 in partition 1 (10 data + 5 spare), 16 .. 32 outside.
      u32 want = i + 1 <= 15 ? i + 1 : 0xFF;
      if (s == 1 && i + 1 <= 15) want = i + 1 >= 2 ? i + 2 : i + 1;
      ASSERT_EQ(p[8 + i], want) << "main byte " << 8 + i;
    }
    EXPECT_EQ(p[0], 0x00);
    EXPECT_EQ(p[256], 0x01);
    const uchar* spare = p + 2048;
    EXPECT_EQ(spare[4], 0xAA);
    EXPECT_EQ(spare[5], 0xAA);
    EXPECT_EQ(spare[6], 0xAB);
    EXPECT_EQ(spare[7], 0xFF);
    EXPECT_EQ(spare[8], 0xFF);
    EXPECT_EQ(spare[9], 0xFF);
    EXPECT_EQ(spare[10], 0xFF);
    for (u32 b = 32; b < 64; ++b) EXPECT_EQ(spare[b], 0xFF) << "spare byte " << b;
  }
  EXPECT_NE(page.data[0], page.data[1]);
  EXPECT_NE(std::memcmp(page.data[0], page.data[1], 2112), 0);
  // Every other page is the shared image page.
  const auto other = h.page(0, 1);
  EXPECT_EQ(other.mode, BadBlockMgr::DATA_MODE_SHARED);
  EXPECT_EQ(h.window_offset(other.data[0]), 2112u);
}

TEST(SkipEccBl, BootPageNeedsATwoKilobyteMainArea) {
  auto job = boot_job();
  job.params.MainSize = 512;
  job.params.SpareSize = 16;
  job.params.ImgBlocks = 2;
  job.image.clear();
  const HostError e = initialize_error(job);
  EXPECT_EQ(e.code, 553u);
  EXPECT_EQ(e.text, "Page Size is not supported");
}

}  // namespace
