#include "bbm/EccGen.h"

#include <array>
#include <bit>

#include "frame/LM_Phapi.h"

uchar ecc_gen[3];

namespace {

constexpr const char* kSourceFile = "bbm/EccGen.cpp";

constexpr std::array<u8, 256> make_parity_table() {
  std::array<u8, 256> t{};
  for (u32 v = 0; v < 256; ++v) {
    u32 p = v;
    p ^= p >> 4;
    p ^= p >> 2;
    p ^= p >> 1;
    t[v] = static_cast<u8>(p & 1);
  }
  return t;
}
constexpr std::array<u8, 256> kParity = make_parity_table();

// Spreads the odd (bits 7, 5, 3, 1) or even (bits 6, 4, 2, 0) bits of a byte
// into a nibble, highest first.
constexpr std::array<u8, 256> make_pick_table(int first) {
  std::array<u8, 256> t{};
  for (u32 v = 0; v < 256; ++v) {
    u32 n = 0;
    for (int c = 0; c < 4; ++c) n |= ((v >> (first + 2 * c)) & 1u) << c;
    t[v] = static_cast<u8>(n);
  }
  return t;
}
constexpr std::array<u8, 256> kOddBits = make_pick_table(1);
constexpr std::array<u8, 256> kEvenBits = make_pick_table(0);

// The parity terms of one block: column parities of the XOR of all bytes,
// line parities from the indexes of the bytes of odd parity.
struct Terms {
  u32 col = 0;   // XOR of all bytes
  u32 line = 0;  // XOR of the indexes of the odd-parity bytes: LPk1 = bit k
  u32 odd = 0;   // parity of the whole block: LPk0 = odd ^ LPk1

  u32 lp1(int k) const { return (line >> k) & 1u; }
  u32 lp0(int k) const { return odd ^ lp1(k); }
  u32 cp(u32 mask) const { return kParity[col & mask]; }
  // CPm0 / CPm1 for m = 0, 1, 2.
  u32 cp0(int m) const { return cp(m == 0 ? 0x55 : m == 1 ? 0x33 : 0x0F); }
  u32 cp1(int m) const { return cp(m == 0 ? 0xAA : m == 1 ? 0xCC : 0xF0); }
};

Terms terms_of(const uchar* data, u32 count, u32 index_xor = 0) {
  Terms t;
  u32 col = 0, line = 0, odd = 0;
  for (u32 i = 0; i < count; ++i) {
    const u32 b = data[i];
    col ^= b;
    const u32 p = kParity[b];
    line ^= i & (0u - p);
    odd ^= p;
  }
  t.col = col;
  // Counting every index as i ^ x changes the XOR of the odd-parity indexes
  // by x once per odd-parity byte.
  t.line = line ^ (odd ? index_xor : 0);
  t.odd = odd;
  return t;
}

// The SmartMedia layout of the 24 terms of a 512-byte block.
void smartmedia_bytes(const Terms& t, uchar* out) {
  u32 b0 = 0, b1 = 0;
  for (int k = 0; k < 4; ++k) {
    b0 |= t.lp0(k) << (2 * k) | t.lp1(k) << (2 * k + 1);
    b1 |= t.lp0(k + 4) << (2 * k) | t.lp1(k + 4) << (2 * k + 1);
  }
  u32 b2 = t.lp0(8) | t.lp1(8) << 1;
  for (int m = 0; m < 3; ++m) b2 |= t.cp0(m) << (2 + 2 * m) | t.cp1(m) << (3 + 2 * m);
  out[0] = static_cast<uchar>(b0);
  out[1] = static_cast<uchar>(b1);
  out[2] = static_cast<uchar>(b2);
}

// One YAFFS code: its 20 terms by name.
struct YaffsCode {
  u32 lp0[8], lp1[8], cp0[3], cp1[3];
};

YaffsCode yaffs_code(const uchar* block) {
  const Terms t = terms_of(block, 256);
  YaffsCode c{};
  for (int k = 0; k < 8; ++k) {
    c.lp0[k] = t.lp0(k);
    c.lp1[k] = t.lp1(k);
  }
  for (int m = 0; m < 3; ++m) {
    c.cp0[m] = t.cp0(m);
    c.cp1[m] = t.cp1(m);
  }
  return c;
}

// Writes 256 16-bit words, given as 512 bytes with the low byte of each word
// at `lo` (0 or 1) of its pair, as the odd and even bit streams.
void split_bytes(const uchar* bytes, int lo, uchar* odd, uchar* even) {
  for (int i = 0; i < 256; ++i) {
    const u8 l = bytes[2 * i + lo];
    const u8 h = bytes[2 * i + (1 - lo)];
    odd[i] = static_cast<uchar>(kOddBits[h] << 4 | kOddBits[l]);
    even[i] = static_cast<uchar>(kEvenBits[h] << 4 | kEvenBits[l]);
  }
}

void imi6b_bytes(const uchar* bytes, int lo, uchar* out) {
  uchar streams[512];
  split_bytes(bytes, lo, streams, streams + 256);
  yaffs_ECCCalculate(streams, streams + 256, out);
}

}  // namespace

