#include "bbm/bbt/ImxNfcRs.h"

#include <array>

namespace {

// GF(2^9) power and logarithm tables (dec2gf: alpha^i; gf2dec: log, with
// 511 standing for the logarithm of 1 and 0 for the zero element).
struct Gf9 {
  std::array<u32, 512> dec2gf{};
  std::array<u32, 512> gf2dec{};
  constexpr Gf9() {
    u32 v = 1;
    for (u32 i = 0; i < 511; ++i) {
      dec2gf[i] = v;
      v <<= 1;
      if (v & 0x200) v ^= 0x211;
    }
    dec2gf[511] = 1;
    for (u32 i = 1; i < 511; ++i) gf2dec[dec2gf[i]] = i;
    gf2dec[1] = 511;
    gf2dec[0] = 0;
  }
  constexpr u32 mul(u32 a, u32 b) const {
    if (a == 0 || b == 0) return 0;
    return dec2gf[(gf2dec[a] + gf2dec[b]) % 511];
  }
};

// Generator g(x) = (x - alpha)(x - alpha^2) .. (x - alpha^8): g0 .. g7.
constexpr u32 kGen[8] = {0x0C5, 0x0A2, 0x17D, 0x003, 0x09E, 0x13A, 0x1AD, 0x1FE};

// The shift register holds r7..r4 in `hi` and r3..r0 in `lo`, 16 bits per
// symbol, r7 at the top. For each feedback value f the table holds f * g(x)
// below x^8 in the same layout, so one step is a shift and an XOR.
struct RsTable {
  std::array<u64, 512> hi{};
  std::array<u64, 512> lo{};
  constexpr RsTable() {
    const Gf9 gf;
    for (u32 f = 0; f < 512; ++f) {
      for (int i = 0; i < 8; ++i) {
        const u64 p = gf.mul(f, kGen[i]);
        if (i >= 4) {
          hi[f] |= p << (16 * (i - 4));
        } else {
          lo[f] |= p << (16 * i);
        }
      }
    }
  }
};

constexpr RsTable kRs{};

}  // namespace

void calc_spare(const u16* rem, uchar* parity) {
  u64 acc = 0;
  int bits = 0, out = 0;
  for (int i = 7; i >= 0; --i) {
    acc |= u64{rem[i] & 0x1FFu} << bits;
    bits += 9;
    while (bits >= 8) {
      parity[out++] = static_cast<uchar>(~acc);
      acc >>= 8;
      bits -= 8;
    }
  }
}

void ImxNfcRsParity(const uchar* page, u32 chunk_offset, uchar* parity) {
  const uchar* chunk = page + chunk_offset;
  u64 hi = 0, lo = 0;
  u64 acc = 0;  // inverted bit stream, bit 0 first
  int bits = 0;
  auto step = [&](u32 s) {
    const u32 f = static_cast<u32>(hi >> 48) ^ s;
    hi = (hi << 16 | lo >> 48) ^ kRs.hi[f];
    lo = (lo << 16) ^ kRs.lo[f];
  };
  for (u32 i = 0; i < IMX_NFC_COVERED_BYTES; ++i) {
    acc |= u64{static_cast<u8>(~chunk[i])} << bits;
    bits += 8;
    if (bits >= 9) {
      step(static_cast<u32>(acc & 0x1FF));
      acc >>= 9;
      bits -= 9;
    }
  }
  // 4,152 bits: the 462nd symbol holds the last 3 bits in its bits 0-2.
  if (bits > 0) step(static_cast<u32>(acc & 0x1FF));
  u16 rem[8];
  for (int i = 0; i < 4; ++i) {
    rem[i] = static_cast<u16>(lo >> (16 * i) & 0x1FF);
    rem[i + 4] = static_cast<u16>(hi >> (16 * i) & 0x1FF);
  }
  calc_spare(rem, parity);
}
