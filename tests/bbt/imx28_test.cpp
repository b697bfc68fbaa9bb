// Scheme 281 (i.MX28 boot structures) in the scheme harness: the BCH of its
// pages, the FCB check of the image, the DBBT pages per socket, the one-to-one
// boot partitions, the chip-ID window and the DBBT read-back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bbm/bbt/BinaryBch.h"
#include "imx28_support.h"
#include "partition/partition_support.h"

using namespace partition_test;
using namespace imx28_test;
using scheme_harness::SchemeHarness;
using scheme_harness::SchemeJob;

namespace {

// The tests ask for list page 4 of a block and for pages beside it, so a block needs more than
// four pages.
constexpr u32 kPages = 8;
// make_boot_area writes headers into blocks 4 to 7, so an image of fewer than eight blocks would
// be written past its end.
constexpr u32 kImageBlocks = 8;
// Each entry is first block, last block (inclusive) and number of blocks with data: partition 0
// covers blocks 0 to 9 and uses 4 of them.
const Layout kBoot = {{0, 9, 4}, {10, 99, 80}, {100, 1023, 100}};

// An image of eight blocks with the boot area, every other page a counter
// pattern.
std::vector<u8> boot_image() {
  // make_boot_area has to come after the fill: it sums the pattern bytes 16 to 523 of the FCB
  // page, and a later fill would wipe its headers.
  std::vector<u8> image(kImageBlocks * kPages * kPageBytes);
  // The i / 2112 term tells pages apart. A page advances i * 7 by 14784, which is 192 modulo 256,
  // so without the term page 4 would repeat page 0. With it each page starts 193 further on, and
  // all 64 pages differ.
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<u8>(i * 7 + i / 2112);
  make_boot_area(image, kPages);
  return image;
}

SchemeJob imx28_job(std::map<std::string, u32> extra = {}, const Layout& layout = kBoot) {
  SchemeJob job = device_job(281, kPages);
  job.features = partition_features(layout);
  // Applied after the partition features, so an extra entry with the same name replaces the one
  // from the layout.
  for (auto& [k, v] : extra) job.features[k] = v;
  job.image = boot_image();
  return job;
}

}  // namespace

