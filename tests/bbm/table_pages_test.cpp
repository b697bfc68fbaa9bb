// The table and list pages of schemes 53, 72, 39 and 84, byte for byte against
// pages written out by hand from their layouts, with the translations and
// socket checks that go with them.
#include <gtest/gtest.h>

#include <cstring>

#include "bbm/BBMgr_Skip_DPS.h"
#include "bbm/BBMgr_Skip_PalmOne.h"
#include "skip_test_util.h"

using namespace skip_test;
using scheme_harness::MisCompareCall;

namespace {

std::vector<u8> bytes(std::initializer_list<int> v) {
  std::vector<u8> out;
  for (int b : v) out.push_back(static_cast<u8>(b));
  return out;
}

// A whole page of 0xFF with `head` at its start.
std::vector<u8> page_of(const std::vector<u8>& head) {
  std::vector<u8> p(kPageBytes, 0xFF);
  std::copy(head.begin(), head.end(), p.begin());
  return p;
}

std::vector<u8> text_bytes(const char* t) { return std::vector<u8>(t, t + std::strlen(t)); }

std::vector<u8> cat(std::vector<u8> a, const std::vector<u8>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// ---- 53, 72: mode tables -----------------------------------------------------

TEST(ModeTables, TablePageBytesPerSocket) {
  const Lists bad = {{{5, 700}, {}, {1023}, run(10, 3)}};
  const std::vector<u8> sig4 = text_bytes("NAND128MMODE4"), sig5 = text_bytes("NAND002GMODE5");
  const std::array<std::vector<u8>, 4> mode4 = {
      page_of(cat(sig4, bytes({0x00, 0xFF, 0xFF, 0x03, 0x00, 0x00, 0x05, 0x00, 0xBC, 0x02}))),
      page_of(cat(sig4, bytes({0x00, 0xFF, 0xFF, 0x01, 0x00, 0x00}))),
      page_of(cat(sig4, bytes({0x00, 0xFF, 0xFF, 0x02, 0x00, 0x00, 0xFF, 0x03}))),
      page_of(cat(sig4, bytes({0x00, 0xFF, 0xFF, 0x04, 0x00, 0x00, 0x0A, 0x00, 0x0B, 0x00, 0x0C, 0x00}))),
  };
  const std::array<std::vector<u8>, 4> mode5 = {
      page_of(cat(sig5, bytes({0x00, 0xFF, 0xFF, 0x03, 0x00, 0x00, 0x00, 0x05, 0x00, 0xBC, 0x02}))),
      page_of(cat(sig5, bytes({0x00, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x00}))),
      page_of(cat(sig5, bytes({0x00, 0xFF, 0xFF, 0x02, 0x00, 0x00, 0x00, 0xFF, 0x03}))),
      page_of(cat(sig5, bytes({0x00, 0xFF, 0xFF, 0x04, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x0B, 0x00, 0x0C, 0x00}))),
  };
  for (u32 id : {53u, 72u}) {
    SchemeHarness h(job_for(id, bad, 16));
    ASSERT_EQ(h.start(), 0);
    const u32 n = h.scheme()->NumBlocksProgGet();
    ASSERT_EQ(n, id == 53 ? 17u : 16u);
    for (u32 page : {0u, 1u, 63u}) {
      const auto d = h.page(n - 1, page);
      ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
      for (int s = 0; s < 4; ++s) {
        EXPECT_TRUE(same_bytes(d.data[s], id == 53 ? mode4[s] : mode5[s],
                               "scheme " + std::to_string(id) + " socket " + std::to_string(s) + " page " +
                                   std::to_string(page)));
      }
    }
    // The table block is each socket's first good block; image block 0 the next.
    EXPECT_EQ(h.translate(n - 1), (std::array<u32, 4>{0, 0, 0, 0}));
    EXPECT_EQ(h.translate(0), (std::array<u32, 4>{1, 1, 1, 1}));
    EXPECT_EQ(h.translate(9), (std::array<u32, 4>{11, 10, 10, 13}));
    // Image blocks come from the window.
    const auto img = h.page(3, 2);
    EXPECT_EQ(img.mode, BadBlockMgr::DATA_MODE_SHARED);
    EXPECT_EQ(img.data[0], h.window().beg_data_p + (3 * kPages + 2) * kPageBytes);
  }
}

// A small device keeps the whole-image cases fast: 64 blocks, reserve 4.
SchemeJob small_device(u32 id, const Lists& bad, u32 img) {
  SchemeJob job = job_for(id, bad, img);
  job.params.DevBlocks = 64;
  job.params.BlkBadMax = 4;
  return job;
}

TEST(ModeTables, LogicalBlockCounts) {
  struct Case {
    u32 id, img, blocks, read;
  };
  // avail = 64 - 4 = 60.
  for (const Case& c : {Case{53, 56, 57, 56}, Case{72, 56, 56, 56}, Case{53, 62, 61, 60}, Case{72, 62, 61, 60},
                        Case{72, 60, 61, 60}}) {
    SchemeHarness h(small_device(c.id, {}, c.img));
    h.start();
    EXPECT_EQ(h.scheme()->NumBlocksProgGet(), c.blocks) << c.id << " img " << c.img;
    EXPECT_EQ(h.scheme()->NumBlocksReadGet(), c.read) << c.id << " img " << c.img;
  }
}

TEST(ModeTables, Mode5AddsItsTableBlockToBothHostSets) {
  SchemeHarness h(small_device(72, {}, 56));
  h.construct();
  FlashProgAPI& host = h.host();
  host.BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, 55, false);
  host.BlockFlagSet(FlashProgAPI::BLOCK_FLAG_ERASE, 55, false);
  h.initialize();
  EXPECT_TRUE(host.BlockFlagGet(FlashProgAPI::BLOCK_FLAG_PROGRAM, 55));
  EXPECT_TRUE(host.BlockFlagGet(FlashProgAPI::BLOCK_FLAG_ERASE, 55));
}

TEST(ModeTables, OffsetKeepsGoodBlocksFreeAndWritesNoTable) {
  for (u32 id : {53u, 72u}) {
    SchemeJob job = job_for(id, {{{2}, {}, {}, {}}}, 16);
    job.features["device blocks offset"] = 3;
    SchemeHarness h(job);
    h.start();
    EXPECT_EQ(h.scheme()->NumBlocksProgGet(), 16u) << id;
    // Image block 0 on the fifth good block.
    EXPECT_EQ(h.translate(0), (std::array<u32, 4>{5, 4, 4, 4})) << id;
    for (u32 b : {0u, 15u}) EXPECT_EQ(h.page(b, 0).mode, BadBlockMgr::DATA_MODE_SHARED) << id;
  }
}

// Mend: with the whole image, a socket with exactly the reserve of bad blocks
// has one good block too few for the last image block: that socket alone is
// failed at power-up, and translation no longer stops the job with error 40.
TEST(ModeTables, ExactlyTheReserveFailsThatSocketAlone) {
  for (u32 id : {53u, 72u}) {
    SchemeHarness h(small_device(id, {{{}, {7, 8, 9, 10}, {7, 8, 9}, {}}}, 64));
    ASSERT_EQ(h.start(), 0) << id;
    EXPECT_TRUE(logged(h, "To many bad blocks on Skt3, need:5 blocks")) << id;
    EXPECT_EQ(h.miscompares(), (std::vector<MisCompareCall>{{6, 0x2, 0, 1}})) << id;
    const u32 n = h.scheme()->NumBlocksProgGet();
    std::array<u32, 4> last{};
    ASSERT_NO_THROW(last = h.translate(n - 2)) << id;
    EXPECT_EQ(last[0], 60u) << id;
    EXPECT_EQ(last[2], 63u) << id;
  }
}

TEST(ModeTables, RefusedSettings) {
  std::vector<InitErrorCase> c;
  for (u32 id : {53u, 72u}) {
    // Mend: an offset that leaves no block for the image.
    SchemeJob job = job_for(id, {}, 4);
    job.features["device blocks offset"] = 1004;
    c.push_back({"offset 1004", job, "Unexpected setting for device blocks offset"});
    job.features["device blocks offset"] = 0xFFFFFFF0u;
    c.push_back({"offset wraps", job, "Unexpected setting for device blocks offset"});
    // Mend: a list that cannot fit its page.
    SchemeJob big = job_for(id, {}, 4);
    big.params.DevBlocks = 8192;
    big.params.BlkBadMax = 1100;
    c.push_back({"list too long", big, "Bad block list does not fit its page"});
  }
  expect_init_errors(c);
}

TEST(ModeTables, PagesPastTheRangeAreError40) {
  SchemeHarness h(job_for(53, {}, 16));
  h.start();
  EXPECT_EQ(error_of([&] { h.page(17, 0); }).code, 40u);
  EXPECT_EQ(error_of([&] { h.page(16, 64); }).code, 40u);
}

// ---- 39: PalmOne list page -----------------------------------------------------

// The list page's CRC, bit by bit: the register starts as the first four bytes
// inverted; every further bit is shifted in, the polynomial applied when a one
// falls out; the result is inverted.
u32 palm_crc(const u8* p, std::size_t n) {
  u32 reg = ~(u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | p[3]);
  for (std::size_t i = 4; i < n; ++i) {
    for (int bit = 7; bit >= 0; --bit) {
      const bool out = reg & 0x80000000u;
      reg = reg << 1 | ((p[i] >> bit) & 1);
      if (out) reg ^= 0x04C11DB7u;
    }
  }
  return ~reg;
}

TEST(PalmOne, ListPageBytesWithItsCrc) {
  SchemeHarness h(job_for(39, {{{7, 300}, {}, {1023}, {}}}, 16));
  ASSERT_EQ(h.start(), 0);
  const auto d = h.page(0, 15);
  ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
  const std::array<std::vector<u8>, 4> heads = {
      bytes({0xCE, 0xFA, 0xAD, 0xBA, 0x02, 0, 0, 0, 0x07, 0, 0, 0, 0x2C, 0x01, 0, 0, 0xAF, 0xDE, 0xFE, 0xCA}),
      bytes({0xCE, 0xFA, 0xAD, 0xBA, 0x00, 0, 0, 0, 0xAF, 0xDE, 0xFE, 0xCA}),
      bytes({0xCE, 0xFA, 0xAD, 0xBA, 0x01, 0, 0, 0, 0xFF, 0x03, 0, 0, 0xAF, 0xDE, 0xFE, 0xCA}),
      bytes({0xCE, 0xFA, 0xAD, 0xBA, 0x00, 0, 0, 0, 0xAF, 0xDE, 0xFE, 0xCA}),
  };
  for (int s = 0; s < 4; ++s) {
    std::vector<u8> want = page_of(heads[s]);
    const u32 crc = palm_crc(want.data(), 2048);
    // Spare byte 0 stays 0xFF; the CRC follows least significant byte first.
    want[2049] = u8(crc);
    want[2050] = u8(crc >> 8);
    want[2051] = u8(crc >> 16);
    want[2052] = u8(crc >> 24);
    EXPECT_TRUE(same_bytes(d.data[s], want, "socket " + std::to_string(s)));
  }
  // Every other page is the image.
  for (auto [b, p] : {std::pair{0u, 14u}, std::pair{0u, 16u}, std::pair{1u, 15u}}) {
    EXPECT_EQ(h.page(b, p).data[1], h.window().beg_data_p + (b * kPages + p) * kPageBytes);
  }
}

// The message is not followed by 32 zero bits: not the standard CRC-32 value.
TEST(PalmOne, CrcIsNotTheStandardCrc32) {
  const u8 msg[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(BBMgr_Skip_PalmOne::calc_crc(msg, sizeof msg), palm_crc(msg, sizeof msg));
  EXPECT_NE(BBMgr_Skip_PalmOne::calc_crc(msg, sizeof msg), 0xFC891918u);  // CRC-32/BZIP2 of "123456789"
}

TEST(PalmOne, EarlyBadBlocks) {
  {
    SchemeHarness h(job_for(39, {{{}, {1, 2, 3}, {2, 3}, {}}}, 16));
    EXPECT_EQ(h.start(), 0);
    EXPECT_EQ(h.event_log().back(), "Too many early bad blocks on Skt3");
    EXPECT_EQ(h.miscompares(), (std::vector<MisCompareCall>{{6, 0x2, 0, 1}}));
  }
  {
    SchemeHarness h(job_for(39, {{{0, 1, 2, 3}, {}, {}, {}}}, 16));
    h.start();
    const auto& log = h.event_log();
    std::vector<std::string> tail(log.end() - 3, log.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"Block 0 is bad on Skt4", "Too many early bad blocks on Skt4",
                                              "Too many early bad blocks on Skt4"}));
  }
}

