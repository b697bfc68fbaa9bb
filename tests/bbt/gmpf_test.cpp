// The GMPF schemes with a flash bad-block table (220 and its members 252, 234,
// 257, 173, 270, 284), the linear-table scheme 160 and the U-Boot scheme 184
// in the scheme harness: table pages byte for byte, table blocks, program
// sets, mark arrays, the read-back and the mended faults.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bbm/EccGen.h"
#include "bbm/bbt/ImxNfcRs.h"
#include "partition/partition_support.h"

using namespace partition_test;
using scheme_harness::SchemeHarness;
using scheme_harness::SchemeJob;

namespace {

// A table entry is two bits per block, four blocks to a byte, so the 1,024 blocks here fill bytes
// 0 to 255 of the page. Block b sits in byte b / 4 at bit 2 * (b % 4), and 11 means good. The
// expected entry strings in the tests below follow from this and change if the device size does.
constexpr u32 kDev = 1024;
constexpr u32 kPageBytes = 2112;
// Each partition is start, end and number of blocks used. With the table of scheme 220 on, the
// last partition is counted down from its end, so a length of 2 covers just the table block 1,023
// and the mirror block 1,022.
const Layout kTwoParts = {{0, 99, 90}, {1020, 1023, 2}};

// The partition features replace the whole feature map that device_job set, and extra is laid over
// them afterwards. An entry in extra therefore wins over a partition feature of the same name. The
// map is taken by value, so a caller can pass a temporary.
SchemeJob gmpf_job(u32 id, const Layout& layout = kTwoParts, std::map<std::string, u32> extra = {}) {
  SchemeJob job = device_job(id);
  job.features = partition_features(layout);
  for (auto& [k, v] : extra) job.features[k] = v;
  return job;
}

// Every byte that differs from 0xFF outside [skip_lo, skip_hi), as "offset=value".
std::string non_ff(const uchar* p, u32 n, u32 skip_lo = 0, u32 skip_hi = 0) {
  // Offsets are decimal and values two hex digits, joined by single spaces: bytes 1 and 255
  // holding 0x03 and 0x3F give "1=03 255=3F". A fully erased range gives an empty string. The
  // default skip range [0, 0) is empty, so nothing is left out.
  std::string s;
  // The longest item is a space, ten digits, an equals sign and two hex digits, 14 characters and
  // the terminator, which fits in the 24 bytes.
  char b[24];
  for (u32 i = 0; i < n; ++i) {
    if (p[i] == 0xFF || (i >= skip_lo && i < skip_hi)) continue;
    std::snprintf(b, sizeof b, "%s%u=%02X", s.empty() ? "" : " ", i, p[i]);
    s += b;
  }
  return s;
}

// A chunk is 512 data bytes followed by 16 spare bytes, hence the step of 528. The nine parity
// bytes are recomputed from the finished page, so the result can be compared with bytes 519 to 527
// of chunk 0.
std::string rs_of(const uchar* page, u32 chunk = 0) {
  uchar out[9];
  ImxNfcRsParity(page, 528 * chunk, out);
  return hex_bytes(out, 9);
}

// Whole lines are compared, so a line that merely contains the text is not counted.
u32 count_of(const std::vector<std::string>& log, const std::string& line) {
  return static_cast<u32>(std::count(log.begin(), log.end(), line));
}

// Seven marker bytes and nine parity bytes for a table without bad blocks, written out as literals
// so that the parity is also checked against a value that ImxNfcRsParity did not produce in the
// same run. The mirror has another pattern in its first four bytes, and its parity differs
// although the 512 data bytes are equal.
constexpr const char* kMainSpare = "42 62 74 30 01 FF FF C8 7C A1 AC F5 D9 62 B7 EB";
constexpr const char* kMirrorSpare = "31 74 62 42 01 FF FF C8 2B 8B C6 30 9A EB 9B 35";

}  // namespace

// ---- table pages ------------------------------------------------------------

// One row: a scheme's table page for socket index 1 with the given bad
// blocks: the entry bytes and everything else of the page.
struct PageRow {
  const char* name;
  u32 scheme;
  Layout layout;
  std::vector<u32> bad;
  u32 block;                // logical block whose page 0 is the table
  const char* entries;      // the non-0xFF bytes below 512, "" = none
  // A null pointer skips the comparison with fixed bytes. The rows with bad blocks use it because
  // their parity depends on the entries; those bytes are then checked by the branch that
  // rest_parity selects.
  const char* spare;        // bytes 512-527
  // "MECC" is a third kind: a four-byte code at 519 and again at 1,047. Any text other than "RS0"
  // and "MECC" ends in the Hamming branch of the test.
  const char* rest_parity;  // "RS0": 519-527 is chunk 0's RS parity; "HAM": Hamming codes at 518-522
};

