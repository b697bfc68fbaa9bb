// The binary BCH spare codes: each target's variant against known answers, the
// table encoder against a bit-serial division, and the error paths.
#include <gtest/gtest.h>

#include <vector>

#include "bbm/bbt/BinaryBch.h"
#include "bbm/bbt/Crc32.h"
#include "codes_support.h"

using namespace codes_test;

namespace {

// Bit-serial division as the codes define it: R = 0; per message bit d,
// f = R[r-1] ^ d, R <<= 1, R ^= g - x^r when f. Register bit i = x^i.
std::vector<u8> serial_remainder(const std::vector<int>& msg_bits, const char* generator_hex, int r) {
  std::vector<int> g(r + 1, 0);
  const std::string hexs = generator_hex;
  for (std::size_t d = 0; d < hexs.size(); ++d) {
    const int v = std::stoi(hexs.substr(hexs.size() - 1 - d, 1), nullptr, 16);
    for (int b = 0; b < 4; ++b) {
      if (4 * d + b <= static_cast<std::size_t>(r)) g[4 * d + b] = (v >> b) & 1;
    }
  }
  std::vector<int> reg(r, 0);
  for (int d : msg_bits) {
    const int f = reg[r - 1] ^ d;
    for (int i = r - 1; i > 0; --i) reg[i] = reg[i - 1] ^ (f & g[i]);
    reg[0] = f & g[0];
  }
  // MSB-first packing: x^(r-1) first, each byte from bit 7.
  std::vector<u8> out((r + 7) / 8, 0);
  for (int i = 0; i < r; ++i) {
    if (reg[r - 1 - i]) out[i / 8] |= static_cast<u8>(0x80 >> (i % 8));
  }
  return out;
}

std::vector<int> bits_msb(const std::vector<u8>& d) {
  std::vector<int> v;
  for (u8 b : d) {
    for (int i = 7; i >= 0; --i) v.push_back((b >> i) & 1);
  }
  return v;
}

std::vector<int> bits_lsb(const std::vector<u8>& d) {
  std::vector<int> v;
  for (u8 b : d) {
    for (int i = 0; i < 8; ++i) v.push_back((b >> i) & 1);
  }
  return v;
}

u8 reverse_bits(u8 b) {
  u8 r = 0;
  for (int i = 0; i < 8; ++i) r |= static_cast<u8>(((b >> i) & 1) << (7 - i));
  return r;
}

std::string parity(const BinaryBch& code, const std::vector<u8>& d) {
  std::vector<u8> out(code.ParityBytes(), 0xEE);
  code.Parity(d.data(), d.size(), out.data());
  return hex(out);
}

// The skip-partition-table packing: x^(8j + i) in bit i of byte j.
std::string lsb_le(const std::vector<u8>& d) {
  std::vector<u8> p(13);
  bch_m13_t8_lsb_le(d.data(), d.size(), p.data());
  return hex(p);
}

std::string l5000(const std::vector<u8>& d) {
  u8 p[7];
  bch_l5000_parity(p, d.data(), static_cast<int>(d.size()));
  return hex(p, 7);
}

std::string bch4_m13(const std::vector<u8>& d, int field) {
  std::vector<u8> p(field, 0xEE);
  BCH_4bits_m13(d.data(), p.data(), static_cast<int>(d.size()), field);
  return hex(p);
}

std::string imx51(const std::vector<u8>& d) {
  u8 p[8];
  bch_imx51_8byte(d.data(), p);
  return hex(p, 8);
}

std::string icera(const std::vector<u8>& d) {
  u8 p[8];
  bch_icera_parity_bytes(d.data(), static_cast<int>(d.size()), p);
  return hex(p, 8);
}

std::string btss(const std::vector<u8>& d) {
  static const codeparams cp = [] {
    codeparams c{};
    build_bch_encoder(&c);
    return c;
  }();
  u8 p[13];
  bch_compute_checks(&cp, d.data(), p);
  return hex(p, 13);
}

std::vector<u8> with_ff_tail(std::vector<u8> d, std::size_t n) {
  d.insert(d.end(), n, 0xFF);
  return d;
}

std::vector<u8> last_bit(std::size_t n) {
  std::vector<u8> d(n, 0);
  d[n - 1] = 0x01;
  return d;
}

}  // namespace

