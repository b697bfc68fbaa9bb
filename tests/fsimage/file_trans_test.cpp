// Schemes 99 and 157 through the scheme harness: block maps, program-set
// calls and every table page byte for byte, for three layouts and different
// bad blocks per socket; the mended rules each with the case that broke them.
#include <gtest/gtest.h>

#include <cstring>

#include "VirtualHost.h"
#include "bbm/SkipFamily.h"
#include "mtk_support.h"
#include "partition/partition_support.h"

using namespace mtk_test;
using partition_test::Calls;
using partition_test::expect_calls;
using partition_test::flag_calls;
using partition_test::initialize_error;
using partition_test::logged;
using scheme_harness::SchemeHarness;
using scheme_harness::SchemeJob;

namespace {

// Power-up fails socket index 1 alone: its event-log line, then
// MisCompare(6, 0x2, 0, 1).
void ExpectSocketIndex1FailedAlone(const SchemeJob& job, const char* text) {
  SchemeHarness h(job);
  EXPECT_EQ(h.start(), 0);
  EXPECT_EQ(h.failed_sockets(), 0x2);
  EXPECT_TRUE(logged(h, text)) << text;
  const auto mc = h.miscompares();
  ASSERT_EQ(mc.size(), 1u);
  EXPECT_EQ(mc[0].op, 6u);
  EXPECT_EQ(mc[0].mask, 0x2);
  EXPECT_EQ(mc[0].address, 0u);
  EXPECT_EQ(mc[0].expected, 1u);
}

// ---- the old layout: boot, two code partitions with block tables, 2 regions

// Partition 1 boot (4 blocks), 2 and 3 code partitions with MFlag 1, 4 the
// file system from block 40 (600 blocks: 2 regions, L = 300); pattern blocks
// 340 and 341, the block list in block 342.
const MtkLayout kOld = {{0, 4, 1, 0}, {4, 10, 1, 1}, {14, 20, 1, 1}, {40, 600, 0, 300, 300}};
constexpr u32 kFs = 40, kR = 2, kL = 300, kPages = 2;

std::vector<u32> OldList() {
  std::vector<u32> list(kL);
  for (u32 k = 0; k < kL; ++k) list[k] = k < 200 ? k : 244 + (k - 200);  // 200 in region 0, 100 in region 1
  return list;
}

// Socket index 1: bad code block, one bad block per region; 2: region 1's
// first two blocks; 3: region 0's first block and block 552 (= FS start + 256R).
const std::array<std::vector<u32>, 4> kBad = {{{}, {2, 41, 300}, {5, 296, 297}, {15, 40, 100, 552}}};

SchemeJob OldJob(u32 scheme, const MtkLayout& layout = kOld, u32 version = 1, u32 featureSet = 1) {
  SchemeJob job = partition_test::device_job(scheme, kPages);
  job.features = mtk_features(layout, scheme == 157, version, featureSet);
  job.image = mtk_image(kFs + kL + kR + 1, kPages, kFs + kL + kR, OldList());
  job.bad_blocks = kBad;
  return job;
}

const u8* ImagePage(const SchemeJob& job, u32 block, u32 page) {
  return job.image.data() + (u64(block) * job.params.PagesPerBlock + page) * kPageBytes;
}

u32 BadIn(const std::vector<u32>& bad, u32 from, u32 to) {
  u32 n = 0;
  for (u32 b : bad) n += b >= from && b < to;
  return n;
}

// The expected table pages of the old layout on socket s.
struct OldPages {
  const SchemeJob& job;
  std::vector<u32> map;
  u32 version;
  bool fdm45;

