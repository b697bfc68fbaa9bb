// Schemes 282 and 250: the partition table from image block 0, the program
// set, data and padding maps per socket, 282's padding pages from the image
// (cut at the image's end), 250's generated EC header page and its blank
// data blocks, and the header checks.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "bbm/bbt/BinaryBch.h"
#include "bbm/bbt/Crc32.h"
#include "partition_support.h"

using namespace partition_test;
using scheme_harness::SchemeHarness;

namespace {

constexpr u32 kPages = 64;
constexpr u32 kP = 2112;
constexpr u64 kBlock = u64(kPages) * kP;

using Rec = UbiRec;

scheme_harness::SchemeJob ubi_job(u32 id, u32 blocks, const std::vector<Rec>& recs) {
  scheme_harness::SchemeJob job;
  job.scheme_id = id;
  job.params.ImgBlocks = blocks;
  job.image = ubi_image(blocks, recs);
  return job;
}

const std::vector<Rec> kTwo = {{0, 10, 0, 12, true}, {10, 5, 12, 8, false}};

TEST(UbiSchemes, ProgramSetAndMapsOfTheWorkedHeader) {
  for (u32 id : {282u, 250u}) {
    SCOPED_TRACE("scheme " + std::to_string(id));
    auto job = ubi_job(id, 24, kTwo);
    job.bad_blocks[1] = {3};
    job.bad_blocks[2] = {1, 2, 3};  // 3 bad blocks against 2 spare in record 0's area
    job.bad_blocks[3] = {11, 12};   // record 0's last spare, record 1's first block
    SchemeHarness h(job);
    ASSERT_EQ(h.start(), 0);
    Calls want;
    want.out_up(0, 0).apply().in_up(1, 10).apply().in_up(16, 17).apply().out_up(18, 23).apply();
    expect_calls(flag_calls(h.vhost()), want.v);
    EXPECT_EQ(h.failed_sockets(), 0x4);
    EXPECT_TRUE(logged(h, "Not enough blocks in partition 0 on SKT 2 \n"));
    // Socket index 0: image 1..10 on 0..9, 11..15 on 12..16, padding 16, 17 on 10, 11.
    for (u32 l = 1; l <= 10; ++l) EXPECT_EQ(h.translate(l)[0], l - 1);
    for (u32 l = 11; l <= 15; ++l) EXPECT_EQ(h.translate(l)[0], l + 1);
    EXPECT_EQ(h.translate(16)[0], 10u);
    EXPECT_EQ(h.translate(17)[0], 11u);
    EXPECT_EQ(h.translate(18)[0], NONE);
    EXPECT_EQ(h.translate(0)[0], NONE);
    // Bad block 3: image 4 on 4, image 10 on 10, padding 16 on 11, 17 unmapped.
    EXPECT_EQ(h.translate(4)[1], 4u);
    EXPECT_EQ(h.translate(10)[1], 10u);
    EXPECT_EQ(h.translate(16)[1], 11u);
    EXPECT_EQ(h.translate(17)[1], NONE);
    // Socket index 3: its bad 12 moves record 1 to 13..17; padding 17 finds no 12th good block.
    EXPECT_EQ(h.translate(11)[3], 13u);
    EXPECT_EQ(h.translate(16)[3], 10u);
    EXPECT_EQ(h.translate(17)[3], NONE);
    // Padding: page 0 per socket (left alone where unmapped), other pages skipped.
    const auto p0 = h.page(17, 0);
    EXPECT_EQ(p0.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
    EXPECT_NE(p0.data[0], nullptr);
    EXPECT_EQ(p0.data[1], nullptr);
    EXPECT_EQ(p0.data[3], nullptr);
    const auto p1 = h.page(16, 1);
    for (int s = 0; s < 4; ++s) EXPECT_EQ(p1.data[s], nullptr);
    // Data blocks: the image window.
    EXPECT_EQ(h.window_offset(h.page(5, 3).data[0]), 5 * kBlock + 3 * kP);
    EXPECT_EQ(h.scheme()->NumBlocksProgGet(), 24u);
  }
}

TEST(UbiSchemes, Scheme282PaddingPageFromTheImage) {
  SchemeHarness h(ubi_job(282, 24, kTwo));
  ASSERT_EQ(h.start(), 0);
  const u8* pad = h.page(16, 0).data[0];
  const std::vector<u8> img = ubi_image(24, kTwo);
  EXPECT_EQ(0, std::memcmp(pad, img.data() + kP, kP));
  EXPECT_EQ(pad[0], 0xA0);
}

TEST(UbiSchemes, Scheme282CutsPaddingAtTheImageEndIntoBlock0) {
  // Record 0's area ends on the device's last block; its padding (16, 17)
  // is cut at 17 image blocks.
  const std::vector<Rec> recs = {{0, 10, 1012, 12, true}, {10, 5, 12, 8, false}};
  auto job = ubi_job(282, 17, recs);
  job.bad_blocks[1] = {20};
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  Calls want;
  want.out_up(0, 0).apply().in_up(1, 10).apply().in_up(0, 0).apply().in_up(16, 16).apply().apply();
  expect_calls(flag_calls(h.vhost()), want.v);
  EXPECT_EQ(h.translate(16)[0], 1022u);
  EXPECT_EQ(h.translate(0)[0], 1023u);
  EXPECT_EQ(h.translate(0)[1], NONE);  // a socket with a bad block anywhere
  const auto p0 = h.page(0, 0);
  EXPECT_EQ(p0.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
  EXPECT_NE(p0.data[0], nullptr);
  EXPECT_EQ(p0.data[1], nullptr);
  EXPECT_EQ(h.page(0, 1).data[0], nullptr);
  // The cut record's area not at the device end: logical 0 stays unmapped.
  h.destroy();
  SchemeHarness h2(ubi_job(282, 17, kTwo));
  ASSERT_EQ(h2.start(), 0);
  EXPECT_EQ(h2.translate(0)[0], NONE);
  // A second Initialize clears the cut and keeps the padding buffers.
  const size_t buffers = h2.vhost().live_buffers();
  h2.scheme()->Initialize();
  EXPECT_EQ(h2.vhost().live_buffers(), buffers);
}

TEST(UbiSchemes, Scheme250GeneratedEcHeaderPage) {
  struct Row {
    const char* name;
    u8 seq[4];
    std::string crc_bytes;
  };
  for (const Row& r : {Row{"image_seq 0", {0, 0, 0, 0}, "55 7B CE DC"}, Row{"image_seq 12 34 56 78", {0x12, 0x34, 0x56, 0x78}, ""}}) {
    SCOPED_TRACE(r.name);
    auto job = ubi_job(250, 24, kTwo);
    std::memcpy(job.image.data() + kBlock + 24, r.seq, 4);  // first page of the partition's first block
    SchemeHarness h(job);
    ASSERT_EQ(h.start(), 0);
    const u8* p = h.page(16, 0).data[0];
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(hex_bytes(p, 24), "23 49 42 55 00 00 00 01 00 00 00 00 00 00 00 00 00 08 00 00 00 10 00 00");
    EXPECT_EQ(hex_bytes(p + 24, 4), hex_bytes(r.seq, 4));
    EXPECT_EQ(hex_bytes(p + 28, 32), hex_bytes(std::vector<u8>(32, 0).data(), 32));
    // The CRC covers the big-endian header, image_seq reversed with the rest.
    u8 be[60] = {0x55, 0x42, 0x49, 0x23, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x08, 0, 0, 0, 0x10, 0};
    for (int k = 0; k < 4; ++k) be[24 + k] = r.seq[3 - k];
    const u32 crc = crc32_reflected(0xFFFFFFFFu, be, 60);
    const u8 crc_le[4] = {static_cast<u8>(crc), static_cast<u8>(crc >> 8), static_cast<u8>(crc >> 16),
                          static_cast<u8>(crc >> 24)};
    EXPECT_EQ(hex_bytes(p + 60, 4), hex_bytes(crc_le, 4));
    if (!r.crc_bytes.empty()) {
      EXPECT_EQ(hex_bytes(p + 60, 4), r.crc_bytes);
      EXPECT_EQ(crc, 0xDCCE7B55u);
    }
    for (u32 b = 64; b < 2048; ++b) ASSERT_EQ(p[b], 0xFF) << "main byte " << b;
    for (u32 s = 1; s < 4; ++s) EXPECT_EQ(hex_bytes(p + 2048 + 16 * s + 9, 7), "5A 5C A9 0D 3F 49 C0") << "sector " << s;
    EXPECT_EQ(0, std::memcmp(p, ec_header_page(r.seq).data(), kP));
    for (u32 s = 0; s < 4; ++s) EXPECT_EQ(hex_bytes(p + 2048 + 16 * s, 9), "FF FF FF FF FF FF FF FF FF") << "sector " << s;
  }
}

TEST(UbiSchemes, Scheme250BlankDataBlocksAndPaddingWithData) {
  auto job = ubi_job(250, 24, kTwo);
  // Image block 3 (UBI data) blank in page 0, data in page 5; padding block
  // 17's image page 0 holds data.
  std::fill(job.image.begin() + 3 * kBlock, job.image.begin() + 3 * kBlock + kP, 0xFF);
  job.image[17 * kBlock] = 0x00;
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  const u8* pad = h.page(16, 0).data[0];
  const auto b3p0 = h.page(3, 0);
  EXPECT_EQ(b3p0.mode, BadBlockMgr::DATA_MODE_SHARED);
  EXPECT_EQ(b3p0.data[0], pad);
  for (u32 page : {1u, 5u, 63u}) EXPECT_EQ(h.page(3, page).data[0], nullptr) << "page " << page;
  // Another block resets the check: block 4 comes from the image.
  EXPECT_EQ(h.window_offset(h.page(4, 0).data[0]), 4 * kBlock);
  EXPECT_EQ(h.window_offset(h.page(4, 1).data[0]), 4 * kBlock + kP);
  // A padding block whose image page 0 holds data is not programmed at all.
  for (int s = 0; s < 4; ++s) EXPECT_EQ(h.page(17, 0).data[s], nullptr);
  EXPECT_NE(h.page(16, 0).data[1], nullptr);
}

TEST(UbiSchemes, Scheme250PaddingUpToTheImageEnd) {
  {
    SchemeHarness h(ubi_job(250, 18, kTwo));  // padding 16, 17 ends at the image's end
    EXPECT_EQ(h.start(), 0);
    EXPECT_EQ(h.translate(17)[0], 11u);
  }
  auto job = ubi_job(250, 17, kTwo);
  const HostError e = initialize_error(job);
  EXPECT_EQ(e.code, 32u);
  EXPECT_EQ(e.text, "assert failed: dwEnd < m_img_blocks");
  EXPECT_EQ(e.file, "BBMgr_HUMAX_UBI.cpp");
}

TEST(UbiSchemes, HeaderChecks) {
  struct Row {
    const char* name;
    std::vector<Rec> recs;
    u32 count;
    std::string text;
  };
  const std::vector<Row> rows = {
      {"no records", kTwo, 0, "Image Error: Number of Partitions set to 0."},
      {"16 records", kTwo, 16, "Image Error: Number of Partitions exceeds 15."},
      {"not back to back", {{0, 10, 0, 12, true}, {11, 5, 12, 8, false}}, 2,
       "Image Error: Partition 1 data does not follow the previous partition."},
      {"not from block 1", {{1, 10, 0, 12, true}}, 1, "Image Error: Partition 0 data does not follow the previous partition."},
      {"data above the area", {{0, 13, 0, 12, true}}, 1, "Image Error: Partition 0 data exceeds its area."},
      {"area past the device", {{0, 10, 1020, 12, true}}, 1, "Image Error: Partition 0 area exceeds device size."},
      {"areas overlap", {{0, 10, 0, 12, true}, {10, 5, 11, 8, false}}, 2,
       "Image Error: Partition 1 area overlaps another partition."},
      {"data after an empty record", {{0, 10, 0, 12, true}, {10, 0, 12, 8, false}, {10, 5, 20, 8, false}}, 3,
       "Image Error: Partition 2 follows a partition without data."},
      {"data beyond the image", {{0, 30, 0, 40, false}}, 1, "Image Error: Partition 0 data exceeds the image."},
  };
  for (u32 id : {282u, 250u}) {
    for (const auto& r : rows) {
      SCOPED_TRACE(std::to_string(id) + ": " + r.name);
      auto job = ubi_job(id, 24, r.recs);
      job.image = ubi_image(24, r.recs, r.count);
      const HostError e = initialize_error(job);
      EXPECT_EQ(e.code, 553u);
      EXPECT_EQ(e.text, r.text);
      EXPECT_EQ(e.file, id == 282 ? "BBMgr_UBIFS.cpp" : "BBMgr_HUMAX_UBI.cpp");
    }
  }
}

TEST(UbiSchemes, LastSocketFailedByAPartitionAnswersOne) {
  for (u32 id : {282u, 250u}) {
    auto job = ubi_job(id, 24, kTwo);
    job.sockets = 0x2;
    job.bad_blocks[1] = {1, 2, 3};
    SchemeHarness h(job);
    EXPECT_EQ(h.start(), 1) << id;
    EXPECT_TRUE(logged(h, "Not enough blocks in partition 0 on SKT 3 \n")) << id;
  }
}

TEST(UbiSchemes, Scheme250RegeneratesItsPaddingPageAtEveryInitialize) {
  SchemeHarness h(ubi_job(250, 24, kTwo));
  ASSERT_EQ(h.start(), 0);
  const u8 seq[4] = {0x12, 0x34, 0x56, 0x78};
  std::memcpy(h.window().beg_data_p + kBlock + 24, seq, 4);
  h.scheme()->Initialize();
  ASSERT_EQ(h.power_up(), 0);
  const u8* p = h.page(16, 0).data[0];
  EXPECT_EQ(hex_bytes(p + 24, 4), "12 34 56 78");
  EXPECT_EQ(0, std::memcmp(p, ec_header_page(seq).data(), kP));
}

TEST(UbiSchemes, SixteenBitDeviceSwapsRecordBytesAndThePaddingPage) {
  for (u32 id : {282u, 250u}) {
    SCOPED_TRACE("scheme " + std::to_string(id));
    auto job = ubi_job(id, 24, kTwo);
    job.params.DataWidth = 16;
    job.params.MainSize = 1024;
    job.params.SpareSize = 32;
    // The records stand in swapped byte pairs (LSize 10 as 00 0A 00 00); the
    // count at offset 4 does not.
    for (u32 k = 512; k < 512 + 15 * 16; k += 2) std::swap(job.image[k], job.image[k + 1]);
    EXPECT_EQ(hex_bytes(job.image.data() + 516, 4), "00 0A 00 00");
    SchemeHarness h(job);
    ASSERT_EQ(h.start(), 0);
    EXPECT_EQ(h.translate(10)[0], 9u);
    EXPECT_EQ(h.translate(11)[0], 12u);
    EXPECT_EQ(h.translate(17)[0], 11u);
    if (id == 250) {
      const u8 seq[4] = {0x5A, 0x5A, 0x5A, 0x5A};  // page 0 of image block 1, bytes 24..27
      std::vector<u8> want = ec_header_page(seq);
      for (u32 k = 0; k < kP; k += 2) std::swap(want[k], want[k + 1]);
      EXPECT_EQ(0, std::memcmp(h.page(16, 0).data[0], want.data(), kP));
    }
  }
}

}  // namespace
