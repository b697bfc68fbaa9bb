// Scheme 222 "Lexmark RBA style": replacements and their chains, the header
// words of page 0, the entries of the table page in the three byte orders,
// the CRC and parity groups of the spare area, the read-back of the table at
// power-up, the error-bit allowances and the settings it refuses.
#include <gtest/gtest.h>

#include <cstring>

#include "codes/codes_support.h"
#include "remap_test_util.h"

using namespace remap_test;

namespace {

// Checks the table of replacements that scheme 222 writes into block 0, both as programmed bytes
// and as read back into a bad-block list. lex_features supplies the settings, remap_job turns them
// and the bad blocks per socket into a job, and a started harness yields pages and translations.
// Expected pages are the image with just the written ranges laid over it, so a stray change
// elsewhere fails. For the read-back, read_back feeds page bytes through the scheme's calls in
// their required order, and blocks_of picks one socket's blocks from the result.
constexpr u32 kMain = 2048;
constexpr u32 kTablePage = 63;

// A complete set of the settings the tests rely on; the refusal tests start from it and remove or
// change a single key.
std::map<std::string, u32> lex_features(u32 reserve = 32, u32 mode = 2) {
  return {{"Lex: Manufactory ID", 0x1AD},
          {"Lex: Device ID", 0xF1},
          {"Lex: Number of Reserved blocks", reserve},
          {"Lex: Data Swap Mode", mode}};
}

std::string spare_group(const u8* sector) { return hex_bytes(lexmark_group(sector), 0, 16); }

TEST(LexmarkCode, CrcAndParityKnownAnswers) {
  struct Row {
    const char* name;
    std::vector<u8> sector;
    unsigned int code;
    unsigned char crc;
  };
  // Address 0 has no address bit set, so a lone set bit there flips all 12 bits of the upper half
  // and none of the lower, giving 0x0FFF0000. Bit 7 of byte 511 is address 4,095 and does the
  // reverse.
  std::vector<u8> bit0(512, 0);
  bit0[0] = 0x01;
  std::vector<u8> last(512, 0);
  last[511] = 0x80;  // address 4,095
  const Row rows[] = {
      {"zeros", std::vector<u8>(512, 0x00), 0, 0x68},
      {"0xFF bytes", std::vector<u8>(512, 0xFF), 0, 0x96},
      {"bit 0 of byte 0", bit0, 0x0FFF0000u, 0},
      {"bit 7 of byte 511", last, 0x00000FFFu, 0},
  };
  for (const auto& r : rows) {
    std::vector<u8> s = r.sector;
    // Starts from a value that matches no row, so a code that is never written would be noticed.
    unsigned int code = 0xDEADBEEF;
    unsigned char crc = 0;
    GenerateECCandCRC_512(s.data(), &code, &crc);
    EXPECT_EQ(code, r.code) << r.name;
    // A zero in the crc column means that no answer is given for that row, so the two single-bit
    // rows check the parity code only.
    if (r.crc != 0 || r.name == std::string("zeros")) {
      EXPECT_EQ(crc, r.crc) << r.name;
    }
  }
  // The parity halves over LCG data, by their other definition: bit p of L is
  // the parity of the bits whose address has bit p set, of H those with it clear.
  std::vector<u8> d = codes_test::lcg(512);
  unsigned int code = 0;
  unsigned char crc = 0;
  GenerateECCandCRC_512(d.data(), &code, &crc);
  u32 l = 0, h = 0;
  for (u32 a = 0; a < 4096; ++a) {
    // Only set bits count towards the parity. Addresses run from the lowest bit of byte 0 upwards,
    // so address 9 is bit 1 of byte 1.
    if (!((d[a / 8] >> (a % 8)) & 1)) continue;
    for (u32 p = 0; p < 12; ++p) ((a >> p) & 1 ? l : h) ^= 1u << p;
  }
  EXPECT_EQ(code, h << 16 | l);
  // The CRC by the bitwise definition (reflected 0x8408, initial 0xFFFF).
  u32 c = 0xFFFF;
  for (u8 b : d) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0x8408 : c >> 1;
  }
  // Of the 16-bit remainder only the low byte is handed out.
  EXPECT_EQ(crc, static_cast<u8>(c));
}