TEST(GmpfTablePages, ByteForByteForEachForm) {
  // Eight blocks at the top leave good blocks for the table and mirror even when 1,023 is bad. The
  // page is asked for by logical block, so the row with 1,023 bad still finds its table at logical
  // 1,023.
  const Layout tail = {{0, 99, 90}, {1016, 1023, 2}};
  // Bad entries are cleared to 00. Blocks 5, 6 and 7 are entries 1 to 3 of byte 1, so bits 2 to 7
  // go to zero and 0x03 remains. Block 2 clears bits 4 and 5 of byte 0, giving 0xCF, and block
  // 1,023 clears the top two bits of byte 255, giving 0x3F. The mirror uses the same entry layout.
  const PageRow rows[] = {
      {"220 main, no bad block", 220, kTwoParts, {}, 1023, "", kMainSpare, "RS0"},
      {"220 mirror, no bad block", 220, kTwoParts, {}, 1022, "", kMirrorSpare, "RS0"},
      {"220 bad 5, 6, 7 in one byte", 220, tail, {5, 6, 7}, 1023, "1=03", nullptr, "RS0"},
      {"220 bad 2 and 1,023: bytes 0 and 255", 220, tail, {2, 1023}, 1023, "0=CF 255=3F", nullptr, "RS0"},
      {"252 main, bad 700", 252, tail, {700}, 1023, "175=FC", nullptr, "RS0"},
      {"252 mirror, no bad block", 252, tail, {}, 1022, "", kMirrorSpare, "RS0"},
      {"234 main, bad 5 and 1,023", 234, tail, {5, 1023}, 1023, "1=F3 255=3F", nullptr, "MECC"},
      {"270 main, no bad block", 270, {{0, 99, 90}}, {}, 1023, "", nullptr, "HAM"},
      {"270 mirror, bad 4 and 1,019", 270, {{0, 99, 90}}, {4, 1019}, 1022, "1=FC 254=3F", nullptr, "HAM"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // For 220 and 234 the value 0 turns the table on. If it were absent or 1, page 0 of block
    // 1,023 would be shared image data and the mode check below would stop the test.
    auto job = gmpf_job(r.scheme, r.layout, {{"BBT Enabled", 0}});
    job.bad_blocks[1] = r.bad;
    SchemeHarness h(job);
    ASSERT_EQ(h.start(), 0);
    const auto page = h.page(r.block, 0);
    ASSERT_EQ(page.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
    // The bad blocks were given to socket index 1, so its page is the one that lists them. In
    // per-socket mode each socket has its own pointer in data.
    const uchar* p = page.data[1];
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(non_ff(p, 512), r.entries);
    const bool main = r.block == kDev - 1;
    const std::string pattern = main ? "42 62 74 30" : "31 74 62 42";
    if (r.spare) {
      EXPECT_EQ(hex_bytes(p + 512, 16), r.spare);
    }
    // Copying into a std::string makes the comparisons below look at the text; comparing the const
    // char pointers would compare addresses.
    const std::string kind = r.rest_parity;
    if (kind == "RS0") {
      EXPECT_EQ(hex_bytes(p + 512, 7), pattern + " 01 FF FF");
      EXPECT_EQ(hex_bytes(p + 519, 9), rs_of(p));
      EXPECT_EQ(non_ff(p, kPageBytes, 0, 528), "") << "chunks 1 to 3 stay erased";
    } else if (kind == "MECC") {
      // The four-byte code is computed from the start of the page and is expected in two places:
      // at 519 in chunk 0 and at 528 + 519 = 1,047 in chunk 1. The remaining five bytes of each
      // nine-byte field stay 0xFF.
      uchar code[4];
      ComputeECC_V1(p, code);
      EXPECT_EQ(hex_bytes(p + 512, 7), pattern + " 01 FF FF");
      EXPECT_EQ(hex_bytes(p + 519, 9), hex_bytes(code, 4) + " FF FF FF FF FF");
      EXPECT_EQ(hex_bytes(p + 1047, 9), hex_bytes(code, 4) + " FF FF FF FF FF");
      // The check works on a copy in which chunk 1's four code bytes are set back to 0xFF.
      // Whatever still differs from 0xFF beyond byte 527 is then a byte that should not have been
      // written.
      std::vector<uchar> rest(p, p + kPageBytes);
      std::memset(rest.data() + 1047, 0xFF, 4);
      EXPECT_EQ(non_ff(rest.data(), kPageBytes, 0, 528), "") << "only chunk 1's parity field";
    } else {
      // Two codes protect this form: 24 bits over the 512 data bytes and 10 bits over the first
      // three spare bytes. Both are stored low byte first, at 518 to 520 and 521 to 522, so a
      // 10-bit code of 0x01AA appears as AA 01.
      const u32 c24 = make_ecc_512byte(p);
      const u16 c10 = make_ecc_3byte(p + 512);
      const uchar want[5] = {uchar(c24), uchar(c24 >> 8), uchar(c24 >> 16), uchar(c10), uchar(c10 >> 8)};
      EXPECT_EQ(hex_bytes(p + 512, 6), pattern + " 01 FF");
      EXPECT_EQ(hex_bytes(p + 518, 5), hex_bytes(want, 5));
      EXPECT_EQ(non_ff(p, kPageBytes, 0, 523), "");
    }
  }
}

TEST(GmpfTablePages, HammingCodesOfAnEmptyTable) {
  // 512 0xFF bytes give an all-ones 24-bit code (every parity bit sees 2,048
  // ones); "Bbt" gives the 10-bit code worked out bit by bit: 0x01AA.
  auto job = gmpf_job(270, {{0, 99, 90}});
  // No "BBT Enabled" is given here: 270 builds its table without that feature, and it places the
  // two table blocks outside the single partition.
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  const uchar* p = h.page(kDev - 1, 0).data[0];
  EXPECT_EQ(hex_bytes(p + 518, 3), "FF FF FF");
  EXPECT_EQ(hex_bytes(p + 521, 2), "AA 01");
}

TEST(GmpfTablePages, SixteenBitBusSwapsPairsBeforeTheParity) {
  auto job = gmpf_job(220, {{0, 99, 90}, {1016, 1023, 2}}, {{"BBT Enabled", 0}});
  job.params.DataWidth = 16;
  // On the 16-bit bus the sizes count words: 1,024 and 32 words are the same 2,048 and 64 bytes as
  // before, so the byte offsets and kPageBytes still hold.
  job.params.MainSize = 1024;
  job.params.SpareSize = 32;
  job.bad_blocks[0] = {1, 4};
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  const uchar* p = h.page(kDev - 1, 0).data[0];
  // Byte 0 (0xF3) and byte 1 (0xFC) swapped; the marker swapped in pairs,
  // and byte 518 takes the first constant parity byte before the parity.
  EXPECT_EQ(hex_bytes(p, 2), "FC F3");
  // Swapping 42 62 74 30 01 FF in pairs gives 62 42 30 74 FF 01. Byte 518 is paired with 519,
  // which held C8, the first parity byte of kMainSpare. The parity written after the swap then
  // covers 519 to 527, so C8 survives just at 518. Computing the parity before the swap would
  // protect a different byte order.
  EXPECT_EQ(hex_bytes(p + 512, 7), "62 42 30 74 FF 01 C8");
  EXPECT_EQ(hex_bytes(p + 519, 9), rs_of(p));
}

TEST(GmpfTablePages, LinearTableOf160) {
  auto job = gmpf_job(160, {{0, 99, 90}, {500, 1023, 400}});
  job.bad_blocks[2] = {5, 6, 7, 1023};
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  EXPECT_EQ(h.scheme()->FillBadBlocksWithZeros(), 1);
  // Page 0 of every block from the last partition's Start on.
  EXPECT_EQ(h.page(499, 0).mode, BadBlockMgr::DATA_MODE_SHARED);
  EXPECT_EQ(h.page(500, 1).mode, BadBlockMgr::DATA_MODE_SHARED);
  // The first block, one in the middle and the last block stand for the range. Socket index 0 has
  // no bad block and so shows the fixed spare bytes, while index 2 shows that each socket gets its
  // own entries.
  for (u32 b : {500u, 777u, 1023u}) {
    const auto page = h.page(b, 0);
    ASSERT_EQ(page.mode, BadBlockMgr::DATA_MODE_PER_SOCKET) << "block " << b;
    EXPECT_EQ(hex_bytes(page.data[0] + 512, 16), kMainSpare) << "block " << b;
    EXPECT_EQ(non_ff(page.data[0], kPageBytes, 512, 528), "");
    const uchar* p = page.data[2];
    EXPECT_EQ(non_ff(p, 512), "1=03 255=3F");
    EXPECT_EQ(hex_bytes(p + 512, 7), "42 62 74 30 01 FF FF");
    EXPECT_EQ(hex_bytes(p + 519, 9), rs_of(p));
  }
  // In the tests that use several harnesses, each one is destroyed, or leaves its scope, before
  // the next scheme is built. A harness added to a test has to follow the same order.
  h.destroy();  // one scheme object in the arena at a time
  // One used partition: no table anywhere.
  auto one = gmpf_job(160, {{0, 99, 90}});
  SchemeHarness h1(one);
  ASSERT_EQ(h1.start(), 0);
  EXPECT_EQ(h1.page(1023, 0).mode, BadBlockMgr::DATA_MODE_SHARED);
}

TEST(GmpfTablePages, LinearTableOn16BitBusSwapsOnlyTheMarker) {
  auto job = gmpf_job(160, {{0, 99, 90}, {500, 1023, 400}});
  job.params.DataWidth = 16;
  job.params.MainSize = 1024;
  job.params.SpareSize = 32;
  job.bad_blocks[0] = {1};
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  const uchar* p = h.page(600, 0).data[0];
  // Block 1 clears bits 2 and 3 of byte 0. The 0xF3 stays at byte 0, where the 220 form would move
  // it to byte 1, and byte 518 stays 0xFF because the swap stops short of the parity field.
  EXPECT_EQ(non_ff(p, 512), "0=F3");
  EXPECT_EQ(hex_bytes(p + 512, 7), "62 42 30 74 FF 01 FF");
  EXPECT_EQ(hex_bytes(p + 519, 9), rs_of(p));
}

TEST(GmpfTablePages, UbootPageEqualsTheAllChunkForm) {
  // 184 builds its page linearly and rearranges it; on this device it is
  // the Reed-Solomon all-chunk page of 220.
  const std::vector<u32> bad = {1, 5, 6, 7, 700};
  // The last partition ends at 1,000, and the table pages are still expected at 1,023 and 1,022.
  // Unlike 220, scheme 184 does not take its table blocks from the last partition.
  auto uboot = gmpf_job(184, {{0, 99, 90}, {100, 1000, 800}});
  uboot.bad_blocks[3] = bad;
  // The pages are kept as text because the page buffers belong to a harness that is gone by the
  // time the 220 pages are built for comparison.
  std::string uboot_pages[2];
  {
    SchemeHarness hu(uboot);
    ASSERT_EQ(hu.start(), 0);
    for (u32 k = 0; k < 2; ++k) {
      const auto u = hu.page(kDev - 1 - k, 0);
      ASSERT_EQ(u.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
      uboot_pages[k] = hex_bytes(u.data[3], kPageBytes);
      // Block 1 gives 0xF3 in byte 0, blocks 5 to 7 give 0x03 in byte 1, and block 700 is the
      // first entry of byte 175, giving 0xFC.
      EXPECT_EQ(non_ff(u.data[3], 512), "0=F3 1=03 175=FC");
      EXPECT_EQ(hex_bytes(u.data[0] + 512, 16), k == 0 ? kMainSpare : kMirrorSpare);
    }
    const auto blank = hu.page(kDev - 1, 1);
    EXPECT_EQ(blank.mode, BadBlockMgr::DATA_MODE_SHARED);
    EXPECT_EQ(non_ff(blank.data[0], kPageBytes), "");
  }
  {
    auto ref = gmpf_job(220, {{0, 99, 90}, {1016, 1023, 2}}, {{"BBT Enabled", 0}});
    ref.bad_blocks[3] = bad;
    SchemeHarness hr(ref);
    ASSERT_EQ(hr.start(), 0);
    for (u32 k = 0; k < 2; ++k) {
      EXPECT_EQ(uboot_pages[k], hex_bytes(hr.page(kDev - 1 - k, 0).data[3], kPageBytes)) << "block " << kDev - 1 - k;
    }
  }
  // The last two blocks stay at their own numbers, bad or not.
  auto bad_top = uboot;
  bad_top.bad_blocks[1] = {1022};
  SchemeHarness hb(bad_top);
  // The result of start() is left unchecked, since a bad block in the table area fails its socket.
  // What matters here is that the translation does not move away from 1,022.
  hb.start();
  EXPECT_EQ(hb.translate(1022)[1], 1022u);
}

TEST(GmpfTablePages, ImageTableOf173) {
  // The image must carry "Bbt0", 0x01, 0xFF at the start of the table page.
  auto job = gmpf_job(173, {{0, 99, 90}, {1016, 1023, 2}});
  // The image has two pages per block, so page 0 of block 1,023 begins at 1,023 * 2 * 2,112 =
  // 4,321,152. The 0x5A filler shows which bytes the scheme replaces: the first 512 become table
  // entries, and the filler from 523 on must come through unchanged.
  job.image.assign(size_t(kDev) * 2 * kPageBytes, 0x5A);
  u8* table = job.image.data() + size_t(kDev - 1) * 2 * kPageBytes;
  std::memcpy(table, "Bbt0\x01\xFF", 6);
  job.bad_blocks[1] = {4, 1019};
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  const auto page = h.page(kDev - 1, 0);
  ASSERT_EQ(page.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
  const uchar* p = page.data[1];
  EXPECT_EQ(non_ff(p, 512), "1=FC 254=3F");
  EXPECT_EQ(hex_bytes(p + 512, 6), "42 62 74 30 01 FF");
  const u32 c24 = make_ecc_512byte(p);
  const u16 c10 = make_ecc_3byte(p + 512);
  const uchar want[5] = {uchar(c24), uchar(c24 >> 8), uchar(c24 >> 16), uchar(c10), uchar(c10 >> 8)};
  EXPECT_EQ(hex_bytes(p + 518, 5), hex_bytes(want, 5));
  EXPECT_EQ(p[523], 0x5A) << "the rest of the image page stays";
  EXPECT_EQ(p[2111], 0x5A);

  h.destroy();
  auto plain = job;
  // One different character in the signature is enough for refusal. start() still answers 0,
  // because the image is examined when the table page is requested and not during start-up.
  std::memcpy(plain.image.data() + size_t(kDev - 1) * 2 * kPageBytes, "Bbt1\x01\xFF", 6);
  SchemeHarness hp(plain);
  ASSERT_EQ(hp.start(), 0);
  expect_error([&] { hp.page(kDev - 1, 0); }, 552u, "Bbt0 Signature not found in image.bin");
  EXPECT_TRUE(logged(hp, "BB-TABLE not found in image.bin - 0"));
}

// ---- Initialize: features, checks, program sets, mark arrays -----------------

TEST(GmpfInitialize, BuildStampsAndFeatures) {
  struct Row {
    u32 scheme;
    std::map<std::string, u32> features;
    const char* stamp;
  };
  const Row rows[] = {
      {220, {{"BBT Enabled", 0}, {"Debug Messages in Eventlog", 2}},
       "BBMgr_GMPF_NFC_BBT_ECC was built on May 14 2013 18:32:49    Bbt-P?:0 dbg:2"},
      {220, {}, "BBMgr_GMPF_NFC_BBT_ECC was built on May 14 2013 18:32:49    Bbt-P?:1 dbg:1"},
      {234, {{"BBT Enabled", 3}}, "BBMgr_MPF_MECC was built on Jan 16 2013 22:31:20    Bbt-P?:3 dbg:1"},
      {257, {{"Internal ECC Starting Block #", 100}, {"Debug Messages in Eventlog", 0}},
       "BBMgr_MPF_IECC was built on Jan 16 2013 22:31:21  Int. ECC Block# :100 dbg:0"},
      {173, {}, "BBMgr_GMPF_NFC_IMX_ECC_BBT was built on Jan 16 2013 22:30:39"},
      {270, {}, "BBMgr_GMPF_NFC_IMX27_BBT was built on Jan 16 2013 22:31:38"},
      {284, {}, "BBMgr_MPF_DaVinci was built on Jan 16 2013 22:31:43    Bbt-P?:50 dbg:1"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.stamp);
    // 270 needs free blocks above the last partition for its own table, so it cannot take
    // kTwoParts, which runs up to 1,023.
    const Layout layout = r.scheme == 270 ? Layout{{0, 99, 90}} : kTwoParts;
    SchemeHarness h(gmpf_job(r.scheme, layout, r.features));
    h.construct();
    h.initialize();
    EXPECT_TRUE(logged(h, r.stamp));
  }
  SchemeHarness h252(gmpf_job(252));
  h252.construct();
  h252.initialize();
  // An absent line can't be looked up by its text, so every posted line is searched for the words
  // that the other stamps have in common.
  for (const auto& line : h252.event_log()) EXPECT_EQ(line.find("built on"), std::string::npos) << "252 has no stamp";
}

TEST(GmpfInitialize, LayoutErrors) {
  struct Row {
    const char* name;
    u32 scheme;
    Layout layout;
    const char* text;
  };
  // Limits are inclusive: {0, 99} and {99, 200} overlap in block 99, and {0, 9} holds ten blocks,
  // so a length of 11 is too long. For 270, an end of 1,020 leaves 1,021 to 1,023, which is three
  // blocks where four are reserved.
  const Row rows[] = {
      {"end beyond the device", 220, {{0, 1025, 10}}, "Partition End Address exceeds device size."},
      {"end below start", 220, {{0, 99, 90}, {200, 150, 10}}, "Partition Start address exceeds end address."},
      {"length above size", 220, {{0, 9, 11}}, "Partition length exceeds partition size."},
      {"252's length text", 252, {{0, 9, 11}}, "Partition length exceeds part size."},
      {"overlap", 220, {{0, 99, 90}, {99, 200, 10}}, "Partition overlap."},
      // Mends: 173 and 270 check the length too; holes and empty tables are refused.
      {"173 length", 173, {{0, 9, 11}}, "Partition length exceeds partition size."},
      {"270 length", 270, {{0, 9, 11}}, "Partition length exceeds partition size."},
      {"270 leaves four blocks", 270, {{0, 1020, 10}}, "There are no enough blocks for BBTs."},
      {"no used partition", 220, {}, "Partition Start Address is invalid value."},
      {"a hole", 220, {{0, 9, 5}, {NONE, NONE, 0}, {20, 29, 5}}, "Partition overlap."},
      // Our own check: the operator reads the text, not a file name.
      {"184 reaches the table blocks", 184, {{0, 1022, 10}}, "Partition reaches the bad-block table blocks."},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const HostError e = initialize_error(gmpf_job(r.scheme, r.layout));
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.text, r.text);
  }
}

TEST(GmpfInitialize, ProgramSets) {
  struct Row {
    const char* name;
    u32 scheme;
    Layout layout;
    std::map<std::string, u32> features;
    // Order matters because the recorded flag calls are compared in sequence. With the table on, a
    // last partition {1000, 1023, 3} gives three single-block ranges going down, 1,023 to 1,021;
    // with it off, it gives the one rising range 1,000 to 1,002. 252 puts in four blocks at the
    // top whatever the length says.
    std::vector<std::pair<u32, u32>> in;  // ranges put in, in order
  };
  const Row rows[] = {
      {"table on: last partition from its end", 220, {{0, 99, 90}, {1000, 1023, 3}}, {{"BBT Enabled", 0}},
       {{0, 89}, {1023, 1023}, {1022, 1022}, {1021, 1021}}},
      {"table off: every partition from its start", 220, {{0, 99, 90}, {1000, 1023, 3}}, {{"BBT Enabled", 1}},
       {{0, 89}, {1000, 1002}}},
      {"absent counts as off", 220, {{0, 99, 90}, {1000, 1023, 3}}, {}, {{0, 89}, {1000, 1002}}},
      // Mend: a value above 1 does not reach past the used partitions.
      {"BBT Enabled 5", 234, {{0, 99, 90}, {1000, 1023, 3}}, {{"BBT Enabled", 5}}, {{0, 89}, {1000, 1002}}},
      {"252: the last partition's top four", 252, {{0, 99, 90}, {1000, 1023, 3}}, {},
       {{0, 89}, {1023, 1023}, {1022, 1022}, {1021, 1021}, {1020, 1020}}},
      {"270: plus the two table blocks", 270, {{0, 99, 90}}, {}, {{0, 89}, {1023, 1023}, {1022, 1022}}},
      {"257: from the starts", 257, {{0, 99, 90}, {1000, 1023, 3}}, {}, {{0, 89}, {1000, 1002}}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    SchemeHarness h(gmpf_job(r.scheme, r.layout, r.features));
    h.construct();
    h.initialize();
    Calls want;
    // Each expected sequence starts by taking the whole device out of the program set. The ranges
    // put in afterwards are then the complete set, with nothing left from an earlier state.
    want.out_up(0, kDev - 1);
    for (auto [lo, hi] : r.in) want.in_up(lo, hi);
    want.apply();
    expect_calls(flag_calls(h.vhost()), want.v);
  }
}

TEST(GmpfInitialize, MarkArrays) {
  // 220: 64 entries, code 3 at 0; with the marker offset 7 also there.
  SchemeHarness h(gmpf_job(220, kTwoParts, {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 7}}));
  h.construct();
  h.initialize();
  EXPECT_EQ(h.scheme()->HasSpecialBBmark(), 1);
  EXPECT_EQ(mark_array(h.scheme()), marks_with(64, {{0, 3}, {7, 3}}));
  h.destroy();
  // 252: the offset always applies; on a 16-bit bus at half the offset.
  SchemeHarness h25(gmpf_job(252, kTwoParts, {{"Bad Block Marker Offset", 10}}));
  h25.construct();
  h25.initialize();
  EXPECT_EQ(mark_array(h25.scheme()), marks_with(64, {{0, 3}, {10, 3}}));
  h25.destroy();
  auto wide = gmpf_job(252, kTwoParts, {{"Bad Block Marker Offset", 10}});
  wide.params.DataWidth = 16;
  wide.params.MainSize = 1024;
  wide.params.SpareSize = 32;
  SchemeHarness h16(wide);
  h16.construct();
  h16.initialize();
  // Marks are counted in bus words on the 16-bit device, so byte offset 10 becomes entry 5, and
  // the code changes from 3 to 1.
  EXPECT_EQ(mark_array(h16.scheme()), marks_with(64, {{0, 1}, {5, 1}}));
  h16.destroy();
  // 160: fixed codes at spare bytes 0 and 53.
  SchemeHarness h160(gmpf_job(160));
  h160.construct();
  h160.initialize();
  EXPECT_EQ(mark_array(h160.scheme()), marks_with(55, {{0, 3}, {53, 3}}));
  h160.destroy();
  // Mend: an offset at or beyond entry 63 is refused (252 applies it always).
  EXPECT_EQ(initialize_error(gmpf_job(252, kTwoParts, {{"Bad Block Marker Offset", 63}})).code, 553u);
  EXPECT_EQ(initialize_error(gmpf_job(220, kTwoParts, {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 63}}))
                .code,
            553u);
}

// ---- table blocks -----------------------------------------------------------------

TEST(GmpfTableBlocks, ReferenceChoosesTheHighestGoodBlock) {
  auto job = gmpf_job(220, {{0, 99, 90}, {1020, 1023, 2}}, {{"BBT Enabled", 0}});
  job.bad_blocks[2] = {1023};
  job.bad_blocks[1] = {1022};
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  // The three sockets show the three cases. Index 2 has 1,023 bad, so the table drops to 1,022 and
  // the mirror to 1,021. Index 1 has 1,022 bad, so just the mirror moves, to 1,021. Index 0 has
  // neither bad and keeps both at their own numbers.
  EXPECT_EQ(h.translate(1023)[2], 1022u);
  EXPECT_TRUE(logged(h, "Mapped socket: 2  BB/PP-table blocks to: 1022 "));
  // Mend: the mirror goes to the next good block below the table, not onto
  // the bad block 1,022 or the table's own block.
  EXPECT_EQ(h.translate(1022)[2], 1021u);
  EXPECT_EQ(h.translate(1023)[1], 1023u);
  EXPECT_EQ(h.translate(1022)[1], 1021u);
  EXPECT_EQ(h.translate(1023)[0], 1023u);
  EXPECT_EQ(h.translate(1022)[0], 1022u);
  EXPECT_EQ(h.failed_sockets(), 0);
  // Pre-program slot: one block, logical 1,023 on each socket's table block.
  EXPECT_EQ(h.scheme()->GetNumBlocksPreProg(), 1);
  u32 phys[4] = {};
  // The return value is the logical block shared by the job, while phys receives the physical
  // block of each socket, which may differ from socket to socket.
  EXPECT_EQ(h.scheme()->GetPreProgBlock(0, phys), 1023u);
  EXPECT_EQ(phys[2], 1022u);
  EXPECT_TRUE(logged(h, "PreProgram (BB-table) Block # 1023 "));
  // Beyond the device: 552.
  expect_error([&] { h.translate(1024); }, 552u, "Wrong Block # Passed In");
}

TEST(GmpfTableBlocks, TablePartitionFailures) {
  struct Row {
    const char* name;
    u32 scheme;
    Layout layout;
    std::vector<u32> bad;  // socket index 0
    // Several messages number sockets backwards: index 0 is DUT4 and index 1 is SKT:3. Others,
    // such as "skt:0" of the U-Boot scheme, print the index itself. An expected line has to follow
    // the numbering of its own message.
    const char* line;
    u32 address;
    u16 expected;
  };
  const Row rows[] = {
      // Mend: table and mirror need two good blocks.
      // (as described, the scheme puts the table block and data block 1,003 both on 1,003).
      {"table beside the data", 220, {{0, 99, 90}, {1000, 1003, 3}}, {1001},
       "Too many bad (1) blocks in partition 1 on DUT4", 1, 0x4444},
      // Mend: 252's four table blocks must stay inside the partition.
      {"252 leaves the partition", 252, {{0, 99, 90}, {1018, 1023, 2}}, {1021, 1022, 1023},
       "Too many bad (3) blocks in part 1 on DUT4", 3, 0x4444},
      {"270 three of four bad", 270, {{0, 99, 90}}, {1023, 1022, 1020}, "Too many bad (3) blocks in BBTs reserved blocks on DUT4",
       3, 0x5555},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto job = gmpf_job(r.scheme, r.layout, {{"BBT Enabled", 0}});
    job.bad_blocks[0] = r.bad;
    std::sort(job.bad_blocks[0].begin(), job.bad_blocks[0].end());
    SchemeHarness h(job);
    // One failing socket does not stop the job, so start() still answers 0. The failure shows as a
    // single miscompare whose mask has the socket's bit, whose address is the number of bad
    // blocks, and whose expected value depends on the scheme.
    EXPECT_EQ(h.start(), 0);
    EXPECT_TRUE(logged(h, r.line));
    ASSERT_EQ(h.miscompares().size(), 1u);
    EXPECT_EQ(h.miscompares()[0].mask, 1u);
    EXPECT_EQ(h.miscompares()[0].address, r.address);
    EXPECT_EQ(h.miscompares()[0].expected, r.expected);
  }
}

TEST(GmpfTableBlocks, LastSocketFailedAnswersOne) {
  // Mend: the single-block last partition fails every socket: 1, not 0.
  SchemeHarness h(gmpf_job(220, {{0, 99, 90}, {1023, 1023, 1}}, {{"BBT Enabled", 0}}));
  // The table and its mirror need two good blocks and the partition has one, so no socket can
  // continue even though none has a bad block. The failed mask 0xF covers all four sockets.
  EXPECT_EQ(h.start(), 1);
  EXPECT_EQ(h.failed_sockets(), 0xF);
}

TEST(GmpfTableBlocks, LastPartitionEndAsserted) {
  // Mend: the endPart assertion also guards the table partition.
  SchemeHarness h(gmpf_job(220, {{0, 99, 90}, {1000, 1024, 2}}, {{"BBT Enabled", 0}}));
  expect_error([&] { h.start(); }, 32u, "assert failed: endPart<m_dev_blocks");
}

TEST(GmpfTableBlocks, Imx25AndImx27) {
  auto j25 = gmpf_job(252, {{0, 99, 90}, {1000, 1023, 4}});
  j25.bad_blocks[3] = {1023};
  SchemeHarness h25(j25);
  ASSERT_EQ(h25.start(), 0);
  // One bad block at the top shifts all four table blocks by one: 1,023 to 1,020 land on 1,022 to
  // 1,019. A second bad block in between would break the constant step this loop relies on.
  for (u32 k = 0; k < 4; ++k) EXPECT_EQ(h25.translate(1023 - k)[3], 1022 - k);
  EXPECT_EQ(h25.scheme()->GetNumBlocksPreProg(), 0);
  EXPECT_EQ(non_ff(h25.page(1023, 1).data[0], kPageBytes), "") << "pages above 0 are erased";
  h25.destroy();

  auto j27 = gmpf_job(270, {{0, 99, 90}});
  j27.bad_blocks[1] = {1023};
  SchemeHarness h27(j27);
  ASSERT_EQ(h27.start(), 0);
  EXPECT_EQ(h27.translate(1023)[1], 1022u);
  EXPECT_EQ(h27.translate(1022)[1], 1021u);
  EXPECT_TRUE(logged(h27, "SKT:3 BBT[0] mapped 1023 --> 1022, BBT[1] mapped 1022 --> 1021\n"));
  EXPECT_EQ(h27.scheme()->GetNumBlocksPreProg(), 2);
  u32 phys[4] = {};
  EXPECT_EQ(h27.scheme()->GetPreProgBlock(1, phys), 1022u);
  EXPECT_EQ(phys[1], 1021u);
  EXPECT_TRUE(logged(h27, "GMPF_NFC_IMX_ECC- PreProgram (BB-table) Block # 1022 "));
  const auto other = h27.page(1023, 1);
  // The two schemes treat the upper pages differently: 252 supplies a page full of 0xFF, while 270
  // supplies no data at all. A test of the page contents therefore needs a null check for 270.
  EXPECT_EQ(other.data[0], nullptr) << "pages above 0 of the table blocks are not programmed";
}

// ---- listings -------------------------------------------------------------------------

TEST(GmpfListings, PartitionTableAndMappedBlocks) {
  auto job = gmpf_job(220, {{0, 99, 90}, {1020, 1023, 2}}, {{"BBT Enabled", 0}});
  job.bad_blocks[0] = {5, 500};
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  const auto& log = h.event_log();
  EXPECT_EQ(count_of(log, "Skt P StartB EndB Size BB"), 4u);
  // The columns are socket, partition, start, end, size and bad blocks. Socket index 0 has block 5
  // bad in partition 0, hence the final 1. Block 500 lies between the partitions, so it is counted
  // in neither and is listed as "Not used".
  EXPECT_TRUE(logged(h, "  4 0    0   99   90    1"));
  EXPECT_TRUE(logged(h, "  1 1 1020 1023    2    0"));
  EXPECT_TRUE(logged(h, "SKT:4, Blocks mapped 5 --> 6"));
  EXPECT_TRUE(logged(h, "SKT:4, Blocks mapped 500 --> Not used"));
  h.destroy();
  // 234 lists numbers only; 252 lists nothing.
  auto mecc = job;
  mecc.scheme_id = 234;
  SchemeHarness hm(mecc);
  ASSERT_EQ(hm.start(), 0);
  EXPECT_TRUE(logged(hm, "SKT:4, Blocks mapped 500 --> 500"));
  hm.destroy();
  auto imx25 = job;
  imx25.scheme_id = 252;
  SchemeHarness h25(imx25);
  // The start-up steps are run one by one so that the log can be cleared after Initialize. The
  // lines checked below then come from power_up alone.
  h25.construct();
  h25.initialize();
  h25.clear_host_log();
  ASSERT_EQ(h25.power_up(), 0);
  for (const auto& l : h25.event_log()) EXPECT_EQ(l.find("SKT:"), std::string::npos) << l;
}

// Mend: the skip walk of the last partition leaves logical 1023 without a
// physical block on the socket where block 1023 is bad; that socket gets no
// data for it (members with their own page code included), the others do.
TEST(GmpfPageData, NoDataWhereTheBlockHasNoPhysicalBlock) {
  for (u32 id : {220u, 234u, 257u}) {
    SCOPED_TRACE("scheme " + std::to_string(id));
    SchemeJob job = gmpf_job(id, {{0, 99, 90}, {100, 1023, 900}});
    job.bad_blocks[3] = {1023};
    SchemeHarness h(job);
    ASSERT_EQ(h.start(), 0);
    // In partition 100 to 1,023, logical 1,023 would have to use the next good block after the bad
    // 1,023, and that lies past the partition end. NONE is the expected translation, and it is the
    // reason for the null data pointer checked below.
    ASSERT_EQ(h.translate(1023)[3], NONE);
    for (u32 page : {0u, 1u}) {
      const scheme_harness::PageData d = h.page(1023, page);
      EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SOCKET) << "page " << page;
      EXPECT_EQ(d.data[3], nullptr) << "page " << page;
      for (int s = 0; s < 3; ++s) EXPECT_NE(d.data[s], nullptr) << "page " << page << ", socket index " << s;
    }
    EXPECT_EQ(h.page(1021, 0).mode, BadBlockMgr::DATA_MODE_SHARED) << "a block mapped on every socket";
  }
}

// ---- members without a table ----------------------------------------------------

TEST(GmpfMembers, IeccOnChipEccFromItsBlock) {
  SchemeHarness h(gmpf_job(257, kTwoParts, {{"Internal ECC Starting Block #", 100}}));
  ASSERT_EQ(h.start(), 0);
  // Blocks 99 and 100 lie on either side of the feature's value, which shows that the starting
  // block itself already uses the on-chip ECC.
  EXPECT_EQ(h.scheme()->QueryExpOnChipECCState(99), 0);
  EXPECT_EQ(h.scheme()->QueryExpOnChipECCState(100), 15);
  EXPECT_EQ(h.scheme()->GetNumBlocksPreProg(), 0);
  EXPECT_EQ(h.scheme()->BB_TableGetNumPages(), 0);
  EXPECT_EQ(h.page(1023, 0).mode, BadBlockMgr::DATA_MODE_SHARED);
  h.destroy();
  // Mend: without the feature no block uses the on-chip ECC.
  SchemeHarness none(gmpf_job(257));
  ASSERT_EQ(none.start(), 0);
  EXPECT_EQ(none.scheme()->QueryExpOnChipECCState(0), 0);
  EXPECT_EQ(none.scheme()->QueryExpOnChipECCState(1023), 0);
}

TEST(GmpfMembers, DaVinciBootPartitions) {
  SchemeJob job = gmpf_job(284, {{0, 9, 5}, {10, 29, 10}, {30, 99, 50}}, {{"Debug Messages in Eventlog", 2}});
  job.image.assign(size_t(kDev) * 2 * kPageBytes, 0x11);
  // Page 0 of block 1 must carry ED AC A1 in its bytes 1 to 3. Without them, the request for that
  // page ends in error 552 in place of returning shared data.
  u8* block1 = job.image.data() + 1 * 2 * kPageBytes;
  block1[1] = 0xED;
  block1[2] = 0xAC;
  block1[3] = 0xA1;
  job.bad_blocks[2] = {3, 12, 31};
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  EXPECT_EQ(h.scheme()->BBMDisturbBlankCheck(), 1);
  // Partitions 0 and 1 map one to one even over bad blocks, so 3 and 12 keep their numbers; in
  // partition 2 the bad block 31 is skipped and 32 is used.
  EXPECT_EQ(h.translate(3)[2], 3u);
  EXPECT_EQ(h.translate(12)[2], 12u);
  EXPECT_EQ(h.translate(31)[2], 32u) << "partitions from 2 on skip";
  EXPECT_TRUE(logged(h, "BB found & ignored for Skt: 2 P: 0 i:0 LogB:    3 Map2:    3 EndP:    9"));
  // Because a bad block of a one-to-one partition keeps its number, its page data has to be held
  // back on that socket. The mask 0x4 is the bit of socket index 2.
  expect_page_left_alone(h, 3, 0x4, 2);
  EXPECT_TRUE(logged(h, "Device bad block igored DUT 2 block#: 3"));
  EXPECT_EQ(h.page(1, 0).mode, BadBlockMgr::DATA_MODE_SHARED);
  h.destroy();
  // A bad partition-0 block on every block of a partition fails the socket.
  auto full = job;
  full.bad_blocks[0] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  SchemeHarness hf(full);
  hf.start();
  EXPECT_TRUE(logged(hf, "Not enough good blocks in partition 0 on DUT4 \n"));
  EXPECT_EQ(hf.failed_sockets() & 1, 1);
}

TEST(GmpfMembers, DaVinciBadBlockOfAOneToOnePartitionAboveTheKernelBlockGetsNoData) {
  // Partition 1 (10-99) reaches past "Kernel Block #" (50); socket index 2
  // has 60 bad in it and 120 bad in partition 2.
  SchemeJob job = gmpf_job(284, {{0, 9, 5}, {10, 99, 80}, {100, 1023, 800}}, {{"Debug Messages in Eventlog", 2}});
  job.image.assign(size_t(kDev) * 2 * kPageBytes, 0x11);
  u8* block1 = job.image.data() + 1 * 2 * kPageBytes;
  block1[1] = 0xED;
  block1[2] = 0xAC;
  block1[3] = 0xA1;
  job.bad_blocks[2] = {60, 120};
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  EXPECT_EQ(h.translate(60)[2], 60u);
  expect_page_left_alone(h, 60, 0x4, 2);
  // This message prints the block in hexadecimal: 60 is 3c. For block 3 in the test above, the two
  // notations look alike.
  EXPECT_TRUE(logged(h, "Device bad block igored DUT 2 block#: 3c"));
  EXPECT_EQ(h.translate(120)[2], 121u) << "partition 2 skips";
  EXPECT_EQ(h.page(120, 0).mode, BadBlockMgr::DATA_MODE_SHARED);
}

TEST(GmpfMembers, DaVinciSignatureNeedsAllThreeBytes) {
  // Mend: one matching byte is not enough (bytes 1-3 must be ED AC A1).
  SchemeJob job = gmpf_job(284, {{0, 9, 5}, {10, 99, 50}});
  job.image.assign(size_t(kDev) * 2 * kPageBytes, 0x11);
  u8* block1 = job.image.data() + 1 * 2 * kPageBytes;
  block1[1] = 0xED;
  block1[2] = 0x00;
  block1[3] = 0x22;
  // Byte 4 is not part of the signature. It is set because the log line prints bytes 1 to 4, and
  // the expected text needs a known value there.
  block1[4] = 0x33;
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  expect_error([&] { h.page(1, 0); }, 552u, "Signature missing in image.");
  EXPECT_TRUE(logged(h, "Image does not have proper Signature- ED  0 22 33!"));
}

// ---- U-Boot scheme ----------------------------------------------------------------

TEST(Uboot, TableAreaAndPageCheck) {
  auto job = gmpf_job(184, {{0, 99, 90}, {100, 1000, 800}});
  // Blocks 1,020 and 1,019 show where the table area begins: a bad 1,020 fails its socket, while a
  // bad 1,019 does not, so one miscompare is expected.
  job.bad_blocks[0] = {1020};
  job.bad_blocks[1] = {1019};
  SchemeHarness h(job);
  EXPECT_EQ(h.start(), 0);
  EXPECT_TRUE(logged(h, "Device failed due to bad block in table area: skt:0 blkNum:1020"));
  const auto m = h.miscompares();
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].op, 7u);
  EXPECT_EQ(m[0].mask, 1u);
  EXPECT_EQ(m[0].expected, 0u);
  BadBlockMgr* s = h.scheme();
  EXPECT_EQ(s->BB_QueryStyle(), BadBlockMgr::BBMARK_PAGECHECK);
  std::vector<u16> data(2112), mask(2112), result(2112, 0);
  int page = -1;
  s->BB_InitialHandleBBMark();
  EXPECT_EQ(s->BB_MarkGetNumPages(7), 1);
  s->BB_MarkQueryPage(0, 7, page, data.data(), mask.data());
  EXPECT_EQ(page, 0);
  for (u32 w = 0; w < 2112; ++w) {
    EXPECT_EQ(data[w], 0x00FF) << "word " << w;
    // A mask word of 0 means the word is compared and 0x00FF means it is ignored. Three words of
    // the page count: 512 and 517 in the main area, and 2,048, the first spare word.
    const bool compared = w == 512 || w == 517 || w == 2048;
    EXPECT_EQ(mask[w], compared ? 0 : 0x00FF) << "word " << w;
  }
  // Each result word holds one bit per socket, and a block is bad where the bit is set in all
  // three words: 0x7 & 0x5 & 0x3 = 0x1. That leaves socket index 0, which is the value expected in
  // info[7].
  result[512] = 0x7;
  result[517] = 0x5;
  result[2048] = 0x3;  // socket 0 on all three; sockets 1, 2 on two only
  EXPECT_EQ(s->BB_MarkAnalyzePageResult(0, 7, result.data()), 0);
  std::vector<u8> info(kDev, 0);
  EXPECT_EQ(s->BB_GetBadBlockInfo(info.data()), 1);
  EXPECT_EQ(info[7], 1u);
}

