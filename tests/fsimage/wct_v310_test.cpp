// Scheme 232 through the scheme harness with a small IM image: maps, the
// rebuilt pages byte for byte per socket, the re-mark page, the page check
// and the IM file checks (the mended ones with the image that broke them).
#include <gtest/gtest.h>

#include <string>

#include "bbm/fsimage/BBMgr_MTK_WCT_V310.h"
#include "partition/partition_support.h"
#include "v310_support.h"

using namespace v310_test;
using partition_test::expect_error;
using partition_test::initialize_error;
using partition_test::logged;
using scheme_harness::SchemeHarness;
using scheme_harness::SchemeJob;

namespace {

SchemeJob Job(const ImSpec& spec, std::array<std::vector<u32>, 4> bad = {}) {
  SchemeJob job = partition_test::device_job(232, spec.pages);
  job.image = BuildImage(spec);
  job.bad_blocks = std::move(bad);
  return job;
}

// Socket index 1: its last block and a region-A data block (group 1) bad;
// 2: a CBR block and a region-B data block; 3: a boot position and region
// A's top map entry.
const std::array<std::vector<u32>, 4> kBad = {{{}, {101, 1023}, {6, 202}, {4, 109}}};

struct Want {
  std::vector<std::pair<u32, u32>> map;  // logical, physical
};

TEST(WctV310, MapsPerSocket) {
  const ImSpec spec;
  SchemeHarness h(Job(spec, kBad));
  ASSERT_EQ(h.start(), 0);
  EXPECT_EQ(h.failed_sockets(), 0);
  const Want want[4] = {
      {{{0, 1023}, {1, 0}, {2, 1}, {3, 4}, {5, 6}, {6, 7}, {9, 10}, {10, 11}, {11, 12}, {12, 17}, {13, 15}, {14, 16},
        {21, 109}, {22, 100}, {23, 101}, {24, 102}, {25, 103}, {26, 207}, {27, 200}, {31, 204}}},
      {{{0, 1022}, {23, 107}, {21, 109}, {22, 100}}},
      {{{5, 8}, {6, 7}, {29, 205}, {26, 207}, {28, 201}}},
      {{{3, 5}, {5, 7}, {6, 8}, {9, 11}, {11, 13}, {12, 18}, {13, 16}, {14, 17}, {21, 108}}},
  };
  for (int s = 0; s < 4; ++s)
    for (auto [l, p] : want[s].map) EXPECT_EQ(h.translate(l)[s], p) << "socket index " << s << ", logical " << l;
  EXPECT_EQ(h.translate(40)[0], 1023u) << "unmapped";
  // Every block leaves the program set; the regions' blocks from their FS map
  // blocks, the boot and code images (the CBR area: 2 x 1 blocks) and block 0 join it.
  partition_test::expect_calls(partition_test::flag_calls(h.vhost()), partition_test::Calls()
                                                                           .out_up(0, 1003)
                                                                           .in_up(21, 25)
                                                                           .in_up(26, 31)
                                                                           .in_up(1, 3)
                                                                           .in_up(5, 6)
                                                                           .in_up(9, 11)
                                                                           .in_up(12, 14)
                                                                           .in_up(0, 0)
                                                                           .apply()
                                                                           .v);
}

TEST(WctV310, RebuiltPagesPerSocket) {
  const ImSpec spec;
  const SchemeJob job = Job(spec, kBad);
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  auto image = [&](u32 b, u32 p) { return job.image.data() + At(spec, b, p); };
  auto expectPage = [&](u32 b, u32 p, int s, const std::vector<u8>& want, const char* what) {
    const auto d = h.page(b, p);
    ASSERT_NE(d.data[s], nullptr) << what;
    for (u32 i = 0; i < kPageBytes; ++i) {
      if (d.data[s][i] != want[i]) {
        ADD_FAILURE() << what << ", socket index " << s << ": byte " << i << " expected 0x" << std::hex
                      << int(want[i]) << ", got 0x" << int(d.data[s][i]);
        return;
      }
    }
  };
  // Socket index 0 (no bad blocks) and 3 (boot position 4 bad: L = 7).
  struct Layout {
    int s;
    u32 boot1First, bootLastEnd, L;
    u32 code1[3], code2[3];  // first page, reserve end page, last page
    u32 table9[3], table12[3];
  } rows[] = {
      {0, 16, 24, 6, {40, 59, 51}, {60, 71, 71}, {11, 12, 17}, {15, 16, 0xFFFFFFFFu}},
      {3, 20, 28, 7, {44, 63, 55}, {64, 75, 75}, {12, 13, 18}, {16, 17, 0xFFFFFFFFu}},
  };
  for (const Layout& r : rows) {
    expectPage(1, 1, r.s, Rebuilt(image(1, 1), {{12, r.boot1First}, {16, r.bootLastEnd}, {28, r.boot1First}, {32, r.bootLastEnd}}),
               "boot layout page");
    expectPage(5, 0, r.s, Rebuilt(image(5, 0), {{64, r.L}}), "CBR page");
    expectPage(5, 2, r.s,
               Rebuilt(image(5, 2), {{20, r.L - 1}, {24, r.L}, {28, r.L + 3}, {52, r.code1[0]}, {56, r.code1[1]},
                                     {68, r.code2[0]}, {72, r.code2[1]}}),
               "list page");
    std::vector<u8> space(image(5, 3), image(5, 3) + kPageBytes);
    const u32 P = spec.pages;
    const u32 slots[2][3] = {{r.code1[0] / P, r.code1[2] / P, r.code1[0] / P + 4}, {r.code2[0] / P, r.code2[2] / P, r.code2[2] / P}};
    for (int k = 0; k < 2; ++k)
      for (int i = 0; i < 3; ++i) put32(&space[8 + 12 * k + 4 * i], slots[k][i]);
    std::memset(&space[128], 0xFF, 16);
    u32 sum = 0;
    for (u32 w = 0; w < 67; ++w) sum += space[4 * w] | space[4 * w + 1] << 8 | space[4 * w + 2] << 16 | u32(space[4 * w + 3]) << 24;
    put32(&space[268], sum);
    expectPage(5, 3, r.s, Rebuilt(space.data(), {}), "space page");
    expectPage(9, 0, r.s, Rebuilt(image(9, 0), {{0, r.table9[0]}, {4, r.table9[1]}, {8, r.table9[2]}}), "image block table");
    expectPage(12, 0, r.s, Rebuilt(image(12, 0), {{0, r.table12[0]}, {4, r.table12[1]}, {8, r.table12[2]}}),
               "rotated image's block table");
  }
  // Converted only: the CBR block's page 1, a table page past the count, a data block.
  for (auto [b, p] : {std::pair<u32, u32>{5, 1}, {9, 1}, {22, 0}}) {
    const auto d = h.page(b, p);
    const auto want = Sectors(image(b, p));
    if (d.mode == BadBlockMgr::DATA_MODE_SHARED) {
      EXPECT_EQ(std::vector<u8>(d.data[0], d.data[0] + kPageBytes), want) << "block " << b << " page " << p;
    } else {
      ADD_FAILURE() << "block " << b << " page " << p << " was rebuilt";
    }
  }
  // Main bytes 512 to 1023 of the image land at device bytes 528 to 1039.
  const auto d = h.page(22, 0);
  EXPECT_EQ(0, std::memcmp(d.data[0] + 528, image(22, 0) + 512, 512));

  // Mapping table pages: only the sockets with a replacement in the region.
  const auto a = h.page(21, 0);
  ASSERT_EQ(a.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
  std::vector<u8> table(image(21, 0), image(21, 0) + kPageBytes);
  put16(&table[2], 3);   // data block 1 on entry 7: 7 / 2
  put16(&table[50], 4);  // group 1's record at 64 - 16 + 2
  auto t1 = Sectors(table.data());
  for (u32 k = 0; k < 4; ++k) mtk::make_ecc_512_4bit_v31(&t1[528 * k]);
  EXPECT_EQ(std::vector<u8>(a.data[1], a.data[1] + kPageBytes), t1);
  for (int s : {0, 2, 3}) EXPECT_EQ(std::vector<u8>(a.data[s], a.data[s] + kPageBytes), Sectors(image(21, 0))) << s;
  const auto b = h.page(26, 0);
  ASSERT_EQ(b.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
  std::vector<u8> tableB(image(26, 0), image(26, 0) + kPageBytes);
  put16(&tableB[4], 5);
  put16(&tableB[48], 6);
  EXPECT_EQ(std::vector<u8>(b.data[2], b.data[2] + kPageBytes), Rebuilt(tableB.data(), {}));
  EXPECT_EQ(h.page(21, 1).mode, BadBlockMgr::DATA_MODE_SHARED) << "page past the modified bytes";

  // Mended: new devices start with unpatched tables.
  h.scheme()->NewDevicesNotify();
  EXPECT_EQ(h.page(21, 0).mode, BadBlockMgr::DATA_MODE_SHARED);
}

TEST(WctV310, RemarkPage) {
  struct Case {
    const char* name;
    std::vector<u8> pattern;  // empty: the default
    u32 bi;                   // 0: feature absent
    std::string text;
    u16 indicator;
  } cases[] = {
      {"default", {}, 0, "REMARKED BLOCK", 0x1234},
      {"own pattern and value", {'A', 'B', 'C'}, 0x5678, "ABC", 0x5678},
      // Mended: a long pattern stops at the indicator.
      {"pattern of 600 bytes", std::vector<u8>(600, 'x'), 0, std::string(512, 'x'), 0x1234},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SchemeJob job = Job(ImSpec{});
    if (!c.pattern.empty()) job.feature_buffers["MTK: Rmark pattern"] = c.pattern;
    if (c.bi) job.features["MTK: Rmark pattern BI"] = c.bi;
    SchemeHarness h(job);
    ASSERT_EQ(h.start(), 0);
    const auto d = h.page(0, 0);
    ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_SHARED);
    std::vector<u8> want(kPageBytes, 0xFF);
    std::memcpy(want.data(), c.text.data(), c.text.size());
    want[512] = static_cast<u8>(c.indicator);
    want[513] = static_cast<u8>(c.indicator >> 8);
    EXPECT_EQ(std::vector<u8>(d.data[0], d.data[0] + kPageBytes), want);
    // Built in the scheme's buffer: the image window still holds the IM header.
    EXPECT_EQ(std::vector<u8>(h.vhost().window_bytes().begin(), h.vhost().window_bytes().begin() + 64),
              std::vector<u8>(job.image.begin(), job.image.begin() + 64));
    const auto p5 = h.page(0, 3);
    EXPECT_EQ(std::vector<u8>(p5.data[0], p5.data[0] + kPageBytes), std::vector<u8>(kPageBytes, 0xFF));
  }
  // Mended: the indicator goes back to 0x1234 at every Initialize.
  EXPECT_EQ(BBMgr_MTK_WCT_V310::GOOD_BI[1], 0x1234);
}

// The page check: both checks compare word 256 (bytes 512, 513) of page 0.
TEST(WctV310, PageCheckQueries) {
  SchemeHarness h(Job(ImSpec{}));
  h.start();
  BadBlockMgr* m = h.scheme();
  EXPECT_EQ(m->BB_QueryStyle(), BadBlockMgr::BBMARK_PAGECHECK);
  EXPECT_EQ(m->BB_MarkGetNumPages(7), 2);
  std::vector<u16> data(1056, 0), mask(1056, 0);
  int page = 9;
  m->BB_MarkQueryPage(1, 7, page, data.data(), mask.data());
  EXPECT_EQ(page, 0);
  EXPECT_EQ(data[512], 0x34);
  EXPECT_EQ(data[513], 0x12);
  EXPECT_EQ(mask[512], 0xFF00);
  EXPECT_EQ(mask[513], 0xFF00);
  std::vector<u16> result(1056, 0);
  result[512] = 0x5;
  result[513] = 0x3;
  EXPECT_EQ(m->BB_MarkAnalyzePageResult(0, 7, result.data()), 0x1) << "both bytes must differ";
  expect_error([&] { m->BB_MarkAnalyzePageResult(0, 1024, result.data()); }, 553, "Parament Error");
}

// BB_GetBadBlockInfo after a page check whose results say, per socket, which
// blocks carry 0xFFFF, 0x1234 or another indicator.
TEST(WctV310, RemarkDetection) {
  enum Ind { kErased, kRemark, kOther };
  struct Case {
    const char* name;
    std::array<u32, 4> remark_block;  // per socket index: highest block with the re-mark value; 0 = fresh
    int answer;
    u8 failed;
    const char* log;
  } cases[] = {
      {"all re-marked", {1023, 1020, 1023, 1022}, 1, 0, nullptr},
      {"all fresh", {0, 0, 0, 0}, 0, 0, nullptr},
      // Operator sockets 1 and 3 re-marked: indexes 3 and 1.
      {"mixed", {0, 1023, 0, 1021}, 0, 0xA, "BYTE 10 will to disable re-program ones\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SchemeHarness h(Job(ImSpec{}));
    ASSERT_EQ(h.start(), 0);
    h.clear_host_log();
    BadBlockMgr* m = h.scheme();
    std::vector<u16> result(1056, 0);
    for (u32 b = 0; b < 1024; ++b) {
      u16 differs[2] = {0, 0};
      for (int s = 0; s < 4; ++s) {
        Ind ind = kErased;
        if (c.remark_block[s]) {
          ind = b == c.remark_block[s] ? kRemark : b > c.remark_block[s] || b == 50 ? kOther : kErased;
        }
        if (ind != kErased) differs[0] |= 1 << s;
        if (ind != kRemark) differs[1] |= 1 << s;
      }
      for (int j = 0; j < 2; ++j) {
        result[512] = result[513] = differs[j];
        m->BB_MarkAnalyzePageResult(j, static_cast<int>(b), result.data());
      }
    }
    std::vector<u8> info(1024, 0xEE);
    EXPECT_EQ(m->BB_GetBadBlockInfo(info.data()), c.answer);
    EXPECT_EQ(h.failed_sockets(), c.failed);
    if (c.log) {
      EXPECT_TRUE(logged(h, c.log));
      const auto mc = h.miscompares();
      ASSERT_EQ(mc.size(), 1u);
      EXPECT_EQ(mc[0].op, 3u);
      EXPECT_EQ(mc[0].mask, c.failed);
      EXPECT_EQ(mc[0].expected, 1u);
    }
    if (c.answer == 1) {
      for (int s = 0; s < 4; ++s) {
        EXPECT_EQ(info[c.remark_block[s]] >> s & 1, 0) << "the re-mark block is good, socket index " << s;
        EXPECT_EQ(info[50] >> s & 1, 1) << "block 50 bad, socket index " << s;
        EXPECT_EQ(info[49] >> s & 1, 0);
      }
    }
  }
}

TEST(WctV310, ImFileChecks) {
  struct Case {
    const char* name;
    std::function<void(ImSpec&)> edit;
    const char* text;
  } cases[] = {
      {"FDM version 0x400", [](ImSpec& s) { s.fdm = 0x400; }, "IM File is not supported"},
      {"4,096-byte pages", [](ImSpec& s) { s.page_size = 4096; }, "IM File is unmatch with device"},
      {"16-bit I/O", [](ImSpec& s) { s.io = 16; }, "IM File is unmatch with device"},
      {"B-image not last", [](ImSpec& s) { s.images[1].flags = 0x80; }, "B-Image is not the last code image"},
      {"U-image without a B-image", [](ImSpec& s) { s.images[1].flags = 0x10; }, "U-Image is not the last code image"},
      {"block 0 in an image", [](ImSpec& s) { s.boot[0] = {0, 2, 0, 3}; }, "DummyBlk shouldn't be programmed!"},
      // Mended: each of these indexes past a table, a buffer or the device as described.
      {"control information longer than the device", [](ImSpec& s) { s.ctrl_size_override = 5000; }, "IM File Error.\n"},
      {"control list entry past the device", [](ImSpec& s) { s.ctrl[3] = 1024; }, "IM File Error.\n"},
      {"image past the device", [](ImSpec& s) { s.images[2] = {1020, 5, 0x40, 0}; }, "IM File Error.\n"},
      {"GroupNum 0", [](ImSpec& s) { s.regions[0].groups = 0; }, "IM File Error.\n"},
      {"DataBlknum above PhysicalBlkNum", [](ImSpec& s) { s.regions[1].data_blocks = 9; }, "IM File Error.\n"},
      {"region entry group past GroupNum", [](ImSpec& s) { s.regions[1].entries[2] = 202 << 8 | 1; }, "IM File Error.\n"},
      {"patch offset past the table", [](ImSpec& s) { s.regions[1].table_size = 8; }, "IM File Error.\n"},
      {"regions past the image's end", [](ImSpec& s) { s.images[3].count = 10; }, "IM File Error.\n"},
      {"code images past the list page", [](ImSpec& s) { s.images.assign(130, {30, 0, 0, 0}); }, "IM File Error.\n"},
      {"boot records past the page", [](ImSpec& s) {
         s.boot.assign(110, {0, 0, 0, 0});
         s.boot[0] = {1, 2, 0, 3};
       }, "IM File Error.\n"},
  };
  for (const auto& c : cases) {
    ImSpec spec;
    c.edit(spec);
    const HostError e = initialize_error(Job(spec));
    EXPECT_EQ(e.code, 553u) << c.name;
    EXPECT_EQ(e.text, c.text) << c.name;
  }
}

TEST(WctV310, NoHostMemoryRaises553) {
  for (u32 from : {1u, 4u, 12u}) {
    SchemeJob job = Job(ImSpec{});
    job.membuf_fail_from = from;
    const HostError e = initialize_error(job);
    EXPECT_EQ(e.code, 553u) << "MemBufGet failing from call " << from;
    EXPECT_EQ(e.text, "No enough memory allocated") << "MemBufGet failing from call " << from;
  }
}

// Mended: a list cursor that passes its end fails the socket instead of
// reading past the control information.
TEST(WctV310, ControlListTooShortFailsTheSocket) {
  ImSpec spec;
  spec.ctrl.resize(18);  // exactly what the code images need without bad blocks
  SchemeHarness h(Job(spec, {{{}, {}, {15}, {}}}));
  EXPECT_EQ(h.start(), 0);
  EXPECT_EQ(h.failed_sockets(), 0x4);
  EXPECT_TRUE(logged(h, "Not enough blocks on SKT 2 \n"));
}

TEST(WctV310, ReserveTooSmallFailsTheSocket) {
  ImSpec spec;
  spec.boot[0].reserve = 1;  // blocks 1 and 2 with a reserve of 1
  SchemeHarness h(Job(spec, {{{}, {1}, {1, 2}, {}}}));
  EXPECT_EQ(h.start(), 0);
  EXPECT_EQ(h.failed_sockets(), 0x4);
  EXPECT_TRUE(logged(h, "Not enough blocks on SKT 2 \n"));
}

}  // namespace
