// Reference pages of the FlashFX tests, written out from the on-device
// layouts: the 3.0 block-map page and the 3.3 header.
#pragma once

#include <cstring>
#include <utility>
#include <vector>

#include "common/scheme_harness.h"
#include "lmtypes.h"

namespace flashfx_ref {

inline void le16(std::vector<u8>& p, u32 at, u32 v) {
  p[at] = static_cast<u8>(v);
  p[at + 1] = static_cast<u8>(v >> 8);
}
inline void le32(std::vector<u8>& p, u32 at, u32 v) {
  for (int i = 0; i < 4; ++i) p[at + i] = static_cast<u8>(v >> (8 * i));
}
inline void swap_pairs(std::vector<u8>& p) {
  for (std::size_t i = 0; i + 1 < p.size(); i += 2) std::swap(p[i], p[i + 1]);
}

// A block-map page: header fields as stored (parity bits included), the map
// words (word k at 32 + 4k, FF past `map`), 0xFF spare.
struct Bmp {
  u32 rba_start;  // as stored
  u16 block_code;
  u16 rba_count;
  std::vector<u32> map;
};
inline std::vector<u8> bmp_page(const Bmp& b, int copy, u32 main = 2048, u32 spare = 64, bool wide = false) {
  std::vector<u8> p(main + spare, 0xFF);
  const u8 sig[8] = {0xDB, 0xC0, 0x95, 0x77, 0x7A, 0x5C, 0xF7, 0x2C};
  std::memcpy(p.data(), sig, 8);
  for (u32 at : {8u, 16u}) le32(p, at, b.rba_start);
  for (u32 at : {12u, 20u}) le16(p, at, b.block_code);
  le16(p, 14, copy ? 0xFFFF : 0x0000);
  le16(p, 22, main <= 512 ? 512 : 2048);
  for (u32 at : {26u, 28u}) le16(p, at, b.rba_count);
  for (std::size_t k = 0; k < b.map.size(); ++k) le32(p, static_cast<u32>(32 + 4 * k), b.map[k]);
  if (wide) swap_pairs(p);
  return p;
}

// A job for scheme `id` on the same page as a 16-bit device: 1,024 + 32 words.
inline scheme_harness::SchemeJob wide_job(u32 id) {
  scheme_harness::SchemeJob job;
  job.scheme_id = id;
  job.params.ImgBlocks = 1024;
  job.params.DataWidth = 16;
  job.params.MainSize = 1024;
  job.params.SpareSize = 32;
  return job;
}

// IEEE CRC-32 bit by bit.
inline u32 crc32(const u8* d, std::size_t n) {
  u32 c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) {
    c ^= d[i];
    for (int b = 0; b < 8; ++b) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
  }
  return ~c;
}

// A 3.3 header of a 2,048 + 64-byte, 64-page device: slots k = 1..R + 2
// from `slots` (FF past them), CRC filled in.
struct Header {
  u32 serial = 0;
  u32 dev_blocks = 1024;
  u32 reserved = 26;  // R + 2
  u32 next_block;
  std::vector<std::pair<u32, u32>> slots;  // (k, value)
};
inline std::vector<u8> header_bytes(const Header& h) {
  std::vector<u8> p(4 * h.reserved + 48, 0xFF);
  std::memcpy(p.data(), "dBBM5.00", 8);
  le32(p, 8, h.serial);
  le32(p, 12, 12);
  le16(p, 16, 64);
  p[18] = 11;
  p[19] = 0;
  le16(p, 20, h.reserved);
  le16(p, 22, 0);
  le32(p, 24, h.dev_blocks - h.reserved);
  le32(p, 28, h.reserved);
  le32(p, 32, 1);
  le32(p, 36, h.next_block & 0xFFFFFF);
  le32(p, 40, 0);
  le32(p, 44, 0);
  for (auto [k, v] : h.slots) le32(p, 44 + 4 * k, v);
  le32(p, 44, crc32(p.data(), p.size()));
  return p;
}

}  // namespace flashfx_ref
