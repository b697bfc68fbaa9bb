// Scheme 75: its partitions, the flash bad-block table in each socket's two
// highest good blocks with the ST-type spare code, the two KFS heads written
// three times each, and the table read back by the next job.
#include <gtest/gtest.h>

#include <cstring>

#include "bbm/EccGen.h"
#include "bbm/SkipFamily.h"
#include "bbm/fsimage/BBMgr_BBM_ZIMG.h"
#include "engine/test_device.h"
#include "partition/partition_support.h"
#include "bbm/skip_test_util.h"

using namespace skip_test;
using Zimg = BBMgr_BBM_ZIMG;

namespace {

// ---- codes ---------------------------------------------------------------------

TEST(ZimgCodes, StTypeHammingKnownAnswers) {
  struct Row {
    const char* name;
    std::vector<std::pair<u32, u8>> bytes;  // (offset, value) in an all-0 chunk
    bool big_endian;
    std::array<u8, 3> code;
  };
  const std::vector<Row> rows = {
      {"zeros", {}, false, {0x00, 0x00, 0x00}},
      {"bit 0 of byte 0, little-endian words", {{0, 0x01}}, false, {0x55, 0x55, 0x55}},
      // Byte 0 is the top byte of word 0: bit index 24 (bits 3 and 4 set).
      {"bit 0 of byte 0, big-endian words", {{0, 0x01}}, true, {0x5A, 0x55, 0x55}},
      // Bit index 4095: every index bit set.
      {"bit 7 of byte 511", {{511, 0x80}}, false, {0xAA, 0xAA, 0xAA}},
      // Bit indexes 0 and 8: only index bit 3 tells them apart.
      {"bits 0 and 8", {{0, 0x01}, {1, 0x01}}, false, {0x03, 0x00, 0x00}},
  };
  for (const Row& r : rows) {
    std::vector<u8> chunk(512, 0x00);
    for (const auto& [at, v] : r.bytes) chunk[at] = v;
    u8 out[3];
    stm_ecc_gen(chunk.data(), r.big_endian, out);
    EXPECT_EQ((std::array<u8, 3>{out[0], out[1], out[2]}), r.code) << r.name;
  }
  std::vector<u8> ones(512, 0xFF);
  u8 out[3];
  stm_ecc_gen(ones.data(), true, out);
  EXPECT_EQ((std::array<u8, 3>{out[0], out[1], out[2]}), (std::array<u8, 3>{0, 0, 0})) << "all FF";

  std::vector<u8> chunk(512, 0x00);
  EXPECT_EQ(stm_afm_lp1617(chunk.data()), 0x00);
  chunk[3] = 0x10;
  EXPECT_EQ(stm_afm_lp1617(chunk.data()), 0x01);
  chunk[300] = 0x07;
  EXPECT_EQ(stm_afm_lp1617(chunk.data()), 0x03);
  chunk[3] = 0x11;
  EXPECT_EQ(stm_afm_lp1617(chunk.data()), 0x02);
}

TEST(ZimgCodes, Crc32MsbTableAndHeadCrc) {
  const u32* t = crc32_msb_table();
  EXPECT_EQ(t[0], 0u);
  EXPECT_EQ(t[1], 0x04C11DB7u);
  EXPECT_EQ(t[2], 0x09823B6Eu);
  EXPECT_EQ(t[255], 0xB1F740B4u);
  // The head CRC bit by bit: each table step is eight right-shifting steps of
  // the register's low byte through the MSB-first table.
  const auto reference = [t](const std::vector<u8>& head) {
    const auto word = [&](u32 w) { return skip_family::GetLe32(head.data() + 4 * w); };
    u32 c = ~word(0);
    for (u32 w = 1; w < 32767; ++w) {
      for (int k = 0; k < 4; ++k) c = t[c & 0xFF] ^ (c >> 8);
      c ^= word(w);
    }
    return ~c;
  };
  std::vector<u8> head(131072, 0x00);
  EXPECT_EQ(Zimg::crc32word(head.data()), reference(head));
  for (u32 i = 0; i < 131068; ++i) head[i] = static_cast<u8>(i * 7 + (i >> 9));
  EXPECT_EQ(Zimg::crc32word(head.data()), reference(head));
  head[131069] = 0x55;  // the CRC's own place is not covered
  EXPECT_EQ(Zimg::crc32word(head.data()), reference(head));
}

// ---- a small device: 64 blocks of 64 pages of 2,048 + 64 bytes ----------------------

constexpr u32 kD = 64;
constexpr u32 kH0 = 10, kH1 = 30, kTotal = 4;

std::map<std::string, u32> zimg_features(u32 detection) {
  auto f = partition_test::partition_features({{0, 9, 8}, {10, 29, 16}, {30, 59, 26}});
  f["Bad block handling type"] = 75;
  f["Check BB Marker In DataFile"] = 0;
  f["bad block detection"] = detection;
  f["ZIMG: SwVersion"] = 0x12345678;
  f["ZIMG: TotalBlocks"] = kTotal;
  return f;
}

struct SmallDevice {
  DEVPARMS parms = hyn_h27s1g8f2cfr::_parms;
  StdNandParamsPins np = hyn_h27s1g8f2cfr::alg_params;
  nand::NandConfig device;
  SmallDevice() {
    parms.NumSectors = kD;
    np.DevBlocks = kD;
    np.ImgBlocks = kD;
    np.BlkBadMax = 4;
    device.geometry.blocks = kD;
  }
};

// The table page of a socket with bad blocks `bad`, from the page layout.
std::vector<u8> table_page(const std::vector<u32>& bad, bool main) {
  std::vector<u8> p(kPageBytes, 0xFF);
  for (u32 b : bad) p[b / 4] = static_cast<u8>(p[b / 4] & ~(3u << (2 * (b % 4))));
  for (u32 i = 0; i < 4; ++i) {
    u8* slot = p.data() + 2048 + 16 * i;
    stm_ecc_gen(p.data() + 512 * i, true, slot);
    slot[3] = 'A';
    slot[4] = 'F';
    slot[5] = 'M';
    slot[6] = stm_afm_lp1617(p.data() + 512 * i);
  }
  std::memcpy(p.data() + 2048 + 8, main ? "Bbt0" : "1tbB", 4);
  p[2048 + 12] = 0x01;
  return p;
}

// The head of a socket whose logical blocks land on `phys`.
std::vector<u8> head_bytes(const std::vector<u32>& phys, u32 H) {
  std::vector<u8> h(131072, 0x00);
  skip_family::PutLe32(h.data(), 0x12345678);
  for (u32 j = 0; j < kTotal; ++j) skip_family::PutLe32(h.data() + 4 + 4 * j, phys[H + 3 + j] - phys[H]);
  skip_family::PutLe32(h.data() + 131068, Zimg::crc32word(h.data()));
  return h;
}

::testing::AssertionResult SamePage(const u8* got, const u8* want, u32 n, const std::string& where) {
  for (u32 i = 0; i < n; ++i)
    if (got[i] != want[i])
      return ::testing::AssertionFailure() << where << " byte " << i << ": expected " << hex(want[i]) << ", got "
                                           << hex(got[i]);
  return ::testing::AssertionSuccess();
}

// The physical block of every logical block of a socket with bad blocks `bad`:
// each partition from its Start over the good blocks, the tables on the two
// highest good blocks.
std::vector<u32> expected_map(const std::vector<u32>& bad) {
  std::vector<u32> map(kD, 0xFFFFFFFFu);
  const auto is_bad = [&](u32 b) { return std::find(bad.begin(), bad.end(), b) != bad.end(); };
  for (auto [start, end] : {std::pair<u32, u32>{0, 9}, {10, 29}, {30, 59}}) {
    u32 p = start;
    for (u32 l = start; l <= end; ++l, ++p) {
      while (is_bad(p)) ++p;
      map[l] = p;
    }
  }
  u32 b = kD - 1;
  while (is_bad(b)) --b;
  map[kD - 1] = b--;
  while (is_bad(b)) --b;
  map[kD - 2] = b;
  return map;
}

class ZimgJobs : public ::testing::Test {
 protected:
  // Bad blocks by operator socket number - 1: 5 on socket 1, the block after
  // KFS0's three on socket 2, the two top blocks' neighbours on socket 3.
  static inline const std::array<std::vector<u32>, 4> kBad = {{{5}, {13}, {61, 63}, {}}};

