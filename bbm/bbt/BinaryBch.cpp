#include "bbm/bbt/BinaryBch.h"

#include <cstring>

#include "frame/LM_Phapi.h"

namespace {

constexpr const char* kSourceFile = "bbm/bbt/BinaryBch.cpp";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Coefficient bits of a hexadecimal polynomial, bit i = x^i; answers the degree.
int parse_generator(const char* hex, std::array<u8, BinaryBch::MAX_PARITY_BITS + 1>& coef) {
  coef.fill(0);
  const std::size_t digits = std::strlen(hex);
  int degree = -1;
  for (std::size_t d = 0; d < digits; ++d) {
    const int v = hex_value(hex[digits - 1 - d]);
    for (int b = 0; b < 4 && v >= 0; ++b) {
      const std::size_t i = 4 * d + b;
      if ((v >> b) & 1) {
        if (i < coef.size()) coef[i] = 1;
        degree = static_cast<int>(i);
      }
    }
    if (v < 0) return -1;
  }
  return degree;
}

}  // namespace

BinaryBch::BinaryBch(const char* generator, BchBitOrder order) : m_r(0), m_order(order), m_words(1), m_table{} {
  std::array<u8, MAX_PARITY_BITS + 1> coef;
  build(coef.data(), parse_generator(generator, coef));
}

BinaryBch::BinaryBch(const int* generator, u32 r, BchBitOrder order)
    : m_r(0), m_order(order), m_words(1), m_table{} {
  std::array<u8, MAX_PARITY_BITS + 1> coef{};
  int degree = -1;
  for (u32 i = 0; i <= r && i <= MAX_PARITY_BITS; ++i) {
    coef[i] = generator[i] ? 1 : 0;
    if (coef[i]) degree = static_cast<int>(i);
  }
  build(coef.data(), r <= MAX_PARITY_BITS ? degree : -1);
}

void BinaryBch::build(const u8* coef, int degree) {
  if (degree < static_cast<int>(MIN_PARITY_BITS) || degree > static_cast<int>(MAX_PARITY_BITS)) {
    LM_Phapi::ExceptionThrow(ERR_ASSERT, __LINE__, kSourceFile, "assert failed: 32 <= r <= 256");
    return;
  }
  m_r = static_cast<u32>(degree);
  m_words = static_cast<int>((m_r + 63) / 64);
  const int width = 64 * m_words;

  // g(x) - x^r in register form. MSB-first: left-aligned, word 0 most
  // significant, container bit width-1-i = coefficient of x^(r-1-i).
  // LSB-first (reflected): word 0 least significant, bit i = x^(r-1-i).
  Reg g{};
  for (u32 i = 0; i < m_r; ++i) {
    if (!coef[m_r - 1 - i]) continue;
    const int pos = m_order == BchBitOrder::MSB_FIRST ? width - 1 - static_cast<int>(i) : static_cast<int>(i);
    const int word = m_order == BchBitOrder::MSB_FIRST ? m_words - 1 - pos / 64 : pos / 64;
    g[word] |= u64{1} << (pos % 64);
  }
  for (u32 v = 0; v < 256; ++v) {
    Reg r{};
    if (m_order == BchBitOrder::MSB_FIRST) {
      r[0] = u64{v} << 56;
      for (int bit = 0; bit < 8; ++bit) {
        const bool top = (r[0] >> 63) != 0;
        for (int w = 0; w < m_words; ++w) r[w] = r[w] << 1 | (w + 1 < m_words ? r[w + 1] >> 63 : 0);
        if (top) {
          for (int w = 0; w < m_words; ++w) r[w] ^= g[w];
        }
      }
    } else {
      r[0] = v;
      for (int bit = 0; bit < 8; ++bit) {
        const bool low = (r[0] & 1) != 0;
        for (int w = 0; w < m_words; ++w) r[w] = r[w] >> 1 | (w + 1 < m_words ? r[w + 1] << 63 : 0);
        if (low) {
          for (int w = 0; w < m_words; ++w) r[w] ^= g[w];
        }
      }
    }
    m_table[0][v] = r;
  }
  // One more zero byte through the register: shift by 8 and fold the byte
  // that leaves it back in.
  for (int k = 1; k < 4; ++k) {
    for (u32 v = 0; v < 256; ++v) {
      const Reg& p = m_table[k - 1][v];
      Reg r{};
    if (m_order == BchBitOrder::MSB_FIRST) {
        const Reg& t = m_table[0][p[0] >> 56];
        for (int w = 0; w < m_words; ++w) r[w] = (p[w] << 8 | (w + 1 < m_words ? p[w + 1] >> 56 : 0)) ^ t[w];
      } else {
        const Reg& t = m_table[0][p[0] & 0xFF];
        for (int w = 0; w < m_words; ++w) r[w] = (p[w] >> 8 | (w + 1 < m_words ? p[w + 1] << 56 : 0)) ^ t[w];
      }
      m_table[k][v] = r;
    }
  }
}