void EccGen3(const uchar* data, bool invert) {
  smartmedia_bytes(terms_of(data, 512), ecc_gen);
  if (invert) {
    for (uchar& b : ecc_gen) b = static_cast<uchar>(~b);
  }
}

void make_ecc_512(const uchar* data) { smartmedia_bytes(terms_of(data, 512, 3), ecc_gen); }

void EccGen_S(const uchar* data, uchar* out) {
  smartmedia_bytes(terms_of(data, 512), out);
  for (int i = 0; i < 3; ++i) out[i] = static_cast<uchar>(~out[i]);
}

void stream_split(const u16* words, uchar* odd, uchar* even) {
  split_bytes(reinterpret_cast<const uchar*>(words), 0, odd, even);
}

void yaffs_ECCCalculate(const uchar* a, const uchar* b, uchar* out) {
  const YaffsCode ca = yaffs_code(a);
  const YaffsCode cb = yaffs_code(b);
  // Four pairs per byte, block a's term in the higher bit of each pair.
  auto pairs = [](u32 a7, u32 b7, u32 a5, u32 b5, u32 a3, u32 b3, u32 a1, u32 b1) {
    return static_cast<uchar>(a7 << 7 | b7 << 6 | a5 << 5 | b5 << 4 | a3 << 3 | b3 << 2 | a1 << 1 | b1);
  };
  for (int i = 0; i < 8; ++i) out[i] = 0xFF;
  out[8] = pairs(ca.lp0[4], cb.lp0[4], ca.lp0[3], cb.lp0[3], ca.lp0[2], cb.lp0[2], ca.lp0[1], cb.lp0[1]);
  out[9] = pairs(ca.lp0[0], cb.lp0[0], ca.cp0[2], cb.cp0[2], ca.cp0[1], cb.cp0[1], ca.cp0[0], cb.cp0[0]);
  out[10] = pairs(ca.lp1[1], cb.lp1[1], ca.lp1[0], cb.lp1[0], ca.cp1[2], cb.cp1[2], ca.cp1[1], cb.cp1[1]);
  out[11] = pairs(ca.cp1[0], cb.cp1[0], ca.lp0[7], cb.lp0[7], ca.lp0[6], cb.lp0[6], ca.lp0[5], cb.lp0[5]);
  out[12] = pairs(0, 0, 0, 0, ca.lp1[7], cb.lp1[7], ca.lp1[6], cb.lp1[6]);
  out[13] = pairs(ca.lp1[5], cb.lp1[5], ca.lp1[4], cb.lp1[4], ca.lp1[3], cb.lp1[3], ca.lp1[2], cb.lp1[2]);
  out[14] = 0xFF;
  out[15] = 0xFF;
}

void EccGen_IMI6B(const u16* words, uchar* out) {
  imi6b_bytes(reinterpret_cast<const uchar*>(words), 0, out);
}

void ECC_Monahans_6BYTE(const uchar* data, uchar* out, uchar type) {
  if (type != 1 && type != 2) {
    LM_Phapi::ExceptionThrow(ERR_ASSERT, __LINE__, kSourceFile, "assert failed: type == 1 || type == 2");
    return;
  }
  uchar image[16];
  imi6b_bytes(data, type == 1 ? 0 : 1, image);
  static constexpr int kOrder[6] = {9, 8, 11, 10, 13, 12};
  for (int i = 0; i < 6; ++i) out[i] = image[kOrder[i]];
}