  // The first job runs once for the suite.
  static const std::array<std::vector<u8>, 4>& FirstJob() {
    static const std::array<std::vector<u8>, 4> dumps = RunFirstJob();
    return dumps;
  }

  static std::array<std::vector<u8>, 4> RunFirstJob() {
    SmallDevice d;
    engine_test::TestDevice bench(d.parms, d.np, d.device, zimg_features(2));
    for (int n = 1; n <= 4; ++n)
      for (u32 b : kBad[n - 1]) bench.socket(n).bad_blocks.push_back({b, {0, 1}, {0}, 0x00});
    // Fresh devices: nothing to erase; the scheme puts its head and table
    // blocks into the program set itself.
    bench.config().host.erase_blocks = std::vector<u32>{};
    bench.config().host.program_blocks = std::vector<u32>{};
    const auto ops = bench.Run({"Initialize", "PowerUp", "Erase", "Program", "Verify", "PowerDown"});
    for (const auto& op : ops) {
      if (op.result) {
        EXPECT_EQ(*op.result, 0u) << op.name;
      }
    }
    EXPECT_TRUE(bench.host().miscompares().empty());
    std::array<std::vector<u8>, 4> dumps;
    for (int n = 1; n <= 4; ++n) {
      dumps[n - 1].resize(u64(kD) * kPages * kPageBytes);
      for (u32 b = 0; b < kD; ++b)
        for (u32 p = 0; p < kPages; ++p)
          bench.hardware().device(n)->page_read_raw(b, p, dumps[n - 1].data() + (u64(b) * kPages + p) * kPageBytes);
    }
    return dumps;
  }
};

TEST_F(ZimgJobs, EachSocketsDumpHoldsItsTablesAndHeads) {
  const auto& dumps = FirstJob();
  for (int n = 1; n <= 4; ++n) {
    const std::vector<u32> map = expected_map(kBad[n - 1]);
    const auto page_at = [&](u32 phys, u32 page) { return dumps[n - 1].data() + (u64(phys) * kPages + page) * kPageBytes; };
    const std::string skt = "socket " + std::to_string(n);
    EXPECT_TRUE(SamePage(page_at(map[kD - 1], 0), table_page(kBad[n - 1], true).data(), kPageBytes, skt + " main table"));
    EXPECT_TRUE(SamePage(page_at(map[kD - 2], 0), table_page(kBad[n - 1], false).data(), kPageBytes, skt + " mirror"));
    for (u32 h : {kH0, kH1}) {
      const auto head = head_bytes(map, h);
      for (u32 copy = 0; copy < 3; ++copy)
        for (u32 page : {0u, 1u, 63u}) {
          const u8* got = page_at(map[h + copy], page);
          const std::string where = skt + " head at " + std::to_string(h) + " copy " + std::to_string(copy) +
                                    " page " + std::to_string(page);
          ASSERT_TRUE(SamePage(got, head.data() + page * 2048, 2048, where));
          u8 code[3];
          stm_ecc_gen(got, false, code);
          EXPECT_TRUE(SamePage(got + 2048, code, 3, where + " spare code"));
          EXPECT_TRUE(SamePage(got + 2048 + 3, reinterpret_cast<const u8*>("AFM"), 3, where + " AFM"));
          EXPECT_EQ(got[2048 + 8], 0xFF) << where << ": no signature";
        }
    }
  }
  // Socket 3's tables moved below its bad top blocks; socket 2's head entries
  // step over its bad block 13.
  EXPECT_EQ(expected_map(kBad[2])[kD - 1], 62u);
  EXPECT_EQ(expected_map(kBad[2])[kD - 2], 60u);
  EXPECT_EQ(skip_family::GetLe32(head_bytes(expected_map(kBad[1]), kH0).data() + 4), 4u);
  EXPECT_EQ(skip_family::GetLe32(head_bytes(expected_map(kBad[0]), kH0).data() + 4), 3u);
}

// Whole pages as bytes worked out apart from the code (bytes not listed are
// FF in a table page, 00 in the main area of a head page), so a wrong offset,
// word order or byte order of the table, the head, its CRC or the spare code
// fails: socket 1's main table (bad block 5) and socket 4's KFS0 head pages 0
// and 63 (no bad blocks).
TEST_F(ZimgJobs, TablePageAndHeadPagesAsLiteralBytes) {
  const auto& dumps = FirstJob();
  struct Literal {
    u32 offset;
    std::vector<u8> bytes;
  };
  const std::vector<u8> empty_slot = {0x00, 0x00, 0x00, 0x41, 0x46, 0x4D, 0x00};
  auto page = [](u8 fill, const std::vector<Literal>& literals) {
    std::vector<u8> p(kPageBytes, 0xFF);
    std::fill(p.begin(), p.begin() + 2048, fill);
    for (const Literal& l : literals) std::copy(l.bytes.begin(), l.bytes.end(), p.begin() + l.offset);
    return p;
  };
  struct Case {
    const char* name;
    int socket;
    u32 block, page;
    std::vector<u8> want;
  };
  const std::vector<Case> cases = {
      {"socket 1 main table", 1, kD - 1, 0,
       page(0xFF, {{1, {0xF3}},
                   {2048, {0x00, 0x00, 0x0C, 0x41, 0x46, 0x4D, 0x00, 0xFF, 0x42, 0x62, 0x74, 0x30, 0x01}},
                   {2064, empty_slot},
                   {2080, empty_slot},
                   {2096, empty_slot}})},
      {"socket 4 KFS0 page 0", 4, kH0, 0,
       page(0x00, {{0, {0x78, 0x56, 0x34, 0x12, 0x03, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00,
                        0x06}},
                   {2048, {0xCC, 0x00, 0x0C, 0x41, 0x46, 0x4D, 0x00}},
                   {2064, empty_slot},
                   {2080, empty_slot},
                   {2096, empty_slot}})},
      {"socket 4 KFS0 page 63", 4, kH0 + 2, 63,
       page(0x00, {{2044, {0x04, 0x9F, 0x64, 0x93}},
                   {2048, empty_slot},
                   {2064, empty_slot},
                   {2080, empty_slot},
                   {2096, {0x0C, 0x00, 0x30, 0x41, 0x46, 0x4D, 0x00}}})},
  };
  for (const Case& c : cases) {
    const u8* got = dumps[c.socket - 1].data() + (u64(c.block) * kPages + c.page) * kPageBytes;
    EXPECT_TRUE(SamePage(got, c.want.data(), kPageBytes, c.name));
  }
  EXPECT_TRUE(SamePage(table_page(kBad[0], true).data(), cases[0].want.data(), kPageBytes, "the helper's table page"));
}

TEST_F(ZimgJobs, ASecondJobReadsTheTablesBackAndAMixedJobFailsTheFreshSocket) {
  const auto& dumps = FirstJob();
  for (const bool mixed : {false, true}) {
    SCOPED_TRACE(mixed ? "socket 4 fresh" : "all re-programmed");
    SmallDevice d;
    engine_test::TestDevice bench(d.parms, d.np, d.device, zimg_features(1));
    // No factory marks this time: the bad blocks can only come from the tables.
    for (int n = 1; n <= 4; ++n) bench.config().contents[n - 1] = dumps[n - 1];
    if (mixed) bench.config().contents[3].reset();
    std::vector<u8> info;
    bench.Run({"Initialize", "PowerUp", "PowerDown"}, [&](StdNand& e, const std::string& op) {
      if (op == "PowerUp") info.assign(e.m_PrimaryBadBlockInfo_p, e.m_PrimaryBadBlockInfo_p + e.m_DevBlocks);
    });
    ASSERT_EQ(info.size(), kD);
    for (int n = 1; n <= (mixed ? 3 : 4); ++n)
      for (u32 b = 0; b < kD; ++b) {
        const bool bad = std::find(kBad[n - 1].begin(), kBad[n - 1].end(), b) != kBad[n - 1].end();
        EXPECT_EQ((info[b] >> (4 - n)) & 1, bad ? 1 : 0) << "socket " << n << " block " << b;
      }
    const auto& mis = bench.host().miscompares();
    if (!mixed) {
      EXPECT_TRUE(mis.empty());
    } else {
      ASSERT_EQ(mis.size(), 1u);
      EXPECT_EQ(mis[0].mask, 0x1) << "socket 4 only";
      EXPECT_EQ(mis[0].address, 0x4242u);
      EXPECT_TRUE(bench.logged("Fresh and Reprogram devices are mixed 1"));
    }
  }
}

// ---- scheme level: refusals and the table block's own mark ----------------------------

TEST(ZimgScheme, LayoutsItCannotServeAreRefused) {
  struct Row {
    const char* name;
    std::map<std::string, u32> changes;
    const char* text;
  };
  const std::vector<Row> rows = {
      {"partition reaching D - 2", {{"QMP Partition 3 End", 1022}}, "Partition reaches the bad block table blocks."},
      {"head partition 16", {{"ZIMG: BlockHeadStartPartition", 16}},
       "ZIMG: BlockHeadStartPartition names no two used partitions"},
      {"head partition 3 without a partition 4", {{"ZIMG: BlockHeadStartPartition", 3}},
       "ZIMG: BlockHeadStartPartition names no two used partitions"},
      {"head entries past the device", {{"ZIMG: TotalBlocks", 1024 - 500 - 2}}, "ZIMG: TotalBlocks reaches past the device"},
      {"head entries into the CRC", {{"ZIMG: TotalBlocks", 32767}}, "ZIMG: TotalBlocks reaches past the device"},
      {"missing feature", {{"QMP Partition 7 End", 0xDEAD}}, nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SchemeJob job = job_for(75);
    job.features = partition_test::partition_features({{0, 99, 90}, {100, 499, 300}, {500, 1000, 400}});
    for (const auto& [k, v] : r.changes) job.features[k] = v;
    if (!r.text) job.features.erase("QMP Partition 7 End");
    SchemeHarness h(job);
    h.construct();
    const HostError e = error_of([&] { h.initialize(); });
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.text, r.text ? r.text : "Missing parameter: QMP Partition 7 End");
  }
}

}  // namespace

