// Schemes 51 and 65 ("Voicemate2") on a 2,048-block record: the check word,
// the run search, each socket's management block, the translation of the
// fixed and language regions, and the address words rewritten per socket.
#include <gtest/gtest.h>

#include <cstring>

#include "common/e2e_support.h"
#include "bbm/SkipFamily.h"
#include "bbm/fsimage/Voicemate2Base.h"
#include "job.h"
#include "runner.h"
#include "bbm/skip_test_util.h"

using namespace skip_test;
using Vm = Voicemate2Base;

namespace {

constexpr u32 kD = 2048, kPagesPerBlock = 2, kP = 2112;
constexpr u32 kBM = 2048 * kPagesPerBlock;  // main bytes of a block: a block's address step
constexpr u32 kB = kP * kPagesPerBlock;

TEST(Voicemate2Code, CheckWordKnownAnswers) {
  struct Row {
    const char* name;
    std::vector<u8> bytes;
    u32 word;
  };
  std::vector<u8> half(128, 0);
  half[127] = 0x80;
  const std::vector<Row> rows = {
      {"zero word", {0, 0, 0, 0}, 0},
      // x0 set: C bits 0, 2, 4; byte 0 odd: LP00 and LP10.
      {"bit 0 of byte 0", {0x01, 0, 0, 0}, 0x150005},
      {"bit 7 of byte 3", {0, 0, 0, 0x80}, 0x2A000A},
      // Index 127 has all seven index bits set.
      {"bit 7 of byte 127", half, 0x2A2AAA},
      {"even bytes, equal pair", {0x5A, 0x5A, 0, 0}, 0},  // X = 0, every byte of even parity
      {"odd byte at index 2", {0, 0, 0x07, 0}, 0x1A0009},  // x0..x2: C 0x1A; LP00 and LP11
  };
  for (const Row& r : rows)
    EXPECT_EQ(Vm::tools_calculate_ecc(r.bytes.data(), static_cast<u32>(r.bytes.size())), r.word) << r.name;
  // A 4-byte word's check word has its first and third bytes 0.
  for (u32 v : {0x12345678u, 0xFFFFFFFEu, 0x00800000u}) {
    u8 b[4];
    skip_family::PutBe32(b, v);
    const u32 w = Vm::tools_calculate_ecc(b, 4);
    EXPECT_EQ(w & 0xFF00FF00u, 0u) << std::hex << v;
    EXPECT_EQ(w & 0xF0u, 0u) << "high half of RL";
  }
}

SchemeJob vm_job(u32 id, const Lists& bad, const std::vector<std::pair<u32, u32>>& words = {}) {
  SchemeJob job = job_for(id, bad, kD);
  job.params.DevBlocks = kD;
  job.params.PagesPerBlock = kPagesPerBlock;
  if (id == 65) job.features["Voicemate2 - language cnt"] = 4;
  // Image: (block, word offset) pairs get a word naming `word`'s block: the
  // block number given in the pair's second value, offset 8 bytes into it.
  job.image.assign(u64(kD) * kB, 0xFF);
  for (const auto& [at, target] : words) skip_family::PutBe32(job.image.data() + at, target * kBM + 8);
  return job;
}

u32 entry(const u8* page, u32 n) {
  const u32 at = n <= 99 ? 10 + 4 * n : 128 + 4 * (n % 100);
  return skip_family::GetBe32(page + at);
}

const u8* management(SchemeHarness& h, int s) { return h.page(0, 0).data[s]; }

TEST(Voicemate2Scheme, EntriesAndTranslationWithoutBadBlocks) {
  SchemeHarness h(vm_job(51, {}));
  ASSERT_EQ(h.start(), 0);
  const u8* page = management(h, 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(page), 10), "Voicemate2");
  const std::vector<u32> want = {1,  65, 65, 67, 67, 69, 69, 71, 71, 73, 73, 75, 75, 77,  77,  79,  79,
                                 82, 82, 193, 193, 449, 449, 513, kD - 330, kD};
  for (u32 n = 0; n < want.size(); ++n) EXPECT_EQ(entry(page, n), want[n] * kBM) << "entry " << n;
  EXPECT_EQ(entry(page, 26), 0xFFFFFFFFu);
  // The check words over each half, computed with FF in their own place.
  std::vector<u8> first(page, page + 128), second(page + 128, page + 256);
  std::memset(first.data() + 124, 0xFF, 4);
  std::memset(second.data() + 124, 0xFF, 4);
  EXPECT_EQ(skip_family::GetBe32(page + 124), Vm::tools_calculate_ecc(first.data(), 128));
  EXPECT_EQ(skip_family::GetBe32(page + 252), Vm::tools_calculate_ecc(second.data(), 128));
  // Language region 0 at D - 1524: entries 100..105.
  const u32 L0 = kD - 1524;
  EXPECT_EQ(entry(page, 100), L0 * kBM);
  EXPECT_EQ(entry(page, 101), (L0 + 2) * kBM);
  EXPECT_EQ(entry(page, 102), (L0 + 68) * kBM);
  EXPECT_EQ(entry(page, 104), (L0 + 69) * kBM);
  EXPECT_EQ(entry(page, 105), (L0 + 398) * kBM);
  for (u32 l = 65; l <= 81; ++l) EXPECT_EQ(h.translate(l)[0], l) << "logical " << l;
  for (u32 l : {82u, 100u, 192u}) EXPECT_EQ(h.translate(l)[0], 192u) << "logical " << l;
  EXPECT_EQ(h.page(0, 1).mode, BadBlockMgr::DATA_MODE_SHARED) << "only page 0 carries the block";
  EXPECT_EQ(h.page(65, 0).data[2], management(h, 2));
}