TEST(BinaryBch, KnownAnswers) {
  const std::vector<u8> abc = {'a', 'b', 'c'};
  // Sector 0 and the 29-byte extra field of the L5000 signature page.
  std::vector<u8> signature(512, 0xFF);
  signature[3] = 0x00;
  signature[28] = signature[29] = 0xBB;
  signature[30] = signature[31] = 0xAC;
  std::vector<u8> first_lsb(512, 0);
  first_lsb[0] = 0x01;
  struct Row {
    const char* name;
    std::string got;
    const char* expected;
  } rows[] = {
      {"L5000 0xFF", l5000(std::vector<u8>(512, 0xFF)), "D7 EC 33 C6 69 53 80"},
      {"L5000 abc", l5000(abc), "86 94 10 26 25 40 C0"},
      {"L5000 last bit", l5000(last_bit(512)), "45 23 04 3A B8 6A B0"},
      {"L5000 LCG", l5000(lcg(512)), "58 DC C7 90 37 B4 B0"},
      {"L5000 zero", l5000(std::vector<u8>(512, 0)), "00 00 00 00 00 00 00"},
      {"L5000 signature sector", l5000(signature), "9E 4B 78 80 5E 19 A0"},
      {"L5000 29-byte extra field", l5000(std::vector<u8>(29, 0xFF)), "13 42 A4 88 A1 01 D0"},
      {"BCH_4bits_m13 0xFF", bch4_m13(std::vector<u8>(512, 0xFF), 8), "E6 AB A8 AE 6F 98 90 00"},
      {"BCH_4bits_m13 zero", bch4_m13(std::vector<u8>(512, 0), 8), "00 00 00 00 00 00 00 00"},
      {"BTSS 0xFF", btss(std::vector<u8>(512, 0xFF)), "10 AE D1 F6 12 6C 65 3D 68 86 1A DB 4A"},
      {"BTSS LCG", btss(lcg(512)), "09 BD A2 7E 9A 4F AB A3 2E 96 45 87 59"},
      {"BTSS zero", btss(std::vector<u8>(512, 0)), "00 00 00 00 00 00 00 00 00 00 00 00 00"},
      {"i.MX28 0xFF", parity(bch_m13_t8_lsb(), std::vector<u8>(512, 0xFF)), "08 75 8B 6F 48 36 A6 BC 16 61 58 DB 52"},
      {"i.MX28 first bit", parity(bch_m13_t8_lsb(), first_lsb), "19 9F 9D B0 D8 5A EA C5 3B A3 E8 6D F7"},
      {"i.MX28 LCG", parity(bch_m13_t8_lsb(), lcg(512)), "E9 54 EA A5 C9 CD 32 80 55 49 88 EF 95"},
      {"i.MX28 zero", parity(bch_m13_t8_lsb(), std::vector<u8>(512, 0)), "00 00 00 00 00 00 00 00 00 00 00 00 00"},
      {"Skip partition table 0xFF", lsb_le(std::vector<u8>(515, 0xFF)), "C5 27 B4 B1 FF F9 D5 AA 7B F6 F9 83 43"},
      {"Skip partition table first bit", lsb_le(first_lsb), "EF B6 17 C5 DC A3 57 5A 1B 0D B9 F9 98"},
      {"ICERA 528 0xFF", icera(std::vector<u8>(528, 0xFF)), "F8 1F 48 9E F8 77 0C 00"},
      {"ICERA 520 0xFF", icera(std::vector<u8>(520, 0xFF)), "B5 1F 3D 12 0A 4C 05 00"},
      {"ICERA LCG", icera(lcg(528)), "E0 CA 52 5C AD 52 07 00"},
      {"ICERA zero", icera(std::vector<u8>(528, 0)), "00 00 00 00 00 00 00 00"},
      {"i.MX51 0xFF", imx51(std::vector<u8>(520, 0xFF)), "FF FF FF FF FF FF FF FF"},
      {"i.MX51 zero", imx51(std::vector<u8>(520, 0x00)), "FB 9B 27 E6 89 1E FF CF"},
      {"HUMAX UBI LCG", parity(bch_m14_t4(), with_ff_tail(lcg(512), 9)), "72 99 AC 82 7E CB 96"},
      {"HUMAX UBI zero", parity(bch_m14_t4(), std::vector<u8>(521, 0)), "00 00 00 00 00 00 00"},
  };
  for (const Row& r : rows) EXPECT_EQ(r.got, r.expected) << r.name;
}

