// Schemes 142 and 141: the block map built by the walk from the device top,
// 142's 6-byte spare codes, 141's boot images with their padding and its
// region-relative header fields and map words.
#include <gtest/gtest.h>

#include <cstring>

#include "VirtualHost.h"
#include "bbm/EccGen.h"
#include "bbm/fsimage/BBMgr_TI_XL_FFX3.h"
#include "bbm/fsimage/BBMgrDatalight_v3MVECC.h"
#include "fsimage/flashfx_reference.h"
#include "bbm/skip_test_util.h"

using namespace skip_test;
using flashfx_ref::Bmp;
using flashfx_ref::bmp_page;

namespace {

// Map words for a reserved block the walk passes over and for one that holds a block-map copy.
constexpr u32 kBad = 0x7FFFFFFEu, kPair = 0x7FFFFFFFu;

// One expected outcome of the walk. A null failed_text means that no socket may fail; otherwise
// socket index 0 must fail and log exactly this text.
struct WalkCase {
  const char* name;
  std::vector<u32> bad;  // socket index 0
  u32 copy0;
  std::vector<std::pair<u32, u32>> replaced;
  std::vector<u32> words;  // from word 0; FF after
  const char* failed_text = nullptr;
};

// Both ends are included.
std::vector<u32> blocks(u32 first, u32 last) {
  std::vector<u32> v;
  for (u32 b = first; b <= last; ++b) v.push_back(b);
  return v;
}

// Starts at `first` and steps by 2, so the block above each bad one stays good and no two
// neighbouring blocks are both good.
std::vector<u32> every_other(u32 first, u32 last) {
  std::vector<u32> v;
  for (u32 b = first; b <= last; b += 2) v.push_back(b);
  return v;
}

// Fills the map up to 504 words, the number that fits between byte 32 and the end of a 2,048-byte
// main area.
std::vector<u32> full(std::vector<u32> words) {
  words.resize(504, 0xFFFFFFFFu);
  return words;
}

// Checks the walk's result on socket index 0: the place of the copies, the replacements, the
// failure state and the page contents. A failed socket goes through the same checks, so its partly
// built map is pinned as well. L is the first logical block of the copies.
void check_walk(SchemeHarness& h, const WalkCase& c, u32 L, const Bmp& bmp) {
  // The cast is unchecked, so the job must use a scheme derived from FlashFxBmpMgr.
  auto* m = static_cast<FlashFxBmpMgr*>(h.scheme());
  EXPECT_EQ(m->m_BMPPhyBlk[0], c.copy0);
  EXPECT_EQ(h.translate(L)[0], c.copy0);
  EXPECT_EQ(h.translate(L + 1)[0], c.copy0 + 1);
  for (auto [b, r] : c.replaced) EXPECT_EQ(h.translate(b)[0], r) << "block " << b;
  if (c.failed_text) {
    EXPECT_EQ(h.failed_sockets(), 0x1);
    EXPECT_TRUE(logged(h, c.failed_text)) << c.failed_text;
  } else {
    EXPECT_EQ(h.failed_sockets(), 0x0);
  }
  for (int copy = 0; copy < 2; ++copy) {
    const auto d = h.page(L + copy, 0);
    ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
    std::vector<u8> want = bmp_page(bmp, copy);
    // Drops the spare, which differs between the schemes that share this check.
    // SpareCodesOfEachCopy compares it for scheme 142.
    want.resize(2048);
    EXPECT_TRUE(same_bytes(d.data[0], want, "copy " + std::to_string(copy)));
  }
  // Socket index 1 has no bad blocks, so its first copy must stay on 1024 - 2 = 1022 whatever the
  // walk did for index 0.
  EXPECT_EQ(m->m_BMPPhyBlk[1], 1022u) << "a clean socket";
}

// ---- 142 -----------------------------------------------------------------------

TEST(FlashFxMvecc, WalkFromTheTop) {
  // Word k describes block 1023 - k. In the second case 1022 is bad, so the good block 1023 has no
  // partner and both get kBad. The copies go to 1021 and 1020, words 2 and 3, and block 5 moves to
  // 1019, word 4. The walk ends with the last replacement, which is why the bad block 1005 in a
  // later case leaves no word.
  std::vector<WalkCase> cases = {
      {"no bad block", {}, 1022, {}, {kPair, kPair}},
      {"D - 2 bad, D - 1 good", {5, 1022}, 1020, {{5, 1019}}, {kBad, kBad, kPair, kPair, 0x80000005}},
      {"top block bad", {5, 6, 1023}, 1021, {{5, 1020}, {6, 1019}}, {kBad, kPair, kPair, 0x80000005, 0x80000006}},
      {"two pairs of a bad and a good block", {1020, 1022}, 1018, {}, {kBad, kBad, kBad, kBad, kPair, kPair}},
      {"a bad candidate", {5, 1021}, 1022, {{5, 1020}}, {kPair, kPair, kBad, 0x80000005}},
      {"an RBA bad block below the last replacement keeps FF", {5, 1005}, 1022, {{5, 1021}},
       {kPair, kPair, 0x80000005}},
      // Mends: the pair or a replacement below D - R fails the socket. Twelve
      // bad blocks with a good one above each use up the whole RBA.
      {"top pattern: every other block from 1000 bad leaves no pair above D - R", every_other(1000, 1022), 1022, {},
       std::vector<u32>(24, kBad), "Reserved block array too small, need:12 blocks on DUT1 \n"},
  };
  // A reserve of 24 less the two copies leaves 22 replacements. Block 100 goes to 1021, and block
  // 121 goes to 1000, the lowest block of the reserve.
  WalkCase limit{"exactly the limit: 22 user blocks", blocks(100, 121), 1022, {}, {kPair, kPair}};
  for (u32 i = 0; i < 22; ++i) {
    limit.replaced.push_back({100 + i, 1021 - i});
    limit.words.push_back(0x80000000u | (100 + i));
  }
  cases.push_back(limit);
  WalkCase over{"one over: 23 user blocks", blocks(100, 122), 1022, {}, {kPair, kPair},
                "Reserved block array too small, need:23 blocks on DUT1 \n"};
  cases.push_back(over);
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.name);
    SchemeHarness h(job_for(142, Lists{{c.bad, {}, {}, {}}}));
    ASSERT_EQ(h.start(), 0);
    std::vector<u32> words = c.words;
    // Picks out the case with 23 user blocks by its list. The other failing case has 12 bad blocks
    // and already spells out its words.
    if (c.failed_text && c.bad.size() == 23 && c.bad[0] == 100) {
      // The walk stops at the 23rd block; the first 22 keep their words.
      for (u32 i = 0; i < 22; ++i) words.push_back(0x80000000u | (100 + i));
      EXPECT_EQ(h.translate(122)[0], 122u) << "never block 999, which holds image data";
    }
    // 0x800003E8 is the reserve's start, 1000, and 0x8018 its length of 24, both with the top bit
    // set.
    check_walk(h, c, 1000, {0x800003E8, 0x8011, 0x8018, full(words)});
  }
}