// Mend: the early-bad rejection says so when no socket remains.
TEST(PalmOne, EarlyBadRejectionOfTheLastSocketIsReported) {
  SchemeJob job = job_for(39, {{{1, 2, 3}, {}, {}, {}}}, 16);
  job.sockets = 0x1;
  SchemeHarness h(job);
  EXPECT_EQ(h.start(), 1);
}

// ---- 84: DPS block --------------------------------------------------------------

// The chunk code written out from its definition, one bit at a time.
u32 dps_code(const u8* chunk) {
  int par_idx[8][2] = {}, par_pos[4][2] = {};
  for (int k = 0; k < 256; ++k) {
    const int w = chunk[2 * k] | chunk[2 * k + 1] << 8;
    for (int bit = 0; bit < 16; ++bit) {
      if (!((w >> bit) & 1)) continue;
      for (int i = 0; i < 8; ++i) par_idx[i][(k >> i) & 1] ^= 1;
      for (int m = 0; m < 4; ++m) par_pos[m][(bit >> m) & 1] ^= 1;
    }
  }
  u32 code = 0;
  for (int i = 0; i < 8; ++i) code |= u32(!par_idx[i][0]) << (2 * i) | u32(!par_idx[i][1]) << (2 * i + 1);
  for (int m = 0; m < 4; ++m) code |= u32(!par_pos[m][0]) << (16 + 2 * m) | u32(!par_pos[m][1]) << (17 + 2 * m);
  return code;
}

