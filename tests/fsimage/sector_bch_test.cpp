// The MTK sector BCH code: the known vectors, and every codeword's roots
// alpha^1 to alpha^8 checked in an independent GF(2^13).
#include <gtest/gtest.h>

#include <vector>

#include "bbm/fsimage/MtkSectorBch.h"

namespace {

// Log tables of GF(2^13) with alpha = x. exp holds two periods of 8191 entries; log[0] stays 0,
// although zero has no logarithm.
struct Gf13 {
  std::vector<u32> exp, log;
  Gf13() : exp(2 * 8191), log(8192) {
    u32 v = 1;
    for (u32 i = 0; i < 8191; ++i) {
      exp[i] = exp[i + 8191] = v;
      log[v] = i;
      v <<= 1;
      // Replaces x^13 by x^4 + x^3 + x + 1, so 0x1000 steps to 0x001B and v stays a valid index
      // into log.
      if (v & 0x2000) v ^= 0x201B;
    }
  }
};

// The parity's 52 bits as the coefficient of x^i at bit i.
u64 Parity(const std::vector<u8>& sector) {
  u64 r = 0;
  for (u32 i = 0; i < 52; ++i) {
    // Bits run backwards: i = 0 reads byte 526 bit 3, i = 51 reads byte 520 bit 0.
    const u32 q = 4211 - i;
    if (sector[q / 8] >> (q % 8) & 1) r |= u64(1) << i;
  }
  return r;
}

// Takes a copy, so callers can compare the result with their unencoded sector.
std::vector<u8> Encoded(std::vector<u8> s) {
  mtk::make_ecc_512_4bit_v31(s.data());
  return s;
}

TEST(SectorBch, ZeroMessageGivesZeroParity) {
  std::vector<u8> s(528, 0);
  // Preset to ones, so parity bits left unwritten would show.
  for (u32 i = 520; i < 528; ++i) s[i] = 0xFF;
  const auto e = Encoded(s);
  for (u32 i = 520; i < 526; ++i) EXPECT_EQ(e[i], 0) << "byte " << i;
  EXPECT_EQ(e[526], 0xF0) << "only the low nibble of byte 526 is parity";
  EXPECT_EQ(e[527], 0xFF);
}

TEST(SectorBch, LastMessageBitGivesTheGenerator) {
  std::vector<u8> s(528, 0);
  // Bit 4159, and 4211 - 4159 = 52. Its remainder is g(x) without the x^52 term.
  s[519] = 0x80;  // coefficient of x^52
  const u64 g = mtk::SectorBchGenerator();
  EXPECT_EQ(Parity(Encoded(s)), g);
  // g(x) has degree 52 with a constant term: x^52 + ... + 1.
  EXPECT_EQ(g & 1, 1u);
}

TEST(SectorBch, CodewordsHaveTheGeneratorsRoots) {
  const Gf13 f;
  for (u32 seed : {1u, 2u, 99u}) {
    std::vector<u8> s(528);
    // The i >> 8 term keeps the pattern from repeating every 256 bytes.
    for (u32 i = 0; i < 528; ++i) s[i] = static_cast<u8>(i * 31 + seed * 17 + (i >> 8));
    const auto e = Encoded(s);
    for (u32 i = 0; i < 520; ++i) ASSERT_EQ(e[i], s[i]) << "message byte " << i << " changed";
    for (u32 root = 1; root <= 8; ++root) {
      u32 sum = 0;
      for (u32 q = 0; q < 4212; ++q) {
        // Exponents reach 8 * 4211 = 33688, past both periods of exp, hence the modulo.
        if (e[q / 8] >> (q % 8) & 1) sum ^= f.exp[(u64(root) * (4211 - q)) % 8191];
      }
      EXPECT_EQ(sum, 0u) << "seed " << seed << ": c(alpha^" << root << ") != 0";
    }
  }
}

TEST(SectorBch, BytesOutsideTheCodewordDoNotChangeTheParity) {
  std::vector<u8> s(528);
  for (u32 i = 0; i < 528; ++i) s[i] = static_cast<u8>(i * 13 + 7);
  const auto a = Encoded(s);
  s[527] ^= 0xFF;
  // Flips the high nibble only, as the low one holds parity.
  s[526] ^= 0xF0;
  const auto b = Encoded(s);
  for (u32 i = 520; i < 526; ++i) EXPECT_EQ(a[i], b[i]) << "byte " << i;
  EXPECT_EQ(a[526] & 0x0F, b[526] & 0x0F);
  EXPECT_EQ(b[527], static_cast<u8>(a[527] ^ 0xFF));
}

}  // namespace
