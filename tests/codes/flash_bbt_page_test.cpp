// The flash bad-block table page: layout, parity variants, read-back and the
// mended chunk handling for devices with more than 2,048 blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bbm/EccGen.h"
#include "bbm/bbt/FlashBbtPage.h"
#include "bbm/bbt/ImxNfcRs.h"
#include "codes_support.h"

using namespace codes_test;

namespace {

using Page = std::vector<u8>;

Page build(FlashBbtCopy copy, const std::vector<u32>& bad, u32 dev_blocks, u8 width = 8,
           FlashBbtParity variant = FlashBbtParity::RS_ALL_CHUNKS) {
  Page p(FLASH_BBT_PAGE_BYTES, 0x00);
  FlashBbtPageInit(p.data(), copy, variant);
  FlashBbtPageFill(p.data(), bad.data(), static_cast<u32>(bad.size()), dev_blocks, width, variant);
  return p;
}

void swap_pairs(Page& p) {
  for (std::size_t i = 0; i + 1 < p.size(); i += 2) std::swap(p[i], p[i + 1]);
}

std::string rs_of_chunk(const Page& p, u32 k) {
  u8 out[9];
  ImxNfcRsParity(p.data(), 528 * k, out);
  return hex(out, 9);
}

// Every byte that differs from 0xFF, as "offset=value" pairs.
std::string non_ff(const Page& p) {
  std::string s;
  char buf[40];
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (p[i] == 0xFF) continue;
    std::snprintf(buf, sizeof buf, "%s%zu=%02X", s.empty() ? "" : " ", i, p[i]);
    s += buf;
  }
  return s;
}

}  // namespace

TEST(FlashBbtPage, EmptyMainPage) {
  const Page p = build(FlashBbtCopy::MAIN, {}, 1024);
  EXPECT_EQ(hex(p.data() + 512, 16), "42 62 74 30 01 FF FF C8 7C A1 AC F5 D9 62 B7 EB");
  EXPECT_EQ(non_ff(p), "512=42 513=62 514=74 515=30 516=01 519=C8 520=7C 521=A1 522=AC 523=F5 524=D9 525=62 526=B7 527=EB");
  const Page m = build(FlashBbtCopy::MIRROR, {}, 1024);
  EXPECT_EQ(hex(m.data() + 512, 16), "31 74 62 42 01 FF FF C8 2B 8B C6 30 9A EB 9B 35");
}

TEST(FlashBbtPage, EntriesOfBadBlocks) {
  const Page p = build(FlashBbtCopy::MAIN, {5, 1023}, 1024);
  EXPECT_EQ(p[1], 0xF3);
  EXPECT_EQ(p[255], 0x3F);
  EXPECT_EQ(hex(p.data() + 519, 9), "D4 1E 93 BB 29 43 00 93 DE");
  // Block 2,048 of a larger device lies in chunk 1: byte 528, bits 0 and 1.
  const Page big = build(FlashBbtCopy::MAIN, {2048}, 4096);
  EXPECT_EQ(big[528], 0xFC);
  EXPECT_EQ(big[512 + 16 + 511], 0xFF);
  EXPECT_EQ(hex(big.data() + 1047, 9), rs_of_chunk(big, 1));
  EXPECT_NE(hex(big.data() + 1047, 9), "FF FF FF FF FF FF FF FF FF");
  EXPECT_EQ(FlashBbtEntryOffset(6143, FlashBbtParity::RS_ALL_CHUNKS), 1535u + 32u);
  EXPECT_EQ(FlashBbtEntryOffset(4096, FlashBbtParity::RS_CHUNK0), 1024u + 16u);
  EXPECT_EQ(FlashBbtEntryOffset(2047, FlashBbtParity::HAMMING_3_2), 511u);
}

TEST(FlashBbtPage, SelfTestOfTheStoredConstants) {
  u8 computed[9];
  for (FlashBbtCopy copy : {FlashBbtCopy::MAIN, FlashBbtCopy::MIRROR}) {
    Page p(FLASH_BBT_PAGE_BYTES);
    FlashBbtPageInit(p.data(), copy, FlashBbtParity::RS_ALL_CHUNKS);
    EXPECT_EQ(FlashBbtSelfTest(p.data(), computed), -1);
    p[523] ^= 0x01;
    EXPECT_EQ(FlashBbtSelfTest(p.data(), computed), 4);
    EXPECT_EQ(computed[4], p[523] ^ 0x01);
  }
}

