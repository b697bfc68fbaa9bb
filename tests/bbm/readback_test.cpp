// Scheme 140: the read window, move mode, bad blocks left out, the banner and
// summary lines, and the window mends.
#include <gtest/gtest.h>

#include <map>

#include "skip_test_util.h"

using namespace skip_test;

namespace {

// A 256-block device with a 256-block image keeps the window small.
SchemeJob rb_job(const std::map<std::string, u32>& features, const Lists& bad = {}) {
  SchemeJob job = job_for(140, bad, 256);
  job.params.DevBlocks = 256;
  for (const auto& [k, v] : features) job.features[k] = v;
  return job;
}

const u8* image_page(SchemeHarness& h, u32 block, u32 page) {
  return h.window().beg_data_p + (block * kPages + page) * kPageBytes;
}

TEST(ReadBack, BannerAndSummaryLines) {
  SchemeHarness h(rb_job({{"BBM RB: Read Bad Blocks", 1}}));
  h.start();
  const std::vector<std::string> want = {
      "BBMgr_ReadBack::Initialize()\n",
      "\n!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n",
      "This BBM can only be used for 'Load Master' or 'Read Job'\n",
      "If you machine get dead while read or verify, Please ask Velmora Algo Engineer\n",
      "wether the algo had handled the NULL return of data_p of PageDataGet() and PageDataGetRead() properly\n",
      "\nAnd, it's prefered to close the 'partial download' feature\n",
      "!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n\n",
      "\nAccording the default settings and/or the special feature settings, \n",
      "This BBM will work as below information: \n",
      "As enabled to read the bad block, Please pay attention to the below settings:\n",
      "___1st, If it's a OneNand device, please disable the 'Spare Area' and 'Hardware ECC';\n",
      "___2nd, Verify may have errors because of the error-bits;\n\n",
      "Only blocks #0th ~ #255th of the chip will be read and other location of the image file is meaningless\n",
      "#0th ~ #255th blocks of the chip will located at the same location of the image file.\n",
      "\nPlease Note that this BBM may automatically adjust some parameters if you settings had been over range!\n",
  };
  const auto& log = h.event_log();
  // The scheme announcement comes first; the bad-block summary follows.
  ASSERT_GE(log.size(), want.size() + 1);
  EXPECT_EQ(std::vector<std::string>(log.begin() + 1, log.begin() + 1 + want.size()), want);
}

TEST(ReadBack, DefaultWindowLeavesBadBlocksOut) {
  SchemeHarness h(rb_job({}, {{{}, {7}, {}, {7, 9}}}));
  EXPECT_EQ(h.start(), 0);
  EXPECT_EQ(h.failed_sockets(), 0);
  EXPECT_EQ(h.scheme()->NumBlocksProgGet(), 256u);
  EXPECT_EQ(h.translate(7), (std::array<u32, 4>{7, 0, 7, 0}));
  EXPECT_EQ(h.translate(9), (std::array<u32, 4>{9, 9, 9, 0}));
  EXPECT_EQ(h.translate(8), (std::array<u32, 4>{8, 8, 8, 8}));
  EXPECT_EQ(h.read_page(7, 3), nullptr);
  EXPECT_EQ(h.page(9, 0).data[2], nullptr);
  EXPECT_EQ(h.read_page(8, 3), image_page(h, 8, 3));
  EXPECT_EQ(h.scheme()->HasSpecialBBmark(), 0);
  EXPECT_NE(h.debug_text().find("PageDataGetRead Bad block at dut #3, block #9\n"), std::string::npos);
}

TEST(ReadBack, MoveModeWindow) {
  SchemeHarness h(rb_job({{"BBM RB: Move Read Blocks", 1}, {"BBM RB: Read Chip Blocks From", 100},
                          {"BBM RB: Total Read Blocks", 50}},
                         {{{}, {105}, {}, {}}}));
  h.start();
  EXPECT_EQ(h.scheme()->NumBlocksProgGet(), 50u);
  EXPECT_EQ(h.translate(0), (std::array<u32, 4>{100, 100, 100, 100}));
  // The bad-block test uses the chip block: image block 5 reads chip block 105.
  EXPECT_EQ(h.translate(5), (std::array<u32, 4>{105, 0, 105, 105}));
  EXPECT_EQ(h.read_page(5, 0), nullptr);
  EXPECT_EQ(h.read_page(4, 0), image_page(h, 4, 0));
  EXPECT_EQ(h.read_page(49, 63), image_page(h, 49, 63));
  EXPECT_EQ(h.read_page(50, 0), nullptr);
  EXPECT_NE(h.debug_text().find("PageDataGetRead Block #50 over range B\n"), std::string::npos);
  EXPECT_TRUE(logged(h, "#100th ~ #149th blocks of the chip will located from 0th ~ #49th blocks of the image file.\n"));
}

struct WindowCase {
  const char* name;
  std::map<std::string, u32> features;
  u32 from, total;
};

TEST(ReadBack, WindowSettingsAndTheirCorrections) {
  const std::vector<WindowCase> cases = {
      {"same place, from 100 total 20", {{"BBM RB: Read Chip Blocks From", 100}, {"BBM RB: Total Read Blocks", 20}}, 100, 20},
      {"same place, total too large", {{"BBM RB: Read Chip Blocks From", 100}, {"BBM RB: Total Read Blocks", 2000}}, 100, 156},
      {"same place, from past the end", {{"BBM RB: Read Chip Blocks From", 2000}}, 0, 256},
      {"move, total 0", {{"BBM RB: Move Read Blocks", 1}, {"BBM RB: Read Chip Blocks From", 6}, {"BBM RB: Total Read Blocks", 0}}, 6, 250},
      // Mend: the sums are taken without wrap: v + from would wrap to 49.
      {"same place, total wraps", {{"BBM RB: Read Chip Blocks From", 100}, {"BBM RB: Total Read Blocks", 0xFFFFFFFFu - 50}}, 100, 156},
      // Mend: the window is cut to the device end (default total with a from).
      {"move, no total", {{"BBM RB: Move Read Blocks", 1}, {"BBM RB: Read Chip Blocks From", 200}}, 200, 56},
      {"same place, no total", {{"BBM RB: Read Chip Blocks From", 200}}, 200, 56},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SchemeHarness h(rb_job(c.features));
    h.start();
    char want[200];
    std::snprintf(want, sizeof want,
                  "Only blocks #%uth ~ #%uth of the chip will be read and other location of the image file is meaningless\n",
                  c.from, c.from + c.total - 1);
    EXPECT_TRUE(logged(h, want));
    const bool move = c.features.count("BBM RB: Move Read Blocks") != 0;
    if (move) {
      EXPECT_EQ(h.scheme()->NumBlocksProgGet(), c.total);
      EXPECT_EQ(h.translate(c.total - 1)[0], c.from + c.total - 1);
    } else {
      EXPECT_EQ(h.read_page(c.from, 0), image_page(h, c.from, 0));
      if (c.from > 0) {
        EXPECT_EQ(h.read_page(c.from - 1, 0), nullptr);
      }
      if (c.from + c.total < 256) {
        EXPECT_EQ(h.read_page(c.from + c.total, 0), nullptr);
      }
    }
  }
}

TEST(ReadBack, ReadBadBlocksLeavesNothingOut) {
  SchemeHarness h(rb_job({{"BBM RB: Read Bad Blocks", 1}}, {{{7}, {7}, {7}, {7}}}));
  h.start();
  EXPECT_EQ(h.translate(7), (std::array<u32, 4>{7, 7, 7, 7}));
  EXPECT_EQ(h.read_page(7, 0), image_page(h, 7, 0));
}

}  // namespace
