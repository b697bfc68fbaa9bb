// Buffers, hex formatting and a host that throws, for the spare-area code tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "FlashProgAPI.h"
#include "board/board.h"
#include "common/checks.h"
#include "frame/fake_host.h"
#include "frame/lm_alg.h"
#include "frame/LM_Phapi.h"
#include "lmtypes.h"

namespace codes_test {

using testsupport::expect_error;
using testsupport::hex;

// The first n bytes of x = x * 1103515245 + 12345 mod 2^31 from x = 1, byte (x >> 16) & 0xFF.
inline std::vector<u8> lcg(std::size_t n) {
  std::vector<u8> v(n);
  u64 x = 1;
  for (auto& b : v) {
    x = (x * 1103515245u + 12345u) % (u64{1} << 31);
    b = static_cast<u8>((x >> 16) & 0xFF);
  }
  return v;
}

inline std::vector<u8> ramp(std::size_t n) {
  std::vector<u8> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<u8>(i & 0xFF);
  return v;
}

// Registers a throwing host with a freshly started facade for the length of a
// test, so errors the codes raise arrive as HostError.
class HostErrors : public ::testing::Test {
 protected:
  void SetUp() override {
    board::reset(board::Config{});
    board::map(board::FPGA_BASE, board::FPGA_SIZE, &m_regs);
    lm_alg_static_init();
    LM_Phapi::LMRegisterAPI(&m_host);
  }
  void TearDown() override { lm_alg_static_init(); }

  frame_test::RegisterFile m_regs;
  frame_test::FakeHost m_host;  // ExceptionThrow throws HostError
};

}  // namespace codes_test