template <int NW>
void BinaryBch::run(const uchar* data, std::size_t length, Reg& reg) const {
  // Every register holds at least 32 bits, so four bytes fit its top (MSB-
  // first) or bottom (LSB-first) 32 bits.
  const auto& t0 = m_table[0];
  const auto& t1 = m_table[1];
  const auto& t2 = m_table[2];
  const auto& t3 = m_table[3];
  u64 r[NW];
  for (int w = 0; w < NW; ++w) r[w] = reg[w];
  std::size_t i = 0;
  if (m_order == BchBitOrder::MSB_FIRST) {
    for (; i + 4 <= length; i += 4) {
      const u32 x = static_cast<u32>(r[0] >> 32) ^
                    (u32{data[i]} << 24 | u32{data[i + 1]} << 16 | u32{data[i + 2]} << 8 | data[i + 3]);
      const u64* a = t3[x >> 24].data();
      const u64* b = t2[(x >> 16) & 0xFF].data();
      const u64* c = t1[(x >> 8) & 0xFF].data();
      const u64* d = t0[x & 0xFF].data();
      for (int w = 0; w < NW; ++w) {
        const u64 shifted = w + 1 < NW ? (r[w] << 32 | r[w + 1] >> 32) : r[w] << 32;
        r[w] = shifted ^ a[w] ^ b[w] ^ c[w] ^ d[w];
      }
    }
    for (; i < length; ++i) {
      const u64* t = t0[(r[0] >> 56) ^ data[i]].data();
      for (int w = 0; w < NW; ++w) r[w] = (w + 1 < NW ? (r[w] << 8 | r[w + 1] >> 56) : r[w] << 8) ^ t[w];
    }
  } else {
    for (; i + 4 <= length; i += 4) {
      const u32 x = static_cast<u32>(r[0]) ^
                    (u32{data[i]} | u32{data[i + 1]} << 8 | u32{data[i + 2]} << 16 | u32{data[i + 3]} << 24);
      const u64* a = t3[x & 0xFF].data();
      const u64* b = t2[(x >> 8) & 0xFF].data();
      const u64* c = t1[(x >> 16) & 0xFF].data();
      const u64* d = t0[x >> 24].data();
      for (int w = 0; w < NW; ++w) {
        const u64 shifted = w + 1 < NW ? (r[w] >> 32 | r[w + 1] << 32) : r[w] >> 32;
        r[w] = shifted ^ a[w] ^ b[w] ^ c[w] ^ d[w];
      }
    }
    for (; i < length; ++i) {
      const u64* t = t0[(r[0] ^ data[i]) & 0xFF].data();
      for (int w = 0; w < NW; ++w) r[w] = (w + 1 < NW ? (r[w] >> 8 | r[w + 1] << 56) : r[w] >> 8) ^ t[w];
    }
  }
  for (int w = 0; w < NW; ++w) reg[w] = r[w];
}

void BinaryBch::Parity(const uchar* data, std::size_t length, uchar* parity) const {
  Reg reg{};
  switch (m_words) {
    case 1: run<1>(data, length, reg); break;
    case 2: run<2>(data, length, reg); break;
    case 3: run<3>(data, length, reg); break;
    default: run<4>(data, length, reg); break;
  }
  // MSB-first: the register's bytes from the top; LSB-first: from the bottom.
  const u32 bytes = ParityBytes();
  for (u32 j = 0; j < bytes; ++j) {
    if (m_order == BchBitOrder::MSB_FIRST) {
      parity[j] = static_cast<uchar>(reg[j / 8] >> (56 - 8 * (j % 8)));
    } else {
      parity[j] = static_cast<uchar>(reg[j / 8] >> (8 * (j % 8)));
    }
  }
}

// ---- the codes the schemes use.

