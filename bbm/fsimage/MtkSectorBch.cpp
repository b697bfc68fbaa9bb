// The 4-bit BCH code of an MTK sector: the generator built once from the
// field, the remainder computed bit-serially.
#include "bbm/fsimage/MtkSectorBch.h"

#include <array>
#include <cstddef>
#include <vector>

namespace mtk {

namespace {

constexpr u32 kM = 13;
constexpr u32 kN = (1u << kM) - 1;  // 8,191
constexpr u32 kPoly = 0x201B;       // x^13 + x^4 + x^3 + x + 1
constexpr u32 kT = 4;

struct Field {
  std::vector<u16> exp;  // alpha^i, i = 0 to 2N
  std::vector<u16> log;
  Field() : exp(2 * kN), log(kN + 1) {
    u32 v = 1;
    for (u32 i = 0; i < kN; ++i) {
      exp[i] = static_cast<u16>(v);
      exp[i + kN] = static_cast<u16>(v);
      log[v] = static_cast<u16>(i);
      v <<= 1;
      if (v & (1u << kM)) v ^= kPoly;
    }
  }
  u16 Mul(u16 a, u16 b) const { return a && b ? exp[log[a] + log[b]] : 0; }
};

// The product of (x - alpha^j) over the cyclotomic cosets of 1, 3, 5, 7: the
// coefficients end up in GF(2).
u64 BuildGenerator() {
  const Field f;
  std::vector<u16> g{1};  // g[i] = coefficient of x^i
  std::array<bool, kN> used{};
  for (u32 i = 1; i < 2 * kT; i += 2) {
    for (u32 j = i; !used[j]; j = (2 * j) % kN) {
      used[j] = true;
      // g = g * (x + alpha^j)
      std::vector<u16> next(g.size() + 1, 0);
      for (std::size_t k = 0; k < g.size(); ++k) {
        next[k + 1] ^= g[k];
        next[k] ^= f.Mul(g[k], f.exp[j]);
      }
      g = std::move(next);
    }
  }
  u64 low = 0;
  for (u32 k = 0; k < kSectorParityBits; ++k) low |= u64(g[k] & 1) << k;
  return low;
}

}  // namespace

u64 SectorBchGenerator() {
  static const u64 g = BuildGenerator();
  return g;
}

void make_ecc_512_4bit_v31(u8* sector) {
  const u64 g = SectorBchGenerator();
  constexpr u64 kTop = u64(1) << (kSectorParityBits - 1);
  constexpr u64 kMask = (u64(1) << kSectorParityBits) - 1;
  u64 r = 0;
  for (u32 q = 0; q < 8 * kSectorMessageBytes; ++q) {
    const u64 in = sector[q / 8] >> (q % 8) & 1;
    const u64 feedback = in ^ ((r & kTop) ? 1 : 0);
    r = (r << 1) & kMask;
    if (feedback) r ^= g;
  }
  // Coefficient of x^i to stream bit 4211 - i, i.e. bit 51 - i of the parity stream.
  u8* parity = sector + kSectorMessageBytes;
  for (u32 b = 0; b < 6; ++b) parity[b] = 0;
  parity[6] &= 0xF0;
  for (u32 i = 0; i < kSectorParityBits; ++i) {
    const u32 s = kSectorParityBits - 1 - i;
    if (r >> i & 1) parity[s / 8] |= static_cast<u8>(1u << (s % 8));
  }
}

}  // namespace mtk
