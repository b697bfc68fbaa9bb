// A bad-block scheme for the stream-path tests: skips bad blocks like scheme
// 1, and on the pages a test names hands out what the test asks for (a wrong
// shared pointer, a partial page, per-socket data that fills or leaves its
// one-page window). Registered under HL_SCHEME_ID.
#pragma once

#include <set>
#include <utility>
#include <vector>

#include "lmtypes.h"

namespace hl_test {

constexpr u32 HL_SCHEME_ID = 934;

enum class PageKind {
  Shared,               // the window's own page
  WrongPointer,         // a shared pointer one page further on
  Partial,              // one word short of a full page
  PerSocket,            // per-socket data; the page is also built into the given window
  PerSocketUntouched,   // per-socket data; the given window is left as it is
};

struct HlSchemeConfig {
  u32 prog_blocks = 0;  // NumBlocksProgGet; 0 = that of scheme 1
  PageKind kind = PageKind::Shared;
  // The (block, page) pairs that get `kind`; every other page is Shared.
  std::set<std::pair<u32, u32>> pages;
  // PageDataGet calls with a window other than the host's (the one-page windows).
  int own_window_calls = 0;
};

HlSchemeConfig& hl_scheme();

// Byte k of the per-socket page (block, page) of socket index s; spare byte 0
// stays 0xFF.
inline u8 PerSocketByte(u32 block, u32 page, u32 k, int s) {
  if (k == 2048) return 0xFF;
  return static_cast<u8>(k * 3 + page * 5 + block * 11 + static_cast<u32>(s) * 0x40 + 1);
}

}  // namespace hl_test
