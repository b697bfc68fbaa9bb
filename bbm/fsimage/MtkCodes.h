// Spare-area codes of the MTK schemes, shared by every MTK scheme.
//
// GetECCVal: the 4-byte code of a 512-byte sector. With bit a = 8i + j (byte i,
// bit j, bit 0 the least significant), O is the XOR of the numbers a of all
// 1 bits (12 bits) and E is O, complemented (XOR 0xFFF) when the number of 1
// bits is odd. Bytes: E & 0xFF, E >> 8, O & 0xFF, O >> 8.
//
// make_ecc_256_ECC2 / make_ecc_8_ECC2: the version-2 codes of 256 bytes
// (11-bit numbers, 3 bytes: (U << 12 | V) big-endian) and 8 bytes (6-bit
// numbers, 2 bytes: U, V), with U = O when the number of 1 bits is odd, else
// O XOR mask, and V = O XOR mask (mask 0x7FF and 0x7F).
#pragma once

#include "lmtypes.h"

namespace mtk {

// Entry b is 1 when b has an odd number of 1 bits.
extern const u8 XORTable[256];

void GetECCVal(const u8* sector, u8* out);
void make_ecc_256_ECC2(u8* out, const u8* data);
void make_ecc_8_ECC2(u8* out, const u8* data);

// The MTK spare layout of one page (large page: main area of 2,048 bus words).
// Code form: GetECCVal per 512-byte sector (large: 4 sectors at spare 44 + 4k;
// small: one at 8), then the 16-bit sum of the spare's LE16 words 0 to n - 2
// into its last two bytes (LE). File-system form: large: LE32 value at 4,
// codes of sectors 0 and 1 at 8 and 24; small: code at 0, LE32 value at 12.
void SetSpareAreaValues(const u8* main, u8* spare, u32 spareBytes, bool largePage, bool fileSystem,
                        u32 value);

// The version-2 layout: for sector k (large: 4 in the code form, 2 in the
// file-system form; small: 1), base = 16k + 8 (small: 8): the 256-byte codes
// of both halves at base and base + 3; the file-system form adds the 8-byte
// code of spare bytes base - 8 to base - 1 at base + 6. No sum, no value.
void SetSpareAreaValues_Ver2(const u8* main, u8* spare, bool largePage, bool fileSystem);

// Sum modulo 2^32 of `words` little-endian u32 words.
u32 SumLe32(const u8* p, u32 words);

}  // namespace mtk
