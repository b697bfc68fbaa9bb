// Small checks every test area uses: values and bytes in hex for messages
// and byte fixtures, the host error a call must raise, event-log lookups and
// byte-for-byte page comparisons.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "FlashProgAPI.h"
#include "common/scheme_harness.h"
#include "lmtypes.h"

namespace testsupport {

// A value as "0x1F".
inline std::string hex(u64 v) {
  char b[24];
  std::snprintf(b, sizeof b, "0x%llX", static_cast<unsigned long long>(v));
  return b;
}

// Bytes as "C6 7E 81", so a failing comparison shows both sides in hex.
inline std::string hex(const u8* p, std::size_t n) {
  std::string s;
  char b[4];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, i ? " %02X" : "%02X", p[i]);
    s += b;
  }
  return s;
}
inline std::string hex(const std::vector<u8>& v) { return hex(v.data(), v.size()); }

// Runs `f`, which must raise a host error, and answers that error; a call
// that raises none is a test failure and answers an empty error.
template <class F>
HostError expect_error(F&& f) {
  try {
    f();
  } catch (const HostError& e) {
    return e;
  }
  ADD_FAILURE() << "no host error raised";
  return {};
}

// Runs `f`, which must raise `code` with `text`; answers the error for
// checks of its other fields.
template <class F>
HostError expect_error(F&& f, u32 code, const std::string& text) {
  const HostError e = expect_error(f);
  EXPECT_EQ(e.code, code);
  EXPECT_EQ(e.text, text);
  return e;
}

// True when the event log holds `line`.
inline bool logged(const std::vector<std::string>& log, const std::string& line) {
  return std::find(log.begin(), log.end(), line) != log.end();
}
inline bool logged(const scheme_harness::SchemeHarness& h, const std::string& line) {
  return logged(h.event_log(), line);
}

// Compares `got` with `want` byte for byte and names the first differences,
// at their offsets from `base`.
inline ::testing::AssertionResult same_bytes(const u8* got, const std::vector<u8>& want, const std::string& where,
                                             std::size_t base = 0) {
  int shown = 0;
  std::string msg;
  for (std::size_t i = 0; i < want.size(); ++i) {
    if (got[i] != want[i] && shown++ < 6) {
      char buf[120];
      std::snprintf(buf, sizeof buf, "\n  %s byte %zu (0x%zX): expected 0x%02X, got 0x%02X", where.c_str(), base + i,
                    base + i, want[i], got[i]);
      msg += buf;
    }
  }
  if (shown == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << shown << " bytes differ" << msg;
}

}  // namespace testsupport