TEST(Lexmark, EntriesInTheThreeByteOrders) {
  // Block 7 is replaced by 1023 (0x3FF) and 300 (0x12C) by 1022 (0x3FE). Mode 2 writes the
  // replacement first and then the bad block, low byte first; mode 1 swaps these two halves; mode
  // 0 reverses all four bytes of mode 2. Mode 7 gives the same bytes as mode 0.
  const struct {
    u32 mode;
    const char* bytes;
  } modes[] = {{2, "FF 03 07 00 FE 03 2C 01"},
               {1, "07 00 FF 03 2C 01 FE 03"},
               {0, "00 07 03 FF 01 2C 03 FE"},
               {7, "00 07 03 FF 01 2C 03 FE"}};
  for (const auto& m : modes) {
    SCOPED_TRACE("mode " + std::to_string(m.mode));
    SchemeHarness h(remap_job(222, {{{}, {7, 300}, {}, {}}}, lex_features(32, m.mode)));
    ASSERT_EQ(h.start(), 0);
    EXPECT_EQ(h.translate(7)[1], 1023u);
    const std::vector<u8> page = socket_page(h, 0, kTablePage, 1);
    EXPECT_EQ(hex_bytes(page, 1024, 8), m.bytes);
    // Two bad blocks make two 4-byte entries, so the third slot must still hold the image's bytes.
    EXPECT_EQ(hex_bytes(page, 1032, 4), hex_bytes(window_page(h, 0, kTablePage), 1032, 4));
  }
}

TEST(Lexmark, HeaderWordsSpareGroupsAndImageBytes) {
  SchemeHarness h(remap_job(222, {{{5}, {}, {}, {}}}, lex_features()));
  ASSERT_EQ(h.start(), 0);
  const std::vector<u8> image0 = window_page(h, 0, 0);
  const std::vector<u8> page0 = socket_page(h, 0, 0, 0);
  // After the two ID bytes come little-endian words: 0x00020000 is the block size of 64 * 2,048
  // bytes, and 0x08000000 is that times 1,024 blocks.
  EXPECT_EQ(hex_bytes(page0, 68, 12), "AD F1 00 00 00 00 02 00 00 00 00 08");
  // The second word is the main-area byte address of the table page: 63 * 2,048 = 129,024 =
  // 0x0001FC00.
  EXPECT_EQ(hex_bytes(page0, 104, 8), "14 00 00 00 00 FC 01 00");
  // 0x00000800 is the page size of 2,048 bytes.
  EXPECT_EQ(hex_bytes(page0, 132, 4), "00 08 00 00");
  // Everything else of page 0 is the image's, but the first spare group.
  std::vector<u8> want = image0;
  // Copies the three checked header ranges into the expected page, so the full comparison below
  // covers the bytes around them.
  for (u32 at : {68u, 104u, 132u})
    std::copy(page0.begin() + at, page0.begin() + at + (at == 68 ? 12 : at == 104 ? 8 : 4), want.begin() + at);
  EXPECT_EQ(hex_bytes(page0, kMain, 16), spare_group(page0.data()));
  std::copy(page0.begin() + kMain, page0.begin() + kMain + 16, want.begin() + kMain);
  EXPECT_TRUE(same_bytes(page0.data(), want, "page 0"));
  EXPECT_EQ(page0[kMain], 0x00);

  const std::vector<u8> table = socket_page(h, 0, kTablePage, 0);
  const std::vector<u8> image63 = window_page(h, 0, kTablePage);
  EXPECT_EQ(hex_bytes(table, 1024, 4), "FF 03 05 00");
  // The table lies in the third 512-byte sector, so its group is the third 16-byte piece of the
  // spare, at offset 32. The other pieces stay the image's.
  EXPECT_EQ(hex_bytes(table, kMain + 32, 16), spare_group(table.data() + 1024));
  want = image63;
  std::copy(table.begin() + 1024, table.begin() + 1028, want.begin() + 1024);
  std::copy(table.begin() + kMain + 32, table.begin() + kMain + 48, want.begin() + kMain + 32);
  EXPECT_TRUE(same_bytes(table.data(), want, "table page"));
  // Other pages are the image's, and read-back never substitutes.
  EXPECT_EQ(h.page(0, 1).mode, BadBlockMgr::DATA_MODE_SHARED);
  // The offset is that of page 63 in the window itself: Verify sees the image's bytes and not the
  // table.
  EXPECT_EQ(h.window_offset(h.read_page(0, kTablePage)), std::size_t(kTablePage) * kPageBytes);
}

