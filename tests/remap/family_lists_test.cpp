// The reserved-area family at scheme level: per scheme a table of bad-block
// lists on the four sockets (none, the first RBA block, the last block, table
// blocks bad, exactly the RBA used up), each socket checked for its
// replacements, dwBadBlkCnt, redirect index, table blocks, block map and
// rejection text.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "bbm/remap/RbaFamily.h"
#include "rba_test_util.h"

using namespace rba_test;

namespace {

struct SocketCase {
  std::vector<u32> bad;
  std::vector<std::pair<u32, u32>> replaced;  // bad block -> replacement (BadBlkAux)
  u32 count;                                  // dwBadBlkCnt
  u32 redirect;                               // dwReDirectBlkIdx (NO_BLOCK: not checked)
  std::vector<std::pair<u32, u32>> map;       // logical -> physical spot checks
  std::string reject;                         // event-log text of the socket's rejection; "" none
};

struct Case {
  const char* name;
  u32 id;
  u32 dev_blocks;
  u32 bad_max;
  std::array<SocketCase, 4> sockets;
};

constexpr u32 kNone = RbaMember::NO_BLOCK;

std::vector<u32> run_of(u32 first, u32 n) {
  std::vector<u32> v;
  for (u32 i = 0; i < n; ++i) v.push_back(first + i);
  return v;
}

std::vector<std::pair<u32, u32>> top_down(const std::vector<u32>& bad, u32 top) {
  std::vector<std::pair<u32, u32>> v;
  for (u32 b : bad) v.push_back({b, top--});
  return v;
}

std::string text(const char* format, int a, int b = 0) {
  char t[96];
  std::snprintf(t, sizeof t, format, a, b);
  return t;
}

SchemeJob family_job(const Case& c) {
  SchemeJob job;
  job.scheme_id = c.id;
  job.params.DevBlocks = c.dev_blocks;
  // The window spans every logical block; two pages per block keep it small.
  job.params.ImgBlocks = c.dev_blocks;
  job.params.PagesPerBlock = 2;
  job.params.BlkBadMax = c.bad_max;
  for (int s = 0; s < 4; ++s) job.bad_blocks[s] = c.sockets[s].bad;
  return job;
}

void check_case(const Case& c) {
  SCOPED_TRACE(c.name);
  SchemeHarness h(family_job(c));
  ASSERT_EQ(h.start(), 0);
  auto* m = dynamic_cast<RbaMember*>(h.scheme());
  ASSERT_NE(m, nullptr);
  const auto& log = h.event_log();
  for (int s = 0; s < 4; ++s) {
    SCOPED_TRACE("socket " + std::to_string(s));
    const SocketCase& sc = c.sockets[s];
    for (auto [bad, repl] : sc.replaced) {
      bool found = false;
      for (u32 k = 0; k < m->m_usBadBlkFound[s]; ++k) {
        if (m->m_pBadBlkTable[s][k].BadBlkNum != bad) continue;
        EXPECT_EQ(m->m_pBadBlkTable[s][k].BadBlkAux, repl) << "replacement of block " << bad;
        found = true;
      }
      EXPECT_TRUE(found) << "block " << bad << " not listed";
    }
    EXPECT_EQ(m->m_stBadBlkInfo[s].dwBadBlkCnt, sc.count);
    if (sc.redirect != kNone) {
      EXPECT_EQ(m->m_stBadBlkInfo[s].dwReDirectBlkIdx, sc.redirect);
    }
    for (auto [l, p] : sc.map) EXPECT_EQ(h.translate(l)[s], p) << "logical block " << l;
    const bool failed = h.failed_sockets() & (1u << s);
    if (sc.reject.empty()) {
      EXPECT_FALSE(failed);
    } else {
      EXPECT_TRUE(failed);
      // "|" separates the lines the socket's rejection posts.
      std::string rest = sc.reject;
      for (std::size_t cut; !rest.empty(); rest = cut == std::string::npos ? "" : rest.substr(cut + 1)) {
        cut = rest.find('|');
        const std::string line = rest.substr(0, cut);
        EXPECT_NE(std::find(log.begin(), log.end(), line), log.end()) << "missing \"" << line << "\"";
      }
    }
  }
}

const Case kCases[] = {
    // ---- 275: RBA 1984 to the end, tables in 1976 to 1983
    {"275 2048 blocks",
     275,
     2048,
     20,
     {{
         {{}, {}, 0, 2047, {{0, 0}, {1975, 1975}, {1976, 1976}, {1977, 1983}}, ""},
         {{5, 1976, 2040, 2047}, {{5, 2046}, {1976, 2045}}, 2, 2044, {{5, 2046}, {1976, 1977}, {1977, 1983}}, ""},
         {{1984, 2047}, {{1984, 0}}, 0, 2047, {{1976, 1976}, {1977, 1983}}, ""},
         {{1976, 1982, 1983}, {{1976, 2047}, {1982, 2046}, {1983, 2045}}, 0, 2044, {{1976, 1977}, {1977, 1981}}, ""},
     }}},
    {"275 RBA used up",
     275,
     2048,
     64,
     {{
         {run_of(100, 64), top_down(run_of(100, 64), 2047), 64, 1983, {{100, 2047}, {163, 1984}}, ""},
         {{0}, {{0, 2047}}, 1, 2046, {}, "Block 0 is bad on Skt3"},
         {{}, {}, 0, 2047, {}, ""},
         {{7, 2047}, {{7, 2046}}, 2, 2045, {{7, 2046}}, ""},
     }}},
    // ---- 280: RBA 3968 to the end, tables in 3952 to 3967
    {"280 4096 blocks",
     280,
     4096,
     20,
     {{
         {{5, 3952, 4088, 4095}, {{5, 4094}, {3952, 4093}}, 2, 4092, {{5, 4094}, {3952, 3953}, {3953, 3967}}, ""},
         {{}, {}, 0, 4095, {{3952, 3952}, {3953, 3967}}, ""},
         {{3968}, {}, 0, 4095, {}, ""},
         {{3966, 3967}, {{3966, 4095}, {3967, 4094}}, 0, 4093, {{3952, 3952}, {3953, 3965}}, ""},
     }}},
    // ---- 277: table in block 0, user blocks from 1, RBA 960 to the end
    {"277",
     277,
     1024,
     20,
     {{
         {{7, 1023}, {{7, 1022}}, 2, 1021, {{0, 1}, {6, 1022}, {958, 959}, {959, 0}}, ""},
         {{}, {}, 0, 1023, {{0, 1}, {959, 0}}, ""},
         // Logical block 0 follows the block map: block 1 bad gives the top RBA block.
         {{1, 960}, {{1, 1023}}, 1, 1022, {{0, 1023}, {959, 0}}, ""},
         {{0}, {{0, 1023}}, 1, 1022, {}, text(RbaMember::kBlock0Text, 1)},
     }}},
    {"277 RBA",
     277,
     1024,
     64,
     {{
         {run_of(100, 64), top_down(run_of(100, 64), 1023), 64, 959, {{99, 1023}, {162, 960}}, ""},
         {run_of(960, 64), {}, 0, 1023, {{959, 0}}, ""},
         {{1023}, {}, 0, 1023, {}, ""},
         {{}, {}, 0, 1023, {}, ""},
     }}},
    // ---- 193: RBA 992 to 1023, primary logical 960, copy logical 991
    {"193",
     193,
     1024,
     20,
     {{
         {{5, 1023}, {{5, 1022}}, 2, 1021, {{5, 1022}, {960, 960}, {991, 991}}, ""},
         {{}, {}, 0, 1023, {{960, 960}, {991, 991}}, ""},
         {{992}, {{992, 0}}, 0, 1023, {{960, 960}, {991, 991}}, ""},
         {{1023}, {}, 0, 1023, {}, ""},
     }}},
    // A table block moved onto an image block's place, and a listed block of
    // the table area without a replacement, fail the socket.
    {"193 table blocks bad",
     193,
     1024,
     20,
     {{
         {{960}, {{960, 1023}}, 1, 1022, {{960, 961}}, text(RbaMember::kTableAreaText, 961, 4)},
         {{991}, {{991, 0}}, 0, 1023, {{991, 990}}, text(RbaMember::kTableAreaText, 991, 3)},
         {{970}, {{970, 0}}, 0, 1023, {}, text(RbaMember::kTableAreaText, 970, 2)},
         {{}, {}, 0, 1023, {}, ""},
     }}},
    // The RBA's first block is never a replacement: 31 of 32 RBA blocks serve.
    {"193 RBA used up",
     193,
     1024,
     32,
     {{
         {run_of(100, 31), top_down(run_of(100, 31), 1023), 31, 992, {{130, 993}}, ""},
         {run_of(100, 32), top_down(run_of(100, 31), 1023), 31, 992, {}, text("To many bad blocks on Skt%d, need:%d blocks", 3, 33)},
         {{}, {}, 0, 1023, {}, ""},
         {run_of(992, 32), {}, 0, 1023, {}, ""},
     }}},
    // ---- 218: RBA 1002 to 1021, tables in 1022 and 1023
    {"218",
     218,
     1024,
     20,
     {{
         {{5, 1021}, {{5, 1020}, {1021, 0}}, 2, kNone, {{5, 1020}, {1022, 1022}, {1023, 1023}}, ""},
         {{}, {}, 0, kNone, {{1022, 1022}, {1023, 1023}}, ""},
         // A bad first RBA block keeps its pair and gets a replacement.
         {{1002}, {{1002, 1021}}, 1, kNone, {}, ""},
         {{1023}, {}, 0, kNone, {}, text(RbaMember::kTableAreaText, 1023, 1)},
     }}},
    {"218 RBA used up",
     218,
     1024,
     20,
     {{
         {run_of(100, 19), top_down(run_of(100, 19), 1021), 19, kNone, {{118, 1003}}, ""},
         // The 20th bad user block has no replacement: the socket fails instead of block 0.
         {run_of(100, 20), top_down(run_of(100, 19), 1021), 19, kNone, {}, text("To many bad blocks on Skt%d, need:%d blocks", 3, 21)},
         // Both table blocks bad: the socket gets both lines.
         {{1022, 1023}, {}, 0, kNone, {}, text(RbaMember::kTableAreaText, 1022, 2) + "|" + text(RbaMember::kTableAreaText, 1023, 2)},
         // The walk stops above the RBA's first block: every other RBA block passed over.
         {run_of(1002, 20), {{1002, 0}}, 19, kNone, {}, ""},
     }}},
    {"218 4096 blocks",
     218,
     4096,
     20,
     {{
         {{5, 4093}, {{5, 4092}}, 2, kNone, {{5, 4092}, {4094, 4094}, {4095, 4095}}, ""},
         {{4014}, {{4014, 4093}}, 1, kNone, {}, ""},
         {{}, {}, 0, kNone, {}, ""},
         {{4013}, {{4013, 4093}}, 1, kNone, {{4013, 4093}}, ""},
     }}},
};

TEST(RbaFamilyLists, ReplacementsCountsTablesAndRejections) {
  for (const Case& c : kCases) check_case(c);
}

}  // namespace
