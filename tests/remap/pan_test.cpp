// The boot-area schemes 127 "PAN No Map style" and 169 "PAN No Map Config
// style": the geometry table, the map by rank from the top of the boot area,
// the two too-many checks, the program set and the devices without a row.
#include <gtest/gtest.h>

#include "frame/LM_Phapi.h"
#include "remap_test_util.h"

using namespace remap_test;

namespace {

SchemeJob pan_job(u32 id, const Lists& bad, std::map<std::string, u32> features = {}, u32 max_bad = 40) {
  SchemeJob job = remap_job(id, bad, features);
  job.params.BlkBadMax = max_bad;
  return job;
}

TEST(PanNoMap, MapByRankFromTheTopOfTheBootArea) {
  // 2,048-byte pages, 64 pages per block: N 512, R 32 (blocks 480 .. 511).
  for (u32 id : {127u, 169u}) {
    SCOPED_TRACE(std::to_string(id));
    SchemeHarness h(pan_job(id, {{{3, 4, 510, 511}, {3, 505}, {}, {0x10, 0x11, 600}}}));
    ASSERT_EQ(h.start(), 0);
    EXPECT_EQ(h.scheme()->NumBlocksProgGet(), 24u);
    const std::array<u32, 4> l3 = h.translate(3), l4 = h.translate(4), l16 = h.translate(16), l17 = h.translate(17);
    EXPECT_EQ(l3[0], 509u);
    EXPECT_EQ(l4[0], 508u);
    EXPECT_EQ(l3[1], 511u);
    EXPECT_EQ(l3[2], 3u);
    // Blocks past the boot area do not take reserve positions.
    EXPECT_EQ(l16[3], 511u);
    EXPECT_EQ(l17[3], 510u);
    EXPECT_EQ(h.translate(5)[0], 5u);
    EXPECT_TRUE(h.miscompares().empty());
    EXPECT_EQ(h.page(3, 0).mode, BadBlockMgr::DATA_MODE_SHARED);
    EXPECT_EQ(h.window_offset(h.page(3, 0).data[0]), std::size_t(3) * kPages * kPageBytes);
  }
}

TEST(PanNoMap, ExactlyRAndTheReserveEdges) {
  // Socket index 0: exactly R (32) boot-area bad blocks, 1 .. 32; index 1:
  // the reserve's ends 480 and 511 bad as well.
  SchemeHarness h(pan_job(127, {{run(1, 32), {2, 480, 511}, {}, {}}}));
  ASSERT_EQ(h.start(), 0);
  EXPECT_TRUE(h.miscompares().empty());
  for (u32 l = 1; l <= 23; ++l) EXPECT_EQ(h.translate(l)[0], 512 - l) << "logical " << l;
  EXPECT_EQ(h.translate(2)[1], 510u);
  EXPECT_EQ(h.translate(0)[0], 0u);
}

TEST(PanNoMap, ProgramSetLosesTheReserveAndAllAboveWithoutApply) {
  SchemeHarness h(pan_job(127, {}));
  h.construct();
  h.initialize();
  EXPECT_EQ(program_set_calls(h), removed(480, 1023));
}

TEST(PanNoMap, GeometryRows) {
  struct Case {
    const char* name;
    u32 main, pages, image;
    u32 logical;  // NumBlocksProgGet
    u32 first_removed;
  } cases[] = {
      {"512-byte pages, 32 per block: N 1,024, R 32", 512, 32, 1000, 992, 992},
      {"2,048-byte pages: N 512, R 32, image larger than N - R", 2048, 64, 600, 480, 480},
      {"4,096-byte pages: N 256, R 16", 4096, 64, 24, 24, 240},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SchemeJob job = pan_job(127, {});
    job.params.MainSize = c.main;
    job.params.SpareSize = c.main / 32;
    job.params.PagesPerBlock = c.pages;
    job.params.ImgBlocks = c.image;
    job.image.assign(1, 0xFF);  // no counter pattern over the large windows
    SchemeHarness h(job);
    h.construct();
    h.initialize();
    EXPECT_EQ(h.scheme()->NumBlocksProgGet(), c.logical);
    EXPECT_EQ(program_set_calls(h), removed(c.first_removed, 1023));
  }
}

TEST(PanNoMap, NoRowForTheGeometryEndsTheConstructionAndGivesTheArenaBlockBack) {
  struct Case {
    const char* name;
    u32 main, spare, pages;
    u8 width;
  } cases[] = {
      {"512-byte pages, 64 per block", 512, 16, 64, 8},
      {"16-bit bus, 2,048-byte pages (1,024 words)", 1024, 32, 64, 16},
  };
  for (u32 id : {127u, 169u}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(id) + " " + c.name);
      SchemeJob job = pan_job(id, {});
      job.params.MainSize = c.main;
      job.params.SpareSize = c.spare;
      job.params.PagesPerBlock = c.pages;
      job.params.DataWidth = c.width;
      SchemeHarness h(job);
      const HostError e = error_of([&] { h.construct(); });
      EXPECT_EQ(e.code, 40u);
      EXPECT_EQ(e.text, "Device with these parameters is not found in table");
      EXPECT_EQ(LM_Phapi::pPSCurPtrNum, 2u) << "only the engine's and the bus object's blocks remain";
    }
  }
}