  std::vector<u8> Boot() const {
    auto p = page_of(ImagePage(job, 0, 0));
    put_boot_table(p, map, 4);
    code_spare(p, version);
    return p;
  }
  std::vector<u8> BlockTable(u32 block, u32 page, u32 size) const {
    auto p = page_of(ImagePage(job, block, page));
    for (u32 j = 0; j < 512 && page * 512 + j < size; ++j) put_le32(p, 4 * j, map[block + 1 + page * 512 + j]);
    code_spare(p, version);
    return p;
  }
  std::vector<u8> PartitionTable() const {
    auto p = page_of(ImagePage(job, 4, kPages - 1));
    put_le32(p, 8, map[4]);
    std::memcpy(&p[12], "ENFB", 4);
    put_le32(p, 16, map[14]);
    std::memcpy(&p[20], "ENFB", 4);
    for (u32 n = 4; n <= 11; ++n) put_le32(p, 8 + 8 * (n - 2), 0);
    if (fdm45) std::memcpy(&p[8 + 8 * 3 + 4], "RESB", 4);  // partition 5: MRFlag 2
    put_le16(p, 88, 2);
    if (fdm45) put_le16(p, 90, 0);
    code_spare(p, version);
    return p;
  }
  std::vector<u8> RegionHeader(u32 r, u32 bad) const {
    auto p = page_of(ImagePage(job, kFs + kL + r, 0));
    put_le32(p, 64, bad + 12);
    put_le32(p, 320, bad + 12);
    fs_spare(p, bad + 12, version);
    return p;
  }
};

void ExpectOldLayout(SchemeHarness& h, const SchemeJob& job, u32 version, bool fdm45) {
  for (int s = 0; s < 4; ++s) {
    SCOPED_TRACE("socket index " + std::to_string(s));
    const auto map = reference_map(kBad[s], kFs, kR, kL, OldList());
    for (u32 l = 0; l < kFs + kL + kR; ++l) {
      const u32 want = map[l] == NONE ? 1023 : map[l];
      ASSERT_EQ(h.translate(l)[s], want) << "logical block " << l;
    }
    const OldPages pages{job, map, version, fdm45};
    auto at = [&](u32 b, u32 p) {
      const auto d = h.page(b, p);
      EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SOCKET) << "block " << b << " page " << p;
      return d.data[s];
    };
    EXPECT_TRUE(same_page(at(0, 0), pages.Boot())) << "boot block table";
    EXPECT_TRUE(same_page(at(4, 0), pages.BlockTable(4, 0, 10))) << "partition 2 block table";
    EXPECT_TRUE(same_page(at(4, 1), pages.PartitionTable())) << "partition table page";
    EXPECT_TRUE(same_page(at(14, 0), pages.BlockTable(14, 0, 20))) << "partition 3 block table";
    for (u32 r = 0; r < kR; ++r) {
      const u32 bad = BadIn(kBad[s], kFs + 256 * r, kFs + 256 * (r + 1));
      EXPECT_TRUE(same_page(at(kFs + kL + r, 0), pages.RegionHeader(r, bad))) << "region header " << r;
    }
  }
  // Pages nobody builds: the image page for every socket.
  for (auto [b, p] : {std::pair<u32, u32>{0, 1}, {14, 1}, {kFs + 5, 0}, {kFs + kL, 1}, {3, 0}}) {
    const auto d = h.page(b, p);
    EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_SHARED) << "block " << b << " page " << p;
    EXPECT_EQ(h.window_offset(d.data[0]), (u64(b) * kPages + p) * kPageBytes) << "block " << b << " page " << p;
  }
}

TEST(MtkFileTrans, Scheme99OldLayoutMapsAndPages) {
  const SchemeJob job = OldJob(99);
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  EXPECT_EQ(h.failed_sockets(), 0);
  ExpectOldLayout(h, job, 1, false);
  expect_calls(flag_calls(h.vhost()),
               Calls().in_up(0, 0).in_up(4, 4).in_up(14, 14).in_up(340, 341).out_up(34, 39).out_up(342, 1023).apply().v);
  const std::string debug = h.debug_text();
  EXPECT_NE(debug.find("m_region_num = 2, m_logical_blk_num = 300, m_Codepart_num = 3\n"), std::string::npos);
  EXPECT_NE(debug.find("Make Pattern blk 340 ==> 41\n"), std::string::npos);
  EXPECT_NE(debug.find("m_BadBlksInRegion[2][1] = 2\n"), std::string::npos);
  EXPECT_NE(debug.find("BBMgr_MTK: ctor\n"), std::string::npos);
  h.destroy();
  EXPECT_NE(h.debug_text().find("BBMgr_MTK: dtor\n"), std::string::npos);
}

