// Scheme 183 "Skip in Partitions with Table": pair skipping in two partitions,
// the program set, the per-socket table pages of the eight table blocks with
// their 13-byte sector codes, and the layout checks.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "bbm/bbt/BinaryBch.h"
#include "partition_support.h"

using namespace partition_test;
using scheme_harness::SchemeHarness;

namespace {

// Spare offsets below follow from these sizes: sector k owns the 16 spare bytes from kMain + 16 *
// k, and its code fills the last 13 of them, from + 3 on.
constexpr u32 kMain = 2048;
constexpr u32 kPage = 2112;

// The baseline layout fits exactly: 900 partition blocks from block 64 plus 60 free ones end at
// block 1024. The image is all 0xFF, so any other value in a table page was put there by the
// scheme.
scheme_harness::SchemeJob table_job(u32 pages = 2, u32 image_blocks = 1024) {
  auto job = device_job(183, pages);
  job.params.ImgBlocks = image_blocks;
  job.features = {{"SPWT:Table Partition Start Block", 64},
                  {"SPWT:Table Partition Block Number", 900},
                  {"SPWT:Data Partition Start Block", 112},
                  {"SPWT:Free Block Numer", 60}};
  job.image.assign(u64(image_blocks) * pages * kPage, 0xFF);
  return job;
}

// Assembles a little-endian 32-bit value, so 84 03 00 00 reads as 900. Each byte is widened before
// its shift, since a byte of 0x80 or more shifted by 24 would not fit a signed int.
u32 field(const u8* page, u32 offset) {
  return u32(page[offset]) | u32(page[offset + 1]) << 8 | u32(page[offset + 2]) << 16 | u32(page[offset + 3]) << 24;
}

// Recomputes the code from the page under test, including the first three spare bytes of sector k,
// so those must be checked separately.
std::string sector_code(const u8* page, u32 k) { return hex_bytes(table_sector_code(page, kMain, k).data(), 13); }

TEST(PartitionTableScheme, PairMapsAndProgramSet) {
  auto job = table_job();
  job.bad_blocks[1] = {66};
  job.bad_blocks[2] = {66, 67};
  job.bad_blocks[3] = {3, 101};
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  EXPECT_EQ(h.failed_sockets(), 0);
  Calls want;
  want.out_up(0, 63).apply();
  expect_calls(flag_calls(h.vhost()), want.v);
  EXPECT_TRUE(logged(h, "Partition 0 nStart Block = 0x0, Length = 0x0, Free Block Num = 0x3C, Data Start block = 0x70\n"));
  EXPECT_TRUE(logged(h, "Partition 1 nStart Block = 0x40, Length = 0x384, Free Block Num = 0x3C, Data Start block = 0x70\n"));
  EXPECT_EQ(h.scheme()->NumBlocksProgGet(), 964u);
  // 963 is the last mapped block, 64 + 900 - 1; 964 is checked as unmapped at the end.
  for (u32 l : {64u, 65u, 111u, 963u}) EXPECT_EQ(h.translate(l)[0], l);
  // One bad block costs its whole even/odd pair: index 1 (66 bad) and index 2 (66 and 67 bad) both
  // move on by two. Index 3 stays at 66 because its bad block 3 lies below the partition, and that
  // shift ends at block 64.
  EXPECT_EQ(h.translate(66), (std::array<u32, 4>{66, 68, 68, 66}));
  EXPECT_EQ(h.translate(67), (std::array<u32, 4>{67, 69, 69, 67}));
  EXPECT_EQ(h.translate(2)[3], 4u);
  EXPECT_EQ(h.translate(100)[3], 102u);
  EXPECT_EQ(h.translate(101)[3], 103u);
  EXPECT_EQ(h.translate(964)[0], NONE);
}

TEST(PartitionTableScheme, EvenAndOddTablePagesPerSocket) {
  auto job = table_job();
  job.bad_blocks[1] = {66};
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  for (int s : {0, 1}) {
    SCOPED_TRACE("socket index " + std::to_string(s));
    const u32 shift = s == 1 ? 2 : 0;  // socket index 1 lost pair (66, 67)
    const auto even = h.page(64, 0);
    ASSERT_EQ(even.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
    const u8* p = even.data[s];
    std::vector<u8> want(kPage, 0xFF);
    for (u32 i = 0; i < 24; ++i) {
      // Entries name the even block of each physical pair from 64 up to the data start, (112 - 64)
      // / 2 = 24 of them. Pair 64 precedes the bad one and keeps its place, so index 1 reads 64,
      // 68, 70 and so on.
      const u32 v = 64 + 2 * i + (i >= 1 ? shift : 0);
      want[12 + 4 * i] = static_cast<u8>(v), want[13 + 4 * i] = static_cast<u8>(v >> 8);
      want[14 + 4 * i] = want[15 + 4 * i] = 0;
    }
    for (u32 i = 0; i < 8; ++i) {
      // Every data pair lies after the lost pair, so the shift applies from the first entry. The
      // largest value is 112 + 14 + 2 = 128, which fits the low byte.
      const u32 v = 112 + 2 * i + shift;
      want[1208 + 4 * i] = static_cast<u8>(v), want[1209 + 4 * i] = 0, want[1210 + 4 * i] = want[1211 + 4 * i] = 0;
    }
    want[1804] = 64, want[1805] = want[1806] = want[1807] = 0;
    for (u32 b = 0; b < kMain; ++b) ASSERT_EQ(p[b], want[b]) << "even page byte " << b;
    // Sectors 0, 2 and 3 carry fields; sector 1 is neither patched nor coded.
    for (u32 k : {0u, 2u, 3u}) EXPECT_EQ(hex_bytes(p + kMain + 16 * k + 3, 13), sector_code(p, k)) << "sector " << k;
    // The three spare bytes ahead of the code are part of its message and must stay as in the
    // image.
    EXPECT_EQ(hex_bytes(p + kMain, 3), "FF FF FF");
    EXPECT_EQ(hex_bytes(p + kMain + 16, 16), hex_bytes(want.data() + 512, 16));

    const u8* q = h.page(64, 1).data[s];
    for (u32 i = 0; i < 8; ++i) EXPECT_EQ(field(q, 16 + 4 * i), 112 + 2 * i + shift) << "odd field " << i;
    EXPECT_EQ(field(q, 12), 0xFFFFFFFFu);
    EXPECT_EQ(field(q, 1208), 0xFFFFFFFFu);
    EXPECT_EQ(hex_bytes(q + kMain + 3, 13), sector_code(q, 0));
    // An odd page codes sector 0 only.
    EXPECT_EQ(hex_bytes(q + kMain + 35, 13), "FF FF FF FF FF FF FF FF FF FF FF FF FF");
  }
  // Both blocks of a table pair carry the same tables; read-back stays the image.
  EXPECT_EQ(0, std::memcmp(h.page(65, 0).data[1], h.page(64, 0).data[1], kPage));
  // The patched tables exist only in the pages to program; the page used for read-back still has
  // 0xFF at offset 12.
  const u8* image = h.read_page(64, 0);
  EXPECT_EQ(field(image, 12), 0xFFFFFFFFu);
  // Outside the table blocks the image window.
  EXPECT_EQ(h.page(72, 0).mode, BadBlockMgr::DATA_MODE_SHARED);
  // Blocks 63 and 72 are the direct neighbours of the eight table blocks 64 to 71.
  EXPECT_EQ(h.page(63, 0).mode, BadBlockMgr::DATA_MODE_SHARED);
}

TEST(PartitionTableScheme, DataBlocksOfLaterPagesAndPairs) {
  // 72 image blocks end right after the last table block. With 64 pages, a table block holds 32
  // even/odd page pairs of 16 data blocks each, 512 in all.
  auto job = table_job(64, 72);
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  // Pages 2 and 3 describe the next 16 blocks; table block 66 starts 512 on.
  for (u32 i = 0; i < 8; ++i) {
    EXPECT_EQ(field(h.page(64, 2).data[0], 1208 + 4 * i), 128 + 2 * i);
    EXPECT_EQ(field(h.page(64, 3).data[0], 16 + 4 * i), 128 + 2 * i);
    EXPECT_EQ(field(h.page(66, 0).data[0], 1208 + 4 * i), 624 + 2 * i);
  }
  // Offset 1804 holds the even block of the table pair, so block 67 also reads 66.
  EXPECT_EQ(field(h.page(67, 0).data[0], 1804), 66u);
  // Data blocks beyond the device read FF FF 00 00.
  EXPECT_EQ(hex_bytes(h.page(70, 62).data[0] + 1208, 4), "FF FF 00 00");
}

// The counts of lost and available blocks sit at offsets 3288 and 3284, which only the larger page
// has room for.
TEST(PartitionTableScheme, LostAndAvailableBlocksOnLargePages) {
  auto job = device_job(183, 2);
  job.params.MainSize = 4096;
  job.params.SpareSize = 128;
  job.params.ImgBlocks = 80;
  job.features = {{"SPWT:Table Partition Start Block", 64},
                  {"SPWT:Table Partition Block Number", 900},
                  {"SPWT:Free Block Numer", 60}};
  job.bad_blocks[0] = {3, 66, 67, 101, 200};  // two separate pairs and both blocks of one
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  const u8* p = h.page(64, 0).data[0];
  // Pairs 66, 100 and 200 are lost, two blocks each. Block 3 lies before the partition and does
  // not count, and 66 and 67 together cost one pair.
  EXPECT_EQ(field(p, 3288), 6u);
  EXPECT_EQ(field(p, 3284), 1024u - 64 - 6);
  // Sector 6 of a 4,096-byte page (it holds both counts) is coded, sector 5 is not.
  EXPECT_NE(hex_bytes(p + 4096 + 99, 13), "FF FF FF FF FF FF FF FF FF FF FF FF FF");
  EXPECT_EQ(hex_bytes(p + 4096 + 83, 13), "FF FF FF FF FF FF FF FF FF FF FF FF FF");
  EXPECT_EQ(field(h.page(64, 0).data[1], 3288), 0u);
  EXPECT_EQ(field(h.page(64, 0).data[1], 3284), 960u);
}

TEST(PartitionTableScheme, ASocketWhosePartitionRunsPastTheDeviceFails) {
  auto job = table_job();
  // 960 blocks from 64 with no free ones reach the very end of the device, so a single lost pair
  // pushes the last logical pair past block 1023.
  job.features["SPWT:Table Partition Block Number"] = 960;
  job.features["SPWT:Free Block Numer"] = 0;
  job.bad_blocks[2] = {500};
  {
    SchemeHarness h(job);
    ASSERT_EQ(h.start(), 0);
    // Masks carry one bit per socket index, so 0x4 is index 2, the same number the log line gives
    // after DUT. The job goes on with the other sockets.
    EXPECT_EQ(h.failed_sockets(), 0x4);
    EXPECT_TRUE(logged(h, "Not enough blocks in partition 1 on DUT2 \n"));
    ASSERT_EQ(h.miscompares().size(), 1u);
    EXPECT_EQ(h.miscompares()[0].mask, 0x4);
  }
  // With the failing socket as the only one, no socket is left to carry on and start() reports 1.
  job.sockets = 0x4;
  SchemeHarness alone(job);
  EXPECT_EQ(alone.start(), 1);
}

TEST(PartitionTableScheme, LayoutChecks) {
  struct Row {
    const char* name;
    std::function<void(std::map<std::string, u32>&)> edit;
    std::string text;
  };
  // Each edit starts from the valid baseline, so only the changed feature can cause the error. In
  // the last row 952 free blocks leave just blocks 0 to 71, the end of the table blocks, and that
  // is already refused.
  const std::vector<Row> rows = {
      {"the defaults", [](auto& f) { f.clear(); }, "Table partition exceeds device size."},
      {"odd start", [](auto& f) { f["SPWT:Table Partition Start Block"] = 65; },
       "Table partition must start on an even block."},
      {"no room for the tables", [](auto& f) { f["SPWT:Free Block Numer"] = 1024 - 72; },
       "Free Block Number leaves no room for the table blocks."},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto job = table_job();
    r.edit(job.features);
    const HostError e = initialize_error(job);
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.text, r.text);
    EXPECT_EQ(e.file, "BBMgr_Skip_Partition_Table.cpp");
  }
}

}  // namespace
