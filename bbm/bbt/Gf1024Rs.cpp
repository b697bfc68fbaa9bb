/*
 * Multiplies in GF(2^10) through log and antilog tables made at compile time, and builds
 * Reed-Solomon parity on top. Gf1024RsParity expands the generator from its roots, then divides
 * the message by it in a shift register; the packed form widens bytes to symbols, calls it and
 * packs the result.
 */
#include "bbm/bbt/Gf1024Rs.h"

#include <array>

namespace {

constexpr u32 FIELD = 1024;
constexpr u32 POLY = 0x409;  // x^10 + x^3 + 1

struct Tables {
  std::array<u16, 2 * FIELD> exp{};
  std::array<u16, FIELD> log{};
};

constexpr Tables make_tables() {
  Tables t;
  u32 v = 1;
  for (u32 i = 0; i < FIELD - 1; ++i) {
    // The powers are stored twice because two logs add up to at most 2044, which Gf1024Mul can
    // then index without a modulo.
    t.exp[i] = t.exp[i + FIELD - 1] = static_cast<u16>(v);
    t.log[v] = static_cast<u16>(i);
    v <<= 1;
    // For example 512 doubles to 1024, which reduces to 9.
    if (v & FIELD) v ^= POLY;
  }
  return t;
}

constexpr Tables kTables = make_tables();

}  // namespace

u16 Gf1024Mul(u16 a, u16 b) {
  a &= FIELD - 1;
  b &= FIELD - 1;
  if (a == 0 || b == 0) return 0;
  return kTables.exp[kTables.log[a] + kTables.log[b]];
}

void Gf1024RsParity(const u16* msg, u32 n, u32 first, u32 count, u16* parity) {
  if (count > 16) count = 16;
  // g(x) = prod (x + alpha^(first + i)), g[k] the coefficient of x^k.
  u16 g[17] = {1};
  for (u32 i = 0; i < count; ++i) {
    const u16 root = kTables.exp[(first + i) % (FIELD - 1)];
    // Runs downwards so that g[k - 1] still holds its value from before this root.
    for (u32 k = i + 1; k > 0; --k) g[k] = static_cast<u16>(g[k - 1] ^ Gf1024Mul(g[k], root));
    g[0] = Gf1024Mul(g[0], root);
  }
  // Division register: r[count - 1] holds the highest degree.
  u16 r[16] = {};
  for (u32 j = 0; j < n; ++j) {
    const u16 feedback = static_cast<u16>((msg[j] & (FIELD - 1)) ^ (count ? r[count - 1] : 0));
    for (u32 k = count; k-- > 1;) r[k] = static_cast<u16>(r[k - 1] ^ Gf1024Mul(feedback, g[k]));
    if (count) r[0] = Gf1024Mul(feedback, g[0]);
  }
  for (u32 k = 0; k < count; ++k) parity[k] = r[count - 1 - k];
}

void Gf1024RsParityPacked(const uchar* msg, u32 n, u32 first, u32 count, uchar* out) {
  if (count > 16) count = 16;
  // A code word holds at most FIELD - 1 symbols.
  if (n > FIELD - 1 - count) n = FIELD - 1 - count;
  std::array<u16, FIELD> symbols{};
  for (u32 j = 0; j < n; ++j) symbols[j] = msg[j];
  u16 parity[16] = {};
  Gf1024RsParity(symbols.data(), n, first, count, parity);
  const u32 bytes = (10 * count + 7) / 8;
  for (u32 b = 0; b < bytes; ++b) out[b] = 0;
  for (u32 k = 0; k < count; ++k) {
    const u32 r = parity[count - 1 - k];  // the coefficient of x^k
    for (u32 bit = 0; bit < 10; ++bit) {
      // Bit 0 of coefficient 1 is bit 10 of the number: byte 1, bit 2.
      const u32 at = 10 * k + bit;
      if (r & (1u << bit)) out[at / 8] = static_cast<uchar>(out[at / 8] | (1u << (at % 8)));
    }
  }
}