// Two pages of the old layout as bytes worked out apart from the scheme's
// code: the image page with these main bytes and this whole spare area, so a
// wrong offset or byte order of an entry, a Hamming code, the checksum or the
// file-system value fails.
TEST(MtkFileTrans, Scheme99PagesAsLiteralBytes) {
  struct Run {
    u32 offset;
    std::vector<u8> bytes;
  };
  struct Case {
    const char* name;
    int socket;
    u32 block, page;
    std::vector<Run> main;
    std::vector<u8> spare;
  };
  const std::vector<Case> cases = {
      {"partition table page, socket index 0", 0, 4, 1,
       {{8, {0x04, 0x00, 0x00, 0x00, 0x45, 0x4E, 0x46, 0x42, 0x0E, 0x00, 0x00, 0x00, 0x45, 0x4E, 0x46, 0x42}},
        {24, {0, 0, 0, 0}}, {32, {0, 0, 0, 0}}, {40, {0, 0, 0, 0}}, {48, {0, 0, 0, 0}}, {56, {0, 0, 0, 0}},
        {64, {0, 0, 0, 0}}, {72, {0, 0, 0, 0}}, {80, {0, 0, 0, 0}}, {88, {0x02, 0x00}}},
       {0xFF, 0x46, 0x4D, 0x54, 0x5B, 0x62, 0x69, 0x70, 0x77, 0x7E, 0x85, 0x8C, 0x93, 0x9A, 0xA1, 0xA8,
        0xAF, 0xB6, 0xBD, 0xC4, 0xCB, 0xD2, 0xD9, 0xE0, 0xE7, 0xEE, 0xF5, 0xFC, 0x03, 0x0A, 0x11, 0x18,
        0x1F, 0x26, 0x2D, 0x34, 0x3B, 0x42, 0x49, 0x50, 0x57, 0x5E, 0x65, 0x6C, 0x41, 0x0D, 0xBE, 0x02,
        0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0xE3, 0xEA, 0xB0, 0xAD}},
      {"region 0 header page, socket index 1 (one bad block in the region)", 1, kFs + kL, 0,
       {{64, {0x0D, 0x00, 0x00, 0x00}}, {320, {0x0D, 0x00, 0x00, 0x00}}},
       {0xFF, 0x4D, 0x54, 0x5B, 0x0D, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x08, 0x9A, 0xA1, 0xA8, 0xAF,
        0xB6, 0xBD, 0xC4, 0xCB, 0xD2, 0xD9, 0xE0, 0xE7, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x11, 0x18, 0x1F,
        0x26, 0x2D, 0x34, 0x3B, 0x42, 0x49, 0x50, 0x57, 0x5E, 0x65, 0x6C, 0x73, 0x7A, 0x81, 0x88, 0x8F,
        0x96, 0x9D, 0xA4, 0xAB, 0xB2, 0xB9, 0xC0, 0xC7, 0xCE, 0xD5, 0xDC, 0xE3, 0xEA, 0xF1, 0xF8, 0xFF}},
  };
  const SchemeJob job = OldJob(99);
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto want = page_of(ImagePage(job, c.block, c.page));
    for (const Run& r : c.main) std::copy(r.bytes.begin(), r.bytes.end(), want.begin() + r.offset);
    ASSERT_EQ(c.spare.size(), kPageBytes - kMain);
    std::copy(c.spare.begin(), c.spare.end(), want.begin() + kMain);
    const auto d = h.page(c.block, c.page);
    ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
    EXPECT_TRUE(same_page(d.data[c.socket], want));
  }
}

