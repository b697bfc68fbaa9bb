// Schemes 178 and 185 (MTK WCT) through the scheme harness: block maps per
// socket with different bad blocks, the program-set calls in order, and every
// table page byte for byte against pages built here from the layout rules;
// the spare forms; the refused settings and images.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>

#include "VirtualHost.h"
#include "bbm/SkipFamily.h"
#include "bbm/fsimage/MtkCodes.h"
#include "bbm/fsimage/MtkWct.h"
#include "mtk_support.h"
#include "partition/partition_support.h"

using namespace mtk_test;
using partition_test::Calls;
using partition_test::expect_calls;
using partition_test::flag_calls;
using partition_test::initialize_error;
using partition_test::logged;
using scheme_harness::SchemeHarness;
using scheme_harness::SchemeJob;

namespace {

constexpr u32 kPages = 4;
constexpr u32 kBlockBytes = kPages * kPageBytes;

struct WctPart {
  u32 start;
  u32 size;
  u32 attr = 0;
  u32 max = 0;
};

std::map<std::string, u32> wct_features(const std::vector<WctPart>& parts) {
  std::map<std::string, u32> f;
  f["Max Partitions"] = static_cast<u32>(parts.size());
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string b = "MTK Partition " + std::to_string(i);
    f[b + " Start"] = parts[i].start;
    f[b + " Size"] = parts[i].size;
    f[b + " Attribute"] = parts[i].attr;
    f[b + " Max Blks"] = parts[i].max;
  }
  return f;
}

bool is_bad(const std::vector<u32>& bad, u64 b) { return std::find(bad.begin(), bad.end(), b) != bad.end(); }

// The x-th good block at or above `base`.
u32 good(const std::vector<u32>& bad, u32 base, u32 x) {
  u64 b = base;
  for (u32 n = 0;; ++b) {
    if (is_bad(bad, b)) continue;
    if (n++ == x) return static_cast<u32>(b);
  }
}

// Expected spare forms of the WCT layout (2,048 + 64-byte pages).
void code_spare(std::vector<u8>& p) {
  for (u32 k = 0; k < 4; ++k) mtk::GetECCVal(p.data() + 512 * k, p.data() + kMain + 44 + 4 * k);
  u32 sum = 0;
  for (u32 w = 0; w < 31; ++w) sum += p[kMain + 2 * w] | p[kMain + 2 * w + 1] << 8;
  put_le16(p, kMain + 62, sum);
}
void fs_spare(std::vector<u8>& p, u32 value, bool withValue = true) {
  if (withValue) put_le32(p, kMain + 4, value);
  for (u32 k = 0; k < 4; ++k) mtk::GetECCVal(p.data() + 512 * k, p.data() + kMain + 8 + 16 * k);
}

const u8* image_page(const SchemeJob& job, u32 block, u32 page) {
  return job.image.data() + u64(block) * kBlockBytes + u64(page) * kPageBytes;
}

void expect_page(SchemeHarness& h, u32 block, u32 page, int s, const std::vector<u8>& want) {
  const auto d = h.page(block, page);
  ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SOCKET) << "block " << block << " page " << page;
  ASSERT_NE(d.data[s], nullptr) << "block " << block << " page " << page << " socket index " << s;
  for (u32 i = 0; i < kPageBytes; ++i) {
    if (d.data[s][i] != want[i]) {
      ADD_FAILURE() << "block " << block << " page " << page << " socket index " << s << ": byte " << i
                    << " is 0x" << std::hex << int(d.data[s][i]) << ", expected 0x" << int(want[i]);
      return;
    }
  }
}

void expect_map(SchemeHarness& h, int s, const std::vector<u32>& map) {
  for (u32 b = 0; b < map.size(); ++b) {
    if (map[b] == NONE) continue;
    EXPECT_EQ(h.translate(b)[s], map[b]) << "socket index " << s << " image block " << b;
  }
}

// ---- F = 2 under FDM 4 ---------------------------------------------------------------
//
// Header blocks 0, 1; boot 2..4; FOTA block 5; partition 2 at 6..9; partition
// 3 (block table, reserve 8) at 10..14; partition 4 (RESB) at 20..23. File
// system from image block 24: L = 8 blocks, three regions from physical block
// 64, pattern blocks at image blocks 32..34; the map table in block 40.
const std::vector<WctPart> kF2 = {{2, 3}, {5, 1}, {6, 4, 0x08}, {10, 5, 0x01, 8}, {20, 4, 0x02}};
constexpr u32 kF2Fs = 24, kF2L = 8, kF2R = 3, kF2P = 64, kF2Table = 40;
const std::vector<u32> kF2List = {0, 1, 2, 3, 240, 244, 245, 500};
const std::array<std::vector<u32>, 4> kF2Bad = {{{}, {3, 65, 320}, {64, 300}, {7, 576, 600}}};

SchemeJob F2Job(u32 scheme = 178) {
  SchemeJob job = partition_test::device_job(scheme, kPages);
  job.features = wct_features(kF2);
  job.features["Feature set"] = 2;
  job.features["FielSystem Start Block"] = kF2Fs;
  job.features["FielSystem Start Physical Block"] = kF2P;
  job.features["FileSystem Physical number of Blocks"] = kF2R * 256;
  job.features["Map Table Offset"] = kF2Table * kBlockBytes;
  std::vector<u32> table = {kF2L};
  table.insert(table.end(), kF2List.begin(), kF2List.end());
  job.image = mtk_image(kF2Table + 1, kPages, kF2Table, table);
  job.bad_blocks = kF2Bad;
  return job;
}

