// Scheme 232 in whole jobs: a small IM image programmed on four sockets with
// different factory bad blocks leaves the re-mark page in each socket's last
// good block and the rebuilt pages in the sector layout; a second job on
// those devices with "bad block detection" finds them re-marked; re-marked
// and fresh devices together fail the re-marked ones.
#include <gtest/gtest.h>

#include "e2e/e2e_support.h"
#include "fsimage/mtk_support.h"
#include "fsimage/v310_support.h"

namespace e2e {
namespace {

using v310_test::ImSpec;

// Factory bad blocks by operator socket number: none; the last block and a
// region-A data block; a CBR block and a region-B data block; a boot
// position and region A's top map entry.
const std::array<std::vector<std::uint32_t>, 4> kBad = {{{}, {101, 1023}, {6, 202}, {4, 109}}};
const std::uint32_t kRemarkBlock[4] = {1023, 1022, 1023, 1023};
const std::uint32_t kCbrBlock[4] = {6, 6, 8, 7};  // physical block of logical 5
const std::uint32_t kCodeFirst[4] = {6, 6, 6, 7};  // L on the CBR page

ImSpec Spec() {
  ImSpec s;
  s.pages = kPages;
  return s;
}

vprog::Job V310Job(const std::vector<std::string>& ops) {
  const ImSpec spec = Spec();
  vprog::Job job = BaseJob(spec.blocks, ops);
  job.features["Bad block handling type"] = 232;
  job.image.bytes = v310_test::BuildImage(spec);
  // The blocks the image lands on, the spare pools and the last good blocks.
  job.erase_blocks.blocks.clear();
  for (std::uint32_t b = 0; b < 1024; ++b)
    if (b < 20 || (b >= 100 && b < 110) || (b >= 200 && b < 208) || b >= 1021) job.erase_blocks.blocks.push_back(b);
  return job;
}

void AddBadBlocks(vprog::Job& job, int n) {
  for (std::uint32_t b : kBad[n - 1]) Socket(job, n).bad_blocks.push_back({b, {0, 1}, {0}, 0x00});
}

// A re-marked device as the next job finds it: its bad blocks read 0 at the
// indicator word too.
std::vector<std::uint8_t> AsFound(std::vector<std::uint8_t> dump, int n) {
  for (std::uint32_t b : kBad[n - 1]) dump[At(b, 0, 512)] = dump[At(b, 0, 513)] = 0x00;
  return dump;
}

void ExpectRemarked(const std::vector<std::uint8_t>& dump, int n, const std::vector<std::uint8_t>& image) {
  std::vector<std::uint8_t> want(kPageBytes, 0xFF);
  std::memcpy(want.data(), "REMARKED BLOCK", 14);
  want[512] = 0x34;
  want[513] = 0x12;
  EXPECT_TRUE(mtk_test::same_page(dump.data() + At(kRemarkBlock[n - 1], 0), want)) << "re-mark page, socket " << n;
  EXPECT_TRUE(mtk_test::same_page(dump.data() + At(kRemarkBlock[n - 1], 1), std::vector<std::uint8_t>(kPageBytes, 0xFF)))
      << "re-mark block page 1, socket " << n;
  const auto cbr = v310_test::Rebuilt(image.data() + At(5, 0), {{64, kCodeFirst[n - 1]}});
  EXPECT_TRUE(mtk_test::same_page(dump.data() + At(kCbrBlock[n - 1], 0), cbr)) << "CBR page, socket " << n;
  const auto data = v310_test::Sectors(image.data() + At(22, 3));
  EXPECT_TRUE(mtk_test::same_page(dump.data() + At(100, 3), data)) << "FS data page, socket " << n;
}

// The first job on fresh devices: the re-mark page lands in each socket's
// last good block, the rebuilt and converted pages around it.
JobRun FirstJob() {
  vprog::Job first = V310Job({"Initialize", "PowerUp", "Program", "Verify", "PowerDown"});
  for (int n = 1; n <= 4; ++n) AddBadBlocks(first, n);
  JobRun one = RunJob(first);
  EXPECT_EQ(one.Result("Program"), 0u) << one.Describe();
  EXPECT_EQ(one.Result("Verify"), 0u) << one.Describe();
  for (int n = 1; n <= 4; ++n) ExpectRemarked(one.dump[n - 1], n, first.image.bytes);
  return one;
}

// One power-up: each scan reads page 0 of every block twice.
const std::vector<std::string> kScanOnly = {"Initialize", "PowerUp"};

// The same devices again: the page check finds every socket re-marked and
// takes the blocks whose indicator reads otherwise as its bad blocks.
TEST(MtkWctV310Job, SecondJobFindsTheDevicesRemarked) {
  const JobRun one = FirstJob();
  vprog::Job second = V310Job(kScanOnly);
  second.features["bad block detection"] = 1;
  for (int n = 1; n <= 4; ++n) {
    AddBadBlocks(second, n);
    Socket(second, n).contents = AsFound(one.dump[n - 1], n);
  }
  JobRun two = RunJob(second);
  EXPECT_FALSE(two.LogHas("BB mark style As error met\n")) << two.Describe();
  EXPECT_TRUE(two.result.miscompares.empty()) << two.Describe();
  EXPECT_TRUE(two.LogHas("Skt1 bad blocks= < 0>")) << two.Describe();
  EXPECT_TRUE(two.LogHas("Skt2 bad blocks= < 2> 101, 1023,")) << two.Describe();
  EXPECT_TRUE(two.LogHas("Skt3 bad blocks= < 2> 6, 202,")) << two.Describe();
  EXPECT_TRUE(two.LogHas("Skt4 bad blocks= < 2> 4, 109,")) << two.Describe();
}

// Sockets 1 and 3 re-marked, 2 and 4 fresh: 1 and 3 (indexes 3 and 1) fail;
// the fresh ones go on with their factory marks.
TEST(MtkWctV310Job, RemarkedAndFreshSocketsTogether) {
  const JobRun one = FirstJob();
  vprog::Job mixed = V310Job(kScanOnly);
  mixed.features["bad block detection"] = 2;
  for (int n = 1; n <= 4; ++n) {
    AddBadBlocks(mixed, n);
    if (n == 1 || n == 3) Socket(mixed, n).contents = AsFound(one.dump[n - 1], n);
  }
  JobRun three = RunJob(mixed);
  EXPECT_TRUE(three.LogHas("BYTE 10 will to disable re-program ones\n")) << three.Describe();
  EXPECT_TRUE(three.LogHas("Use BBMARK_DEFAULT BB mark style As error met\n")) << three.Describe();
  const auto fails = three.MisComparesOf(3);
  ASSERT_EQ(fails.size(), 1u) << three.Describe();
  EXPECT_EQ(fails[0].mask, 0xA);
  EXPECT_EQ(fails[0].address, 0u);
  EXPECT_EQ(fails[0].expected, 1u);
  EXPECT_TRUE(three.LogHas("Skt2 bad blocks= < 2> 101, 1023,")) << three.Describe();
  EXPECT_TRUE(three.LogHas("Skt1 bad blocks= <disabled> ")) << three.Describe();
}

}  // namespace
}  // namespace e2e