TEST(FlashBbtPage, SixteenBitBusSwapsThePageBeforeTheParity) {
  const Page p8 = build(FlashBbtCopy::MAIN, {5, 1023}, 1024, 8);
  const Page p16 = build(FlashBbtCopy::MAIN, {5, 1023}, 1024, 16);
  EXPECT_EQ(hex(p16.data() + 512, 6), "62 42 30 74 FF 01");
  EXPECT_EQ(p16[0], 0xF3);  // byte 1 moved to 0
  // The parity is that of the swapped chunk, stored as computed.
  EXPECT_EQ(hex(p16.data() + 519, 9), rs_of_chunk(p16, 0));
  EXPECT_NE(hex(p16.data() + 519, 9), hex(p8.data() + 519, 9));
}

TEST(FlashBbtPage, HammingVariant) {
  const Page p = build(FlashBbtCopy::MAIN, {5, 6, 2047}, 2048, 8, FlashBbtParity::HAMMING_3_2);
  EXPECT_EQ(p[1], 0xC3);
  EXPECT_EQ(p[511], 0x3F);
  const u32 code24 = make_ecc_512byte(p.data());
  const u16 code10 = make_ecc_3byte(p.data() + 512);
  EXPECT_EQ(hex(p.data() + 512, 11),
            hex(std::vector<u8>{0x42, 0x62, 0x74, 0x30, 0x01, 0xFF, static_cast<u8>(code24),
                                static_cast<u8>(code24 >> 8), static_cast<u8>(code24 >> 16), static_cast<u8>(code10),
                                static_cast<u8>(code10 >> 8)}));
  EXPECT_NE(code24, 0xFFFFFFu);
  // Only chunk 0 is used.
  EXPECT_EQ(non_ff(Page(p.begin() + 528, p.end())), "");
}

TEST(FlashBbtPage, ReadBackEntryRules) {
  Page p = build(FlashBbtCopy::MAIN, {}, 1024);
  p[0] = 0xFC;  // entry 00: block 0 bad
  p[1] = 0xFE;  // entry 10: good
  p[2] = 0xFD;  // entry 01: good
  p[3] = 0x3F;  // block 15 bad
  std::vector<u8> info(1024, 0);
  ASSERT_TRUE(FlashBbtPageRead(p.data(), 2048, 1024, 2, FlashBbtParity::RS_ALL_CHUNKS, info.data()));
  std::vector<u8> want(1024, 0);
  want[0] = want[15] = 0x04;
  EXPECT_EQ(info, want);
}

TEST(FlashBbtPage, MirrorAndForeignPagesAreNotTables) {
  std::vector<u8> info(1024, 0);
  const Page mirror = build(FlashBbtCopy::MIRROR, {7}, 1024);
  EXPECT_FALSE(FlashBbtPageRead(mirror.data(), 2048, 1024, 0, FlashBbtParity::RS_ALL_CHUNKS, info.data()));
  Page wrong_version = build(FlashBbtCopy::MAIN, {7}, 1024);
  wrong_version[516] = 0x02;
  EXPECT_FALSE(FlashBbtPageRead(wrong_version.data(), 2048, 1024, 0, FlashBbtParity::RS_ALL_CHUNKS, info.data()));
  Page erased(FLASH_BBT_PAGE_BYTES, 0xFF);
  EXPECT_FALSE(FlashBbtPageRead(erased.data(), 2048, 1024, 0, FlashBbtParity::RS_ALL_CHUNKS, info.data()));
  EXPECT_EQ(info, std::vector<u8>(1024, 0));
}