TEST(Voicemate2Scheme, ABadBlockMovesTheRunsOfItsSocketOnly) {
  // Socket index 3 (operator 1): block 66 bad.
  SchemeHarness h(vm_job(51, {{{}, {}, {}, {66}}}));
  ASSERT_EQ(h.start(), 0);
  EXPECT_EQ(h.scheme()->NumBlocksProgGet(), kD);
  const auto* vm = static_cast<Vm*>(h.scheme());
  EXPECT_EQ(vm->Assign_Dynamic_Region(3, 65, 2), 67u);
  EXPECT_EQ(h.translate(65)[3], 67u);
  EXPECT_EQ(h.translate(66)[3], 68u);
  EXPECT_EQ(h.translate(65)[0], 65u);
  EXPECT_EQ(entry(management(h, 3), 2), 67u * kBM);
  EXPECT_EQ(skip_family::GetBe32(management(h, 3) + 256), 66u * kBM) << "the bad-block list";
  EXPECT_EQ(skip_family::GetBe32(management(h, 0) + 256), 0xFFFFFFFFu);
}

TEST(Voicemate2Scheme, OverflowingRegionsPileOnTheirCapAndTheTopNeverRaises) {
  // Socket index 0: five bad blocks in 1..64; a bad block in the top region.
  SchemeHarness h(vm_job(51, {{{60, 61, 62, 63, 64, 2040}, {}, {}, {}}}));
  ASSERT_EQ(h.start(), 0);
  for (u32 l = 59; l <= 64; ++l) EXPECT_EQ(h.translate(l)[0], l < 60 ? 59u : 64u) << "logical " << l;
  EXPECT_EQ(h.translate(2047)[0], 2047u) << "the top region's cap";
  EXPECT_EQ(h.translate(2046)[0], 2047u);
  EXPECT_EQ(h.translate(2039)[0], 2039u);
}

// Blocks piled on a cap block, or on a cap block that is bad, get no data on
// that socket: each physical block holds the lowest logical block reaching it.
TEST(Voicemate2Scheme, PiledBlocksGetNoDataWhereAnotherBlockHoldsTheirs) {
  struct Row {
    u32 id;
    u32 fold_first, fold_block;  // the unused run folded onto one block
  };
  for (const Row r : {Row{51, 82, 192}, Row{65, 88, 128}}) {
    // Socket index 1: bad 3, so 63 reaches 64 and 64 piles on it; socket
    // index 2: bad 64, the cap itself.
    SchemeHarness h(vm_job(r.id, {{{}, {3}, {64}, {}}}));
    ASSERT_EQ(h.start(), 0) << r.id;
    const auto has_data = [&](u32 block, int s) { return h.page(block, 1).data[s] != nullptr; };
    EXPECT_EQ(h.translate(64)[1], 64u) << r.id;
    EXPECT_TRUE(has_data(63, 1)) << r.id << ": logical 63 on 64";
    EXPECT_FALSE(has_data(64, 1)) << r.id << ": logical 64 piled on 64";
    EXPECT_TRUE(has_data(64, 0)) << r.id << ": the other sockets keep it";
    EXPECT_EQ(h.translate(64)[2], 64u) << r.id;
    EXPECT_FALSE(has_data(64, 2)) << r.id << ": the cap is bad there";
    EXPECT_TRUE(has_data(63, 2)) << r.id;
    EXPECT_EQ(h.page(62, 1).mode, BadBlockMgr::DATA_MODE_SHARED) << r.id << ": blocks in place stay shared";
    for (int s = 0; s < 4; ++s) {
      EXPECT_TRUE(has_data(r.fold_first, s)) << r.id << ": the fold's first block holds " << r.fold_block;
      for (u32 l : {r.fold_first + 1, r.fold_block}) EXPECT_FALSE(has_data(l, s)) << r.id << ": logical " << l;
    }
  }
}

