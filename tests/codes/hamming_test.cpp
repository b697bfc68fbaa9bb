// The shared Hamming codes: SmartMedia 512-byte code, YAFFS, the two-stream
// 16-bit code and the i.MX controller's inverted codes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bbm/EccGen.h"
#include "codes_support.h"

using namespace codes_test;

namespace {

std::vector<u8> zeros_with(std::size_t n, std::size_t at, u8 value) {
  std::vector<u8> v(n, 0);
  v[at] = value;
  return v;
}

std::string eccgen3(const std::vector<u8>& d, bool invert) {
  EccGen3(d.data(), invert);
  return hex(ecc_gen, 3);
}

std::string make512(const std::vector<u8>& d) {
  make_ecc_512(d.data());
  return hex(ecc_gen, 3);
}

// Words as the 8-bit bus stores them: byte 2i is the low byte of word i.
std::vector<u16> as_words(const std::vector<u8>& bytes) {
  std::vector<u16> w(bytes.size() / 2);
  std::memcpy(w.data(), bytes.data(), bytes.size());
  return w;
}

std::string imi6b(const std::vector<u8>& bytes) {
  const std::vector<u16> w = as_words(bytes);
  u8 out[16];
  EccGen_IMI6B(w.data(), out);
  return hex(out, 16);
}

std::string monahans(const std::vector<u8>& d, u8 type) {
  u8 out[6];
  ECC_Monahans_6BYTE(d.data(), out, type);
  return hex(out, 6);
}

}  // namespace

TEST(EccGen3, KnownAnswers) {
  struct Row {
    const char* name;
    std::vector<u8> data;
    bool invert;
    const char* expected;
  } rows[] = {
      {"all 0xFF", std::vector<u8>(512, 0xFF), false, "00 00 00"},
      {"all 0x00", std::vector<u8>(512, 0x00), false, "00 00 00"},
      {"all 0xFF inverted", std::vector<u8>(512, 0xFF), true, "FF FF FF"},
      {"byte 0 = 01", zeros_with(512, 0, 0x01), false, "55 55 55"},
      {"byte 0 = 01 inverted", zeros_with(512, 0, 0x01), true, "AA AA AA"},
      {"byte 511 = 01", zeros_with(512, 511, 0x01), false, "AA AA 56"},
      {"LCG(512)", lcg(512), false, "33 3F 3C"},
      {"LCG(512) inverted", lcg(512), true, "CC C0 C3"},
  };
  for (const Row& r : rows) EXPECT_EQ(eccgen3(r.data, r.invert), r.expected) << r.name;
}

TEST(EccGen3, EccGenSIsInvertedCodeAndLeavesEccGenAlone) {
  const std::vector<u8> d = lcg(512);
  ecc_gen[0] = 0x12, ecc_gen[1] = 0x34, ecc_gen[2] = 0x56;
  u8 out[4] = {0, 0, 0, 0xA5};
  EccGen_S(d.data(), out);
  EXPECT_EQ(hex(out, 4), "CC C0 C3 A5");
  EXPECT_EQ(hex(ecc_gen, 3), "12 34 56");
}

TEST(EccGen3, SingleBitSweepSetsItsPositionTerms) {
  // Bit j of byte i: byte 0/1 hold LPk1 where index bit k is set else LPk0,
  // byte 2 the same for k = 8 and the column terms of j.
  for (u32 i : {0u, 1u, 2u, 170u, 255u, 256u, 341u, 511u}) {
    for (u32 j = 0; j < 8; ++j) {
      std::vector<u8> d(512, 0);
      d[i] = static_cast<u8>(1u << j);
      u32 want = 0;
      for (u32 k = 0; k < 9; ++k) want |= 1u << (2 * k + ((i >> k) & 1));
      for (u32 m = 0; m < 3; ++m) want |= 1u << (18 + 2 * m + ((j >> m) & 1));
      EccGen3(d.data(), false);
      const u32 got = ecc_gen[0] | ecc_gen[1] << 8 | ecc_gen[2] << 16;
      EXPECT_EQ(got, want) << std::hex << "byte " << i << " bit " << j;
    }
  }
}

TEST(MakeEcc512, CountsBytesOfEachWordFromTheLast) {
  EXPECT_EQ(make512(zeros_with(512, 0, 0x01)), "5A 55 55");  // byte 0 counts as index 3
  EXPECT_EQ(make512(std::vector<u8>(512, 0xFF)), "00 00 00");
  // Only LP00/LP01 and LP10/LP11 change places against EccGen3.
  const std::vector<u8> d = lcg(512);
  EccGen3(d.data(), false);
  const u8 e0 = ecc_gen[0], e1 = ecc_gen[1], e2 = ecc_gen[2];
  make_ecc_512(d.data());
  const u8 swapped = static_cast<u8>((e0 & 0xF0) | (e0 & 0x05) << 1 | (e0 & 0x0A) >> 1);
  EXPECT_EQ(hex(ecc_gen, 3), hex(std::vector<u8>{swapped, e1, e2}));
}

TEST(StreamSplit, OddAndEvenBitsOfLittleEndianWords) {
  std::vector<u8> bytes(512, 0);
  bytes[0] = 0x00, bytes[1] = 0x80;  // word 0 = 0x8000: bit 15 only
  bytes[2] = 0x55, bytes[3] = 0xAA;  // word 1 = 0xAA55
  const std::vector<u16> w = as_words(bytes);
  std::vector<u8> odd(256, 0xEE), even(256, 0xEE);
  stream_split(w.data(), odd.data(), even.data());
  EXPECT_EQ(odd[0], 0x80);
  EXPECT_EQ(even[0], 0x00);
  EXPECT_EQ(odd[1], 0xF0);   // bits 15, 13, 11, 9 set; 7, 5, 3, 1 clear
  EXPECT_EQ(even[1], 0x0F);  // bits 14..8 clear; 6, 4, 2, 0 set
  EXPECT_EQ(odd[255], 0x00);
  EXPECT_EQ(even[255], 0x00);
}

