// Helpers shared by the reserved-area scheme tests.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "host/VirtualHost.h"
#include "skip/skip_test_util.h"

namespace remap_test {

using namespace skip_test;
using scheme_harness::MisCompareCall;

// A device record of another geometry: `main` and `spare` in bus words.
inline BadBlockMgr::BB_SCHEME_PARAMS geometry(u32 blocks, u32 pages, u32 main, u32 spare, u8 width,
                                              u32 badMax = 20) {
  BadBlockMgr::BB_SCHEME_PARAMS p = scheme_harness::device_params();
  p.DevBlocks = blocks;
  p.ImgBlocks = blocks;
  p.PagesPerBlock = pages;
  p.MainSize = main;
  p.SpareSize = spare;
  p.DataWidth = width;
  p.BlkBadMax = badMax;
  return p;
}

// Bytes of a page as the scheme handed it to socket s.
inline std::vector<u8> socket_page(SchemeHarness& h, u32 block, u32 page, int s) {
  const auto pd = h.page(block, page);
  const BadBlockMgr* m = h.scheme();
  const uchar* p = pd.data[pd.mode == BadBlockMgr::DATA_MODE_SHARED ? 0 : s];
  if (!p) return {};
  return std::vector<u8>(p, p + m->m_page_sz_bytes);
}

// The image page as the harness's window holds it.
inline std::vector<u8> window_page(SchemeHarness& h, u32 block, u32 page) {
  const BadBlockMgr* m = h.scheme();
  const std::size_t at = (std::size_t(block) * m->m_pages_per_blk + page) * m->m_page_sz_bytes;
  const u8* w = h.window().beg_data_p + at;
  return std::vector<u8>(w, w + m->m_page_sz_bytes);
}

inline ::testing::AssertionResult same_page(const std::vector<u8>& actual, const std::vector<u8>& expected,
                                            const std::string& where) {
  if (actual.size() != expected.size()) {
    return ::testing::AssertionFailure() << where << ": size " << actual.size() << " expected " << expected.size();
  }
  return same_bytes(actual.data(), expected, where);
}

inline std::string at(int s, u32 block, u32 page) {
  return "socket " + std::to_string(s) + " block " + std::to_string(block) + " page " + std::to_string(page);
}

inline void put16(std::vector<u8>& p, std::size_t at, u32 v) {
  p[at] = u8(v);
  p[at + 1] = u8(v >> 8);
}
inline void put32(std::vector<u8>& p, std::size_t at, u32 v) {
  for (int i = 0; i < 4; ++i) p[at + i] = u8(v >> (8 * i));
}

inline MisCompareCall fail_call(int s, u16 expected = 1) { return {6, u8(1u << s), 0, expected}; }

}  // namespace remap_test
