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
#include "common/checks.h"
#include "common/scheme_harness.h"

namespace rba_test {

using scheme_harness::SchemeHarness;
using scheme_harness::SchemeJob;
using Lists = std::array<std::vector<u32>, 4>;
using bbm_test::error_of;
using testsupport::hex;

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

}  // namespace rba_test
