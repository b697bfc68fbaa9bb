// The Reed-Solomon code of the mixed-style bad-block table fragments: symbols
// of GF(2^10) over x^10 + x^3 + 1, 512 message symbols (one per entry byte)
// and 8 parity symbols, g(x) = (x + a)(x + a^2)..(x + a^8), the parity packed
// into 10 bytes. (The i.MX NFC code of ImxNfcRs is a different code over
// GF(2^9).)
#pragma once

#include "lmtypes.h"

// GF(2^m) by its field polynomial, with the element list, powers and logarithms.
class BinaryGaloisField {
 public:
  static constexpr u32 MAX_ELEMENTS = 1024;

  // `polynomial` of degree m (m <= 10), generating element `generator`.
  BinaryGaloisField(u32 polynomial, u32 generator);

  // Carry-less product of the low 16 bits of a with b, reduced by the
  // polynomial (a product of lower degree is returned as it is).
  u32 Multiply(u32 a, u32 b) const;
  // a^(i mod (elements - 1)).
  u32 AlphaFromIndex(u32 i) const { return m_Powers[i % (m_Elements - 1)]; }
  // Logarithm of a non-zero element.
  u32 Log(u32 a) const { return m_Logs[a]; }
  // Degree of a: index of its highest set bit; 0 for 0 and 1, 31 when negative.
  static int Order(i32 a);

  u32 Polynomial() const { return m_Polynomial; }
  u32 Elements() const { return m_Elements; }

 private:
  u32 m_Polynomial;
  u32 m_Generator;
  u32 m_Elements;
  u16 m_List[MAX_ELEMENTS];
  u16 m_Powers[MAX_ELEMENTS];
  u16 m_Logs[MAX_ELEMENTS];
};

class TableFragmentRs {
 public:
  static constexpr u32 CODE_SYMBOLS = 520;
  static constexpr u32 MESSAGE_SYMBOLS = 512;
  static constexpr u32 CORRECTABLE = 4;
  static constexpr u32 PARITY_SYMBOLS = 2 * CORRECTABLE;
  static constexpr u32 PARITY_BYTES = 10;

  TableFragmentRs();

  // Parity of 512 entry bytes (symbols 0..255, byte 0 the highest
  // coefficient) into 10 bytes: r0 + r1 * 2^10 + .. + r7 * 2^70, least
  // significant byte first.
  void Parity(const uchar* entries, uchar* out) const;
  // g0 .. g8 (g8 = 1).
  const u32* Generator() const { return m_Generator; }
  const BinaryGaloisField& Field() const { return m_Field; }

 private:
  BinaryGaloisField m_Field;
  u32 m_Generator[PARITY_SYMBOLS + 1];
};

// The code, built at first use.
const TableFragmentRs& table_fragment_rs();