// The expected map of the F = 2 layout, by the placement rules.
std::vector<u32> F2Map(const std::vector<u32>& bad) {
  std::vector<u32> map(1024, NONE);
  for (u32 b = 2; b < 10; ++b) map[b] = good(bad, 0, b - 2);  // q = 3, O = Start(3)
  // Partition 3 from one past partition 2's last block; partition 4 from
  // partition 3's first block + its reserve of 8.
  for (u32 k = 0; k < 5; ++k) map[10 + k] = good(bad, map[9] + 1, k);
  for (u32 k = 0; k < 4; ++k) map[20 + k] = good(bad, map[10] + 8, k);
  std::vector<long> W;
  long sum = 0;
  for (u32 r = 0; r < kF2R; ++r) {
    long n = 0;
    for (u32 b : bad) n += b >= kF2P + 256 * r && b < kF2P + 256 * (r + 1);
    sum += 244 - n;
    W.push_back(sum);
    map[kF2Fs + kF2L + r] = good(bad, kF2P + 256 * r, 0);
  }
  long current = -1;
  u32 n = 0;
  for (u32 j = 0; j < kF2L; ++j) {
    u32 k = 0;
    for (long w : W) k += long(kF2List[j]) >= w;
    if (long(k) != current) n = 0;
    current = k;
    map[kF2Fs + j] = good(bad, kF2P + 256 * k, ++n);
  }
  return map;
}

u32 BadInRegion(const std::vector<u32>& bad, u32 r) {
  u32 n = 0;
  for (u32 b : bad) n += b >= kF2P + 256 * r && b < kF2P + 256 * (r + 1);
  return n;
}

TEST(MtkWct, Scheme178F2Fdm4MapsFlagsAndPages) {
  const SchemeJob job = F2Job();
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  EXPECT_EQ(h.failed_sockets(), 0);
  // Header blocks out; pattern blocks in, the tail out; each code partition's
  // start in and its gap out.
  expect_calls(flag_calls(h.vhost()), Calls()
                                          .out_up(0, 1)
                                          .apply()
                                          .in_up(32, 34)
                                          .apply()
                                          .out_up(35, 1023)
                                          .apply()
                                          .in_up(2, 2)
                                          .apply()
                                          .in_up(5, 5)
                                          .apply()
                                          .in_up(6, 6)
                                          .apply()
                                          .in_up(10, 10)
                                          .out_up(15, 19)
                                          .apply()
                                          .in_up(20, 20)
                                          .apply()
                                          .v);
  for (int s = 0; s < 4; ++s) {
    const auto& bad = kF2Bad[s];
    const auto map = F2Map(bad);
    expect_map(h, s, map);

    // Boot block table: the next two blocks, then four zeros, in each record.
    auto boot = page_of(image_page(job, 2, 0));
    for (u32 r = 0; r < 8; ++r) {
      for (u32 j = 1; j <= 6; ++j) put_le16(boot, 64 * r + 50 + 2 * (j - 1), j < 3 ? map[2 + j] : 0);
    }
    code_spare(boot);
    expect_page(h, 2, 0, s, boot);

    // FOTA header: the text only, the image's spare.
    auto header = page_of(image_page(job, 5, 0));
    std::memcpy(header.data(), "MTK_FOTA_SUPER_BLOCK_HEADER_V01", 31);
    expect_page(h, 5, 0, s, header);

    // Space page: slots of partitions 2 to 4 (e = 2), count N - 2 = 3.
    auto space = page_of(image_page(job, 5, 1));
    put_space_page(space, 3, [&](u32 k) {
      const u32 i = 2 + k;
      if (i >= 5) return SpaceSlot{};
      const u32 first = map[kF2[i].start], last = map[kF2[i].start + kF2[i].size - 1];
      return SpaceSlot{true, first, last, kF2[i].max ? first + kF2[i].max - 1 : last};
    });
    code_spare(space);
    expect_page(h, 5, 1, s, space);

    // List page: records of partitions 2 to 11; partition 2's start also in
    // record 0 (0x08); tags ENFB (3), RESB (4); count N - 2 = 3.
    auto list = page_of(image_page(job, 5, 2));
    for (u32 k = 0; k < 10; ++k) {
      const u32 i = 2 + k;
      put_le32(list, 16 * k + 8, i < 5 ? map[kF2[i].start] : 0);
    }
    std::memcpy(list.data() + 16 * 1 + 12, "ENFB", 4);
    std::memcpy(list.data() + 16 * 2 + 12, "RESB", 4);
    put_le32(list, 160, 3);
    code_spare(list);
    expect_page(h, 5, 2, s, list);

    // Partition 3's block table: the blocks after its start (one past its end).
    auto table = page_of(image_page(job, 10, 0));
    for (u32 k = 0; k < 5; ++k) put_le32(table, 4 * k, map[11 + k]);
    code_spare(table);
    expect_page(h, 10, 0, s, table);

    // Region headers: the pattern page with the region's bad count + 12.
    for (u32 r = 0; r < kF2R; ++r) {
      auto rh = page_of(image_page(job, kF2Table - 1, kPages - 1));
      const u32 v = BadInRegion(bad, r) + 12;
      put_le32(rh, 64, v);
      put_le32(rh, 320, v);
      fs_spare(rh, v);
      expect_page(h, kF2Fs + kF2L + r, 0, s, rh);
    }
  }
  // The block table's page 1 (no entry left past the size) and other pages
  // are the image's.
  for (auto [b, p] : {std::pair<u32, u32>{10, 1}, {6, 0}, {kF2Fs, 0}, {kF2Fs + kF2L, 1}}) {
    const auto d = h.page(b, p);
    EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_SHARED) << "block " << b;
    EXPECT_EQ(h.window_offset(d.data[0]), u64(b) * kBlockBytes + p * kPageBytes);
  }
  // Image blocks between partitions are unmapped: the last device block, no page.
  EXPECT_EQ(h.translate(16)[0], 1023u);
  const auto gap = h.page(16, 0);
  for (int s = 0; s < 4; ++s) EXPECT_EQ(gap.data[s], nullptr);
  const std::string debug = h.debug_text();
  EXPECT_NE(debug.find("BBMgr_MTK_WCT: ctor\n"), std::string::npos);
  EXPECT_NE(debug.find("Make Pattern blk for region0 : 32 ==> 64\n"), std::string::npos);
  EXPECT_NE(debug.find("Make Pattern blk for region2 : 34 ==> 577\n"), std::string::npos);
  EXPECT_NE(debug.find("m_BadBlksInRegion[3][2] = 2\n"), std::string::npos);
  h.destroy();
}