u32 make_ecc_512byte(const uchar* data) {
  const Terms t = terms_of(data, 512);
  u32 v = 0;
  for (int k = 1; k <= 8; ++k) v |= t.lp0(k) << (2 * (k - 1)) | t.lp1(k) << (2 * (k - 1) + 1);
  for (int m = 0; m < 3; ++m) v |= t.cp0(m) << (16 + 2 * m) | t.cp1(m) << (17 + 2 * m);
  v |= t.lp0(0) << 22 | t.lp1(0) << 23;
  return ~v & 0xFFFFFFu;
}

u16 make_ecc_3byte(const uchar* data) {
  const Terms t = terms_of(data, 3);
  u32 v = t.lp0(1) | t.lp1(1) << 1;
  for (int m = 0; m < 3; ++m) v |= t.cp0(m) << (2 + 2 * m) | t.cp1(m) << (3 + 2 * m);
  v |= t.lp0(0) << 8 | t.lp1(0) << 9;
  return static_cast<u16>(~v & 0x3FFu);
}

void ComputeECC_V1(const uchar* data, uchar* out) {
  auto parity = [](u32 v) { return static_cast<u32>(std::popcount(v) & 1); };
  u32 x = 0;
  u32 low = 0, high = 0;
  for (u32 i = 0; i < 512; ++i) {
    x ^= data[i];
    const u32 r = parity(data[i]);
    for (u32 k = 0; k < 9; ++k) {
      if (i & (1u << k)) {
        high ^= r << (3 + k);
      } else {
        low ^= r << (3 + k);
      }
    }
  }
  low |= parity(x & 0x55) | parity(x & 0x33) << 1 | parity(x & 0x0F) << 2;
  high |= parity(x & 0xAA) | parity(x & 0xCC) << 1 | parity(x & 0xF0) << 2;
  out[0] = static_cast<uchar>(~high >> 8);
  out[1] = static_cast<uchar>(~high);
  out[2] = static_cast<uchar>(~low >> 8);
  out[3] = static_cast<uchar>(~low);
}

void stm_ecc_gen(const uchar* chunk, bool big_endian_words, uchar* out) {
  // Bit k = 8p' + j of byte p' (p' = p ^ 3 for big-endian words): the column
  // terms are bits 0-2 of k, the line terms bits 3-11.
  const Terms t = terms_of(chunk, 512, big_endian_words ? 3 : 0);
  const auto pair = [](u32 set, u32 clear) { return set << 1 | clear; };
  const auto w = [&](int i) { return pair(t.lp1(i + 2), t.lp0(i + 2)); };  // W0 = line bit 2
  const auto c = [&](int i) { return i < 3 ? pair(t.cp1(i), t.cp0(i)) : pair(t.lp1(i - 3), t.lp0(i - 3)); };
  out[0] = static_cast<uchar>(w(1) << 6 | w(0) << 4 | c(4) << 2 | c(3));
  out[1] = static_cast<uchar>(w(5) << 6 | w(4) << 4 | w(3) << 2 | w(2));
  out[2] = static_cast<uchar>(c(2) << 6 | c(1) << 4 | c(0) << 2 | w(6));
}

uchar stm_afm_lp1617(const uchar* chunk) {
  return static_cast<uchar>(terms_of(chunk, 256).odd | terms_of(chunk + 256, 256).odd << 1);
}

namespace {
constexpr std::array<u32, 256> make_crc32_msb_table() {
  std::array<u32, 256> t{};
  for (u32 i = 0; i < 256; ++i) {
    u32 c = i << 24;
    for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
    t[i] = c;
  }
  return t;
}
constexpr std::array<u32, 256> kCrc32Msb = make_crc32_msb_table();
}  // namespace

const u32* crc32_msb_table() { return kCrc32Msb.data(); }

void EccGen3_Rotated(const uchar* data, uchar* out) {
  EccGen3(data, false);
  u32 v = u32(ecc_gen[0]) | u32(ecc_gen[1]) << 8 | u32(ecc_gen[2]) << 16;
  v = ~((v >> 6) | (v << 18)) & 0xFFFFFF;
  out[0] = static_cast<uchar>(v);
  out[1] = static_cast<uchar>(v >> 8);
  out[2] = static_cast<uchar>(v >> 16);
}
