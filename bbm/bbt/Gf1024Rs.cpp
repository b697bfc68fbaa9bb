// The Reed-Solomon code of the mixed-style table fragments.
#include "bbm/bbt/Gf1024Rs.h"

BinaryGaloisField::BinaryGaloisField(u32 polynomial, u32 generator)
    : m_Polynomial(polynomial), m_Generator(generator), m_Elements(1u << Order(static_cast<i32>(polynomial))) {
  for (u32 i = 0; i < m_Elements; ++i) {
    m_List[i] = static_cast<u16>(i);
    m_Logs[i] = 0;
  }
  u32 a = 1;
  for (u32 i = 0; i + 1 < m_Elements; ++i) {
    m_Powers[i] = static_cast<u16>(a);
    m_Logs[a] = static_cast<u16>(i);
    a = Multiply(a, m_Generator);
  }
  m_Powers[m_Elements - 1] = 1;
}

int BinaryGaloisField::Order(i32 a) {
  if (a < 0) return 31;
  int order = 0;
  for (u32 v = static_cast<u32>(a); v > 1; v >>= 1) ++order;
  return order;
}

u32 BinaryGaloisField::Multiply(u32 a, u32 b) const {
  u32 product = 0;
  const u32 low = a & 0xFFFF;
  for (int i = 0; i < 16; ++i)
    if (low & (1u << i)) product ^= b << i;
  const int degree = Order(static_cast<i32>(m_Polynomial));
  for (int d = Order(static_cast<i32>(product)); d >= degree && product > 1; d = Order(static_cast<i32>(product)))
    product ^= m_Polynomial << (d - degree);
  return product;
}

TableFragmentRs::TableFragmentRs() : m_Field(0x409, 2) {
  // g(x) built one factor (x + a^i) at a time, lowest coefficient first.
  for (u32& g : m_Generator) g = 0;
  m_Generator[0] = 1;
  for (u32 i = 1; i <= PARITY_SYMBOLS; ++i) {
    const u32 root = m_Field.AlphaFromIndex(i);
    for (u32 j = i; j > 0; --j) m_Generator[j] = m_Generator[j - 1] ^ m_Field.Multiply(m_Generator[j], root);
    m_Generator[0] = m_Field.Multiply(m_Generator[0], root);
  }
}

void TableFragmentRs::Parity(const uchar* entries, uchar* out) const {
  u32 r[PARITY_SYMBOLS] = {};  // r[j] = coefficient of x^j
  for (u32 i = 0; i < MESSAGE_SYMBOLS; ++i) {
    const u32 feedback = entries[i] ^ r[PARITY_SYMBOLS - 1];
    for (u32 j = PARITY_SYMBOLS - 1; j > 0; --j) r[j] = r[j - 1] ^ m_Field.Multiply(feedback, m_Generator[j]);
    r[0] = m_Field.Multiply(feedback, m_Generator[0]);
  }
  u64 low = 0;   // bits 0..63 of the packed value
  u32 high = 0;  // bits 64..79
  for (u32 j = 0; j < PARITY_SYMBOLS; ++j) {
    const u32 shift = 10 * j;
    if (shift < 64) low |= u64(r[j]) << shift;
    if (shift + 10 > 64) high |= shift >= 64 ? r[j] << (shift - 64) : r[j] >> (64 - shift);
  }
  for (u32 b = 0; b < 8; ++b) out[b] = static_cast<uchar>(low >> (8 * b));
  out[8] = static_cast<uchar>(high);
  out[9] = static_cast<uchar>(high >> 8);
}

const TableFragmentRs& table_fragment_rs() {
  static const TableFragmentRs code;
  return code;
}
