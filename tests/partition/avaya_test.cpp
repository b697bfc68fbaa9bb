// Scheme 267 "Skip Avaya": the QMP layout checks and gap clearing, block 0
// back in the program set, and each socket's head page in page 0 of block 0.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "bbm/bbt/BinaryBch.h"
#include "partition_support.h"

using namespace partition_test;
using scheme_harness::SchemeHarness;

namespace {

constexpr u32 kMain = 2048;
constexpr u32 kBlock = 2048 * 64;  // main bytes of a block

// Partitions 1..9 = [10j, 10j + 9] with 8 data blocks each.
Layout nine() {
  Layout l;
  for (u32 j = 0; j < 9; ++j) l.push_back({10 * j, 10 * j + 9, 8});
  return l;
}

// Partition 9's data ends at image block 87, so the layout fits the 96 image blocks.
scheme_harness::SchemeJob avaya_job(const Layout& layout = nine()) {
  scheme_harness::SchemeJob job;
  job.scheme_id = 267;
  job.params.ImgBlocks = 96;
  job.features = partition_features(layout);
  return job;
}

// The 28-byte entry: start, length, size (little-endian), the name.
std::vector<u8> entry(u32 start, u32 length, u32 size, const char* name) {
  // The zero fill also pads the name: 12 bytes of numbers leave 16 for it, and the memcpy does not
  // check that it fits.
  std::vector<u8> e(28, 0);
  for (int i = 0; i < 4; ++i) {
    e[i] = static_cast<u8>(start >> (8 * i));
    e[4 + i] = static_cast<u8>(length >> (8 * i));
    e[8 + i] = static_cast<u8>(size >> (8 * i));
  }
  std::memcpy(e.data() + 12, name, std::strlen(name));
  return e;
}

TEST(AvayaScheme, GapsClearedAndBlock0BackInTheProgramSet) {
  SchemeHarness h(avaya_job());
  ASSERT_EQ(h.start(), 0);
  Calls want;
  // Partition 9 holds data in 80 to 87, so clearing starts with everything from 88 up.
  want.apply(6).out_down(1023, 88).apply();
  // The other gaps follow from the top down, two blocks each: j = 8 clears 79 and 78, the blocks
  // of partition 8 behind its eight data blocks.
  for (u32 j = 8; j >= 1; --j) want.out_down(10 * j - 1, 10 * j - 2).apply();
  want.apply();
  want.v.push_back("P+0");
  want.apply();
  expect_calls(flag_calls(h.vhost()), want.v);
}

TEST(AvayaScheme, HeadPagePerSocket) {
  auto job = avaya_job();
  job.bad_blocks[2] = {5};
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  const auto page = h.page(0, 0);
  ASSERT_EQ(page.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
  static const char* const kNames[] = {"boot1", "boot2", "ctrl", "nvdata", "k0", "k1", "root0", "root1", "AvayaFS"};
  for (int s : {0, 2}) {
    SCOPED_TRACE("socket index " + std::to_string(s));
    const u8* p = page.data[s];
    ASSERT_NE(p, nullptr);
    std::vector<u8> want(kMain, 0xFF);
    // The nine entries end at byte 8 + 9 * 28 = 260; bytes 260 to 427 stay zero and the rest of
    // the page is 0xFF.
    std::fill(want.begin(), want.begin() + 428, 0);
    const u8 head[] = {0xAD, 0xF1, 0x05, 0xB0, 0x09, 0x00, 0x00, 0x00};
    std::copy(std::begin(head), std::end(head), want.begin());
    // Socket index 2's bad block 5 makes partition 1 eleven blocks long; the
    // rest follow one block later, each ten blocks long.
    const u32 shift = s == 2 ? 1 : 0;
    for (u32 j = 0; j < 9; ++j) {
      // For j = 1 the start is 10 * 0x20000 = 0x140000 on socket index 0 and 11 * 0x20000 =
      // 0x160000 on index 2.
      const u32 start = j == 0 ? 0 : (10 * j + shift) * kBlock;
      const u32 size = (j == 0 ? 10 + shift : 10) * kBlock;
      const auto e = entry(start, 8 * kBlock, size, kNames[j]);
      std::copy(e.begin(), e.end(), want.begin() + 8 + 28 * j);
    }
    for (u32 b = 0; b < kMain; ++b) ASSERT_EQ(p[b], want[b]) << "main byte " << b;
    // A literal check of the first entry that does not depend on entry(): start 0, length 8 blocks
    // = 0x100000, size 10 blocks = 0x140000 or 11 blocks = 0x160000, low byte first.
    EXPECT_EQ(hex_bytes(p + 8, 12), s == 0 ? "00 00 00 00 00 00 10 00 00 00 14 00" : "00 00 00 00 00 00 10 00 00 00 16 00");
    EXPECT_EQ(hex_bytes(p + kMain, 3), "FF 85 19");
    // Main bytes from 428 on are 0xFF, so quarters 1 to 3 hold the same data and share one parity,
    // three bytes into their 16 spare bytes.
    for (u32 k = 1; k < 4; ++k)
      EXPECT_EQ(hex_bytes(p + kMain + 16 * k + 3, 13), "10 AE D1 F6 12 6C 65 3D 68 86 1A DB 4A") << "quarter " << k;
    u8 code[13];
    // Quarter 0 holds the entries, which differ by socket, so its parity is computed from the page
    // itself.
    bch_m13_t8().Parity(p, 512, code);
    EXPECT_EQ(hex_bytes(p + kMain + 3, 13), hex_bytes(code, 13));
    for (u32 k = 0; k < 4; ++k) EXPECT_EQ(hex_bytes(p + kMain + 16 * k, 1), "FF");
  }
  // Page 1 of block 0 and the other blocks: the image.
  EXPECT_EQ(h.page(0, 1).mode, BadBlockMgr::DATA_MODE_SHARED);
  // 2112 is 2048 main plus 64 spare bytes, the start of image page 1.
  EXPECT_EQ(h.window_offset(h.page(0, 1).data[0]), 2112u);
  EXPECT_EQ(h.translate(5)[2], 6u);
}

TEST(AvayaScheme, LayoutErrors) {
  struct Row {
    const char* name;
    std::function<void(std::map<std::string, u32>&)> edit;
    u32 code;
    std::string text;
    // Debug lines expected besides the error. They number partitions from 0, so feature partition
    // 2 shows up as 1.
    std::vector<std::string> lines;
  };
  const std::vector<Row> rows = {
      {"not contiguous", [](auto& f) { f["QMP Partition 2 Start"] = 11; }, 40, "",
       {"BBMgr_Skip_Avaya::Initialize===> Partition table check failed!",
        "Partition 1 start 11 not contiguous with Parition 0 end 9\n"}},
      {"overlapping", [](auto& f) { f["QMP Partition 2 Start"] = 9; }, 553, "Partition Start Address is invalid value.", {}},
      {"Length above the partition", [](auto& f) { f["QMP Partition 3 Length"] = 11; }, 553,
       "Partition Length is invalid value.", {}},
      {"eight partitions", [](auto& f) { f["QMP Partition 9 Start"] = 0xFFFFFFFFu; }, 553,
       "The head record needs partitions 1 to 9.", {}},
      {"End on the block count",
       [](auto& f) { f["QMP Partition 9 End"] = 1024; }, 553, "Partition End Address exceeds device size.", {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto job = avaya_job();
    r.edit(job.features);
    SchemeHarness h(job);
    // Construction stays outside expect_error, so the error has to come from Initialize.
    h.construct();
    EXPECT_EQ(expect_error([&] { h.initialize(); }, r.code, r.text).file, "BBMgr_Skip_Avaya.cpp");
    for (const auto& line : r.lines) EXPECT_TRUE(logged(h, line)) << line;
    // The checks come before any gap clearing.
    EXPECT_TRUE(h.vhost().flag_calls().empty());
  }
}

}  // namespace
