// Test support for the partition schemes: partition layouts as special
// features, a reference mapping to compare the schemes' maps with, and the
// host's BlockFlagSet/BlockFlagsApply calls in a compact, comparable form.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "VirtualHost.h"
#include "bbm/bbt/BinaryBch.h"
#include "bbm/bbt/Crc32.h"
#include "common/checks.h"
#include "common/scheme_harness.h"

namespace partition_test {

using testsupport::expect_error;
using testsupport::hex;
using testsupport::logged;

constexpr u32 NONE = 0xFFFFFFFFu;

struct Part {
  u32 start;
  u32 end;
  u32 length;
};
using Layout = std::vector<Part>;

// The Start/End/Length features of `slots` partitions named "<prefix>
// Partition <n> ..." from `first`; slots beyond the layout are unused (-1).
inline std::map<std::string, u32> partition_features(const Layout& layout, const char* prefix = "QMP",
                                                     u32 slots = 16, u32 first = 1) {
  std::map<std::string, u32> f;
  for (u32 i = 0; i < slots; ++i) {
    const Part p = i < layout.size() ? layout[i] : Part{NONE, NONE, 0};
    const std::string base = std::string(prefix) + " Partition " + std::to_string(i + first);
    f[base + " Start"] = p.start;
    f[base + " End"] = p.end;
    f[base + " Length"] = p.length;
  }
  return f;
}

// A job on the whole device (1,024 blocks) with two pages per block, so the
// window and the host's block sets cover every block and stay small.
inline scheme_harness::SchemeJob device_job(u32 scheme_id, u32 pages = 2) {
  scheme_harness::SchemeJob job;
  job.scheme_id = scheme_id;
  job.params.PagesPerBlock = pages;
  job.params.ImgBlocks = job.params.DevBlocks;
  return job;
}

// Reference mapping: data block t of each partition on the t-th good block
// counted from Start (the blocks past End included); everything else unmapped.
inline std::vector<u32> reference_map(const Layout& layout, const std::vector<u32>& bad, u32 dev_blocks,
                                      u32 offset = 0) {
  std::vector<u32> map(dev_blocks, NONE);
  auto is_bad = [&](u64 b) {
    for (u32 x : bad)
      if (x == b) return true;
    return false;
  };
  for (const Part& p : layout) {
    u64 phys = p.start;
    for (u64 b = u64(p.start) + offset; b <= p.end; ++b) {
      while (is_bad(phys)) ++phys;
      if (phys < dev_blocks) map[b] = static_cast<u32>(phys);
      ++phys;
    }
  }
  return map;
}

// Compares the scheme's translation of every block with `expected` for socket s.
inline void expect_map(scheme_harness::SchemeHarness& h, int s, const std::vector<u32>& expected,
                       u32 from = 0, u32 to = 0xFFFFFFFFu) {
  int shown = 0;
  for (u32 b = from; b < expected.size() && b <= to; ++b) {
    const u32 got = h.translate(b)[s];
    if (got != expected[b] && shown++ < 8) {
      ADD_FAILURE() << "socket index " << s << ", logical block " << b << ": expected physical 0x"
                    << std::hex << expected[b] << ", got 0x" << got;
    }
  }
}

// The host's block-set calls as text: "P-12" (program set, block 12 out),
// "P+12" (in), "E-12" (erase set, out) and "A" (BlockFlagsApply).
inline std::vector<std::string> flag_calls(const host::VirtualHost& vh) {
  std::vector<std::string> out;
  for (const auto& c : vh.flag_calls()) {
    if (c.apply) {
      out.push_back("A");
    } else {
      out.push_back(std::string(c.kind == FlashProgAPI::BLOCK_FLAG_PROGRAM ? "P" : "E") + (c.on ? "+" : "-") +
                    std::to_string(c.block));
    }
  }
  return out;
}

// Builder of expected call sequences.
struct Calls {
  std::vector<std::string> v;
  Calls& out_down(u32 hi, u32 lo) {  // program set, blocks hi down to lo removed
    for (u64 b = hi + 1ull; b-- > lo;) v.push_back("P-" + std::to_string(b));
    return *this;
  }
  Calls& out_up(u32 lo, u32 hi) {
    for (u64 b = lo; b <= hi; ++b) v.push_back("P-" + std::to_string(b));
    return *this;
  }
  Calls& in_up(u32 lo, u32 hi) {
    for (u64 b = lo; b <= hi; ++b) v.push_back("P+" + std::to_string(b));
    return *this;
  }
  Calls& erase_out(u32 b) {
    v.push_back("E-" + std::to_string(b));
    return *this;
  }
  Calls& apply(int n = 1) {
    for (int i = 0; i < n; ++i) v.push_back("A");
    return *this;
  }
};

// Compares call sequences, naming the first difference.
inline void expect_calls(const std::vector<std::string>& got, const std::vector<std::string>& want) {
  const size_t n = std::min(got.size(), want.size());
  for (size_t i = 0; i < n; ++i) {
    if (got[i] != want[i]) {
      ADD_FAILURE() << "block-set call " << i << ": expected " << want[i] << ", got " << got[i];
      return;
    }
  }
  EXPECT_EQ(got.size(), want.size()) << "number of block-set calls";
}

// The scheme's special mark array up to and including its end code.
inline std::vector<u16> mark_array(BadBlockMgr* s, size_t max = 1024) {
  std::vector<u16> out;
  const u16* m = s->GetSpecialBBmark();
  if (!m) return out;
  for (size_t i = 0; i < max; ++i) {
    out.push_back(m[i]);
    if (m[i] == 15) break;
  }
  return out;
}

// A mark array of `entries` entries, all 0 but the listed codes and the end code last.
inline std::vector<u16> marks_with(u32 entries, std::map<u32, u16> codes) {
  std::vector<u16> out(entries, 0);
  out.back() = 15;
  for (auto [i, c] : codes) out[i] = c;
  return out;
}

// Page 0 of logical `block` comes per socket: null (left alone) on the
// sockets in `alone`, the image page of the block on the others.
inline void expect_page_left_alone(scheme_harness::SchemeHarness& h, u32 block, u8 alone, u32 pages_per_block) {
  const auto page = h.page(block, 0);
  EXPECT_EQ(page.mode, BadBlockMgr::DATA_MODE_PER_SOCKET) << "block " << block;
  for (int s = 0; s < 4; ++s) {
    if (alone & (1 << s)) {
      EXPECT_EQ(page.data[s], nullptr) << "block " << block << ", socket index " << s;
    } else if (page.data[s] == nullptr) {
      ADD_FAILURE() << "block " << block << ", socket index " << s << ": no page";
    } else {
      EXPECT_EQ(h.window_offset(page.data[s]), size_t(block) * pages_per_block * 2112)
          << "block " << block << ", socket index " << s;
    }
  }
}

// Constructs and initialises the job's scheme, which must raise; answers the error.
inline HostError initialize_error(const scheme_harness::SchemeJob& job) {
  scheme_harness::SchemeHarness h(job);
  h.construct();
  return expect_error([&] { h.initialize(); });
}

// Bytes as "0A 1B ..." for messages and byte-fixture comparisons.
inline std::string hex_bytes(const u8* p, size_t n) {
  std::string out;
  char b[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, i ? " %02X" : "%02X", p[i]);
    out += b;
  }
  return out;
}