// Compares whole pages, spare included, for both copies and both bus widths. Socket index 0 has a
// bad block and index 3 has none, so their maps differ and each needs codes of its own.
TEST(FlashFxMvecc, SpareCodesOfEachCopy) {
  for (const bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "16-bit" : "8-bit");
    SchemeJob job = wide ? flashfx_ref::wide_job(142) : job_for(142);
    job.bad_blocks[0] = {7};
    SchemeHarness h(job);
    ASSERT_EQ(h.start(), 0);
    for (int copy = 0; copy < 2; ++copy)
      for (int s : {0, 3}) {
        const u8* got = h.page(1000 + copy, 0).data[s];
        std::vector<u32> words = {kPair, kPair};
        if (s == 0) words.push_back(0x80000007);
        std::vector<u8> want = bmp_page({0x800003E8, 0x8011, 0x8018, full(words)}, copy, 2048, 64, wide);
        // Four codes of 6 bytes, one per 512 bytes of main data, fill the spare from byte 40 to
        // byte 63.
        for (u32 k = 0; k < 4; ++k) {
          u8 code[6];
          ECC_Monahans_6BYTE(want.data() + 512 * k, code, wide ? 2 : 1);
          // On a 16-bit device the bytes of each pair are swapped, so code byte 0 lands at offset
          // 41 and byte 1 at offset 40.
          for (u32 i = 0; i < 6; ++i) want[2048 + 40 + 6 * k + (wide ? i ^ 1 : i)] = code[i];
        }
        EXPECT_TRUE(same_bytes(got, want, "socket index " + std::to_string(s) + " copy " + std::to_string(copy)));
      }
    // The destructor writes the message that is looked for next, so the scheme has to be destroyed
    // first.
    h.destroy();
    EXPECT_NE(h.debug_text().find("BBMgrDatalight_v3MVECC: dtor\n"), std::string::npos);
  }
}

