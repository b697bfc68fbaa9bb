// Schemes 0 "None" and 1 "Skip Bad Blocks" driven through the harness:
// translation and block counts for bad blocks first, last, in runs and on
// different sockets, socket acceptance, the mark offset and destruction.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "bbm/BadBlockMgr.h"
#include "bbm_test_util.h"
#include "common/scheme_harness.h"
#include "frame/LM_Phapi.h"

namespace {

using bbm_test::error_of;
using scheme_harness::SchemeHarness;
using scheme_harness::SchemeJob;

// Reference for scheme 1: logical block l of a socket is its l-th good block.
u32 nth_good(const std::vector<u32>& bad, u32 l) {
  u32 seen = 0;
  for (u32 b = 0;; ++b) {
    bool is_bad = false;
    for (u32 x : bad) is_bad |= x == b;
    if (is_bad) continue;
    if (seen++ == l) return b;
  }
}

struct Layout {
  const char* name;
  std::array<std::vector<u32>, 4> bad;  // by socket index
};

const Layout kLayouts[] = {
    {"no bad blocks", {}},
    {"first usable block", {{{1}, {}, {}, {}}}},
    {"last block", {{{}, {1023}, {}, {}}}},
    {"last twenty blocks", {{{}, {}, {1004, 1005, 1006, 1007, 1008, 1009, 1010, 1011, 1012, 1013, 1014, 1015,
                                     1016, 1017, 1018, 1019, 1020, 1021, 1022, 1023},
                                {}}}},
    {"a run", {{{10, 11, 12, 13, 14}, {}, {}, {}}}},
    {"different sockets", {{{5}, {5, 6}, {100, 700}, {2, 1022}}}},
    {"twenty spread", {{{3, 50, 51, 52, 99, 100, 200, 300, 301, 400, 500, 501, 502, 503, 600, 700, 800, 900, 1000,
                         1001},
                        {},
                        {},
                        {}}}},
};

TEST(SchemeSkip, TranslationAndCounts) {
  for (const auto& layout : kLayouts) {
    SCOPED_TRACE(layout.name);
    SchemeJob job;
    job.scheme_id = 1;
    job.bad_blocks = layout.bad;
    SchemeHarness h(job);
    ASSERT_EQ(h.start(), 0);
    EXPECT_TRUE(h.miscompares().empty()) << "no socket is rejected";
    EXPECT_EQ(h.scheme()->NumBlocksProgGet(), 1004u);  // 1,024 - 20
    EXPECT_EQ(h.scheme()->NumBlocksReadGet(), 1004u);
    const auto table = h.translation_table();
    ASSERT_EQ(table.size(), 1004u);
    for (u32 l = 0; l < table.size(); ++l) {
      for (int s = 0; s < 4; ++s) {
        ASSERT_EQ(table[l][s], nth_good(layout.bad[s], l)) << "logical block " << l << " socket index " << s;
      }
    }
    // Page data follows the logical block, not the physical one.
    const auto d = h.page(1003, 63);
    EXPECT_EQ(h.window_offset(d.data[0]), (1003u * 64 + 63) * 2112);
  }
}

TEST(SchemeNone, TranslationAndCounts) {
  for (const auto& layout : kLayouts) {
    SCOPED_TRACE(layout.name);
    SchemeJob job;
    job.scheme_id = 0;
    job.bad_blocks = layout.bad;
    job.bad_blocks[3].push_back(0);  // block 0 bad is accepted too
    SchemeHarness h(job);
    ASSERT_EQ(h.start(), 0);
    EXPECT_TRUE(h.miscompares().empty());
    EXPECT_EQ(h.scheme()->NumBlocksProgGet(), 1024u);
    EXPECT_EQ(h.scheme()->NumBlocksReadGet(), 1024u);
    const auto table = h.translation_table();
    for (u32 l = 0; l < table.size(); ++l) {
      for (int s = 0; s < 4; ++s) ASSERT_EQ(table[l][s], l) << "logical block " << l << " socket index " << s;
    }
  }
}

TEST(SchemeCounts, ImageAndDeviceSizes) {
  struct Row {
    const char* name;
    u32 id, dev, img, bad_max, prog, read;
  } rows[] = {
      {"None, 900-block image", 0, 1024, 900, 20, 900, 900},
      {"None, image larger than the device", 0, 1024, 1100, 20, 1024, 1100},
      {"Skip, whole device", 1, 1024, 1024, 20, 1004, 1004},
      {"Skip, small image", 1, 1024, 16, 20, 16, 16},
      {"Skip, capacity 0", 1, 1024, 1024, 0, 1024, 1024},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    SchemeJob job;
    job.scheme_id = r.id;
    job.params.DevBlocks = r.dev;
    job.params.ImgBlocks = r.img < 64 ? r.img : 64;  // window size does not matter here
    job.params.BlkBadMax = r.bad_max;
    SchemeHarness h(job);
    h.construct();
    h.scheme()->m_img_blocks = r.img;
    EXPECT_EQ(h.scheme()->NumBlocksProgGet(), r.prog);
    EXPECT_EQ(h.scheme()->NumBlocksReadGet(), r.read);
  }
}

TEST(SchemeSkip, RejectsBlockZeroWhereNoneAccepts) {
  for (u32 id : {0u, 1u}) {
    SCOPED_TRACE("scheme " + std::to_string(id));
    SchemeJob job = bbm_test::small_job(id);
    job.bad_blocks[2] = {0, 4};
    SchemeHarness h(job);
    EXPECT_EQ(h.start(), 0);
    if (id == 0) {
      EXPECT_TRUE(h.miscompares().empty());
      EXPECT_EQ(h.failed_sockets(), 0);
    } else {
      ASSERT_EQ(h.miscompares().size(), 1u);
      EXPECT_EQ(h.failed_sockets(), 0x4);
      EXPECT_EQ(h.event_log().back(), "Block 0 is bad on Skt2");
    }
  }
}

TEST(SchemeNone, BadBlockMarkerOffset) {
  struct Row {
    const char* name;
    bool set;
    u32 value, main_words;
    u32 offset;        // GetBadBlockMarkOffset
    const char* text;  // construction error
  } rows[] = {
      {"absent", false, 0, 2048, 0, nullptr},
      {"1 on 2,048-word pages", true, 1, 2048, 48, nullptr},
      {"2 changes nothing", true, 2, 2048, 0, nullptr},
      {"1 on 512-word pages", true, 1, 512, 0, "Invalid setting for \"BB Marker Offset\""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    SchemeJob job = bbm_test::small_job(0);
    job.params.MainSize = r.main_words;
    job.params.SpareSize = 16;
    if (r.set) job.features["Bad Block Marker Offset"] = r.value;
    SchemeHarness h(job);
    const HostError e = error_of([&] { h.initialize(); });
    if (r.text) {
      EXPECT_EQ(e.code, 553u);
      EXPECT_EQ(e.text, r.text);
      EXPECT_EQ(e.file, "BBMgr_None.cpp");
      // The failed construction gave its arena block back.
      EXPECT_EQ(LM_Phapi::pPSCurPtrNum, 2u);
    } else {
      EXPECT_EQ(e.code, 0u) << e.text;
      EXPECT_EQ(h.mark_offset(), r.offset);
    }
  }
  // Scheme 1 does not read the feature.
  SchemeJob job = bbm_test::small_job(1);
  job.features["Bad Block Marker Offset"] = 1;
  SchemeHarness h(job);
  h.initialize();
  EXPECT_EQ(h.mark_offset(), 0u);
}

TEST(SchemeDestruction, DebugLinesAndArena) {
  struct Row {
    u32 id;
    const char* lines;
  } rows[] = {{0, "BBMgr_None: dtor\nBadBlockMgr: dtor\n"}, {1, "BBMgr_Skip: dtor\nBadBlockMgr: dtor\n"}};
  for (const auto& r : rows) {
    SCOPED_TRACE("scheme " + std::to_string(r.id));
    SchemeHarness h(bbm_test::small_job(r.id));
    h.start();
    EXPECT_EQ(LM_Phapi::pPSCurPtrNum, 3u);
    h.debug_clear();
    h.destroy();
    EXPECT_EQ(h.debug_text(), r.lines);
    EXPECT_EQ(LM_Phapi::pPSCurPtrNum, 0u);
  }
}

TEST(SchemeSkip, MappingFollowsEachReportingSequence) {
  SchemeJob job = bbm_test::small_job(1);
  job.bad_blocks[0] = {2, 6};
  SchemeHarness h(job);
  h.start();
  EXPECT_EQ(h.translate(5)[0], 7u);
  // New devices with other bad blocks: the mapping follows at once.
  h.scheme()->NewDevicesNotify();
  h.scheme()->ReportBadBlock(0x1, 1);
  EXPECT_EQ(h.scheme()->BadBlocksReadNotify(), 0);
  EXPECT_EQ(h.translate(5)[0], 6u);
}

}  // namespace
