// Shared scheme services: skip translation, image-window pages, byte order,
// table copies, the image-size check, "Spare area" and mandatory features.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "bbm/BBMgr_Skip.h"
#include "bbm/BadBlockMgr.h"
#include "bbm_test_util.h"
#include "common/scheme_harness.h"
#include "ose_sim.h"

namespace {

using bbm_test::error_of;
using bbm_test::small_job;
using scheme_harness::SchemeHarness;
using scheme_harness::SchemeJob;

// ---- BlockNumTranslate_Skip and scheme 1's three-argument form -------------

struct SkipRow {
  const char* name;
  std::vector<u32> bad;  // on socket index 0
  u32 logical, start, expected;
};

const SkipRow kSkipRows[] = {
    {"bad 2 and 6", {2, 6}, 5, 0, 7},
    {"bad 2, 6 and 7", {2, 6, 7}, 5, 0, 8},
    {"start 3 leaves bad 2 out", {2}, 5, 3, 5},
    {"start above logical", {2, 6}, 5, 9, 5},
    {"below the first bad block", {2, 6}, 1, 0, 1},
    {"on a bad block", {2, 6}, 2, 0, 3},
    {"a run of bad blocks", {3, 4, 5, 6}, 3, 0, 7},
    {"unsorted list", {6, 2}, 5, 0, 7},
    {"no bad blocks", {}, 1000, 0, 1000},
};

TEST(SkipTranslation, BaseServiceAndScheme1Agree) {
  for (const auto& r : kSkipRows) {
    SCOPED_TRACE(r.name);
    SchemeHarness h(small_job(1));
    h.construct();
    h.initialize();
    h.scheme()->NewDevicesNotify();
    for (u32 b : r.bad) h.scheme()->ReportBadBlock(0x1, b);
    std::array<u32, 4> phys{};
    h.scheme()->BlockNumTranslate_Skip(r.logical, phys.data(), r.start);
    EXPECT_EQ(phys[0], r.expected);
    EXPECT_EQ(phys[1], r.logical);  // no bad blocks there
    auto* skip = static_cast<BBMgr_Skip*>(h.scheme());
    phys = {};
    skip->BlockNumTranslate(r.logical, phys.data(), r.start);
    EXPECT_EQ(phys[0], r.expected);
    EXPECT_EQ(phys[3], r.logical);
  }
}

TEST(SkipTranslation, PastTheDeviceEnd) {
  // 16 blocks, bad blocks 14 and 15 on socket index 1: logical 14 lands on 16.
  struct Row {
    const char* name;
    u8 sockets;         // sockets of the job
    bool base_raises;   // the base checks active sockets only
  } rows[] = {
      {"socket active", 0xF, true},
      {"socket not active", 0xD, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    SchemeJob job = small_job(1);
    job.params.DevBlocks = 16;
    job.params.BlkBadMax = 2;
    job.sockets = r.sockets;
    SchemeHarness h(job);
    h.construct();
    h.initialize();
    h.scheme()->NewDevicesNotify();
    h.scheme()->ReportBadBlock(0x2, 14);
    h.scheme()->ReportBadBlock(0x2, 15);
    std::array<u32, 4> phys{};
    HostError e = error_of([&] { h.scheme()->BlockNumTranslate_Skip(14, phys.data(), 0); });
    if (r.base_raises) {
      EXPECT_EQ(e.code, 40u);
      EXPECT_EQ(e.text, "");
    } else {
      EXPECT_EQ(e.code, 0u);
      EXPECT_EQ(phys[1], 16u);
    }
    // Scheme 1 checks every socket.
    e = error_of([&] { h.translate(14); });
    EXPECT_EQ(e.code, 40u);
    EXPECT_EQ(e.file, "BBMgr_Skip.cpp");
    EXPECT_EQ(h.translate(13)[1], 13u);
  }
}

// ---- page data -------------------------------------------------------------

TEST(PageData, PointsIntoTheImageWindow) {
  SchemeHarness h(small_job(1));
  h.construct();
  h.initialize();
  h.power_up();
  const u32 page_bytes = 2112;
  auto d = h.page(3, 5);
  EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_SHARED);
  for (int s = 0; s < 4; ++s) EXPECT_EQ(d.data[s], d.data[0]);
  EXPECT_EQ(h.window_offset(d.data[0]), (3u * 64 + 5) * page_bytes);
  EXPECT_EQ(d.data[0][1], 3);  // counter image: block, page
  EXPECT_EQ(d.data[0][2], 5);
  EXPECT_EQ(d.words, 2112u);
  EXPECT_EQ(d.read_words, 2112u);
  EXPECT_EQ(h.read_page(3, 5), d.data[0]);

  // A window that starts at block 2: page 0 of block 2 is its first byte.
  ImagePageInfo& w = h.window();
  const std::size_t block2 = 2u * 64 * page_bytes;
  w.beg_data_p += block2;
  w.beg_offset_lo = static_cast<u32>(block2);
  EXPECT_EQ(h.page(2, 0).data[0], w.beg_data_p);
}

TEST(PageData, OutOfRangeIsError40) {
  struct Row {
    const char* name;
    u32 block, page;
    u32 window_start_block;  // window begins at this block
    u32 window_blocks;       // and spans this many
  } rows[] = {
      {"page equal to the pages per block", 0, 64, 0, 16},
      {"page above", 0, 65, 0, 16},
      {"block equal to both counts", 16, 0, 0, 16},
      {"past the image", 17, 0, 0, 16},
      {"below the window's start", 1, 63, 2, 14},
      {"past the window's end", 3, 0, 0, 3},
      {"last page past a window one byte short", 2, 63, 0, 3},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    SchemeHarness h(small_job(1));
    h.construct();
    h.initialize();
    ImagePageInfo& w = h.window();
    const std::size_t block_bytes = 64u * 2112;
    uchar* base = w.beg_data_p;
    w.beg_data_p = base + r.window_start_block * block_bytes;
    w.beg_offset_lo = static_cast<u32>(r.window_start_block * block_bytes);
    w.end_data_p = w.beg_data_p + r.window_blocks * block_bytes - 1;
    if (std::string(r.name).find("one byte short") != std::string::npos) --w.end_data_p;
    const HostError e = error_of([&] { h.page(r.block, r.page); });
    EXPECT_EQ(e.code, 40u);
    EXPECT_EQ(e.text, "");
  }
}

// Mend: a block equal to both block counts is past the end even where the
// image window still holds it.
TEST(PageData, BlockEqualToBothCountsInsideTheImage) {
  SchemeJob job = small_job(1);
  job.params.DevBlocks = 30;  // scheme 1 walks 30 - 20 = 10 of the 16 image blocks
  SchemeHarness h(job);
  h.construct();
  h.initialize();
  ASSERT_EQ(h.scheme()->NumBlocksProgGet(), 10u);
  EXPECT_EQ(error_of([&] { h.page(9, 63); }).code, 0u);
  const HostError e = error_of([&] { h.page(10, 0); });
  EXPECT_EQ(e.code, 40u);
}

TEST(PageData, WordsBeforeInitialize) {
  SchemeHarness h(small_job(1));
  h.construct();
  EXPECT_EQ(h.scheme()->NumWordsProgPerPageGet(0, 0), 2048u);  // spare area not yet used
  h.initialize();
  EXPECT_EQ(h.scheme()->NumWordsProgPerPageGet(0, 0), 2112u);
  EXPECT_EQ(h.scheme()->m_spare_area_used, 1u);
}

// ---- BBMgr_SwapEndian ------------------------------------------------------

TEST(SwapEndian, Widths) {
  struct Row {
    const char* name;
    u32 count;
    uchar width;
    bool in_place;
    std::vector<u8> expected;  // of the source 00 01 02 03 04 05 06 07
  } rows[] = {
      {"16-bit units", 8, 16, false, {1, 0, 3, 2, 5, 4, 7, 6}},
      {"32-bit units", 8, 32, false, {3, 2, 1, 0, 7, 6, 5, 4}},
      {"16-bit in place", 4, 16, true, {1, 0, 3, 2, 4, 5, 6, 7}},
      {"32-bit in place", 4, 32, true, {3, 2, 1, 0, 4, 5, 6, 7}},
      {"8 bits copies", 8, 8, false, {0, 1, 2, 3, 4, 5, 6, 7}},
      {"width 0 is the 8-bit bus", 6, 0, false, {0, 1, 2, 3, 4, 5, 0xEE, 0xEE}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    SchemeHarness h(small_job(1));
    h.construct();
    std::vector<u8> src = {0, 1, 2, 3, 4, 5, 6, 7}, dst(8, 0xEE);
    h.scheme()->BBMgr_SwapEndian(src.data(), r.count, r.in_place ? nullptr : dst.data(), r.width);
    EXPECT_EQ(r.in_place ? src : dst, r.expected);
  }
}

TEST(SwapEndian, CountZeroIsOnePage) {
  SchemeHarness h(small_job(1));
  h.construct();
  std::vector<u8> page(2112 + 4, 0);
  for (std::size_t i = 0; i < page.size(); ++i) page[i] = static_cast<u8>(i);
  std::vector<u8> orig = page;
  h.scheme()->BBMgr_SwapEndian(page.data(), 0, nullptr, 16);
  EXPECT_EQ(page[0], orig[1]);
  EXPECT_EQ(page[2111], orig[2110]);
  EXPECT_EQ(page[2112], orig[2112]);  // one page only
}

TEST(SwapEndian, Misuse) {
  struct Row {
    const char* name;
    bool null_src;
    bool null_dst;
    u32 count;
    uchar width;
    const char* text;
  } rows[] = {
      {"both null", true, true, 4, 16, "wrong parameters 1\n"},
      // Sound form: a null source is refused even with a destination.
      {"null source only", true, false, 4, 16, "wrong parameters 1\n"},
      {"odd count at 16", false, true, 3, 16, "wrong parameters A\n"},
      {"count 6 at 32", false, true, 6, 32, "wrong parameters A\n"},
      {"width 24", false, true, 4, 24, "wrong parameters 2\n"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    SchemeHarness h(small_job(1));
    h.construct();
    std::vector<u8> buf(8, 0), dst(8, 0);
    const HostError e = error_of([&] {
      h.scheme()->BBMgr_SwapEndian(r.null_src ? nullptr : buf.data(), r.count, r.null_dst ? nullptr : dst.data(),
                                   r.width);
    });
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.text, r.text);
  }
}

// ---- BBTable_Flexmemcpy ----------------------------------------------------

// The source holds the engine's read words as native 16-bit words.
std::vector<u8> native_words(const std::vector<u16>& words) {
  std::vector<u8> out(2 * words.size());
  std::memcpy(out.data(), words.data(), out.size());
  return out;
}

TEST(Flexmemcpy, Widths) {
  SchemeHarness h(small_job(1));
  h.construct();
  std::vector<u8> src = native_words({0xA001, 0xA102, 0xA203}), dst(6, 0xEE);
  // 16-bit bus: each word most significant byte first, as the page was sent.
  h.scheme()->BBTable_Flexmemcpy(dst.data(), src.data(), 3, 16);
  EXPECT_EQ(dst, (std::vector<u8>{0xA0, 0x01, 0xA1, 0x02, 0xA2, 0x03}));
  // 8-bit bus: the data byte is each word's low byte.
  dst.assign(6, 0xEE);
  h.scheme()->BBTable_Flexmemcpy(dst.data(), src.data(), 3, 8);
  EXPECT_EQ(dst, (std::vector<u8>{0x01, 0x02, 0x03, 0xEE, 0xEE, 0xEE}));
  dst.assign(6, 0xEE);
  h.scheme()->BBTable_Flexmemcpy(dst.data(), src.data(), 2, 0);  // width 0: the 8-bit bus
  EXPECT_EQ(dst, (std::vector<u8>{0x01, 0x02, 0xEE, 0xEE, 0xEE, 0xEE}));
  // In place, as the schemes copy a read page over itself.
  std::vector<u8> in_place = src;
  h.scheme()->BBTable_Flexmemcpy(in_place.data(), in_place.data(), 3, 16);
  EXPECT_EQ(in_place, (std::vector<u8>{0xA0, 0x01, 0xA1, 0x02, 0xA2, 0x03}));
  in_place = src;
  h.scheme()->BBTable_Flexmemcpy(in_place.data(), in_place.data(), 3, 8);
  EXPECT_EQ(std::vector<u8>(in_place.begin(), in_place.begin() + 3), (std::vector<u8>{0x01, 0x02, 0x03}));

  // n 0 is main + spare words: 2,112 data bytes of 4,224 read bytes.
  std::vector<u16> page(2112);
  for (std::size_t i = 0; i < page.size(); ++i) page[i] = static_cast<u16>(0xFF00 | (i & 0xFF));
  std::vector<u8> words = native_words(page), bytes(2112 + 1, 0xEE);
  h.scheme()->BBTable_Flexmemcpy(bytes.data(), words.data(), 0, 8);
  EXPECT_EQ(bytes[2111], static_cast<u8>(2111 & 0xFF));
  EXPECT_EQ(bytes[2112], 0xEE);

  const HostError e = error_of([&] { h.scheme()->BBTable_Flexmemcpy(dst.data(), src.data(), 3, 12); });
  EXPECT_EQ(e.code, 553u);
  EXPECT_EQ(e.text, "BBTable_Flexmemcpy Error\n");
}

// ---- UserDataSizeCheck -----------------------------------------------------

TEST(UserDataSizeCheck, Limits) {
  struct Row {
    const char* name;
    std::string image_size;
    u32 max_user, die_area_start, die_area_end, die_image_start, die_image_end;
    u32 arg;
    const char* text;  // null = passes
  } rows[] = {
      {"no maximum: fits", "1000", 0, 0, 0, 0, 0, 1000, nullptr},
      {"no maximum: too large", "1000", 0, 0, 0, 0, 0, 999,
       "User data image size exceeds maximum available size (1000 bytes provided, 999 bytes max)"},
      {"whole device", "1000", 500, 0, 400, 0, 300, 5000,
       "Whole user data image size exceeds whole maximum available size on the devic (1000 bytes provided, 500 "
       "bytes max)"},
      {"die image above die area", "400", 500, 100, 300, 0, 250, 5000,
       "User data image size for the Die exceeds maximum available size on the Die (250 bytes provided, 200 bytes "
       "max)"},
      {"die area above the scheme's size", "400", 500, 0, 300, 0, 250, 299,
       "User data image size exceeds maximum available size on the Die for the requirement of the BadBlockScheme "
       "(300 bytes provided, 299 bytes max)"},
      {"all limits met", "400", 500, 0, 300, 0, 250, 300, nullptr},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    SchemeJob job = small_job(1);
    job.image.assign(std::stoul(r.image_size), 0xFF);
    job.params.MaxUserSize = r.max_user;
    job.params.DieAreaStart = r.die_area_start;
    job.params.DieAreaEnd = r.die_area_end;
    job.params.DieImageStart = r.die_image_start;
    job.params.DieImageEnd = r.die_image_end;
    SchemeHarness h(job);
    h.construct();
    u32 answer = 0;
    const HostError e = error_of([&] { answer = h.scheme()->UserDataSizeCheck(r.arg); });
    if (r.text) {
      EXPECT_EQ(e.code, 41u);
      EXPECT_EQ(e.text, r.text);
    } else {
      EXPECT_EQ(e.code, 0u) << e.text;
      EXPECT_EQ(answer, static_cast<u32>(std::stoul(r.image_size)));
    }
  }
}

// ---- "Spare area", mandatory features, socket numbers ----------------------

TEST(SpareArea, SettingTexts) {
  struct Row {
    u32 value;
    const char* text;
  } rows[] = {{0, "unused"}, {1, "enabled"}, {2, "ecc"}, {3, "ecc linux"}, {4, "update ecc field"},
              {5, "ecc imx31"}, {6, "unkonw option"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    SchemeJob job = small_job(1);
    job.features["Spare area"] = r.value;
    SchemeHarness h(job);
    h.construct();
    h.clear_host_log();
    h.debug_clear();
    h.initialize();
    ASSERT_EQ(h.event_log().size(), 1u);
    EXPECT_EQ(h.event_log()[0], std::string("Spare Area settings = ") + r.text);
    EXPECT_NE(h.debug_text().find("Please note spare area will normally programmed even set as DISABLED unless BBM "
                                  "has other handling\n"),
              std::string::npos);
  }
  SchemeHarness h(small_job(1));
  h.construct();
  h.clear_host_log();
  h.debug_clear();
  h.initialize();
  EXPECT_TRUE(h.event_log().empty());
  EXPECT_EQ(h.debug_text(), "BadBlockMgr: _BB_DEBUG defined, parameterchecks are enabled\n");
}

TEST(SFValueGetPrivate, MissingFeatureAtTheCallersLine) {
  SchemeJob job = small_job(1);
  job.features["Present"] = 7;
  SchemeHarness h(job);
  h.construct();
  u32 v = 0;
  EXPECT_EQ(h.scheme()->SFValueGetPrivate("Present", &v, 12, "Caller.cpp"), 1);
  EXPECT_EQ(v, 7u);
  const HostError e = error_of([&] { h.scheme()->SFValueGetPrivate("Absent", &v, 345, "Caller.cpp"); });
  EXPECT_EQ(e.code, 553u);
  EXPECT_EQ(e.line, 345);
  EXPECT_EQ(e.file, "Caller.cpp");
  EXPECT_EQ(e.text, "Missing parameter: Absent");
  EXPECT_EQ(v, 7u);
}

TEST(SocketNumbers, IndexPlusOneToOperatorNumber) {
  EXPECT_EQ(BadBlockMgr::SocketNumChange(1), 4u);
  EXPECT_EQ(BadBlockMgr::SocketNumChange(4), 1u);
}

}  // namespace
