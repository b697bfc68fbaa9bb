// The template's children and aliases (219, 231, 256, 167), the generic family
// (116, 114, 129) and the v2.1 family (115, 266, 182).
#include <gtest/gtest.h>

#include <algorithm>

#include "partition_support.h"

using namespace partition_test;
using scheme_harness::SchemeHarness;

namespace {

// Each entry is Start, End and the number of data blocks, so the three partitions have 10, 20 and
// 50 spare blocks. Blocks 0 to 9, 60 to 99, 300 to 399 and 900 to 1023 belong to no partition.
const Layout kGaps = {{10, 59, 40}, {100, 299, 180}, {400, 899, 450}};
// No gaps here: the partitions touch at 99/100 and the second ends on the device's last block. The
// spare is 10 and 24 blocks.
const Layout kAdjacent = {{0, 99, 90}, {100, 1023, 900}};

// By default features are written for 16 slots numbered from 1, used or not. v21_job needs its own
// call because its partitions are numbered from 0 and only the used ones are listed.
scheme_harness::SchemeJob job_for(u32 id, const Layout& layout, const char* prefix = "QMP", u32 slots = 16,
                                  u32 first = 1) {
  auto job = device_job(id);
  job.features = partition_features(layout, prefix, slots, first);
  // Index 0 has a run of three at partition 1's Start, so image block 10 lands on 13, and one bad
  // block in partition 2, so 101 lands on 102. Index 2 has two separate ones in partition 3: 450
  // lands on 451 and 459 on 461.
  job.bad_blocks[0] = {10, 11, 12, 101};
  job.bad_blocks[2] = {450, 460};
  return job;
}


// ---- children and aliases ------------------------------------------------------

// What a scheme made of a job: block-set calls, mark array, translations.
struct Outcome {
  // Kept in call order, so a scheme that clears the same blocks in another order does not compare
  // equal.
  std::vector<std::string> calls;
  std::vector<u16> marks;
  std::vector<std::array<u32, 4>> maps;
  int has_mark;
};

Outcome outcome_of(const scheme_harness::SchemeJob& job) {
  SchemeHarness h(job);  // one harness at a time: they share the module
  EXPECT_EQ(h.start(), 0);
  Outcome o{flag_calls(h.vhost()), mark_array(h.scheme()), {}, h.scheme()->HasSpecialBBmark()};
  // The whole device is walked, so blocks outside the partitions, which scheme 26 leaves unmapped,
  // are compared too.
  for (u32 b = 0; b < 1024; ++b) o.maps.push_back(h.translate(b));
  return o;
}

TEST(QmpChildren, AliasesAndBrcmBehaveAsScheme26) {
  // Scheme 26 supplies the expected values, so a change to its behaviour moves this test along
  // with it. Only a difference between it and the other four schemes fails here.
  const Outcome ref = outcome_of(job_for(26, kGaps));
  for (u32 id : {231u, 256u, 167u, 219u}) {
    SCOPED_TRACE("scheme " + std::to_string(id));
    const Outcome o = outcome_of(job_for(id, kGaps));
    EXPECT_EQ(o.calls, ref.calls);
    EXPECT_EQ(o.marks, ref.marks);
    EXPECT_EQ(o.has_mark, 1);
    EXPECT_TRUE(o.maps == ref.maps);
  }
}

TEST(QmpChildren, BrcmWritesItsDebugLines) {
  SchemeHarness h(job_for(231, kGaps));
  h.start();
  // The destructor lines exist only after this call, so the debug text must be read after it. The
  // last line in the list comes from the template's destructor, which runs as the base of this
  // class.
  h.destroy();
  const std::string dbg = h.debug_text();
  for (const char* line : {"BBMgr_QMP_BRCM_ECC construct\n", "BBMgr_QMP_BRCM_ECC Initialize()\n",
                           "BBMgr_QMP_BRCM_ECC Destruct()\n", "BBMgr_QualcommMPF: dtor\n"})
    EXPECT_NE(dbg.find(line), std::string::npos) << line;
}

TEST(QmpSpecialMark, PageCheckOfTheDefaultMark) {
  SchemeHarness h(job_for(219, kGaps));
  h.start();
  BadBlockMgr* s = h.scheme();
  EXPECT_EQ(s->BB_QueryStyle(), 1);
  EXPECT_EQ(s->BB_MarkGetNumPages(5), 2);
  // One word per bus unit of the main area. The page number starts at -1 so that the check below
  // proves the call has set it.
  std::vector<u16> data(2048), mask(2048);
  int page = -1;
  EXPECT_EQ(s->BB_MarkQueryPage(1, 5, page, data.data(), mask.data()), 1);
  EXPECT_EQ(page, 1);
  // The mask is 0 where the mark lies. One mark byte at position 0 clears the low byte of word 0;
  // the other 2,047 words stay 0xFFFF.
  EXPECT_EQ(mask[0], 0xFF00);
  EXPECT_EQ(std::count(mask.begin(), mask.end(), 0xFFFF), 2047);
  EXPECT_EQ(std::count(data.begin(), data.end(), 0xFFFF), 2048);
  // A mark found in page 0 only still makes the block bad on that socket.
  EXPECT_EQ(s->BB_InitialHandleBBMark(), 1);
  std::vector<u16> result(2048, 0);
  // Results hold one bit per socket: 0x4 is socket index 2. Block 7 gets this bit from page index
  // 0 and 0x1 from page index 1.
  result[0] = 0x4;
  EXPECT_EQ(s->BB_MarkAnalyzePageResult(0, 7, result.data()), 0x4);
  result[0] = 0x1;
  result[1] = 0x2;  // outside the mark: ignored
  EXPECT_EQ(s->BB_MarkAnalyzePageResult(1, 7, result.data()), 0x1);
  // Filled with a value that is neither 0 nor a result, so the count of 1,023 zeros shows that the
  // entries of good blocks are written and not just left as they were.
  std::vector<u8> info(1024, 0xEE);
  EXPECT_EQ(s->BB_GetBadBlockInfo(info.data()), 1);
  // The bits of both pages are joined: 0x4 | 0x1 = 0x5. Had the word outside the mark counted,
  // this would be 0x7.
  EXPECT_EQ(info[7], 0x5);
  EXPECT_EQ(std::count(info.begin(), info.end(), 0), 1023);
  EXPECT_TRUE(logged(h, "If use the BBM specified BBM detection, then:\n"));
  EXPECT_TRUE(logged(h, "BB location in Main Area: #0(byte or word, depends on device, 0 based), takes #1 bytes\n"));
  EXPECT_TRUE(logged(h, "In page #0 to #1, (0 based) of each block\n"));
  EXPECT_TRUE(logged(h, "----------------------------------------------\n"));
}

TEST(QmpSpecialMark, MarkSettingsTakenOnlyWhenTheyFit) {
  struct Row {
    const char* name;
    std::map<std::string, u32> features;
    int pages;      // BB_MarkGetNumPages
    int first;      // page of index 0
    std::string where;
  };
  // Blocks have 64 pages here. 60 + 4 = 64 still fits. With 60 + 5 = 65 only the page count is
  // dropped: the start page 60 stays and the default of two pages applies. Page 64 does not exist,
  // so the start falls back to page 0.
  const std::vector<Row> rows = {
      {"pages up to the block end accepted", {{"BBM location Page within Block", 60}, {"BBM location Pages", 4}}, 4, 60,
       "In page #60 to #63, (0 based) of each block\n"},
      {"one page more ignored", {{"BBM location Page within Block", 60}, {"BBM location Pages", 5}}, 2, 60,
       "In page #60 to #61, (0 based) of each block\n"},
      // The default of two pages is cut to the block.
      {"last page alone", {{"BBM location Page within Block", 63}}, 1, 63, "In page #63 to #63, (0 based) of each block\n"},
      {"page outside the block ignored", {{"BBM location Page within Block", 64}}, 2, 0,
       "In page #0 to #1, (0 based) of each block\n"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto job = job_for(219, kGaps);
    job.params.PagesPerBlock = 64;
    job.params.ImgBlocks = 4;
    // Added on top of the partition features, which Initialize still needs.
    for (auto& [k, v] : r.features) job.features[k] = v;
    SchemeHarness h(job);
    h.construct();
    h.initialize();
    EXPECT_EQ(h.scheme()->BB_MarkGetNumPages(0), r.pages);
    std::vector<u16> data(2048), mask(2048);
    int page = -1;
    h.scheme()->BB_MarkQueryPage(0, 0, page, data.data(), mask.data());
    EXPECT_EQ(page, r.first);
    EXPECT_TRUE(logged(h, r.where));
  }
}

TEST(QmpSpecialMark, ThreeMarkBytesOnA16BitBus) {
  auto job = job_for(219, kGaps);
  job.params.MainSize = 1024;
  job.params.SpareSize = 32;
  job.params.DataWidth = 16;
  job.params.ImgBlocks = 4;
  // The location counts bus words, the length counts bytes. Three bytes from word 100 take all of
  // word 100 and the low byte of word 101, which leaves 1,022 words unmasked.
  job.features["BBM location in Main Area"] = 100;
  job.features["BBM bytes in Main Area"] = 3;
  SchemeHarness h(job);
  h.construct();
  h.initialize();
  std::vector<u16> data(1024), mask(1024);
  int page = 0;
  h.scheme()->BB_MarkQueryPage(0, 0, page, data.data(), mask.data());
  EXPECT_EQ(mask[100], 0x0000);
  EXPECT_EQ(mask[101], 0xFF00);
  EXPECT_EQ(std::count(mask.begin(), mask.end(), 0xFFFF), 1022);
}

// ---- generic family ----------------------------------------------------------------

TEST(GenericMpf, ProgramSetRebuiltFromTheDataRanges) {
  for (u32 id : {116u, 114u, 129u}) {
    SCOPED_TRACE("scheme " + std::to_string(id));
    SchemeHarness h(job_for(id, kGaps));
    ASSERT_EQ(h.start(), 0);
    Calls want;
    // Unlike the template, which removes the gaps, these schemes empty the whole set and put back
    // only data blocks: 10 + 40 - 1 = 49 ends the first range. Spare blocks therefore stay out
    // without a call of their own.
    want.out_up(0, 1023).in_up(10, 49).in_up(100, 279).in_up(400, 849);
    expect_calls(flag_calls(h.vhost()), want.v);
    // The calls take effect without an apply; the template makes one per slot.
    EXPECT_TRUE(h.vhost().flag_batches().empty());
    for (int s = 0; s < 4; ++s) expect_map(h, s, reference_map(kGaps, job_for(id, kGaps).bad_blocks[s], 1024));
  }
}

TEST(GenericMpf, MarkArraysAndZeroFill) {
  {
    SchemeHarness g(job_for(116, kGaps));
    g.start();
    // The answer depends on the page size, not on whether an array exists: the array can be read
    // on the next line although this is 0.
    EXPECT_EQ(g.scheme()->HasSpecialBBmark(), 0);  // main area of 2,048 words
    EXPECT_EQ(mark_array(g.scheme()), (std::vector<u16>{3, 0, 0, 0, 0, 3, 15}));
    EXPECT_EQ(g.scheme()->FillBadBlocksWithZeros(), 0);
  }
  {
    // Scheme 129 differs from 116 in all three answers: it offers its mark array at this page
    // size, has a second mark position at 53, and asks for bad blocks to be filled with zeros.
    SchemeHarness n(job_for(129, kGaps));
    n.start();
    EXPECT_EQ(n.scheme()->HasSpecialBBmark(), 1);
    EXPECT_EQ(mark_array(n.scheme()), marks_with(55, {{0, 3}, {53, 3}}));
    EXPECT_EQ(n.scheme()->FillBadBlocksWithZeros(), 1);
  }
  // On a 512-word main area scheme 116 offers its 9-entry array.
  auto job = job_for(116, kGaps);
  job.params.MainSize = 512;
  job.params.SpareSize = 16;
  job.params.ImgBlocks = 4;
  SchemeHarness small(job);
  small.construct();
  small.initialize();
  EXPECT_EQ(small.scheme()->HasSpecialBBmark(), 1);
}

TEST(GenericMpf, PartitionChecks) {
  struct Row {
    const char* name;
    Layout layout;
    const char* text;  // null = accepted
  };
  // The limit is Start + Length against 1,024 blocks: 924 + 100 = 1024 puts the last data block on
  // 1023 and passes, while 924 + 101 is one too many.
  const std::vector<Row> rows = {
      {"data ending on the last block", {{0, 99, 90}, {924, 1023, 100}}, nullptr},
      {"Start equal to the block count", {{0, 99, 90}, {1024, 1024, 0}}, "Partition Start Address is invalid value."},
      {"Length one block more than the partition", {{0, 99, 90}, {924, 1023, 101}}, "Partition Length is invalid value."},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto job = job_for(116, r.layout);
    if (!r.text) {
      SchemeHarness h(job);
      EXPECT_EQ(h.start(), 0);
      continue;
    }
    const HostError e = initialize_error(job);
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.text, r.text);
    // The template raises the same texts from its own source file, so the file name shows that
    // this family's own checks have run.
    EXPECT_EQ(e.file, "BBMgr_GenericMPF.cpp");
  }
}

TEST(GenericMpf, TooManyBadBlocksFailsTheSocketWithTheDutLine) {
  auto job = job_for(116, kGaps);
  job.bad_blocks[1] = {20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30};  // partition 1 has 10 spare blocks
  SchemeHarness h(job);
  EXPECT_EQ(h.start(), 0);
  // Bit 1 is socket index 1, which the log line calls DUT3: the operator's number is 4 minus the
  // index. The partition in that line counts from 0, so partition 0 is the one the features call
  // 1. Start still answers 0 because other sockets remain.
  EXPECT_EQ(h.failed_sockets(), 0x2);
  EXPECT_TRUE(logged(h, "Not enough blocks in partition 0 on DUT3 \n"));
}

// ---- v2.1 family -----------------------------------------------------------------------

// Block of image bus words with spare on this job's device (2 pages).
constexpr u32 kBlockWords = 2 * 2112;

scheme_harness::SchemeJob v21_job(u32 id, const Layout& layout, u32 offset_blocks = 0) {
  auto job = device_job(id);
  job.features = partition_features(layout, "QMP", static_cast<u32>(layout.size()), 0);
  job.features["QMP Max Partitions"] = static_cast<u32>(layout.size());
  // The offset is given in bus words with spare, not in blocks: two blocks are 2 * 4,224 = 8,448.
  job.features["QMP Data Offset"] = offset_blocks * kBlockWords;
  return job;
}

TEST(QmpV21, WithoutOffsetMapsAsTheTemplateOverPartitionsFromZero) {
  for (u32 id : {115u, 266u}) {
    SCOPED_TRACE("scheme " + std::to_string(id));
    auto job = v21_job(id, kGaps);
    job.bad_blocks[0] = {10, 11, 12, 101};
    // Block 899 is the last spare block of the third partition. Its data ends at 849, so no data
    // block moves.
    job.bad_blocks[3] = {899};
    SchemeHarness h(job);
    ASSERT_EQ(h.start(), 0);
    for (int s = 0; s < 4; ++s) expect_map(h, s, reference_map(kGaps, job.bad_blocks[s], 1024));
    Calls want;
    // Each spare area is removed together with the gap behind it: 50 to 59 and 60 to 99 go in one
    // call. Ranges run upwards and share a single apply, where the template goes downwards with
    // one apply per slot.
    want.out_up(0, 9).out_up(50, 99).out_up(280, 399).out_up(850, 1023).apply();
    expect_calls(flag_calls(h.vhost()), want.v);
    EXPECT_EQ(mark_array(h.scheme()), marks_with(64, {{0, 3}}));
  }
}

TEST(QmpV21, DataOffsetShiftsTheImageAndSkipsTheHeaderBlocks) {
  auto job = v21_job(115, {{0, 99, 90}, {100, 1023, 900}}, 2);
  job.bad_blocks[1] = {0, 150};
  job.features["Required good block area: Start block"] = 0;
  job.bad_blocks[1] = {3, 150};
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  // Image block Start + 2 + t is data block t on the t-th good block from Start.
  EXPECT_EQ(h.translate(2)[0], 0u);
  // The last of the 90 data blocks: image blocks 2 to 91 hold data blocks 0 to 89.
  EXPECT_EQ(h.translate(91)[0], 89u);
  // Every partition has its own header. The second one's is image blocks 100 and 101, so 102 is
  // its first data block and lands on Start.
  EXPECT_EQ(h.translate(102)[0], 100u);
  EXPECT_EQ(h.translate(5)[1], 4u);   // data block 3 after bad block 3
  EXPECT_EQ(h.translate(152)[1], 151u);
  // Header blocks 0 and 1 leave the program set first, then every block
  // outside the shifted data ranges; one apply.
  Calls want;
  // The range 92 to 101 joins the first partition's unused blocks, 92 to 99, with the second one's
  // header, 100 and 101. The data there runs from 102 to 1001.
  want.out_up(0, 1).out_up(0, 1).out_up(92, 101).out_up(1002, 1023).apply();
  expect_calls(flag_calls(h.vhost()), want.v);
}

TEST(QmpV21, CapacityCountsTheDataOffset) {
  // Partition 1: 100 blocks, 90 data blocks behind a 2-block header: 8 blocks
  // left for bad blocks.
  auto job = v21_job(115, {{0, 99, 90}, {100, 1023, 900}}, 2);
  // Eight bad blocks on index 0 use up the allowance exactly; nine on index 2 exceed it by one, so
  // only bit 2 fails.
  for (u32 b = 20; b < 28; ++b) job.bad_blocks[0].push_back(b);
  for (u32 b = 20; b < 29; ++b) job.bad_blocks[2].push_back(b);
  SchemeHarness h(job);
  EXPECT_EQ(h.start(), 0);
  EXPECT_EQ(h.failed_sockets(), 0x4);
  EXPECT_TRUE(logged(h, "Not enough blocks in partition 0 on DUT2 \n"));
  // The accepted socket's last data block lands on the partition's last block.
  EXPECT_EQ(h.translate(91)[0], 97u);
}

TEST(QmpV21, InitializeErrors) {
  struct Row {
    const char* name;
    std::function<void(std::map<std::string, u32>&)> edit;
    std::string text;
  };
  // Each row breaks one setting of a job that is otherwise accepted. The offset at the device end
  // is a whole number of blocks, so it gets past the block boundary rule and is refused for its
  // range. Position 63 is the last of the 64 mark entries.
  const std::vector<Row> rows = {
      {"no partitions", [](auto& f) { f["QMP Max Partitions"] = 0; }, "Image Error: Number of Partitions set to 0."},
      {"more partitions than blocks", [](auto& f) { f["QMP Max Partitions"] = 1025; },
       "Unexpected setting for QMP Max Partitions"},
      {"offset not a whole block", [](auto& f) { f["QMP Data Offset"] = kBlockWords + 1; },
       "This algorithm only supports data beginning at a block offset."},
      {"offset at the device end", [](auto& f) { f["QMP Data Offset"] = 1024 * kBlockWords; },
       "Unexpected setting for QMP Data Offset"},
      {"missing partition feature", [](auto& f) { f.erase("QMP Partition 1 Length"); },
       "Missing parameter: QMP Partition 1 Length"},
      {"missing offset", [](auto& f) { f.erase("QMP Data Offset"); }, "Missing parameter: QMP Data Offset"},
      {"Length above the partition", [](auto& f) { f["QMP Partition 0 Length"] = 101; },
       "Partition Length is invalid value."},
      {"mark position on the end code", [](auto& f) { f["BB Mark position"] = 63; },
       "Invalid setting for \"BB Mark position\""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto job = v21_job(115, kAdjacent);
    r.edit(job.features);
    const HostError e = initialize_error(job);
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.text, r.text);
  }
}

TEST(QmpV21, MarkPosition) {
  struct Row {
    const char* name;
    u32 main_words, spare_words, width, position;
    std::vector<u16> want;
  };
  // The position is added to the default mark and does not replace it. On a 16-bit bus byte 10
  // becomes word 10 / 2 = 5, and the entries hold 1 instead of 3.
  const std::vector<Row> rows = {
      {"8-bit, 2048 bytes", 2048, 64, 8, 10, marks_with(64, {{0, 3}, {10, 3}})},
      {"8-bit, 512 bytes: default position 5", 512, 16, 8, 10, marks_with(64, {{5, 3}, {10, 3}})},
      {"16-bit: the word of the byte position", 1024, 32, 16, 10, marks_with(64, {{0, 1}, {5, 1}})},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto job = v21_job(115, kAdjacent);
    job.params.MainSize = r.main_words;
    job.params.SpareSize = r.spare_words;
    job.params.DataWidth = static_cast<u8>(r.width);
    job.params.ImgBlocks = 2;
    // Zero is a valid offset for any page size. Other offsets from v21_job count in pages of 2,112
    // words and would not fit these rows.
    job.features["QMP Data Offset"] = 0;
    job.features["BB Mark position"] = r.position;
    SchemeHarness h(job);
    h.construct();
    h.initialize();
    EXPECT_EQ(mark_array(h.scheme()), r.want);
  }
}

TEST(NcL300, FirstPartitionWithoutSkippingAndUnmappedBlocksLeftAlone) {
  auto job = v21_job(182, {{0, 99, 90}, {100, 1023, 900}});
  job.features["Required good block area: Start block"] = 0;
  // Block 5 holds data of the first partition, 98 is one of its spare blocks, and 150 lies in the
  // second partition, where skipping still applies: 150 lands on 151.
  job.bad_blocks[0] = {5, 98, 150};
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  EXPECT_EQ(h.translate(4)[0], 4u);
  EXPECT_EQ(h.translate(5)[0], NONE);  // bad block 5: unmapped, nothing shifts
  EXPECT_EQ(h.translate(6)[0], 6u);
  EXPECT_EQ(h.translate(5)[1], 5u);
  EXPECT_EQ(h.translate(100)[0], 100u);
  EXPECT_EQ(h.translate(150)[0], 151u);
  // The unmapped block is neither programmed nor verified on that socket.
  expect_page_left_alone(h, 5, 0x1, 2);
  // Block 6 is the counterpart: mask 0x0 means that no socket is left out.
  expect_page_left_alone(h, 6, 0x0, 2);
}

TEST(NcL300, BadBlock7FailsTheSocketOncePerFurtherPartition) {
  auto job = v21_job(182, {{0, 9, 8}, {10, 99, 80}, {100, 1023, 900}});
  // Block 7 is the last data block of the first partition, which holds data in blocks 0 to 7.
  job.bad_blocks[2] = {7};
  SchemeHarness h(job);
  EXPECT_EQ(h.start(), 0);
  EXPECT_EQ(h.failed_sockets(), 0x4);
  const auto& log = h.event_log();
  // Three partitions, so two after the first: one log line and one miscompare for each, though the
  // socket can fail only once.
  EXPECT_EQ(std::count(log.begin(), log.end(), "Block#7 is bad on DUT2 \n"), 2);
  EXPECT_EQ(h.miscompares().size(), 2u);
  // Bad block 7 lies below partition 2's Start and is not counted there; in
  // partition 1 it leaves block 7 unmapped.
  EXPECT_EQ(h.translate(7)[2], NONE);
}

}  // namespace
