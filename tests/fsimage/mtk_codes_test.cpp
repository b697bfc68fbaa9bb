// The MTK spare-area codes: known answers, and a bit-by-bit statement of each
// code checked on buffers whose bytes all differ.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "bbm/fsimage/MtkCodes.h"

namespace {

// O (XOR of the numbers 8i + j of the 1 bits) and the number of 1 bits.
void BitAddress(const std::vector<u8>& d, u32& o, u32& ones) {
  // Both outputs are reset here because Ecc2MatchesBitStatement passes the same two variables in
  // twice.
  o = 0;
  ones = 0;
  for (u32 a = 0; a < d.size() * 8; ++a) {
    // Bits count from the low end of each byte, so bit 3 of byte 1 has number 11.
    if (d[a / 8] >> (a % 8) & 1) {
      o ^= a;
      ++ones;
    }
  }
}

std::vector<u8> Distinct(u32 n, u32 seed) {
  std::vector<u8> d(n);
  // Since 37 is odd, the 256 bytes of a run all differ. The last term shifts each further run, so
  // byte 256 is seed + 101 rather than seed again and swapped 256-byte halves give different data.
  for (u32 i = 0; i < n; ++i) d[i] = static_cast<u8>(i * 37 + seed + (i >> 8) * 101);
  return d;
}

std::vector<u8> OneBit(u32 n, u32 byte, u32 bit) {
  std::vector<u8> d(n, 0);
  d[byte] = static_cast<u8>(1u << bit);
  return d;
}

using Bytes = std::vector<u8>;

TEST(MtkCodes, GetECCValKnownAnswers) {
  struct Case {
    const char* name;
    Bytes sector;
    Bytes code;
  } cases[] = {
      {"zeros", Bytes(512, 0), {0, 0, 0, 0}},
      {"bit 0 of byte 0", OneBit(512, 0, 0), {0xFF, 0x0F, 0, 0}},
      {"erased", Bytes(512, 0xFF), {0, 0, 0, 0}},
      {"bit 7 of byte 511", OneBit(512, 511, 7), {0x00, 0x00, 0xFF, 0x0F}},
      {"bit 3 of byte 1", OneBit(512, 1, 3), {0xF4, 0x0F, 0x0B, 0x00}},
  };
  for (const auto& c : cases) {
    // No expected code contains 0xAA, so a byte the function fails to write shows up as a
    // mismatch.
    u8 out[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    mtk::GetECCVal(c.sector.data(), out);
    EXPECT_EQ(Bytes(out, out + 4), c.code) << c.name;
  }
}

TEST(MtkCodes, GetECCValMatchesBitStatement) {
  for (u32 seed : {0u, 1u, 77u, 200u}) {
    const Bytes d = Distinct(512, seed);
    u32 o = 0, ones = 0;
    BitAddress(d, o, ones);
    // Each 1 bit adds its number to o and the 12-bit complement of it to e. Complements cancel in
    // pairs, so e differs from o only for an odd count: bit 11 alone gives o = 0x00B and e =
    // 0xFF4, stored low byte first as F4 0F 0B 00.
    const u32 e = ones % 2 ? o ^ 0xFFF : o;
    u8 out[4];
    mtk::GetECCVal(d.data(), out);
    EXPECT_EQ(Bytes(out, out + 4), (Bytes{u8(e), u8(e >> 8), u8(o), u8(o >> 8)})) << "seed " << seed;
  }
}

TEST(MtkCodes, Ecc2KnownAnswers) {
  u8 out3[3];
  mtk::make_ecc_256_ECC2(out3, Bytes(256, 0).data());
  EXPECT_EQ(Bytes(out3, out3 + 3), (Bytes{0x7F, 0xF7, 0xFF}));
  mtk::make_ecc_256_ECC2(out3, OneBit(256, 0, 0).data());
  EXPECT_EQ(Bytes(out3, out3 + 3), (Bytes{0x00, 0x07, 0xFF}));
  u8 out2[2];
  mtk::make_ecc_8_ECC2(out2, Bytes(8, 0).data());
  EXPECT_EQ(Bytes(out2, out2 + 2), (Bytes{0x7F, 0x7F}));
  mtk::make_ecc_8_ECC2(out2, OneBit(8, 0, 0).data());
  EXPECT_EQ(Bytes(out2, out2 + 2), (Bytes{0x00, 0x7F}));
}

TEST(MtkCodes, Ecc2MatchesBitStatement) {
  for (u32 seed : {3u, 90u, 255u}) {
    const Bytes d = Distinct(256, seed);
    u32 o = 0, ones = 0;
    BitAddress(d, o, ones);
    // Two 11-bit fields, 12 bits apart, stored high byte first, unlike GetECCVal. All zeros give
    // 0x7FF7FF, hence 7F F7 FF; bit 0 alone makes the count odd and clears the upper field, hence
    // 00 07 FF.
    const u32 w = (ones % 2 ? o : o ^ 0x7FF) << 12 | (o ^ 0x7FF);
    u8 out[3];
    mtk::make_ecc_256_ECC2(out, d.data());
    EXPECT_EQ(Bytes(out, out + 3), (Bytes{u8(w >> 16), u8(w >> 8), u8(w)})) << "256 bytes, seed " << seed;

    const Bytes e = Distinct(8, seed);
    BitAddress(e, o, ones);
    u8 out2[2];
    mtk::make_ecc_8_ECC2(out2, e.data());
    // Eight bytes have bit numbers 0 to 63 but the mask is seven bits wide, so bit 6 of the first
    // byte is set just for an even count of ones, and bit 6 of the second is always set.
    EXPECT_EQ(Bytes(out2, out2 + 2), (Bytes{u8(ones % 2 ? o : o ^ 0x7F), u8(o ^ 0x7F)})) << "8 bytes, seed " << seed;
  }
}

TEST(MtkCodes, XorTableIsByteParity) {
  for (u32 b = 0; b < 256; ++b) EXPECT_EQ(mtk::XORTable[b], __builtin_popcount(b) & 1) << "byte " << b;
}

// The spare forms put each code, the value and the sum at their places and
// leave every other spare byte alone.
TEST(MtkCodes, SpareLayouts) {
  const Bytes main = Distinct(2048, 5);
  auto code = [&](u32 sector) {
    Bytes c(4);
    mtk::GetECCVal(main.data() + 512 * sector, c.data());
    return c;
  };
  auto put = [](Bytes& sp, u32 at, const Bytes& v) { std::copy(v.begin(), v.end(), sp.begin() + at); };
  const Bytes image = Distinct(64, 9);

  Bytes large = image;
  mtk::SetSpareAreaValues(main.data(), large.data(), 64, true, false, 0);
  Bytes want = image;
  // The codes fill bytes 44 to 59 and must be in place before the sum, which covers them.
  for (u32 k = 0; k < 4; ++k) put(want, 44 + 4 * k, code(k));
  u32 sum = 0;
  // 31 little-endian 16-bit words cover bytes 0 to 61; only the low 16 bits of the total are kept,
  // in the last two bytes.
  for (u32 w = 0; w < 31; ++w) sum += want[2 * w] | want[2 * w + 1] << 8;
  want[62] = u8(sum);
  want[63] = u8(sum >> 8);
  EXPECT_EQ(large, want) << "code form, large page";

  Bytes fs = image;
  mtk::SetSpareAreaValues(main.data(), fs.data(), 64, true, true, 0x11223344);
  want = image;
  // The value goes in low byte first. This form codes sectors 0 and 1 only and has no sum, so
  // bytes 62 and 63 must stay the image's.
  put(want, 4, {0x44, 0x33, 0x22, 0x11});
  put(want, 8, code(0));
  put(want, 24, code(1));
  EXPECT_EQ(fs, want) << "file-system form, large page";

  Bytes small = Distinct(16, 1);
  want = small;
  mtk::SetSpareAreaValues(main.data(), small.data(), 16, false, false, 0);
  put(want, 8, code(0));
  sum = 0;
  // Seven words cover bytes 0 to 13, including the code at 8 to 11.
  for (u32 w = 0; w < 7; ++w) sum += want[2 * w] | want[2 * w + 1] << 8;
  want[14] = u8(sum);
  want[15] = u8(sum >> 8);
  EXPECT_EQ(small, want) << "code form, small page";

  Bytes smallFs = Distinct(16, 1);
  want = smallFs;
  mtk::SetSpareAreaValues(main.data(), smallFs.data(), 16, false, true, 7);
  put(want, 0, code(0));
  put(want, 12, {7, 0, 0, 0});
  EXPECT_EQ(smallFs, want) << "file-system form, small page";
}

TEST(MtkCodes, Version2SpareLayout) {
  const Bytes main = Distinct(2048, 8);
  const Bytes image = Distinct(64, 2);
  for (bool fsForm : {false, true}) {
    Bytes sp = image;
    mtk::SetSpareAreaValues_Ver2(main.data(), sp.data(), true, fsForm);
    Bytes want = image;
    // The expected bytes come from the same code functions, so this checks placement only; their
    // values rest on the Ecc2 tests. Sector 1 has base 24: halves at 24 and 27, and the code of
    // spare 16 to 23 at 30.
    for (u32 k = 0; k < (fsForm ? 2u : 4u); ++k) {
      const u32 base = 16 * k + 8;
      mtk::make_ecc_256_ECC2(want.data() + base, main.data() + 512 * k);
      mtk::make_ecc_256_ECC2(want.data() + base + 3, main.data() + 512 * k + 256);
      if (fsForm) mtk::make_ecc_8_ECC2(want.data() + base + 6, want.data() + base - 8);
    }
    EXPECT_EQ(sp, want) << (fsForm ? "file-system form" : "code form");
  }
  // File-system form: spare 14, 15 and 30, 31 code spare bytes 0-7 and 16-23.
  Bytes sp = image;
  mtk::SetSpareAreaValues_Ver2(main.data(), sp.data(), true, true);
  u8 c[2];
  mtk::make_ecc_8_ECC2(c, image.data());
  EXPECT_EQ(sp[14], c[0]);
  EXPECT_EQ(sp[15], c[1]);
  mtk::make_ecc_8_ECC2(c, image.data() + 16);
  EXPECT_EQ(sp[30], c[0]);
  EXPECT_EQ(sp[31], c[1]);
}

TEST(MtkCodes, SumLe32WrapsModulo2To32) {
  Bytes d(268, 0xFF);
  // 67 words of -1 add up to -67, which is 0xFFFFFFBD modulo 2 to the 32.
  EXPECT_EQ(mtk::SumLe32(d.data(), 67), 0xFFFFFFFFu * 67u);
  d.assign(268, 0);
  d[0] = 1;
  // Byte 267 is the top byte of word 66, the last one, so the result shows that both end words are
  // counted and read low byte first.
  d[267] = 0x80;
  EXPECT_EQ(mtk::SumLe32(d.data(), 67), 0x80000001u);
}

}  // namespace
