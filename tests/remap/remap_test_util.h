// Helpers shared by the reserved-area scheme tests.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "host/VirtualHost.h"
#include "skip/skip_test_util.h"

namespace remap_test {

using namespace skip_test;
using scheme_harness::MisCompareCall;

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

// The bytes of a page as socket s receives it.
inline std::vector<u8> socket_page(SchemeHarness& h, u32 block, u32 page, int s, u32 bytes = kPageBytes) {
  const scheme_harness::PageData d = h.page(block, page);
  const uchar* p = d.data[d.mode == BadBlockMgr::DATA_MODE_PER_SOCKET ? s : 0];
  if (!p) return {};
  return std::vector<u8>(p, p + bytes);
}

// The image window's bytes of a page.
inline std::vector<u8> window_page(SchemeHarness& h, u32 block, u32 page) {
  const u8* base = h.window().beg_data_p + (static_cast<std::size_t>(block) * kPages + page) * kPageBytes;
  return std::vector<u8>(base, base + kPageBytes);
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
    s += c.apply ? std::string("apply") : (c.on ? "+" : "-") + std::to_string(c.block);
  }
  return s;
}

// "-first -first+1 .. -last" (empty when first > last).
inline std::string removed(u32 first, u32 last) {
  std::string s;
  for (u32 b = first; b <= last && first <= last; ++b) s += (s.empty() ? "-" : " -") + std::to_string(b);
  return s;
}

}  // namespace remap_test
