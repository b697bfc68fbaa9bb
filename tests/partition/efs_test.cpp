// The EFS schemes 9, 56 and 43: code part from block 0, EFS part moved from the
// image's EFS start to the device's, the padding checks and 43's erase-set edits.
#include <gtest/gtest.h>

#include "partition_support.h"

using namespace partition_test;
using scheme_harness::SchemeHarness;

namespace {

// Code 100 blocks, image EFS at 100, device EFS at 120: padding 20.
scheme_harness::SchemeJob efs_job(u32 id, u32 code = 100, u32 image_fs = 100, u32 device_fs = 120) {
  auto job = device_job(id);
  job.params.BlkBadMax = 30;
  job.features["EFS: Boot/Code Partition Size"] = code;
  job.features["EFS: Image Start block"] = image_fs;
  job.features["EFS: Device Start block"] = device_fs;
  return job;
}

std::vector<u32> range(u32 from, u32 count) {
  std::vector<u32> v;
  for (u32 i = 0; i < count; ++i) v.push_back(from + i);
  return v;
}

TEST(Efs, PresetsMapTheCodePartAndLeaveTheRestAlone) {
  for (u32 id : {9u, 56u, 43u}) {
    SCOPED_TRACE("scheme " + std::to_string(id));
    auto job = device_job(id);
    job.bad_blocks[1] = {3, 4, 700};
    SchemeHarness h(job);
    ASSERT_EQ(h.start(), 0);
    EXPECT_EQ(h.translate(0)[1], 0u);
    EXPECT_EQ(h.translate(3)[1], 5u);
    EXPECT_EQ(h.translate(899)[1], 902u);
    EXPECT_EQ(h.translate(899)[0], 899u);
    Calls want;
    want.out_up(900, 1022);
    // Scheme 43 goes on skipping through the gap: socket index 1 reaches the
    // device EFS start three blocks early.
    if (id == 43) want.erase_out(1020).erase_out(1021).erase_out(1022);
    expect_calls(flag_calls(h.vhost()), want.v);
    if (id != 43) {
      EXPECT_EQ(h.translate(900), (std::array<u32, 4>{NONE, NONE, NONE, NONE}));
    }
  }
}

TEST(Efs, PaddingAbsorbsTheCodePartsBadBlocks) {
  for (u32 id : {9u, 56u, 43u}) {
    SCOPED_TRACE("scheme " + std::to_string(id));
    auto job = efs_job(id);
    job.bad_blocks[0] = range(0 + 1, 20);   // 20 in blocks 1..20: accepted
    job.bad_blocks[3] = range(50, 21);      // 21 before the device EFS start: rejected
    SchemeHarness h(job);
    ASSERT_EQ(h.start(), 0);
    EXPECT_EQ(h.failed_sockets(), 0x8);
    const std::string line =
        id == 56 ? "Reserved block array too small, need:21 blocks on DUT1 \n"
                 : "There are too many bad blocks before the FS start on the device need:20 blocks of padding on DUT1 \n";
    EXPECT_TRUE(logged(h, line));
    EXPECT_EQ(h.translate(99)[0], 119u);  // the code part ends at the device EFS start
    EXPECT_EQ(h.translate(100)[0], 120u);
    EXPECT_EQ(h.translate(100)[1], 120u);
    EXPECT_EQ(h.translate(150)[1], 170u);
  }
}

TEST(Efs, BadDeviceFsStartBlock) {
  for (u32 id : {9u, 56u, 43u}) {
    SCOPED_TRACE("scheme " + std::to_string(id));
    auto job = efs_job(id);
    job.bad_blocks[2] = {120, 121};
    SchemeHarness h(job);
    ASSERT_EQ(h.start(), 0);
    if (id == 9) {
      EXPECT_EQ(h.failed_sockets(), 0x4);
      EXPECT_TRUE(logged(h, "Device FS Start block is bad on DUT 2."));
    } else {
      EXPECT_EQ(h.failed_sockets(), 0);
      EXPECT_EQ(h.translate(100)[2], 122u);
    }
  }
}

TEST(Efs, Msm6280CountsEveryBadBlockAgainstThePadding) {
  auto job = efs_job(56);
  job.bad_blocks[1] = range(500, 21);  // all in the EFS part
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  EXPECT_EQ(h.failed_sockets(), 0x2);
  EXPECT_TRUE(logged(h, "Reserved block array too small, need:21 blocks on DUT3 \n"));
}

TEST(Efs, GapUnmappedAndEqualStartsAccepted) {
  {
    SchemeHarness h(efs_job(9, 80, 100, 120));
    ASSERT_EQ(h.start(), 0);
    EXPECT_EQ(h.translate(90), (std::array<u32, 4>{NONE, NONE, NONE, NONE}));
    EXPECT_EQ(h.translate(100)[0], 120u);
  }
  SchemeHarness h(efs_job(9, 100, 120, 120));
  ASSERT_EQ(h.start(), 0);
  EXPECT_EQ(h.translate(120)[0], 120u);
}

TEST(Efs, InitializeErrors) {
  struct Row {
    const char* name;
    u32 code, image_fs, device_fs;
    const char* text;
  };
  const std::vector<Row> rows = {
      {"device EFS below image EFS", 100, 130, 120, "Device FS start is less than the Image FS start."},
      {"code part beyond the device EFS start", 130, 100, 120,
       "Unexpected setting for EFS: Boot/Code Partition Size"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const HostError e = initialize_error(efs_job(9, r.code, r.image_fs, r.device_fs));
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.text, r.text);
    EXPECT_EQ(e.file, "BBMgr_QualcommEFS.cpp");
  }
}

TEST(Efs, EfsPartPastTheLastBlockFailsOnlyThatSocket) {
  // 1,004 logical blocks; the EFS part moves 10 blocks up: 1003 -> 1013, plus
  // one per bad block behind the EFS start.
  for (u32 id : {9u, 56u, 43u}) {
    SCOPED_TRACE("scheme " + std::to_string(id));
    auto job = efs_job(id, 100, 500, 510);
    job.params.BlkBadMax = 20;
    job.bad_blocks[0] = range(600, 10);  // 1003 -> 1023: still inside
    job.bad_blocks[1] = range(600, 11);  // 1003 -> 1024: past the end
    SchemeHarness h(job);
    ASSERT_EQ(h.start(), 0);
    EXPECT_EQ(h.failed_sockets(), 0x2);
    EXPECT_TRUE(logged(h, "EFS part exceeds device size on DUT3 \n"));
    EXPECT_EQ(h.translate(1003)[0], 1023u);
  }
}

TEST(Efs, DefaultsComeBackAtEveryInitialize) {
  auto job = efs_job(9, 100, 100, 120);
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  auto& features = const_cast<host::HostConfig&>(h.vhost().config()).features;
  features.erase("EFS: Boot/Code Partition Size");
  features.erase("EFS: Image Start block");
  features.erase("EFS: Device Start block");
  h.scheme()->Initialize();
  h.power_up();
  EXPECT_EQ(h.translate(899)[0], 899u);
  EXPECT_EQ(h.translate(950), (std::array<u32, 4>{NONE, NONE, NONE, NONE}));
}

TEST(SkipEfs, GapKeepsSkippingAndLeavesTheEraseSetWhereItReachesTheEfsStart) {
  auto job = efs_job(43, 100, 130, 120);
  job.features["EFS: Image Start block"] = 110;  // must not exceed the device EFS start
  job.bad_blocks[0] = {5};
  job.bad_blocks[2] = {5, 115};
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  // Socket 0: the gap continues at 101; image block 109 lands on 110.
  EXPECT_EQ(h.translate(100)[0], 101u);
  EXPECT_EQ(h.translate(109)[0], 110u);
  EXPECT_EQ(h.translate(109)[1], 109u);
  EXPECT_EQ(h.translate(110)[0], 120u);
  Calls want;
  want.out_up(100, 109);
  expect_calls(flag_calls(h.vhost()), want.v);  // nothing reaches 120: no erase edits
}

TEST(SkipEfs, EraseSetEditsPerSocket) {
  auto job = efs_job(43, 100, 120, 120);  // padding 20, the whole gap image 100..119
  job.bad_blocks[0] = {5};
  job.bad_blocks[2] = {5, 110};
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  Calls want;
  want.out_up(100, 119);
  want.erase_out(119);                        // socket index 0: one block pushed out
  want.erase_out(118).erase_out(119);          // socket index 2: two
  expect_calls(flag_calls(h.vhost()), want.v);
  EXPECT_EQ(h.translate(118)[0], 119u);
  EXPECT_EQ(h.translate(119), (std::array<u32, 4>{NONE, 119, NONE, 119}));
  EXPECT_EQ(h.translate(117)[2], 119u);
  EXPECT_EQ(h.translate(118)[2], NONE);
}

}  // namespace
