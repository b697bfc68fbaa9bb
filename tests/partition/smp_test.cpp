// The SMP partition schemes 66, 120, 149 and 215: partitions in pages, the
// reserve and outside-block program-set steps, per-socket maps (215's pairs),
// 120's copies of image block 0, the mark array and the layout checks.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "partition_support.h"

using namespace partition_test;
using scheme_harness::SchemeHarness;

namespace {

// LayoutErrors and EndOnTheBlockCountStopsThePowerUp write page numbers as 2 * block with a
// literal 2, so changing this value moves their limits too.
constexpr u32 kPagesPerBlock = 2;  // device_job's blocks

// SMP features for a layout in blocks: Start and End given as pages inside
// their blocks (End on the block's last page), Length one page short of whole
// blocks so it rounds up.
std::map<std::string, u32> smp_features(const Layout& layout, u32 pages = kPagesPerBlock) {
  // With 2 pages per block, {10, 59, 40} becomes Start 20, End 119 and Length 79, which rounds up
  // to 40 blocks again. Feature names count partitions from 1, while the schemes' failure messages
  // count from 0.
  std::map<std::string, u32> f;
  f["SMP Partition Number"] = static_cast<u32>(layout.size());
  for (u32 i = 0; i < layout.size(); ++i) {
    const std::string base = "SMP Partition " + std::to_string(i + 1);
    f[base + " Start"] = layout[i].start * pages;
    f[base + " End"] = layout[i].end * pages + pages - 1;
    // A zero length stays zero; without the test the unsigned subtraction would wrap to
    // 0xFFFFFFFF.
    f[base + " Length"] = layout[i].length == 0 ? 0 : layout[i].length * pages - 1;
  }
  return f;
}

scheme_harness::SchemeJob smp_job(u32 id, const Layout& layout) {
  auto job = device_job(id, kPagesPerBlock);
  // The assignment replaces the whole feature map, so a test adds its extra features after this
  // call.
  job.features = smp_features(layout);
  return job;
}

// Start, End and data length in blocks. The reserves are what is left over: 50 - 40 = 10 blocks,
// 200 - 180 = 20 and 624 - 600 = 24. Blocks 0-9, 60-99 and 300-399 lie in no partition.
const Layout kThree = {{10, 59, 40}, {100, 299, 180}, {400, 1023, 600}};

// Bad-block lists by socket: none, at each partition's first block and the
// device's last block, at partition 1's reserve limit (10), one more.
std::array<std::vector<u32>, 4> limit_lists() {
  std::array<std::vector<u32>, 4> bad;
  bad[1] = {10, 100, 101, 400, 1023};
  // Ten bad blocks use up partition 1's ten reserve blocks exactly and still pass; the eleven of
  // the next socket are one too many.
  for (u32 b = 20; b < 30; ++b) bad[2].push_back(b);
  for (u32 b = 20; b < 31; ++b) bad[3].push_back(b);
  return bad;
}

TEST(SmpSchemes, MapsAndProgramSetsPerScheme) {
  struct Row {
    const char* name;
    u32 id;
    Calls calls;
    Layout mapped;  // the layout as the scheme maps it (120: partition 1's Length)
    // Bit s stands for socket index s, while the messages count the other way: index 3 is DUT1,
    // index 2 is DUT2 and index 0 is DUT4.
    u8 failed;
    std::vector<std::string> lines;
  };
  Calls reserves;
  // Reserve blocks leave the set from the last partition to the first, each run downwards from End
  // to the first block after the data, such as 400 + 600 = 1000 for partition 3.
  reserves.out_down(1023, 1000).out_down(299, 280).out_down(59, 50);
  Calls ref = reserves;
  // Schemes 66 and 215 also take out the blocks outside the partitions, upwards and after the
  // reserves. Scheme 149 stops at the reserves, so its outside blocks stay in the set.
  ref.out_up(0, 9).out_up(60, 99).out_up(300, 399).apply();
  Calls no_omap = reserves;
  no_omap.apply();
  Calls omap;
  // Scheme 120 puts partition 1 into the set up to block 58 whatever its Length says, and takes
  // out only its last block, 59. Its outside blocks are left as they are.
  omap.in_up(10, 58).out_up(59, 59).out_down(1023, 1000).out_down(299, 280).apply();
  const std::vector<Row> rows = {
      {"66", 66, ref, kThree, 0x8, {"Not enough blocks in partition 0 on DUT1 \n"}},
      {"149", 149, no_omap, kThree, 0x8, {"Not enough blocks in partition 0 on DUT1 \n"}},
      {"215 (no partition holds the default special range)", 215, ref, kThree, 0x8,
       {"Not enough blocks in partition 0 on DUT1 \n"}},
      // Partition 1 keeps one reserve block: the sockets with 10 and 11 bad blocks there fail.
      {"120", 120, omap, {{10, 59, 49}, kThree[1], kThree[2]}, 0xC,
       {"Not enough blocks in partition 0 on DUT2 \n", "Not enough blocks in partition 0 on DUT1 \n"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto job = smp_job(r.id, kThree);
    job.bad_blocks = limit_lists();
    SchemeHarness h(job);
    // A failed socket does not fail the start as long as other sockets remain.
    ASSERT_EQ(h.start(), 0);
    expect_calls(flag_calls(h.vhost()), r.calls.v);
    EXPECT_EQ(h.failed_sockets(), r.failed);
    for (const auto& line : r.lines) EXPECT_TRUE(logged(h, line)) << line;
    // One miscompare is recorded for each failed socket.
    EXPECT_EQ(h.miscompares().size(), r.lines.size());
    for (int s = 0; s < 4; ++s) {
      SCOPED_TRACE("socket index " + std::to_string(s));
      // Failed sockets are compared as well: their maps are still built, by the same skipping as
      // for the others.
      expect_map(h, s, reference_map(r.mapped, job.bad_blocks[s], 1024));
    }
    // A bad block at Start moves the first data block; a run is skipped whole.
    EXPECT_EQ(h.translate(10)[1], 11u);
    EXPECT_EQ(h.translate(100)[1], 102u);
    EXPECT_EQ(h.translate(20)[2], 30u);
    // Block 5 lies before the first partition, so it maps to nothing on every socket, including
    // under 149, which keeps it in the program set.
    EXPECT_EQ(h.translate(5), (std::array<u32, 4>{NONE, NONE, NONE, NONE}));
    EXPECT_EQ(h.scheme()->NumBlocksProgGet(), 1024u);
  }
}

TEST(SmpSchemes, PagesBecomeBlocks) {
  // 64-page blocks: pages 0..639 with 600 pages of data are blocks 0..9 with
  // 10 data blocks and no reserve; End page 703 and 640 pages keep block 10.
  struct Row {
    const char* name;
    u32 end_page, length_pages;
    Calls calls;
    u32 logical, socket0_phys;
    u8 failed;
  };
  Calls no_reserve, one_reserve;
  // End page 639 is in block 9 (639 / 64), and 600 pages round up to 10 blocks, so data fills 0-9
  // and everything from 10 on is outside. With End page 703, block 10 is the reserve and is taken
  // out in a step of its own.
  no_reserve.out_up(10, 1023).apply();
  one_reserve.out_down(10, 10).out_up(11, 1023).apply();
  const std::vector<Row> rows = {
      {"no reserve: one bad block fails the socket", 639, 600, no_reserve, 3, 4, 0x1},
      {"one reserve block absorbs the bad block", 703, 640, one_reserve, 9, 10, 0x0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    scheme_harness::SchemeJob job;
    job.scheme_id = 66;
    job.params.ImgBlocks = 12;
    job.features = {{"SMP Partition Number", 1}, {"SMP Partition 1 Start", 0},
                    {"SMP Partition 1 End", r.end_page}, {"SMP Partition 1 Length", r.length_pages}};
    job.bad_blocks[0] = {3};
    SchemeHarness h(job);
    ASSERT_EQ(h.start(), 0);
    expect_calls(flag_calls(h.vhost()), r.calls.v);
    EXPECT_EQ(h.failed_sockets(), r.failed);
    EXPECT_EQ(h.translate(3)[0], 4u);
    // Without a reserve, ten data blocks meet nine good ones, so that row looks at logical 3,
    // which still shifts to 4. With the reserve, the last data block, 9, lands on 10.
    EXPECT_EQ(h.translate(r.logical)[0], r.socket0_phys);
    EXPECT_EQ(h.translate(9)[1], 9u);
  }
}

// A count of zero is a valid layout for scheme 66, with the whole device outside any partition;
// scheme 120 refuses the same count in LayoutErrors.
TEST(SmpSchemes, CountZeroTakesEveryBlockOutOfTheProgramSet) {
  auto job = smp_job(66, {});
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  Calls want;
  want.out_up(0, 1023).apply();
  expect_calls(flag_calls(h.vhost()), want.v);
  for (u32 b : {0u, 500u, 1023u}) EXPECT_EQ(h.translate(b), (std::array<u32, 4>{NONE, NONE, NONE, NONE}));
}

TEST(SmpSchemes, MarkArrayOf66And215Only) {
  for (u32 id : {66u, 215u}) {
    auto job = smp_job(id, kThree);
    job.features["Special BB Mark Valid"] = 1;
    job.features["Bad Block Marker Offset"] = 10;
    SchemeHarness h(job);
    h.start();
    EXPECT_EQ(h.scheme()->HasSpecialBBmark(), 1) << id;
    EXPECT_EQ(mark_array(h.scheme()), marks_with(64, {{0, 3}, {10, 3}})) << id;
    // A second Initialize keeps the first array.
    u16* marks = h.scheme()->GetSpecialBBmark();
    h.scheme()->Initialize();
    // This compares addresses, not contents: a pointer taken before the second Initialize must
    // still be the one returned.
    EXPECT_EQ(h.scheme()->GetSpecialBBmark(), marks);
  }
  for (u32 id : {120u, 149u}) {
    SchemeHarness h(smp_job(id, kThree));
    h.start();
    EXPECT_EQ(h.scheme()->HasSpecialBBmark(), 0) << id;
    EXPECT_EQ(h.scheme()->GetSpecialBBmark(), nullptr) << id;
  }
}

TEST(SmpSchemes, LayoutErrors) {
  struct Row {
    const char* name;
    u32 id;
    // Each edit breaks one thing in the otherwise valid kThree features. The rows with too high a
    // count add no features for the extra partitions, so they also pin that the count is checked
    // before any partition is read.
    std::function<void(std::map<std::string, u32>&)> edit;
    std::string text;
    std::string file;
  };
  const std::string f66 = "BBMgr_Skip_Partition.cpp";
  const std::vector<Row> rows = {
      {"count above 28", 66, [](auto& f) { f["SMP Partition Number"] = 29; },
       "Unexpected setting for SMP Partition Number", f66},
      {"count above 16", 149, [](auto& f) { f["SMP Partition Number"] = 17; },
       "Unexpected setting for SMP Partition Number", "BBMgr_Skip_Partition_NO_OMAP_boot.cpp"},
      {"120 without partitions", 120, [](auto& f) { f["SMP Partition Number"] = 0; },
       "Unexpected setting for SMP Partition Number", "BBMgr_Skip_Partition_OMAP_boot.cpp"},
      {"missing feature", 66, [](auto& f) { f.erase("SMP Partition 2 End"); }, "Missing parameter: SMP Partition 2 End",
       f66},
      {"missing count", 215, [](auto& f) { f.erase("SMP Partition Number"); },
       "Missing parameter: SMP Partition Number", "BBMgr_Skip_Partition_V21.cpp"},
      {"End beyond the device", 66, [](auto& f) { f["SMP Partition 3 End"] = 2 * 1025; },
       "Partition End Address exceeds device size.", f66},
      {"Start above End", 66, [](auto& f) { f["SMP Partition 2 Start"] = 2 * 300; },
       "Partition Start Address is invalid value.", f66},
      {"overlapping", 66, [](auto& f) { f["SMP Partition 2 Start"] = 2 * 59; }, "Partition Start Address is invalid value.",
       f66},
      {"Length above the partition", 149, [](auto& f) { f["SMP Partition 1 Length"] = 2 * 50 + 1; },
       "Partition Length is invalid value.", "BBMgr_Skip_Partition_NO_OMAP_boot.cpp"},
      {"mark offset on the end code", 66,
       [](auto& f) { f["Special BB Mark Valid"] = 1, f["Bad Block Marker Offset"] = 63; },
       "Invalid setting for \"Bad Block Marker Offset\"", f66},
      {"odd special range", 215, [](auto& f) { f["SWP: Special Range End Block"] = 601; },
       "The special Range must have even number of blocks!", "BBMgr_Skip_Partition_V21.cpp"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto job = smp_job(r.id, kThree);
    r.edit(job.features);
    const HostError e = initialize_error(job);
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.text, r.text);
    EXPECT_EQ(e.file, r.file);
  }
}

// End page 2048 is block 1024, one past the last block, 1023. Initialize lets this value through,
// though it refuses block 1025 in LayoutErrors, and the assertion at power-up catches it, with
// code 32 instead of 553.
TEST(SmpSchemes, EndOnTheBlockCountStopsThePowerUp) {
  auto job = smp_job(66, {{0, 99, 90}});
  job.features["SMP Partition 1 End"] = 2 * 1024;
  SchemeHarness h(job);
  h.construct();
  h.initialize();
  expect_error([&] { h.power_up(); }, 32, "assert failed: endPart<m_dev_blocks");
}

TEST(SmpSchemes, OmapCopiesImageBlock0IntoPartition1) {
  // Partition 1 has no reserve by its Length, but scheme 120 holds back its last block, so blocks
  // 0-2 take data and block 3 can absorb one bad block.
  auto job = smp_job(120, {{0, 3, 4}, {10, 19, 8}});
  job.bad_blocks[1] = {1};
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  // Copies land on 0, 2 and 3 of the socket with bad block 1.
  EXPECT_EQ(h.translate(0)[1], 0u);
  EXPECT_EQ(h.translate(1)[1], 2u);
  EXPECT_EQ(h.translate(2)[1], 3u);
  EXPECT_FALSE(h.host().BlockFlagGet(1, 3));
  const u8* block0 = h.page(0, 0).data[0];
  // Reading both pages through the page 0 pointer relies on the block lying in one piece in the
  // work area, 2 * 2112 = 4224 bytes.
  std::vector<u8> want(block0, block0 + kPagesPerBlock * 2112);
  for (u32 b = 0; b <= 3; ++b) {
    for (u32 p = 0; p < kPagesPerBlock; ++p) {
      const auto page = h.page(b, p);
      EXPECT_EQ(page.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
      for (int s = 0; s < 4; ++s) {
        ASSERT_NE(page.data[s], nullptr);
        // The mode is per socket, yet all four pointers are the same: the sockets share one copy
        // in the work area.
        EXPECT_EQ(page.data[s], page.data[0]);
        EXPECT_EQ(0, std::memcmp(page.data[s], want.data() + p * 2112, 2112)) << "block " << b << " page " << p;
      }
    }
  }
  // The work area holds image block 0 (the counter pattern names block 0).
  EXPECT_EQ(want[0], 0);
  EXPECT_EQ(want[1], 0);
  EXPECT_EQ(want[2112 + 2], 1);
  // Beyond partition 1 the image window.
  const auto page = h.page(10, 1);
  EXPECT_EQ(page.mode, BadBlockMgr::DATA_MODE_SHARED);
  EXPECT_EQ(h.window_offset(page.data[0]), (10 * kPagesPerBlock + 1) * 2112u);
}

TEST(SmpSchemes, OmapRefusesAWorkAreaSmallerThanABlock) {
  auto job = smp_job(120, {{0, 3, 4}});
  // One byte short of a block (4223) is refused, and exactly one block (4224) is enough, as the
  // second half shows.
  job.workspace_bytes = kPagesPerBlock * 2112 - 1;
  const HostError e = initialize_error(job);
  EXPECT_EQ(e.code, 553u);
  EXPECT_EQ(e.text, "No Enough Memory!");
  EXPECT_EQ(e.file, "BBMgr_Skip_Partition_OMAP_boot.cpp");
  job.workspace_bytes = kPagesPerBlock * 2112;
  SchemeHarness h(job);
  EXPECT_EQ(h.start(), 0);
}

// Inside the range a bad block costs its whole pair, so data moves by two blocks per lost pair;
// outside it, by one per bad block. The shift carries on after the range: with 101 bad, logical
// 110 lands on 112.
TEST(SmpSchemes, V21PairsInsideTheSpecialRange) {
  // Range 100..109 inside partition [50, 199] with 140 data blocks.
  struct Row {
    const char* name;
    std::vector<u32> bad;
    std::vector<std::pair<u32, u32>> want;  // logical -> physical
  };
  const std::vector<Row> rows = {
      {"none", {}, {{99, 99}, {100, 100}, {101, 101}, {109, 109}, {110, 110}}},
      {"second block of a pair", {101}, {{99, 99}, {100, 102}, {101, 103}, {108, 110}, {109, 111}, {110, 112}}},
      {"both blocks of one pair", {100, 101}, {{100, 102}, {101, 103}, {110, 112}}},
      // A single bad block before the range shifts the pairs off even numbers.
      {"odd pairs", {60, 104}, {{99, 100}, {100, 101}, {101, 102}, {102, 105}, {103, 106}, {109, 112}, {110, 113}}},
      {"run across two pairs", {102, 103, 104}, {{101, 101}, {102, 106}, {103, 107}, {109, 113}, {110, 114}}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto job = smp_job(215, {{50, 199, 140}});
    job.features["SWP: Special Range Start Block"] = 100;
    job.features["SWP: Special Range End Block"] = 109;
    job.bad_blocks[2] = r.bad;
    SchemeHarness h(job);
    ASSERT_EQ(h.start(), 0);
    EXPECT_EQ(h.failed_sockets(), 0);
    for (auto [l, p] : r.want) EXPECT_EQ(h.translate(l)[2], p) << "logical " << l;
    EXPECT_EQ(h.translate(105)[0], 105u);
  }
}

// Comparing the bad block count with the reserve is not enough here. Socket index 0 needs 16 + 6 =
// 22 blocks of the 20 it has, while index 1 needs 16 + 4 = 20 and just fits.
TEST(SmpSchemes, V21LostPairsThatPushTheDataPastEndFailTheSocket) {
  // 20 blocks, 16 data: three bad blocks pass the count (4 spare) but cost
  // three pairs (6 blocks) inside the range.
  auto job = smp_job(215, {{100, 119, 16}});
  job.features["SWP: Special Range Start Block"] = 100;
  job.features["SWP: Special Range End Block"] = 119;
  job.bad_blocks[0] = {101, 103, 105};
  job.bad_blocks[1] = {101, 103};  // 4 blocks lost: the data ends on 119
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  EXPECT_EQ(h.failed_sockets(), 0x1);
  EXPECT_TRUE(logged(h, "Not enough blocks in partition 0 on DUT4 \n"));
  EXPECT_EQ(h.miscompares().size(), 1u);
  EXPECT_EQ(h.translate(115)[1], 119u);
}

}  // namespace
