// The per-socket bad-block lists: storage beyond capacity, the socket checks
// of BadBlocksReadNotify with their texts, the required-good area, and the
// summary that PostBadBlockInfo and MgrLogMsg write to the event log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bbm/BadBlockMgr.h"
#include "bbm_test_util.h"
#include "common/scheme_harness.h"
#include "ose_sim.h"

namespace {

using bbm_test::error_of;
using bbm_test::joined;
using bbm_test::small_job;
using scheme_harness::SchemeHarness;
using scheme_harness::SchemeJob;

std::vector<u32> range(u32 first, u32 count) {
  std::vector<u32> v;
  for (u32 i = 0; i < count; ++i) v.push_back(first + i);
  return v;
}

// The event-log lines that BadBlocksReadNotify wrote: those after the four
// PostBadBlockInfo lines (pieces included) start with "To many", "Block 0"
// or "Bad block in".
std::vector<std::string> rejection_lines(const SchemeHarness& h) {
  std::vector<std::string> out;
  for (const auto& l : h.event_log()) {
    if (l.rfind("To many", 0) == 0 || l.rfind("Block 0", 0) == 0 || l.rfind("Bad block in", 0) == 0) {
      out.push_back(l);
    }
  }
  return out;
}

TEST(BadBlockLists, StorageBeyondCapacity) {
  struct Row {
    const char* name;
    u32 reported;         // bad blocks 1.. on socket index 0, with BlkBadMax 20
    u32 stored;           // entries after ReportBadBlock
    u32 after_check;      // after BadBlocksReadNotify
    const char* header;   // start of socket 4's summary
    const char* rejection;
  } rows[] = {
      {"at capacity", 20, 20, 20, "Skt4 bad blocks= <20> 1, 2,", nullptr},
      {"one over", 21, 21, 20, "Skt4 bad blocks= <21> 1, 2,", "To many bad blocks on Skt4, need:22 blocks"},
      {"25 reported", 25, 21, 20, "Skt4 bad blocks= <25> found(only 21 listed) 1, 2,",
       "To many bad blocks on Skt4, need:22 blocks"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    SchemeJob job = small_job(1);
    job.bad_blocks[0] = range(1, r.reported);
    SchemeHarness h(job);
    h.construct();
    h.initialize();
    // Stop before the check to see the stored lists.
    h.scheme()->NewDevicesNotify();
    for (u32 b : job.bad_blocks[0]) h.scheme()->ReportBadBlock(0x1, b);
    EXPECT_EQ(h.scheme()->m_usBadBlkFound[0], r.stored);
    EXPECT_EQ(h.scheme()->m_usBadBlkReported[0], r.reported);
    for (u32 i = 0; i < r.stored; ++i) EXPECT_EQ(h.scheme()->m_pBadBlkTable[0][i].BadBlkNum, i + 1);
    if (r.stored <= 20) {
      EXPECT_EQ(h.scheme()->m_pBadBlkTable[0][r.stored].BadBlkNum, 0u);  // the rest stays zero
    }

    h.clear_host_log();
    EXPECT_EQ(h.power_up(), 0);
    EXPECT_EQ(h.scheme()->m_usBadBlkFound[0], r.after_check);
    const std::string summary = joined({h.event_log().begin(), h.event_log().end()});
    EXPECT_EQ(summary.rfind(r.header, 0), 0u) << summary;
    const auto rejected = rejection_lines(h);
    if (r.rejection) {
      ASSERT_EQ(rejected.size(), 1u);
      EXPECT_EQ(rejected[0], r.rejection);
      ASSERT_EQ(h.miscompares().size(), 1u);
      EXPECT_EQ(h.miscompares()[0].op, 6u);
      EXPECT_EQ(h.miscompares()[0].mask, 0x1);
      EXPECT_EQ(h.miscompares()[0].address, 0u);
      EXPECT_EQ(h.miscompares()[0].expected, 1u);
    } else {
      EXPECT_TRUE(rejected.empty());
      EXPECT_TRUE(h.miscompares().empty());
    }
  }
}

TEST(BadBlockLists, SocketRejections) {
  struct Row {
    const char* name;
    std::array<std::vector<u32>, 4> bad;
    u32 good_start, good_blocks;  // "Required good block area"
    std::vector<std::string> texts;
    std::vector<u8> masks;  // MisCompare masks in order
    int result;
  } rows[] = {
      {"no bad blocks", {}, 0, 0, {}, {}, 0},
      {"block 0 on socket index 2", {{{}, {}, {0, 5}, {}}}, 0, 0, {"Block 0 is bad on Skt2"}, {0x4}, 0},
      {"required area: 17 inside", {{{17}, {}, {}, {}}}, 8, 10,
       {"Bad block in Required good block area on Skt4"}, {0x1}, 0},
      {"required area: 18 outside", {{{18}, {}, {}, {}}}, 8, 10, {}, {}, 0},
      {"required area: 8 is its first block", {{{}, {8}, {}, {}}}, 8, 10,
       {"Bad block in Required good block area on Skt3"}, {0x2}, 0},
      {"one text per socket", {{{0, 9}, {}, {}, {}}}, 8, 10, {"Block 0 is bad on Skt4"}, {0x1}, 0},
      {"different sockets in index order",
       {{{}, {0}, {}, range(1, 21)}},
       0,
       0,
       {"Block 0 is bad on Skt3", "To many bad blocks on Skt1, need:22 blocks"},
       {0x2, 0x8},
       0},
      {"no socket remains", {{{0}, {0}, {0}, {0}}}, 0, 0,
       {"Block 0 is bad on Skt4", "Block 0 is bad on Skt3", "Block 0 is bad on Skt2", "Block 0 is bad on Skt1"},
       {0x1, 0x2, 0x4, 0x8},
       1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    SchemeJob job = small_job(1);
    job.bad_blocks = r.bad;
    if (r.good_blocks) {
      job.features["Required good block area: Start block"] = r.good_start;
      job.features["Required good block area: Number of blocks"] = r.good_blocks;
    }
    SchemeHarness h(job);
    EXPECT_EQ(h.start(), r.result);
    EXPECT_EQ(rejection_lines(h), r.texts);
    std::vector<u8> masks;
    for (const auto& m : h.miscompares()) {
      masks.push_back(m.mask);
      EXPECT_EQ(m.op, 6u);
      EXPECT_EQ(m.address, 0u);
      EXPECT_EQ(m.expected, 1u);
    }
    EXPECT_EQ(masks, r.masks);
  }
}

TEST(BadBlockLists, RequiredGoodAreaPastTheDevice) {
  struct Row {
    const char* name;
    u32 start, blocks;
    bool fails;
  } rows[] = {
      {"ends at the device end", 1000, 24, false},
      {"one block past", 1000, 25, true},
      {"sum wraps in 32 bits", 0xFFFFFFF0u, 0x20, true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    SchemeJob job = small_job(1);
    job.features["Required good block area: Start block"] = r.start;
    job.features["Required good block area: Number of blocks"] = r.blocks;
    SchemeHarness h(job);
    h.construct();
    const HostError e = error_of([&] { h.initialize(); });
    if (r.fails) {
      EXPECT_EQ(e.code, 553u);
      EXPECT_EQ(e.text, "NeededGoodBlock area exceeds device size.");
    } else {
      EXPECT_EQ(e.code, 0u) << e.text;
      EXPECT_EQ(h.scheme()->m_req_good_start, r.start);
      EXPECT_EQ(h.scheme()->m_req_good_blocks, r.blocks);
    }
  }
}

TEST(BadBlockLists, CallsBeforeInitialize) {
  SchemeHarness h(small_job(1));
  h.construct();
  for (auto* call : {+[](BadBlockMgr* s) { s->ReportBadBlock(1, 5); }, +[](BadBlockMgr* s) { s->NewDevicesNotify(); }}) {
    const HostError e = error_of([&] { call(h.scheme()); });
    EXPECT_EQ(e.code, 32u);
    EXPECT_EQ(e.text, "not intialized");
  }
}

TEST(BadBlockLists, NewDevicesClearTheLists) {
  SchemeJob job = small_job(1);
  job.bad_blocks[1] = {3, 7};
  SchemeHarness h(job);
  h.start();
  EXPECT_EQ(h.scheme()->m_usBadBlkFound[1], 2u);
  h.scheme()->NewDevicesNotify();
  EXPECT_EQ(h.scheme()->m_usBadBlkFound[1], 0u);
  EXPECT_EQ(h.scheme()->m_usBadBlkReported[1], 0u);
  EXPECT_EQ(h.scheme()->m_pBadBlkTable[1][0].BadBlkNum, 0u);
}

TEST(BadBlockLists, GetBadBlockTable) {
  SchemeJob job = small_job(1);
  job.bad_blocks[3] = {4, 9, 12};
  SchemeHarness h(job);
  h.start();
  u32* list = nullptr;
  EXPECT_EQ(h.scheme()->GetBadBlockTable(3, &list), 3u);
  ASSERT_EQ(list, h.scheme()->m_pBadBlkList);
  EXPECT_EQ(list[0], 4u);
  EXPECT_EQ(list[2], 12u);
  EXPECT_EQ(list[3], 0u);
  EXPECT_EQ(h.scheme()->GetBadBlockTable(0, &list), 0u);
  EXPECT_EQ(list[0], 0u);  // cleared before the copy

  HostError e = error_of([&] { h.scheme()->GetBadBlockTable(0, nullptr); });
  EXPECT_EQ(e.code, 32u);
  EXPECT_EQ(e.text, "assert failed: pBBTable != NULL");
  e = error_of([&] { h.scheme()->GetBadBlockTable(4, &list); });
  EXPECT_EQ(e.code, 32u);
  EXPECT_EQ(e.text, "assert failed: nDUT < MAX_SOCKET_NUM");
}

// ---- PostBadBlockInfo and MgrLogMsg -----------------------------------------

TEST(BadBlockSummary, OneLinePerSocket) {
  SchemeJob job = small_job(1);
  job.sockets = 0xB;  // socket index 2 (operator socket 2) not in the job
  job.bad_blocks[0] = {2, 6};
  job.bad_blocks[1] = {};
  job.bad_blocks[3] = {1000};
  SchemeHarness h(job);
  h.construct();
  h.initialize();
  h.clear_host_log();
  h.power_up();
  const std::vector<std::string> expected = {
      "Skt4 bad blocks= < 2> 2, 6,",
      "Skt3 bad blocks= < 0>",
      "Skt2 bad blocks= <disabled> ",
      "Skt1 bad blocks= < 1> 1000,",
  };
  EXPECT_EQ(h.event_log(), expected);
  EXPECT_EQ(h.scheme()->m_post_count, 1u);
  h.power_up();
  EXPECT_EQ(h.scheme()->m_post_count, 2u);
}

// Pieces of at most 85 characters, each but the last ending with a comma,
// that together give the whole text.
void expect_pieces(const std::vector<std::string>& pieces, const std::string& whole) {
  ASSERT_FALSE(pieces.empty());
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    EXPECT_LE(pieces[i].size(), 85u) << "piece " << i;
    if (i + 1 < pieces.size()) {
      EXPECT_EQ(pieces[i].back(), ',') << "piece " << i;
    }
  }
  EXPECT_EQ(joined(pieces), whole);
}

TEST(BadBlockSummary, LongLineComesInPieces) {
  SchemeJob job = small_job(1);
  job.sockets = 0x1;
  job.bad_blocks[0] = range(1000, 20);
  SchemeHarness h(job);
  h.construct();
  h.initialize();
  h.clear_host_log();
  h.power_up();
  std::string whole = "Skt4 bad blocks= <20>";
  for (u32 b = 1000; b < 1020; ++b) {
    whole += ' ';
    whole += std::to_string(b);
    whole += ',';
  }
  std::vector<std::string> pieces(h.event_log().begin(), h.event_log().end() - 3);
  expect_pieces(pieces, whole);
  EXPECT_GT(pieces.size(), 1u);
}

// Mend: the text buffer has room for the longest entry, so ten-digit block
// numbers no longer run past it; every entry still comes out.
TEST(BadBlockSummary, TenDigitBlocksFitTheBuffer) {
  SchemeHarness h(small_job(1));
  h.construct();
  h.initialize();
  h.scheme()->NewDevicesNotify();
  for (u32 i = 0; i < 20; ++i) h.scheme()->ReportBadBlock(0x1, 4000000000u + i);
  h.clear_host_log();
  h.scheme()->PostBadBlockInfo();
  std::string whole = "Skt4 bad blocks= <20>";
  for (u32 i = 0; i < 20; ++i) {
    whole += ' ';
    whole += std::to_string(4000000000u + i);
    whole += ',';
  }
  std::vector<std::string> pieces(h.event_log().begin(), h.event_log().end() - 3);
  expect_pieces(pieces, whole);
}

TEST(MgrLogMsg, PieceCutting) {
  const std::string a85(85, 'a'), a86(86, 'a');
  std::string commas;  // 200 characters, a comma every tenth
  for (int i = 0; i < 20; ++i) commas += "123456789,";
  std::string comma_at_84 = std::string(84, 'b') + "," + std::string(10, 'c');
  std::string comma_at_85 = std::string(40, 'd') + "," + std::string(44, 'e') + "," + std::string(10, 'f');
  struct Row {
    const char* name;
    std::string text;
    int length;
    std::vector<std::string> pieces;
  } rows[] = {
      {"85 characters whole", a85, 200, {a85}},
      {"empty", "", 10, {""}},
      {"length 0 posts whole", a86, 0, {a86}},
      {"length limits the text", a86, 10, {std::string(10, 'a')}},
      {"86 without a comma: one character, then the rest", a86, 200, {"a", a85}},
      {"comma at position 84 ends an 85-character piece", comma_at_84, 200,
       {std::string(84, 'b') + ",", std::string(10, 'c')}},
      {"a comma at position 85 is out of reach", comma_at_85, 200,
       {std::string(40, 'd') + ",", std::string(44, 'e') + "," + std::string(10, 'f')}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    SchemeHarness h(small_job(1));
    h.construct();
    h.clear_host_log();
    h.scheme()->MgrLogMsg(r.text.c_str(), r.length);
    EXPECT_EQ(h.event_log(), r.pieces);
  }

  SchemeHarness h(small_job(1));
  h.construct();
  h.clear_host_log();
  h.scheme()->MgrLogMsg(commas.c_str(), static_cast<int>(commas.size() + 1));
  expect_pieces(h.event_log(), commas);
  EXPECT_EQ(h.event_log().size(), 3u);
  EXPECT_EQ(h.event_log()[0].size(), 80u);
}

}  // namespace