TEST(DpsBlock, ChunkCodeKnownValues) {
  std::vector<u16> words(256, 0xFFFF);
  EXPECT_EQ(BBMgr_Skip_DPS::make_ecc_256word(words.data()), 0xFFFFFFu);
  std::fill(words.begin(), words.end(), 0);
  EXPECT_EQ(BBMgr_Skip_DPS::make_ecc_256word(words.data()), 0xFFFFFFu);
  words[0] = 0x0001;  // word 0, bit 0: every "clear" parity is one
  EXPECT_EQ(BBMgr_Skip_DPS::make_ecc_256word(words.data()), 0xAAAAAAu);
  words[0] = 0;
  words[255] = 0x8000;  // word 255, bit 15: every "set" parity is one
  EXPECT_EQ(BBMgr_Skip_DPS::make_ecc_256word(words.data()), 0x555555u);
}

void put32(std::vector<u8>& p, u32 at, u32 v) {
  for (int i = 0; i < 4; ++i) p[at + i] = u8(v >> (8 * i));
}

TEST(DpsBlock, PatchedPagePerSocket) {
  // The image's DPS page in image block 12 (the first of the last four of 16).
  std::vector<u8> image(16 * kPages * kPageBytes, 0x5A);
  std::vector<u8> dps(kPageBytes);
  for (u32 i = 0; i < kPageBytes; ++i) dps[i] = u8(i * 7 + 3);
  put32(dps, 0, 0x400DB1B1);
  put32(dps, 52, 7);
  const u32 entries[16] = {10, 20, 30, 5, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 1022};
  for (u32 j = 0; j < 16; ++j) put32(dps, BBMgr_Skip_DPS::EntryBlockOffset(j), entries[j]);
  std::copy(dps.begin(), dps.end(), image.begin() + 12 * kPages * kPageBytes);
  SchemeJob job = job_for(84, {{{3, 8}, {}, {1021, 1022}, {4}}}, 16);
  job.image = image;
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  EXPECT_EQ(h.scheme()->NumBlocksReadGet(), 12u);

  struct Want {
    u32 block52, count;
    std::array<u32, 3> first3;
    u32 last;
  };
  const std::array<Want, 4> want = {Want{9, 2, {12, 22, 32}, 1022}, Want{7, 0, {10, 20, 30}, 1022},
                                    Want{7, 2, {10, 20, 30}, 1020}, Want{8, 1, {11, 21, 31}, 1022}};
  const auto d = h.page(12, 0);
  ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
  for (int s = 0; s < 4; ++s) {
    std::vector<u8> p = dps;
    put32(p, 52, want[s].block52);
    put32(p, 68, want[s].count);
    for (u32 j = 0; j < 3; ++j) put32(p, BBMgr_Skip_DPS::EntryBlockOffset(j), want[s].first3[j]);
    put32(p, BBMgr_Skip_DPS::EntryBlockOffset(15), want[s].last);
    for (u32 c = 0; c < 4; ++c) {
      const u32 code = dps_code(p.data() + 528 * c);
      p[528 * c + 518] = u8(code);
      p[528 * c + 519] = u8(code >> 8);
      p[528 * c + 520] = u8(code >> 16);
    }
    EXPECT_TRUE(same_bytes(d.data[s], p, "socket " + std::to_string(s)));
  }
  // Other pages of those blocks, and page 0 of earlier blocks, are the image.
  EXPECT_EQ(h.page(12, 1).mode, BadBlockMgr::DATA_MODE_SHARED);
  EXPECT_EQ(h.page(11, 0).data[0], h.window().beg_data_p + 11 * kPages * kPageBytes);
}

