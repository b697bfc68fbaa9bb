// Schemes 76, 210 and 212: the FlashFX 3.0 reserved area at the device top,
// the replacements per socket, the two block-map pages with their parity
// bits, the 4.1 spare codes and the OMAP spare byte.
#include <gtest/gtest.h>

#include <cstring>

#include "bbm/fsimage/BBMgrDatalight_v3.h"
#include "bbm/fsimage/BBMgrDatalight_v41.h"
#include "bbm/fsimage/BBMgrDatalight_v41_OMAP.h"
#include "VirtualHost.h"
#include "fsimage/flashfx_reference.h"
#include "bbm/skip_test_util.h"

using namespace skip_test;
using flashfx_ref::Bmp;
using flashfx_ref::bmp_page;

namespace {

constexpr u32 kRba = 1000;  // 1,024 - 24
constexpr u32 kL = 1000;    // a 1,024-block image less the RBA
// Three map words that carry no user block number: a reserved block not in use, a bad reserved
// block, and a block that holds one of the two map copies. A reserved block that stands in for a
// user block holds that block's number with bit 31 set instead.
constexpr u32 kFreeWord = 0xFFFFFFFFu, kBad = 0x7FFFFFFEu, kPair = 0x7FFFFFFFu;

// ---- codes ------------------------------------------------------------------

TEST(FlashFx3Codes, DclEccGenerateAndGroupKnownAnswers) {
  struct Row {
    const char* name;
    std::vector<std::pair<u32, u8>> bytes;  // (offset, value) in a chunk of `fill`
    u8 fill;
    u32 code;
    std::array<u8, 3> group;
  };
  // The second row by hand: value 01 in byte 0 flips bits 0, 2 and 4 of the six column bits, 3F to
  // 2A. Its index 0 leaves the odd line bits at one and clears the even ones, so the pairs above
  // read 10 throughout and the word is AAAAAAAA. Bytes of FF have even parity under every mask, so
  // that chunk keeps the all-ones start value.
  const std::vector<Row> rows = {
      {"all FF", {}, 0xFF, 0xFFFFFFFFu, {0xFF, 0xFF, 0xFF}},
      {"byte 0 = 01", {{0, 0x01}}, 0x00, 0xAAAAAAAAu, {0xAA, 0xAA, 0xAB}},
      // Index 511 (bits 0-8 set), bit 7: CP = FF ^ 0x6A; LPodd takes 511,
      // LPeven ~511.
      {"byte 511 = 80", {{511, 0x80}}, 0x00, 0xAA555555u, {0x55, 0x55, 0x57}},
  };
  for (const Row& r : rows) {
    std::vector<u8> chunk(512, r.fill);
    for (const auto& [at, v] : r.bytes) chunk[at] = v;
    EXPECT_EQ(BBMgrDatalight_v3::DclEccGenerate(chunk.data(), 512), r.code) << r.name;
    u8 g[3];
    BBMgrDatalight_v41::Group(chunk.data(), g);
    EXPECT_EQ((std::array<u8, 3>{g[0], g[1], g[2]}), r.group) << r.name;
  }
  // Bytes that all differ: the code is the XOR of the single-byte codes'
  // parts, checked against a bit-by-bit reference.
  std::vector<u8> chunk(512);
  for (u32 i = 0; i < 512; ++i) chunk[i] = static_cast<u8>(i * 37 + 11);
  // The reference starts from all ones, as the inverted result requires, so an even-parity chunk
  // ends as FFFFFFFF.
  u32 cp = 0x3F, lpOdd = 0xFFFFFFFF, lpEven = 0xFFFFFFFF;
  const u8 masks[6] = {0x55, 0xAA, 0x33, 0xCC, 0x0F, 0xF0};
  for (u32 i = 0; i < 512; ++i) {
    for (int j = 0; j < 6; ++j) cp ^= static_cast<u32>(__builtin_popcount(chunk[i] & masks[j]) & 1) << j;
    // Only a byte with an odd number of set bits touches the line parities. It folds its index
    // into one accumulator and the complement of its index into the other, which is why the two
    // cannot be derived from each other when the count of such bytes is odd or even alike.
    if (__builtin_popcount(chunk[i]) & 1) {
      lpOdd ^= i;
      lpEven ^= ~i;
    }
  }
  u32 want = cp;
  // Interleaves the two line parities above the six column bits: bit k of lpEven goes to 6 + 2k
  // and bit k of lpOdd to 7 + 2k. With k up to 12 the last pair lands on bits 30 and 31 and fills
  // the word, although an index below 512 has only nine bits.
  for (int k = 0; k <= 12; ++k) want |= ((lpEven >> k) & 1) << (6 + 2 * k) | ((lpOdd >> k) & 1) << (7 + 2 * k);
  EXPECT_EQ(BBMgrDatalight_v3::DclEccGenerate(chunk.data(), 512), want);
}

TEST(FlashFx3Codes, ParityBits) {
  SchemeHarness h(job_for(76));
  h.start();
  auto* v3 = static_cast<BBMgrDatalight_v3*>(h.scheme());
  struct Row {
    u32 in;
    int bit;
    u32 out;
  };
  // RBA start 1000 and count 24 of the 1,024-block device; the 128-KiB code 17.
  for (const Row& r : std::vector<Row>{{1000, 31, 0x800003E8}, {0x800003E8, 31, 0x800003E8}, {7, 31, 7}, {0, 31, 0x80000000}}) {
    // The second argument 1 asks for an odd number of set bits. 1000 is 0x3E8 with six, so bit 31
    // is added; the result then has seven and passes through unchanged, so a second call does no
    // harm. Zero counts as even and gains the bit.
    u32 f = r.in;
    v3->InsertParityBit(f, 1, r.bit);
    EXPECT_EQ(f, r.out) << r.in;
  }
  for (const Row& r : std::vector<Row>{{24, 15, 0x8018}, {17, 15, 0x8011}, {16, 15, 0x0010}, {0x4000, 15, 0x4000}}) {
    u16 f = static_cast<u16>(r.in);
    v3->InsertParityBit(f, 1, r.bit);
    EXPECT_EQ(f, r.out) << r.in;
  }
  // With parity 0 the two set bits of 3 are already right and bit 15 stays clear.
  u16 even = 3;
  v3->InsertParityBit(even, 0, 15);
  EXPECT_EQ(even, 3) << "even parity";
  // The parity position must lie inside the field, so the limit depends on the overload: 16 is
  // refused for a u16, 32 for a u32.
  u16 f16 = 0;
  EXPECT_EQ(error_of([&] { v3->InsertParityBit(f16, 1, 16); }).text, "parity bit location invalid");
  u32 f32 = 0;
  EXPECT_EQ(error_of([&] { v3->InsertParityBit(f32, 1, 32); }).text, "parity bit location invalid");
}

// ---- layout, map and replacements ----------------------------------------------

// One socket's expected outcome on the 1,024-block device.
struct Expect {
  u32 copy0;                                 // physical block of BMP copy 0
  std::vector<std::pair<u32, u32>> replaced;  // (bad block, replacement)
  // Word k describes physical block 1023 - k, counting down from the device top. Block 1021 is
  // word 2 and block 1000, the lowest reserved one, is word 23.
  std::vector<std::pair<u32, u32>> words;     // (map word, value); the rest FF
};

struct MapCase {
  const char* name;
  std::vector<u32> bad;  // on socket index 0; the other sockets are clean
  Expect want;
  std::vector<std::string> log;  // lines the event log must carry
  // Set when the socket cannot be given a map pair or enough replacements. Start-up still returns
  // 0 in that case and only this socket's bit appears in the failed mask.
  bool failed = false;
};

// Builds the complete map so that a stray word is caught too. 504 words of 4 bytes are the
// 2,048-byte main area less the 32-byte header.
std::vector<u32> full_map(const Expect& e) {
  std::vector<u32> map(504, kFreeWord);
  for (auto [k, v] : e.words) map[k] = v;
  return map;
}

// Header fields with their odd-parity bit already in: start 1000 as 0x800003E8, the block size
// code 17 as 0x8011 and the count 24 as 0x8018.
Bmp bmp_of(const Expect& e) { return {0x800003E8, 0x8011, 0x8018, full_map(e)}; }

// Twelve bad blocks, 1001 to 1023, leave good reserved blocks only at even numbers, so no two
// neighbours remain for the map pair.
std::vector<u32> odd_top_blocks() {
  std::vector<u32> v;
  for (u32 b = 1001; b <= 1023; b += 2) v.push_back(b);
  return v;
}

const std::vector<MapCase>& map_cases() {
  static const std::vector<MapCase> cases = [] {
    std::vector<MapCase> c;
    c.push_back({"no bad block", {}, {1022, {}, {{0, kPair}, {1, kPair}}}, {}});
    // The pair needs two adjacent good blocks and is looked for from the top. With 1023 bad it
    // moves to 1021 and 1022, which are words 2 and 1.
    c.push_back({"top block bad", {1023}, {1021, {}, {{0, kBad}, {1, kPair}, {2, kPair}}},
                 {"RBA area bad blocks - Skt:0 Index:0"}});
    c.push_back({"user block 5 bad", {5}, {1022, {{5, 1021}}, {{0, kPair}, {1, kPair}, {2, 0x80000005}}}, {}});
    // Replacements go downwards from below the pair and skip bad reserved blocks: 1021 is bad, so
    // 5 gets 1020 and 300 gets 1019. The log gives the word index in hexadecimal, so block 1010,
    // word 13, appears as D.
    c.push_back({"user and RBA bad blocks", {5, 300, 1010, 1021},
                 {1022, {{5, 1020}, {300, 1019}}, {{0, kPair}, {1, kPair}, {2, kBad}, {3, 0x80000005}, {4, 0x8000012C}, {13, kBad}}},
                 {"RBA area bad blocks - Skt:0 Index:2", "RBA area bad blocks - Skt:0 Index:D"}});
    c.push_back({"lowest RBA block bad", {1000}, {1022, {}, {{0, kPair}, {1, kPair}, {23, kBad}}},
                 {"RBA area bad blocks - Skt:0 Index:17"}});
    {
      // 24 reserved blocks less the pair leave 22 replacements. Block 100 + i takes 1021 - i, so
      // the last one, 121, lands on 1000, the lowest reserved block.
      MapCase limit{"exactly the limit: 22 user blocks", run(100, 22), {1022, {}, {{0, kPair}, {1, kPair}}}, {}};
      for (u32 i = 0; i < 22; ++i) {
        limit.want.replaced.push_back({100 + i, 1021 - i});
        // Bit 31 is a marker here and not a parity bit: 100 has three set bits, already an odd
        // number, and is still stored as 0x80000064.
        limit.want.words.push_back({2 + i, 0x80000000u | (100 + i)});
      }
      c.push_back(limit);
    }
    // Mend: no pair, and too many blocks, fail the socket alone without
    // replacements or error 553.
    {
      MapCase nopair{"every other top block bad: no BMP pair", odd_top_blocks(), {1022, {}, {}},
                     {"Reserved block array too small, need:12 blocks on DUT1 \n"}, true};
      // The bad reserved blocks are still recorded when no pair is found: 1023 becomes word 0 and
      // 1001 word 22. The free words between them stay FF and no word is marked as the pair.
      for (u32 b : odd_top_blocks()) nopair.want.words.push_back({1023 - b, kBad});
      c.push_back(nopair);
    }
    {
      // One block more than fits drops the whole set: the expected map holds just the pair, with
      // none of the first 22 replacements entered.
      MapCase over{"one over: 23 user blocks", run(100, 23), {1022, {}, {{0, kPair}, {1, kPair}}},
                   {"Reserved block array too small, need:23 blocks on DUT1 \n"}, true};
      c.push_back(over);
    }
    return c;
  }();
  return cases;
}

// Checks the lists and address translation after start-up. Logical blocks kL and kL + 1, just past
// the user data, must lead to the two map copies, which lie in adjacent physical blocks.
void check_socket0(SchemeHarness& h, const MapCase& c) {
  auto* v3 = static_cast<BBMgrDatalight_v3*>(h.scheme());
  EXPECT_EQ(v3->m_BMPPhyBlk[0], c.want.copy0);
  EXPECT_EQ(h.translate(kL)[0], c.want.copy0);
  EXPECT_EQ(h.translate(kL + 1)[0], c.want.copy0 + 1);
  for (auto [bad, repl] : c.want.replaced) EXPECT_EQ(h.translate(bad)[0], repl) << "block " << bad;
  for (u32 b : c.bad)
    if (b < kRba && c.failed) {
      EXPECT_EQ(h.translate(b)[0], b) << "a failed socket keeps block " << b << " in place";
    }
  for (const auto& line : c.log) EXPECT_TRUE(logged(h, line)) << line;
  EXPECT_EQ(h.failed_sockets(), c.failed ? 0x1 : 0x0);
  // The other sockets are clean.
  for (int s = 1; s < 4; ++s) {
    // A bad list or a failure on index 0 must not move the pair or remap a block on the other
    // sockets.
    EXPECT_EQ(v3->m_BMPPhyBlk[s], 1022u);
    EXPECT_EQ(h.translate(5)[s], 5u);
  }
}

TEST(FlashFx3Scheme, MapPairAndReplacementsPerSocket) {
  for (const MapCase& c : map_cases()) {
    SCOPED_TRACE(c.name);
    SchemeHarness h(job_for(76, {c.bad, {}, {}, {}}));
    // This holds for the failing cases as well, since a socket that runs short must not stop the
    // remaining ones.
    ASSERT_EQ(h.start(), 0);
    check_socket0(h, c);
    for (int copy = 0; copy < 2; ++copy) {
      const auto d = h.page(kL + copy, 0);
      // Each socket has its own bad blocks and so its own map page, which a shared buffer could
      // not carry.
      ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
      EXPECT_TRUE(same_bytes(d.data[0], bmp_page(bmp_of(c.want), copy), "socket 4 copy " + std::to_string(copy)));
      EXPECT_TRUE(same_bytes(d.data[2], bmp_page(bmp_of({1022, {}, {{0, kPair}, {1, kPair}}}), copy), "socket 2"));
    }
  }
}

TEST(FlashFx3Scheme, HeaderBytesOfA1024BlockDevice) {
  SchemeHarness h(job_for(76));
  ASSERT_EQ(h.start(), 0);
  const std::vector<u8> head = {0xDB, 0xC0, 0x95, 0x77, 0x7A, 0x5C, 0xF7, 0x2C, 0xE8, 0x03, 0x00, 0x80, 0x11, 0x80, 0x00, 0x00,
                                0xE8, 0x03, 0x00, 0x80, 0x11, 0x80, 0x00, 0x08, 0xFF, 0xFF, 0x18, 0x80, 0x18, 0x80, 0xFF, 0xFF};
  std::vector<u8> copy1 = head;
  // The two copies differ only in bytes 14 and 15, which are 00 in copy 0 and FF in copy 1.
  copy1[14] = copy1[15] = 0xFF;
  EXPECT_TRUE(same_bytes(h.page(kL, 0).data[3], head, "copy 0"));
  EXPECT_TRUE(same_bytes(h.page(kL + 1, 0).data[3], copy1, "copy 1"));
  EXPECT_EQ(h.scheme()->m_blk_bad_max, 24u) << "the job's maximum of 20 is replaced";
  // Programming covers the two map blocks behind the user data, while reading stops before them.
  EXPECT_EQ(h.scheme()->NumBlocksProgGet(), kL + 2);
  EXPECT_EQ(h.scheme()->NumBlocksReadGet(), kL);
  EXPECT_TRUE(logged(h, "Max user data size = " + std::to_string(2112u * 1000 * 64) + " bytes"));
}

TEST(FlashFx3Scheme, PagesAndProgramSet) {
  // A short image: the BMP blocks are programmed although the image ends before them.
  SchemeHarness h(job_for(76, {}, 40));
  ASSERT_EQ(h.start(), 0);
  // The map copies follow the shortened user data, at logical blocks 16 and 17, and not at kL.
  const u32 L = 40 - 24;
  EXPECT_TRUE(h.vhost().BlockFlagGet(FlashProgAPI::BLOCK_FLAG_PROGRAM, L));
  EXPECT_TRUE(h.vhost().BlockFlagGet(FlashProgAPI::BLOCK_FLAG_PROGRAM, L + 1));
  // Only page 0 of a map block carries data. The first and last of the other pages are blank and
  // equal for the sockets, so one shared buffer serves them.
  for (u32 p : {1u, 63u}) {
    const auto d = h.page(L + 1, p);
    EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_SHARED);
    EXPECT_TRUE(same_bytes(d.data[0], std::vector<u8>(kPageBytes, 0xFF), "page " + std::to_string(p)));
    EXPECT_EQ(d.words, 2112u);
  }
  const auto img = h.page(3, 7);
  EXPECT_EQ(h.window_offset(img.data[0]), std::size_t(3 * 64 + 7) * kPageBytes);
  // The copy number is the block less L, so L + 2 would be copy 2 and trips the assertion.
  EXPECT_EQ(error_of([&] { h.page(L + 2, 0); }).text, "assert failed: bmp_copy<2 && bmp_copy>=0");
  // The same bytes at every call; a power-up rebuilds the pages from the new lists.
  const std::vector<u8> first(h.page(L, 0).data[1], h.page(L, 0).data[1] + kPageBytes);
  // The earlier bytes were copied into a vector because a page call hands out a pointer; comparing
  // two pointers to one buffer would prove nothing.
  EXPECT_TRUE(same_bytes(h.page(L, 0).data[1], first, "again"));
  EXPECT_EQ(h.scheme()->HasSpecialBBmark(), 0);
  EXPECT_EQ(h.scheme()->GetSpecialBBmark(), nullptr);
}

