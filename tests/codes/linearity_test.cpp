// Every code is linear over GF(2): the code of (a XOR b) is the XOR of the
// codes. Codes with inversion are affine instead: the code of (a XOR b XOR c)
// is the XOR of the three codes. Shown over random buffers for all codes.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "bbm/EccGen.h"
#include "bbm/Monahans_BCH.h"
#include "bbm/bbt/BinaryBch.h"
#include "bbm/bbt/ImxNfcRs.h"
#include "codes_support.h"

using namespace codes_test;

namespace {

using Encoder = std::function<void(const u8* in, u8* out)>;

struct Code {
  const char* name;
  std::size_t in_bytes;
  std::size_t out_bytes;
  bool inverted;
  Encoder encode;
};

std::vector<u16> words_of(const u8* in) {
  std::vector<u16> w(256);
  std::memcpy(w.data(), in, 512);
  return w;
}

const codeparams& btss_params() {
  static const codeparams cp = [] {
    codeparams c{};
    build_bch_encoder(&c);
    return c;
  }();
  return cp;
}

std::vector<Code> all_codes() {
  return {
      {"EccGen3", 512, 3, false, [](const u8* in, u8* out) { EccGen3(in, false); std::memcpy(out, ecc_gen, 3); }},
      {"EccGen3 inverted", 512, 3, true, [](const u8* in, u8* out) { EccGen3(in, true); std::memcpy(out, ecc_gen, 3); }},
      {"EccGen_S", 512, 3, true, [](const u8* in, u8* out) { EccGen_S(in, out); }},
      {"make_ecc_512", 512, 3, false, [](const u8* in, u8* out) { make_ecc_512(in); std::memcpy(out, ecc_gen, 3); }},
      {"yaffs_ECCCalculate code bytes", 512, 6, false,
       [](const u8* in, u8* out) { u8 img[16]; yaffs_ECCCalculate(in, in + 256, img); std::memcpy(out, img + 8, 6); }},
      {"EccGen_IMI6B code bytes", 512, 6, false,
       [](const u8* in, u8* out) { u8 img[16]; EccGen_IMI6B(words_of(in).data(), img); std::memcpy(out, img + 8, 6); }},
      {"ECC_Monahans_6BYTE type 1", 512, 6, false, [](const u8* in, u8* out) { ECC_Monahans_6BYTE(in, out, 1); }},
      {"ECC_Monahans_6BYTE type 2", 512, 6, false, [](const u8* in, u8* out) { ECC_Monahans_6BYTE(in, out, 2); }},
      {"make_ecc_512byte", 512, 3, true,
       [](const u8* in, u8* out) { const u32 v = make_ecc_512byte(in); out[0] = u8(v), out[1] = u8(v >> 8), out[2] = u8(v >> 16); }},
      {"make_ecc_3byte", 3, 2, true,
       [](const u8* in, u8* out) { const u16 v = make_ecc_3byte(in); out[0] = u8(v), out[1] = u8(v >> 8); }},
      {"CalBootRomEcc", 2080, 30, false, [](const u8* in, u8* out) { CalBootRomEcc(in, out); }},
      {"i.MX NFC Reed-Solomon", 528, 9, true, [](const u8* in, u8* out) { ImxNfcRsParity(in, 0, out); }},
      {"L5000 BCH", 512, 7, false, [](const u8* in, u8* out) { bch_l5000_parity(out, in, 512); }},
      {"BCH_4bits_m13", 512, 8, false, [](const u8* in, u8* out) { BCH_4bits_m13(in, out, 512, 8); }},
      {"BTSS table encoder", 512, 13, false, [](const u8* in, u8* out) { bch_compute_checks(&btss_params(), in, out); }},
      {"i.MX28 BCH", 522, 13, false, [](const u8* in, u8* out) { bch_m13_t8_lsb().Parity(in, 522, out); }},
      {"ICERA BCH", 528, 8, false, [](const u8* in, u8* out) { bch_icera_parity_bytes(in, 528, out); }},
      {"i.MX51 BCH", 520, 8, true, [](const u8* in, u8* out) { bch_imx51_8byte(in, out); }},
      {"HUMAX UBI BCH", 521, 7, false, [](const u8* in, u8* out) { bch_m14_t4().Parity(in, 521, out); }},
  };
}

std::vector<u8> random_bytes(std::mt19937& rng, std::size_t n) {
  std::vector<u8> v(n);
  for (auto& b : v) b = static_cast<u8>(rng());
  return v;
}

std::vector<u8> xor_of(const std::vector<u8>& a, const std::vector<u8>& b) {
  std::vector<u8> v(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) v[i] = a[i] ^ b[i];
  return v;
}

}  // namespace

TEST(CodeLinearity, EveryCodeIsLinearOrAffine) {
  std::mt19937 rng(20261231);
  for (const Code& c : all_codes()) {
    for (int trial = 0; trial < 8; ++trial) {
      const auto a = random_bytes(rng, c.in_bytes), b = random_bytes(rng, c.in_bytes), d = random_bytes(rng, c.in_bytes);
      auto code = [&](const std::vector<u8>& in) {
        std::vector<u8> out(c.out_bytes);
        c.encode(in.data(), out.data());
        return out;
      };
      if (c.inverted) {
        EXPECT_EQ(hex(code(xor_of(xor_of(a, b), d))), hex(xor_of(xor_of(code(a), code(b)), code(d))))
            << c.name << ", trial " << trial;
      } else {
        EXPECT_EQ(hex(code(xor_of(a, b))), hex(xor_of(code(a), code(b)))) << c.name << ", trial " << trial;
      }
    }
  }
}