// Mend: erased block fields (at or above the device's block count) are no
// block numbers and are not incremented (0xFFFFFFFF would wrap to 0).
TEST(DpsBlock, ErasedFieldsStayErased) {
  std::vector<u8> image(16 * kPages * kPageBytes, 0xFF);
  std::vector<u8> dps(kPageBytes, 0xFF);
  put32(dps, BBMgr_Skip_DPS::EntryBlockOffset(0), 10);
  std::copy(dps.begin(), dps.end(), image.begin() + 15 * kPages * kPageBytes);
  SchemeJob job = job_for(84, {{{3}, {}, {}, {}}}, 16);
  job.image = image;
  SchemeHarness h(job);
  h.start();
  const u8* p = h.page(15, 0).data[0];
  EXPECT_EQ(skip_family::GetLe32(p + 52), 0xFFFFFFFFu);
  EXPECT_EQ(skip_family::GetLe32(p + BBMgr_Skip_DPS::EntryBlockOffset(0)), 11u);
  EXPECT_EQ(skip_family::GetLe32(p + BBMgr_Skip_DPS::EntryBlockOffset(1)), 0xFFFFFFFFu);
  EXPECT_EQ(skip_family::GetLe32(p + 68), 1u);
}

TEST(DpsBlock, LastFourBlocksOnTheFourHighestGoodBlocks) {
  SchemeHarness h(job_for(84, {{{}, {1022}, {1020, 1023}, {5}}}, 16));
  h.start();
  EXPECT_EQ(h.translate(15), (std::array<u32, 4>{1023, 1023, 1022, 1023}));
  EXPECT_EQ(h.translate(14), (std::array<u32, 4>{1022, 1021, 1021, 1022}));
  EXPECT_EQ(h.translate(13), (std::array<u32, 4>{1021, 1020, 1019, 1021}));
  EXPECT_EQ(h.translate(12), (std::array<u32, 4>{1020, 1019, 1018, 1020}));
  EXPECT_EQ(h.translate(11), (std::array<u32, 4>{11, 11, 11, 12}));
}

