// Scheme 174 "Motorola NAND" at scheme level: pool replacements, the five
// table blocks, BBT and BBM pages byte for byte with their codes and markers,
// the special mark array, the program and erase sets, and the errors.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bbm/remap/BBMgr_Motorola_NAND.h"
#include "host/VirtualHost.h"
#include "rba_test_util.h"

using namespace rba_test;

namespace {

SchemeJob motorola_job(u32 badMax = 24, u32 blocks = 1024, u32 image = 1024, u8 width = 8, u32 pages = 4) {
  SchemeJob j;
  j.scheme_id = 174;
  j.params.DevBlocks = blocks;
  j.params.ImgBlocks = image;
  j.params.PagesPerBlock = pages;
  j.params.BlkBadMax = badMax;
  j.params.MainSize = 2048 * 8 / width;
  j.params.SpareSize = 64 * 8 / width;
  j.params.DataWidth = width;
  return j;
}

BBMgr_Motorola_NAND* motorola(SchemeHarness& h) { return dynamic_cast<BBMgr_Motorola_NAND*>(h.scheme()); }

// A table page as expected: `main` main bytes, spare 0xFF with the 8-bit codes
// at 40 + 3k, and for page 0 spare byte 1 = 0 and the marker at the end.
std::vector<u8> table_page(const std::vector<u8>& main, const char* marker) {
  std::vector<u8> p(main);
  p.resize(2112, 0xFF);
  for (u32 k = 0; k < 4; ++k) BBMgr_Motorola_NAND::ECC_Hamming_3BYTE(p.data() + 512 * k, p.data() + 2048 + 40 + 3 * k, 1);
  if (marker) {
    p[2049] = 0;
    std::memcpy(p.data() + 2108, marker, 4);
  }
  return p;
}

TEST(Motorola, PoolReplacementsTableBlocksAndPages) {
  SchemeJob j = motorola_job();
  j.bad_blocks[0] = {10};
  j.bad_blocks[1] = {10, 1022};
  j.bad_blocks[2] = {5, 6, 995, 1023};
  SchemeHarness h(j);
  ASSERT_EQ(h.start(), 0);
  auto* m = motorola(h);
  EXPECT_EQ(m->NumBlocksProgGet(), 1000u);
  EXPECT_EQ(m->m_bbt_pages, 1u);
  EXPECT_EQ(m->m_bbm_pages, 2u);
  EXPECT_EQ(h.translate(10)[1], 995u);
  EXPECT_EQ(h.translate(11)[1], 11u);
  // NFI, BBT0, BBT1, BBM0, BBM1 on the top good blocks.
  const std::vector<std::array<u32, 4>> tables = {{1023, 1023, 1022, 1023}, {1022, 1021, 1021, 1022},
                                                  {1021, 1020, 1020, 1021}, {1020, 1019, 1019, 1020},
                                                  {1019, 1018, 1018, 1019}};
  for (u32 t = 0; t < 5; ++t) EXPECT_EQ(h.translate(995 + t), tables[t]) << "table block " << t;
  // Socket 2: 995 in the pool is passed over; 5 and 6 take 996 and 997.
  EXPECT_EQ(h.translate(5)[2], 996u);
  EXPECT_EQ(h.translate(6)[2], 997u);

  std::vector<u8> bbt(2048, 0xFF);
  bbt[2] = 0xCF;
  bbt[255] = 0xCF;
  std::vector<u8> bbm(2048, 0xFF);
  bbm[20] = bbm[21] = 0x00;
  const char* markers[] = {"fN0i", "bB0t", "t1Bb", "bB0m", "m1Bb"};
  for (u32 t = 0; t < 5; ++t) {
    const auto d = h.page(995 + t, 0);
    ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
    EXPECT_EQ(hex(d.data[1], 2112), hex(table_page(t < 3 ? bbt : bbm, markers[t]))) << "table block " << t;
  }
  // The BBT code of the first sector with only block 10 bad.
  EXPECT_EQ(hex(h.page(995, 0).data[0] + 2048 + 40, 3), "01 01 00");
  // BBM page 1 carries no entries; later pages and BBT page 1 are all 0xFF.
  EXPECT_EQ(hex(h.page(998, 1).data[1], 2112), hex(table_page(std::vector<u8>(2048, 0xFF), nullptr)));
  for (auto [block, page] : {std::pair<u32, u32>{995, 1}, {999, 2}}) {
    EXPECT_EQ(hex(h.page(block, page).data[0], 2112), hex(std::vector<u8>(2112, 0xFF))) << block << "/" << page;
  }
  // Socket 2's BBM: 5 -> index 1, 6 -> index 2; its BBT marks 5, 6, 995, 1023.
  const u8* bbm2 = h.page(998, 0).data[2];
  EXPECT_EQ(hex(bbm2 + 10, 4), "01 00 02 00");
  const u8* bbt2 = h.page(996, 0).data[2];
  EXPECT_EQ(hex(bbt2 + 1, 1), "C3");
  EXPECT_EQ(hex(bbt2 + 248, 1), "3F");
  EXPECT_EQ(hex(bbt2 + 255, 1), "3F");
}

TEST(Motorola, SixteenBitTablePositions) {
  SchemeJob j = motorola_job(24, 1024, 1024, 16);
  j.bad_blocks[0] = {10, 1022};
  SchemeHarness h(j);
  ASSERT_EQ(h.start(), 0);
  const u8* bbt = h.page(995, 0).data[0];
  // Block 10: word 1 (blocks 8-15), bits 4-5, low byte at offset 3; 1022: word 127 bits 12-13, high byte 254.
  EXPECT_EQ(hex(bbt, 4), "FF FF FF CF");
  EXPECT_EQ(hex(bbt + 254, 2), "CF FF");
  const u8* bbm = h.page(998, 0).data[0];
  EXPECT_EQ(hex(bbm + 20, 2), "00 00");
  // Codes of sector pairs: c1 c0 d0 c2 d2 d1 at spare bytes 40 on.
  u8 c[3];
  u8 d[3];
  BBMgr_Motorola_NAND::ECC_Hamming_3BYTE(bbt, c, 2);
  BBMgr_Motorola_NAND::ECC_Hamming_3BYTE(bbt + 512, d, 2);
  const std::vector<u8> want = {c[1], c[0], d[0], c[2], d[2], d[1]};
  EXPECT_EQ(hex(bbt + 2048 + 40, 6), hex(want));
}

TEST(Motorola, HammingCode) {
  struct Case {
    const char* name;
    std::vector<u8> data;
    u8 width;
    std::vector<u8> code;
  };
  std::vector<u8> one(512, 0);
  one[1] = 0x01;  // A = 8: ~A = F7, A = 08, nibbles 0 / F
  const std::vector<Case> cases = {
      {"all 0xFF", std::vector<u8>(512, 0xFF), 1, {0, 0, 0}},
      {"all zero", std::vector<u8>(512, 0x00), 1, {0, 0, 0}},
      {"one bit, 8-bit", one, 1, {0xF7, 0x08, 0x0F}},
      // On 16 bits byte 1 counts as byte 0: A = 0.
      {"one bit, 16-bit", one, 2, {0xFF, 0x00, 0x0F}},
  };
  for (const auto& c : cases) {
    std::vector<u8> out(3);
    BBMgr_Motorola_NAND::ECC_Hamming_3BYTE(c.data.data(), out.data(), c.width);
    EXPECT_EQ(hex(out), hex(c.code)) << c.name;
  }
  // A buffer whose bytes all differ, against a direct sum over its bits.
  const auto data = lcg(512);
  for (u8 width : {u8(1), u8(2)}) {
    u8 want[3] = {0, 0, 0};
    for (u32 i = 0; i < 512; ++i)
      for (u32 b = 0; b < 8; ++b) {
        if (!((data[i] >> b) & 1)) continue;
        const u32 a = 8 * (width == 2 ? i ^ 1 : i) + b;
        want[0] ^= u8(~a);
        want[1] ^= u8(a);
        want[2] ^= u8((a >> 8) << 4 | (~(a >> 8) & 0xF));
      }
    u8 out[3];
    BBMgr_Motorola_NAND::ECC_Hamming_3BYTE(data.data(), out, width);
    EXPECT_EQ(hex(out, 3), hex(want, 3)) << "width " << int(width);
  }
}

TEST(Motorola, SpecialMarkArray) {
  struct Case {
    const char* name;
    u8 width;
    u32 main;
    std::map<std::string, u32> features;
    std::map<u32, u16> codes;  // the others 0, 63 = 15
  };
  const std::vector<Case> cases = {
      {"8-bit", 8, 2048, {}, {{0, 3}}},
      {"8-bit 512-byte pages", 8, 512, {}, {{0, 3}, {5, 3}}},
      {"8-bit offset", 8, 2048, {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 6}}, {{0, 3}, {6, 3}}},
      {"16-bit", 16, 2048, {}, {{0, 1}}},
      {"16-bit masks 1", 16, 2048, {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 2}, {"Bad Block Mark Masks", 1}}, {{0, 3}, {2, 3}}},
      {"16-bit masks 2", 16, 2048, {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 2}, {"Bad Block Mark Masks", 2}}, {{0, 5}, {2, 5}}},
      {"16-bit 512-byte pages", 16, 512, {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 3}}, {{0, 1}, {3, 1}, {5, 1}}},
  };
  for (const auto& c : cases) {
    SchemeJob j = motorola_job(24, 1024, 1024, c.width, 1);
    j.params.MainSize = c.main * 8 / c.width;
    j.params.SpareSize = c.main / 32 * 8 / c.width;
    j.features = c.features;
    SchemeHarness h(j);
    h.initialize();
    ASSERT_EQ(h.scheme()->HasSpecialBBmark(), 1);
    const u16* codes = h.scheme()->GetSpecialBBmark();
    for (u32 i = 0; i < 64; ++i) {
      const u16 want = i == 63 ? 15 : (c.codes.count(i) ? c.codes.at(i) : 0);
      EXPECT_EQ(codes[i], want) << c.name << " code " << i;
    }
  }
}

