// The boot ROM's BCH code over GF(2^15): the codec's tables and generator,
// and CalBootRomEcc against known answers and the codec's own bit-serial
// division.
#include <gtest/gtest.h>

#include <vector>

#include "bbm/Monahans_BCH.h"
#include "codes_support.h"

using namespace codes_test;

namespace {

const BCH& codec() {
  static const BCH c;
  return c;
}

std::string boot_rom_ecc(const std::vector<u8>& page) {
  u8 out[30];
  CalBootRomEcc(page.data(), out);
  return hex(out, 30);
}

// The parity by the codec's literal division, packed as the page wants it.
std::vector<u8> literal_parity(const std::vector<u8>& data) {
  std::vector<int> msg(BCH::CODE_BITS, 0), rem(BCH::NUM_ROOTS, 0);
  for (int j = 0; j < BCH::DATA_BYTES; ++j) {
    for (int k = 0; k < 8; ++k) msg[16879 - 8 * j - k] = (data[j] >> k) & 1;
  }
  codec().encode(msg.data(), rem.data());
  std::vector<u8> out(30, 0);
  for (int j = 0; j < 30; ++j) {
    for (int m = 0; m < 8; ++m) out[j] |= static_cast<u8>(rem[8 * j + m] << (7 - m));
  }
  return out;
}

}  // namespace

TEST(BchGf15, FieldTablesAndRoots) {
  EXPECT_EQ(BCH::exp2IntConversionTable[0], 1);
  EXPECT_EQ(BCH::exp2IntConversionTable[1], 2);
  EXPECT_EQ(BCH::exp2IntConversionTable[15], 3);  // x^15 = x + 1
  EXPECT_EQ(BCH::exp2IntConversionTable[32767], 0);
  EXPECT_EQ(BCH::root.front(), 1);
  for (std::size_t i = 1; i < BCH::root.size(); ++i) ASSERT_LT(BCH::root[i - 1], BCH::root[i]) << "root " << i;
  EXPECT_EQ(codec().add(0, 0), BCH::FIELD_ZERO);  // 1 + 1 = 0
  EXPECT_EQ(codec().add(0, 15), 1);               // 1 + (x + 1) = x
  EXPECT_EQ(codec().add(BCH::FIELD_ZERO, 7), 7);
  EXPECT_EQ(codec().multiply(32000, 1000), (32000 + 1000) % 32767);
  EXPECT_EQ(codec().multiply(BCH::FIELD_ZERO, 5), BCH::FIELD_ZERO);
  EXPECT_EQ(codec().generator()[0], 1);
  EXPECT_EQ(codec().generator()[240], 1);
}

TEST(BchGf15, FindRemainderHandlesShortSources) {
  const int src[3] = {1, 0, 1};
  int rem[5] = {9, 9, 9, 9, 9};
  codec().findRemainderGF2(src, 2, codec().generator().data(), 5, rem);
  EXPECT_EQ(std::vector<int>(rem, rem + 5), (std::vector<int>{1, 0, 1, 0, 0}));
}

TEST(CalBootRomEcc, KnownAnswers) {
  std::vector<u8> top_bit(2080, 0);
  top_bit[2079] = 0x80;  // coefficient of x^240: the parity is g(x) - x^240
  struct Row {
    const char* name;
    std::vector<u8> page;
    const char* expected;
  } rows[] = {
      {"zero page", std::vector<u8>(2080, 0), "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
      {"x^240", top_bit, "82 EE 77 97 CF 6D C8 54 4C 7D 37 CF D4 0F 47 56 FC E6 FD 5F 88 D7 6F F6 DA C2 11 FA 52 62"},
      {"RAMP(2080)", ramp(2080), "52 AA 4E DF C7 82 42 55 9A 88 3E 41 19 7E D7 47 BB 4F 27 3E 58 8B 18 C1 9A 94 49 AD FD 15"},
  };
  for (const Row& r : rows) EXPECT_EQ(boot_rom_ecc(r.page), r.expected) << r.name;
}

TEST(CalBootRomEcc, TableDivisionEqualsTheCodecsBitSerialDivision) {
  for (const auto& page : {lcg(2080), ramp(2080), std::vector<u8>(2080, 0xFF)}) {
    u8 out[30];
    CalBootRomEcc(page.data(), out);
    EXPECT_EQ(hex(out, 30), hex(literal_parity(page)));
  }
}

TEST(CalBootRomEcc, ReadsExactly2080BytesAndWritesExactly30) {
  // The heap buffers are exact, so the sanitizer catches any overrun.
  std::vector<u8> page = lcg(2080);
  std::vector<u8> out(31, 0xA5);
  CalBootRomEcc(page.data(), out.data());
  EXPECT_EQ(out[30], 0xA5);
  const std::string before = hex(out.data(), 30);
  page.resize(2112, 0x00);
  CalBootRomEcc(page.data(), out.data());
  EXPECT_EQ(hex(out.data(), 30), before);
}