// The 13-byte code of sector k of a scheme-183 table page as the target
// reads it: the sector pair-swapped, then spare bytes 16k + 2, + 1, + 0.
inline std::vector<u8> table_sector_code(const u8* page, u32 main_bytes, u32 k) {
  u8 msg[515];
  for (u32 j = 0; j < 512; j += 2) {
    msg[j] = page[512 * k + j + 1];
    msg[j + 1] = page[512 * k + j];
  }
  for (u32 j = 0; j < 3; ++j) msg[512 + j] = page[main_bytes + 16 * k + 2 - j];
  std::vector<u8> parity(13);
  bch_m13_t8_lsb_le(msg, sizeof msg, parity.data());
  return parity;
}

// Scheme 250's padding page of a 2,048 + 64-byte page, built from the UBI
// format: the big-endian EC header with every 4-byte group reversed (the
// image_seq bytes in image order), the CRC over the big-endian form, 0xFF
// elsewhere, and per 512-byte sector the GF(2^14) code of the sector and nine
// 0xFF bytes at spare 16s + 9.
inline std::vector<u8> ec_header_page(const u8 seq[4]) {
  std::vector<u8> page(2112, 0xFF);
  const u8 be[60] = {0x55, 0x42, 0x49, 0x23, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x08, 0, 0, 0, 0x10, 0,
                     seq[3], seq[2], seq[1], seq[0]};
  const u32 crc = crc32_reflected(0xFFFFFFFFu, be, sizeof be);
  for (u32 g = 0; g < 60; g += 4) {
    for (u32 k = 0; k < 4; ++k) page[g + k] = be[g + 3 - k];
  }
  for (u32 k = 0; k < 4; ++k) page[60 + k] = static_cast<u8>(crc >> (8 * k));
  for (u32 sector = 0; sector < 4; ++sector) {
    u8 msg[521];
    std::fill(msg, msg + sizeof msg, 0xFF);
    std::copy(page.begin() + 512 * sector, page.begin() + 512 * (sector + 1), msg);
    bch_m14_t4().Parity(msg, sizeof msg, page.data() + 2048 + 16 * sector + 9);
  }
  return page;
}