// ---- read-back in the harness ------------------------------------------------------

TEST(GmpfReadBack, OwnBlockByDebugLevel) {
  for (u32 level : {0u, 1u, 2u}) {
    SCOPED_TRACE("debug level " + std::to_string(level));
    // A table page that lists 40 and its own block 1,023.
    auto src = gmpf_job(220, {{0, 99, 90}, {1020, 1023, 2}}, {{"BBT Enabled", 0}});
    src.bad_blocks[0] = {40, 1023};
    SchemeHarness hs(src);
    hs.start();
    // Socket index 0 table is mapped onto 1,022; take the page itself.
    std::vector<uchar> table(hs.page(1023, 0).data[0], hs.page(1023, 0).data[0] + kPageBytes);
    hs.destroy();

    auto job = gmpf_job(220, {{0, 99, 90}, {1020, 1023, 2}}, {{"BBT Enabled", 0}, {"Debug Messages in Eventlog", level}});
    SchemeHarness h(job);
    h.construct();
    h.initialize();
    // Initialize has already made flag calls for the program set. Remembering their number lets
    // the test look at just the calls that the read-back adds.
    const size_t calls_before = flag_calls(h.vhost()).size();
    BadBlockMgr* s = h.scheme();
    EXPECT_EQ(s->BB_InitialHandleBBMark(), 1);
    EXPECT_EQ(s->BB_TableGetNumPages(), 4);
    int block = 0, pg = 0;
    // The four pages to read belong to the top four blocks in rising order, so index 3 is block
    // 1,023. Index 4 is past the end and answers 0, which tells the caller that there is nothing
    // more to read.
    EXPECT_EQ(s->BB_TableQueryPage(3, block, pg), 1);
    EXPECT_EQ(block, 1023);
    EXPECT_EQ(s->BB_TableQueryPage(4, block, pg), 0);
    std::vector<u16> erased(kPageBytes, 0xFF);
    auto w = as_read_words(table.data());
    u16* pages[4] = {erased.data(), erased.data(), erased.data(), erased.data()};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(s->BB_TableAnalyzeResult(i, pages), 1);
    pages[0] = w.data();
    EXPECT_EQ(s->BB_TableAnalyzeResult(3, pages), 1);
    std::vector<u8> info(kDev, 0);
    EXPECT_EQ(s->BB_GetBadBlockInfo(info.data()), 1);
    // Entries in info are masks with one bit per socket. The table page was handed to socket index
    // 0 alone, so block 40 gets the value 1.
    EXPECT_EQ(info[40], 1u);
    EXPECT_EQ(info[1023], 0u) << "its own block is not a bad block";
    // The other three sockets have no table: fresh and reprogrammed mixed.
    EXPECT_TRUE(logged(h, "Fresh and Reprogram devices are mixed 3"));
    const auto m = h.miscompares();
    ASSERT_EQ(m.size(), 3u);
    for (const auto& c : m) {
      EXPECT_EQ(c.address, 0x4242u);
      EXPECT_EQ(c.expected, 1u);
    }
    const std::vector<std::string> all = flag_calls(h.vhost());
    const std::vector<std::string> edits(all.begin() + calls_before, all.end());
    if (level == 0) {
      EXPECT_TRUE(edits.empty());
    } else if (level == 1) {
      // The debug level also changes behaviour here. Level 0 leaves the erase and program sets as
      // they are, level 1 takes the table's own block out of both, and level 2 puts it in.
      EXPECT_EQ(edits, (std::vector<std::string>{"E-1023", "P-1023", "A"}));
      EXPECT_TRUE(logged(h, "BBmark found: s:0 b:1023 i:3 ofst:0, Disabling Erase & Program for BBTABLE block."));
    } else {
      EXPECT_EQ(edits, (std::vector<std::string>{"E+1023", "P+1023", "A"}));
    }
  }
}

