// Scheme 26 (the QMP partition template) and scheme 6: partition reads, gap
// clearing, the mark rule and the per-socket maps, through the scheme harness.
#include <gtest/gtest.h>

#include "partition_support.h"

using namespace partition_test;
using scheme_harness::SchemeHarness;

namespace {

// Adjacent partitions, the last one ending on the device's last block.
const Layout kAdjacent = {{0, 99, 90}, {100, 1023, 900}};
// Gaps before the first partition, between the partitions and after the last.
const Layout kGaps = {{10, 59, 40}, {100, 299, 180}, {400, 899, 450}};

scheme_harness::SchemeJob qmp_job(const Layout& layout, u32 id = 26) {
  auto job = device_job(id);
  job.features = partition_features(layout);
  return job;
}

TEST(QmpTemplate, AdjacentPartitionsMapEachSocketInsideItsPartitions) {
  auto job = qmp_job(kAdjacent);
  job.bad_blocks[0] = {5, 6, 150};          // the worked example
  job.bad_blocks[2] = {1, 99, 100, 1023};  // partition edges and the last block
  job.bad_blocks[3] = {89, 90, 91};
  SchemeHarness h2(job);
  ASSERT_EQ(h2.start(), 0);
  EXPECT_EQ(h2.failed_sockets(), 0);
  for (int s = 0; s < 4; ++s) {
    SCOPED_TRACE("socket index " + std::to_string(s));
    expect_map(h2, s, reference_map(kAdjacent, job.bad_blocks[s], 1024));
  }
  // The worked example: 5 -> 7, 92 -> 94, 150 -> 151; a socket without bad
  // blocks gets the identity (block 0 included).
  EXPECT_EQ(h2.translate(5)[0], 7u);
  EXPECT_EQ(h2.translate(92)[0], 94u);
  EXPECT_EQ(h2.translate(150)[0], 151u);
  EXPECT_EQ(h2.translate(0)[1], 0u);
  EXPECT_EQ(h2.translate(1023)[1], 1023u);
  // A bad block at Start moves the first image block; the run at 99/100
  // does not shift partition 2 more than its own bad block.
  EXPECT_EQ(h2.translate(0)[2], 0u);
  EXPECT_EQ(h2.translate(1)[2], 2u);
  EXPECT_EQ(h2.translate(100)[2], 101u);
  EXPECT_EQ(h2.translate(0)[3], 0u);
  EXPECT_EQ(h2.translate(89)[3], 92u);

  // Gap clearing: slots 16..4 have nothing, slot 3 clears the tail after
  // partition 2's data, slot 2 partition 1's spare, slot 1 nothing before
  // block 0; one apply per slot.
  Calls want;
  want.apply(13).out_down(1023, 1000).apply().out_down(99, 90).apply().apply();
  expect_calls(flag_calls(h2.vhost()), want.v);
  for (u32 b : {0u, 89u, 100u, 999u}) EXPECT_TRUE(h2.host().BlockFlagGet(1, b)) << "block " << b;
  for (u32 b : {90u, 99u, 1000u, 1023u}) EXPECT_FALSE(h2.host().BlockFlagGet(1, b)) << "block " << b;
}

TEST(QmpTemplate, GapsBeforeBetweenAndAfterLeaveTheProgramSet) {
  auto job = qmp_job(kGaps);
  job.bad_blocks[0] = {10, 11, 12};  // a run at partition 1's Start
  job.bad_blocks[1] = {9, 60, 99};   // just outside partitions: nothing moves
  job.bad_blocks[3] = {450, 460, 899};
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  for (int s = 0; s < 4; ++s) {
    SCOPED_TRACE("socket index " + std::to_string(s));
    expect_map(h, s, reference_map(kGaps, job.bad_blocks[s], 1024));
  }
  EXPECT_EQ(h.translate(10)[0], 13u);
  EXPECT_EQ(h.translate(10)[1], 10u);
  EXPECT_EQ(h.translate(100)[1], 100u);
  // Outside every partition: unmapped on every socket.
  for (u32 b : {0u, 9u, 60u, 99u, 900u, 1023u}) {
    EXPECT_EQ(h.translate(b), (std::array<u32, 4>{NONE, NONE, NONE, NONE})) << "block " << b;
  }
  Calls want;
  want.apply(12)
      .out_down(1023, 850).apply()   // slot 4: after partition 3's data
      .out_down(399, 280).apply()    // slot 3: partition 2's spare and the gap
      .out_down(99, 50).apply()      // slot 2
      .out_down(9, 0).apply();       // slot 1: before partition 1
  expect_calls(flag_calls(h.vhost()), want.v);
  EXPECT_EQ(h.vhost().flag_batches().size(), 16u);
}

TEST(QmpTemplate, UsedLastSlotRemovesTheTailFirst) {
  Layout layout;
  for (u32 i = 0; i < 16; ++i) layout.push_back({i * 64, i * 64 + 63, 60});
  layout[15].length = 50;
  auto job = qmp_job(layout);
  SchemeHarness h(job);
  h.construct();
  h.initialize();
  // Partition 16's data ends at 960 + 50: blocks 1023..1010 go first, then
  // the 4 spare blocks of each partition before the next one.
  Calls exact;
  exact.out_down(1023, 1010).out_down(959, 956).apply();
  for (int i = 14; i >= 1; --i) exact.out_down(u32(i) * 64 - 1, u32(i) * 64 - 4).apply();
  exact.apply();
  expect_calls(flag_calls(h.vhost()), exact.v);
}

TEST(QmpTemplate, PartitionAtTheReserveLimitPassesOneMoreFailsOnlyThatSocket) {
  // Partition 1 has 10 spare blocks; partition 2 has 24.
  auto job = qmp_job(kAdjacent);
  for (u32 b = 20; b < 30; ++b) job.bad_blocks[1].push_back(b);  // exactly the spare
  for (u32 b = 20; b < 31; ++b) job.bad_blocks[3].push_back(b);  // one more
  job.params.BlkBadMax = 20;
  SchemeHarness h(job);
  EXPECT_EQ(h.start(), 0);
  EXPECT_EQ(h.failed_sockets(), 0x8);
  ASSERT_EQ(h.miscompares().size(), 1u);
  EXPECT_EQ(h.miscompares()[0].op, 6u);
  EXPECT_EQ(h.miscompares()[0].mask, 0x8);
  EXPECT_EQ(h.miscompares()[0].address, 0u);
  EXPECT_EQ(h.miscompares()[0].expected, 1u);
  // Partitions numbered from 0, sockets as the operator sees them (index 3 = socket 1).
  const auto& log = h.event_log();
  EXPECT_NE(std::find(log.begin(), log.end(), "Not enough blocks in partition 0 on SKT 1 \n"), log.end());
  // The full socket maps its last data block on the partition's last block;
  // the failed socket is still mapped, past End.
  EXPECT_EQ(h.translate(89)[1], 99u);
  EXPECT_EQ(h.translate(89)[3], 100u);
  EXPECT_EQ(h.translate(89)[0], 89u);
}

TEST(QmpTemplate, LastSocketFailedByAPartitionAnswersOne) {
  auto job = qmp_job(kAdjacent);
  job.sockets = 0x1;
  for (u32 b = 20; b < 31; ++b) job.bad_blocks[0].push_back(b);
  SchemeHarness h(job);
  EXPECT_EQ(h.start(), 1);
  EXPECT_EQ(h.failed_sockets(), 0x1);
}

TEST(QmpTemplate, MarkArrayOfThisDeviceAndTheMarkFeatures) {
  {
    SchemeHarness h(qmp_job(kAdjacent));
    h.start();
    EXPECT_EQ(h.scheme()->HasSpecialBBmark(), 1);
    EXPECT_EQ(mark_array(h.scheme()), marks_with(64, {{0, 3}}));
  }
  {
    auto job = qmp_job(kAdjacent);
    job.features["Special BB Mark Valid"] = 1;
    job.features["Bad Block Marker Offset"] = 10;
    job.features["Bad Block Mark Masks"] = 2;  // no effect on an 8-bit bus
    SchemeHarness h(job);
    h.start();
    EXPECT_EQ(mark_array(h.scheme()), marks_with(64, {{0, 3}, {10, 3}}));
  }
}

TEST(QmpTemplate, MarkArrayOnA16BitBusAndSmallPages) {
  struct Row {
    const char* name;
    u32 main_words, spare_words, width, masks;
    std::vector<u16> want;
  };
  const std::vector<Row> rows = {
      {"16-bit, 1024-word page, whole word", 1024, 32, 16, 0, marks_with(64, {{0, 1}, {7, 1}})},
      {"16-bit, masks 1 low byte", 1024, 32, 16, 1, marks_with(64, {{0, 3}, {7, 3}})},
      {"16-bit, 256-word page, masks 2 high byte", 256, 8, 16, 2, marks_with(16, {{0, 5}, {5, 5}, {7, 5}})},
      {"8-bit, 512-byte page", 512, 16, 8, 0, marks_with(16, {{0, 3}, {5, 3}, {7, 3}})},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto job = qmp_job(kAdjacent);
    job.params.MainSize = r.main_words;
    job.params.SpareSize = r.spare_words;
    job.params.DataWidth = static_cast<u8>(r.width);
    job.params.ImgBlocks = 4;
    job.features["Special BB Mark Valid"] = 1;
    job.features["Bad Block Marker Offset"] = 7;
    job.features["Bad Block Mark Masks"] = r.masks;
    SchemeHarness h(job);
    h.construct();
    h.initialize();
    EXPECT_EQ(mark_array(h.scheme()), r.want);
  }
}

TEST(QmpTemplate, SecondInitializeKeepsMarkArrayAndMapsAndReclearsGaps) {
  auto job = qmp_job(kAdjacent);
  SchemeHarness h(job);
  h.start();
  u16* marks = h.scheme()->GetSpecialBBmark();
  const std::vector<u16> before = mark_array(h.scheme());
  const size_t calls = h.vhost().flag_calls().size();
  const size_t buffers = h.vhost().live_buffers();
  h.scheme()->Initialize();
  EXPECT_EQ(h.scheme()->GetSpecialBBmark(), marks);
  EXPECT_EQ(mark_array(h.scheme()), before);
  EXPECT_EQ(h.vhost().live_buffers(), buffers);
  EXPECT_EQ(h.vhost().flag_calls().size(), 2 * calls);
}

TEST(QmpTemplate, PartitionFeatureErrors) {
  struct Row {
    const char* name;
    std::function<void(std::map<std::string, u32>&)> edit;
    u32 code;
    std::string text;
  };
  const std::vector<Row> rows = {
      {"an unused slot's feature missing", [](auto& f) { f.erase("QMP Partition 16 Length"); }, 553,
       "Missing parameter: QMP Partition 16 Length"},
      {"End beyond the device", [](auto& f) { f["QMP Partition 2 End"] = 1025; }, 553,
       "Partition End Address exceeds device size."},
      // Layout checks (the mapping cannot serve these layouts).
      {"partition 1 unused", [](auto& f) { f["QMP Partition 1 Start"] = NONE; }, 553,
       "Partition Start Address is invalid value."},
      {"used after unused",
       [](auto& f) {
         f["QMP Partition 3 Start"] = 900;  // slot 3 used after... slot 2 made unused
         f["QMP Partition 3 End"] = 950;
         f["QMP Partition 2 Start"] = NONE;
       },
       553, "Partition Start Address is invalid value."},
      {"Start above End", [](auto& f) { f["QMP Partition 2 Start"] = 200, f["QMP Partition 2 End"] = 150; }, 553,
       "Partition Start Address is invalid value."},
      {"overlapping", [](auto& f) { f["QMP Partition 2 Start"] = 99; }, 553,
       "Partition Start Address is invalid value."},
      {"out of order",
       [](auto& f) {
         f["QMP Partition 1 Start"] = 500, f["QMP Partition 1 End"] = 599;
         f["QMP Partition 2 Start"] = 0, f["QMP Partition 2 End"] = 99, f["QMP Partition 2 Length"] = 10;
       },
       553, "Partition Start Address is invalid value."},
      {"Length above the partition", [](auto& f) { f["QMP Partition 1 Length"] = 101; }, 553,
       "Partition Length is invalid value."},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto job = qmp_job(kAdjacent);
    r.edit(job.features);
    SchemeHarness h(job);
    h.construct();
    EXPECT_EQ(expect_error([&] { h.initialize(); }, r.code, r.text).file, "BBMgr_QualcommMPF.cpp");
  }
}

TEST(QmpTemplate, EndEqualToTheBlockCountStopsThePowerUpWithAnAssertion) {
  auto job = qmp_job({{0, 99, 90}, {100, 1024, 900}});
  SchemeHarness h(job);
  h.construct();
  h.initialize();
  expect_error([&] { h.power_up(); }, 32, "assert failed: endPart<m_dev_blocks");
}

TEST(QmpTemplate, DestructorFreesMapsAndMarksThenRunsTheBases) {
  SchemeHarness h(qmp_job(kAdjacent));
  h.start();
  h.debug_clear();
  h.destroy();
  EXPECT_EQ(h.vhost().check_leaks(), 0u);
  const std::string dbg = h.debug_text();
  const auto a = dbg.find("BBMgr_QualcommMPF: dtor\n");
  const auto b = dbg.find("BBMgr_Qualcomm: dtor\n");
  const auto c = dbg.find("BBMgr_Skip: dtor\n");
  ASSERT_NE(a, std::string::npos);
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
}

TEST(QmpTemplate, Scheme6SkipsOverTheWholeDevice) {
  auto job = device_job(6);
  job.bad_blocks[0] = {2, 6};
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  EXPECT_EQ(h.translate(5)[0], 7u);
  EXPECT_EQ(h.translate(5)[1], 5u);
  EXPECT_EQ(h.scheme()->NumBlocksProgGet(), 1004u);
  EXPECT_EQ(h.scheme()->HasSpecialBBmark(), 0);
}

}  // namespace