TEST(FlashFxMvecc, Monahans6ByteKnownAnswers) {
  // A sector filled with `fill`, then patched with the listed (offset, value) pairs, and the code
  // it must give.
  struct Row {
    const char* name;
    std::vector<std::pair<u32, u8>> bytes;
    u8 fill;
    u8 word_size;
    std::array<u8, 6> code;
  };
  // The third and fourth rows hold the same data and differ only in word size, which pins that the
  // byte order within a word changes the code.
  const std::vector<Row> rows = {
      {"zeros", {}, 0x00, 1, {0, 0, 0, 0, 0, 0}},
      {"all FF", {}, 0xFF, 2, {0, 0, 0, 0, 0, 0}},
      {"byte 0 = 01, 8-bit", {{0, 0x01}}, 0x00, 1, {0x55, 0x55, 0x15, 0x00, 0x00, 0x00}},
      {"byte 0 = 01, 16-bit", {{0, 0x01}}, 0x00, 2, {0x45, 0x55, 0x15, 0x04, 0x00, 0x00}},
      {"byte 1 = 80, 8-bit", {{1, 0x80}}, 0x00, 1, {0x80, 0xAA, 0xAA, 0x0A, 0x00, 0x00}},
  };
  for (const Row& r : rows) {
    std::vector<u8> sector(512, r.fill);
    for (const auto& [at, v] : r.bytes) sector[at] = v;
    u8 c[6];
    BBMgrDatalight_v3MVECC::ECC_Monahans_6BYTE(sector.data(), c, r.word_size);
    EXPECT_EQ((std::array<u8, 6>{c[0], c[1], c[2], c[3], c[4], c[5]}), r.code) << r.name;
  }
  // Bytes that all differ: read as big-endian words, the sector equals the
  // pair-swapped sector read little-endian.
  std::vector<u8> varied(512);
  // A fixed seed gives the same bytes on every run. The u32 arithmetic wraps, which is well
  // defined for unsigned types.
  u32 seed = 12345;
  for (u32 i = 0; i < 512; ++i) {
    seed = seed * 1103515245u + 12345u;
    varied[i] = static_cast<u8>(seed >> 16);
  }
  std::vector<u8> swapped = varied;
  flashfx_ref::swap_pairs(swapped);
  u8 a[6], b[6];
  BBMgrDatalight_v3MVECC::ECC_Monahans_6BYTE(varied.data(), a, 2);
  BBMgrDatalight_v3MVECC::ECC_Monahans_6BYTE(swapped.data(), b, 1);
  EXPECT_EQ(std::memcmp(a, b, 6), 0);
  // Without this, two all-zero codes would pass the comparison above and prove nothing.
  EXPECT_NE(a[0] | a[1] | a[2] | a[3] | a[4] | a[5], 0);
}

