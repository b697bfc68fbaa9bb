// Test support for the partition schemes with table pages: reference codes
// computed bit by bit as their definitions say (independent of the module's
// table-driven encoders), byte comparison with positions, and the scheme
// harness jobs of these schemes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../partition/partition_support.h"

namespace bbt_test {

using Bytes = std::vector<std::uint8_t>;

// Binary BCH parity, MSB-first, bit-serial: `g` holds g(x) - x^r as bits
// (bit i = x^i) in bytes from the highest; r parity bits into ceil(r/8) bytes.
inline Bytes bch_msb_parity(const std::uint8_t* data, std::size_t length, const std::vector<int>& g_bits, int r) {
  std::vector<int> reg(r, 0);  // reg[i] = coefficient of x^i
  for (std::size_t i = 0; i < length; ++i) {
    for (int bit = 7; bit >= 0; --bit) {
      const int d = (data[i] >> bit) & 1;
      const int f = reg[r - 1] ^ d;
      for (int j = r - 1; j > 0; --j) reg[j] = reg[j - 1];
      reg[0] = 0;
      if (f)
        for (int j = 0; j < r; ++j) reg[j] ^= g_bits[j];
    }
  }
  Bytes out((r + 7) / 8, 0);
  for (int j = 0; j < r; ++j) {
    const int coef = r - 1 - j;  // written from x^(r-1) down
    if (reg[coef]) out[j / 8] |= std::uint8_t(0x80 >> (j % 8));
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

// Compares `got` with `want` byte for byte; names the first differences.
inline ::testing::AssertionResult same_bytes(const std::uint8_t* got, const Bytes& want, const std::string& where,
                                             std::size_t base = 0) {
  int shown = 0;
  std::string msg;
  for (std::size_t i = 0; i < want.size(); ++i) {
    if (got[i] != want[i] && shown++ < 6) {
      char buf[120];
      std::snprintf(buf, sizeof buf, "\n  %s byte %zu: expected 0x%02X, got 0x%02X", where.c_str(), base + i, want[i],
                    got[i]);
      msg += buf;
    }
  }
  if (shown == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << shown << " bytes differ" << msg;
}

inline Bytes hex_bytes(std::initializer_list<int> v) { return Bytes(v.begin(), v.end()); }

}  // namespace bbt_test