TEST(Yaffs, KnownAnswers) {
  const std::vector<u8> l = lcg(512);
  u8 out[16];
  yaffs_ECCCalculate(l.data(), l.data() + 256, out);
  EXPECT_EQ(hex(out, 16), "FF FF FF FF FF FF FF FF 44 7A 1E 8A 02 91 FF FF");
  const std::vector<u8> a = zeros_with(256, 0, 0x01), b(256, 0);
  yaffs_ECCCalculate(a.data(), b.data(), out);
  EXPECT_EQ(hex(out, 16), "FF FF FF FF FF FF FF FF AA AA 00 2A 00 00 FF FF");
  // Block b's terms sit in the lower bit of every pair.
  yaffs_ECCCalculate(b.data(), a.data(), out);
  EXPECT_EQ(hex(out + 8, 6), "55 55 00 15 00 00");
}

TEST(EccGenIMI6B, KnownAnswers) {
  EXPECT_EQ(imi6b(std::vector<u8>(512, 0)), "FF FF FF FF FF FF FF FF 00 00 00 00 00 00 FF FF");
  EXPECT_EQ(imi6b(lcg(512)).substr(24, 17), "9D D2 8B 7E 00 58");
}

TEST(EccMonahans6Byte, KnownAnswers) {
  struct Row {
    const char* name;
    std::vector<u8> data;
    u8 type;
    const char* expected;
  } rows[] = {
      {"LCG type 1", lcg(512), 1, "D2 9D 7E 8B 58 00"},
      {"LCG type 2", lcg(512), 2, "E2 9D 7E 87 58 00"},
      {"byte 0 = 01 type 1", zeros_with(512, 0, 0x01), 1, "55 55 15 00 00 00"},
      {"byte 0 = 01 type 2", zeros_with(512, 0, 0x01), 2, "45 55 15 04 00 00"},
      {"byte 1 = 80 type 1", zeros_with(512, 1, 0x80), 1, "80 AA AA 0A 00 00"},
      {"all 0xFF", std::vector<u8>(512, 0xFF), 1, "00 00 00 00 00 00"},
  };
  for (const Row& r : rows) EXPECT_EQ(monahans(r.data, r.type), r.expected) << r.name;
}

class EccMonahansErrors : public HostErrors {};

TEST_F(EccMonahansErrors, UnknownTypeIsRejected) {
  const std::vector<u8> d(512, 0);
  u8 out[6] = {1, 2, 3, 4, 5, 6};
  const HostError e = expect_error([&] { ECC_Monahans_6BYTE(d.data(), out, 3); });
  EXPECT_EQ(e.code, ERR_ASSERT);
  EXPECT_EQ(e.file, "bbm/EccGen.cpp");
  EXPECT_EQ(hex(out, 6), "01 02 03 04 05 06");
}

TEST(ImxHamming, InvertedCodesOfErasedAndSingleBitData) {
  EXPECT_EQ(make_ecc_512byte(std::vector<u8>(512, 0).data()), 0xFFFFFFu);
  EXPECT_EQ(make_ecc_512byte(std::vector<u8>(512, 0xFF).data()), 0xFFFFFFu);
  const u8 zero3[3] = {0, 0, 0};
  EXPECT_EQ(make_ecc_3byte(zero3), 0x03FFu);
  // Bit j of byte i clears one bit of each pair: the one its index bit names.
  for (u32 i : {0u, 1u, 2u, 3u, 300u, 511u}) {
    for (u32 j : {0u, 5u, 7u}) {
      std::vector<u8> d(512, 0);
      d[i] = static_cast<u8>(1u << j);
      u32 toggled = 0;
      for (u32 k = 1; k <= 8; ++k) toggled |= 1u << (2 * (k - 1) + ((i >> k) & 1));
      for (u32 m = 0; m < 3; ++m) toggled |= 1u << (16 + 2 * m + ((j >> m) & 1));
      toggled |= 1u << (22 + (i & 1));
      EXPECT_EQ(make_ecc_512byte(d.data()), 0xFFFFFFu ^ toggled) << "byte " << i << " bit " << j;
    }
  }
  const u8 three[3] = {0, 0, 0x80};  // index 2: bit 1 set, bit 0 clear; bit 7
  EXPECT_EQ(make_ecc_3byte(three), 0x03FFu ^ (1u << 1 | 1u << 3 | 1u << 5 | 1u << 7 | 1u << 8));
}

// The MPF MECC code: erased data gives FF FF FF FF; one set bit shows in the
// column parities of its bit position and the row parities of its byte index.
TEST(ComputeEccV1, KnownAnswers) {
  struct Row {
    const char* name;
    u32 byte;
    u8 value;
    const char* code;
  };
  const Row rows[] = {
      {"erased", 0, 0xFF, "FF FF FF FF"},
      // x = 0x01: low bits 0-2 set; byte 0 has every index bit clear: low bits 3-11.
      {"bit 0 of byte 0", 0, 0x01, "FF FF F0 00"},
      // x = 0x80: high bits 0-2 set; byte 511 has every index bit set: high bits 3-11.
      {"bit 7 of byte 511", 511, 0x80, "F0 00 FF FF"},
  };
  for (const auto& r : rows) {
    std::vector<u8> d(512, r.value == 0xFF ? 0xFF : 0x00);
    d[r.byte] = r.value;
    u8 out[4];
    ComputeECC_V1(d.data(), out);
    EXPECT_EQ(hex(out, 4), r.code) << r.name;
  }
}