TEST(PanNoMap, TooManyBadBlocksFailsTheSocketAndKeepsItInPlace) {
  // 33 bad blocks below 480 on socket index 0: more than R. The socket is
  // failed and keeps the identity map, so its missing replacements cannot
  // end the job for the other sockets.
  const std::vector<u32> many = run(1, 33);
  SchemeHarness h(pan_job(127, {{many, {2}, {}, {}}}));
  int answer = -1;
  EXPECT_EQ(error_of([&] { answer = h.start(); }).code, 0u);
  EXPECT_EQ(answer, 0);
  EXPECT_TRUE(logged(h, "Too many bad blocks in SKT4 (33 bad blks)"));
  EXPECT_EQ(h.miscompares(), (std::vector<MisCompareCall>{{6, 0x1, 0, 1}}));
  EXPECT_EQ(h.translate(2)[0], 2u);
  EXPECT_EQ(h.translate(2)[1], 511u);
}

TEST(PanNoMap, ConfigCountsOnlyBootAreaBlocksAgainstItsAllowance) {
  struct Case {
    const char* name;
    std::map<std::string, u32> features;
    std::vector<u32> bad;
    const char* text;  // null: the socket passes
  } cases[] = {
      {"five in the boot area, 4 allowed",
       {{"# of Allowable Bad Blocks in Boot Area", 4}},
       {1, 2, 3, 4, 500},
       "Too many bad blocks in Boot Storage Area of SKT3 (5 bad blks)"},
      {"four in the boot area and two beyond it",
       {{"# of Allowable Bad Blocks in Boot Area", 4}},
       {1, 2, 3, 700, 800, 900},
       nullptr},
      {"default allowance R 32: 33 in the area",
       {},
       run(1, 33),
       "Too many bad blocks in Boot Storage Area of SKT3 (33 bad blks)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SchemeHarness h(pan_job(169, {{{}, c.bad, {}, {}}}, c.features));
    ASSERT_EQ(h.start(), 0);
    if (c.text) {
      EXPECT_TRUE(logged(h, c.text)) << c.text;
      EXPECT_EQ(h.miscompares(), (std::vector<MisCompareCall>{{6, 0x2, 0, 1}}));
      EXPECT_EQ(h.translate(1)[1], 1u);
    } else {
      EXPECT_TRUE(h.miscompares().empty());
      EXPECT_EQ(h.translate(1)[1], 511u);
    }
  }
  // 127 counts every bad block against R: six is fine.
  SchemeHarness all(pan_job(127, {{{}, {1, 2, 3, 700, 800, 900}, {}, {}}}));
  ASSERT_EQ(all.start(), 0);
  EXPECT_TRUE(all.miscompares().empty());
}

TEST(PanNoMap, AllowanceAboveTheReserveIsRefused) {
  expect_init_errors({{"33 allowed with R 32", pan_job(169, {}, {{"# of Allowable Bad Blocks in Boot Area", 33}}),
                       "the value of '# of Allowable Bad Blocks in Boot Area' is over range!"}});
  SchemeHarness h(pan_job(169, {}, {{"# of Allowable Bad Blocks in Boot Area", 32}}));
  h.construct();
  EXPECT_EQ(error_of([&] { h.initialize(); }).code, 0u);
}

TEST(PanNoMap, DestructorTraces) {
  for (auto [id, text] :
       {std::pair{127u, "BBMgrPAN_No_Map: dtor\n"}, std::pair{169u, "BBMgrPAN_No_Map_Config: dtor\n"}}) {
    SchemeHarness h(pan_job(id, {}));
    h.start();
    h.destroy();
    EXPECT_NE(h.debug_text().find(text), std::string::npos) << id;
  }
}

}  // namespace
