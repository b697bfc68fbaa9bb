// The i.MX NAND flash controller's Reed-Solomon code: each 528-byte chunk of a
// 2,048 + 64-byte page (512 data bytes, 16 spare bytes) is protected by 9
// parity bytes over GF(2^9) (x^9 + x^4 + 1) that correct four 9-bit symbols.
// The code covers chunk bytes 0-518 and its parity lies in chunk bytes
// 519-527. Data and parity are inverted, so an erased chunk has all-0xFF
// parity.
#pragma once

#include "lmtypes.h"

constexpr u32 IMX_NFC_CHUNK_BYTES = 528;
constexpr u32 IMX_NFC_COVERED_BYTES = 519;
constexpr u32 IMX_NFC_PARITY_BYTES = 9;

// The 9 parity bytes of the chunk at byte `chunk_offset` of `page`: reads
// only the chunk's 519 covered bytes. The caller stores them at chunk bytes
// 519-527.
void ImxNfcRsParity(const uchar* page, u32 chunk_offset, uchar* parity);

// Packs the remainder symbols r7, r6, .., r0 (rem[7] first) as 9-bit fields,
// bit 0 first, into 9 bytes filled from bit 0, and inverts them.
void calc_spare(const u16* rem, uchar* parity);