TEST(Motorola, Errors) {
  struct Case {
    const char* name;
    SchemeJob job;
    bool at_power_up;
    std::string text;
  };
  SchemeJob offset = motorola_job();
  offset.features = {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 63}};
  SchemeJob no_memory = motorola_job();
  no_memory.membuf_fail_from = 1;  // the mark array is the scheme's only host buffer
  SchemeJob wide = motorola_job(24, 1024, 1024, 16);
  wide.params.DataWidth = 32;
  wide.params.MainSize = 512;
  wide.params.SpareSize = 16;
  const std::vector<Case> cases = {
      // The end code's position: the mark array holds 64 codes.
      {"marker offset 63", offset, false, BBMgr_Motorola_NAND::kMarkOffsetText},
      {"32-bit bus", wide, false, "device data width specified niether 16 nor 8!?"},
      {"image beyond the device", motorola_job(24, 1024, 1025, 8, 1), false, "Image blks exceed device blks"},
      {"16,384 blocks", motorola_job(24, 16384, 64, 8, 1), true, "BBM table is larger than one block"},
      {"host memory refused", no_memory, false, "No Enough memory allocated\n"},
  };
  for (const auto& c : cases) {
    SchemeHarness h(c.job);
    h.construct();
    if (c.at_power_up) h.initialize();
    const HostError e = error_of([&] { c.at_power_up ? (void)h.power_up() : h.initialize(); });
    EXPECT_EQ(e.code, 553u) << c.name;
    EXPECT_EQ(e.text, c.text) << c.name;
  }
}