TEST(Lexmark, SmallPageDeviceUsesPage30AndSpareBytes0To15) {
  SchemeJob job = remap_job(222, {{{4}, {}, {}, {}}}, lex_features(16));
  job.params.MainSize = 512;
  job.params.SpareSize = 16;
  job.params.PagesPerBlock = 32;
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  const scheme_harness::PageData d = h.page(0, 30);
  ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
  std::vector<u8> page(d.data[0], d.data[0] + 528);
  // On small pages the table starts at byte 0 of page 30, not at byte 1024: block 4 is replaced by
  // 1023.
  EXPECT_EQ(hex_bytes(page, 0, 4), "FF 03 04 00");
  EXPECT_EQ(hex_bytes(page, 512, 16), spare_group(page.data()));
  // The block starts as 9 and the page as 0, so the expected answers 0 and 30 show that the query
  // wrote both.
  int page_no = 0, block = 9;
  EXPECT_EQ(h.scheme()->BB_TableQueryPage(0, block, page_no), 1);
  EXPECT_EQ(block, 0);
  EXPECT_EQ(page_no, 30);
  const scheme_harness::PageData p0 = h.page(0, 0);
  // The table's address follows the geometry: 30 * 512 = 15,360 = 0x3C00.
  EXPECT_EQ(hex_bytes(std::vector<u8>(p0.data[0], p0.data[0] + 528), 104, 8), "14 00 00 00 00 3C 00 00");
}

TEST(Lexmark, ReplacementsTooManyAndChains) {
  // With 8 reserved blocks, eight bad blocks are the most that fit and nine are one too many.
  std::vector<u32> exactly = run(1, 8), over = run(1, 9);
  SchemeHarness h(remap_job(222, {{{}, {5, 1023}, exactly, over}}, lex_features(8)));
  ASSERT_EQ(h.start(), 0);
  // 5 (rank 1) gets 1,023, which is bad: its own replacement 1,022 follows.
  EXPECT_EQ(h.translate(5)[1], 1022u);
  // Replacements run downwards from the last block: 1 gets 1023 and 8 gets 1016, the lowest
  // reserved block.
  for (u32 l = 1; l <= 8; ++l) EXPECT_EQ(h.translate(l)[2], 1024 - l) << "logical " << l;
  // Nine bad blocks with R 8: failed, and translated in place.
  EXPECT_TRUE(logged(h, "Found too many bad blocks: 9, on DUT1, max allowed is 8 \n"));
  // The mask 0x8 is bit 3, so only socket index 3 is failed. The log numbers the same socket DUT1.
  EXPECT_EQ(h.miscompares(), (std::vector<MisCompareCall>{{6, 0x8, 0, 1}}));
  for (u32 l = 1; l <= 9; ++l) EXPECT_EQ(h.translate(l)[3], l) << "logical " << l;
  EXPECT_EQ(h.translate(5)[0], 5u);
  // The 24 image blocks are the whole program range; the table needs no block of its own because
  // it sits in block 0.
  EXPECT_EQ(h.scheme()->NumBlocksProgGet(), 24u);
}

// ---- the read-back ------------------------------------------------------------------

// The words the engine's table scan hands over for the page bytes of a socket.
std::vector<u16> read_words(const std::vector<u8>& page, u8 width) {
  // On a 16-bit bus two page bytes form one word with the first byte on top, so AD F1 becomes
  // 0xADF1. On an 8-bit bus each byte takes a word of its own.
  std::vector<u16> w(width == 8 ? page.size() : page.size() / 2);
  for (std::size_t i = 0; i < w.size(); ++i)
    w[i] = width == 8 ? page[i] : static_cast<u16>(page[2 * i] << 8 | page[2 * i + 1]);
  return w;
}

// Reads the table pages `pages` (by socket index) back through the scheme.
std::vector<u8> read_back(SchemeHarness& h, const std::array<std::vector<u8>, 4>& pages, u8 width,
                          int* answer = nullptr) {
  BadBlockMgr* m = h.scheme();
  EXPECT_EQ(m->BB_QueryStyle(), BadBlockMgr::BBMARK_TABLE);
  EXPECT_EQ(m->BB_TableGetNumPages(), 1);
  EXPECT_EQ(m->BB_InitialHandleBBMark(), 1);
  // One byte per block with one bit per socket. The filler 0xEE has bits set, so any byte the
  // scheme fails to overwrite would appear as a bad block.
  std::vector<u8> info(1024, 0xEE);
  EXPECT_EQ(m->BB_GetBadBlockInfo(info.data()), 0) << "answered before the page was analysed";
  std::array<std::vector<u16>, 4> words;
  u16* ptrs[4];
  for (int s = 0; s < 4; ++s) {
    words[s] = read_words(pages[s], width);
    ptrs[s] = words[s].data();
  }
  // The table has one page, so page index 1 is turned down and index 0 is accepted. Only after
  // that does BB_GetBadBlockInfo answer.
  EXPECT_EQ(m->BB_TableAnalyzeResult(1, ptrs), 0);
  EXPECT_EQ(m->BB_TableAnalyzeResult(0, ptrs), 1);
  const int r = m->BB_GetBadBlockInfo(info.data());
  if (answer) *answer = r;
  EXPECT_EQ(m->BB_GetBadBlockInfo(nullptr), 0);
  return info;
}

