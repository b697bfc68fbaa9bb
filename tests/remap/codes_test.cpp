// Known answers for the table-page codes of the reserved-area schemes: the
// published vectors, and a buffer whose bytes all differ checked against an
// independent bit-serial or root-evaluation reference, so that a swapped byte
// or bit order shows.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "bbm/remap/BBMgrHYUNDAI.h"
#include "bbm/remap/BBMgrRBA4BCM.h"
#include "bbm/remap/BBMgrRBALGE14.h"
#include "bbm/remap/BBMgrRBALGE25.h"
#include "rba_test_util.h"

using namespace rba_test;

namespace {

// Bit-serial remainder of `bits` message bits (bytes MSB first) times x^r mod g.
u64 serial_remainder(const std::vector<u8>& msg, u32 bits, u64 g, int r) {
  u64 reg = 0;
  const u64 top = 1ull << (r - 1);
  const u64 mask = (r == 64) ? ~0ull : (1ull << r) - 1;
  for (u32 i = 0; i < bits; ++i) {
    const bool in = i / 8 < msg.size() && ((msg[i / 8] >> (7 - i % 8)) & 1);
    const bool fb = in ^ ((reg & top) != 0);
    reg = (reg << 1) & mask;
    if (fb) reg ^= g & mask;
  }
  return reg;
}

std::vector<u8> be7(u64 v) {
  std::vector<u8> out(7);
  for (int i = 6; i >= 0; --i, v >>= 8) out[i] = u8(v);
  return out;
}

std::vector<u8> message(const std::vector<u8>& sector, u8 tail = 0xFF) {
  std::vector<u8> m = sector;
  m.resize(521, tail);
  return m;
}

TEST(Bch14, PublishedAndNonSymmetricVectors) {
  struct Case {
    const char* name;
    std::vector<u8> msg;
    std::vector<u8> parity;
  };
  const std::vector<Case> cases = {
      {"blank sector", message(std::vector<u8>(512, 0)), {0xEE, 0x94, 0x23, 0x4B, 0xA3, 0x78, 0x19}},
      {"521 bytes 0xFF", std::vector<u8>(521, 0xFF), {0x5A, 0x5C, 0xA9, 0x0D, 0x3F, 0x49, 0xC0}},
      {"LCG(512) and nine 0xFF", message(lcg(512)), {0x72, 0x99, 0xAC, 0x82, 0x7E, 0xCB, 0x96}},
  };
  for (const auto& c : cases) {
    std::vector<u8> out(7);
    BBMgrRBALGE25::SectorParity(c.msg.data(), out.data());
    EXPECT_EQ(hex(out), hex(c.parity)) << c.name;
    EXPECT_EQ(hex(out), hex(be7(serial_remainder(c.msg, 4168, 0x1B98B3A06375B75ull, 56)))) << c.name;
  }
}

TEST(Bch13, PublishedVectorsAndFourTrailingZeroBits) {
  struct Case {
    const char* name;
    std::vector<u8> msg;
    std::vector<u8> parity;  // empty: the serial reference only
  };
  const std::vector<Case> cases = {
      {"512 zero bytes", message(std::vector<u8>(512, 0)), {0x09, 0x2F, 0x23, 0xD9, 0x17, 0xCE, 0xF6}},
      {"512 bytes 0xFF", message(std::vector<u8>(512, 0xFF)), {0x0E, 0xAB, 0xB0, 0x22, 0xD0, 0x28, 0x3A}},
      {"LCG(512)", message(lcg(512)), {}},
  };
  for (const auto& c : cases) {
    std::vector<u8> out(7);
    BBMgrRBA4BCM::SectorParity(c.msg.data(), out.data());
    if (!c.parity.empty()) {
      EXPECT_EQ(hex(out), hex(c.parity)) << c.name;
    }
    // 4,172 message bits: the 521 bytes and four 0 bits; 52 parity bits right-aligned.
    EXPECT_EQ(hex(out), hex(be7(serial_remainder(c.msg, 4172, 0x14523043AB86ABull, 52)))) << c.name;
  }
}

// GF(2^10) over x^10 + x^3 + 1 by shift and add, independent of the scheme's tables.
u16 mul10(u16 a, u16 b) {
  u32 r = 0;
  for (int i = 0; i < 10; ++i)
    if ((b >> i) & 1) r ^= u32(a) << i;
  for (int i = 19; i >= 10; --i)
    if ((r >> i) & 1) r ^= 0x409u << (i - 10);
  return u16(r);
}

// The eight parity symbols r7 .. r0 back out of spare bytes 6-15.
std::array<u16, 8> unpack_rs(const u8* spare) {
  u32 bitpos = 0;
  auto bit = [&](u32 n) {
    const u16 w = u16(spare[6 + 2 * (n / 16)] | spare[7 + 2 * (n / 16)] << 8);
    return (w >> (15 - n % 16)) & 1;
  };
  std::array<u16, 8> sym{};
  for (int i = 0; i < 8; ++i)
    for (int b = 0; b < 10; ++b) sym[i] = u16(sym[i] << 1 | bit(bitpos++));
  return sym;
}

TEST(ReedSolomon10, PublishedVectors) {
  struct Case {
    const char* name;
    u8 data;
    std::vector<u8> parity;
  };
  const std::vector<Case> cases = {
      {"blank sector", 0x00, {0x83, 0x5D, 0x1B, 0xFB, 0xF9, 0xE3, 0xC5, 0x0A, 0xD1, 0xCA}},
      {"512 bytes 0xFF", 0xFF, {0x56, 0x05, 0xC9, 0x71, 0x3F, 0x71, 0x03, 0x6B, 0x1D, 0x14}},
  };
  for (const auto& c : cases) {
    std::vector<u8> sector(528, 0xFF);
    std::memset(sector.data(), c.data, 512);
    BBMgrRBALGE14::Calculate_ECC(sector.data(), sector.data() + 512);
    EXPECT_EQ(hex(std::vector<u8>(sector.begin() + 518, sector.end())), hex(c.parity)) << c.name;
  }
}

TEST(ReedSolomon10, NonSymmetricSectorIsACodewordWithPairSwappedSymbols) {
  std::vector<u8> sector = lcg(528);
  BBMgrRBALGE14::Calculate_ECC(sector.data(), sector.data() + 512);
  // Symbols: each byte pair second byte first, then r7 .. r0; the codeword
  // has roots a^1 .. a^8.
  std::vector<u16> symbols;
  for (u32 i = 0; i < 518; i += 2) {
    symbols.push_back(sector[i + 1]);
    symbols.push_back(sector[i]);
  }
  for (u16 r : unpack_rs(sector.data() + 512)) symbols.push_back(r);
  u16 alpha = 1;
  for (int root = 1; root <= 8; ++root) {
    alpha = mul10(alpha, 2);
    u16 v = 0;
    for (u16 s : symbols) v = u16(mul10(v, alpha) ^ s);
    EXPECT_EQ(v, 0) << "root a^" << root;
  }
  // The data bytes and chunk bytes 0-5 are not changed.
  EXPECT_EQ(hex(std::vector<u8>(sector.begin(), sector.begin() + 518)),
            hex(std::vector<u8>(lcg(518))));
}

TEST(ReedSolomon10, GeneratorTableIsTheProductOfItsRoots) {
  // g(x) = (x + a)(x + a^2) .. (x + a^8): coefficients 836, 587, 58, 928, 663, 323, 51, 510, 1.
  std::vector<u16> g = {1};
  u16 alpha = 1;
  for (int i = 1; i <= 8; ++i) {
    alpha = mul10(alpha, 2);
    std::vector<u16> next(g.size() + 1, 0);
    for (std::size_t k = 0; k < g.size(); ++k) {
      next[k + 1] ^= g[k];
      next[k] ^= mul10(g[k], alpha);
    }
    g = next;
  }
  EXPECT_EQ(g, (std::vector<u16>{836, 587, 58, 928, 663, 323, 51, 510, 1}));
}

TEST(HyundaiHamming, InvertedCodeOfTheFirstSector) {
  struct Case {
    const char* name;
    std::vector<u8> data;
    std::vector<u8> code;
  };
  std::vector<u8> table(512, 0xFF);
  const u8 head[] = {0x81, 0x7E, 0x02, 0x00, 0x05, 0x00, 0xFC, 0x03, 0xFD, 0x03, 0x00, 0x00};
  std::memcpy(table.data(), head, sizeof head);
  const std::vector<Case> cases = {
      {"all 0xFF", std::vector<u8>(512, 0xFF), {0xFF, 0xFF, 0xFF}},
      {"all zero", std::vector<u8>(512, 0x00), {0xFF, 0xFF, 0xFF}},
      {"LCG(512)", lcg(512), {0xCC, 0xC0, 0xC3}},
      {"table page of bad blocks 5 and 1021", table, {0x33, 0xFF, 0xC3}},
  };
  for (const auto& c : cases) {
    std::vector<u8> out(3);
    BBMgrHYUNDAI::Calculate_ECC(c.data.data(), out.data());
    EXPECT_EQ(hex(out), hex(c.code)) << c.name;
  }
}

}  // namespace
