// The i.MX NFC Reed-Solomon chunk parity.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bbm/bbt/ImxNfcRs.h"
#include "codes_support.h"

using namespace codes_test;

namespace {

std::vector<u8> table_chunk(const char* pattern) {
  std::vector<u8> c(528, 0xFF);
  std::memcpy(c.data() + 512, pattern, 4);
  c[516] = 0x01;
  return c;
}

std::string parity_at(const std::vector<u8>& page, u32 offset) {
  u8 p[9];
  ImxNfcRsParity(page.data(), offset, p);
  return hex(p, 9);
}

}  // namespace

TEST(ImxNfcRs, KnownAnswers) {
  std::vector<u8> bad_5_1023 = table_chunk("Bbt0");
  bad_5_1023[1] = 0xF3;
  bad_5_1023[255] = 0x3F;
  struct Row {
    const char* name;
    std::vector<u8> chunk;
    const char* expected;
  } rows[] = {
      {"erased chunk", std::vector<u8>(528, 0xFF), "FF FF FF FF FF FF FF FF FF"},
      {"Bbt0 pattern", table_chunk("Bbt0"), "C8 7C A1 AC F5 D9 62 B7 EB"},
      {"1tbB pattern", table_chunk("1tbB"), "C8 2B 8B C6 30 9A EB 9B 35"},
      {"Bbt0, bad 5 and 1023", bad_5_1023, "D4 1E 93 BB 29 43 00 93 DE"},
  };
  for (const Row& r : rows) EXPECT_EQ(parity_at(r.chunk, 0), r.expected) << r.name;
}

TEST(ImxNfcRs, ReadsOnlyTheCoveredBytesOfItsOwnChunk) {
  std::vector<u8> page(2112, 0xFF);
  for (u32 k = 0; k < 4; ++k) page[528 * k + 100] = static_cast<u8>(k);
  std::vector<u8> alone(528, 0xFF);
  alone[100] = 2;
  const std::string expected = parity_at(alone, 0);
  EXPECT_EQ(parity_at(page, 2 * 528), expected);
  // Bytes from chunk offset 519 on (the parity positions) do not count.
  for (u32 i = 519; i < 528; ++i) page[2 * 528 + i] = static_cast<u8>(i);
  EXPECT_EQ(parity_at(page, 2 * 528), expected);
  // A covered spare byte does.
  page[2 * 528 + 518] = 0x00;
  EXPECT_NE(parity_at(page, 2 * 528), expected);
}

TEST(ImxNfcRs, CalcSparePacksNineBitSymbolsAndInverts) {
  const u16 zero[8] = {};
  u8 p[9];
  calc_spare(zero, p);
  EXPECT_EQ(hex(p, 9), "FF FF FF FF FF FF FF FF FF");
  u16 rem[8] = {};
  rem[7] = 0x1FF;  // r7: byte 0 and bit 0 of byte 1
  rem[0] = 0x100;  // r0's bit 8: bit 7 of byte 8
  calc_spare(rem, p);
  EXPECT_EQ(hex(p, 9), "00 FE FF FF FF FF FF FF 7F");
}
