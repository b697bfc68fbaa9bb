// Test support for scheme 232: a small IM image (header, boot and image
// tables, control information, CBR count, two file-system regions) and the
// expected pages in the sector layout.
#pragma once

#include <array>
#include <cstring>
#include <vector>

#include "bbm/fsimage/MtkSectorBch.h"
#include "lmtypes.h"

namespace v310_test {

constexpr u32 kPageBytes = 2112;
constexpr u32 kMain = 2048;

struct Entry {
  u32 first, count, flags, reserve;
};
struct RegionSpec {
  u32 first;                 // image block of the record
  u32 offset;                // blocks in front of the FS map block
  u32 groups, rvd_start;
  u32 table_size;            // mapping table bytes
  std::vector<u32> entries;  // block << 8 | group
  u32 data_blocks;
};

struct ImSpec {
  u32 pages = 4;
  u32 blocks = 40;
  std::vector<Entry> boot = {{1, 2, 0, 3}, {3, 1, 0, 2}};
  // CBR (count = reserve 4, 2 x 1 blocks placed), a table image, a rotated
  // image, one file-system image of two regions.
  std::vector<Entry> images = {{5, 4, 0, 0}, {9, 3, 0x01, 5}, {12, 3, 0x40, 0}, {20, 12, 0x04, 0}};
  std::vector<u32> ctrl = [] {
    std::vector<u32> v;
    for (u32 i = 0; i < 60; ++i) v.push_back(i);
    return v;
  }();
  u32 normal_cbr = 1;
  std::vector<RegionSpec> regions = {
      {20, 1, 2, 6, 64, {100 << 8, 101 << 8 | 1, 102 << 8, 103 << 8 | 1, 104 << 8, 105 << 8 | 1, 106 << 8,
                         107 << 8 | 1, 108 << 8, 109 << 8}, 4},
      {26, 0, 1, 5, 64, {200 << 8, 201 << 8, 202 << 8, 203 << 8, 204 << 8, 205 << 8, 206 << 8, 207 << 8}, 5},
  };
  // Header fields.
  u32 page_size = kMain, fdm = 0x500, ecc = 3, imex = 1, io = 8, feature = 0;
  u32 ctrl_size_override = 0xFFFFFFFFu;  // a size word other than ctrl.size()
};

inline void put32(u8* p, u32 v) {
  for (int b = 0; b < 4; ++b) p[b] = static_cast<u8>(v >> 8 * b);
}
inline void put16(u8* p, u32 v) {
  p[0] = static_cast<u8>(v);
  p[1] = static_cast<u8>(v >> 8);
}

inline u64 At(const ImSpec& s, u32 block, u32 page, u32 byte = 0) {
  return (u64(block) * s.pages + page) * kPageBytes + byte;
}

inline std::vector<u8> BuildImage(const ImSpec& s) {
  std::vector<u8> img(u64(s.blocks) * s.pages * kPageBytes);
  for (u64 i = 0; i < img.size(); ++i) img[i] = static_cast<u8>(i * 5 + i / kPageBytes * 11 + 3);
  // Spare byte 0 (the sector layout's indicator byte 512) and main byte 2000
  // (the device's factory mark position, 2,048) of every page stay 0xFF.
  for (u64 p = 0; p < u64(s.blocks) * s.pages; ++p) {
    img[p * kPageBytes + kMain] = 0xFF;
    img[p * kPageBytes + 2000] = 0xFF;
  }
  u8* h = img.data();
  std::memset(h, 0, 64);
  put16(h + 0, s.page_size);
  put16(h + 2, s.pages * kMain >> 10);
  h[8] = static_cast<u8>(s.io);
  h[9] = static_cast<u8>(s.feature);
  put16(h + 12, s.fdm);
  put16(h + 14, s.ecc);
  put32(h + 16, s.imex);
  put32(h + 32, 64);
  put32(h + 36, 64 + 16 * static_cast<u32>(s.boot.size()));
  put32(h + 40, static_cast<u32>(At(s, 0, 1)));
  put16(h + 44, static_cast<u32>(s.boot.size()));
  put16(h + 46, static_cast<u32>(s.images.size()));
  u8* t = h + 64;
  for (const auto* list : {&s.boot, &s.images}) {
    for (const Entry& e : *list) {
      put32(t, e.first);
      put32(t + 4, e.count);
      put32(t + 8, e.flags);
      put32(t + 12, e.reserve);
      t += 16;
    }
  }
  u8* c = img.data() + At(s, 0, 1);
  put32(c, s.ctrl_size_override != 0xFFFFFFFFu ? s.ctrl_size_override : static_cast<u32>(s.ctrl.size()));
  for (size_t i = 0; i < s.ctrl.size(); ++i) put32(c + 4 + 4 * i, s.ctrl[i]);
  if (!s.images.empty()) put32(img.data() + At(s, s.images[0].first, 0, 20), s.normal_cbr);
  for (const RegionSpec& r : s.regions) {
    u8* rec = img.data() + At(s, r.first, 0);
    std::memset(rec, 0, 48);
    put32(rec + 0, r.offset);
    put32(rec + 4, r.groups);
    put32(rec + 8, static_cast<u32>(r.entries.size()));
    put32(rec + 12, r.data_blocks);
    put32(rec + 20, r.rvd_start);
    put32(rec + 28, r.table_size);
    for (size_t e = 0; e < r.entries.size(); ++e) put32(rec + 48 + 4 * e, r.entries[e]);
  }
  return img;
}

// An image page in the sector layout.
inline std::vector<u8> Sectors(const u8* page) {
  std::vector<u8> out(kPageBytes);
  for (u32 k = 0; k < 4; ++k) {
    std::memcpy(&out[528 * k], page + 512 * k, 512);
    std::memcpy(&out[528 * k + 512], page + kMain + 16 * k, 16);
  }
  return out;
}

// A rebuilt page: the image page with `edits` (LE32 at main offsets), in the
// sector layout with a fresh code per sector.
inline std::vector<u8> Rebuilt(const u8* imagePage, const std::vector<std::pair<u32, u32>>& edits) {
  std::vector<u8> page(imagePage, imagePage + kPageBytes);
  for (auto [at, v] : edits) put32(&page[at], v);
  auto out = Sectors(page.data());
  for (u32 k = 0; k < 4; ++k) mtk::make_ecc_512_4bit_v31(&out[528 * k]);
  return out;
}

}  // namespace v310_test
