// Test support for the MTK file-transfer schemes 99 and 157: partition
// layouts as special features, images with a block list, a reference block
// map written from good-block lists, and the expected table pages.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "bbm/fsimage/MtkCodes.h"
#include "bbm/fsimage/MtkTables.h"
#include "common/scheme_harness.h"

namespace mtk_test {

constexpr u32 NONE = 0xFFFFFFFFu;
constexpr u32 kPageBytes = 2112;
constexpr u32 kMain = 2048;

struct MtkPart {
  u32 start;
  u32 size;
  u32 code_flag;
  u32 flag;       // MFlag / MRFlag
  u32 max = 0;    // Max blocks (157)
};
using MtkLayout = std::vector<MtkPart>;

// The partition features of 16 slots (unused: Start -1); 157 adds "Max blocks",
// "Version" and "Feature set".
inline std::map<std::string, u32> mtk_features(const MtkLayout& layout, bool fdm45, u32 version = 1,
                                               u32 featureSet = 1) {
  std::map<std::string, u32> f;
  for (u32 i = 0; i < 16; ++i) {
    const MtkPart p = i < layout.size() ? layout[i] : MtkPart{NONE, 0, 1, 0, 0};
    const std::string base = "MTK Partition " + std::to_string(i + 1);
    f[base + " Start"] = p.start;
    f[base + " Size"] = p.size;
    f[base + " CodeFlag"] = p.code_flag;
    f[base + (fdm45 ? " MRFlag" : " MFlag")] = p.flag;
    if (fdm45) f[base + " Max blocks"] = p.max;
  }
  if (fdm45) {
    f["Version"] = version;
    f["Feature set"] = featureSet;
  }
  return f;
}

// An image of `blocks` blocks of `pages` pages whose bytes vary with their
// position (spare byte 0 stays 0xFF), with `list` as LE32 values at the start
// of block `listBlock`.
inline std::vector<u8> mtk_image(u32 blocks, u32 pages, u32 listBlock, const std::vector<u32>& list) {
  std::vector<u8> img(u64(blocks) * pages * kPageBytes);
  for (u64 i = 0; i < img.size(); ++i) img[i] = static_cast<u8>(i * 7 + i / kPageBytes * 13 + (i >> 11));
  for (u64 p = 0; p < u64(blocks) * pages; ++p) img[p * kPageBytes + kMain] = 0xFF;
  for (size_t k = 0; k < list.size(); ++k) {
    u8* at = img.data() + u64(listBlock) * pages * kPageBytes + 4 * k;
    for (int b = 0; b < 4; ++b) at[b] = static_cast<u8>(list[k] >> 8 * b);
  }
  return img;
}

// The good blocks of [from, to) for a bad-block list.
inline std::vector<u32> good_blocks(const std::vector<u32>& bad, u32 from, u32 to) {
  std::vector<u32> g;
  for (u32 b = from; b < to; ++b) {
    if (std::find(bad.begin(), bad.end(), b) == bad.end()) g.push_back(b);
  }
  return g;
}

// Reference map of the old layout: code blocks below fsStart on the good
// blocks from 0 (those past fsStart unmapped); pattern block r on region r's
// first good block; file-system block k on good block `counter` of the
// region its list value picks.
inline std::vector<u32> reference_map(const std::vector<u32>& bad, u32 fsStart, u32 R, u32 L,
                                      const std::vector<u32>& list, u32 dev = 1024) {
  std::vector<u32> map(dev, NONE);
  const auto all = good_blocks(bad, 0, dev);
  for (u32 l = 0; l < fsStart && l < all.size(); ++l) {
    if (all[l] < fsStart) map[l] = all[l];
  }
  std::vector<std::vector<u32>> goods;
  std::vector<long> cap;
  long sum = 0;
  for (u32 r = 0; r < R; ++r) {
    goods.push_back(good_blocks(bad, fsStart + 256 * r, fsStart + 256 * (r + 1)));
    sum += 244 - long(256 - goods.back().size());
    cap.push_back(sum);
    map[fsStart + L + r] = goods[r][0];
  }
  u32 current = 0, counter = 0;
  for (u32 k = 0; k < L; ++k) {
    u32 rho = 0;
    while (rho < R && cap[rho] <= long(list[k])) ++rho;
    if (rho > current) counter = 0;
    current = rho;
    ++counter;
    map[fsStart + k] = goods[rho][counter];
  }
  return map;
}

// Bytes of a page as built: the image page with `edit` applied to its main
// area, then the spare form.
inline std::vector<u8> page_of(const u8* image) { return std::vector<u8>(image, image + kPageBytes); }
inline void put_le32(std::vector<u8>& p, u32 at, u32 v) {
  for (int b = 0; b < 4; ++b) p[at + b] = static_cast<u8>(v >> 8 * b);
}
inline void put_le16(std::vector<u8>& p, u32 at, u32 v) {
  p[at] = static_cast<u8>(v);
  p[at + 1] = static_cast<u8>(v >> 8);
}
// The boot block table of a socket's map for a boot partition of `size` blocks.
inline void put_boot_table(std::vector<u8>& p, const std::vector<u32>& map, u32 size) {
  for (u32 i = 0; i < 8; ++i)
    for (u32 j = 1; j <= 6; ++j) put_le16(p, 64 * i + 50 + 2 * (j - 1), j < size ? map[j] : 0);
}
inline void code_spare(std::vector<u8>& p, u32 version = 1) {
  if (version == 2) {
    mtk::SetSpareAreaValues_Ver2(p.data(), p.data() + kMain, true, false);
  } else {
    mtk::SetSpareAreaValues(p.data(), p.data() + kMain, 64, true, false, 0);
  }
}
inline void fs_spare(std::vector<u8>& p, u32 value, u32 version = 1) {
  if (version == 2) {
    mtk::SetSpareAreaValues_Ver2(p.data(), p.data() + kMain, true, true);
  } else {
    mtk::SetSpareAreaValues(p.data(), p.data() + kMain, 64, true, true, value);
  }
}

// The WCT space page: `count` at 4; fourteen slots from 8, slot k holding
// {first, last, reserve end} of `slot`(k) (unlisted: 12 zero bytes), the
// 16-byte `record` (null: 0xFF) in front of the eleventh slot; zeros from 192
// to 267; at 268 the sum of the 67 LE32 words in front of it.
struct SpaceSlot {
  bool listed;
  u32 first, last, reserve_end;
};
template <class SlotFn>
inline void put_space_page(std::vector<u8>& p, u32 count, SlotFn slot, const u8* record = nullptr) {
  put_le32(p, 4, count);
  for (u32 k = 0; k < 14; ++k) {
    const SpaceSlot v = slot(k);
    const u32 at = 8 + 12 * k + (k >= 10 ? 16 : 0);
    put_le32(p, at, v.listed ? v.first : 0);
    put_le32(p, at + 4, v.listed ? v.last : 0);
    put_le32(p, at + 8, v.listed ? v.reserve_end : 0);
  }
  for (u32 i = 0; i < 16; ++i) p[128 + i] = record ? record[i] : 0xFF;
  std::fill(p.begin() + 192, p.begin() + 268, 0);
  put_le32(p, 268, mtk::SumLe32(p.data(), 67));
}

// Compares a delivered page with the expected bytes, naming the first
// differing byte.
inline ::testing::AssertionResult same_page(const u8* got, const std::vector<u8>& want) {
  if (!got) return ::testing::AssertionFailure() << "no page delivered";
  for (u32 i = 0; i < want.size(); ++i) {
    if (got[i] != want[i]) {
      char buf[96];
      std::snprintf(buf, sizeof buf, "byte %u: expected 0x%02X, got 0x%02X", i, want[i], got[i]);
      return ::testing::AssertionFailure() << buf;
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace mtk_test