std::vector<u32> blocks_of(const std::vector<u8>& info, int s) {
  std::vector<u32> v;
  for (u32 b = 0; b < info.size(); ++b)
    if (info[b] & (1u << s)) v.push_back(b);
  return v;
}

TEST(LexmarkReadBack, TablesWrittenInEveryModeAndBusWidthReadBackPerSocket) {
  // The lists cover an empty socket, an unsorted list whose 1023 is itself a reserved block, and a
  // run of 20.
  const Lists bad = {{{}, {7, 300}, {1023, 5}, run(10, 20)}};
  for (u8 width : {u8(8), u8(16)}) {
    for (u32 mode : {0u, 1u, 2u}) {
      SCOPED_TRACE(std::to_string(width) + "-bit bus, mode " + std::to_string(mode));
      SchemeHarness h(remap_job(222, bad, lex_features(32, mode), 24, width));
      ASSERT_EQ(h.start(), 0);
      std::array<std::vector<u8>, 4> pages;
      for (int s = 0; s < 4; ++s) pages[s] = socket_page(h, 0, kTablePage, s);
      int answer = 0;
      const std::vector<u8> info = read_back(h, pages, width, &answer);
      EXPECT_EQ(answer, 1);
      for (int s = 0; s < 4; ++s) {
        std::vector<u32> want = bad[s];
        // blocks_of returns ascending block numbers, so the job's list has to be sorted before
        // they are compared.
        std::sort(want.begin(), want.end());
        EXPECT_EQ(blocks_of(info, s), want) << "socket index " << s;
      }
    }
  }
}

TEST(LexmarkReadBack, ErasedAndForeignGroupsListNothingAndInactiveSocketsAreLeftOut) {
  SchemeJob job = remap_job(222, {}, lex_features());
  // The mask activates socket indices 0 to 2 and leaves out 3.
  job.sockets = 0x7;
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  std::array<std::vector<u8>, 4> pages;
  for (auto& p : pages) p.assign(kPageBytes, 0xFF);
  // Socket index 0: group 0 names block 2,000 (past the device), group 1 block 9.
  const u8 groups[] = {0x00, 0x00, 0xD0, 0x07, 0xFF, 0x03, 0x09, 0x00};
  std::copy(groups, groups + 8, pages[0].begin() + 1024);
  // Socket index 3 is not in the job: its page is never looked at.
  std::copy(groups + 4, groups + 8, pages[3].begin() + 1024);
  int answer = 0;
  const std::vector<u8> info = read_back(h, pages, 8, &answer);
  EXPECT_EQ(answer, 1);
  EXPECT_EQ(blocks_of(info, 0), (std::vector<u32>{9}));
  for (int s = 1; s < 4; ++s) EXPECT_TRUE(blocks_of(info, s).empty()) << "socket index " << s;
}

// ---- error bits and settings -----------------------------------------------------------

TEST(Lexmark, ErrorBitAllowances) {
  std::map<std::string, u32> f = lex_features();
  f["No Error Bits Area: Start Block"] = 10;
  f["No Error Bits Area: Num Blocks"] = 5;
  f["Max Error Bits Per Block"] = 3;
  {
    SchemeHarness h(remap_job(222, {}, f));
    ASSERT_EQ(h.start(), 0);
    // The protected area is 10 to 14, start plus count with the end excluded. Blocks 9 and 15 sit
    // just outside it and have no limit, shown as 0xFFFFFFFF.
    for (int b : {0, 9, 15, 1023}) EXPECT_EQ(h.scheme()->ErrorBitsAllowedPerSector(b), 0xFFFFFFFFu) << "block " << b;
    for (int b : {10, 12, 14}) EXPECT_EQ(h.scheme()->ErrorBitsAllowedPerSector(b), 0u) << "block " << b;
    EXPECT_EQ(h.scheme()->TotallyErrorBitsAllowedInBlock(7), 3u);
    EXPECT_TRUE(logged(h, "Only #3 error-bits allowed at maximum per block\n"));
    EXPECT_TRUE(logged(h, "#5 Block(s) from #10 DO NOT allow error-bits\n"));
  }
  // One harness at a time: each owns the simulated board.
  SchemeHarness d(remap_job(222, {}, lex_features()));
  ASSERT_EQ(d.start(), 0);
  EXPECT_EQ(d.scheme()->TotallyErrorBitsAllowedInBlock(0), 0xFFFFFFFFu);
  EXPECT_EQ(d.scheme()->ErrorBitsAllowedPerSector(0), 0xFFFFFFFFu);
  // Without the feature the limit is 0xFFFFFFFF, which the log prints as a signed number, hence
  // -1.
  EXPECT_TRUE(logged(d, "Only #-1 error-bits allowed at maximum per block\n"));
  EXPECT_TRUE(logged(d, "#0 Block(s) from #0 DO NOT allow error-bits\n"));
}

