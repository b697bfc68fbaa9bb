// Helpers shared by the whole-device skip scheme tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "FlashProgAPI.h"
#include "bbm/BadBlockMgr.h"
#include "bbm/bbm_test_util.h"
#include "common/checks.h"
#include "common/scheme_harness.h"

namespace scheme_harness {
inline bool operator==(const MisCompareCall& a, const MisCompareCall& b) {
  return a.op == b.op && a.mask == b.mask && a.address == b.address && a.expected == b.expected;
}
inline std::ostream& operator<<(std::ostream& os, const MisCompareCall& m) {
  return os << "{op " << m.op << ", mask 0x" << std::hex << int(m.mask) << ", address 0x" << m.address
            << ", expected 0x" << m.expected << std::dec << "}";
}
}  // namespace scheme_harness

namespace skip_test {

using scheme_harness::SchemeHarness;
using scheme_harness::SchemeJob;
using testsupport::hex;
using testsupport::logged;
using testsupport::same_bytes;
using Lists = std::array<std::vector<u32>, 4>;

constexpr u32 kDevBlocks = 1024;
constexpr u32 kReserve = 20;
constexpr u32 kPageBytes = 2112;
constexpr u32 kPages = 64;

using bbm_test::error_of;

// A job for scheme `id` with `blocks` image blocks and these factory bad blocks.
inline SchemeJob job_for(u32 id, const Lists& bad = {}, u32 blocks = kDevBlocks) {
  SchemeJob job;
  job.scheme_id = id;
  job.params.ImgBlocks = blocks;
  job.bad_blocks = bad;
  return job;
}

// Scheme 1's rule as the reference: logical l on the l-th good block of the list.
inline u32 nth_good(const std::vector<u32>& bad, u32 l, u32 from = 0) {
  u32 b = from;
  u32 n = 0;
  for (;; ++b) {
    if (std::find(bad.begin(), bad.end(), b) != bad.end()) continue;
    if (n == l) return b;
    ++n;
  }
}

// The first `count` good blocks from `from` on: scheme 1's whole table at once.
inline std::vector<u32> good_blocks(const std::vector<u32>& bad, u32 count, u32 from = 0) {
  std::vector<u32> v;
  v.reserve(count);
  for (u32 b = from; v.size() < count; ++b) {
    if (std::find(bad.begin(), bad.end(), b) == bad.end()) v.push_back(b);
  }
  return v;
}

// A run of `n` blocks from `first`.
inline std::vector<u32> run(u32 first, u32 n) {
  std::vector<u32> v;
  for (u32 i = 0; i < n; ++i) v.push_back(first + i);
  return v;
}

using bbm_test::joined;

// A job whose Initialize must raise 553 with `text`.
struct InitErrorCase {
  const char* name;
  SchemeJob job;
  std::string text;
};

inline void expect_init_errors(const std::vector<InitErrorCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SchemeHarness h(c.job);
    h.construct();
    const HostError e = error_of([&] { h.initialize(); });
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.text, c.text);
  }
}

}  // namespace skip_test