// ---- 141 -----------------------------------------------------------------------

constexpr u32 kTiL = 1004;  // 1,024 - the job's 20

// A bad block shifts the rest of its image up by one, into the padding behind that image and no
// further. With block 20 bad, logical 20 goes to 21 and 51 to 52, while image 2 still starts at
// 53.
TEST(FlashFxTi, BootImagesSkipIntoTheirPadding) {
  struct Row {
    const char* name;
    std::vector<u32> bad;
    std::map<std::string, u32> features;
    std::vector<std::pair<u32, u32>> logical_to_physical;
    const char* failed_text = nullptr;
  };
  // Image 1 has a single padding block, 52, so a second bad block fails the socket. In the last
  // row the front blocks shift first: 2 to 3 and 4 to 5. Image 1 must then begin at 6 instead of
  // 5, and its last block ends on 52.
  const std::vector<Row> rows = {
      {"no bad block", {}, {}, {{0, 0}, {51, 51}, {53, 53}, {108, 108}, {165, 165}}},
      {"block 20 bad", {20}, {}, {{19, 19}, {20, 21}, {51, 52}, {53, 53}}},
      {"padding 52 and block 60 bad", {52, 60}, {}, {{51, 51}, {59, 59}, {60, 61}, {108, 109}}},
      {"two bad blocks in image 1", {20, 30}, {}, {},
       "There are too many bad blocks in Image 1 on the device need:2 blocks of padding on DUT4 \n"},
      // Mend: the blocks below image 1 and image 1 never share a block.
      {"a bad block below image 1", {2},
       {{"TI Parition: 1st Image Start Block", 5}, {"TI Partition: 1st Image Code Size (blocks)", 47}},
       {{1, 1}, {2, 3}, {4, 5}, {5, 6}, {51, 52}, {53, 53}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SchemeJob job = job_for(141, Lists{{r.bad, {}, {}, {}}});
    job.features = r.features;
    SchemeHarness h(job);
    ASSERT_EQ(h.start(), 0);
    for (auto [l, p] : r.logical_to_physical) EXPECT_EQ(h.translate(l)[0], p) << "logical " << l;
    if (r.failed_text) {
      EXPECT_EQ(h.failed_sockets(), 0x1);
      EXPECT_TRUE(logged(h, r.failed_text)) << r.failed_text;
    } else {
      EXPECT_EQ(h.failed_sockets(), 0x0);
    }
    EXPECT_EQ(h.translate(20)[1], 20u) << "a clean socket";
  }
}

// Image 2 starts at 53, so 108 blocks end at 160, and the file system at 165 leaves four blocks of
// padding. Five bad blocks are one too many. The list sits at socket index 2, which is bit 0x4 of
// the mask.
TEST(FlashFxTi, SecondImageOverItsPaddingFailsTheSocket) {
  SchemeJob job = job_for(141, Lists{{{}, {}, blocks(100, 104), {}}});
  job.features["TI Partition: 2nd Image Code Size (blocks)"] = 108;  // padding 4 blocks: 161 to 164
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  EXPECT_EQ(h.failed_sockets(), 0x4);
  EXPECT_TRUE(logged(h, "There are too many bad blocks in Image 2 on the device need:5 blocks of padding on DUT2 \n"));
}

TEST(FlashFxTi, RegionHeaderAndMapWords) {
  // User words are relative to the file system's start at 165: block 200 gives 200 - 165 = 35. The
  // top bit is set only if the number has an even count of one bits, so 1 and 35 go without it and
  // 3 becomes 0x80000003. Block 20 belongs to a boot image and gets no word.
  const std::vector<WalkCase> cases = {
      {"block 200 bad", {200}, 1022, {{200, 1021}}, {kPair, kPair, 35}},
      {"block 20 in image 1 and block 200", {20, 200}, 1022, {{200, 1021}}, {kPair, kPair, 35}},
      {"block 166 bad: word 1 without parity bit", {166}, 1022, {{166, 1021}}, {kPair, kPair, 0x00000001}},
      {"block 168 bad: word 3 with parity bit", {168}, 1022, {{168, 1021}}, {kPair, kPair, 0x80000003}},
      // Mend: ten bad blocks with a good one above each leave no pair above D - R.
      {"top pattern: every other block from 1004 bad", every_other(1004, 1022), 1022, {}, std::vector<u32>(20, kBad),
       "Reserved block array too small, need:10 blocks on DUT1 \n"},
  };
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.name);
    SchemeHarness h(job_for(141, Lists{{c.bad, {}, {}, {}}}));
    ASSERT_EQ(h.start(), 0);
    // RBA start 839 (even ones: parity bit set), block size 0x0000 -> 0x8000, Q = 20 -> 0x8014.
    check_walk(h, c, kTiL, {0x80000347, 0x8000, 0x8014, full(c.words)});
  }
  // A job with default settings and no bad blocks shows the plain partition layout.
  SchemeHarness h(job_for(141));
  ASSERT_EQ(h.start(), 0);
  EXPECT_TRUE(logged(h, "1st ptn, start at blk #0, total #52 blks\n"));
  EXPECT_TRUE(logged(h, "2nd ptn, start at blk #53, total #56 blks\n"));
  EXPECT_TRUE(logged(h, "FFX ptn, start at blk #165\n"));
  // Padding blocks must not be flagged for programming. The blocks tested here and in the next
  // loop lie on either side of each partition's edges: 51 and 52, 52 and 53, 108 and 109, 164 and
  // 165.
  for (u32 b : {52u, 109u, 164u}) EXPECT_FALSE(h.vhost().BlockFlagGet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b)) << b;
  for (u32 b : {51u, 53u, 108u, 165u, kTiL, kTiL + 1})
    EXPECT_TRUE(h.vhost().BlockFlagGet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b)) << b;
  EXPECT_EQ(h.scheme()->HasSpecialBBmark(), 0);
  h.destroy();
  EXPECT_NE(h.debug_text().find("BBMgr_TI_XL_FFX3: dtor\n"), std::string::npos);
}

