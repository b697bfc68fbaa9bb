// The QMP-style copies (105, 136, 153, 217, 190, 221, 283, 154, 265): where each
// differs from the template (feature names, program-set calls, mark arrays,
// messages, page data).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "partition_support.h"

using namespace partition_test;
using scheme_harness::SchemeHarness;

namespace {

// Start, End and data blocks of each partition; the spare is 10, 20 and 50 blocks.
const Layout kGaps = {{10, 59, 40}, {100, 299, 180}, {400, 899, 450}};

// The template's calls for kGaps, with or without the applies.
std::vector<std::string> gap_calls(bool applies) {
  // Of the 16 slots, 16 down to 5 have nothing to remove and only apply. Slot 4, the first unused
  // one, removes the tail from 850, where the third partition's data ends at 400 + 450. Slots 3 to
  // 1 remove what lies before their partition.
  Calls c;
  c.apply(12).out_down(1023, 850).apply().out_down(399, 280).apply().out_down(99, 50).apply().out_down(9, 0).apply();
  // "A" is the entry an apply leaves in the list. Dropping these leaves the same ranges in the
  // same order.
  if (!applies) c.v.erase(std::remove(c.v.begin(), c.v.end(), "A"), c.v.end());
  return c.v;
}

struct StyleRow {
  u32 id;
  // The word the partition feature names begin with; a scheme finds its partitions only under its
  // own.
  const char* prefix;
  bool applies;
  std::vector<u16> marks;
  int has_mark;
  const char* line;  // partition 0 full on socket index 1
};

TEST(QmpStyle, EachCopyOnThisDevice) {
  const std::vector<StyleRow> rows = {
      {105, "QMP", false, {3, 0, 0, 0, 0, 3, 15}, 1, "Not enough blocks in partition 0 on DUT3 \n"},
      {136, "IMP", true, marks_with(55, {{0, 3}, {52, 3}, {53, 3}}), 1, "Not enough blocks in partition 0 on DUT3 \n"},
      {153, "QMP", true, marks_with(64, {{0, 3}}), 1, "Not enough blocks in partition 0 on DUT3 \n"},
      {217, "QMP", true, marks_with(64, {{0, 3}}), 1, "Not enough blocks in partition 0 on SKT 3 \n"},
      {190, "QMP", true, marks_with(64, {{0, 3}}), 1, "Not enough blocks in partition 0 on DUT3 \n"},
      {283, "MMP", true, marks_with(225, {{0, 3}, {90, 3}}), 1, "Not enough blocks in partition 0 on SKT 3 \n"},
      {154, "QMP", true, marks_with(64, {{0, 3}}), 1, "Not enough blocks in partition 0 on SKT 3 \n"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE("scheme " + std::to_string(r.id));
    auto job = device_job(r.id);
    job.features = partition_features(kGaps, r.prefix);
    // Blocks 10 and 11 shift the first partition by two. 300 and 301 lie in the gap after the
    // second partition and must not move anything.
    job.bad_blocks[0] = {10, 11, 300, 301};
    for (u32 b = 20; b < 31; ++b) job.bad_blocks[1].push_back(b);  // partition 1 has 10 spare blocks
    SchemeHarness h(job);
    ASSERT_EQ(h.start(), 0);
    expect_calls(flag_calls(h.vhost()), gap_calls(r.applies));
    EXPECT_EQ(mark_array(h.scheme()), r.marks);
    EXPECT_EQ(h.scheme()->HasSpecialBBmark(), r.has_mark);
    EXPECT_EQ(h.failed_sockets(), 0x2);
    EXPECT_TRUE(logged(h, r.line));
    // Index 1 is left out because its first partition has overflowed.
    for (int s : {0, 2}) expect_map(h, s, reference_map(kGaps, job.bad_blocks[s], 1024));
  }
}

TEST(QmpStyle, MarvellKeepsTheTailAfterAUsedLastPartition) {
  Layout layout;
  // The last partition covers 960 to 1023 with data up to 1019, so 1020 to 1023 are its tail. With
  // all 16 slots used there is no unused slot after it whose turn would remove that tail.
  for (u32 i = 0; i < 16; ++i) layout.push_back({i * 64, i * 64 + 63, 60});
  for (u32 id : {105u, 26u}) {
    SCOPED_TRACE("scheme " + std::to_string(id));
    auto job = device_job(id);
    job.features = partition_features(layout);
    SchemeHarness h(job);
    h.construct();
    h.initialize();
    // True for 105 and false for 26: only the template treats the tail of a used last slot
    // separately.
    EXPECT_EQ(h.host().BlockFlagGet(1, 1023), id == 105);
    EXPECT_FALSE(h.host().BlockFlagGet(1, 959));  // partition 15's spare block
  }
}

TEST(QmpStyle, MarkArraysByPageSize) {
  struct Row {
    u32 id;
    u32 main_words, spare_words;
    int entries;  // 0 = "Page Size is not supported"
    int has_mark;
  };
  // Schemes 217 and 154 choose an array by page size and refuse 8,192 words, which 26 accepts. 136
  // and 283 keep the length they have at 2,048 words. 136 also shows that an array may exist while
  // HasSpecialBBmark answers 0.
  const std::vector<Row> rows = {
      {217, 512, 16, 16, 1}, {217, 4096, 128, 224, 1}, {217, 8192, 256, 0, 0},
      {154, 512, 16, 16, 1}, {154, 4096, 128, 128, 1}, {154, 8192, 256, 0, 0},
      {26, 8192, 256, 256, 1}, {136, 512, 16, 55, 0},  {190, 4096, 128, 64, 1},
      {283, 512, 16, 225, 1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE("scheme " + std::to_string(r.id) + ", main area " + std::to_string(r.main_words));
    auto job = device_job(r.id);
    job.params.MainSize = r.main_words;
    job.params.SpareSize = r.spare_words;
    job.params.ImgBlocks = 2;
    job.params.PagesPerBlock = 1;
    job.features = partition_features(kGaps, r.id == 136 ? "IMP" : r.id == 283 ? "MMP" : "QMP");
    if (r.entries == 0) {
      const HostError e = initialize_error(job);
      EXPECT_EQ(e.code, 553u);
      EXPECT_EQ(e.text, "Page Size is not supported");
      continue;
    }
    SchemeHarness h(job);
    h.construct();
    h.initialize();
    EXPECT_EQ(mark_array(h.scheme()).size(), size_t(r.entries));
    EXPECT_EQ(h.scheme()->HasSpecialBBmark(), r.has_mark);
  }
}

// ---- 153: blank pages are not programmed ----------------------------------------------

TEST(SkipMpfMlc, ErasedPagesSkippedOnlyWhileProgramming) {
  auto job = device_job(153);
  job.features = partition_features({{0, 99, 90}, {100, 1023, 900}});
  // Blocks have two pages, so the three pages are block 0 page 0, block 0 page 1 and block 1 page
  // 0. Only the middle one stays fully erased.
  job.image.assign(3 * 2112, 0xFF);
  std::memset(job.image.data(), 0x00, 2112);  // block 0 page 0: data
  job.image[2 * 2112 + 2111] = 0xFE;          // block 1 page 0: one byte not erased (spare)
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  // The answer to a page request depends on the operation in progress, so it has to be set before
  // the requests.
  h.vhost().begin_operation("Program", 3);
  EXPECT_NE(h.page(0, 0).data[0], nullptr);
  // Null on all four sockets means the page is not programmed.
  EXPECT_EQ(h.page(0, 1).data, (std::array<uchar*, 4>{}));  // all 0xFF
  EXPECT_NE(h.page(1, 0).data[0], nullptr);
  EXPECT_NE(h.debug_text().find("Page Skip on Blk = 0, Page = 1\n"), std::string::npos);
  // The same page now comes back as shared image data, at offset 1 * 2,112, so a blank page is
  // still verified.
  h.vhost().begin_operation("Verify", 10);
  const auto verify = h.page(0, 1);
  EXPECT_EQ(verify.mode, BadBlockMgr::DATA_MODE_SHARED);
  ASSERT_NE(verify.data[0], nullptr);
  EXPECT_EQ(h.window_offset(verify.data[0]), 2112u);
}

// ---- 221: valid page counts ---------------------------------------------------------------

Layout six_partitions() {
  // The last two partitions have 3 and 2 data blocks, which puts their last data blocks on 42 and
  // 51.
  return {{0, 9, 8}, {10, 19, 8}, {20, 29, 8}, {30, 39, 8}, {40, 49, 3}, {50, 59, 2}};
}

TEST(HarmanMpfV2, ValidPageCountsOfPartitionsFiveUp) {
  auto job = device_job(221, 4);
  job.features = partition_features(six_partitions());
  // The count covers the whole partition: two full blocks of 4 pages and one page of the third.
  job.features["QMP Partition 5 validpagecnt"] = 9;  // 3 data blocks of 4 pages
  job.features["QMP Partition 6 validpagecnt"] = 6;  // 2 data blocks
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  // Partition 5's last data block is 42: 9 - 2 * 4 = 1, so pages 2 and 3 are left out.
  EXPECT_NE(h.page(42, 1).data[0], nullptr);
  EXPECT_EQ(h.page(42, 2).data, (std::array<uchar*, 4>{}));
  EXPECT_EQ(h.page(42, 3).data[0], nullptr);
  // Only the last data block is cut; the one before it keeps its last page.
  EXPECT_NE(h.page(41, 3).data[0], nullptr);
  // Partition 6's last data block is 51: 6 - 4 = 2, so page 3 is left out.
  EXPECT_NE(h.page(51, 2).data[0], nullptr);
  EXPECT_EQ(h.page(51, 3).data[0], nullptr);
  // Reads take the whole page.
  EXPECT_NE(h.read_page(42, 3), nullptr);
  const auto& asked = h.vhost().features_asked();
  // Asked for once although several pages were requested: the count is kept and not read again per
  // page.
  EXPECT_EQ(std::count(asked.begin(), asked.end(), "QMP Partition 5 validpagecnt"), 1);
}

TEST(HarmanMpfV2, CountsReadOnlyForLeadingUsedPartitionsFromTheFifth) {
  {
    auto job = device_job(221, 4);
    auto layout = six_partitions();
    // With four used partitions there is no fifth, so the job starts without a count.
    layout.resize(4);
    job.features = partition_features(layout);
    SchemeHarness h(job);
    EXPECT_EQ(h.start(), 0);  // none needed
  }
  auto job = device_job(221, 4);
  job.features = partition_features(six_partitions());
  // The fifth count alone is not enough: the sixth partition is used as well, and the missing
  // feature stops Initialize.
  job.features["QMP Partition 5 validpagecnt"] = 9;
  const HostError e = initialize_error(job);
  EXPECT_EQ(e.code, 553u);
  EXPECT_EQ(e.text, "Missing parameter: QMP Partition 6 validpagecnt");
}

// ---- 265: 256 partitions ----------------------------------------------------------------------

TEST(Visteon, TwoHundredFiftySixPartitionsAndTheirApplies) {
  Layout layout;
  // Four blocks each, three of them data, so every fourth block is spare: 3, 7, up to 1023.
  for (u32 i = 0; i < 256; ++i) layout.push_back({i * 4, i * 4 + 3, 3});
  auto job = device_job(265);
  job.features = partition_features(layout, "QMP", 256);
  ASSERT_EQ(job.features.size(), 768u);
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  // Partition 256's tail (block 1023) and its gap, then one gap block per partition.
  Calls exact;
  exact.out_down(1023, 1023).out_down(1019, 1019).apply();
  // Slot i + 1 removes the last block of the partition before it: i = 254 gives 1015 and i = 1
  // gives 3. With the first and the last apply that makes 1 + 254 + 1 = 256.
  for (u32 i = 254; i >= 1; --i) exact.out_down(i * 4 - 1, i * 4 - 1).apply();
  exact.apply();
  expect_calls(flag_calls(h.vhost()), exact.v);
  EXPECT_EQ(h.vhost().flag_batches().size(), 256u);
  EXPECT_NE(h.debug_text().find("m_dwPad[255]=1\n"), std::string::npos);
  EXPECT_NE(h.debug_text().find("PassCCCCC\n"), std::string::npos);
}

scheme_harness::SchemeJob visteon_job() {
  auto job = device_job(265);
  job.features = partition_features({{0, 99, 90}, {100, 199, 95}, {200, 1023, 800}}, "QMP", 256);
  for (u32 b = 20; b < 32; ++b) job.bad_blocks[1].push_back(b);        // 12 bad in partition 1 (10 spare)
  job.bad_blocks[2] = {110, 120, 130, 140, 150, 160};                  // 6 bad in partition 2 (5 spare)
  return job;
}

TEST(Visteon, MtdPartitionIsShortenedOtherPartitionsFailTheSocket) {
  SchemeHarness h(visteon_job());
  ASSERT_EQ(h.start(), 0);
  // No "MTD1 Start block": the partition at block 0 may be shortened.
  EXPECT_EQ(h.failed_sockets(), 0x4);
  EXPECT_TRUE(logged(h, "Not enough blocks in partition 1 on SKT 2 \n"));
  // Twelve bad blocks below it move image block 87 to 99, the partition's End. Image block 88
  // would need block 100, which belongs to the next partition.
  EXPECT_EQ(h.translate(87)[1], 99u);
  EXPECT_EQ(h.translate(88)[1], NONE);  // would lie past End
  EXPECT_EQ(h.translate(88)[0], 88u);
  // The unmapped block is left alone on that socket only.
  expect_page_left_alone(h, 88, 0x2, 2);
}

TEST(Visteon, MtdStartBlockMovesTheShortenedPartitionAndIsNotKept) {
  auto job = visteon_job();
  // The second partition may now be shortened, so its six bad blocks no longer fail index 2. The
  // first loses that right, and its twelve fail index 1.
  job.features["MTD1 Start block"] = 100;
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  EXPECT_EQ(h.failed_sockets(), 0x2);
  EXPECT_TRUE(logged(h, "Not enough blocks in partition 0 on SKT 3 \n"));
  // The debug line is in hexadecimal: 0x64 is 100.
  EXPECT_NE(h.debug_text().find("m_MTD1_StartBLK=64\n"), std::string::npos);
  // A later Initialize without the feature goes back to block 0.
  const_cast<host::HostConfig&>(h.vhost().config()).features.erase("MTD1 Start block");
  h.scheme()->Initialize();
  // The first power-up has already logged the SKT 3 line. Without clearing the log before the
  // second one, the last check would find the old line.
  h.clear_host_log();
  h.power_up();
  EXPECT_TRUE(logged(h, "Not enough blocks in partition 1 on SKT 2 \n"));
  EXPECT_FALSE(logged(h, "Not enough blocks in partition 0 on SKT 3 \n"));
}

}  // namespace