// The table division equals the bit-serial definition for every generator,
// in both bit orders, over buffers that tell the orders apart.
TEST(BinaryBch, TableDivisionEqualsBitSerialDivision) {
  struct Row {
    const char* name;
    const BinaryBch& code;
    const char* generator;
    bool lsb;
  } rows[] = {
      {"m13 t4", bch_m13_t4(), "14523043AB86AB", false},
      {"m13 t4 2E91", bch_m13_t4_2e91(), "1381A10BDA2D8F", false},
      {"m13 t8", bch_m13_t8(), "115F914E07B0C138741C5C4FB23", false},
      {"m13 t8 LSB", bch_m13_t8_lsb(), "115F914E07B0C138741C5C4FB23", true},
      {"m13 t4 25AF LSB", bch_m13_t4_25af_lsb(), "1000061B19E2E9", true},
      {"m14 t4", bch_m14_t4(), "1B98B3A06375B75", false},
  };
  for (const Row& r : rows) {
    const int bits = static_cast<int>(r.code.ParityBits());
    for (const auto& d : {lcg(515), ramp(37), last_bit(64), std::vector<u8>{0x80}}) {
      std::vector<u8> want = serial_remainder(r.lsb ? bits_lsb(d) : bits_msb(d), r.generator, bits);
      if (r.lsb) {
        // LSB-first packing: the same bit sequence, each byte filled from bit 0.
        for (u8& b : want) b = reverse_bits(b);
      }
      EXPECT_EQ(parity(r.code, d), hex(want)) << r.name << ", " << d.size() << " bytes";
    }
  }
}

TEST(BinaryBch, BtssRecordAndHelpers) {
  codeparams cp{};
  decparams dp{};
  initialize_BCH(&cp, &dp);
  EXPECT_EQ(cp.m, 13);
  EXPECT_EQ(cp.t, 8);
  EXPECT_EQ(cp.r, 104);
  EXPECT_EQ(cp.k, 4096);
  EXPECT_EQ(cp.n, 4200);
  EXPECT_EQ(cp.parity_bytes, 13);
  EXPECT_EQ(cp.order, 8191);
  EXPECT_EQ(hex(cp.generator, 13), "15 F9 14 E0 7B 0C 13 87 41 C5 C4 FB 23");
  EXPECT_EQ(hex(cp._encode_LUT_data[1], 13), hex(cp.generator, 13));  // T[1] = g(x) - x^104
  EXPECT_EQ(hex(cp._encode_LUT_data[0], 13), "00 00 00 00 00 00 00 00 00 00 00 00 00");
  EXPECT_EQ(gfmul_explicit(2, 0x1000), 0x001B);  // x * x^12 = x^4 + x^3 + x + 1
  EXPECT_EQ(alphapower_explicit(13), 0x001B);
  EXPECT_EQ(alphapower_explicit(8191), 1);
  EXPECT_EQ(gfpow_explicit(0x1234, 0), 1);
  EXPECT_EQ(gfpow_explicit(0x1234, 8191), 1);
  EXPECT_EQ(gfmul_explicit(gfpow_explicit(0x1234, 100), 0x1234), gfpow_explicit(0x1234, 101));
  EXPECT_EQ(make_gf_tables(13), 0);
  EXPECT_EQ(make_gf_explicit(14), -1);
  EXPECT_EQ(build_gf(12), -1);
  const u8 a[3] = {0xF0, 0x0F, 0xAA}, b[3] = {0xFF, 0xFF, 0xFF};
  u8 out[3] = {0, 0, 0x5A};
  xor_chunks_n(a, b, out, 12);  // two bytes
  EXPECT_EQ(hex(out, 3), "0F F0 5A");
  const u8 s[3] = {0x81, 0x42, 0x24};
  shift_chunkarray_left(s, 9, out, 24);
  EXPECT_EQ(hex(out, 3), "84 48 00");
  shift_chunkarray_left_limited(s, 0, out, 24);
  EXPECT_EQ(hex(out, 3), "81 42 24");
  shift_chunkarray_left_limited(s, 4, out, 24);
  EXPECT_EQ(hex(out, 3), "14 22 40");
}

