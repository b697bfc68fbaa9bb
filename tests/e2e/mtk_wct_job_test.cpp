// Scheme 178 (MTK WCT) in whole jobs on four sockets with different factory
// bad blocks: F = 2 under FDM 4 and F = 1 under FDM 5. Every page of the
// programmed image blocks, table pages included, byte for byte at the
// physical block the scheme chose on each socket.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "bbm/fsimage/MtkCodes.h"
#include "e2e/e2e_support.h"
#include "fsimage/mtk_support.h"

namespace e2e {
namespace {

using mtk_test::NONE;
using mtk_test::put_le16;
using mtk_test::put_le32;

constexpr std::uint32_t kCaptured = 48;

bool IsBad(const std::vector<std::uint32_t>& bad, std::uint64_t b) {
  return std::find(bad.begin(), bad.end(), b) != bad.end();
}
// Returns the good block number x, counted from 0, at or above base. With blocks 6 and 20 bad,
// Good(bad, 20, 0) is 21. The search has no upper bound and ends because the bad list is finite.
std::uint32_t Good(const std::vector<std::uint32_t>& bad, std::uint32_t base, std::uint32_t x) {
  std::uint64_t b = base;
  for (std::uint32_t n = 0;; ++b) {
    if (IsBad(bad, b)) continue;
    if (n++ == x) return static_cast<std::uint32_t>(b);
  }
}

// start and size count image blocks. An attr of 0x01 marks a partition with a block table, 0x04
// the file system partition.
struct Part {
  std::uint32_t start, size, attr;
};

// Sets what both layouts share; each test adds its own features afterwards. The position in parts
// becomes the partition number, so reordering the entries would change the layout under test.
vprog::Job WctJob(const std::vector<Part>& parts, std::uint32_t imageBlocks,
                  const std::array<std::vector<std::uint32_t>, 4>& bad) {
  vprog::Job job = BaseJob(imageBlocks, {"Initialize", "PowerUp", "Program", "Verify", "PowerDown"});
  job.features["Bad block handling type"] = 178;
  job.features["Max Partitions"] = static_cast<std::uint32_t>(parts.size());
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string b = "MTK Partition " + std::to_string(i);
    job.features[b + " Start"] = parts[i].start;
    job.features[b + " Size"] = parts[i].size;
    job.features[b + " Attribute"] = parts[i].attr;
  }
  for (int n = 1; n <= 4; ++n)
    for (std::uint32_t b : bad[n - 1]) Socket(job, n).bad_blocks.push_back({b, {0, 1}, {0}, 0x00});
  return job;
}

// Writes v with its lowest byte first. It has to run before the job does, because ExpectBlocks
// takes the same image as its starting point.
void PutImage32(vprog::Job& job, std::uint64_t at, std::uint32_t v) {
  for (int b = 0; b < 4; ++b) job.image.bytes[at + b] = static_cast<std::uint8_t>(v >> 8 * b);
}

std::vector<std::uint8_t> ImagePage(const vprog::Job& job, std::uint32_t block, std::uint32_t page) {
  return {job.image.bytes.begin() + At(block, page), job.image.bytes.begin() + At(block, page + 1)};
}

// Fills the spare area of a file system page: the value at spare bytes 4 to 7 when wanted, then
// one ECC per 512-byte sector at spare bytes 8, 24, 40 and 56. The ECC covers the main bytes, so
// these must be final before the call.
void FsSpare(std::vector<std::uint8_t>& p, std::uint32_t value, bool withValue) {
  if (withValue) put_le32(p, 2048 + 4, value);
  for (std::uint32_t k = 0; k < 4; ++k) mtk::GetECCVal(p.data() + 512 * k, p.data() + 2048 + 8 + 16 * k);
}

using PageRule = std::function<std::vector<std::uint8_t>(std::uint32_t block, std::uint32_t page,
                                                         std::vector<std::uint8_t> imagePage)>;

void ExpectBlocks(const PartRun& r, const vprog::Job& job, int n, const std::vector<std::uint32_t>& map,
                  const std::vector<std::uint32_t>& blocks, const PageRule& rule) {
  const auto& dump = r.run.dump[n - 1];
  ASSERT_GE(dump.size(), std::uint64_t(kCaptured) * kBlockBytes) << "socket " << n;
  for (std::uint32_t l : blocks) {
    ASSERT_LT(map[l], kCaptured) << "image block " << l;
    for (std::uint32_t p = 0; p < kPages; ++p) {
      const auto want = rule(l, p, ImagePage(job, l, p));
      ASSERT_TRUE(mtk_test::same_page(dump.data() + At(map[l], p), want))
          << "socket " << n << ", image block " << l << " on physical block " << map[l] << ", page " << p;
    }
  }
}

void ExpectClean(const JobRun& run) {
  EXPECT_EQ(run.Result("Program"), 0u) << run.Describe();
  EXPECT_EQ(run.Result("Verify"), 0u) << run.Describe();
  EXPECT_TRUE(run.result.miscompares.empty()) << run.Describe();
}

// F = 2, FDM 4: header blocks 0-1, boot 2-3, FOTA block 4, partition 2 at
// 5-6, partition 3 (block table) at 7-9; the file system from image block 12
// (4 blocks, one region from physical block 20), its pattern block at image
// block 16, the map table at block 18.
TEST(MtkWctJob, Scheme178Fdm4TablePagesInEverySocket) {
  const std::vector<Part> parts = {{2, 2, 0}, {4, 1, 0}, {5, 2, 0}, {7, 3, 0x01}};
  const std::array<std::vector<std::uint32_t>, 4> bad = {{{}, {3}, {6, 20}, {8, 22}}};
  vprog::Job job = WctJob(parts, 19, bad);
  job.features["Feature set"] = 2;
  job.features["FielSystem Start Block"] = 12;
  job.features["FielSystem Start Physical Block"] = 20;
  job.features["FileSystem Physical number of Blocks"] = 256;
  job.features["Map Table Offset"] = static_cast<std::uint32_t>(At(18, 0));
  for (std::uint32_t k = 0; k < 5; ++k) PutImage32(job, At(18, 0, 4 * k), k == 0 ? 4 : k - 1);
  const PartRun r = RunJobFirstBlocks(job, kCaptured);
  ExpectClean(r.run);
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE("socket " + std::to_string(n));
    const auto& b = bad[n - 1];
    std::vector<std::uint32_t> map(1024, NONE);
    // Header blocks 0 and 1 take no place on the device, so image block 2 goes to the first good
    // block. On socket 2, with block 3 bad, image block 5 goes to physical block 4.
    for (std::uint32_t l = 2; l < 12; ++l) map[l] = Good(b, 0, l - 2);
    // The pattern block takes the region's first good block and the data the next four. Socket 4,
    // with block 22 bad, has the pattern on 20 and the data on 21, 23, 24 and 25.
    map[16] = Good(b, 20, 0);
    for (std::uint32_t j = 0; j < 4; ++j) map[12 + j] = Good(b, 20, j + 1);
    // Of the bad blocks listed only 20 and 22 lie in the file system region. Sockets 3 and 4 have
    // one each, which makes the value on their pattern page 13 instead of 12.
    const std::uint32_t regionBad = IsBad(b, 20) + IsBad(b, 22);
    const PageRule rule = [&](std::uint32_t l, std::uint32_t p, std::vector<std::uint8_t> page) {
      if (l == 2 && p == 0) {
        for (std::uint32_t rec = 0; rec < 8; ++rec)
          for (std::uint32_t j = 1; j <= 6; ++j) put_le16(page, 64 * rec + 50 + 2 * (j - 1), j < 2 ? map[2 + j] : 0);
      } else if (l == 4 && p == 0) {
        std::memcpy(page.data(), "MTK_FOTA_SUPER_BLOCK_HEADER_V01", 31);
        // Returning here skips code_spare at the end, so the spare bytes stay as in the image.
        return page;
      } else if (l == 4 && p == 1) {
        // Slot 0 is partition 2 and slot 1 partition 3. On socket 3, with block 6 bad, partition 3
        // covers physical blocks 5, 7 and 8, so its slot holds 5, 8 and 8.
        mtk_test::put_space_page(page, 2, [&](std::uint32_t k) {
          const std::uint32_t i = 2 + k;
          if (i >= 4) return mtk_test::SpaceSlot{};
          const std::uint32_t last = map[parts[i].start + parts[i].size - 1];
          return mtk_test::SpaceSlot{true, map[parts[i].start], last, last};
        });
      } else if (l == 4 && p == 2) {
        for (std::uint32_t k = 0; k < 10; ++k) put_le32(page, 16 * k + 8, k < 2 ? map[parts[2 + k].start] : 0);
        std::memcpy(page.data() + 16 + 12, "ENFB", 4);
        put_le32(page, 160, 2);
      } else if (l == 7 && p == 0) {
        // The table starts with the block after the one that holds it, so its third entry names
        // image block 10, past the partition's end. This needs map filled beyond the partitions.
        for (std::uint32_t k = 0; k < 3; ++k) put_le32(page, 4 * k, map[8 + k]);
      } else if (l == 16 && p == 0) {
        page = ImagePage(job, 17, kPages - 1);
        put_le32(page, 64, regionBad + 12);
        put_le32(page, 320, regionBad + 12);
        FsSpare(page, regionBad + 12, true);
        return page;
      } else {
        return page;
      }
      mtk_test::code_spare(page);
      return page;
    };
    ExpectBlocks(r, job, n, map, {2, 3, 4, 5, 6, 7, 8, 9, 12, 13, 14, 15, 16}, rule);
  }
}

