// MTK schemes 99 and 157 in whole jobs on four sockets with different
// factory bad blocks: every programmed page, table pages included, byte for
// byte in each socket's dump at the physical block the scheme chose.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "e2e/e2e_support.h"
#include "fsimage/mtk_support.h"

namespace e2e {
namespace {

using mtk_test::MtkLayout;

// Expected bytes of page `page` of logical block `block` on one socket, or
// the image page when the scheme leaves it alone.
using PageRule = std::function<std::vector<std::uint8_t>(std::uint32_t block, std::uint32_t page,
                                                         const std::vector<std::uint8_t>& imagePage)>;

struct MtkRun {
  vprog::Job job;
  JobRun run;
};

MtkRun RunMtkJob(std::uint32_t scheme, const MtkLayout& layout, std::uint32_t version, std::uint32_t featureSet,
           std::uint32_t imageBlocks, std::uint32_t listBlock, const std::vector<std::uint32_t>& list,
           const std::array<std::vector<std::uint32_t>, 4>& bad) {
  vprog::Job job = BaseJob(imageBlocks, {"Initialize", "PowerUp", "Program", "Verify", "PowerDown"});
  job.features = mtk_test::mtk_features(layout, scheme == 157, version, featureSet);
  job.features["Bad block handling type"] = scheme;
  for (std::uint32_t k = 0; k < list.size(); ++k)
    for (int b = 0; b < 4; ++b)
      job.image.bytes[At(listBlock, 0, 4 * k + b)] = static_cast<std::uint8_t>(list[k] >> 8 * b);
  for (int n = 1; n <= 4; ++n)
    for (std::uint32_t b : bad[n - 1]) Socket(job, n).bad_blocks.push_back({b, {0, 1}, {0}, 0x00});
  JobRun run = RunJob(job);
  return {std::move(job), std::move(run)};
}

// Every page of the programmed logical blocks in the dump of operator socket n.
void ExpectDump(const MtkRun& r, int n, const std::vector<std::uint32_t>& map, const std::vector<std::uint32_t>& blocks,
                const PageRule& rule) {
  const auto& dump = r.run.dump[n - 1];
  ASSERT_EQ(dump.size(), Geometry::DEVICE_BYTES) << "socket " << n;
  for (std::uint32_t l : blocks) {
    ASSERT_NE(map[l], mtk_test::NONE) << "logical block " << l;
    for (std::uint32_t p = 0; p < kPages; ++p) {
      const std::vector<std::uint8_t> image(r.job.image.bytes.begin() + At(l, p), r.job.image.bytes.begin() + At(l, p + 1));
      const auto want = rule(l, p, image);
      EXPECT_TRUE(mtk_test::same_page(dump.data() + At(map[l], p), want))
          << "socket " << n << ", logical block " << l << " on physical block " << map[l] << ", page " << p;
    }
  }
}

std::vector<std::uint32_t> Range(std::uint32_t from, std::uint32_t to) {
  std::vector<std::uint32_t> v;
  for (std::uint32_t b = from; b < to; ++b) v.push_back(b);
  return v;
}

void ExpectCleanJob(const JobRun& run) {
  EXPECT_EQ(run.Result("Program"), 0u) << run.Describe();
  EXPECT_EQ(run.Result("Verify"), 0u) << run.Describe();
  EXPECT_TRUE(run.result.miscompares.empty()) << run.Describe();
}

// Scheme 99: boot 0-1, partition 2 at 2 (block table, partition table page),
// partition 3 at 4 (block table), the file system from 8 in two regions with
// 6 blocks, 3 of them in each region; pattern blocks 14 and 15.
TEST(MtkFileTransJob, Scheme99TablePagesInEverySocket) {
  const MtkLayout layout = {{0, 2, 1, 0}, {2, 2, 1, 1}, {4, 3, 1, 1}, {8, 512, 0, 6}};
  std::vector<std::uint32_t> list;
  for (std::uint32_t k = 0; k < 6; ++k) list.push_back(k < 3 ? k : 244 + k);
  // By operator socket number: none; a bad code block and one in region 0;
  // region 0's first block and region 1's first two; a bad block in partition
  // 3 (its last table entry names a gap block left unmapped) and in region 1.
  const std::array<std::vector<std::uint32_t>, 4> bad = {{{}, {1, 10}, {8, 264, 265}, {5, 300}}};
  const MtkRun r = RunMtkJob(99, layout, 1, 1, 17, 16, list, bad);
  ExpectCleanJob(r.run);
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE("socket " + std::to_string(n));
    const auto map = mtk_test::reference_map(bad[n - 1], 8, 2, 6, list);
    auto regionBad = [&](std::uint32_t rg) {
      std::uint32_t c = 0;
      for (std::uint32_t b : bad[n - 1]) c += b >= 8 + 256 * rg && b < 8 + 256 * (rg + 1);
      return c;
    };
    const PageRule rule = [&](std::uint32_t l, std::uint32_t p, const std::vector<std::uint8_t>& image) {
      auto page = image;
      using mtk_test::put_le32;
      if (l == 0 && p == 0) {
        mtk_test::put_boot_table(page, map, 2);
      } else if (l == 2 && p == kPages - 1) {
        for (std::uint32_t k = 2; k <= 11; ++k) put_le32(page, 8 + 8 * (k - 2), 0);
        put_le32(page, 8, map[2]);
        std::memcpy(&page[12], "ENFB", 4);
        put_le32(page, 16, map[4]);
        std::memcpy(&page[20], "ENFB", 4);
        mtk_test::put_le16(page, 88, 2);
      } else if ((l == 2 || l == 4) && p == 0) {
        const std::uint32_t size = l == 2 ? 2 : 3;
        for (std::uint32_t j = 0; j < size; ++j) put_le32(page, 4 * j, map[l + 1 + j]);
      } else if ((l == 14 || l == 15) && p == 0) {
        const std::uint32_t v = regionBad(l - 14) + 12;
        put_le32(page, 64, v);
        put_le32(page, 320, v);
        mtk_test::fs_spare(page, v);
        return page;
      } else {
        return page;
      }
      mtk_test::code_spare(page);
      return page;
    };
    auto blocks = Range(0, 7);
    for (std::uint32_t b : Range(8, 16)) blocks.push_back(b);
    ExpectDump(r, n, map, blocks, rule);
  }
}

// Scheme 157, FOTA layout with "Version" 2: partition 3 (3 blocks, reserve 5)
// and 4 (2 blocks, MRFlag 2) placed from reserved bases; block 2 carries the
// FOTA header, space and list pages. Logical blocks 7 to 9 get no placement
// and stay off every device (the last block stays erased).
TEST(MtkFileTransJob, Scheme157FotaPagesInEverySocket) {
  const MtkLayout layout = {{0, 2, 1, 0}, {2, 2, 1, 1}, {4, 3, 1, 0, 5}, {10, 2, 1, 2, 0}, {16, 512, 0, 0, 6}};
  const std::vector<std::uint32_t> list = Range(0, 6);
  // A bad boot-area block; a run of two at partition 3's base; one inside
  // partition 4 and one in region 0.
  const std::array<std::vector<std::uint32_t>, 4> bad = {{{}, {1}, {4, 5}, {10, 30}}};
  // Physical blocks of partitions 3 and 4 by socket.
  const std::uint32_t p3[4][3] = {{4, 5, 6}, {5, 6, 7}, {6, 7, 8}, {4, 5, 6}};
  const std::uint32_t p4[4][2] = {{9, 10}, {10, 11}, {11, 12}, {9, 11}};
  const MtkRun r = RunMtkJob(157, layout, 2, 0, 25, 24, list, bad);
  ExpectCleanJob(r.run);
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE("socket " + std::to_string(n));
    auto map = mtk_test::reference_map(bad[n - 1], 16, 2, 6, list);
    for (std::uint32_t l = 4; l < 16; ++l) map[l] = mtk_test::NONE;
    for (std::uint32_t i = 0; i < 3; ++i) map[4 + i] = p3[n - 1][i];
    for (std::uint32_t i = 0; i < 2; ++i) map[10 + i] = p4[n - 1][i];
    const PageRule rule = [&](std::uint32_t l, std::uint32_t p, const std::vector<std::uint8_t>& image) {
      auto page = image;
      using mtk_test::put_le32;
      if (l == 0 && p == 0) {
        mtk_test::put_boot_table(page, map, 2);
      } else if (l == 2 && p == 0) {
        std::memcpy(page.data(), "MTK_FOTA_SUPER_BLOCK_HEADER_V01", 31);
        return page;
      } else if (l == 2 && p == 1) {
        put_le32(page, 4, 2);
        for (std::uint32_t i = 8; i < 268; ++i) page[i] = i >= 128 && i < 144 ? 0xFF : 0;
        const std::uint32_t e3[3] = {map[4], map[6], map[4] + 4};
        const std::uint32_t e4[3] = {map[10], map[11], map[11]};
        for (int i = 0; i < 3; ++i) put_le32(page, 8 + 4 * i, e3[i]);
        for (int i = 0; i < 3; ++i) put_le32(page, 20 + 4 * i, e4[i]);
        put_le32(page, 268, mtk::SumLe32(page.data(), 67));
      } else if (l == 2 && p == 2) {
        for (std::uint32_t k = 3; k <= 12; ++k) put_le32(page, 8 + 8 * (k - 3), 0);
        put_le32(page, 8, map[4]);
        put_le32(page, 16, map[10]);
        std::memcpy(&page[20], "RESB", 4);
        put_le32(page, 88, 2);
      } else if ((l == 22 || l == 23) && p == 0) {
        std::uint32_t c = 0;
        for (std::uint32_t b : bad[n - 1]) c += b >= 16 + 256 * (l - 22) && b < 16 + 256 * (l - 21);
        put_le32(page, 64, c + 12);
        put_le32(page, 320, c + 12);
        mtk_test::fs_spare(page, c + 12, 2);
        return page;
      } else {
        return page;
      }
      mtk_test::code_spare(page, 2);
      return page;
    };
    auto blocks = Range(0, 7);
    for (std::uint32_t b : Range(10, 12)) blocks.push_back(b);
    for (std::uint32_t b : Range(16, 24)) blocks.push_back(b);
    ExpectDump(r, n, map, blocks, rule);
    EXPECT_TRUE(BlockErased(r.run.dump[n - 1], 1023, n)) << "unplaced code blocks went to the last block";
  }
}

}  // namespace
}  // namespace e2e