TEST(FlashFxTi, RefusedSettings) {
  // Builds a job that differs from the default only in the given features and the bad block limit,
  // so each refusal can be put down to one setting.
  const auto with = [](std::map<std::string, u32> f, u32 badMax = 20) {
    SchemeJob j = job_for(141);
    j.features = std::move(f);
    j.params.BlkBadMax = badMax;
    return j;
  };
  // Each layout row goes just over its limit: 54 blocks from 0 reach block 53, where image 2
  // starts; 113 blocks from 53 reach block 165, where the file system starts; and 1004 is the
  // first reserved block.
  expect_init_errors({
      {"2nd image start 0", with({{"TI Partition: 2nd Image Start Block", 0}}), "Image 1 followed by 2 then File System"},
      {"image 1 past image 2's start", with({{"TI Partition: 1st Image Code Size (blocks)", 54}}), "Image 1 overlaps Image 2"},
      {"image 2 past the file system's start", with({{"TI Partition: 2nd Image Code Size (blocks)", 113}}),
       "Image 2 overlaps File System"},
      {"file system in the RBA", with({{"TI Partition: FS Image Start Block", 1004}}), "File System starts in RBA area"},
      // Mend: the header would name a reserve of 20 while 24 are used.
      {"job reserve 24", with({}, 24), "RBA of 24 blocks differs from the File System reserve of 20 blocks"},
  });
  // The settings themselves are valid, so the failing allocation is the only reason for the error.
  SchemeJob noMem = with({});
  noMem.membuf_fail_from = 1;
  expect_init_errors({{"no host memory for the maps", noMem, "Malloc is not successful."}});
}

}  // namespace
