// Binary BCH parity that target NAND controllers check: one table-driven
// encoder (the remainder of u(x) * x^r mod g(x), four bytes per step through
// four 256-entry tables) with thin adapters for each target's bit order, inversion
// and parity placement. Only parity is generated; nothing decodes.
#pragma once

#include <array>
#include <cstddef>

#include "lmtypes.h"

// How message bits meet the bytes: MSB_FIRST takes each byte from bit 7 down
// and packs the parity from x^(r-1) down into bytes filled from bit 7; LSB_FIRST
// takes each byte from bit 0 up and packs the parity from x^(r-1) down into
// bytes filled from bit 0. In both the first message bit is the highest
// coefficient, and the unused bits of the last parity byte are 0.
enum class BchBitOrder : u8 { MSB_FIRST, LSB_FIRST };

class BinaryBch {
 public:
  static constexpr u32 MIN_PARITY_BITS = 32;
  static constexpr u32 MAX_PARITY_BITS = 256;

  // `generator` is g(x) in hexadecimal, bit i = coefficient of x^i (so its
  // degree r is the parity length); r is 32 to 256, else error 32. Builds
  // the tables.
  BinaryBch(const char* generator, BchBitOrder order);
  // The same from the r + 1 coefficients of g(x), element i = x^i (0 or 1).
  BinaryBch(const int* generator, u32 r, BchBitOrder order);

  u32 ParityBits() const { return m_r; }
  u32 ParityBytes() const { return (m_r + 7) / 8; }

  // Parity of `length` message bytes, ParityBytes() bytes into `parity`.
  void Parity(const uchar* data, std::size_t length, uchar* parity) const;

 private:
  using Reg = std::array<u64, 4>;
  void build(const u8* coef, int degree);
  template <int NW>
  void run(const uchar* data, std::size_t length, Reg& reg) const;

  u32 m_r;
  BchBitOrder m_order;
  int m_words;  // 64-bit words that hold the register
  // m_table[k][v]: the register after the byte v followed by k zero bytes,
  // so four message bytes go through in one step.
  std::array<std::array<Reg, 256>, 4> m_table;
};

// ---- the codes the schemes use, each built once at first use.

// t = 4 over GF(2^13), x^13 + x^4 + x^3 + x + 1, MSB-first, 52 parity bits.
const BinaryBch& bch_m13_t4();
// t = 4 over GF(2^13), x^13 + x^11 + x^10 + x^9 + x^7 + x^4 + 1, MSB-first.
const BinaryBch& bch_m13_t4_2e91();
// t = 8 over GF(2^13), x^13 + x^4 + x^3 + x + 1, MSB-first, 104 parity bits.
const BinaryBch& bch_m13_t8();
// The same generator with LSB-first message and parity (i.MX28 boot ROM).
const BinaryBch& bch_m13_t8_lsb();
// The same LSB-first code with the parity as a little-endian 104-bit number
// (byte j bit i = x^(8j + i)): the LSB form's 13 bytes in reverse order, each
// bit-reversed.
void bch_m13_t8_lsb_le(const uchar* data, std::size_t length, uchar* parity);
// t = 4 over GF(2^13), x^13 + x^10 + x^8 + x^7 + x^5 + x^3 + x^2 + x + 1,
// LSB-first.
const BinaryBch& bch_m13_t4_25af_lsb();
// t = 4 over GF(2^14), x^14 + x^12 + x^11 + x + 1, MSB-first, 56 parity bits.
const BinaryBch& bch_m14_t4();

// The L5000 table page code: MSB-first t = 4 parity of `length` bytes into 7
// bytes. A length beyond 512 bytes (the code's work area of 4,096 message
// bits) or below 0 raises error 32 and writes nothing.
void bch_l5000_parity(uchar* parity, const uchar* data, int length);

// MSB-first t = 4 (x^13 + x^11 + ..) parity of the message into a parity field
// of `parity_length` bytes: the 52 parity bits, then 0 bits to the end of the
// field. The message is taken two bytes per step, so an odd last byte is
// ignored. A parity field shorter than 7 bytes raises error 32.
void BCH_4bits_m13(const uchar* message, uchar* parity, int message_length, int parity_length);

// The i.MX51 2 KiB-page spare code over exactly 520 bytes into 8 bytes: pairs
// read second byte first, every message bit inverted; the inverted 52 parity
// bits and twelve 1 bits form V, stored as V1 V0 V3 V2 V5 V4 V7 V6. A sector
// of 0xFF bytes gets 8 bytes 0xFF.
void bch_imx51_8byte(const uchar* data, uchar* parity);

// The ICERA 4-bit register over `length` bytes presented as 32-bit words
// (bit 0 of word 0 first; byte 4w is bits 0-7 of word w), result as two words:
// the low 32 and the high 20 bits of the 52-bit register, bit j the
// coefficient of x^(51 - j). Messages beyond 8,139 bits are cut there.
void bch_icera_parity(const u32* words, int length, u32* parity);
// The same code of a byte buffer into the 8-byte LSB-first parity field
// (the two words stored little-endian; bits 4-7 of byte 6 and byte 7 are 0).
void bch_icera_parity_bytes(const uchar* data, int length, uchar* parity);

// ---- the table encoder record of the BTSS table pages and its helpers.

struct codeparams {
  int m;                 // field degree, 13
  int t;                 // correctable bits, 8
  int two_t;             // 16
  int r;                 // parity bits, 104
  int k;                 // message bits, 4,096 (512 bytes)
  int n;                 // code word bits, 4,200
  int parity_bytes;      // 13
  int order;             // multiplicative order of the field, 8,191
  uchar generator[13];   // the 104 low coefficients of g(x), MSB first
  int lut_entries;       // 256
  int lut_entry_bytes;   // 13
  int lut_bits_per_step; // 8
  uchar _encode_LUT_data[256][13];  // T[v] = v(x) * x^104 mod g(x), MSB first
};
struct decparams {};

// Fill the record for m = 13, t = 8 over x^13 + x^4 + x^3 + x + 1.
void build_bch_encoder(codeparams* cp);
// As build_bch_encoder; the decoder record is left untouched.
void initialize_BCH(codeparams* cp, decparams* dp);
// Codes k / 8 bytes of `data` into the 13-byte `parity` with the record's table.
void bch_compute_checks(const codeparams* cp, const uchar* data, uchar* parity);
void free_bch_encoder(codeparams* cp);

// GF(2^13) over x^13 + x^4 + x^3 + x + 1 by shift and add.
int gfmul_explicit(int a, int b);
int alphapower_explicit(int i);     // alpha^(i mod 8191)
int gfpow_explicit(int a, int i);   // a^(i mod 8191), a^0 = 1
// The field needs no tables: 0 for m = 13, -1 for any other m.
int make_gf_tables(int m);
int make_gf_explicit(int m);
int build_gf(int m);
void free_gf_tables();
// out = a XOR b over ceil(bits / 8) bytes.
void xor_chunks_n(const uchar* a, const uchar* b, uchar* out, int bits);
// dst = src shifted left (towards byte 0's bit 7) by `shift` bits over
// ceil(bits / 8) bytes, zero fill. The limited form takes shifts of 0 to 7.
void shift_chunkarray_left(const uchar* src, int shift, uchar* dst, int bits);
void shift_chunkarray_left_limited(const uchar* src, int shift, uchar* dst, int bits);