TEST(Voicemate2Scheme, AddressWordsAreRewrittenPerSocket) {
  const u32 L0 = kD - 1524;
  // Block 79 (fixed, into T + 2) names blocks 81 and 100; language address
  // block L0 names 100 (-> 192), 65 (moves on socket index 3) and a block
  // past the device; one word is FF FF FF FF.
  const std::vector<std::pair<u32, u32>> words = {
      {79 * kB + 0, 81}, {79 * kB + 4, 100}, {L0 * kB + 16, 100}, {L0 * kB + 20, 65}, {L0 * kB + 28, 5000}};
  SchemeHarness h(vm_job(51, {{{}, {}, {}, {66}}}, words));
  ASSERT_EQ(h.start(), 0);
  const auto copy = [&](u32 block, int s, u32 offset) {
    const auto d = h.page(block, offset / kP);
    return skip_family::GetBe32(d.data[s] + offset % kP);
  };
  const auto check_of = [](u32 w) {
    u8 b[4];
    skip_family::PutBe32(b, w);
    return Vm::tools_calculate_ecc(b, 4);
  };
  for (int s = 0; s < 4; ++s) {
    SCOPED_TRACE("socket " + std::to_string(4 - s));
    // T + 2 is 81, on socket 1 (66 bad, every run one later) 83.
    const u32 t2 = s == 3 ? 83 : 81;
    EXPECT_EQ(copy(79, s, 0), t2 * kBM + 8);
    EXPECT_EQ(copy(80, s, 0), s == 3 ? check_of(83 * kBM + 8) : 0xFFFFFFFFu) << "unmoved words keep the image's check";
    EXPECT_EQ(copy(79, s, 4), t2 * kBM + 8) << "moved into T + 2";
    EXPECT_EQ(copy(80, s, 4), check_of(t2 * kBM + 8));
    EXPECT_EQ(copy(L0, s, 16), 192 * kBM + 8);
    EXPECT_EQ(copy(L0 + 2, s, 16), check_of(192 * kBM + 8));
    EXPECT_EQ(copy(L0, s, 24), 0xFFFFFFFFu) << "an empty word";
    EXPECT_EQ(copy(L0, s, 28), 5000 * kBM + 8) << "no device block: left alone";
  }
  EXPECT_EQ(copy(L0, 3, 20), 67 * kBM + 8) << "logical 65 lands on 67 on socket 1";
  EXPECT_EQ(copy(L0 + 2, 3, 20), check_of(67 * kBM + 8));
  EXPECT_EQ(copy(L0, 0, 20), 65 * kBM + 8);
  EXPECT_EQ(copy(L0 + 2, 0, 20), 0xFFFFFFFFu);
}