TEST(GmpfReadBack, MirrorPagesAndEarlyEndOf270) {
  auto src = gmpf_job(270, {{0, 99, 90}});
  src.bad_blocks[0] = {50};
  SchemeHarness hs(src);
  hs.start();
  const uchar* mirror = hs.page(1022, 0).data[0];
  // The words are copied out before the source harness is destroyed, because the mirror pointer
  // refers to that harness's page.
  std::vector<u16> w = as_read_words(mirror);
  hs.destroy();

  SchemeHarness h(gmpf_job(270, {{0, 99, 90}}));
  h.construct();
  h.initialize();
  BadBlockMgr* s = h.scheme();
  s->BB_InitialHandleBBMark();
  u16* pages[4] = {w.data(), w.data(), w.data(), w.data()};
  // Every socket finds its table on the first page: the read-back ends.
  EXPECT_EQ(s->BB_TableAnalyzeResult(0, pages), 0);
  std::vector<u8> info(kDev, 0);
  EXPECT_EQ(s->BB_GetBadBlockInfo(info.data()), 1);
  EXPECT_EQ(info[50], 0xFu);
  EXPECT_TRUE(logged(h, "GMPF_NFC_IMX_ECC- Searching BBTABLE pageindex:#0 800"));
  h.destroy();
  // 220 does not take a mirror page.
  SchemeHarness h220(gmpf_job(220));
  h220.construct();
  h220.initialize();
  h220.scheme()->BB_InitialHandleBBMark();
  // The same words are refused by 220, which goes on searching and reports no bad-block
  // information afterwards.
  EXPECT_EQ(h220.scheme()->BB_TableAnalyzeResult(0, pages), 1);
  EXPECT_EQ(h220.scheme()->BB_GetBadBlockInfo(info.data()), 0);
}