TEST(BinaryBch, Bch4BitsM13IgnoresAnOddLastByteAndZeroFillsTheField) {
  std::vector<u8> odd = lcg(33);
  const std::vector<u8> even(odd.begin(), odd.end() - 1);
  EXPECT_EQ(bch4_m13(odd, 8), bch4_m13(even, 8));
  EXPECT_EQ(bch4_m13(even, 10).substr(0, 23), bch4_m13(even, 8));
  EXPECT_EQ(bch4_m13(even, 10).substr(23), " 00 00");
}

TEST(BinaryBch, IceraWordsFormAndLongMessages) {
  const std::vector<u8> d = lcg(528);
  std::vector<u32> words(132);
  for (std::size_t i = 0; i < d.size(); ++i) words[i / 4] |= u32{d[i]} << (8 * (i % 4));
  u32 p[2] = {};
  bch_icera_parity(words.data(), 528, p);
  EXPECT_EQ(p[0], 0x5C52CAE0u);
  EXPECT_EQ(p[1], 0x000752ADu);
  // Beyond 8,139 bits the message is cut there: bits 3-7 of byte 1,017 and
  // every later byte do not count.
  std::vector<u8> a = lcg(1100), b = a;
  b[1017] ^= 0xF8;
  for (std::size_t i = 1018; i < b.size(); ++i) b[i] ^= 0x5A;
  EXPECT_EQ(icera(a), icera(b));
  std::vector<u8> c = a;
  c[1017] ^= 0x04;
  EXPECT_NE(icera(a), icera(c));
  // Exactly the 8,139-bit message through the bit-serial definition.
  std::vector<int> bits = bits_lsb(std::vector<u8>(a.begin(), a.begin() + 1018));
  bits.resize(8139);
  std::vector<u8> want = serial_remainder(bits, "1000061B19E2E9", 52);
  for (u8& x : want) x = reverse_bits(x);
  want.push_back(0);
  EXPECT_EQ(icera(a), hex(want));
}

class BinaryBchErrors : public HostErrors {};

// The L5000 code's work area holds 4,096 message bits: a longer message is an
// error, never a write past the area.
TEST_F(BinaryBchErrors, L5000RejectsMessagesBeyond512Bytes) {
  const std::vector<u8> d = lcg(513);
  u8 p[7] = {1, 2, 3, 4, 5, 6, 7};
  for (int length : {513, 4096, -1}) {
    const HostError e = expect_error([&] { bch_l5000_parity(p, d.data(), length); });
    EXPECT_EQ(e.code, ERR_ASSERT) << length;
    EXPECT_EQ(e.text.rfind("assert failed: ", 0), 0u) << e.text;
    EXPECT_EQ(hex(p, 7), "01 02 03 04 05 06 07") << length;
  }
  EXPECT_NO_THROW(bch_l5000_parity(p, d.data(), 512));
}

TEST_F(BinaryBchErrors, Bch4BitsM13RejectsAShortParityField) {
  const std::vector<u8> d(512, 0);
  u8 p[6] = {};
  EXPECT_THROW(BCH_4bits_m13(d.data(), p, 512, 6), HostError);
}

TEST_F(BinaryBchErrors, GeneratorOutOfRange) {
  EXPECT_THROW(BinaryBch("1", BchBitOrder::MSB_FIRST), HostError);
  EXPECT_THROW(BinaryBch("80000001", BchBitOrder::LSB_FIRST), HostError);  // r = 31
  EXPECT_THROW(BinaryBch("1G3", BchBitOrder::MSB_FIRST), HostError);
  std::vector<int> big(300, 0);
  big[0] = big[299] = 1;
  EXPECT_THROW(BinaryBch(big.data(), 299, BchBitOrder::LSB_FIRST), HostError);
}

// The UBI CRC: reflected CRC-32 without the final inversion, so "123456789"
// gives the complement of the usual check value 0xCBF43926.
TEST(UbiCrc32, CheckValue) {
  const char* text = "123456789";
  EXPECT_EQ(crc32_reflected(0xFFFFFFFFu, reinterpret_cast<const uchar*>(text), 9), ~0xCBF43926u);
  EXPECT_EQ(crc32_table[1], 0x77073096u);
  EXPECT_EQ(crc32_reflected(0x12345678u, nullptr, 0), 0x12345678u);
}