TEST(Voicemate2Scheme, Scheme65LayoutQuadsAndLanguageCount) {
  SchemeHarness h(vm_job(65, {{{}, {66}, {}, {}}}));
  ASSERT_EQ(h.start(), 0);
  const u8* page = management(h, 0);
  // G65 = 65, pairs from 66: 66, 68 .. 78; Q1 = 80, Q2 = 84.
  EXPECT_EQ(entry(page, 2), 65u * kBM);
  EXPECT_EQ(entry(page, 3), 66u * kBM);
  EXPECT_EQ(entry(page, 16), 80u * kBM);
  EXPECT_EQ(entry(page, 17), 80u * kBM);
  EXPECT_EQ(entry(page, 18), 84u * kBM);
  EXPECT_EQ(entry(page, 19), 84u * kBM);
  EXPECT_EQ(entry(page, 21), 88u * kBM);
  EXPECT_EQ(entry(page, 22), 129u * kBM);
  EXPECT_EQ(entry(page, 26), 449u * kBM);
  for (u32 l = 65; l <= 87; ++l) EXPECT_EQ(h.translate(l)[0], l) << "logical " << l;
  EXPECT_EQ(h.translate(100)[0], 128u);
  // Socket index 1 has 66 bad: G65 = 65, pairs from 67.
  EXPECT_EQ(h.translate(66)[1], 67u);
  EXPECT_EQ(h.translate(67)[1], 68u);
  // Four regions of 398 ending at the device's end.
  const u32 L0 = kD - 4 * 398;
  EXPECT_EQ(entry(page, 100), L0 * kBM);
  EXPECT_EQ(entry(page, 123), kD * kBM) << "the last region's end";
  EXPECT_EQ(entry(page, 124), 0xFFFFFFFFu) << "no fifth region";
  EXPECT_EQ(h.translate(kD - 1)[0], kD - 1);
}

TEST(Voicemate2Scheme, RefusedSettings) {
  struct Row {
    const char* name;
    u32 id;
    std::function<void(SchemeJob&)> change;
    const char* text;
  };
  const std::vector<Row> rows = {
      {"this device", 51, [](SchemeJob& j) { j.params.DevBlocks = 1024; j.params.ImgBlocks = 1024; },
       "Device too small for the Voicemate2 layout"},
      {"65 on 600 blocks", 65, [](SchemeJob& j) { j.params.DevBlocks = 600; j.params.ImgBlocks = 600; },
       "Device too small for the Voicemate2 layout"},
      {"language count missing", 65, [](SchemeJob& j) { j.features.erase("Voicemate2 - language cnt"); },
       "Missing parameter: Voicemate2 - language cnt"},
      {"language count 3", 65, [](SchemeJob& j) { j.features["Voicemate2 - language cnt"] = 3; },
       "Parameter out of range: Voicemate2 - language cnt "},
      {"no page buffer", 51, [](SchemeJob& j) { j.membuf_fail_from = 1; }, nullptr},
      {"201 bad blocks allowed", 51, [](SchemeJob& j) { j.params.BlkBadMax = 201; },
       "Voicemate2 bad block list does not fit the page"},
      // 51 keeps 100 block slots, 65 with five regions 170.
      {"work space of 99 slots", 51, [](SchemeJob& j) { j.workspace_bytes = 99 * kB; }, "Work space too small for Voicemate2"},
      {"work space of 169 slots", 65,
       [](SchemeJob& j) {
         j.features["Voicemate2 - language cnt"] = 5;
         j.params.DevBlocks = j.params.ImgBlocks = 449 + 5 * 398;
         j.image.resize(u64(j.params.ImgBlocks) * kB, 0xFF);
         j.workspace_bytes = 169 * kB;
       },
       "Work space too small for Voicemate2"},
      {"addresses beyond 32 bits", 51, [](SchemeJob& j) { j.params.PagesPerBlock = 1024; j.params.ImgBlocks = 1; },
       "Voicemate2 block addresses exceed 32 bits"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SchemeJob job = vm_job(r.id, {});
    r.change(job);
    if (job.params.ImgBlocks < kD) job.image.resize(u64(job.params.ImgBlocks) * job.params.PagesPerBlock * kP);
    SchemeHarness h(job);
    h.construct();
    const HostError e = error_of([&] { h.initialize(); });
    EXPECT_EQ(e.code, 553u);
    if (r.text) {
      EXPECT_EQ(e.text, r.text);
    }
  }
}

// On this 1,024-block device both schemes end at Initialize.
TEST(Voicemate2Scheme, JobsOnThisDeviceEndAtInitialize) {
  for (u32 id : {51u, 65u}) {
    const auto r = e2e::RunVprogJob(
        vprog::parse_job(R"({"version": 1, "sockets": {"1": {}}, "features": {"Bad block handling type": )" +
                             std::to_string(id) + R"(, "Voicemate2 - language cnt": 4},
            "operations": ["Initialize", "PowerUp", "PowerDown"]})",
                         "."),
        vprog::RunOptions{});
    ASSERT_TRUE(r.operations[0].error) << id;
    EXPECT_EQ(r.operations[0].error->text, "Device too small for the Voicemate2 layout") << id;
    EXPECT_EQ(r.exit_status(), 3);
  }
}

}  // namespace
