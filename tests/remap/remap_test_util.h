// Helpers shared by the reserved-area scheme tests.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bbm/SkipFamily.h"
#include "bbm/remap/BBMgrLexmarkRBA.h"
#include "host/VirtualHost.h"
#include "bbm/skip_test_util.h"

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

// ---- the NR family, Lexmark and PAN tests

// The construction record of a 16-bit device of the same page bytes.
inline BadBlockMgr::BB_SCHEME_PARAMS wide_params() {
  BadBlockMgr::BB_SCHEME_PARAMS p = scheme_harness::device_params();
  p.MainSize = 1024;
  p.SpareSize = 32;
  p.DataWidth = 16;
  return p;
}

// A job for scheme `id`, `blocks` image blocks, with these features.
inline SchemeJob remap_job(u32 id, const Lists& bad, const std::map<std::string, u32>& features, u32 blocks = 24,
                           u8 width = 8) {
  SchemeJob job = job_for(id, bad, blocks);
  if (width == 16) {
    job.params = wide_params();
    job.params.ImgBlocks = blocks;
  }
  for (const auto& [k, v] : features) job.features[k] = v;
  return job;
}

inline std::string hex_bytes(const std::vector<u8>& v, std::size_t from, std::size_t n) {
  std::string s;
  char b[4];
  for (std::size_t i = from; i < from + n && i < v.size(); ++i) {
    std::snprintf(b, sizeof b, "%02X", v[i]);
    if (!s.empty()) s += ' ';
    s += b;
  }
  return s;
}

// The program-set calls the scheme made: "-b" for a block taken out, "+b"
// for one put in, "apply" for BlockFlagsApply, joined by blanks.
inline std::string program_set_calls(SchemeHarness& h) {
  std::string s;
  for (const host::FlagCall& c : h.vhost().flag_calls()) {
    if (!c.apply && c.kind != FlashProgAPI::BLOCK_FLAG_PROGRAM) continue;
    if (!s.empty()) s += ' ';
    if (c.apply) {
      s += "apply";
    } else {
      s += c.on ? '+' : '-';
      s += std::to_string(c.block);
    }
  }
  return s;
}

// "-first -first+1 .. -last" (empty when first > last).
inline std::string removed(u32 first, u32 last) {
  std::string s;
  for (u32 b = first; b <= last && first <= last; ++b) {
    s += s.empty() ? "-" : " -";
    s += std::to_string(b);
  }
  return s;
}

// The NR table area (4R + 4 bytes) for a socket's list and replacements, as
// the target reads it: 0xFFFF for bad blocks at or above `pool_low`.
inline std::vector<u8> nr_table(const std::vector<u32>& bad, const std::vector<u32>& replacement, u32 reserve,
                                u32 pool_low, u8 width) {
  std::vector<u8> t(4 * reserve + 4, 0xFF);
  auto put = [&](std::size_t at, u32 v) {
    t[at + (width == 8 ? 0 : 1)] = static_cast<u8>(v);
    t[at + (width == 8 ? 1 : 0)] = static_cast<u8>(v >> 8);
  };
  t[0] = width == 8 ? 'N' : 'R';
  t[1] = width == 8 ? 'R' : 'N';
  put(2, static_cast<u32>(bad.size()));
  for (std::size_t j = 0; j < bad.size(); ++j) {
    put(4 + 4 * j, bad[j]);
    put(6 + 4 * j, bad[j] >= pool_low ? 0xFFFF : replacement[j]);
  }
  return t;
}

// The Lexmark 16-byte spare group of a 512-byte sector: 0x00, the CRC byte
// three times, the code three times little-endian, over the sector with each
// 4-byte group reversed.
inline std::vector<u8> lexmark_group(const u8* sector) {
  u8 reversed[512];
  for (u32 i = 0; i < 512; ++i) reversed[i] = sector[(i & ~3u) + 3 - (i & 3u)];
  unsigned int code = 0;
  unsigned char crc = 0;
  GenerateECCandCRC_512(reversed, &code, &crc);
  std::vector<u8> g(16);
  g[0] = 0;
  g[1] = g[2] = g[3] = crc;
  for (u32 r = 0; r < 3; ++r) skip_family::PutLe32(g.data() + 4 + 4 * r, code);
  return g;
}

}  // namespace remap_test