// A read page as the engine hands it over on an 8-bit bus: one native word
// per byte, the data byte low.
inline std::vector<u16> as_read_words(const uchar* page, u32 bytes = 2112) {
  return std::vector<u16>(page, page + bytes);
}

// A partition record of the UBI schemes 250 and 282 (logical and physical
// start and size, UBI volume or not).
struct UbiRec {
  u32 lstart, lsize, pstart, psize;
  bool ubi;
};

// An image of `blocks` blocks: block 0 holds the header (count, records,
// flags) and, in page i + 1, a padding page marked 0xA0 + i; data blocks
// are 0x5A with their block number in byte 0, the padding blocks after
// them blank.
inline std::vector<u8> ubi_image(u32 blocks, const std::vector<UbiRec>& recs, u32 count = 0xFFFFFFFFu) {
  constexpr u32 kPages = 64, kP = 2112;
  constexpr u64 kBlock = u64(kPages) * kP;
  std::vector<u8> img(blocks * kBlock, 0xFF);
  u32 data_end = 1;
  for (const UbiRec& r : recs) data_end += r.lsize;
  for (u32 b = 1; b < blocks && b < data_end; ++b) {
    std::fill(img.begin() + b * kBlock, img.begin() + (b + 1) * kBlock, 0x5A);
    for (u32 p = 0; p < kPages; ++p) img[b * kBlock + p * kP] = static_cast<u8>(b);
  }
  auto le = [&](u64 at, u32 v) {
    for (int i = 0; i < 4; ++i) img[at + i] = static_cast<u8>(v >> (8 * i));
  };
  le(4, count == 0xFFFFFFFFu ? static_cast<u32>(recs.size()) : count);
  for (u32 i = 0; i < recs.size(); ++i) {
    le(512 + 16 * i, recs[i].lstart);
    le(516 + 16 * i, recs[i].lsize);
    le(520 + 16 * i, recs[i].pstart);
    le(524 + 16 * i, recs[i].psize);
    img[752 + i] = recs[i].ubi ? 1 : 0;
    std::fill(img.begin() + (i + 1) * kP, img.begin() + (i + 1) * kP + 16, static_cast<u8>(0xA0 + i));
  }
  return img;
}

}  // namespace partition_test