// 157 with "Version" 1 and "Feature set" 1 writes what 99 writes, but for the
// LE32 count and the "RESB" tag.
TEST(MtkFileTrans, Scheme157OldLayoutIsScheme99) {
  MtkLayout layout = kOld;
  layout.push_back({NONE, 0, 1, 2});  // partition 5 unused, MRFlag 2
  const SchemeJob job = OldJob(157, layout);
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  ExpectOldLayout(h, job, 1, true);
  EXPECT_EQ(h.debug_text().find("m_region_num"), std::string::npos) << "157 writes no layout lines";
}

TEST(MtkFileTrans, Scheme157Version2SpareLayout) {
  MtkLayout layout = kOld;
  layout.push_back({NONE, 0, 1, 2});
  const SchemeJob job = OldJob(157, layout, 2, 1);
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  ExpectOldLayout(h, job, 2, true);
}

// ---- the FOTA layout ------------------------------------------------------------

// Partition 2 (block 4) carries the FOTA pages; 3 (30 blocks, reserve 40) and
// 4 (20 blocks, MRFlag 2) are placed from reserved bases; the file system
// from block 100 (2 regions, L = Max blocks = 200).
const MtkLayout kFota = {{0, 4, 1, 0}, {4, 6, 1, 1}, {10, 30, 1, 0, 40}, {50, 20, 1, 2, 0}, {100, 600, 0, 0, 200}};
constexpr u32 kFotaPages = 4;

SchemeJob FotaJob(const MtkLayout& layout, std::array<std::vector<u32>, 4> bad) {
  SchemeJob job = partition_test::device_job(157, kFotaPages);
  job.features = mtk_features(layout, true, 1, 0);
  std::vector<u32> list(200);
  for (u32 k = 0; k < 200; ++k) list[k] = k;
  const u32 fs = layout.back().start;
  job.image = mtk_image(fs + 200 + 2 + 1, kFotaPages, fs + 202, list);
  job.bad_blocks = std::move(bad);
  return job;
}

TEST(MtkFileTrans, Scheme157FotaPlacementAndPages) {
  // 1: a bad boot-area block shifts everything by one; 2: a run of three at
  // partition 3's base; 3: a bad block inside partition 4.
  const std::array<std::vector<u32>, 4> bad = {{{}, {3}, {10, 11, 12}, {55}}};
  const SchemeJob job = FotaJob(kFota, bad);
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  EXPECT_EQ(h.failed_sockets(), 0);
  expect_calls(flag_calls(h.vhost()), Calls()
                                          .in_up(0, 0)
                                          .in_up(4, 4)
                                          .in_up(10, 10)
                                          .in_up(50, 50)
                                          .in_up(300, 301)
                                          .out_up(70, 99)
                                          .out_up(302, 1023)
                                          .apply()
                                          .v);
  struct Want {
    u32 p3, p4;  // first physical blocks of partitions 3 and 4
    u32 p4last;
  } want[4] = {{10, 50, 69}, {11, 51, 70}, {13, 53, 72}, {10, 50, 70}};
  for (int s = 0; s < 4; ++s) {
    SCOPED_TRACE("socket index " + std::to_string(s));
    const auto all = good_blocks(bad[s], 0, 1024);
    for (u32 l = 0; l < 10; ++l) EXPECT_EQ(h.translate(l)[s], all[l]) << "skip-mapped block " << l;
    for (u32 i = 0; i < 30; ++i) EXPECT_EQ(h.translate(10 + i)[s], want[s].p3 + i) << "partition 3 block " << i;
    EXPECT_EQ(h.translate(50)[s], want[s].p4);
    EXPECT_EQ(h.translate(69)[s], want[s].p4last);

    const auto map = [&] {
      std::vector<u32> m(1024);
      for (u32 l = 0; l < 1024 - 20; ++l) m[l] = h.translate(l)[s];
      return m;
    }();
    auto at = [&](u32 b, u32 p) { return h.page(b, p).data[s]; };
    auto header = page_of(ImagePage(job, 4, 0));
    std::memcpy(header.data(), "MTK_FOTA_SUPER_BLOCK_HEADER_V01", 31);
    EXPECT_TRUE(same_page(at(4, 0), header)) << "FOTA header page (no spare code)";

    auto space = page_of(ImagePage(job, 4, 1));
    put_le32(space, 4, 2);
    for (u32 i = 0; i < 120; ++i) space[8 + i] = 0;
    put_le32(space, 8, want[s].p3);
    put_le32(space, 12, map[39]);
    put_le32(space, 16, want[s].p3 + 39);
    put_le32(space, 20, want[s].p4);
    put_le32(space, 24, want[s].p4last);
    put_le32(space, 28, want[s].p4last);
    for (u32 i = 128; i < 144; ++i) space[i] = 0xFF;
    for (u32 i = 144; i < 268; ++i) space[i] = 0;
    put_le32(space, 268, mtk::SumLe32(space.data(), 67));
    code_spare(space);
    EXPECT_TRUE(same_page(at(4, 1), space)) << "space page";

    auto list = page_of(ImagePage(job, 4, 2));
    for (u32 n = 3; n <= 12; ++n) put_le32(list, 8 + 8 * (n - 3), 0);
    put_le32(list, 8, want[s].p3);
    put_le32(list, 16, want[s].p4);
    std::memcpy(&list[20], "RESB", 4);
    put_le32(list, 88, 2);
    code_spare(list);
    EXPECT_TRUE(same_page(at(4, 2), list)) << "list page";

    EXPECT_TRUE(same_page(at(4, 3), page_of(ImagePage(job, 4, 3)))) << "page 3: the image's";
    EXPECT_TRUE(same_page(at(4, kFotaPages - 1), page_of(ImagePage(job, 4, 3)))) << "no partition table page";
  }
}