// The parity is 13 bytes because eight correctable errors times 13 bits make 104 bits. The code is
// linear, so an all-zero chunk has to give all-zero parity.
TEST(Imx28Bch, KnownAnswersOfA512ByteChunk) {
  struct Row {
    const char* name;
    std::vector<uchar> data;
    const char* parity;
  };
  std::vector<uchar> bit0(512, 0);
  // The two uniform rows look the same from either end of a byte, so this single bit is what pins
  // the order in which data bits enter the code.
  bit0[0] = 1;
  const Row rows[] = {
      {"all 0x00", std::vector<uchar>(512, 0), "00 00 00 00 00 00 00 00 00 00 00 00 00"},
      {"all 0xFF", std::vector<uchar>(512, 0xFF), "08 75 8B 6F 48 36 A6 BC 16 61 58 DB 52"},
      {"bit 0 of byte 0", bit0, "19 9F 9D B0 D8 5A EA C5 3B A3 E8 6D F7"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    uchar parity[13];
    bch_m13_t8_lsb().Parity(r.data.data(), 512, parity);
    EXPECT_EQ(hex_bytes(parity, 13), r.parity);
  }
}

// Three images are tried: an intact FCB, one whose checksum is wrong, and one whose checksum holds
// while a code byte is wrong. Only the last may raise an error, because the code bytes are
// compared only once the checksum has matched.
TEST(Imx28Fcb, ChecksumGatesTheCodeCheck) {
  {
    SchemeHarness h(imx28_job());
    ASSERT_EQ(h.start(), 0);
    const auto p = h.page(0, 0);
    EXPECT_EQ(p.mode, BadBlockMgr::DATA_MODE_SHARED);
    EXPECT_EQ(h.window_offset(p.data[0]), 0u) << "the FCB page stays the image's";
    EXPECT_TRUE(logged(h, "FCB  Blk:0 P:0 S:840 ECC-SED: recalculated & Verified with image."));
  }
  {
    auto job = imx28_job();
    job.image[12] ^= 1;  // checksum no longer matches: no code check at all
    // Byte 524 is the code of byte 12. It is broken too, so a code check that ran in spite of the
    // checksum would raise an error here.
    job.image[524] ^= 1;
    SchemeHarness h(job);
    ASSERT_EQ(h.start(), 0);
    h.page(0, 0);
    // The space after FCB matters: a settings line with "FCB:4" in it does not count as a check
    // result.
    for (const auto& line : h.event_log()) EXPECT_EQ(line.find("FCB "), std::string::npos) << line;
  }
  {
    auto job = imx28_job();
    // The codes start at byte 524 and belong to the bytes from 12 on, so code 100 is that of byte
    // 12 + 100 = 112. The checksum covers bytes 16 to 523 only and stays valid, which lets the
    // code check run.
    job.image[524 + 100] ^= 0x10;  // code of byte 112 wrong
    SchemeHarness h(job);
    ASSERT_EQ(h.start(), 0);
    expect_error([&] { h.page(0, 0); }, 552, "FCB ECC error in Image!");
    // job.image already has the flipped bit, so this is the wrong code. The line shows it first
    // and then the computed one, which is the same byte with bit 4 flipped back.
    const uchar stored = job.image[624];
    char line[100];
    std::snprintf(line, sizeof line, "FCB  Blk:0 P:0 S:840 ECC: %X <-> %X does not match image!", stored,
                  stored ^ 0x10);
    EXPECT_TRUE(logged(h, line));
  }
}

// Compares both DBBT pages of block 4 with the helper pages for four different bad-block lists,
// two of them empty. With an empty list the header still gets a count of 0 and new parity, while
// the list page stays the image's.
TEST(Imx28Dbbt, HeaderAndListPagesPerSocket) {
  auto job = imx28_job({{"iMX DBBT Create?", 1}});
  job.bad_blocks[1] = {20, 300};
  job.bad_blocks[2] = {5, 400, 401};
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  const std::vector<u8> image = job.image;

  // Each call refills the scheme's page buffers: keep copies.
  auto take = [&](u32 page) {
    const auto p = h.page(4, page);
    EXPECT_EQ(p.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
    std::vector<std::vector<uchar>> out;
    for (uchar* d : p.data) out.emplace_back(d, d + kPageBytes);
    return out;
  };
  const auto head = take(0);
  const auto list = take(4);
  const std::vector<std::vector<u32>> bad = {{}, {20, 300}, {5, 400, 401}, {}};
  for (int s = 0; s < 4; ++s) {
    SCOPED_TRACE("socket index " + std::to_string(s));
    // The header is built on the image's own page, so bytes the scheme does not set must come
    // through unchanged from block 4 page 0.
    const uchar* src = image.data() + 4 * kPages * kPageBytes;
    const std::vector<uchar> want = dbbt_header(src, bad[s]);
    EXPECT_EQ(hex_bytes(head[s].data(), kPageBytes), hex_bytes(want.data(), kPageBytes));
    // Chunk 3's data is bytes 1585 to 2096, zero but for 0xFF at 2048, and depends on no bad
    // block. Its parity at 522 + 1575 = 2097 is therefore the same literal on every socket, a
    // check that does not lean on the BCH code the helper shares with the scheme.
    EXPECT_EQ(hex_bytes(head[s].data() + 522 + 3 * 525, 13), "92 2A BD 77 36 7E E7 BD 28 20 22 28 92");

    const std::vector<uchar> lw = dbbt_list(src + 4 * kPageBytes, bad[s]);
    EXPECT_EQ(hex_bytes(list[s].data(), kPageBytes), hex_bytes(lw.data(), kPageBytes));
  }
  // Pages other than 0 and 4 stay the image's.
  EXPECT_EQ(h.page(4, 2).mode, BadBlockMgr::DATA_MODE_SHARED);
  // Boot-area block 5 is bad on socket index 2: no data there.
  const auto b5 = h.page(5, 0);
  // Block 5 lies in partition 0, which is kept one to one: the bad block is not replaced by the
  // next one, and a null pointer marks the socket that gets nothing.
  EXPECT_EQ(b5.data[2], nullptr);
  EXPECT_NE(b5.data[1], nullptr);
}

TEST(Imx28Dbbt, SelfTestAndListThatDoesNotFit) {
  {
    auto job = imx28_job({{"iMX DBBT Create?", 1}});
    // Byte 1600 lies in chunk 3 (1585 to 2096), which make_boot_area had cleared. The start still
    // succeeds; the error comes when the header page is asked for.
    job.image[4 * kPages * kPageBytes + 1600] = 1;  // chunk 3 not in the list form
    SchemeHarness h(job);
    ASSERT_EQ(h.start(), 0);
    expect_error([&] { h.page(4, 0); }, 552, "DBBT->ECC Generation error!");
  }
  {
    // 127 entries would run into chunk 0's parity: that socket fails alone.
    auto job = imx28_job({{"iMX DBBT Create?", 1}});
    job.params.BlkBadMax = 200;
    // Entries start at byte 18 and take four bytes. 126 of them end at 18 + 504 = 522, just where
    // chunk 0's parity begins; the 127th would cover bytes 522 to 525.
    for (u32 b = 0; b < 127; ++b) job.bad_blocks[3].push_back(200 + b);
    for (u32 b = 0; b < 126; ++b) job.bad_blocks[0].push_back(200 + b);
    SchemeHarness h(job);
    h.start();
    // Bit n stands for socket index n: only index 3 with 127 entries fails, and index 0 with
    // exactly 126 still passes.
    EXPECT_EQ(h.failed_sockets(), 0x8);
  }
}

// One socket has a bad block in each of the three partitions, and each row asks where one of them
// goes. Skips are counted inside a partition: block 20 moves to 21, not 22, although block 5 is
// bad as well.
TEST(Imx28Map, BootPartitionsOneToOne) {
  struct Row {
    const char* name;
    u32 dbbt;
    u32 block;
    u32 want;
  };
  const Row rows[] = {
      {"partition 0 keeps its bad block", 0, 5, 5},
      {"partition 1 skips without DBBT pages", 0, 20, 21},
      {"partition 1 one to one with DBBT pages", 1, 20, 20},
      {"partition 2 always skips", 1, 300, 301},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto job = imx28_job({{"iMX DBBT Create?", r.dbbt}});
    job.bad_blocks[1] = {5, 20, 300};
    SchemeHarness h(job);
    ASSERT_EQ(h.start(), 0);
    EXPECT_EQ(h.translate(r.block)[1], r.want);
    // Socket index 0 has no bad block, so its mapping must stay the identity whatever its
    // neighbour skips.
    EXPECT_EQ(h.translate(r.block)[0], r.block);
    EXPECT_EQ(h.failed_sockets(), 0);
  }
  // Partition 0 with every block bad fails the socket (even with data for
  // only one of them: the boot ROM needs a good one).
  auto job = imx28_job({}, {{1, 3, 1}, {10, 99, 80}});
  // Blocks 1 to 3 are the whole of partition 0 in this layout, so no good block is left in it on
  // socket index 2.
  job.bad_blocks[2] = {1, 2, 3};
  SchemeHarness h(job);
  h.start();
  EXPECT_EQ(h.failed_sockets(), 0x4);
  const auto m = h.miscompares();
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].address, 0u);
  EXPECT_EQ(m[0].expected, 1u);
}