namespace {

// A table that lists its own block as bad: debug level 1 takes the block out
// of the erase and program sets, level 2 puts it in, level 0 leaves the sets.
TEST_F(ZimgJobs, ATableMarkingItsOwnBlockFollowsTheDebugLevel) {
  auto dumps = FirstJob();
  // Socket 4 (no bad blocks): its main table at block 63 lists block 63.
  dumps[3][u64(kD - 1) * kPages * kPageBytes + (kD - 1) / 4] &= static_cast<u8>(~(3u << (2 * ((kD - 1) % 4))));
  for (const u32 level : {0u, 1u, 2u}) {
    SCOPED_TRACE("debug level " + std::to_string(level));
    SmallDevice d;
    auto features = zimg_features(1);
    features["Debug Messages in Eventlog"] = level;
    engine_test::TestDevice bench(d.parms, d.np, d.device, features);
    for (int n = 1; n <= 4; ++n) bench.config().contents[n - 1] = dumps[n - 1];
    std::vector<u8> info;
    bench.Run({"Initialize", "PowerUp", "PowerDown"}, [&](StdNand& e, const std::string& op) {
      if (op == "PowerUp") info.assign(e.m_PrimaryBadBlockInfo_p, e.m_PrimaryBadBlockInfo_p + e.m_DevBlocks);
    });
    ASSERT_EQ(info.size(), kD);
    EXPECT_EQ(info[kD - 1] & 0x1, 0) << "the table's own block is not reported bad";
    const char* disabling = "BBmark found: s:0 b:63 i:0, Disabling Erase & Program for BBTABLE block.";
    const char* enabling = "BBmark found: s:0 b:63 i:0, Enabling Erase & Program for BBTABLE block.";
    EXPECT_EQ(bench.logged(disabling), level == 1);
    EXPECT_EQ(bench.logged(enabling), level == 2);
    std::vector<std::pair<u32, bool>> calls;  // (kind, on) for block 63
    for (const auto& c : bench.host().flag_calls())
      if (!c.apply && c.block == kD - 1 && c.kind == FlashProgAPI::BLOCK_FLAG_ERASE) calls.emplace_back(c.kind, c.on);
    if (level == 0) {
      EXPECT_TRUE(calls.empty());
    } else {
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].second, level == 2);
    }
    EXPECT_EQ(bench.logged("BB-Signature found in device: 1  block: 63  index: 0"), level >= 2);
  }
}

}  // namespace

namespace {

// With the top two blocks bad, a socket's tables fall to 1021 and 1020; a
// last partition whose data fills up to 1021 would be overwritten there, so
// that socket is failed alone.
TEST(ZimgScheme, TablesOnAPartitionsDataBlocksFailTheirSocket) {
  SchemeJob job = job_for(75, {{{}, {1022, 1023}, {}, {}}});
  job.features = partition_test::partition_features({{0, 99, 90}, {100, 499, 300}, {500, 1021, 522}});
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  EXPECT_EQ(h.miscompares(), (std::vector<scheme_harness::MisCompareCall>{{6, 0x2, 0, 1}}));
  EXPECT_EQ(h.event_log().back(), "Bad block table block 1020 is a partition 2 block on SKT 3 \n");
  EXPECT_EQ(h.translate(1023)[0], 1023u);
}

}  // namespace