// Two pages of the F = 2 layout as bytes worked out apart from the scheme's
// code: the image page with these main bytes and this whole spare area, so a
// wrong offset or byte order of an entry, a Hamming code, the checksum or the
// file-system value fails.
TEST(MtkWct, Scheme178PagesAsLiteralBytes) {
  struct Run {
    u32 offset;
    std::vector<u8> bytes;
  };
  struct Case {
    const char* name;
    int socket;
    u32 block, page;
    u32 image_block, image_page;  // the page the built page starts from
    std::vector<Run> main;
    std::vector<u8> spare;
  };
  const std::vector<Case> cases = {
      {"partition 3 block table, socket index 1", 1, 10, 0, 10, 0,
       {{0, {0x0A, 0x00, 0x00, 0x00, 0x0B, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x0D, 0x00, 0x00, 0x00, 0xFF,
             0xFF, 0xFF, 0xFF}}},
       {0xFF, 0x39, 0x40, 0x47, 0x4E, 0x55, 0x5C, 0x63, 0x6A, 0x71, 0x78, 0x7F, 0x86, 0x8D, 0x94, 0x9B,
        0xA2, 0xA9, 0xB0, 0xB7, 0xBE, 0xC5, 0xCC, 0xD3, 0xDA, 0xE1, 0xE8, 0xEF, 0xF6, 0xFD, 0x04, 0x0B,
        0x12, 0x19, 0x20, 0x27, 0x2E, 0x35, 0x3C, 0x43, 0x4A, 0x51, 0x58, 0x5F, 0xA2, 0x00, 0xA2, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xD6, 0xDD, 0xD5, 0x71}},
      // Two bad blocks in region 2: 14 at 64 and 320 and in the spare.
      {"region 2 header page, socket index 3", 3, kF2Fs + kF2L + 2, 0, kF2Table - 1, kPages - 1,
       {{64, {0x0E, 0x00, 0x00, 0x00}}, {320, {0x0E, 0x00, 0x00, 0x00}}},
       {0xFF, 0xFE, 0x05, 0x0C, 0x0E, 0x00, 0x00, 0x00, 0x81, 0x07, 0x7E, 0x08, 0x4B, 0x52, 0x59, 0x60,
        0x67, 0x6E, 0x75, 0x7C, 0x83, 0x8A, 0x91, 0x98, 0x00, 0x00, 0x00, 0x00, 0xBB, 0xC2, 0xC9, 0xD0,
        0xD7, 0xDE, 0xE5, 0xEC, 0xF3, 0xFA, 0x01, 0x08, 0x00, 0x00, 0x00, 0x00, 0x2B, 0x32, 0x39, 0x40,
        0x47, 0x4E, 0x55, 0x5C, 0x63, 0x6A, 0x71, 0x78, 0x00, 0x00, 0x00, 0x00, 0x9B, 0xA2, 0xA9, 0xB0}},
  };
  const SchemeJob job = F2Job();
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto want = page_of(image_page(job, c.image_block, c.image_page));
    for (const Run& r : c.main) std::copy(r.bytes.begin(), r.bytes.end(), want.begin() + r.offset);
    ASSERT_EQ(c.spare.size(), kPageBytes - kMain);
    std::copy(c.spare.begin(), c.spare.end(), want.begin() + kMain);
    expect_page(h, c.block, c.page, c.socket, want);
  }
}