TEST(FlashFx3Scheme, SixteenBitBusExchangesBytePairsAndHasTheMarkArray) {
  SchemeHarness h(flashfx_ref::wide_job(76));
  ASSERT_EQ(h.start(), 0);
  const auto want = bmp_page(bmp_of({1022, {}, {{0, kPair}, {1, kPair}}}), 0, 2048, 64, true);
  EXPECT_TRUE(same_bytes(h.page(kL, 0).data[0], want, "16-bit copy 0"));
  // The header begins DB C0, so the exchange within each 16-bit word puts C0 first.
  EXPECT_EQ(want[0], 0xC0);
  ASSERT_NE(h.scheme()->HasSpecialBBmark(), 0);
  const u16* mark = h.scheme()->GetSpecialBBmark();
  ASSERT_NE(mark, nullptr);
  EXPECT_EQ(mark[0], 3);
  EXPECT_EQ(mark[1], 0);
  EXPECT_EQ(mark[2], 3);
  EXPECT_EQ(mark[6], 15);
}

TEST(FlashFx3Scheme, RefusedLayouts) {
  SchemeJob big = job_for(76, {}, 1025);
  SchemeJob tiny = job_for(76);
  tiny.params.DevBlocks = 64;  // 64 x 24 / 1024 = 1 RBA block
  tiny.params.ImgBlocks = 64;
  SchemeJob smallMap = job_for(76);
  smallMap.params.MainSize = 128;  // 24 words of map for 24 RBA blocks fit; 3,000 blocks give 70
  smallMap.params.SpareSize = 16;
  smallMap.params.DevBlocks = 3000;
  smallMap.params.ImgBlocks = 3000;
  expect_init_errors({{"image past the device", big, "Image blks exceed device blks"},
                      {"RBA of one block", tiny, "RBA too small for the block-map pair."},
                      {"RBA larger than the map", smallMap, "RBA exceeds the block map."}});
  SchemeJob noMem = job_for(76);
  noMem.membuf_fail_from = 1;
  SchemeHarness h(noMem);
  // The steps run one by one so that only the power-up is inside error_of; the failure must come
  // from there and not from construction or initialisation.
  h.construct();
  h.initialize();
  const HostError e = error_of([&] { h.power_up(); });
  EXPECT_EQ(e.code, 553u);
  EXPECT_EQ(e.text, "Malloc is not successful.");
}