// Mend: the chunk and entry offsets hold for 2,048 + 64-byte pages only.
TEST(DpsBlock, OtherPageSizesAreRefused) {
  SchemeJob job = job_for(84, {}, 4);
  job.params.MainSize = 512;
  job.params.SpareSize = 16;
  expect_init_errors({{"512 + 16", job, "DPS block needs pages of 2048 + 64 bytes on an 8-bit bus"}});
}

}  // namespace

namespace {

// Mend: lists that cannot fit their page are refused at Initialize.
TEST(ListPages, ListsLongerThanTheirPageAreRefused) {
  std::vector<InitErrorCase> c;
  for (u32 id : {39u, 238u}) {
    SchemeJob job = job_for(id, {}, 4);
    job.params.DevBlocks = 8192;
    job.params.BlkBadMax = 600;
    c.push_back({"reserve 600", job, "Bad block list does not fit its page"});
  }
  expect_init_errors(c);
}

// Mend: page buffers are sized from the page's bytes. On a 16-bit bus (1,024
// main and 32 spare words) the whole 2,112-byte page is built and compared.
TEST(ListPages, SixteenBitBusPagesAreWhole) {
  auto wide = [](u32 id, const Lists& bad) {
    SchemeJob job = job_for(id, bad, 2);
    job.params.MainSize = 1024;
    job.params.SpareSize = 32;
    job.params.DataWidth = 16;
    return job;
  };
  {
    SchemeHarness h(wide(39, {{{7}, {}, {}, {}}}));
    h.start();
    const u8* p = h.page(0, 15).data[0];
    EXPECT_EQ(p[4], 1);
    // Main area of 1,024 words: the CRC takes spare bytes 0 to 3.
    EXPECT_EQ(skip_family::GetLe32(p + 2048), palm_crc(p, 2048));
    EXPECT_EQ(p[2052], 0xFF);
    EXPECT_EQ(p[2111], 0xFF);
  }
  {
    std::vector<u8> image(2 * kPages * kPageBytes, 0xFF);
    image[5 * kPageBytes + 2000] = 0x00;  // page 5: the second half differs
    SchemeJob job = wide(139, {});
    job.image = image;
    SchemeHarness h(job);
    h.start();
    *h.host().CurrentOpGet() = 3;
    EXPECT_NE(h.page(0, 5).data[0], nullptr);
    EXPECT_EQ(h.page(0, 4).data[0], nullptr);
  }
}

}  // namespace