// The placement edge cases of the code layouts.
TEST(MtkWct, CodeLayoutEdgeCases) {
  struct Case {
    const char* name;
    u32 feature;
    std::vector<WctPart> parts;
    std::vector<u32> bad;
    std::vector<std::pair<u32, u32>> expect;  // image block -> physical block
  };
  const Case cases[] = {
      {"F = 3 from Start(0) = 2 past bad blocks 0 and 3", 3, {{2, 2}, {4, 4}}, {0, 3}, {{2, 1}, {3, 2}, {4, 4}}},
      {"F = 1 leaves five blocks in front of partition 3", 1, {{0, 2}, {2, 3}, {5, 5}, {10, 4}}, {}, {{9, 9}, {10, 15}}},
      {"F = 2 starts partition 3 at partition 2's start + its reserve", 2, {{0, 2}, {2, 1}, {40, 5, 0, 20}, {100, 4}},
       {}, {{39, 39}, {40, 3}, {44, 7}, {100, 23}, {103, 26}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SchemeJob job = partition_test::device_job(178, kPages);
    job.features = wct_features(c.parts);
    job.features["Feature set"] = c.feature;
    job.bad_blocks[0] = c.bad;
    SchemeHarness h(job);
    ASSERT_EQ(h.start(), 0);
    for (auto [l, p] : c.expect) EXPECT_EQ(h.translate(l)[0], p) << "image block " << l;
  }
}

// The FS-area allowance, the file-system start check and the FDM 4 text.
TEST(MtkWct, Fdm4SocketChecksFailOneSocket) {
  {
    // A socket with 3 x 244 - 8 + 1 bad blocks in the FS area.
    SchemeJob job = F2Job();
    job.params.BlkBadMax = 800;
    std::vector<u32> bad;
    for (u32 b = 100; b < 100 + 3 * 244 - 8 + 1; ++b) bad.push_back(b);
    job.bad_blocks = {{{}, bad, {}, {}}};
    SchemeHarness h(job);
    EXPECT_EQ(h.start(), 0);
    EXPECT_EQ(h.failed_sockets(), 0x2);
    EXPECT_TRUE(logged(h, "Found too many bad blocks in FS area: 725, on DUT3, max allowed is 724 \n"));
  }
  {
    // Socket index 2's last code block lands on the file system's first block.
    SchemeJob job = F2Job();
    job.features["FielSystem Start Physical Block"] = F2Map({})[23] + 1;
    job.bad_blocks = {{{}, {}, {1}, {}}};
    SchemeHarness h(job);
    EXPECT_EQ(h.start(), 0);
    EXPECT_EQ(h.failed_sockets(), 0x4);
    char text[96];
    std::snprintf(text, sizeof text, "FS Image start after %u, on DUT2, currently %u \n", F2Map({})[23] + 1,
                  F2Map({1})[23]);
    EXPECT_TRUE(logged(h, text)) << text;
    const auto mc = h.miscompares();
    ASSERT_EQ(mc.size(), 1u);
    EXPECT_EQ(mc[0].op, 6u);
    EXPECT_EQ(mc[0].mask, 0x4);
    EXPECT_EQ(mc[0].address, 0u);
    EXPECT_EQ(mc[0].expected, 1u);
  }
}

// ---- F = 1 under FDM 5 -----------------------------------------------------------------
//
// Boot 0..1; partition 1 at 2..4; FOTA block 5; partition 3 (ex-header
// blocks 6 and 7) at 6..7; partition 4 (block table) at 8..9; the file
// system partition 5 at 20..49 with two regions: region 0 at 20 (one block
// in front of its map block 21, data 22..31, two groups), region 1 at 32
// (map block 32 itself, data 33..49, one group). The map table at main byte
// 1000 of the first page names physical block k in entry k.
const std::vector<WctPart> kF1 = {{0, 2}, {2, 3}, {5, 1}, {6, 2, 0, 4}, {8, 2, 0x01}, {20, 30, 0x04}};
constexpr u32 kF1Table = 1000, kExAddr = 2048 - 16;
const std::array<std::vector<u32>, 4> kF1Bad = {{{}, {102, 119}, {3, 101, 111}, {4, 205}}};

void put_image_le32(std::vector<u8>& img, u64 at, u32 v) {
  for (int b = 0; b < 4; ++b) img[at + b] = static_cast<u8>(v >> 8 * b);
}

SchemeJob F1Job(u32 scheme = 178) {
  SchemeJob job = partition_test::device_job(scheme, kPages);
  job.features = wct_features(kF1);
  job.features["Feature set"] = 1;
  job.features["FMD Version"] = 0x500;
  job.features["Map Table Offset"] = kF1Table;
  job.features["Ex-Header Block"] = 7 << 16 | 6;
  job.features["Ex-Header Addr"] = kExAddr;
  job.image = mtk_image(50, kPages, 0, {});
  for (u32 k = 0; k < 200; ++k) put_image_le32(job.image, kF1Table + 4 + 4 * k, k);
  // Region 0: w0 1, 2 groups, 20 entries, 10 data blocks, reserves from 10,
  // a 64-byte mapping table; entries 0..15 at 100 + e (group e % 2), 16..19
  // at 116..119 group 0.
  const u32 r0[8] = {1, 2, 20, 10, 0, 10, 1234, 64};
  for (u32 w = 0; w < 8; ++w) put_image_le32(job.image, 20 * kBlockBytes + 4 * w, r0[w]);
  for (u32 e = 0; e < 20; ++e) put_image_le32(job.image, 20 * kBlockBytes + 48 + 4 * e, (100 + e) << 8 | (e < 16 ? e % 2 : 0));
  // Region 1: w0 0, 1 group, 24 entries, 17 data blocks, reserves from 17.
  const u32 r1[8] = {0, 1, 24, 17, 0, 17, 4321, 16};
  for (u32 w = 0; w < 8; ++w) put_image_le32(job.image, 32 * kBlockBytes + 4 * w, r1[w]);
  for (u32 e = 0; e < 24; ++e) put_image_le32(job.image, 32 * kBlockBytes + 48 + 4 * e, (200 + e) << 8);
  job.bad_blocks = kF1Bad;
  return job;
}

struct F1Expect {
  std::vector<u32> map = std::vector<u32>(1024, NONE);
  std::vector<u32> idx = std::vector<u32>(1024, NONE);
  // FS remap entries: {region, j, group, reserved index}.
  struct Remap {
    u32 region, j, g, rvd;
  };
  std::vector<Remap> remaps;
};

F1Expect F1Model(const std::vector<u32>& bad) {
  F1Expect x;
  for (u32 k = 0; k < 2; ++k) x.map[k] = good(bad, 0, k);
  u32 i = x.map[1] + 1;  // entry k names block k
  auto take = [&](u32 b) {
    while (is_bad(bad, i)) ++i;
    x.map[b] = i;
    x.idx[b] = i++;
  };
  for (u32 b = 2; b < 5; ++b) take(b);
  take(5);
  i += 5;  // Start(3) follows partition 2
  for (u32 b = 6; b < 8; ++b) take(b);
  i = x.idx[6] + 4;  // partition 3's reserve
  for (u32 b = 8; b < 10; ++b) take(b);
  struct R {
    u32 R0, w0, groups, entries, data, rvd;
    u32 base;
  };
  const R regions[2] = {{20, 1, 2, 20, 10, 10, 100}, {32, 0, 1, 24, 17, 17, 200}};
  for (u32 u = 0; u < 2; ++u) {
    const R& r = regions[u];
    auto group = [&](u32 e) { return u == 0 ? (e < 16 ? e % 2 : 0) : 0; };
    std::vector<u32> rvd(r.groups, r.rvd);
    for (u32 j = 0; j < r.data; ++j) {
      u32 block = r.base + j;
      const u32 g = group(j);
      while (is_bad(bad, block)) {
        while (group(rvd[g]) != g) ++rvd[g];
        block = r.base + rvd[g];
        x.remaps.push_back({u, j, g, rvd[g]});
        ++rvd[g];
      }
      x.map[r.R0 + r.w0 + 1 + j] = block;
    }
    for (u32 t = r.entries - 1;; --t) {
      if (!is_bad(bad, r.base + t) && group(t) == 0) {
        x.map[r.R0 + r.w0] = r.base + t;
        break;
      }
    }
  }
  return x;
}

TEST(MtkWct, Scheme178F1Fdm5MapsFlagsAndPages) {
  const SchemeJob job = F1Job();
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  EXPECT_EQ(h.failed_sockets(), 0);
  // Header: none; region 0's block in front of its map block out and the map
  // block in, region 1's map block in; then the code partitions.
  expect_calls(flag_calls(h.vhost()), Calls()
                                          .apply()
                                          .out_up(20, 20)
                                          .in_up(21, 21)
                                          .apply()
                                          .in_up(32, 32)
                                          .apply()
                                          .in_up(0, 0)
                                          .apply()
                                          .in_up(2, 2)
                                          .apply()
                                          .in_up(5, 5)
                                          .apply()
                                          .in_up(6, 6)
                                          .apply()
                                          .in_up(8, 8)
                                          .out_up(10, 19)
                                          .apply()
                                          .v);
  for (int s = 0; s < 4; ++s) {
    SCOPED_TRACE("socket index " + std::to_string(s));
    const F1Expect x = F1Model(kF1Bad[s]);
    expect_map(h, s, x.map);
    const auto* wct = static_cast<const MtkWct*>(h.scheme());
    for (u32 b = 2; b < 10; ++b) EXPECT_EQ(wct->m_dwMapTableIdx[s][b], x.idx[b]) << "block " << b;

    // The ex-header: 16 bytes at the end of page 0, 112 at the start of page
    // 1 of block 6; partition 1's map-table indexes at 32 + 8t, its last at 108.
    std::vector<u8> ex(128);
    std::memcpy(ex.data(), image_page(job, 6, 0) + kExAddr, 16);
    std::memcpy(ex.data() + 16, image_page(job, 6, 1), 112);
    for (u32 t = 0; t < 3; ++t) put_le32(ex, 32 + 8 * t, x.idx[2 + t]);
    put_le32(ex, 108, x.idx[4]);
    for (u32 blk : {6u, 7u}) {
      auto p0 = page_of(image_page(job, blk, 0));
      std::memcpy(p0.data() + kExAddr, ex.data(), 16);
      code_spare(p0);
      expect_page(h, blk, 0, s, p0);
      auto p1 = page_of(image_page(job, blk, 1));
      std::memcpy(p1.data(), ex.data() + 16, 112);
      code_spare(p1);
      expect_page(h, blk, 1, s, p1);
    }

    // Boot block table: Phys of blocks 1 (Start(1) = 2), the LE32 at 24
    // exclusive-ORed with the ex-header's words.
    u32 X = 0;
    for (u32 w = 0; w < 32; ++w) X ^= skip_family::GetLe32(ex.data() + 4 * w);
    auto boot = page_of(image_page(job, 0, 0));
    for (u32 r = 0; r < 8; ++r) {
      for (u32 j = 1; j <= 6; ++j) put_le16(boot, 64 * r + 50 + 2 * (j - 1), j < 2 ? x.map[j] : 0);
      put_le32(boot, 64 * r + 24, skip_family::GetLe32(boot.data() + 64 * r + 24) ^ X);
    }
    code_spare(boot);
    expect_page(h, 0, 0, s, boot);

    // Space page (e = 3): partitions 3 and 4, count 2.
    auto space = page_of(image_page(job, 5, 1));
    put_space_page(space, 2, [&](u32 k) {
      const u32 i = 3 + k;
      if (i >= 5) return SpaceSlot{};
      const u32 first = x.idx[kF1[i].start], last = x.idx[kF1[i].start + kF1[i].size - 1];
      return SpaceSlot{true, first, last, kF1[i].max ? first + kF1[i].max - 1 : last};
    });
    code_spare(space);
    expect_page(h, 5, 1, s, space);

    // List page (e = 2): record 0 zero, partitions 3 and 4, ENFB on 4, count 3.
    auto list = page_of(image_page(job, 5, 2));
    for (u32 k = 0; k < 10; ++k) put_le32(list, 16 * k + 8, k == 1 || k == 2 ? x.idx[kF1[2 + k].start] : 0);
    std::memcpy(list.data() + 16 * 2 + 12, "ENFB", 4);
    put_le32(list, 160, 3);
    code_spare(list);
    expect_page(h, 5, 2, s, list);

    // Partition 4's block table: map-table indexes of blocks 9 and 10.
    auto table = page_of(image_page(job, 8, 0));
    put_le32(table, 0, x.idx[9]);
    put_le32(table, 4, x.idx[10]);
    code_spare(table);
    expect_page(h, 8, 0, s, table);

    // Mapping table pages: the reserved index at 2j, the next one at
    // T - 16 + 2g; file-system form without a value.
    for (u32 u = 0; u < 2; ++u) {
      const u32 block = u == 0 ? 21 : 32;
      const u32 T = u == 0 ? 64 : 16;
      auto mt = page_of(image_page(job, block, 0));
      for (const auto& r : x.remaps) {
        if (r.region != u) continue;
        const u32 groups = u == 0 ? 2 : 1;
        put_le16(mt, 2 * r.j, r.rvd / groups);
        put_le16(mt, T - 16 + 2 * r.g, r.rvd / groups + 1);
      }
      fs_spare(mt, 0, false);
      expect_page(h, block, 0, s, mt);
    }
  }
  EXPECT_NE(h.debug_text().find("m_logical_remap_blk[1].log_blk_num = 32 \n"), std::string::npos);
  h.destroy();
}

// A replacement that is bad again takes the next reserve entry of its group
// and writes a second FS remap entry; the map block skips a bad top entry.
TEST(MtkWct, Fdm5RemapEntriesOfAChain) {
  SchemeHarness h(F1Job());
  ASSERT_EQ(h.start(), 0);
  const auto* wct = static_cast<const MtkWct*>(h.scheme());
  const auto* e = wct->m_FSRemapEntry[2];
  // Data block 1 (group 1) on 101 is bad: entry 11 (111) is bad too, entry 13.
  EXPECT_EQ(e[0].region, 0);
  EXPECT_EQ(e[0].data_idx, 1);
  EXPECT_EQ(e[0].group, 1);
  EXPECT_EQ(e[0].rvd_idx, 5);
  EXPECT_EQ(e[0].next_rvd_idx, 6);
  EXPECT_EQ(e[1].data_idx, 1);
  EXPECT_EQ(e[1].rvd_idx, 6);
  EXPECT_EQ(e[2].region, 0xFF);
  EXPECT_EQ(h.translate(23)[2], 113u);
  EXPECT_EQ(h.translate(21)[1], 118u);  // 119 bad
  EXPECT_EQ(h.translate(21)[0], 119u);
}

// Each data-block patch of a mapping table page is traced with the socket,
// the page, the entry's data-block index and the two bytes written (high first).
TEST(MtkWct, MappingTablePatchTraces) {
  SchemeHarness h(F1Job());
  ASSERT_EQ(h.start(), 0);
  h.debug_clear();
  h.page(21, 0);
  std::vector<std::string> socket2;
  std::istringstream lines(h.debug_text());
  for (std::string l; std::getline(lines, l);) {
    if (l.rfind("skt = 2,", 0) == 0) socket2.push_back(l);
  }
  // Socket index 2: data block 1 takes reserve entry 5, then (5 bad too) 6.
  EXPECT_EQ(socket2, (std::vector<std::string>{"skt = 2, page_num = 0, remap_data_idx = 1, page_data_p = 0x05",
                                                "skt = 2, page_num = 0, remap_data_idx = 1, page_data_p = 0x06"}));
}

// ---- scheme 185 ------------------------------------------------------------------------------

// F = 1, eight code partitions, partition 4 a U-image and 7 a B-image.
TEST(MtkWct, Scheme185UImageBeforeBImage) {
  std::vector<WctPart> parts = {{0, 2}, {2, 3}, {5, 1}, {6, 2}, {8, 2, 0x10}, {10, 2}, {12, 2}, {14, 2, 0x80}};
  SchemeJob job = partition_test::device_job(185, kPages);
  job.features = wct_features(parts);
  job.features["Feature set"] = 1;
  job.image = mtk_image(16, kPages, 0, {});
  job.bad_blocks[1] = {3, 9};
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  const auto* wct = static_cast<const MtkWct*>(h.scheme());
  EXPECT_EQ(wct->m_U_image_idx, 4);
  EXPECT_EQ(h.debug_text().find("BBMgr_MTK_WCT:"), std::string::npos);
  for (int s : {0, 1}) {
    const auto& bad = job.bad_blocks[s];
    std::vector<u32> map(16);
    for (u32 b = 0; b < 6; ++b) map[b] = good(bad, 0, b);
    for (u32 b = 6; b < 16; ++b) map[b] = good(bad, 0, b + 5);
    // Partitions 3, 5 and 6 listed; the U-image's and B-image's ends in the record.
    u8 record[16];
    for (u32 w = 0; w < 4; ++w) {
      const u32 v = map[w < 2 ? 8 + w : 14 + (w - 2)];
      for (u32 b = 0; b < 4; ++b) record[4 * w + b] = static_cast<u8>(v >> 8 * b);
    }
    auto space = page_of(image_page(job, 5, 1));
    put_space_page(space, 3, [&](u32 k) {
      const u32 i = 3 + k;
      if (i >= 7 || i == 4) return SpaceSlot{};
      return SpaceSlot{true, map[parts[i].start], map[parts[i].start + 1], map[parts[i].start + 1]};
    }, record);
    code_spare(space);
    expect_page(h, 5, 1, s, space);

    auto list = page_of(image_page(job, 5, 2));
    for (u32 k = 0; k < 10; ++k) {
      const u32 i = 2 + k;
      if (i == 4) continue;  // the U-image's record stays
      put_le32(list, 16 * k + 8, i == 3 || i == 5 || i == 6 ? map[parts[i].start] : 0);
    }
    put_le32(list, 160, 4);
    code_spare(list);
    expect_page(h, 5, 2, s, list);
  }
}

TEST(MtkWct, Scheme185RotatesPartitionAndRefillsRemapEntries) {
  SchemeJob job = F1Job(185);
  job.features["MTK Partition 1 Attribute"] = 0x40;
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  const F1Expect x = F1Model(kF1Bad[0]);
  EXPECT_EQ(h.translate(2)[0], x.map[3]);
  EXPECT_EQ(h.translate(3)[0], x.map[4]);
  EXPECT_EQ(h.translate(4)[0], x.map[2]);
  auto* wct = static_cast<MtkWct*>(h.scheme());
  EXPECT_EQ(wct->m_FSRemapEntry[2][0].data_idx, 1);
  wct->NewDevicesNotify();
  EXPECT_EQ(wct->m_FSRemapEntry[2][0].region, 0xFF);
  EXPECT_EQ(wct->m_FSRemapEntry[2][0].data_idx, 0xFFFF);
}

// ---- spare forms ------------------------------------------------------------------------------

TEST(MtkWct, Version2SpareOfAnErasedSector) {
  SchemeJob job = F2Job();
  job.features["ECC Version"] = 2;
  job.image.assign(job.image.size(), 0xFF);
  std::vector<u32> table = {kF2L};
  table.insert(table.end(), kF2List.begin(), kF2List.end());
  for (size_t k = 0; k < table.size(); ++k) put_image_le32(job.image, kF2Table * kBlockBytes + 4 * k, table[k]);
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  // Boot table page 0 of block 2: sector 0 keeps its 0xFF bytes but for the
  // boot records; the FOTA header page keeps the image spare; an erased
  // 256-byte half codes 7F F7 FF. Region header: file-system form codes 8 bytes.
  const auto rh = h.page(kF2Fs + kF2L, 0).data[0];
  std::vector<u8> sector(rh, rh + 2048);
  for (u32 k = 0; k < 4; ++k) {
    u8 want[8];
    mtk::make_ecc_256_ECC2(want, sector.data() + 512 * k);
    mtk::make_ecc_256_ECC2(want + 3, sector.data() + 512 * k + 256);
    mtk::make_ecc_8_ECC2(want + 6, rh + kMain + 16 * k);
    EXPECT_EQ(partition_test::hex_bytes(rh + kMain + 16 * k + 8, 8), partition_test::hex_bytes(want, 8)) << k;
  }
  const auto blockTable = h.page(10, 1);  // image page: 0xFF
  EXPECT_EQ(blockTable.mode, BadBlockMgr::DATA_MODE_SHARED);
  u8 ff[256];
  std::memset(ff, 0xFF, sizeof ff);
  u8 code[3];
  mtk::make_ecc_256_ECC2(code, ff);
  EXPECT_EQ(partition_test::hex_bytes(code, 3), "7F F7 FF");
  // The code form leaves c + 14, c + 15 as in the image.
  const auto sp = h.page(5, 1).data[0];
  EXPECT_EQ(sp[kMain + 14], 0xFF);
  EXPECT_EQ(sp[kMain + 15], 0xFF);
}

// ---- refused settings and images ------------------------------------------------------------

TEST(MtkWct, RefusedLayouts) {
  struct Case {
    const char* name;
    std::function<void(SchemeJob&)> edit;
    const char* text;
  };
  const Case cases[] = {
      {"no partitions", [](SchemeJob& j) { j.features["Max Partitions"] = 0; },
       "Image Error: Number of Partitions set to 0."},
      {"more than 16 partitions", [](SchemeJob& j) { j.features["Max Partitions"] = 17; }, "Max Partitions above 16."},
      {"a partition past the device", [](SchemeJob& j) { j.features["MTK Partition 4 Size"] = 1100; },
       "Partition Address exceeds device size."},
      {"a start at the device end", [](SchemeJob& j) { j.features["MTK Partition 4 Start"] = 1024; },
       "Partition Address exceeds device size."},
      {"overlapping partitions", [](SchemeJob& j) { j.features["MTK Partition 2 Size"] = 5; },
       "Partitions overlap or leave their order."},
      {"F = 0 under FDM 4", [](SchemeJob& j) { j.features["Feature set"] = 0; },
       "Feature set 0 places no code block under FMD4x."},
      {"F = 1 with a file system under FDM 4",
       [](SchemeJob& j) {
         j.features["Feature set"] = 1;
         j.features["MTK Partition 4 Attribute"] = 0x04;
       },
       "Format 3 does not use FMD4x \n"},
      {"FDM 4 blocks above the regions' capacity", [](SchemeJob& j) { put_image_le32(j.image, kF2Table * kBlockBytes, 3 * 244 + 1); },
       "File system exceeds its regions or the device."},
      {"FDM 4 regions past the device",
       [](SchemeJob& j) { j.features["FielSystem Start Physical Block"] = 1024 - 3 * 256 + 1; },
       "File system exceeds its regions or the device."},
      {"FDM 4 map table offset below one page", [](SchemeJob& j) { j.features["Map Table Offset"] = 100; },
       "Map Table Offset outside the image."},
      {"FDM 4 map table offset past the image",
       [](SchemeJob& j) { j.features["Map Table Offset"] = 1024 * kBlockBytes; }, "Map Table Offset outside the image."},
      {"FDM 5 map table offset past the main area",
       [](SchemeJob& j) {
         j.features["FMD Version"] = 0x500;
         j.features["Map Table Offset"] = 2048;
       },
       "Map Table Offset outside the image."},
      {"F = 1 naming missing partitions",
       [](SchemeJob& j) {
         j.features["Feature set"] = 1;
         j.features["Max Partitions"] = 3;
         j.features.erase("FielSystem Start Block");
       },
       "Code layout names a missing partition."},
      {"U-image before the last code partition",
       [](SchemeJob& j) {
         j.features["Feature set"] = 1;
         j.features["MTK Partition 1 Attribute"] = 0x10;
       },
       "U-Image is not the last code image"},
      {"ex-header past the block",
       [](SchemeJob& j) {
         j.features["Feature set"] = 1;
         j.features["Ex-Header Addr"] = kPages * 2048 - 100;
       },
       "Ex-Header Block or Addr outside the device."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SchemeJob job = F2Job();
    c.edit(job);
    const HostError e = initialize_error(job);
    EXPECT_EQ(e.code, 553u);
    EXPECT_STREQ(e.text.c_str(), c.text);
  }
  {
    SchemeJob job = F2Job(185);
    job.features["Feature set"] = 1;
    job.features["MTK Partition 1 Attribute"] = 0x80;
    job.features.erase("FielSystem Start Block");
    const HostError e = initialize_error(job);
    EXPECT_EQ(e.text, "B-Image is not the last code image");
    EXPECT_EQ(e.line, 652u);
    EXPECT_EQ(e.file, "BBMgr_MTK_WCT_V306.cpp");
  }
}

TEST(MtkWct, Fdm5ImageFaultsRefused) {
  struct Case {
    const char* name;
    u32 word;  // region 0's record word
    u32 value;
  };
  const Case cases[] = {{"no groups", 1, 0}, {"more data blocks than entries", 3, 21}, {"region past the device", 3, 2000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SchemeJob job = F1Job();
    put_image_le32(job.image, 20 * kBlockBytes + 4 * c.word, c.value);
    const HostError e = initialize_error(job);
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.text, "FS region record invalid.");
  }
}

TEST(MtkWct, RefusedHostMemoryRaises) {
  SchemeJob job = F1Job();
  job.membuf_fail_from = 1;
  const HostError e = initialize_error(job);
  EXPECT_EQ(e.code, 553u);
}

}  // namespace

namespace {

// A partition block table whose entries run past the device names
// 0xFFFFFFFF there.
TEST(MtkWct, BlockTableEntryPastTheDevice) {
  SchemeJob job = partition_test::device_job(178, kPages);
  job.params.BlkBadMax = 2;
  job.features = wct_features({{0, 2}, {2, 2}, {1018, 6, 0x01}});
  job.features["Feature set"] = 3;
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  const auto d = h.page(1018, 0);
  ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
  EXPECT_EQ(skip_family::GetLe32(d.data[0] + 0), h.translate(1019)[0]);
  EXPECT_EQ(skip_family::GetLe32(d.data[0] + 16), h.translate(1023)[0]);
  EXPECT_EQ(skip_family::GetLe32(d.data[0] + 20), 0xFFFFFFFFu);
}

// Every Initialize starts without a U-image: a later one without the B-image
// refuses the U-image instead of keeping the old index.
TEST(MtkWct, Scheme185UImageIndexResetAtInitialize) {
  std::vector<WctPart> parts = {{0, 2}, {2, 3}, {5, 1}, {6, 2}, {8, 2, 0x10}, {10, 2, 0x80}};
  SchemeJob job = partition_test::device_job(185, kPages);
  job.features = wct_features(parts);
  job.features["Feature set"] = 1;
  SchemeHarness h(job);
  h.construct();
  h.initialize();
  auto* wct = static_cast<MtkWct*>(h.scheme());
  EXPECT_EQ(wct->m_U_image_idx, 4);
  const_cast<host::HostConfig&>(h.vhost().config()).features["MTK Partition 4 Attribute"] = 0;
  h.initialize();
  EXPECT_EQ(wct->m_U_image_idx, -1);
}

// FDM 5 map table without the entry of the boot partition's last block on a
// socket: that socket is failed, nothing is read past the table.
TEST(MtkWct, Fdm5MapTableWithoutTheBootEntryFailsTheSocket) {
  SchemeJob job = F1Job();
  // Entry 1 names block 900: the sockets whose boot partition ends on block 1
  // are failed; socket index 0 (block 1 bad, boot on 0 and 2) is mapped.
  put_image_le32(job.image, kF1Table + 4 + 4 * 1, 900);
  for (u32 k = 200; k < 260; ++k) put_image_le32(job.image, kF1Table + 4 + 4 * k, 0xFFFFFFFFu);
  job.bad_blocks = {{{1}, {}, {}, {}}};
  SchemeHarness h(job);
  EXPECT_EQ(h.start(), 0);
  EXPECT_EQ(h.failed_sockets(), 0xE);
  EXPECT_TRUE(logged(h, "Map table has no entry left on DUT3"));
}

// A later Initialize with more FDM 5 regions takes a larger region list.
TEST(MtkWct, Fdm5MoreRegionsTakeALargerRegionList) {
  SchemeJob job = F1Job();
  job.features["Max Partitions"] = 5;  // no file system
  SchemeHarness h(job);
  h.construct();
  h.initialize();
  auto* wct = static_cast<MtkWct*>(h.scheme());
  EXPECT_EQ(wct->m_region_num, 0);
  const_cast<host::HostConfig&>(h.vhost().config()).features["Max Partitions"] = 6;
  h.initialize();
  ASSERT_EQ(wct->m_region_num, 2);
  EXPECT_EQ(wct->m_logical_remap_blk[1].log_blk_num, 32u);
  EXPECT_EQ(wct->m_logical_remap_blk[1].mapping_table_size, 16u);
}

}  // namespace

namespace {

// Scheme 185 patches each ex-header block's own bytes and builds the second
// page only when the 128 bytes cross into it; scheme 178 copies block 6's
// patched bytes into both blocks and builds the next page also when nothing
// of the ex-header falls on it.
TEST(MtkWct, ExHeaderPagesOf178And185) {
  for (u32 scheme : {178u, 185u}) {
    SCOPED_TRACE("scheme " + std::to_string(scheme));
    SchemeJob job = F1Job(scheme);
    job.features["Ex-Header Addr"] = 2048 - 128;  // ends with page 0's main area
    SchemeHarness h(job);
    ASSERT_EQ(h.start(), 0);
    const F1Expect x = F1Model(kF1Bad[2]);
    for (u32 blk : {6u, 7u}) {
      std::vector<u8> ex(image_page(job, scheme == 178 ? 6 : blk, 0) + 2048 - 128, image_page(job, scheme == 178 ? 6 : blk, 0) + 2048);
      for (u32 t = 0; t < 3; ++t) put_le32(ex, 32 + 8 * t, x.idx[2 + t]);
      put_le32(ex, 108, x.idx[4]);
      auto p0 = page_of(image_page(job, blk, 0));
      std::memcpy(p0.data() + 2048 - 128, ex.data(), 128);
      code_spare(p0);
      expect_page(h, blk, 0, 2, p0);
      const auto p1 = h.page(blk, 1);
      if (scheme == 185) {
        EXPECT_EQ(p1.mode, BadBlockMgr::DATA_MODE_SHARED);
      } else {
        auto want = page_of(image_page(job, blk, 1));
        code_spare(want);
        expect_page(h, blk, 1, 2, want);
      }
    }
    // The boot block table's exclusive OR uses the socket's patched ex-header
    // of block 6 in both schemes.
    std::vector<u8> ex6(image_page(job, 6, 0) + 2048 - 128, image_page(job, 6, 0) + 2048);
    for (u32 t = 0; t < 3; ++t) put_le32(ex6, 32 + 8 * t, x.idx[2 + t]);
    put_le32(ex6, 108, x.idx[4]);
    u32 X = 0;
    for (u32 w = 0; w < 32; ++w) X ^= skip_family::GetLe32(ex6.data() + 4 * w);
    const u8* boot = h.page(0, 0).data[2];
    EXPECT_EQ(skip_family::GetLe32(boot + 24), skip_family::GetLe32(image_page(job, 0, 0) + 24) ^ X);
  }
}

}  // namespace

namespace {

// On a 16-bit bus every built page is written in byte-pair-swapped order:
// the list page of F = 3 (last page of Start(1)) as pairs-swapped, written,
// swapped back.
TEST(MtkWct, SixteenBitBusSwapsBuiltPages) {
  SchemeJob job = partition_test::device_job(178, kPages);
  job.params.DataWidth = 16;
  job.params.MainSize = 1024;
  job.params.SpareSize = 32;
  job.features = wct_features({{0, 2}, {2, 2, 0x01}, {4, 3, 0x02}});
  job.features["Feature set"] = 3;
  job.image = mtk_image(8, kPages, 0, {});
  job.bad_blocks[1] = {1};
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  auto swap = [](std::vector<u8>& p) {
    for (size_t i = 0; i + 1 < p.size(); i += 2) std::swap(p[i], p[i + 1]);
  };
  for (int s : {0, 1}) {
    const auto map = [&](u32 b) { return h.translate(b)[s]; };
    auto list = page_of(image_page(job, 2, kPages - 1));
    swap(list);
    for (u32 k = 0; k < 10; ++k) put_le32(list, 16 * k + 8, k < 2 ? map(2 + 2 * k) : 0);
    std::memcpy(list.data() + 12, "ENFB", 4);
    std::memcpy(list.data() + 16 + 12, "RESB", 4);
    put_le32(list, 160, 2);
    code_spare(list);
    swap(list);
    expect_page(h, 2, kPages - 1, s, list);
  }
}

}  // namespace