namespace {


TEST(QmpTemplate, MarkOffsetOnTheEndCodeOrBeyondIsRefused) {
  for (u32 offset : {63u, 64u, 1000u}) {
    auto job = qmp_job(kAdjacent);
    job.features["Special BB Mark Valid"] = 1;
    job.features["Bad Block Marker Offset"] = offset;
    const HostError e = initialize_error(job);
    EXPECT_EQ(e.code, 553u) << "offset " << offset;
    EXPECT_EQ(e.text, "Invalid setting for \"Bad Block Marker Offset\"") << "offset " << offset;
  }
  // Without "Special BB Mark Valid" the offset is not used and not checked.
  auto job = qmp_job(kAdjacent);
  job.features["Bad Block Marker Offset"] = 64;
  SchemeHarness h(job);
  EXPECT_EQ(h.start(), 0);
}

TEST(QmpTemplate, NullMapOrMarkArrayIsRefused) {
  // MemBufGet calls: the four maps, then the mark array.
  for (u32 fail_from : {1u, 4u, 5u}) {
    auto job = qmp_job(kAdjacent);
    job.membuf_fail_from = fail_from;
    const HostError e = initialize_error(job);
    EXPECT_EQ(e.code, 553u) << "MemBufGet failing from call " << fail_from;
    EXPECT_EQ(e.text, "No Enough Memory!") << "MemBufGet failing from call " << fail_from;
  }
}

}  // namespace
