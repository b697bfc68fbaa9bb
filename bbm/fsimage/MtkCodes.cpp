// Spare-area codes of the MTK schemes.
#include "bbm/fsimage/MtkCodes.h"

#include "bbm/SkipFamily.h"

namespace mtk {

namespace {

constexpr u8 Parity(u32 b) {
  u8 p = 0;
  for (; b; b >>= 1) p ^= static_cast<u8>(b & 1);
  return p;
}

// XOR of the bit numbers of the set bits of one byte (bit 0 = number 0).
constexpr u8 BitIndexXor(u32 b) {
  u8 x = 0;
  for (u8 j = 0; j < 8; ++j)
    if (b >> j & 1) x ^= j;
  return x;
}

// A 256-entry table of a function of the byte value.
template <u8 (*F)(u32)>
struct ByteTable {
  u8 v[256];
  constexpr ByteTable() : v() {
    for (u32 b = 0; b < 256; ++b) v[b] = F(b);
  }
};
constexpr ByteTable<Parity> kParity;
constexpr ByteTable<BitIndexXor> kBitIndex;

// O (XOR of the numbers 8i + j of the 1 bits) and the parity of the count of
// 1 bits over `bytes` bytes.
void Address(const u8* data, u32 bytes, u32& o, u32& odd) {
  o = 0;
  odd = 0;
  for (u32 i = 0; i < bytes; ++i) {
    const u8 b = data[i];
    if (XORTable[b]) o ^= i << 3;
    o ^= kBitIndex.v[b];
    odd ^= XORTable[b];
  }
}

}  // namespace

const u8 XORTable[256] = {
#define P4(n) kParity.v[n], kParity.v[n + 1], kParity.v[n + 2], kParity.v[n + 3]
#define P16(n) P4(n), P4(n + 4), P4(n + 8), P4(n + 12)
#define P64(n) P16(n), P16(n + 16), P16(n + 32), P16(n + 48)
    P64(0), P64(64), P64(128), P64(192)
#undef P64
#undef P16
#undef P4
};

void GetECCVal(const u8* sector, u8* out) {
  u32 o = 0;
  u32 odd = 0;
  Address(sector, 512, o, odd);
  const u32 e = odd ? o ^ 0xFFF : o;
  out[0] = static_cast<u8>(e);
  out[1] = static_cast<u8>(e >> 8);
  out[2] = static_cast<u8>(o);
  out[3] = static_cast<u8>(o >> 8);
}

void make_ecc_256_ECC2(u8* out, const u8* data) {
  u32 o = 0;
  u32 odd = 0;
  Address(data, 256, o, odd);
  const u32 u = odd ? o : o ^ 0x7FF;
  const u32 v = o ^ 0x7FF;
  const u32 w = u << 12 | v;
  out[0] = static_cast<u8>(w >> 16);
  out[1] = static_cast<u8>(w >> 8);
  out[2] = static_cast<u8>(w);
}

void make_ecc_8_ECC2(u8* out, const u8* data) {
  u32 o = 0;
  u32 odd = 0;
  Address(data, 8, o, odd);
  out[0] = static_cast<u8>(odd ? o : o ^ 0x7F);
  out[1] = static_cast<u8>(o ^ 0x7F);
}

void SetSpareAreaValues(const u8* main, u8* spare, u32 spareBytes, bool largePage, bool fileSystem,
                        u32 value) {
  using skip_family::PutLe32;
  if (fileSystem) {
    if (largePage) {
      PutLe32(spare + 4, value);
      GetECCVal(main, spare + 8);
      GetECCVal(main + 512, spare + 24);
    } else {
      GetECCVal(main, spare);
      PutLe32(spare + 12, value);
    }
    return;
  }
  if (largePage) {
    for (u32 k = 0; k < 4; ++k) GetECCVal(main + 512 * k, spare + 44 + 4 * k);
  } else {
    GetECCVal(main, spare + 8);
  }
  u32 sum = 0;
  for (u32 w = 0; w + 1 < spareBytes / 2; ++w) sum += spare[2 * w] | spare[2 * w + 1] << 8;
  spare[spareBytes - 2] = static_cast<u8>(sum);
  spare[spareBytes - 1] = static_cast<u8>(sum >> 8);
}

void SetSpareAreaValues_Ver2(const u8* main, u8* spare, bool largePage, bool fileSystem) {
  const u32 sectors = largePage ? (fileSystem ? 2 : 4) : 1;
  for (u32 k = 0; k < sectors; ++k) {
    const u32 base = largePage ? 16 * k + 8 : 8;
    make_ecc_256_ECC2(spare + base, main + 512 * k);
    make_ecc_256_ECC2(spare + base + 3, main + 512 * k + 256);
    if (fileSystem) make_ecc_8_ECC2(spare + base + 6, spare + base - 8);
  }
}

u32 SumLe32(const u8* p, u32 words) {
  u32 sum = 0;
  for (u32 w = 0; w < words; ++w) sum += skip_family::GetLe32(p + 4 * w);
  return sum;
}

}  // namespace mtk
