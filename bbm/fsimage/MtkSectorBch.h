// The 4-bit-correcting BCH code of one 528-byte MTK sector: a shortened
// binary BCH code over GF(2^13) (x^13 + x^4 + x^3 + x + 1), t = 4, whose
// generator g(x) is the least common multiple of the minimal polynomials of
// alpha, alpha^3, alpha^5 and alpha^7 (degree 52).
//
// Message: sector bytes 0 to 519 (512 data bytes, 8 FDM bytes) read as a bit
// stream, byte 0 first, each byte from bit 0 up; stream bit q is the
// coefficient of x^(4211 - q). Parity: x^52 M(x) mod g(x); its coefficient of
// x^i goes to stream bit 4211 - i (x^51 to bit 0 of byte 520, x^0 to bit 3
// of byte 526). Bits 4 to 7 of byte 526 and byte 527 are not touched.
#pragma once

#include "lmtypes.h"

namespace mtk {

constexpr u32 kSectorBytes = 528;
constexpr u32 kSectorMessageBytes = 520;
constexpr u32 kSectorParityBits = 52;

// g(x) without its x^52 term: bit i = coefficient of x^i.
u64 SectorBchGenerator();

// Computes and stores the code of one 528-byte sector in place.
void make_ecc_512_4bit_v31(u8* sector);

}  // namespace mtk
