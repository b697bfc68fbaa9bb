// The boot ROM's binary BCH code over GF(2^15): 240 parity bits that correct
// 16 bit errors in a code word of 2,080 data bytes and 30 parity bytes.
// Field elements are handled by exponent: alpha^i is i (0 .. 32,766) and
// 32,767 stands for the zero element. Only encoding; nothing decodes.
#pragma once

#include <array>

#include "lmtypes.h"

class BCH {
 public:
  static constexpr int FIELD_ZERO = 32767;      // exponent form of the zero element
  static constexpr int FIELD_SIZE = 32768;
  static constexpr int NUM_ROOTS = 240;         // parity bits, the generator's degree
  static constexpr int CODE_BITS = 16880;       // 2,080 data bytes + 30 parity bytes
  static constexpr int DATA_BYTES = 2080;
  static constexpr int PARITY_BYTES = 30;

  // x^15 + x + 1, coefficients from x^15 down to x^0.
  static const int pp[16];
  // Entry i = the polynomial-basis value of alpha^i; entry 32,767 = 0.
  static const std::array<int, FIELD_SIZE> exp2IntConversionTable;
  // The generator's roots: the cyclotomic cosets of 1, 3, .., 31, ascending.
  static const std::array<int, NUM_ROOTS> root;

  // Builds the integer-to-exponent table and the generator (the product of
  // (x + alpha^r) over the roots).
  BCH();

  // Exponent of alpha^a + alpha^b.
  int add(int a, int b) const;
  // Exponent of alpha^a * alpha^b; the zero element when either is zero.
  int multiply(int a, int b) const;
  // out = p * q for exponent-form coefficients (element i = coefficient of
  // x^i); out has degP + degQ + 1 elements and must not overlap p or q.
  void polyMult(const int* p, int degP, const int* q, int degQ, int* out) const;
  // rem = src mod gen over GF(2), one 0/1 integer per coefficient; rem has
  // degGen elements. A bit-serial shift-register division.
  void findRemainderGF2(const int* src, int degSrc, const int* gen, int degGen, int* rem) const;
  // Clears msg[0..239] of the 16,880-element message and writes its
  // remainder by the generator into parity[0..239].
  void encode(int* msg, int* parity) const;

  // Coefficient i of the generator (0 or 1), i = 0 .. 240.
  const std::array<int, NUM_ROOTS + 1>& generator() const { return m_generator; }

 private:
  std::array<int, FIELD_SIZE> m_int2exp;
  std::array<int, NUM_ROOTS + 1> m_generator;
};

// The 30-byte parity of a 2,080-byte boot page: bit k of data byte j is the
// coefficient of x^(16879 - 8j - k); bit 7 - m of out[j] is the remainder's
// coefficient of x^(8j + m). Reads exactly 2,080 bytes, writes exactly 30.
void CalBootRomEcc(const uchar* data, uchar* out);
