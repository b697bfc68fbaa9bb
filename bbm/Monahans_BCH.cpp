#include "bbm/Monahans_BCH.h"

#include "bbm/bbt/BinaryBch.h"
#include "ose.h"

namespace {

constexpr std::array<int, BCH::FIELD_SIZE> make_exp_table() {
  std::array<int, BCH::FIELD_SIZE> t{};
  int v = 1;
  for (int i = 0; i < BCH::FIELD_ZERO; ++i) {
    t[i] = v;
    v <<= 1;
    if (v & 0x8000) v ^= 0x8003;  // x^15 = x + 1
  }
  t[BCH::FIELD_ZERO] = 0;
  return t;
}

constexpr std::array<int, BCH::NUM_ROOTS> make_roots() {
  std::array<int, BCH::NUM_ROOTS> r{};
  int n = 0;
  for (int c = 1; c <= 31; c += 2) {
    int e = c;
    for (int j = 0; j < 15; ++j) {
      // Insert e in ascending order.
      int k = n++;
      while (k > 0 && r[k - 1] > e) {
        r[k] = r[k - 1];
        --k;
      }
      r[k] = e;
      e = (2 * e) % BCH::FIELD_ZERO;
    }
  }
  return r;
}

}  // namespace

const int BCH::pp[16] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1};
constinit const std::array<int, BCH::FIELD_SIZE> BCH::exp2IntConversionTable = make_exp_table();
constinit const std::array<int, BCH::NUM_ROOTS> BCH::root = make_roots();

BCH::BCH() : m_int2exp{}, m_generator{} {
  for (int i = 0; i < FIELD_SIZE; ++i) m_int2exp[exp2IntConversionTable[i]] = i;

  std::array<int, NUM_ROOTS + 1> poly, next;
  poly.fill(FIELD_ZERO);
  poly[0] = 0;  // the polynomial 1
  int degree = 0;
  for (int r : root) {
    const int factor[2] = {r, 0};  // x + alpha^r
    polyMult(poly.data(), degree, factor, 1, next.data());
    ++degree;
    poly = next;
  }
  for (int i = 0; i <= NUM_ROOTS; ++i) {
    if (poly[i] == 0) {
      m_generator[i] = 1;
    } else if (poly[i] == FIELD_ZERO) {
      m_generator[i] = 0;
    } else {
      dbgprintf("BCH constructor error!\n");
    }
  }
}

int BCH::add(int a, int b) const {
  if (a == FIELD_ZERO) return b;
  if (b == FIELD_ZERO) return a;
  return m_int2exp[exp2IntConversionTable[a] ^ exp2IntConversionTable[b]];
}

int BCH::multiply(int a, int b) const {
  if (a == FIELD_ZERO || b == FIELD_ZERO) return FIELD_ZERO;
  return (a + b) % FIELD_ZERO;
}

void BCH::polyMult(const int* p, int degP, const int* q, int degQ, int* out) const {
  for (int i = 0; i <= degP + degQ; ++i) out[i] = FIELD_ZERO;
  for (int i = 0; i <= degP; ++i) {
    for (int j = 0; j <= degQ; ++j) out[i + j] = add(out[i + j], multiply(p[i], q[j]));
  }
}

void BCH::findRemainderGF2(const int* src, int degSrc, const int* gen, int degGen, int* rem) const {
  for (int k = 0; k < degGen; ++k) rem[k] = 0;
  if (degSrc < degGen) {
    for (int k = 0; k <= degSrc; ++k) rem[k] = src[k];
    return;
  }
  for (int k = 0; k < degGen; ++k) rem[k] = src[degSrc - degGen + 1 + k];
  for (int n = degSrc - degGen; n >= 0; --n) {
    const int b = rem[degGen - 1];
    for (int k = degGen - 1; k >= 1; --k) rem[k] = gen[k] ? (rem[k - 1] + b) % 2 : rem[k - 1];
    rem[0] = (b + src[n]) % 2;
  }
}

void BCH::encode(int* msg, int* parity) const {
  for (int i = 0; i < NUM_ROOTS; ++i) msg[i] = 0;
  findRemainderGF2(msg, CODE_BITS - 1, m_generator.data(), NUM_ROOTS, parity);
}

void CalBootRomEcc(const uchar* data, uchar* out) {
  // The codec's tables are built once; the encoder proper is a byte-wise
  // table division with the same generator. The first data byte's bit 0 is
  // the highest coefficient, so the register runs reflected.
  static const BCH codec;
  static const BinaryBch code(codec.generator().data(), BCH::NUM_ROOTS, BchBitOrder::LSB_FIRST);
  uchar reflected[BCH::PARITY_BYTES];
  code.Parity(data, BCH::DATA_BYTES, reflected);
  // The reflected form holds x^239 first; the page wants x^0 first, each
  // byte from bit 7 down: the same bytes in reverse order.
  for (int j = 0; j < BCH::PARITY_BYTES; ++j) out[j] = reflected[BCH::PARITY_BYTES - 1 - j];
}
