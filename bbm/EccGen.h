// Shared 1-bit-correcting Hamming codes that schemes put into the spare area:
// the SmartMedia-type position-parity code over 512 bytes, the YAFFS code over
// two 256-byte blocks, the two-stream code over 256 16-bit words and the
// i.MX NAND controller's inverted codes. Only generation; nothing corrects.
//
// Terms used below, over a block of bytes (index i, bit j from 0 = LSB):
// LPk1 / LPk0 is the parity of all bits of the bytes whose index has bit k
// set / clear; CPm1 / CPm0 the parity of the bits whose position j has bit m
// set / clear, over all bytes.
#pragma once

#include "lmtypes.h"

// Receives the result of EccGen3 and make_ecc_512; copy it out before the
// next call.
extern uchar ecc_gen[3];

// The 3-byte SmartMedia code of 512 bytes into ecc_gen: byte 0 = LP31 LP30
// LP21 LP20 LP11 LP10 LP01 LP00 (bit 7 down), byte 1 the same for k = 4..7,
// byte 2 = CP21 CP20 CP11 CP10 CP01 CP00 LP81 LP80. Every bit inverted when
// `invert` is true.
void EccGen3(const uchar* data, bool invert);

// The EccGen3 code of 512 bytes taken as little-endian 32-bit words (the byte
// at position p counts as index p ^ 3), into ecc_gen; never inverted.
void make_ecc_512(const uchar* data);

// The EccGen3 code of 512 bytes, always inverted, into out[0..2]; ecc_gen is
// left alone.
void EccGen_S(const uchar* data, uchar* out);

// The ADI form of the EccGen3 code of 512 bytes into out[0..2]: the 24-bit
// code e0 + 256 e1 + 65,536 e2 (not inverted) rotated right by 6 bits within
// 24 bits, inverted, low byte first. ecc_gen holds the EccGen3 code after.
void EccGen3_Rotated(const uchar* data, uchar* out);

// Splits 256 16-bit words, each stored little-endian (lower address = bits
// 0-7), into two 256-byte streams: odd[i] = bits 15, 13, .., 1 of word i in
// bits 7..0, even[i] = bits 14, 12, .., 0.
void stream_split(const u16* words, uchar* odd, uchar* even);

// The YAFFS codes of two 256-byte blocks as a 16-byte spare image: bytes 0-7
// and 14-15 are 0xFF, bytes 8-13 interleave the two codes (block a's term in
// the higher bit of every pair), not inverted.
void yaffs_ECCCalculate(const uchar* a, const uchar* b, uchar* out);

// 256 16-bit words (stored little-endian) to a 16-byte spare image: the YAFFS
// code of their odd and even bit streams; the code bytes are out[8..13].
void EccGen_IMI6B(const u16* words, uchar* out);

// Six code bytes of a 512-byte sector: bytes 9, 8, 11, 10, 13, 12 of the
// EccGen_IMI6B image. `type` 1 reads the words little-endian (8-bit bus),
// 2 big-endian (16-bit bus); any other type raises error 32.
void ECC_Monahans_6BYTE(const uchar* data, uchar* out, uchar type);

// The i.MX NAND controller's 24-bit code of 512 bytes, all bits inverted:
// bits 0-15 = LP10 LP11 LP20 LP21 .. LP80 LP81, bits 16-21 = CP00 CP01 CP10
// CP11 CP20 CP21, bits 22-23 = LP00 LP01. Erased or zero data gives 0xFFFFFF.
u32 make_ecc_512byte(const uchar* data);

// The ST-type code of a 512-byte chunk read as 128 32-bit words (word w from
// bytes 4w..4w+3, most significant first when `big_endian_words`, else least
// significant first; bit c of word w has index k = 32w + c). Xi / ~Xi is the
// parity of the set bits whose index has bit i set / clear; with Ci = Xi
// (i = 0..4) and Wi = X(i+5) (i = 0..6), bits 7..0 of
// out[0] = W1 ~W1 W0 ~W0 C4 ~C4 C3 ~C3, out[1] = W5 ~W5 .. W2 ~W2,
// out[2] = C2 ~C2 C1 ~C1 C0 ~C0 W6 ~W6. Nothing inverted.
void stm_ecc_gen(const uchar* chunk, bool big_endian_words, uchar* out);

// Line parities of a 512-byte chunk: bit 0 the parity of bytes 0-255, bit 1
// of bytes 256-511, bits 2-7 zero.
uchar stm_afm_lp1617(const uchar* chunk);

// The MSB-first table of the CRC-32 polynomial 0x04C11DB7: entry n is n << 24
// shifted left eight times, XORed with the polynomial whenever a 1 falls out
// (entry 1 = 0x04C11DB7).
const u32* crc32_msb_table();

// The same code over 3 bytes (index bits 0 and 1), all bits inverted: bits
// 0-1 = LP10 LP11, bits 2-7 = CP00 .. CP21, bits 8-9 = LP00 LP01, bits 10-15
// zero; three zero bytes give 0x03FF.
u16 make_ecc_3byte(const uchar* data);

// The MPF MECC 24-bit Hamming code of 512 bytes, as four stored bytes: with x
// the XOR of the bytes and r_i the parity of byte i, the low word has the
// parities of x & 0x55, 0x33, 0x0F in bits 0-2 and in bit 3 + k the parity of
// the r_i whose index bit k is 0; the high word the same with 0xAA, 0xCC,
// 0xF0 and index bit k 1. out = ~high >> 8, ~high, ~low >> 8, ~low.
void ComputeECC_V1(const uchar* data, uchar* out);
