// Test support for the partition schemes with table pages: reference codes
// computed bit by bit as their definitions say (independent of the module's
// table-driven encoders), byte comparison with positions, and the scheme
// harness jobs of these schemes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "partition/partition_support.h"

namespace bbt_test {

using Bytes = std::vector<std::uint8_t>;
using testsupport::same_bytes;

// Binary BCH parity, MSB-first, bit-serial: `g` holds g(x) - x^r as bits
// (g[i] = coefficient of x^i); r parity bits into ceil(r/8) bytes. The
// register is kept in 64-bit words, bit i of the register = x^i.
inline Bytes bch_msb_parity(const std::uint8_t* data, std::size_t length, const std::vector<int>& g_bits, int r) {
  const int words = (r + 63) / 64;
  std::vector<std::uint64_t> reg(words, 0), g(words, 0);
  for (int i = 0; i < r; ++i)
    if (g_bits[i]) g[i / 64] |= std::uint64_t(1) << (i % 64);
  const int top = r - 1;
  for (std::size_t i = 0; i < length; ++i) {
    for (int bit = 7; bit >= 0; --bit) {
      const int d = (data[i] >> bit) & 1;
      const int f = int((reg[top / 64] >> (top % 64)) & 1) ^ d;
      for (int w = words - 1; w > 0; --w) reg[w] = (reg[w] << 1) | (reg[w - 1] >> 63);
      reg[0] <<= 1;
      if (top % 64 != 63) reg[top / 64] &= (std::uint64_t(1) << (top % 64 + 1)) - 1;
      if (f)
        for (int w = 0; w < words; ++w) reg[w] ^= g[w];
    }
  }
  Bytes out((r + 7) / 8, 0);
  for (int j = 0; j < r; ++j) {
    const int coef = r - 1 - j;  // written from x^(r-1) down
    if ((reg[coef / 64] >> (coef % 64)) & 1) out[j / 8] |= std::uint8_t(0x80 >> (j % 8));
  }
  return out;
}

// g(x) - x^r of a generator given in hexadecimal (bit i = x^i).
inline std::vector<int> generator_bits(const char* hex, int r) {
  std::vector<int> bits(r, 0);
  const std::string h(hex);
  int pos = 0;
  for (auto it = h.rbegin(); it != h.rend(); ++it, pos += 4) {
    const int v = std::stoi(std::string(1, *it), nullptr, 16);
    for (int b = 0; b < 4; ++b)
      if (pos + b < r && ((v >> b) & 1)) bits[pos + b] = 1;
  }
  return bits;
}

// t = 4 over GF(2^13) with 0x201B (the L5000 table code).
inline Bytes l5000_parity(const std::uint8_t* data, std::size_t length) {
  static const auto g = generator_bits("14523043AB86AB", 52);
  return bch_msb_parity(data, length, g, 52);
}
// t = 4 over GF(2^13) with 0x2E91, into an 8-byte field.
inline Bytes bch4_m13_parity(const std::uint8_t* data) {
  static const auto g = generator_bits("1381A10BDA2D8F", 52);
  Bytes p = bch_msb_parity(data, 512, g, 52);
  p.push_back(0);
  return p;
}
// t = 8 over GF(2^13) with 0x201B, 13 bytes.
inline Bytes bch8_parity(const std::uint8_t* data) {
  static const auto g = generator_bits("115F914E07B0C138741C5C4FB23", 104);
  return bch_msb_parity(data, 512, g, 104);
}

inline Bytes bytes_at(const std::uint8_t* p, std::size_t n) { return Bytes(p, p + n); }

// The host saw exactly one MisCompare: operation, socket mask, address 0, expected.
inline void expect_one_failure(const scheme_harness::SchemeHarness& h, u32 op, u8 mask, u16 expected) {
  const auto calls = h.miscompares();
  ASSERT_EQ(calls.size(), 1u) << "MisCompare calls";
  EXPECT_EQ(calls[0].op, op);
  EXPECT_EQ(calls[0].mask, mask) << "socket mask";
  EXPECT_EQ(calls[0].address, 0u);
  EXPECT_EQ(calls[0].expected, expected);
}

// A power-up that fails the sockets of `mask` alone (others go on) with
// `line` in the event log and one MisCompare.
inline void expect_failed_alone(scheme_harness::SchemeHarness& h, u8 mask, const std::string& line, u32 op,
                                u16 expected) {
  EXPECT_EQ(h.start(), 0);
  EXPECT_EQ(h.failed_sockets(), mask);
  EXPECT_TRUE(partition_test::logged(h, line)) << line;
  expect_one_failure(h, op, mask, expected);
}

inline Bytes hex_bytes(std::initializer_list<int> v) { return Bytes(v.begin(), v.end()); }

// ---- expected pages of each scheme, built from their layout rules ----------------

// The table page a socket with `bad` must carry, built from the layout rules
// with the reference code.
inline Bytes l5000_table_page(const std::vector<u32>& bad) {
  Bytes page(2112, 0xFF);
  for (u32 b : bad) page[519 * (b / 256) + 2 * (b % 256) + 1] = 0x3F;
  const Bytes sig = hex_bytes({0xBB, 0xBB, 0xAC, 0xAC});
  std::copy(sig.begin(), sig.end(), page.begin() + 2076 + 8);
  for (int s = 0; s < 4; ++s) {
    const Bytes p = l5000_parity(&page[519 * s], 512);
    std::copy(p.begin(), p.end(), page.begin() + 519 * s + 512);
  }
  const Bytes p = l5000_parity(&page[2076], 29);
  std::copy(p.begin(), p.end(), page.begin() + 2105);
  return page;
}

// The physical table page a socket with `bad` carries in copy j (0 main, 1 mirror).
inline Bytes bch4_phys_page(const std::vector<u32>& bad, int j, uchar version) {
  Bytes logical(2112, 0xFF);
  static const uchar kMask[4] = {0xFC, 0xF3, 0xCF, 0x3F};
  for (u32 b : bad) logical[b / 4] &= kMask[b % 4];
  std::memcpy(&logical[2048 + 56], j == 0 ? "Bbt0" : "1tbB", 4);
  logical[2048 + 60] = version;
  Bytes phys(2112, 0xFF);
  for (int k = 0; k < 4; ++k) {
    std::copy(logical.begin() + 512 * k, logical.begin() + 512 * k + 512, phys.begin() + 520 * k);
    const Bytes p = bch4_m13_parity(&logical[512 * k]);
    std::copy(p.begin(), p.end(), phys.begin() + 520 * k + 512);
  }
  std::copy(logical.begin() + 2080, logical.end(), phys.begin() + 2080);
  return phys;
}

// CRC-16 over 0x8005 from 0x4F4E, bit by bit from the most significant bit.
inline u16 crc16(const Bytes& data) {
  u32 crc = 0x4F4E;
  for (u8 byte : data) {
    for (int b = 7; b >= 0; --b) {
      const u32 top = ((crc >> 15) & 1) ^ ((byte >> b) & 1);
      crc = (crc << 1) & 0xFFFF;
      if (top) crc ^= 0x8005;
    }
  }
  return static_cast<u16>(crc);
}

inline Bytes list_page(const std::vector<u32>& bad) {
  Bytes page(2112, 0xFF);
  Bytes rec = {0xBA, 0xDD, 0xB1, 0x0C, u8(bad.size() >> 8), u8(bad.size())};
  for (u32 b : bad) {
    rec.push_back(u8(b >> 8));
    rec.push_back(u8(b));
  }
  const u16 crc = crc16(rec);
  rec.push_back(u8(crc));
  rec.push_back(u8(crc >> 8));
  std::copy(rec.begin(), rec.end(), page.begin());
  for (int s = 0; s < 4; ++s) {
    const Bytes p = bch8_parity(&page[512 * s]);
    std::copy(p.begin(), p.end(), page.begin() + 2048 + 4 + 14 * s);
  }
  return page;
}

inline Bytes stat_page(u32 n) {
  Bytes page(2112, 0xFF);
  const Bytes head = {'S', 'T', 'A', 'T', u8(n >> 8), u8(n), 0, 1, 0, 1, 0, 0, 0, 0, 0, 0};
  std::copy(head.begin(), head.end(), page.begin());
  std::fill(page.begin() + 1266, page.begin() + 1270, 0);
  const u16 crc = crc16(Bytes(page.begin(), page.begin() + 2020));
  page[2020] = u8(crc);
  page[2021] = u8(crc >> 8);
  for (int s = 0; s < 4; ++s) {
    const Bytes p = bch8_parity(&page[512 * s]);
    std::copy(p.begin(), p.end(), page.begin() + 2048 + 4 + 14 * s);
  }
  return page;
}

// Reference: GF(2^10) over 0x409 by shift and reduce, parity by long division.
inline u32 gf_mul(u32 a, u32 b) {
  u32 r = 0;
  for (; b; b >>= 1, a <<= 1) {
    if (a & 0x400) a ^= 0x409;
    if (b & 1) r ^= a;
  }
  return r;
}

inline Bytes reference_rs_parity(const u8* entries) {
  // g(x) from its roots a^1..a^8, lowest coefficient first.
  std::vector<u32> g = {1};
  u32 root = 1;
  for (int i = 1; i <= 8; ++i) {
    root = gf_mul(root, 2);
    std::vector<u32> next(g.size() + 1, 0);
    for (size_t j = 0; j < g.size(); ++j) {
      next[j + 1] ^= g[j];
      next[j] ^= gf_mul(g[j], root);
    }
    g = next;
  }
  // Remainder of m(x) x^8 mod g(x): the message with 8 zero symbols, reduced.
  std::vector<u32> w(entries, entries + 512);
  w.resize(520, 0);
  for (size_t i = 0; i < 512; ++i) {
    const u32 c = w[i];
    if (c == 0) continue;
    for (size_t j = 0; j <= 8; ++j) w[i + j] ^= gf_mul(c, g[8 - j]);
  }
  // w[512 + t] is the coefficient of x^(7 - t).
  Bytes out(10, 0);
  for (int k = 0; k < 8; ++k) {
    const u32 rk = w[519 - k];
    for (int bit = 0; bit < 10; ++bit)
      if (rk & (1u << bit)) out[(10 * k + bit) / 8] |= u8(1u << ((10 * k + bit) % 8));
  }
  return out;
}

// The table page socket `bad` gets from `image` for a block (Bbt0 when last).
inline Bytes mixed_table_page(const u8* image, const std::vector<u32>& bad, bool last) {
  Bytes page(image, image + 2112);
  std::memcpy(&page[514], last ? "Bbt0" : "1tbB", 4);
  for (int k = 0; k < 4; ++k) {
    u8* f = &page[528 * k];
    std::fill(f, f + 512, 0xFF);
    if (k == 1) f[512] = 0x01;
    if (k == 0)
      for (u32 b : bad) f[b / 4] &= u8(~(3u << (2 * (b % 4))));
    const Bytes p = reference_rs_parity(f);
    std::copy(p.begin(), p.end(), f + 518);
  }
  return page;
}

}  // namespace bbt_test