const BinaryBch& bch_m13_t4() {
  static const BinaryBch code("14523043AB86AB", BchBitOrder::MSB_FIRST);
  return code;
}

const BinaryBch& bch_m13_t4_2e91() {
  static const BinaryBch code("1381A10BDA2D8F", BchBitOrder::MSB_FIRST);
  return code;
}

const BinaryBch& bch_m13_t8() {
  static const BinaryBch code("115F914E07B0C138741C5C4FB23", BchBitOrder::MSB_FIRST);
  return code;
}

const BinaryBch& bch_m13_t8_lsb() {
  static const BinaryBch code("115F914E07B0C138741C5C4FB23", BchBitOrder::LSB_FIRST);
  return code;
}

void bch_m13_t8_lsb_le(const uchar* data, std::size_t length, uchar* parity) {
  uchar lsb[13];
  bch_m13_t8_lsb().Parity(data, length, lsb);
  for (int j = 0; j < 13; ++j) {
    uchar b = lsb[12 - j], r = 0;
    for (int i = 0; i < 8; ++i) r = static_cast<uchar>(r | ((b >> i) & 1) << (7 - i));
    parity[j] = r;
  }
}

const BinaryBch& bch_m13_t4_25af_lsb() {
  static const BinaryBch code("1000061B19E2E9", BchBitOrder::LSB_FIRST);
  return code;
}

const BinaryBch& bch_m14_t4() {
  static const BinaryBch code("1B98B3A06375B75", BchBitOrder::MSB_FIRST);
  return code;
}

void bch_l5000_parity(uchar* parity, const uchar* data, int length) {
  // The code's message work area holds 4,096 bits: never code beyond it.
  if (length < 0 || length > 512) {
    LM_Phapi::ExceptionThrow(ERR_ASSERT, __LINE__, kSourceFile, "assert failed: length <= 512");
    return;
  }
  bch_m13_t4().Parity(data, static_cast<std::size_t>(length), parity);
}

void BCH_4bits_m13(const uchar* message, uchar* parity, int message_length, int parity_length) {
  if (message_length < 0 || parity_length < 7) {
    LM_Phapi::ExceptionThrow(ERR_ASSERT, __LINE__, kSourceFile,
                             "assert failed: message_length >= 0 && parity_length >= 7");
    return;
  }
  bch_m13_t4_2e91().Parity(message, static_cast<std::size_t>(message_length & ~1), parity);
  for (int i = 7; i < parity_length; ++i) parity[i] = 0;
}

void bch_imx51_8byte(const uchar* data, uchar* parity) {
  // The controller reads each 16-bit unit second byte first, inverted.
  uchar message[520];
  for (int i = 0; i < 520; i += 2) {
    message[i] = static_cast<uchar>(~data[i + 1]);
    message[i + 1] = static_cast<uchar>(~data[i]);
  }
  uchar v[8] = {};
  bch_m13_t4().Parity(message, sizeof message, v);
  for (uchar& b : v) b = static_cast<uchar>(~b);  // parity inverted, then twelve 1 bits
  for (int i = 0; i < 8; i += 2) {
    parity[i] = v[i + 1];
    parity[i + 1] = v[i];
  }
}

void bch_icera_parity_bytes(const uchar* data, int length, uchar* parity) {
  // The largest message of the code is 8,139 bits: 1,017 bytes and 3 bits.
  constexpr int kMaxBits = 8139;
  if (length < 0) length = 0;
  const BinaryBch& code = bch_m13_t4_25af_lsb();
  uchar p[7];
  if (8 * length <= kMaxBits) {
    code.Parity(data, static_cast<std::size_t>(length), p);
  } else {
    // Whole bytes through the table, then the last 3 bits bit-serially on
    // the reflected register (F = the bit reversal of g(x) - x^52).
    code.Parity(data, kMaxBits / 8, p);
    u64 s = 0;
    for (int j = 6; j >= 0; --j) s = s << 8 | p[j];
    constexpr u64 kF = 0x974798D860000ull;
    const u32 tail = data[kMaxBits / 8];
    for (int b = 0; b < kMaxBits % 8; ++b) {
      const u64 f = (s ^ (tail >> b)) & 1;
      s >>= 1;
      if (f) s ^= kF;
    }
    for (int j = 0; j < 7; ++j) p[j] = static_cast<uchar>(s >> (8 * j));
  }
  for (int j = 0; j < 7; ++j) parity[j] = p[j];
  parity[7] = 0;
}

