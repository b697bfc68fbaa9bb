// Schemes 28 "Samsung GBBM2_UPCB" and 262 "Samsung GBBM2 XSR": what they lay
// out differently from the GBBM2 layout of scheme 33.
#include <gtest/gtest.h>

#include "remap/remap_test_util.h"

using namespace remap_test;

namespace {

// Checks the page contents and block numbers that schemes 28 and 262 produce for their PCB blocks
// at the start of the RBA. A job builder combines a geometry with a feature map, and a
// SchemeHarness runs the job; it must be started before a test asks for translations or pages.
// Expected bytes come from the image window where the scheme should leave the image alone, and
// from partition_main and gen_m where it should write its own data. Bad blocks are listed per
// socket, so one job can show a shifted layout beside an unshifted one.
std::map<std::string, u32> features(u32 rbaStart, u32 rbaBlocks, u32 unlocked, bool os = true) {
  std::map<std::string, u32> f = {{"Unlocked area: Start block", unlocked},
                                  {"RBA area: Number of blocks", rbaBlocks},
                                  {"RBA area: Start block", rbaStart},
                                  {"UBA area: Start block", 0}};
  if (os) f["OS: Start block"] = 0, f["OS: Number of blocks"] = 0;
  return f;
}

// 2,048 blocks with the RBA at 1984-2047 and the unlocked area from 13.
SchemeJob upcb_job(u32 lpcb, BadBlockMgr::BB_SCHEME_PARAMS p, const Lists& bad = {}) {
  SchemeJob job;
  job.scheme_id = 28;
  job.params = p;
  job.features = features(1984, 64, 13);
  // The value under test: 0 to 2 choose the image block behind the LPCB block, and a larger value
  // is logged as an error and then handled like 0.
  job.features["LPCB location in image file"] = lpcb;
  job.bad_blocks = bad;
  return job;
}

const auto kLargePages = geometry(2048, 4, 2048, 64, 8);  // this device's pages

// Block 1984 is bad on socket 0 only, so its two UPCB blocks move up by one to 1985 and 1986,
// while the other sockets keep 1984 and 1985. Each UPCB block must hold the physical number of its
// partner after that shift, not the logical one.
TEST(Gbbm2Upcb, UpcbBlocksNameEachOther) {
  SchemeHarness h(upcb_job(0, kLargePages, {{{1984}, {}, {}, {}}}));
  ASSERT_EQ(h.start(), 0);
  EXPECT_EQ(h.translate(1984)[0], 1985u);
  EXPECT_EQ(h.translate(1985)[0], 1986u);
  const auto image0 = window_page(h, 1984, 0);
  const auto image1 = window_page(h, 1985, 0);
  const auto b0 = socket_page(h, 1984, 0, 0);
  const auto b1 = socket_page(h, 1985, 0, 0);
  // The partner's number is stored low byte first at byte 10 of the first two 512-byte sectors,
  // hence 10 and 522. For example 1986 is 0x07C2 and reads C2 07.
  for (u32 at : {10u, 522u}) {
    EXPECT_EQ(b0[at], 0xC2) << at;  // PCB block 1: 1986
    EXPECT_EQ(b0[at + 1], 0x07) << at;
    EXPECT_EQ(b1[at], 0xC1) << at;  // PCB block 0: 1985
    EXPECT_EQ(b1[at + 1], 0x07) << at;
  }
  EXPECT_EQ(std::string(b1.begin() + 512, b1.begin() + 520), "ULOCKPCH");
  // The scheme writes the first 1,024 main bytes only; the second half of the page must still be
  // the image's.
  EXPECT_TRUE(std::equal(b0.begin() + 1024, b0.begin() + 2048, image0.begin() + 1024));
  EXPECT_TRUE(std::equal(b1.begin() + 1024, b1.begin() + 2048, image1.begin() + 1024));
  // Spare pieces 0 and 1 from the signature page (FF FF FF FF FF FE FF FF ...),
  // pieces 2 and 3 the image's.
  EXPECT_EQ(b0[2048 + 5], 0xFE);
  EXPECT_EQ(b0[2064 + 5], 0xFE);
  EXPECT_TRUE(std::equal(b0.begin() + 2080, b0.end(), image0.begin() + 2080));
  // Other sockets: UPCB blocks 1984 and 1985.
  EXPECT_EQ(socket_page(h, 1985, 0, 1)[10], 0xC0);
  // Verify covers the PCB blocks; Initialize added none to the sets.
  EXPECT_EQ(h.scheme()->NumBlocksReadGet(), 1987u);
  // The single recorded call is the apply, so no block was switched on or off before it.
  ASSERT_EQ(h.vhost().flag_calls().size(), 1u);
  EXPECT_TRUE(h.vhost().flag_calls()[0].apply);
}

// Programming and reading back have separate expectations because they differ for value 2: page 0
// is built from image block 2047, yet the read-back comes from 1986.
struct LpcbCase {
  u32 value;
  const char* line;
  u32 program_block;  // image block of the LPCB block's page 0
  u32 read_block;     // image block that reading the LPCB block back gives
};

TEST(Gbbm2Upcb, LpcbLocation) {
  const LpcbCase cases[] = {
      {0, "m_LPCB_Location=0, Next block after UPCB#2", 1986, 1986},
      {1, "m_LPCB_Location=1, Last block of device image", 2047, 2047},
      {2, "m_LPCB_Location=2, Last block of device image (DLL handle)", 2047, 1986},
      {3, "Error: m_LPCB_Location = 3 is larger than 2", 1986, 1986},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    SchemeHarness h(upcb_job(c.value, kLargePages));
    // Start succeeds for value 3 as well: the oversized value leaves a log line and a fallback,
    // not a failed start.
    ASSERT_EQ(h.start(), 0);
    EXPECT_TRUE(logged(h, c.line));
    const auto lpcb = socket_page(h, 1986, 0, 2);
    const auto image = window_page(h, c.program_block, 0);
    EXPECT_EQ(std::string(lpcb.begin(), lpcb.begin() + 8), "LOCKPCHD");
    EXPECT_TRUE(std::equal(lpcb.begin() + 1024, lpcb.begin() + 2048, image.begin() + 1024));
    const uchar* read = h.read_page(1986, 3);
    // Turns block and page into a byte offset with 4 pages per block and 2,048 + 64 bytes per
    // page. Block 2047 page 3 gives (8188 + 3) * 2112 = 17,299,392.
    EXPECT_EQ(h.window_offset(read), (std::size_t(c.read_block) * 4 + 3) * 2112);
  }
  SchemeJob missing = upcb_job(0, kLargePages);
  missing.features.erase("LPCB location in image file");
  expect_init_errors({{"missing LPCB feature", missing, "Missing parameter: LPCB location in image file"}});
}

TEST(Gbbm2Upcb, LastImageBlockOutsideTheWindowIsFetched) {
  SchemeHarness h(upcb_job(1, kLargePages));
  ASSERT_EQ(h.start(), 0);
  // The expected page is taken while the window still covers the whole image, because the next
  // step cuts block 2047 off.
  const auto image = window_page(h, 2047, 0);
  // A window that ends before the image's last block.
  h.window().end_data_p = h.window().beg_data_p + std::size_t(2000) * 4 * 2112 - 1;
  const auto lpcb = socket_page(h, 1986, 0, 0);
  EXPECT_TRUE(std::equal(lpcb.begin() + 1024, lpcb.begin() + 2048, image.begin() + 1024));
  const uchar* read = h.read_page(1986, 0);
  EXPECT_TRUE(std::equal(read, read + 2112, image.begin()));
  // An offset at or past the full image size of 2048 * 4 * 2112 bytes shows that the pointer does
  // not lead into the window, even though the bytes are the right ones.
  EXPECT_GE(h.window_offset(read), std::size_t(2048) * 4 * 2112);  // the scheme's own buffer
}

TEST(Gbbm2Upcb, SmallPageSpareWhateverTheBusWidth) {
  // Sizes are in bus units: 512 + 16 words on a 16-bit bus make 1,024 main and 32 spare bytes, so
  // the spare starts at byte 1024.
  SchemeHarness h(upcb_job(0, geometry(2048, 8, 512, 16, 16)));
  ASSERT_EQ(h.start(), 0);
  const auto p = socket_page(h, 1984, 0, 0);
  // The spare holds the page address of the block's first page, low byte first: 1984 * 8 = 15,872
  // = 0x3E00 gives 00 3E 00, followed by FE. The second 16 spare bytes stay 0xFF.
  const u32 address = 1984 * 8;
  EXPECT_EQ(p[1024], u8(address));
  EXPECT_EQ(p[1025], u8(address >> 8));
  EXPECT_EQ(p[1026], u8(address >> 16));
  EXPECT_EQ(p[1027], 0xFE);
  for (u32 i = 1040; i < 1056; ++i) EXPECT_EQ(p[i], 0xFF) << i;
}

// ---- scheme 262 --------------------------------------------------------------

SchemeJob xsr_job(BadBlockMgr::BB_SCHEME_PARAMS p, u32 rbaStart, u32 imgBlocks) {
  SchemeJob job;
  job.scheme_id = 262;
  job.params = p;
  // The image size decides the logical number of the PCB blocks: image blocks less RBA blocks.
  // With 256 device blocks and the RBA at 200 the RBA has 56 blocks, so 256 image blocks put PCB
  // block 0 at 200, and 60 put it at 4.
  job.params.ImgBlocks = imgBlocks;
  job.features = features(rbaStart, p.DevBlocks - rbaStart, 3, false);
  // With 0 the partition starts and lengths go into the table as given; with 1 they are byte
  // counts that the scheme turns into blocks.
  job.features["Partition Table Format start size"] = 0;
  const u32 starts[] = {0, 40, 200};
  for (u32 n = 1; n <= 3; ++n) {
    const std::string pre = "Partition " + std::to_string(n) + " ";
    // Each partition gets values of its own, so a swapped field or entry shows up: partition 2 has
    // ID 0x12, attribute 0x200, start 40 and length 80.
    job.features[pre + "ID"] = 0x10 + n;
    job.features[pre + "Attribute"] = 0x100 * n;
    job.features[pre + "Start"] = starts[n - 1];
    job.features[pre + "Length"] = 40 * n;
  }
  return job;
}

// Builds the expected 512-byte partition sector: the text at 0, a fixed word at 8, the entry count
// at 12, then 16 bytes per entry from byte 16 holding ID, attribute, start and length. The count
// is passed apart from the entries and is not derived from them.
std::vector<u8> partition_main(u32 entries, const std::vector<std::array<u32, 4>>& e) {
  std::vector<u8> p(512, 0x00);
  std::memcpy(p.data(), "PARTI", 5);
  put32(p, 8, 0x00011000);
  put32(p, 12, entries);
  for (std::size_t j = 0; j < e.size(); ++j)
    for (int f = 0; f < 4; ++f) put32(p, 16 + 16 * j + 4 * f, e[j][f]);
  return p;
}

TEST(Gbbm2Xsr, PartitionPageOnSmallPages) {
  SchemeHarness h(xsr_job(geometry(256, 8, 512, 16, 8), 200, 256));
  ASSERT_EQ(h.start(), 0);
  EXPECT_TRUE(logged(h, "Partition info number is 3 \n"));
  // The log prints the entry in hexadecimal: start 200 appears as C8 and length 120 as 78.
  EXPECT_TRUE(logged(h, "Last partition info = 3, ID =   13, Attribute =  300, Start =   C8, m_Length =   78, \n"));
  EXPECT_TRUE(logged(h, "m_UnlockedAreaStartBlk=3"));
  // PCB block 2 pages 2 and 3 carry the partition page; its spare stays 0xFF.
  auto want = partition_main(3, {{0x11, 0x100, 0, 40}, {0x12, 0x200, 40, 80}, {0x13, 0x300, 200, 120}});
  // Growing the sector from 512 to 528 bytes appends the 16 spare bytes as 0xFF.
  want.resize(528, 0xFF);
  for (int s = 0; s < 4; ++s) {
    // The block expression comes to 202, which is PCB block 2, the same block as in the next
    // check.
    EXPECT_TRUE(same_page(socket_page(h, 200 - 3 + 2 + 3, 2, s), want, at(s, 202, 2)));
    EXPECT_TRUE(same_page(socket_page(h, 202, 3, s), want, at(s, 202, 3)));
  }
  const auto locked = socket_page(h, 202, 4, 0);
  const auto unlocked = socket_page(h, 200, 4, 0);
  // The third byte tells the two kinds of block apart: 00 in the locked PCB block and 01 in the
  // unlocked one.
  EXPECT_EQ((std::vector<u8>(locked.begin(), locked.begin() + 4)), (std::vector<u8>{0xFE, 0xFC, 0x00, 0x00}));
  EXPECT_EQ((std::vector<u8>(unlocked.begin(), unlocked.begin() + 4)), (std::vector<u8>{0xFE, 0xFC, 0x01, 0x00}));
}

TEST(Gbbm2Xsr, StartSizesInBytesAndEntriesOnlyOfCompletePartitions) {
  SchemeJob job = xsr_job(geometry(256, 8, 512, 16, 8), 200, 256);
  job.features["Partition Table Format start size"] = 1;
  job.features["Partition 1 Start"] = 5 * 8 * 512;  // partition 1 not at 0
  job.features["Partition 2 Start"] = 1310720;
  // Only the ID is given, without attribute, start and length, so this partition must not raise
  // the entry count to 4.
  job.features["Partition 4 ID"] = 0x99;  // partition 4 incomplete
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  // Three complete partitions, all with a start: three entries, not four.
  const auto p = socket_page(h, 202, 2, 1);
  // A block has 8 * 512 = 4,096 main bytes and the division drops the remainder: 20,480 becomes 5,
  // 1,310,720 becomes 320, and the untouched start of 200 becomes 0. The lengths 40, 80 and 120
  // are divided too and end as 0.
  auto want = partition_main(3, {{0x11, 0x100, 5, 0}, {0x12, 0x200, 320, 0}, {0x13, 0x300, 0, 0}});
  EXPECT_TRUE(std::equal(want.begin(), want.end(), p.begin())) << "partition page";
}

TEST(Gbbm2Xsr, StartInBytesOfTheBlocksMainArea) {
  // 64 pages of 2,048 main bytes per block: byte 1,310,720 is block 10.
  SchemeJob job = xsr_job(geometry(256, 64, 1024, 32, 16), 200, 60);
  job.features["Partition Table Format start size"] = 1;
  job.features["Partition 2 Start"] = 1310720;
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  // PCB block 2 page 0: the partition page in sectors 2 and 3.
  const auto p = socket_page(h, 6, 0, 0);
  EXPECT_EQ(std::string(p.begin() + 1024, p.begin() + 1029), "PARTI");
  // Skips the 16-byte header and entry 0, then goes 8 bytes into entry 1. The block size is 64 *
  // 2,048 = 131,072 bytes, so the low byte of the start is 10.
  EXPECT_EQ(p[1024 + 16 + 16 + 8], 10);  // entry 1's Start
  EXPECT_EQ(p[1024 + 16 + 16 + 9], 0);
}

TEST(Gbbm2Xsr, MissingFormatFeatureEndsPowerUp) {
  SchemeJob job = xsr_job(geometry(256, 8, 512, 16, 8), 200, 256);
  job.features.erase("Partition Table Format start size");
  SchemeHarness h(job);
  // Initialize and power-up are called apart, since the missing feature is accepted by the first
  // and raised by the second.
  h.initialize();
  const HostError e = error_of([&] { h.power_up(); });
  EXPECT_EQ(e.code, 553u);
  EXPECT_EQ(e.text, "Missing parameter: Partition Table Format start size");
}

TEST(Gbbm2Xsr, SixteenBitSmallPagesDoubled) {
  SchemeHarness h(xsr_job(geometry(256, 8, 512, 16, 16), 200, 256));
  ASSERT_EQ(h.start(), 0);
  const auto p = socket_page(h, 200, 0, 0);
  EXPECT_EQ(std::string(p.begin(), p.begin() + 8), "ULOCKPCH");
  EXPECT_EQ(std::string(p.begin() + 512, p.begin() + 520), "ULOCKPCH");
  // The 16-byte spare is doubled like the main area, so its FE at byte 5 comes back at byte 21.
  for (u32 i = 0; i < 32; ++i) EXPECT_EQ(p[1024 + i], (i == 5 || i == 21) ? 0xFE : 0xFF) << i;
  // PCB block 2 page 1: the partition page, doubled.
  const auto parts = socket_page(h, 202, 1, 0);
  EXPECT_EQ(std::string(parts.begin() + 512, parts.begin() + 517), "PARTI");
  EXPECT_TRUE(same_page(socket_page(h, 200, 1, 0), std::vector<u8>(1056, 0xFF), "blank"));
}

// The sector code as the definition gives it, bit by bit.
std::array<u8, 3> gen_m(const u8* sector) {
  // p[k][v] is the parity of the set bits whose 12-bit address has value v in address bit k.
  // Address bits 0 to 3 choose the bit within a word, and bits 4 to 11 choose the word.
  int p[12][2] = {};
  for (int a = 0; a < 4096; ++a) {
    const int w = a / 16, bit = a % 16;
    // Words are taken high byte first, so bit 0 of a word lies in its second byte.
    const int v = sector[2 * w] << 8 | sector[2 * w + 1];
    if ((v >> bit) & 1)
      for (int k = 0; k < 12; ++k) p[k][(a >> k) & 1] ^= 1;
  }
  // Packs four parity pairs, highest address bit first and the v = 1 half before v = 0, then
  // inverts. If only address 0 is set, each pair is 01, the byte is 0x55 and the result 0xAA.
  auto byte = [&](int hi) {
    int b = 0;
    for (int k = hi; k > hi - 4; --k) b = b << 2 | p[k][1] << 1 | p[k][0];
    return u8(~b);
  };
  return {byte(7), byte(11), byte(3)};
}

TEST(Gbbm2Xsr, ThousandWordPagesCarrySectorCodes) {
  SchemeJob job = xsr_job(geometry(256, 4, 1024, 32, 16), 200, 256);
  job.bad_blocks[3] = {7};
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  for (auto [block, page] : {std::pair<u32, u32>{200, 0}, {200, 1}, {202, 0}, {202, 1}}) {
    const auto p = socket_page(h, block, page, 3);
    for (u32 q = 0; q < 4; ++q) {
      const auto c = gen_m(p.data() + 512 * q);
      const u8* piece = p.data() + 2048 + 16 * q;
      // The spare piece does not follow gen_m's order: address bits 8 to 11 come first, then bits
      // 4 to 7, an 0xFF filler, and bits 0 to 3.
      EXPECT_EQ(piece[8], c[1]) << at(3, block, page) << " sector " << q;
      EXPECT_EQ(piece[9], c[0]) << at(3, block, page) << " sector " << q;
      EXPECT_EQ(piece[10], 0xFF) << at(3, block, page) << " sector " << q;
      EXPECT_EQ(piece[11], c[2]) << at(3, block, page) << " sector " << q;
    }
  }
  const auto p0 = socket_page(h, 200, 0, 3);
  for (u32 q = 2; q < 4; ++q) {
    EXPECT_EQ((std::vector<u8>(p0.begin() + 512 * q + 4, p0.begin() + 512 * q + 8)),
              (std::vector<u8>{0x01, 0xF8, 0x00, 0x00}));
    EXPECT_EQ(p0[2048 + 16 * q + 4], 0xFE);
    // A blank sector but for bytes 4-7: its code is not FF FF FF.
  }
  const auto lpcb = socket_page(h, 202, 0, 3);
  EXPECT_EQ(std::string(lpcb.begin() + 512, lpcb.begin() + 520), "LOCKPCHD");
  EXPECT_EQ(std::string(lpcb.begin() + 1024, lpcb.begin() + 1029), "PARTI");
  EXPECT_EQ(std::string(lpcb.begin() + 1536, lpcb.begin() + 1541), "PARTI");
  // An all-0xFF sector: FF FF FF, placed as FF FF FF FF.
  const auto blank = socket_page(h, 201, 0, 3);
  EXPECT_TRUE(same_page(blank, std::vector<u8>(2112, 0xFF), "blank"));
}

TEST(Gbbm2Xsr, ThisDevicesPagesAreUnderDevelopment) {
  SchemeHarness h(xsr_job(scheme_harness::device_params(), 960, 100));
  ASSERT_EQ(h.start(), 0);
  // Start passes on this geometry; the error is raised only when a PCB page is asked for.
  const HostError e = error_of([&] { h.page(36, 0); });
  EXPECT_EQ(e.code, 552u);
  EXPECT_EQ(e.text, "Under development.");
  // The destructor trace can be looked for only after the scheme is destroyed.
  h.destroy();
  EXPECT_NE(h.debug_text().find("BBMgr_Samsung_GBBM2_XSR::ctor\n"), std::string::npos);
  EXPECT_NE(h.debug_text().find("BBMgr_Samsung_GBBM2_XSR: dtor\n"), std::string::npos);
}

}  // namespace
