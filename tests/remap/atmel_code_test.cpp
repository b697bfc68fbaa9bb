// The two 3-byte Hamming codes per sector of scheme 201: known answers, and
// Compute256 against its parity definition over pseudo-random data.
#include <gtest/gtest.h>

#include <vector>

#include "bbm/remap/BBMgr_Monahans_AtmelECC.h"
#include "codes/codes_support.h"

namespace {

using codes_test::hex;

std::vector<u8> zeros_with(std::size_t at, u8 value) {
  std::vector<u8> v(512, 0);
  v[at] = value;
  return v;
}

TEST(AtmelCode, KnownAnswers) {
  // The expected bytes show that neighbouring bytes trade places before the parity is taken. A bit
  // in byte 0 counts as bit address 8, so only the P(3) pair differs from address 0: 55 56 54,
  // inverted AA A9 AB. Byte 1 lands at address 0 and gives AA AA AB.
  const struct {
    const char* name;
    std::vector<u8> sector;
    const char* code;
  } rows[] = {
      {"all 0x00", std::vector<u8>(512, 0x00), "FF FF FF FF FF FF"},
      {"all 0xFF", std::vector<u8>(512, 0xFF), "FF FF FF FF FF FF"},
      {"byte 0 = 01", zeros_with(0, 0x01), "AA A9 AB FF FF FF"},
      {"byte 1 = 01", zeros_with(1, 0x01), "AA AA AB FF FF FF"},
      {"byte 256 = 01: the second half", zeros_with(256, 0x01), "FF FF FF AA A9 AB"},
  };
  for (const auto& r : rows) {
    u8 code[6];
    ECC_Monahans_2_3BByte(r.sector.data(), code);
    EXPECT_EQ(hex(code, 6), r.code) << r.name;
  }
}

TEST(AtmelCode, Compute256IsTheInvertedLineAndColumnParity) {
  const std::vector<u8> d = codes_test::lcg(256);
  u32 par[11][2] = {};
  // Each set data bit toggles one half of every pair, chosen by bit p of its address a = byte * 8
  // + bit.
  for (u32 a = 0; a < 2048; ++a)
    if ((d[a / 8] >> (a % 8)) & 1)
      for (u32 p = 0; p < 11; ++p) par[p][(a >> p) & 1] ^= 1;
  u32 bits = 0;  // P(10,1) P(10,0) ... P(0,1) P(0,0) 0 0, most significant first
  for (int p = 10; p >= 0; --p) bits = bits << 2 | par[p][1] << 1 | par[p][0];
  bits <<= 2;
  const u32 want = ~bits & 0xFFFFFF;
  u8 code[3];
  Compute256(d.data(), code);
  EXPECT_EQ(u32(code[0]) << 16 | u32(code[1]) << 8 | code[2], want);
  // The two filler zeros below P(0,0) become ones in the inversion.
  EXPECT_EQ(code[2] & 3, 3);
}

TEST(AtmelCode, Byte256SwapExchangesEveryPair) {
  std::vector<u8> b = codes_test::ramp(256);
  Byte256Swap(b.data());
  // Byte 0 trades with 1, 2 with 3, up to 254 with 255.
  for (u32 i = 0; i < 256; ++i) ASSERT_EQ(b[i], i ^ 1) << "byte " << i;
}

}  // namespace