void bch_icera_parity(const u32* words, int length, u32* parity) {
  // Words are values: byte 4w + q of the message is bits 8q..8q+7 of word w.
  if (length < 0) length = 0;
  // Bytes beyond 1,018 are cut off anyway.
  const int bytes = length > 1018 ? 1018 : length;
  uchar message[1018];
  for (int i = 0; i < bytes; ++i) message[i] = static_cast<uchar>(words[i / 4] >> (8 * (i % 4)));
  uchar p[8];
  bch_icera_parity_bytes(message, bytes, p);
  parity[0] = u32{p[0]} | u32{p[1]} << 8 | u32{p[2]} << 16 | u32{p[3]} << 24;
  parity[1] = u32{p[4]} | u32{p[5]} << 8 | u32{p[6]} << 16;
}

// ---- the BTSS table encoder record.

void build_bch_encoder(codeparams* cp) {
  static constexpr uchar kGenerator[13] = {0x15, 0xF9, 0x14, 0xE0, 0x7B, 0x0C, 0x13,
                                           0x87, 0x41, 0xC5, 0xC4, 0xFB, 0x23};
  cp->m = 13;
  cp->t = 8;
  cp->two_t = 16;
  cp->r = 104;
  cp->k = 4096;
  cp->n = 4200;
  cp->parity_bytes = 13;
  cp->order = 8191;
  std::memcpy(cp->generator, kGenerator, sizeof kGenerator);
  cp->lut_entries = 256;
  cp->lut_entry_bytes = 13;
  cp->lut_bits_per_step = 8;
  // T[v] is the parity of the one-byte message v.
  for (int v = 0; v < 256; ++v) {
    const uchar b = static_cast<uchar>(v);
    bch_m13_t8().Parity(&b, 1, cp->_encode_LUT_data[v]);
  }
}

void initialize_BCH(codeparams* cp, decparams* /*dp*/) { build_bch_encoder(cp); }

void bch_compute_checks(const codeparams* cp, const uchar* data, uchar* parity) {
  uchar r[13] = {};
  const int bytes = cp->k / 8;
  for (int i = 0; i < bytes; ++i) {
    const uchar* t = cp->_encode_LUT_data[r[0] ^ data[i]];
    for (int j = 0; j < 12; ++j) r[j] = r[j + 1] ^ t[j];
    r[12] = t[12];
  }
  std::memcpy(parity, r, sizeof r);
}

void free_bch_encoder(codeparams* /*cp*/) {}

int gfmul_explicit(int a, int b) {
  u32 x = static_cast<u32>(a) & 0x1FFF, y = static_cast<u32>(b) & 0x1FFF, p = 0;
  while (y) {
    if (y & 1) p ^= x;
    y >>= 1;
    x <<= 1;
    if (x & 0x2000) x ^= 0x201B;
  }
  return static_cast<int>(p);
}

int gfpow_explicit(int a, int i) {
  int e = i % 8191;
  if (e < 0) e += 8191;
  int result = 1, base = a;
  while (e) {
    if (e & 1) result = gfmul_explicit(result, base);
    base = gfmul_explicit(base, base);
    e >>= 1;
  }
  return result;
}

int alphapower_explicit(int i) { return gfpow_explicit(2, i); }

int make_gf_tables(int m) { return m == 13 ? 0 : -1; }
int make_gf_explicit(int m) { return m == 13 ? 0 : -1; }
int build_gf(int m) { return m == 13 ? 0 : -1; }
void free_gf_tables() {}

void xor_chunks_n(const uchar* a, const uchar* b, uchar* out, int bits) {
  for (int i = 0; i < (bits + 7) / 8; ++i) out[i] = static_cast<uchar>(a[i] ^ b[i]);
}

void shift_chunkarray_left(const uchar* src, int shift, uchar* dst, int bits) {
  const int n = (bits + 7) / 8;
  const int bytes = shift / 8, rest = shift % 8;
  for (int i = 0; i < n; ++i) {
    const int s = i + bytes;
    const u32 hi = s < n ? src[s] : 0;
    const u32 lo = s + 1 < n ? src[s + 1] : 0;
    dst[i] = static_cast<uchar>(rest ? (hi << rest | lo >> (8 - rest)) : hi);
  }
}

void shift_chunkarray_left_limited(const uchar* src, int shift, uchar* dst, int bits) {
  shift_chunkarray_left(src, shift & 7, dst, bits);
}