// Bad blocks on several sockets, one page per socket, read back into one
// information array: exactly the original blocks, for every variant, bus
// width and device size the variant holds. Devices above 2,048 blocks read
// each entry where the writer put it (past the spare bytes of earlier chunks).
TEST(FlashBbtPage, PagesOfSeveralSocketsReadBackToExactlyTheirBadBlocks) {
  struct Row {
    const char* name;
    FlashBbtParity variant;
    u32 dev_blocks;
  } rows[] = {
      {"RS all chunks, 1,024 blocks", FlashBbtParity::RS_ALL_CHUNKS, 1024},
      {"RS all chunks, 8,192 blocks", FlashBbtParity::RS_ALL_CHUNKS, 8192},
      {"RS chunk 0, 1,024 blocks", FlashBbtParity::RS_CHUNK0, 1024},
      {"RS chunk 0, 4,096 blocks", FlashBbtParity::RS_CHUNK0, 4096},
      {"Hamming, 2,048 blocks", FlashBbtParity::HAMMING_3_2, 2048},
  };
  for (const Row& r : rows) {
    for (u8 width : {u8{8}, u8{16}}) {
      const u32 d = r.dev_blocks;
      std::vector<u8> info(d, 0);
      const u32 blocks[] = {0, 1, 5, 511, 512, 1023, 2047, 2048, 2049, 4095, 4096, 6000, 8191};
      for (std::size_t i = 0; i < std::size(blocks); ++i) {
        if (blocks[i] < d) info[blocks[i]] = static_cast<u8>(1u << (i % 4) | (i % 3 == 0 ? 0x8 : 0));
      }
      info[d - 1] |= 0x0F;  // bad everywhere
      std::vector<u8> back(d, 0);
      for (int s = 0; s < 4; ++s) {
        Page p(FLASH_BBT_PAGE_BYTES, 0);
        FlashBbtPageBuild(p.data(), FlashBbtCopy::MAIN, info.data(), d, s, width, r.variant);
        if (width == 16) swap_pairs(p);
        ASSERT_TRUE(FlashBbtPageRead(p.data(), 2048, d, s, r.variant, back.data())) << r.name << " socket " << s;
      }
      for (u32 b = 0; b < d; ++b) {
        ASSERT_EQ(back[b], info[b]) << r.name << ", " << int(width) << "-bit, block " << b;
      }
    }
  }
}

// The chunk-0 variant must protect chunk 1 as soon as it holds an entry
// (from block 2,048), not only above 2,051 blocks.
TEST(FlashBbtPage, ChunkZeroVariantProtectsChunkOneFromBlock2048) {
  for (u32 d : {2049u, 2050u, 2051u, 2052u}) {
    const Page p = build(FlashBbtCopy::MAIN, {2048}, d, 8, FlashBbtParity::RS_CHUNK0);
    EXPECT_EQ(p[528], 0xFC) << d << " blocks";
    EXPECT_EQ(hex(p.data() + 1047, 9), rs_of_chunk(p, 1)) << d << " blocks";
    EXPECT_NE(hex(p.data() + 1047, 9), "FF FF FF FF FF FF FF FF FF") << d << " blocks";
  }
  const Page small = build(FlashBbtCopy::MAIN, {2047}, 2048, 8, FlashBbtParity::RS_CHUNK0);
  EXPECT_EQ(hex(small.data() + 1047, 9), "FF FF FF FF FF FF FF FF FF");
}

class FlashBbtPageErrors : public HostErrors {};

TEST_F(FlashBbtPageErrors, BadInputIsRejectedAndThePageKept) {
  struct Row {
    const char* name;
    std::vector<u32> bad;
    u32 dev_blocks;
    u8 width;
    FlashBbtParity variant;
  } rows[] = {
      {"block beyond the device", {3, 1024}, 1024, 8, FlashBbtParity::RS_ALL_CHUNKS},
      {"too many blocks for RS all chunks", {}, 8193, 8, FlashBbtParity::RS_ALL_CHUNKS},
      {"too many blocks for RS chunk 0", {}, 4097, 8, FlashBbtParity::RS_CHUNK0},
      {"too many blocks for Hamming", {}, 2049, 8, FlashBbtParity::HAMMING_3_2},
      {"bus width 12", {3}, 1024, 12, FlashBbtParity::RS_ALL_CHUNKS},
  };
  for (const Row& r : rows) {
    Page p(FLASH_BBT_PAGE_BYTES);
    FlashBbtPageInit(p.data(), FlashBbtCopy::MAIN, r.variant);
    const Page before = p;
    const HostError e = expect_error([&] {
      FlashBbtPageFill(p.data(), r.bad.data(), static_cast<u32>(r.bad.size()), r.dev_blocks, r.width, r.variant);
    });
    EXPECT_EQ(e.code, ERR_ASSERT) << r.name;
    EXPECT_EQ(e.file, "bbm/bbt/FlashBbtPage.cpp") << r.name;
    EXPECT_EQ(p, before) << r.name;
  }
  std::vector<u8> info(1024, 0);
  Page p(FLASH_BBT_PAGE_BYTES);
  EXPECT_THROW(FlashBbtPageBuild(p.data(), FlashBbtCopy::MAIN, info.data(), 1024, 4, 8, FlashBbtParity::RS_ALL_CHUNKS),
               HostError);
}
