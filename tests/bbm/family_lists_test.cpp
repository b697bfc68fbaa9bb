// The schemes with a mapping of their own (table blocks, one block more, the
// re-mark block, the DPS blocks, zones, read-back, a pinned or protected block
// 0): the same table of bad-block lists as scheme 1's variants, each row giving
// the translations of every logical block on the sockets that stay, the block
// count, and the rejections with their exact texts.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "skip_test_util.h"

using namespace skip_test;

namespace {

struct Rejections {
  std::vector<std::pair<int, std::string>> texts;  // socket index, event-log text
  u8 failed;
};

struct ListCase {
  const char* name;
  Lists bad;
  Rejections base;  // what the base checks reject
};

const std::vector<ListCase>& list_cases() {
  static const std::vector<ListCase> c = {
      {"none", {}, {{}, 0}},
      {"first_block", {{{}, {0}, {}, {}}}, {{{1, "Block 0 is bad on Skt3"}}, 0x2}},
      {"last_block", {{{}, {}, {1023}, {}}}, {{}, 0}},
      {"run", {{run(100, 10), {}, {}, {}}}, {{}, 0}},
      {"different_lists", {{{2, 6}, {5, 700}, {1023}, {}}}, {{}, 0}},
      {"exactly_the_reserve", {{{}, {}, {}, run(500, 20)}}, {{}, 0}},
      {"reserve_at_the_end", {{{}, {}, run(1004, 20), {}}}, {{}, 0}},
      {"too_many", {{run(3, 21), {}, {}, {}}}, {{{0, "To many bad blocks on Skt4, need:22 blocks"}}, 0x1}},
  };
  return c;
}

// The physical block of logical l on a socket with stored list `bad`, whose
// good blocks in order are `good`; n = NumBlocksProgGet.
using PhysFn = std::function<u32(const std::vector<u32>& good, const std::vector<u32>& bad, u32 l, u32 n)>;

u32 skip_rule(const std::vector<u32>& good, const std::vector<u32>&, u32 l, u32) { return good[l]; }

struct Scheme {
  u32 id;
  u32 blocks;         // NumBlocksProgGet with a whole-device image
  PhysFn phys = skip_rule;
  std::map<std::string, Rejections> differ;  // rows whose rejections are not the base checks'
  u32 stored_max = kReserve;                 // entries the checks leave in the list
  bool whole_image = false;                  // the last blocks depend on a whole-device image
};

const Rejections kReserveFails3 = {{{3, "To many bad blocks on Skt1, need:21 blocks"}}, 0x8};
const Rejections kReserveFails2 = {{{2, "To many bad blocks on Skt2, need:21 blocks"}}, 0x4};

const std::vector<Scheme>& schemes() {
  static const std::vector<Scheme> v = {
      {21, 1001},
      {54, 1000},
      {242, 1005, skip_rule, {{"exactly_the_reserve", kReserveFails3}, {"reserve_at_the_end", kReserveFails2}},
       kReserve, true},
      {254, 1004, [](auto& good, auto&, u32 l, u32) { return l == 0 ? 0u : good[l]; },
       {{"first_block", {{}, 0}}}},
      // Blocks 0 to 9 fail their socket while reporting, without an event-log text.
      {88, 1004, skip_rule, {{"first_block", {{}, 0x2}}, {"different_lists", {{}, 0x3}}, {"too_many", {{}, 0x1}}}},
      {146, 1004, skip_rule,
       {{"first_block", {{{1, "Block 0 is bad on Skt3"}, {1, "\tMBBS block of DUT2\tis bad\n"}}, 0x2}}}},
      {53, 1005, [](auto& good, auto&, u32 l, u32 n) { return l == n - 1 ? good[0] : good[l + 1]; },
       {{"exactly_the_reserve", kReserveFails3}, {"reserve_at_the_end", kReserveFails2}}, kReserve, true},
      {72, 1005, [](auto& good, auto&, u32 l, u32 n) { return l == n - 1 ? good[0] : good[l + 1]; },
       {{"exactly_the_reserve", kReserveFails3}, {"reserve_at_the_end", kReserveFails2}}, kReserve, true},
      // The re-mark block may lie on a bad last block; only a good one is shared.
      {238, 1005, [](auto& good, auto&, u32 l, u32 n) { return l == n - 1 ? 1023u : good[l]; },
       {{"exactly_the_reserve", kReserveFails3}, {"reserve_at_the_end", {{}, 0}}}, kReserve, true},
      {84, 1004,
       [](auto& good, auto& bad, u32 l, u32 n) {
         if (l + 4 < n) return good[l];
         // The four highest good blocks, the last logical block on the highest.
         u32 k = n - l;  // 1 for the last block
         for (u32 b = 1023;; --b) {
           if (std::find(bad.begin(), bad.end(), b) != bad.end()) continue;
           if (--k == 0) return b;
         }
       },
       {}, kReserve, true},
      {140, 1024,
       [](auto&, auto& bad, u32 l, u32) {
         return std::find(bad.begin(), bad.end(), l) != bad.end() ? 0u : l;
       },
       {{"first_block", {{}, 0}}, {"too_many", {{}, 0}}}, kReserve + 1},
  };
  return v;
}

TEST(FamilyLists, TranslationCountsAndRejectionsPerScheme) {
  for (const Scheme& sc : schemes()) {
    for (const ListCase& c : list_cases()) {
      SCOPED_TRACE("scheme " + std::to_string(sc.id) + ", list " + c.name);
      // A whole-device image where the last blocks depend on it; else a small
      // window (translation is asked for the whole range all the same).
      SchemeJob job = job_for(sc.id, c.bad, sc.whole_image ? kDevBlocks : 16);
      job.image.assign(kPageBytes, 0x3C);
      SchemeHarness h(job);
      ASSERT_EQ(h.start(), 0);
      if (sc.whole_image) {
        ASSERT_EQ(h.scheme()->NumBlocksProgGet(), sc.blocks);
      }

      const auto it = sc.differ.find(c.name);
      const Rejections& want = it == sc.differ.end() ? c.base : it->second;
      std::vector<std::string> texts, want_texts;
      for (const auto& t : h.event_log()) {
        const bool reject = t.find("Skt") != std::string::npos && t.find("bad blocks=") == std::string::npos;
        if (reject || t.find("block of DUT") != std::string::npos) texts.push_back(t);
      }
      for (const auto& [s, text] : want.texts) want_texts.push_back(text);
      EXPECT_EQ(texts, want_texts);
      EXPECT_EQ(h.failed_sockets(), want.failed);

      const u32 n = sc.blocks;
      for (int s = 0; s < 4; ++s) {
        if (h.failed_sockets() & (1u << s)) continue;
        std::vector<u32> bad = c.bad[s];
        if (bad.size() > sc.stored_max) bad.resize(sc.stored_max);
        const std::vector<u32> good = good_blocks(bad, n + 1);
        for (u32 l = 0; l < n; ++l) {
          const u32 want_block = sc.phys(good, bad, l, n);
          const u32 got = h.translate(l)[s];
          if (got != want_block) {
            ADD_FAILURE() << "socket " << s << " logical " << l << ": expected " << want_block << " actual " << got;
            break;
          }
        }
      }
    }
  }
}

TEST(FamilyLists, BlockCountsOfAWholeDeviceImage) {
  for (const Scheme& sc : schemes()) {
    SchemeJob job = job_for(sc.id, {});
    job.image.assign(kPageBytes, 0x3C);
    SchemeHarness h(job);
    h.start();
    EXPECT_EQ(h.scheme()->NumBlocksProgGet(), sc.blocks) << "scheme " << sc.id;
  }
}

}  // namespace