// Mended: a code block the FOTA placement leaves unmapped gets no page on any
// socket (the scheme as described sends it to block 1,023).
TEST(MtkFileTrans, Scheme157UnplacedCodeBlocksGetNoPage) {
  SchemeHarness h(FotaJob(kFota, {}));
  ASSERT_EQ(h.start(), 0);
  for (u32 b : {70u, 85u, 99u}) {
    const auto d = h.page(b, 0);
    EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SOCKET) << "block " << b;
    for (int s = 0; s < 4; ++s) EXPECT_EQ(d.data[s], nullptr) << "block " << b << ", socket index " << s;
  }
}

// Mended: a placement past a partition's reserve or into the file system
// fails that socket alone.
TEST(MtkFileTrans, Scheme157FotaOverrunFailsTheSocket) {
  struct Case {
    const char* name;
    MtkLayout layout;
    std::vector<u32> bad;
    const char* text;
  } cases[] = {
      {"11 bad blocks in partition 3's reserve of 40", kFota, {12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32},
       "FOTA partition 3 exceeds its area on DUT3"},
      {"partition 4 pushed onto the file system",
       {{0, 4, 1, 0}, {4, 6, 1, 1}, {10, 30, 1, 0, 40}, {50, 20, 1, 2, 0}, {70, 600, 0, 0, 200}},
       {60},
       "FOTA partition 4 exceeds its area on DUT3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SchemeJob job = FotaJob(c.layout, {});
    job.bad_blocks[1] = c.bad;
    ExpectSocketIndex1FailedAlone(job, c.text);
  }
}

// ---- checks and mended rules of both schemes -------------------------------------

TEST(MtkFileTrans, InitializeRefusals) {
  struct Case {
    const char* name;
    MtkLayout layout;
    const char* text;
  } cases[] = {
      // As described, the scheme lets Start = m_dev_blocks pass and reads the map one past its end.
      {"start at the device end", {{0, 4, 1, 0}, {1024, 0, 1, 0}, {40, 300, 0, 10}}, "Partition Address exceeds device size."},
      {"start past the device", {{0, 4, 1, 0}, {2000, 1, 1, 0}, {40, 300, 0, 10}}, "Partition Address exceeds device size."},
      {"partition past the device end", {{0, 4, 1, 0}, {1000, 25, 1, 0}, {40, 300, 0, 10}},
       "Partition Address exceeds device size."},
      // The described unsigned allowance 244R - L never fails a socket then.
      {"more FS blocks than 244 per region", {{0, 4, 1, 0}, {40, 512, 0, 489}}, "File system blocks exceed the regions' capacity."},
      {"FS blocks without a region", {{0, 4, 1, 0}, {40, 255, 0, 1}}, "File system blocks exceed the regions' capacity."},
  };
  for (u32 scheme : {99u, 157u}) {
    for (const auto& c : cases) {
      SchemeJob job = partition_test::device_job(scheme, 2);
      MtkLayout layout = c.layout;
      for (auto& p : layout) p.max = p.flag;
      job.features = mtk_features(layout, scheme == 157);
      const HostError e = initialize_error(job);
      EXPECT_EQ(e.code, 553u) << scheme << ": " << c.name;
      EXPECT_EQ(e.text, c.text) << scheme << ": " << c.name;
    }
  }
  SchemeJob job = OldJob(157);
  job.features.erase("Feature set");
  EXPECT_EQ(initialize_error(job).text, "Missing parameter: Feature set");
  job = OldJob(99);
  job.features.erase("MTK Partition 16 MFlag");
  EXPECT_EQ(initialize_error(job).text, "Missing parameter: MTK Partition 16 MFlag");
}

TEST(MtkFileTrans, NoHostMemoryRaises553) {
  for (u32 from : {1u, 3u}) {
    SchemeJob job = OldJob(99);
    job.membuf_fail_from = from;
    const HostError e = initialize_error(job);
    EXPECT_EQ(e.code, 553u) << "MemBufGet failing from call " << from;
    EXPECT_FALSE(e.text.empty());
  }
}

// Mended: a block table entry naming a logical block past the device is
// 0xFFFFFFFF (as described, the scheme reads the block map one past its end).
TEST(MtkFileTrans, BlockTableEntryPastTheDevice) {
  SchemeJob job = partition_test::device_job(99, 4);
  job.features = mtk_features({{0, 4, 1, 0}, {4, 1020, 1, 1}, {900, 100, 0, 0}}, false);
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  const auto d = h.page(4, 1);  // entries 512 to 1019: logical blocks 517 to 1024
  ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
  for (int s = 0; s < 4; ++s) {
    EXPECT_EQ(skip_family::GetLe32(d.data[s] + 4 * 507), NONE) << "logical 1024, socket index " << s;
    EXPECT_EQ(skip_family::GetLe32(d.data[s] + 4 * 382), 899u) << "logical 899, socket index " << s;
    EXPECT_EQ(skip_family::GetLe32(d.data[s] + 4 * 383), NONE) << "logical 900 (unmapped), socket index " << s;
  }
}

// Mended: an unused partition in front of the file system is no code
// partition: no program flag for its Start -1, the gap from the last used one.
TEST(MtkFileTrans, UnusedPartitionInFrontOfTheFileSystem) {
  SchemeJob job = partition_test::device_job(99, 2);
  job.features = mtk_features({{0, 4, 1, 0}, {NONE, 0, 1, 1}, {10, 5, 1, 1}, {20, 256, 0, 10}}, false);
  std::vector<u32> list(10);
  for (u32 k = 0; k < 10; ++k) list[k] = k;
  job.image = mtk_image(32, 2, 31, list);
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  expect_calls(flag_calls(h.vhost()), Calls().in_up(0, 0).in_up(10, 10).in_up(30, 30).out_up(15, 19).out_up(31, 1023).apply().v);
  const auto d = h.page(10, 0);
  ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
  EXPECT_EQ(skip_family::GetLe32(d.data[0]), 11u);
}

// Without a file system (no CodeFlag-0 partition, or an unused one): every
// block skip-mapped, no program flags, no BlockFlagsApply, no region pages.
TEST(MtkFileTrans, NoFileSystem) {
  for (const MtkLayout& layout : {MtkLayout{{0, 4, 1, 0}, {4, 10, 1, 1}}, MtkLayout{{0, 4, 1, 0}, {4, 10, 1, 1}, {NONE, 0, 0, 0}}}) {
    SchemeJob job = partition_test::device_job(99, 2);
    job.features = mtk_features(layout, false);
    job.bad_blocks[2] = {7, 1000};
    SchemeHarness h(job);
    ASSERT_EQ(h.start(), 0);
    EXPECT_TRUE(flag_calls(h.vhost()).empty());
    EXPECT_EQ(h.translate(7)[2], 8u);
    EXPECT_EQ(h.translate(1002)[2], 1004u);
    const auto d = h.page(4, 1);  // the partition table page lists nothing, count 0xFFFF
    ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
    EXPECT_EQ(skip_family::GetLe32(d.data[2] + 8), 0u);
    EXPECT_EQ(d.data[2][88], 0xFF);
    EXPECT_EQ(d.data[2][89], 0xFF);
    EXPECT_EQ(h.page(4, 0).mode, BadBlockMgr::DATA_MODE_SHARED) << "no code partitions: no block table";
  }
}

// Socket failures at power-up, each on socket index 1 alone.
TEST(MtkFileTrans, PowerUpFailures) {
  struct Case {
    const char* name;
    MtkLayout layout;
    std::vector<u32> list;
    std::vector<u32> bad;
    const char* text;
  } cases[] = {
      // 244R - L = 4 with bad blocks counted over 256R + 1 blocks.
      {"FS allowance", {{0, 4, 1, 0}, {40, 256, 0, 240}}, {}, {40, 50, 60, 70, 296},
       "Found too many bad blocks in FS area: 5, on DUT3, max allowed is 4 \n"},
      // Mended: as described, the scheme maps logical 39 onto block 40, region 0's first block.
      {"code area reaching the FS", {{0, 40, 1, 0}, {40, 256, 0, 10}}, {}, {7}, "Code area reaches the file system on DUT3"},
      // Mended: as described, the scheme indexes its region tables past their end.
      {"block list past the capacity", {{0, 4, 1, 0}, {40, 256, 0, 10}}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 243}, {45},
       "Block list value 243 exceeds FS area on DUT3"},
  };
  for (u32 scheme : {99u, 157u}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(scheme) + ": " + c.name);
      SchemeJob job = partition_test::device_job(scheme, 2);
      MtkLayout layout = c.layout;
      for (auto& p : layout) p.max = p.flag;
      job.features = mtk_features(layout, scheme == 157);
      std::vector<u32> list = c.list;
      const u32 L = layout.back().flag;
      if (list.empty())
        for (u32 k = 0; k < L; ++k) list.push_back(k);
      job.image = mtk_image(40 + L + 2, 2, 40 + L + 1, list);
      job.bad_blocks[1] = c.bad;
      job.bad_blocks[3] = {300};
      ExpectSocketIndex1FailedAlone(job, c.text);
    }
  }
}

// The block list's region rule: values 0 to 243 fill region 0 with its good
// blocks 1 to 244; 244 starts region 1; a region whose first two blocks are
// bad has its pattern block on its third block and its first FS block on the fourth.
TEST(MtkFileTrans, BlockListRegions) {
  SchemeJob job = partition_test::device_job(99, 2);
  job.features = mtk_features({{0, 4, 1, 0}, {40, 512, 0, 250}}, false);
  std::vector<u32> list(250);
  for (u32 k = 0; k < 250; ++k) list[k] = k;
  job.image = mtk_image(40 + 250 + 3, 2, 40 + 252, list);
  job.bad_blocks[3] = {296, 297};
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  EXPECT_EQ(h.translate(40)[0], 41u);
  EXPECT_EQ(h.translate(40 + 243)[0], 40u + 244);
  EXPECT_EQ(h.translate(40 + 244)[0], 297u);
  EXPECT_EQ(h.translate(40 + 250 + 1)[3], 298u) << "pattern block of region 1";
  EXPECT_EQ(h.translate(40 + 244)[3], 299u);
}

}  // namespace
