// Helpers shared by the reserved-area family, Motorola and WSP scheme tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "FlashProgAPI.h"
#include "bbm/BadBlockMgr.h"
#include "bbm/bbm_test_util.h"
#include "common/scheme_harness.h"

namespace rba_test {

using scheme_harness::SchemeHarness;
using scheme_harness::SchemeJob;
using Lists = std::array<std::vector<u32>, 4>;
using bbm_test::error_of;

// The first n bytes of the known-answer generator x = x * 1103515245 + 12345 mod 2^31.
inline std::vector<u8> lcg(std::size_t n) {
  std::vector<u8> v(n);
  u32 x = 1;
  for (auto& b : v) {
    x = (x * 1103515245u + 12345u) & 0x7FFFFFFFu;
    b = u8(x >> 16);
  }
  return v;
}

inline std::string hex(const std::vector<u8>& v) {
  std::string s;
  char b[4];
  for (u8 x : v) {
    std::snprintf(b, sizeof b, "%02X ", x);
    s += b;
  }
  return s;
}

inline std::string hex(const u8* p, std::size_t n) { return hex(std::vector<u8>(p, p + n)); }

}  // namespace rba_test