// F = 1, FDM 5: boot 0-1, partition 1 at 2-3, FOTA block 4, partition 3 at
// 5-6 (the ex-header blocks, 128 bytes at main byte 100), partition 4 (block
// table) at 7, the file system partition at 12-21: one region (FS map block
// 12, data 13-21 on region entries 30-38, reserves 39-43, one group).
TEST(MtkWctJob, Scheme178Fdm5TablePagesInEverySocket) {
  const std::vector<Part> parts = {{0, 2, 0}, {2, 2, 0}, {4, 1, 0}, {5, 2, 0}, {7, 1, 0x01}, {12, 10, 0x04}};
  const std::array<std::vector<std::uint32_t>, 4> bad = {{{}, {3, 32}, {1, 43}, {6, 33, 39}}};
  vprog::Job job = WctJob(parts, 22, bad);
  job.features["Feature set"] = 1;
  job.features["FMD Version"] = 0x500;
  job.features["Map Table Offset"] = 1000;
  // Both ex-header blocks are packed into one word, 6 in the upper half and 5 in the lower.
  job.features["Ex-Header Block"] = 6 << 16 | 5;
  job.features["Ex-Header Addr"] = 100;
  for (std::uint32_t k = 0; k < 30; ++k) PutImage32(job, 1000 + 4 + 4 * k, k);
  const std::uint32_t record[8] = {0, 1, 14, 9, 0, 9, 0, 32};
  for (std::uint32_t w = 0; w < 8; ++w) PutImage32(job, At(12, 0, 4 * w), record[w]);
  for (std::uint32_t e = 0; e < 14; ++e) PutImage32(job, At(12, 0, 48 + 4 * e), (30 + e) << 8);
  const PartRun r = RunJobFirstBlocks(job, kCaptured);
  ExpectClean(r.run);
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE("socket " + std::to_string(n));
    const auto& b = bad[n - 1];
    std::vector<std::uint32_t> map(1024, NONE), idx(1024, NONE);
    map[0] = Good(b, 0, 0);
    map[1] = Good(b, 0, 1);
    std::uint32_t i = map[1] + 1;
    auto take = [&](std::uint32_t l) {
      while (IsBad(b, i)) ++i;
      map[l] = idx[l] = i++;
    };
    // On socket 2, with block 3 bad, these land on 2, 4 and 5. The five blocks skipped next are
    // not checked for bad ones, so bad block 6 on socket 4 moves nothing.
    take(2), take(3), take(4);
    i += 5;  // partition 3 follows partition 2
    take(5), take(6), take(7);
    // Data blocks on entries 0-8, a bad one from the reserve; FS map block on
    // the highest good entry.
    std::uint32_t rvd = 9;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> remaps;  // {j, reserve index}
    for (std::uint32_t j = 0; j < 9; ++j) {
      std::uint32_t phys = 30 + j;
      // A reserve can be bad too. On socket 4, block 33 is bad and so is its first substitute, 39:
      // j = 3 is noted with reserve 9, then with 10, and ends on block 40.
      while (IsBad(b, phys)) {
        remaps.push_back({j, rvd});
        phys = 30 + rvd++;
      }
      map[13 + j] = phys;
    }
    map[12] = IsBad(b, 43) ? 42 : 43;
    const auto exPage = ImagePage(job, 5, 0);
    std::vector<std::uint8_t> ex(exPage.begin() + 100, exPage.begin() + 228);
    put_le32(ex, 32, idx[2]);
    put_le32(ex, 40, idx[3]);
    put_le32(ex, 108, idx[3]);
    // X is the XOR of the 32 little-endian words and has to follow the three writes above, since
    // the block numbers in them differ by socket.
    std::uint32_t X = 0;
    for (std::uint32_t w = 0; w < 32; ++w) X ^= ex[4 * w] | ex[4 * w + 1] << 8 | ex[4 * w + 2] << 16 | std::uint32_t(ex[4 * w + 3]) << 24;
    const PageRule rule = [&](std::uint32_t l, std::uint32_t p, std::vector<std::uint8_t> page) {
      if (l == 0 && p == 0) {
        for (std::uint32_t rec = 0; rec < 8; ++rec) {
          for (std::uint32_t j = 1; j <= 6; ++j) put_le16(page, 64 * rec + 50 + 2 * (j - 1), j < 2 ? map[j] : 0);
          const std::uint8_t* w = page.data() + 64 * rec + 24;
          put_le32(page, 64 * rec + 24, (w[0] | w[1] << 8 | w[2] << 16 | std::uint32_t(w[3]) << 24) ^ X);
        }
      } else if (l == 4 && p == 0) {
        std::memcpy(page.data(), "MTK_FOTA_SUPER_BLOCK_HEADER_V01", 31);
        return page;
      } else if (l == 4 && p == 1) {
        mtk_test::put_space_page(page, 2, [&](std::uint32_t k) {
          const std::uint32_t pi = 3 + k;
          if (pi >= 5) return mtk_test::SpaceSlot{};
          const std::uint32_t last = idx[parts[pi].start + parts[pi].size - 1];
          return mtk_test::SpaceSlot{true, idx[parts[pi].start], last, last};
        });
      } else if (l == 4 && p == 2) {
        for (std::uint32_t k = 0; k < 10; ++k) put_le32(page, 16 * k + 8, k == 1 || k == 2 ? idx[parts[2 + k].start] : 0);
        std::memcpy(page.data() + 32 + 12, "ENFB", 4);
        put_le32(page, 160, 3);
      } else if ((l == 5 || l == 6) && p == 0) {
        std::memcpy(page.data() + 100, ex.data(), 128);
      } else if (l == 7 && p == 0) {
        // idx[8] is never filled, so the table of this one-block partition holds NONE.
        put_le32(page, 0, idx[8]);
      } else if (l == 12 && p == 0) {
        // For a block remapped twice the later pair wins. On socket 4 the entry at byte 6 ends as
        // 10 and the one at byte 16 as 11, one past the last reserve used.
        for (auto [j, v] : remaps) {
          put_le16(page, 2 * j, v);
          put_le16(page, 16, v + 1);
        }
        FsSpare(page, 0, false);
        return page;
      } else {
        return page;
      }
      mtk_test::code_spare(page);
      return page;
    };
    std::vector<std::uint32_t> blocks;
    for (std::uint32_t l = 0; l < 8; ++l) blocks.push_back(l);
    // Image blocks 8 to 11 belong to no partition and have no place in map, so they are left out.
    for (std::uint32_t l = 12; l < 22; ++l) blocks.push_back(l);
    ExpectBlocks(r, job, n, map, blocks, rule);
  }
}

}  // namespace
}  // namespace e2e