// ---- 4.1 spare area (210) and OMAP (212) ------------------------------------------

std::array<u8, 3> group_of(const u8* chunk) {
  std::array<u8, 3> g;
  // Expected codes come from the scheme's own function, so the tests below check where the bytes
  // are placed. Their values rest on the known answers in the code tests above.
  BBMgrDatalight_v41::Group(chunk, g.data());
  return g;
}

TEST(FlashFx41Scheme, StatusByteAndTwoCopiesOfTheGroups) {
  struct Row {
    const char* name;
    std::map<std::string, u32> features;
    int status;                      // spare byte with 0x0F, -1 none
    std::vector<u32> ecc_at;         // spare offsets of group 0 copies
    u32 groups;                      // groups per copy
    std::vector<std::string> log;
  };
  // Each group takes 3 bytes. Starting at 40, four groups end at byte 51 of the 64-byte spare
  // area; starting at 62, even one would need byte 64, so the setting is ignored and the defaults
  // 12 and 8 apply.
  const std::vector<Row> rows = {
      {"defaults", {}, 7, {12, 8}, 1,
       {"Two copies of ECC result stored from #12 and #8 of spare area, 0 based.",
        "Block Status is stored at #7th byte of spare area, 0 based. will be updated"}},
      {"ECC1 at 40", {{"ECC1 store from", 40}}, 7, {40, 8}, 4, {}},
      {"ECC1 at 62 is ignored", {{"ECC1 store from", 62}}, 7, {12, 8}, 1, {}},
      {"hardware ECC", {{"Hardware ECC", 1}}, 3, {}, 0, {"HW ECC will be used for the header."}},
      {"status position 20", {{"Block Status Position", 20}}, 20, {12, 8}, 1, {}},
      {"no header ECC", {{"FlashFX: Header ECC", 0}}, -1, {}, 0, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Index 0 has a bad user block and index 2 a bad top block, so the codes are checked over
    // pages that differ between sockets.
    SchemeJob job = job_for(210, Lists{{{5}, {}, {1023}, {}}});
    job.features = r.features;
    SchemeHarness h(job);
    ASSERT_EQ(h.start(), 0);
    for (int copy = 0; copy < 2; ++copy) {
      const auto d = h.page(kL + copy, 0);
      for (int s = 0; s < 4; ++s) {
        // Scheme 76's page of this socket, then the spare bytes.
        const Expect e = s == 0   ? Expect{1022, {}, {{0, kPair}, {1, kPair}, {2, 0x80000005}}}
                         : s == 2 ? Expect{1021, {}, {{0, kBad}, {1, kPair}, {2, kPair}}}
                                  : Expect{1022, {}, {{0, kPair}, {1, kPair}}};
        std::vector<u8> want = bmp_page(bmp_of(e), copy);
        if (r.status >= 0) want[2048 + r.status] = 0x0F;
        for (u32 k = 0; k < r.groups; ++k) {
          // Group k covers the k-th 512-byte chunk of the main area. Reading the chunk from the
          // page under test hides no error, because the comparison below covers the main area as
          // well.
          const auto g = group_of(d.data[s] + 512 * k);
          for (u32 at : r.ecc_at) std::memcpy(want.data() + 2048 + at + 3 * k, g.data(), 3);
        }
        EXPECT_TRUE(same_bytes(d.data[s], want, "socket index " + std::to_string(s) + " copy " + std::to_string(copy)));
      }
    }
    for (const auto& line : r.log) EXPECT_TRUE(logged(h, line)) << line;
    // Scheme 76's map and replacements.
    EXPECT_EQ(h.translate(5)[0], 1021u);
    EXPECT_EQ(h.translate(kL)[2], 1021u);
  }
}

TEST(FlashFx41Scheme, SixteenBitBusStatusByteInTheWordsOtherByte) {
  SchemeHarness h(flashfx_ref::wide_job(210));
  ASSERT_EQ(h.start(), 0);
  const u8* got = h.page(kL, 0).data[0];
  // Device order: the code at 8 and 12; the status at buffer byte 7 = device byte 6.
  std::vector<u8> device(got, got + kPageBytes);
  // Codes are computed and placed in device order, so the exchange is undone before they are
  // checked. The status byte moves with its pair, from buffer byte 7 to device byte 6.
  flashfx_ref::swap_pairs(device);
  const auto g = group_of(device.data());
  EXPECT_EQ(got[2048 + 7], 0x0F);
  EXPECT_EQ(device[2048 + 6], 0x0F);
  for (u32 at : {8u, 12u}) EXPECT_TRUE(same_bytes(device.data() + 2048 + at, {g[0], g[1], g[2]}, "group"));
}

TEST(FlashFx41Omap, SpareByte3AndOnChipState) {
  SchemeJob job = job_for(212, Lists{{{}, {7}, {}, {}}});
  // 60 is above the accepted maximum of 51, so it is refused with a warning and the log reports
  // byte 2 as the start.
  job.features["ECC store from"] = 60;
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  for (int copy = 0; copy < 2; ++copy) {
    const auto d = h.page(kL + copy, 0);
    for (int s = 0; s < 4; ++s) {
      std::vector<u8> want = bmp_page(bmp_of(s == 1 ? Expect{1022, {}, {{0, kPair}, {1, kPair}, {2, 0x80000007}}}
                                                    : Expect{1022, {}, {{0, kPair}, {1, kPair}}}),
                                      copy);
      // Spare byte 3 is the one difference from scheme 76's page; the code bytes announced in the
      // log are not in the buffer, which stays FF there.
      want[2048 + 3] = 0x00;
      EXPECT_TRUE(same_bytes(d.data[s], want, "socket index " + std::to_string(s)));
    }
  }
  EXPECT_TRUE(logged(h, "WARNNING! The value 60 of [ECC store from] is invalid, max #51 allowed\n"));
  EXPECT_TRUE(logged(h, "OMAP ECC result store from #2 byte of spare area, 0 based.\n"));
  // The answer changes between blocks 3 and 4, so both sides of that boundary are asked.
  for (int b : {0, 3}) EXPECT_EQ(h.scheme()->QueryExpOnChipECCState(b), 0);
  for (int b : {4, 900}) EXPECT_EQ(h.scheme()->QueryExpOnChipECCState(b), 0x0F);
}

TEST(FlashFx41Scheme, TracesAndRegistryConstruction) {
  for (u32 id : {76u, 210u, 212u}) {
    SchemeHarness h(job_for(id));
    h.start();
    // The destructor traces exist only after this call, so the text is fetched afterwards. The
    // base class trace is expected for each of the three schemes, as destroying a derived object
    // also runs the base destructor.
    h.destroy();
    const std::string dbg = h.debug_text();
    EXPECT_NE(dbg.find("BBMgrDatalight_v3: dtor\n"), std::string::npos) << id;
    if (id == 210) {
      for (const char* t : {"BBMgrDatalight_v41 construct\n", "BBMgrDatalight_v41 Initialize()\n",
                            "BBMgrDatalight_v41 Destruct()\n"})
        EXPECT_NE(dbg.find(t), std::string::npos) << t;
    }
    if (id == 212) {
      for (const char* t : {"BBMgrDatalight_v41_OMAP construct\n", "BBMgrDatalight_v41_OMAP Initialize()\n",
                            "BBMgrDatalight_v41_OMAP Destruct()\n"})
        EXPECT_NE(dbg.find(t), std::string::npos) << t;
    }
  }
}

// Scheme 210 built through the registry for a range of 512 blocks, as a
// composite builds it: its RBA is the range's top 12 blocks and every number
// it answers counts from the range's start.
TEST(FlashFx41Scheme, BuiltForARangeThroughTheRegistry) {
  SchemeJob job = job_for(210, Lists{{{3, 511}, {}, {}, {}}}, 512);
  job.params.DevBlocks = 512;
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  EXPECT_EQ(h.scheme()->m_blk_bad_max, 12u);
  EXPECT_EQ(h.scheme()->NumBlocksProgGet(), 500u + 2);
  // The reserved area is 500 to 511. With 511 bad on index 0 the pair moves down to 509 and 510,
  // and user block 3 gets the next one, 508. Index 1 has no bad block and keeps its pair at 510
  // and 511.
  EXPECT_EQ(h.translate(500)[0], 509u);
  EXPECT_EQ(h.translate(3)[0], 508u);
  EXPECT_EQ(h.translate(500)[1], 510u);
}

}  // namespace