TEST(GmpfTablePages, DebugLinesOfThePageBuild) {
  auto job = gmpf_job(220, kTwoParts, {{"BBT Enabled", 0}, {"Debug Messages in Eventlog", 2}});
  job.bad_blocks[0] = {40};
  std::string parity;
  {
    SchemeHarness h(job);
    ASSERT_EQ(h.start(), 0);
    // Clearing the log first keeps lines from start-up out of the comparison and of the later
    // count of "Dut:" lines.
    h.clear_host_log();
    const uchar* p = h.page(1023, 0).data[0];
    char line[80];
    std::snprintf(line, sizeof line, "ecc-tbl0Check %X %X %X %X %X %X %X %X %X", p[519], p[520], p[521], p[522], p[523],
                  p[524], p[525], p[526], p[527]);
    // Block 40 is the first entry of byte 10, so the line shows location a and value fc. The fixed
    // parity bytes appear before the entry is added, and the recomputed ones after it. Chunks 1 to
    // 3 show 0xFF because they carry no table.
    const std::vector<std::string> want = {
        "PageDataGet Blk:1023 P:0 S:2112 BBT-enabled? 0",
        "ecc-SanityChk C8 7C A1 AC F5 D9 62 B7 EB",
        "Dut: 4 Tbl:1: Adding B.Blk#   40 loc:   a dat:fc  0",
        line,
        "ecc-tbl1Check FF FF FF FF FF FF FF FF FF",
        "ecc-tbl2Check FF FF FF FF FF FF FF FF FF",
        "ecc-tbl3Check FF FF FF FF FF FF FF FF FF",
        "Added BB-TABLE in image.bin 1023 0 42 62",
    };
    const auto& log = h.event_log();
    for (const auto& w : want) EXPECT_TRUE(logged(h, w)) << w;
    // Sockets 1-3 have no bad block: no "Adding" line of theirs.
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("Dut:", 0) == 0; }), 1);
  }
  // With the table off 220 still posts its first line; 234 does not.
  for (u32 scheme : {220u, 234u}) {
    SchemeHarness h(gmpf_job(scheme, kTwoParts, {{"BBT Enabled", 1}}));
    ASSERT_EQ(h.start(), 0);
    h.clear_host_log();
    EXPECT_EQ(h.page(1023, 0).mode, BadBlockMgr::DATA_MODE_SHARED);
    EXPECT_EQ(logged(h, "PageDataGet Blk:1023 P:0 S:2112 BBT-enabled? 1"), scheme == 220) << scheme;
  }
}

