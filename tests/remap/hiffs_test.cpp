// Schemes 214 "MTK_MTD_MP" and 163 "ADI With HiFFS System": BBM map sectors,
// map blocks, replacements from the device end, the boot map of 163.
#include <gtest/gtest.h>

#include "bbm/EccGen.h"
#include "host/VirtualHost.h"
#include "remap/remap_test_util.h"

using namespace remap_test;

namespace {

// Checks how schemes 214 and 163 record and replace bad blocks in a reserve at the device end,
// which holds the allowed bad blocks plus two map blocks. The map copies take the first good
// reserve blocks, and replacements are handed out from the last block downwards. Entry i of the
// map describes reserve block i: free, map, bad, or the number of the block it replaces. sector
// builds the expected map page, adi_spare adds the spare bytes of scheme 163, and the tests
// compare these with the harness's pages and translations for each socket.
constexpr u32 kFree = 0x00FFFFFF, kMap = 0x00FFFFFC, kBad = 0x00FFFFF9, kNone = 0xFFFFFFFF;

// A map sector as the format gives it, in a page of `bytes` 0xFF.
std::vector<u8> sector(u32 bytes, u32 sequence, u32 index, const std::vector<u32>& entries) {
  std::vector<u8> p(bytes, 0xFF);
  const u8 magic[] = {0x0E, 0xC7, 0xB3, 0x5D};
  std::copy(magic, magic + 4, p.begin());
  put32(p, 4, sequence);
  put32(p, 8, index);
  // The 120 entry words fill bytes 12 to 491. Words past the given entries are 0xFFFFFFFF, which
  // differs from a free reserve block.
  for (u32 i = 0; i < 120; ++i) put32(p, 12 + 4 * i, i < entries.size() ? entries[i] : kNone);
  std::fill(p.begin() + 492, p.begin() + 508, 0);
  u32 sum = 0;
  // The checksum adds the 127 little-endian words before it, modulo 2^32, so it has to come after
  // every other field, including the zeroed bytes 492 to 507.
  for (u32 at = 0; at < 508; at += 4) sum += u32(p[at]) | u32(p[at + 1]) << 8 | u32(p[at + 2]) << 16 | u32(p[at + 3]) << 24;
  put32(p, 508, sum);
  return p;
}

u32 sum_of(const std::vector<u8>& p) { return u32(p[508]) | u32(p[509]) << 8 | u32(p[510]) << 16 | u32(p[511]) << 24; }

// ---- scheme 214 ------------------------------------------------------------

SchemeJob td_job(const Lists& bad, u32 badMax = 20) {
  SchemeJob job;
  job.scheme_id = 214;
  job.params = geometry(1024, 4, 2048, 64, 8, badMax);
  job.bad_blocks = bad;
  return job;
}

// Entries of the reserve 1002-1023: free, with the given changes.
std::vector<u32> td_entries(const std::map<u32, u32>& at) {
  // One entry for each reserve block: 20 allowed bad blocks plus 2 map blocks. Index 0 is block
  // 1002 and index 21 is block 1023.
  std::vector<u32> e(22, kFree);
  for (auto [i, v] : at) e[i] = v;
  return e;
}

TEST(TdHiffs, MapSectorsPerSocket) {
  SchemeHarness h(td_job({{{}, {40, 1023}, {1002}, {10, 11, 1022}}}));
  ASSERT_EQ(h.start(), 0);
  // In the last row 10 and 11 are bad and so is reserve block 1022. Block 10 gets 1023 (entry 21),
  // 1022 is passed over as bad (entry 20), and 11 gets 1021 (entry 19).
  struct Want {
    u32 map1, map2;  // m_Map_PhyBlk_1, _2
    std::map<u32, u32> entries;
    std::map<u32, u32> translations;
  };
  const Want want[4] = {
      {1003, 1002, {{0, kMap}, {1, kMap}}, {{40, 40}}},
      {1003, 1002, {{0, kMap}, {1, kMap}, {21, kBad}, {20, 40}}, {{40, 1022}}},
      {1004, 1003, {{0, kBad}, {1, kMap}, {2, kMap}}, {{40, 40}}},
      {1003, 1002, {{0, kMap}, {1, kMap}, {21, 10}, {19, 11}, {20, kBad}}, {{10, 1023}, {11, 1021}, {12, 12}}},
  };
  for (int s = 0; s < 4; ++s) {
    SCOPED_TRACE("socket " + std::to_string(s));
    // Logical 1003 and 1002 are the two map blocks. If 1002 is bad on a socket, both move up by
    // one there, to 1004 and 1003.
    EXPECT_EQ(h.translate(1003)[s], want[s].map1);
    EXPECT_EQ(h.translate(1002)[s], want[s].map2);
    for (auto [l, p] : want[s].translations) EXPECT_EQ(h.translate(l)[s], p) << "logical " << l;
    const auto seq1 = sector(2112, 1, 0, td_entries(want[s].entries));
    auto seq0 = seq1;
    put32(seq0, 4, 0);
    // The sequence word is part of the sum, so lowering it from 1 to 0 lowers the checksum by
    // exactly 1.
    put32(seq0, 508, sum_of(seq1) - 1);
    EXPECT_TRUE(same_page(socket_page(h, 1002, 0, s), seq1, at(s, 1002, 0)));
    EXPECT_TRUE(same_page(socket_page(h, 1003, 0, s), seq0, at(s, 1003, 0)));
    // Only page 0 of a map block carries the map; page 1 is still the image's.
    EXPECT_TRUE(same_page(socket_page(h, 1003, 1, s), window_page(h, 1003, 1), at(s, 1003, 1)));
  }
  EXPECT_NE(h.debug_text().find("m_Map_PhyBlk_1[dut 0 ~ 3] = 0x3EB, 0x3EB, 0x3EC, 0x3EB\n"), std::string::npos);
}

TEST(TdHiffs, ProgramSet) {
  SchemeHarness h(td_job({}));
  h.initialize();
  EXPECT_TRUE(logged(h,
                     "The two sectors(#1003, #1002) of sector table are reserved as 'BBM map blocks' and there "
                     "should be empty in your data file\n"));
  const auto& calls = h.vhost().flag_calls();
  // Twenty calls take the replacement blocks 1004 to 1023 out of the set, two deal with the map
  // blocks, and the last applies the result.
  ASSERT_EQ(calls.size(), 20u + 2 + 1);
  for (u32 i = 0; i < 20; ++i) {
    EXPECT_EQ(calls[i].block, 1004 + i);
    EXPECT_FALSE(calls[i].on);
  }
  EXPECT_EQ(calls[20].block, 1003u);
  EXPECT_TRUE(calls[20].on);
  EXPECT_EQ(calls[21].block, 1002u);
  EXPECT_TRUE(calls[22].apply);
}

TEST(TdHiffs, AllowedBadBlocks) {
  // 118 allowed bad blocks fill the sector's 120 entries; 119 would lose two.
  SchemeJob most = td_job({});
  most.params.BlkBadMax = 118;
  {
    SchemeHarness ok(most);
    EXPECT_EQ(error_of([&] { ok.initialize(); }).code, 0u);
  }
  SchemeJob tooMany = td_job({}, 119);
  SchemeHarness t(tooMany);
  // Constructed separately so that the error raised by initialize can be caught on its own.
  t.construct();
  const HostError e = error_of([&] { t.initialize(); });
  EXPECT_EQ(e.code, 553u);
  EXPECT_EQ(e.text, "Too many bad block allowed");
  EXPECT_TRUE(logged(t, "ERROR: ONLY 120 bad blocks at maximum supported!, but currently m_blk_bad_max = #119\n"));
}

TEST(TdHiffs, CapacityAndOneMore) {
  // Twenty bad blocks use up 1023 down to 1004. The 21st on socket 1 finds no block left above the
  // map blocks, so that socket alone is failed.
  SchemeHarness h(td_job({{run(100, 20), run(100, 21), {}, {}}}));
  ASSERT_EQ(h.start(), 0);
  EXPECT_EQ(h.translate(100)[0], 1023u);
  EXPECT_EQ(h.translate(119)[0], 1004u);  // just above the map blocks
  EXPECT_EQ(h.miscompares(), (std::vector<MisCompareCall>{fail_call(1)}));
}

// ---- scheme 163 ------------------------------------------------------------

SchemeJob adi_job(const Lists& bad, u32 badMax = 20, u32 version = 0, u32 boot = 6) {
  SchemeJob job;
  job.scheme_id = 163;
  job.params = geometry(1024, 4, 2048, 64, 8, badMax);
  job.features = {{"HiFFS Version", version}, {"BootCode SizeBlock", boot}};
  job.bad_blocks = bad;
  return job;
}

// The 16 spare bytes of a map page: FF x 8, MakeECC, FF FF FF, 00, FF.
void adi_spare(std::vector<u8>& p) {
  // EccGen3 leaves its result in the global ecc_gen, which is read at once. The main bytes must be
  // final before this call.
  EccGen3(p.data(), false);
  u32 v = u32(ecc_gen[0]) | u32(ecc_gen[1]) << 8 | u32(ecc_gen[2]) << 16;
  // Rotates the 24-bit code right by 6 and inverts it: 0x000040 becomes 0x000001 and then
  // 0xFFFFFE.
  v = ~((v >> 6) | (v << 18)) & 0xFFFFFF;
  p[2048 + 8] = u8(v);
  p[2048 + 9] = u8(v >> 8);
  p[2048 + 10] = u8(v >> 16);
  p[2048 + 14] = 0x00;
}

TEST(AdiHiffs, MapCopiesAndReplacements) {
  SchemeHarness h(adi_job({{{}, {3, 100, 1023}, {1002}, {}}}));
  ASSERT_EQ(h.start(), 0);
  auto* m = h.scheme();
  EXPECT_EQ(m->NumBlocksProgGet(), 1004u);
  struct Want {
    std::vector<u32> boot;
    std::map<u32, u32> entries;  // index in the 22 words
    u32 map0, map1;
  };
  // Bad boot blocks are skipped, not replaced: with block 3 bad, logical 3 to 6 become 4 to 7, and
  // the map has no entry for block 3. Block 100 lies outside the boot area and gets 1022, since
  // 1023 is bad.
  const Want want[4] = {
      {{0, 1, 2, 3, 4, 5, 6}, {{0, kMap}, {1, kMap}}, 1002, 1003},
      {{0, 1, 2, 4, 5, 6, 7}, {{0, kMap}, {1, kMap}, {21, kBad}, {20, 100}}, 1002, 1003},
      // A bad map-area block gets a replacement of its own from the top.
      {{0, 1, 2, 3, 4, 5, 6}, {{0, kBad}, {1, kMap}, {2, kMap}, {21, 1002}}, 1003, 1004},
      {{0, 1, 2, 3, 4, 5, 6}, {{0, kMap}, {1, kMap}}, 1002, 1003},
  };
  for (int s = 0; s < 4; ++s) {
    SCOPED_TRACE("socket " + std::to_string(s));
    for (u32 l = 0; l < 7; ++l) EXPECT_EQ(h.translate(l)[s], want[s].boot[l]) << "boot block " << l;
    // Logical 7 is no boot block and serves only as room for skipping, so it has no translation.
    EXPECT_EQ(h.translate(7)[s], kNone);
    EXPECT_EQ(h.translate(1002)[s], want[s].map0);
    EXPECT_EQ(h.translate(1003)[s], want[s].map1);
    std::vector<u32> words(22, kFree);
    for (auto [i, v] : want[s].entries) words[i] = v;
    for (u32 copy = 0; copy < 2; ++copy) {
      // The copy number is also the sequence number, as each copy has a single sector here. The
      // spare code must be computed anew for each copy because the sequence changes the data.
      auto p = sector(2112, copy, 0, words);
      adi_spare(p);
      EXPECT_TRUE(same_page(socket_page(h, 1002 + copy, 0, s), p, at(s, 1002 + copy, 0)));
    }
  }
  EXPECT_EQ(h.translate(100)[1], 1022u);
  EXPECT_EQ(h.page(1002, 1).mode, BadBlockMgr::DATA_MODE_SHARED);
  EXPECT_TRUE(same_page(socket_page(h, 1003, 1, 0), std::vector<u8>(2112, 0xFF), "page 1 of a map copy"));
  // The scheme has two map copies, at logical 1002 and 1003; asking for a third trips its range
  // check.
  const HostError e = error_of([&] { h.page(1004, 0); });
  EXPECT_EQ(e.code, 32u);
  EXPECT_EQ(e.text, "assert failed: bmp_copy < MAP_TABLE_NUM_BLOCKS && bmp_copy >= 0");
}

TEST(AdiHiffs, ThreeSectorsForALargeReserve) {
  SchemeHarness h(adi_job({}, 300));
  ASSERT_EQ(h.start(), 0);
  // 302 entries: S = 3; map copy 1 holds sequences 3, 4, 5.
  for (u32 p = 0; p < 3; ++p) {
    // The reserve of 302 blocks starts at 1024 - 302 = 722, so the second map copy is block 723.
    const auto page = socket_page(h, 723, p, 0);
    EXPECT_EQ(page[4], 3 + p) << "page " << p;
    EXPECT_EQ(page[8], p) << "page " << p;
  }
  const auto third = socket_page(h, 723, 2, 0);
  for (u32 i = 0; i < 120; ++i) {
    const u32 v = u32(third[12 + 4 * i]) | u32(third[13 + 4 * i]) << 8 | u32(third[14 + 4 * i]) << 16 |
                  u32(third[15 + 4 * i]) << 24;
    // Two full sectors take 240 of the 302 entries, which leaves 62 for the third.
    EXPECT_EQ(v, i < 62 ? kFree : kNone) << "entry " << i;
  }
  EXPECT_EQ(socket_page(h, 723, 3, 0), std::vector<u8>(2112, 0xFF));
}

TEST(AdiHiffs, BootAreaChecks) {
  // Seven boot blocks can skip two bad ones. Socket 0 has two and passes, with logical 1 moving to
  // 3; socket index 1 has three and is failed, and the log calls it DUT3.
  SchemeHarness h(adi_job({{{1, 2}, {1, 2, 3}, {}, {}}}));
  ASSERT_EQ(h.start(), 0);
  EXPECT_TRUE(logged(h, "There are too many bad blocks in boot partition on the device need:2 blocks of padding on DUT3 \n"));
  EXPECT_EQ(h.miscompares(), (std::vector<MisCompareCall>{fail_call(1)}));
  EXPECT_EQ(h.translate(0)[0], 0u);
  EXPECT_EQ(h.translate(1)[0], 3u);
  // The program set loses boot blocks 6 and 7 and gains the two map blocks.
  const auto& calls = h.vhost().flag_calls();
  ASSERT_GE(calls.size(), 8u);
  EXPECT_EQ(calls[0].block, 6u);
  EXPECT_EQ(calls[1].block, 7u);
  EXPECT_TRUE(calls[2].apply);
  EXPECT_EQ(calls[3].block, 1002u);
  EXPECT_EQ(calls[3].kind, 1u);
  EXPECT_EQ(calls[4].kind, 0u);
  EXPECT_TRUE(calls[7].apply);
}

TEST(AdiHiffs, ConfigurationChecks) {
  SchemeJob noBoot = adi_job({});
  noBoot.features.erase("BootCode SizeBlock");
  // The second case keeps the boot size within its limit, so the refusal comes from the reserve:
  // 1,020 + 2 blocks leave only two of the 1,024.
  expect_init_errors({{"boot code of 8 blocks", adi_job({}, 20, 0, 8), "BootCode SizeBlock exceeds the 7 boot blocks"},
                      {"reserve beyond the device", adi_job({}, 1020, 5), "RBA area exceeds device size."},
                      {"missing boot size", noBoot, "Missing parameter: BootCode SizeBlock"}});
}

}  // namespace