TEST(Motorola, ProgramAndEraseSets) {
  // Image of 100 blocks, M 20: B = 80, tables logical 75 to 79; logical 80 to
  // 99 have no physical block and leave the program set.
  {
  SchemeJob j = motorola_job(20, 1024, 100, 8, 1);
  j.bad_blocks[0] = {3};
  SchemeHarness h(j);
  h.initialize();
  auto& vh = h.vhost();
  for (u32 b = 80; b < 100; ++b) EXPECT_FALSE(vh.BlockFlagGet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b)) << b;
  EXPECT_TRUE(vh.BlockFlagGet(FlashProgAPI::BLOCK_FLAG_PROGRAM, 79));
  ASSERT_EQ(h.power_up(), 0);
  EXPECT_EQ(h.translate(3)[0], 999u);
  EXPECT_EQ(h.translate(75)[0], 1023u);
  EXPECT_TRUE(vh.flag_calls().back().apply);
  }

  // Whole image: the last M blocks join the erase set and leave the program set.
  SchemeHarness whole(motorola_job(20, 1024, 1024, 8, 1));
  whole.initialize();
  EXPECT_TRUE(whole.vhost().flag_calls().empty()) << "flag calls at Initialize";
  ASSERT_EQ(whole.power_up(), 0);
  std::size_t erase_on = 0;
  std::size_t program_off = 0;
  std::size_t applies = 0;
  for (const auto& call : whole.vhost().flag_calls()) {
    applies += call.apply;
    if (call.apply) continue;
    if (call.kind == FlashProgAPI::BLOCK_FLAG_ERASE && call.on && call.block >= 1004) ++erase_on;
    if (call.kind == FlashProgAPI::BLOCK_FLAG_PROGRAM && !call.on && call.block >= 1004) ++program_off;
  }
  EXPECT_EQ(erase_on, 20u);
  EXPECT_EQ(program_off, 20u);
  EXPECT_EQ(applies, 1u);
  whole.destroy();
  EXPECT_EQ(whole.vhost().check_leaks(), 0u);
}

}  // namespace

namespace {

TEST(Motorola, PoolUsedUpByTheLimit) {
  // M = 20 bad user blocks: the pool's 25 blocks give 20 replacements from
  // the bottom and the five table blocks from the top, without overlap.
  SchemeJob j = motorola_job(20, 1024, 1024, 8, 1);
  for (u32 b = 100; b < 120; ++b) j.bad_blocks[3].push_back(b);
  j.bad_blocks[1] = {1004, 1023};  // pool blocks only: no replacement, tables move down
  SchemeHarness h(j);
  ASSERT_EQ(h.start(), 0);
  for (u32 k = 0; k < 20; ++k) EXPECT_EQ(h.translate(100 + k)[3], 999 + k) << "block " << 100 + k;
  for (u32 t = 0; t < 5; ++t) {
    EXPECT_EQ(h.translate(999 + t)[3], 1023 - t) << "table " << t;
    EXPECT_EQ(h.translate(999 + t)[1], 1022 - t) << "table " << t;
  }
  EXPECT_EQ(h.failed_sockets(), 0);
}

}  // namespace