TEST(GmpfReadBack, SearchAndSignatureLines) {
  auto src = gmpf_job(220, kTwoParts, {{"BBT Enabled", 0}});
  std::vector<u16> w;
  {
    SchemeHarness hs(src);
    hs.start();
    w = as_read_words(hs.page(1023, 0).data[0]);
  }
  // "BBT Enabled" is left out, so this job builds no table of its own; the read-back still looks
  // for one on the device.
  SchemeHarness h(gmpf_job(220, kTwoParts, {{"Debug Messages in Eventlog", 1}}));
  h.construct();
  h.initialize();
  std::vector<u16> erased(kPageBytes, 0xFF);
  u16* pages[4] = {w.data(), erased.data(), erased.data(), erased.data()};
  h.scheme()->BB_InitialHandleBBMark();
  // One socket of four has its table, so the answer stays 1 and the search goes on. The page was
  // built for block 1,023 but is accepted at index 0, which is block 1,020, or 3fc in the
  // hexadecimal search line.
  EXPECT_EQ(h.scheme()->BB_TableAnalyzeResult(0, pages), 1);
  EXPECT_TRUE(logged(h, "GMPF_NFC_BBT_ECC- Searching BB-tbl pageindex:#0 Blk#:3fc Psize:800"));
  EXPECT_TRUE(logged(h, "BB-Signature found in device: 4  block: 1020  index: 0"));
  EXPECT_EQ(h.scheme()->BB_TableAnalyzeResult(4, pages), 0);
}