TEST(Lexmark, RefusedSettings) {
  // Drops one required key and leaves the rest valid, so the refusal can only come from that key.
  auto without = [](const std::string& k) {
    auto f = lex_features();
    f.erase(k);
    return remap_job(222, {}, f);
  };
  auto with = [](const std::string& k, u32 v, u32 blocks = 24) {
    auto f = lex_features();
    f[k] = v;
    return remap_job(222, {}, f, blocks);
  };
  SchemeJob big_page = remap_job(222, {}, lex_features());
  big_page.params.MainSize = 4096;
  std::vector<InitErrorCase> cases = {
      {"no manufacturer", without("Lex: Manufactory ID"), "Missed Special Feature 'Lex: Manufactory ID'"},
      {"no device id", without("Lex: Device ID"), "Missed Special Feature 'Lex: Device ID'"},
      {"no R", without("Lex: Number of Reserved blocks"), "Missed Special Feature 'Lex: Number of Reserved blocks'"},
      {"R above the device", with("Lex: Number of Reserved blocks", 1025),
       "the value of 'Lex: Number of Reserved blocks' is over range!"},
      // Mends: more entries than the read-back reads; a pool inside the image.
      {"R 65", with("Lex: Number of Reserved blocks", 65),
       "the value of 'Lex: Number of Reserved blocks' is over range!"},
      {"next block 1,000 with a 1,000-block image", with("Lex: Next Block of Reserved Area", 1000, 1000),
       "the value of 'Lex: Next Block of Reserved Area' is over range!"},
      {"4,096-byte pages have no table page", big_page, "Only 512 or 2048 bytes per page supported by this BBM\n"},
  };
  expect_init_errors(cases);
  // 64 is the largest accepted reserve, the counterpart of the refused 65. It takes blocks 1024 -
  // 64 = 960 to 1023 out of the program set.
  SchemeHarness ok(with("Lex: Number of Reserved blocks", 64));
  ok.construct();
  EXPECT_EQ(error_of([&] { ok.initialize(); }).code, 0u);
  EXPECT_EQ(program_set_calls(ok), removed(960, 1023) + " apply");
}

TEST(Lexmark, EveryRefusedBufferRaises553) {
  // The bad-block information array is the last buffer Initialize takes.
  bool last_refused = false;
  for (u32 n = 1; n < 30; ++n) {
    SchemeJob job = remap_job(222, {}, lex_features());
    // Buffer requests fail from the n-th one on. Raising n moves the failure one request further
    // each time, until Initialize needs fewer than n buffers and passes.
    job.membuf_fail_from = n;
    SchemeHarness h(job);
    h.construct();
    const HostError e = error_of([&] { h.initialize(); });
    if (e.code == 0) break;
    EXPECT_EQ(e.code, 553u) << "MemBufGet call " << n;
    // Overwritten on each pass, so after the loop it tells whether the last request that could
    // fail gave this message.
    last_refused = e.text == "No Enough memory allocated\n";
  }
  EXPECT_TRUE(last_refused);
}

TEST(Lexmark, RZeroAndTraces) {
  // With no reserved blocks even a single bad block is one too many.
  SchemeHarness h(remap_job(222, {{{}, {3}, {}, {}}}, lex_features(0)));
  ASSERT_EQ(h.start(), 0);
  EXPECT_TRUE(logged(h, "Found too many bad blocks: 1, on DUT3, max allowed is 0 \n"));
  EXPECT_NE(h.debug_text().find("BBMgrLexmarkRBA: ctor\n"), std::string::npos);
  // Counted after a full start, so the second Initialize must release the buffers of the first to
  // arrive at the same number.
  const std::size_t live = h.vhost().live_buffers();
  h.initialize();
  EXPECT_EQ(h.vhost().live_buffers(), live) << "a second Initialize keeps no earlier buffer";
  h.destroy();
  EXPECT_NE(h.debug_text().find("BBMgrLexmarkRBA: dtor\n"), std::string::npos);
}

}  // namespace