// Each bad layout must both post its detailed line and raise error 553 with a shorter text. The
// line counts partitions from 0 and gives the device size of 1024 blocks. In the last row blocks 0
// to 9 make a size of 10, which a length of 11 exceeds.
TEST(Imx28Layout, ErrorsPostTheirLine) {
  struct Row {
    const char* name;
    Layout layout;
    const char* line;
    const char* error;
  };
  const Row rows[] = {
      {"End beyond the device", {{0, 9, 4}, {10, 1100, 8}},
       "Partition Table Error: Partition End Address exceeds device size 1  1024 1100 ",
       "Partition End Address exceeds device size."},
      {"Start above End", {{0, 9, 4}, {50, 40, 1}},
       "Partition Table Error: Partition Start address exceeds end address 1  1024 50 40",
       "Partition Start address exceeds end address."},
      {"Length above the size", {{0, 9, 11}},
       "Partition Table Error: Partition length exceeds partition size 0  1024 0 9",
       "Partition length exceeds partition size."},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    SchemeHarness h(imx28_job({}, r.layout));
    expect_error([&] { h.start(); }, 553, r.error);
    EXPECT_TRUE(logged(h, r.line));
  }
}

// Calls PageDataGet directly with a hand-made window, since the two assertions need windows of a
// wrong shape. The order counts: num_sectors is put right before the size is made wrong, and a
// valid FCB page is fetched before the record is expected.
TEST(Imx28ChipId, WindowAssertionsAndRefusedBlock) {
  {
    // Blocks run from 0 to 1023, so 1024 is the first value out of range.
    auto job = imx28_job({{"ChipID-Programming", 1}, {"ChipID-Sector", 1024}});
    SchemeHarness h(job);
    expect_error([&] { h.start(); }, 553, "ChipID-Sector exceeds device size.");
  }
  auto job = imx28_job({{"ChipID-Sector", 50}});
  job.feature_buffers["SIGNATURE"] = {'A', 'B', 'C'};
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  EXPECT_TRUE(logged(h, "iMX28 - Enabled CHIP_ID Block: 50"));
  BadBlockMgr* s = h.scheme();
  std::vector<u8> one(kPageBytes, 0xFF);
  ImagePageInfo info{};
  info.beg_data_p = one.data();
  // end_data_p points at the last byte, not one past it, hence the - 1 for a window of exactly one
  // page.
  info.end_data_p = one.data() + kPageBytes - 1;
  info.start_sector = 50;
  info.num_sectors = 2;
  BadBlockMgr::DATA_MODE_E mode{};
  uchar* data[4] = {};
  expect_error([&] { s->PageDataGet(50, 0, mode, data, info); }, 32,
               "assert failed: img_page_info.num_sectors == 1");
  info.num_sectors = 1;
  info.end_data_p = one.data() + kPageBytes;
  std::vector<u8> two(2 * kPageBytes, 0xFF);
  info.beg_data_p = two.data();
  // Two pages make 4224 bytes against a page size of 2112, while num_sectors is already 1, so the
  // size assertion is the one reached.
  info.end_data_p = two.data() + 2 * kPageBytes - 1;
  expect_error([&] { s->PageDataGet(50, 0, mode, data, info); }, 32,
               "assert failed: img_page_sz <= m_page_sz_bytes");
  // A valid FCB was seen: the record goes to offset 10 on every socket.
  h.page(0, 0);
  info.beg_data_p = one.data();
  info.end_data_p = one.data() + kPageBytes - 1;
  s->PageDataGet(50, 0, mode, data, info);
  ASSERT_EQ(mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
  // The host's copy of the three-byte text: the text, its NUL, then zeros.
  std::vector<uchar> want(kPageBytes, 0xFF);
  std::fill(want.begin() + 10, want.begin() + 42, 0);
  want[10] = 'A';
  want[11] = 'B';
  want[12] = 'C';
  // The record has to be in place before the parity is computed, since bytes 10 to 41 belong to
  // chunk 0.
  want = with_parity(want);
  // Chunk 3's parity takes bytes 2097 to 2109; the two bytes after it stay 0xFF.
  want[2110] = want[2111] = 0xFF;
  for (int k = 0; k < 4; ++k) EXPECT_EQ(hex_bytes(data[k], kPageBytes), hex_bytes(want.data(), kPageBytes));
}

// The chip-ID record carries the first 32 bytes of "SIGNATURE" as the host holds
// them (NULs included); the found line needs byte 0 other than 0xFF.
TEST(Imx28ChipId, SignatureBytesAsTheHostHoldsThem) {
  std::vector<u8> binary(32);
  for (u32 k = 0; k < 32; ++k) binary[k] = static_cast<u8>(k * 37 + 5);
  binary[1] = 0x00;  // a NUL inside: the bytes after it still count
  std::vector<u8> ff_first = binary;
  // Only byte 0 differs from the row before, so a missing line can only come from that byte. The
  // record itself is still written in full.
  ff_first[0] = 0xFF;
  struct Row {
    const char* name;
    std::vector<u8> feature;
    bool found_line;
  };
  const Row rows[] = {
      {"short text", {'A', 'B', 'C'}, true},
      {"empty text", {}, true},
      {"32 binary bytes with a NUL", binary, true},
      {"longer feature: the first 32 bytes", [&] { auto v = binary; v.resize(40, 0x5A); return v; }(), true},
      {"byte 0 is 0xFF", ff_first, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto job = imx28_job({{"ChipID-Sector", 50}});
    job.feature_buffers["SIGNATURE"] = r.feature;
    SchemeHarness h(job);
    ASSERT_EQ(h.start(), 0);
    // Shorter features are padded with zeros to 32 bytes. An empty one thus has 0x00 in byte 0,
    // which is not 0xFF, and its line is still posted.
    std::vector<u8> held(32, 0);
    std::copy_n(r.feature.begin(), std::min<std::size_t>(32, r.feature.size()), held.begin());
    char line[100];
    // The last value shown is byte 30, not 31, and there is no zero padding: the text ABC gives
    // "41 42 43...0".
    std::snprintf(line, sizeof line, "BBMgr_CHIP_ID Signature found blk#: 50  %x %x %x...%x", held[0], held[1],
                  held[2], held[30]);
    EXPECT_EQ(logged(h, line), r.found_line) << line;
    EXPECT_TRUE(logged(h, "BBMgr_IMX28_BBT built on May 24 2013 08:26:53 - FW Blk:8 FCB:4 DBBT:4 0 2 50 dbg:1"));

    h.page(0, 0);  // a valid FCB: the chip-ID record is written
    std::vector<u8> one(kPageBytes, 0xFF);
    ImagePageInfo info{};
    info.beg_data_p = one.data();
    info.end_data_p = one.data() + kPageBytes - 1;
    info.start_sector = 50;
    info.num_sectors = 1;
    BadBlockMgr::DATA_MODE_E mode{};
    uchar* data[4] = {};
    h.scheme()->PageDataGet(50, 0, mode, data, info);
    ASSERT_EQ(mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
    std::vector<uchar> want(kPageBytes, 0xFF);
    std::copy(held.begin(), held.end(), want.begin() + 10);
    want = with_parity(want);
    want[2110] = want[2111] = 0xFF;
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(hex_bytes(data[k], kPageBytes), hex_bytes(want.data(), kPageBytes)) << "socket index " << k;
    }
  }
}

// The checksum routine's debug lines: the sum from level 2, the FCB code of
// every 16 summed bytes above level 2.
TEST(Imx28Fcb, ChecksumDebugLines) {
  const std::vector<u8> image = boot_image();
  u8 sum[4];
  // Must use the range the scheme sums, 508 bytes from byte 16, or the expected line cannot match.
  checksum(image.data(), 16, 508, sum);
  char sum_line[100];
  // The 10 is the start offset 16 in hex, and %2x pads with a blank, so a byte 0x05 appears as "
  // 5".
  std::snprintf(sum_line, sizeof sum_line, "CheckSum32 :   10 %2x %2x %2x %2x ", sum[0], sum[1], sum[2], sum[3]);
  // Groups of 16 from byte 16; the last group holds bytes 512-523 and four 0s.
  std::vector<std::string> code_lines;
  // 508 bytes make 31 full groups and one of 12, so 32 lines. The last begins at 16 + 496 = 512
  // and keeps four zeros from the initialiser.
  for (u32 g = 0; g < 508; g += 16) {
    u8 c[16] = {};
    for (u32 k = 0; k < 16 && g + k < 508; ++k) c[k] = fcb_code(image[16 + g + k]);
    char line[100];
    std::snprintf(line, sizeof line,
                  "Partity : %4x %2x %2x %2x %2x  %2x %2x %2x %2x  %2x %2x %2x %2x  %2x %2x %2x %2x", 16 + g, c[0],
                  c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9], c[10], c[11], c[12], c[13], c[14], c[15]);
    code_lines.emplace_back(line);
  }
  ASSERT_EQ(code_lines.size(), 32u);
  for (u32 level : {0u, 1u, 2u, 3u}) {
    SCOPED_TRACE("debug level " + std::to_string(level));
    SchemeHarness h(imx28_job({{"Debug Messages in Eventlog", level}}));
    ASSERT_EQ(h.start(), 0);
    h.page(0, 0);
    const auto& log = h.event_log();
    const auto at = std::find(log.begin(), log.end(), sum_line);
    // Compares presence with the level, so the line must be there at 2 and 3 and must be absent at
    // 0 and 1.
    ASSERT_EQ(at != log.end(), level >= 2) << sum_line;
    std::vector<std::string> codes;
    for (const auto& l : log) {
      if (l.rfind("Partity : ", 0) == 0) codes.push_back(l);
    }
    // Compares whole vectors: a line that is missing, doubled or out of order fails, as does any
    // such line below level 3.
    EXPECT_EQ(codes, level >= 3 ? code_lines : std::vector<std::string>{});
    // The sum is checked (and posted) before the FCB's match line.
    if (level >= 2) {
      const auto match = std::find_if(log.begin(), log.end(),
                                      [](const std::string& l) { return l.find("ChkSum32") != std::string::npos; });
      EXPECT_LT(at, match);
    }
  }
}

// One harness makes the DBBT pages a programmed device would hold; a second one, told of no bad
// blocks, has to recover them from those pages alone.
TEST(Imx28ReadBack, QueryPagesAndTheDbbtTable) {
  auto src = imx28_job({{"iMX DBBT Create?", 1}});
  src.bad_blocks[1] = {20, 300};
  SchemeHarness hs(src);
  ASSERT_EQ(hs.start(), 0);
  // Copied before the next page request and before destroy, because the pointers lead into buffers
  // the scheme refills.
  const std::vector<uchar> head0(hs.page(4, 0).data[0], hs.page(4, 0).data[0] + kPageBytes);
  const std::vector<uchar> head1(hs.page(4, 0).data[1], hs.page(4, 0).data[1] + kPageBytes);
  const std::vector<uchar> list1(hs.page(4, 4).data[1], hs.page(4, 4).data[1] + kPageBytes);
  hs.destroy();

  SchemeHarness h(imx28_job());
  h.construct();
  h.initialize();
  BadBlockMgr* s = h.scheme();
  // Five pages (0 to 4) in each of five blocks from block 4 on. Query 7 is 1 * 5 + 2, so block 5
  // page 2; query 24 is 4 * 5 + 4, so block 8 page 4; query 25 is past the end and returns 0.
  EXPECT_EQ(s->BB_TableGetNumPages(), 25);
  int block = 0, page = 0;
  EXPECT_EQ(s->BB_TableQueryPage(7, block, page), 1);
  EXPECT_EQ(block, 5);
  EXPECT_EQ(page, 2);
  EXPECT_EQ(s->BB_TableQueryPage(24, block, page), 1);
  EXPECT_EQ(block, 8);
  EXPECT_EQ(page, 4);
  EXPECT_EQ(s->BB_TableQueryPage(25, block, page), 0);

  EXPECT_EQ(s->BB_InitialHandleBBMark(), 1);
  std::vector<u16> erased(kPageBytes, 0xFF);
  auto h0 = as_read_words(head0.data());
  auto h1 = as_read_words(head1.data());
  auto l1 = as_read_words(list1.data());
  // Indexed by socket: 0 and 1 carry a header page, 2 and 3 read as erased.
  u16* pages[4] = {h0.data(), h1.data(), erased.data(), erased.data()};
  EXPECT_EQ(s->BB_TableAnalyzeResult(0, pages), 1);
  pages[0] = pages[1] = erased.data();
  // Queries 1 to 3 are pages of the same block that hold no table; blank data there must not stop
  // the read-back before list page 4.
  for (int i = 1; i < 4; ++i) EXPECT_EQ(s->BB_TableAnalyzeResult(i, pages), 1);
  pages[0] = h0.data();  // a header page where the list would be: no table
  pages[1] = l1.data();
  EXPECT_EQ(s->BB_TableAnalyzeResult(4, pages), 1);
  EXPECT_EQ(s->BB_TableAnalyzeResult(25, pages), 0);
  std::vector<u8> info(1024, 0);
  EXPECT_EQ(s->BB_GetBadBlockInfo(info.data()), 1);
  std::vector<u32> found;
  for (u32 b = 0; b < 1024; ++b) {
    // Packs the block number and its socket mask into one value. A mask of four sockets is below
    // 16, so the two cannot mix: block 20 bad on socket index 1 gives 20 * 16 + 2 = 322.
    if (info[b]) found.push_back(b * 16 + info[b]);
  }
  EXPECT_EQ(found, (std::vector<u32>{20 * 16 + 2, 300 * 16 + 2}));
  // Sockets index 2 and 3 had no header: mixed with re-programmed devices.
  EXPECT_EQ(h.failed_sockets(), 0xC);
}
