// Scheme 148 "WSP NAND Training" at scheme level: table blocks and reserve
// replacements, the patched pages 0, 3 and 4 with their recomputed spare
// codes, the 11-bit chunk parities, overflow, mask bounds and the program set.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bbm/remap/BBMgr_MTK_WSP.h"
#include "host/VirtualHost.h"
#include "rba_test_util.h"

using namespace rba_test;

namespace {

constexpr u32 kPagesPerBlock = 6;

SchemeJob wsp_job(u32 bbtSize = 20, u32 maskSize = 128, u8 width = 8, u32 main = 2048, u32 spare = 64) {
  SchemeJob j;
  j.scheme_id = 148;
  j.params.PagesPerBlock = kPagesPerBlock;
  j.params.MainSize = main * 8 / width;
  j.params.SpareSize = spare * 8 / width;
  j.params.DataWidth = width;
  j.features = {{"Bad Block Table Size", bbtSize}, {"Bit Mask Table Size", maskSize}};
  return j;
}

// The counter-pattern image page of a block, as the harness writes it.
std::vector<u8> image_page(SchemeHarness& h, u32 block, u32 page) {
  const u32 bytes = h.scheme()->m_page_sz_bytes;
  const u8* p = h.vhost().window_bytes().data() + (std::size_t(block) * kPagesPerBlock + page) * bytes;
  return std::vector<u8>(p, p + bytes);
}

// The page with its spare codes recomputed from its own main bytes.
std::vector<u8> with_codes(std::vector<u8> page) {
  for (u32 j = 0; j < 8; ++j) {
    const u32 v = BBMgr_MTK_WSP::ChunkParities(page.data() + 256 * j);
    const u32 at = 2048 + 16 * (j / 2) + 8 + 4 * (j % 2);
    for (u32 k = 0; k < 4; ++k) page[at + k] = u8(v >> (8 * k));
  }
  return page;
}

TEST(Wsp, ChunkParities) {
  std::vector<u8> chunk(256, 0);
  EXPECT_EQ(BBMgr_MTK_WSP::ChunkParities(chunk.data()), 0u);
  std::fill(chunk.begin(), chunk.end(), 0xFF);
  EXPECT_EQ(BBMgr_MTK_WSP::ChunkParities(chunk.data()), 0u);
  for (u32 a : {0u, 1u, 0x123u, 0x7FFu}) {
    std::vector<u8> one(256, 0);
    one[a / 8] = u8(1u << (a % 8));
    EXPECT_EQ(BBMgr_MTK_WSP::ChunkParities(one.data()), a | (a ^ 0x7FF) << 16) << "bit " << a;
  }
  // A chunk whose bytes all differ: P1 = XOR of the set bits' addresses, P2 of their complements.
  const auto data = lcg(256);
  u32 p1 = 0;
  u32 p2 = 0;
  for (u32 a = 0; a < 2048; ++a) {
    if (!((data[a / 8] >> (a % 8)) & 1)) continue;
    p1 ^= a;
    p2 ^= a ^ 0x7FF;
  }
  EXPECT_EQ(BBMgr_MTK_WSP::ChunkParities(data.data()), p1 | p2 << 16);
}

TEST(Wsp, TablePagesOfASocketWithBadBlocks) {
  SchemeJob j = wsp_job();
  j.bad_blocks[1] = {7, 1002, 1023};
  SchemeHarness h(j);
  ASSERT_EQ(h.start(), 0);
  auto* w = dynamic_cast<BBMgr_MTK_WSP*>(h.scheme());
  EXPECT_EQ(w->RbaStart(), 1002u);
  EXPECT_EQ(w->UserBlocks(), 1002u);
  EXPECT_EQ(w->m_blk_bad_max, 20u);
  EXPECT_EQ(h.translate(1023), (std::array<u32, 4>{1023, 1022, 1023, 1023}));
  EXPECT_EQ(h.translate(1022), (std::array<u32, 4>{1022, 1021, 1022, 1022}));
  EXPECT_EQ(h.translate(7)[1], 1003u);
  EXPECT_EQ(h.translate(8)[1], 8u);

  for (u32 block : {1022u, 1023u}) {
    SCOPED_TRACE("block " + std::to_string(block));
    auto page0 = image_page(h, block, 0);
    page0[12] = 0xEC;
    page0[13] = 0x03;
    auto d = h.page(block, 0);
    ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
    EXPECT_EQ(hex(d.data[1], 2112), hex(with_codes(page0)));
    // A socket without bad blocks: the next free block is the reserve's first.
    EXPECT_EQ(hex(d.data[0] + 12, 2), "EA 03");

    auto page3 = image_page(h, block, 3);
    std::fill(page3.begin(), page3.begin() + 128, 0xFF);
    page3[0] = 0x7F;
    d = h.page(block, 3);
    EXPECT_EQ(hex(d.data[1], 2112), hex(with_codes(page3)));
    EXPECT_EQ(hex(d.data[0], 128), hex(std::vector<u8>(128, 0xFF)));

    auto page4 = image_page(h, block, 4);
    std::fill(page4.begin(), page4.begin() + 20, 0xFF);
    page4[0] = 0x07;
    page4[1] = 0x00;
    d = h.page(block, 4);
    EXPECT_EQ(hex(d.data[1], 2112), hex(with_codes(page4)));
    EXPECT_EQ(hex(d.data[1], 4), "07 00 FF FF");

    for (u32 page : {1u, 2u, 5u}) {
      d = h.page(block, page);
      EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_SHARED) << "page " << page;
      EXPECT_EQ(hex(d.data[0], 2112), hex(image_page(h, block, page))) << "page " << page;
    }
  }
  EXPECT_EQ(h.page(5, 0).mode, BadBlockMgr::DATA_MODE_SHARED);
  h.destroy();
  EXPECT_NE(h.debug_text().find("BBMgr_MTK_WSP: dtor\n"), std::string::npos);
}

TEST(Wsp, SixteenBitBusPatchesSwappedWords) {
  SchemeJob j = wsp_job(20, 128, 16);
  j.bad_blocks[0] = {7};
  SchemeHarness h(j);
  ASSERT_EQ(h.start(), 0);
  auto page0 = image_page(h, 1023, 0);
  // Patched between two swaps: the low byte lands at the word's second byte.
  BadBlockMgr& m = *h.scheme();
  m.BBMgr_SwapEndian(page0.data(), 0, nullptr, 16);
  page0[12] = 0xEB;
  page0[13] = 0x03;
  page0 = with_codes(page0);
  m.BBMgr_SwapEndian(page0.data(), 0, nullptr, 16);
  EXPECT_EQ(hex(h.page(1023, 0).data[0], 2112), hex(page0));
  EXPECT_EQ(hex(page0.data() + 12, 2), "03 EB");
}

TEST(Wsp, OverflowMaskBoundsAndSmallPages) {
  // "Bad Block Table Size" 20 holds 10 list entries: 11 bad user blocks fail the socket.
  SchemeJob j = wsp_job(20, 1, 8, 512, 16);
  for (u32 b = 20; b < 31; ++b) j.bad_blocks[2].push_back(b);
  j.bad_blocks[0] = {9};  // past the one-byte mask: nothing written outside it
  SchemeHarness h(j);
  ASSERT_EQ(h.start(), 0);
  EXPECT_EQ(h.failed_sockets(), 0x4);
  const auto& log = h.event_log();
  EXPECT_NE(std::find(log.begin(), log.end(), "Bad block Table overflow : 11 bad blocks on DUT3 \n"), log.end());
  const auto d = h.page(1023, 3);
  EXPECT_EQ(d.data[0][0], 0xFF);
  // 512-byte pages: no spare codes; the page is the image's but for the mask.
  auto page3 = image_page(h, 1023, 3);
  page3[0] = 0xFF;
  EXPECT_EQ(hex(d.data[0], 528), hex(page3));
  // List pages: 20 bytes in 256-byte halves, one page.
  EXPECT_EQ(hex(h.page(1023, 4).data[0], 4), "09 00 FF FF");
  EXPECT_EQ(h.page(1023, 5).mode, BadBlockMgr::DATA_MODE_SHARED);
  EXPECT_EQ(h.vhost().problems(), std::vector<std::string>{});
}

TEST(Wsp, InitializeErrorsAndProgramSet) {
  struct Case {
    const char* name;
    SchemeJob job;
    std::string text;
  };
  SchemeJob missing = wsp_job();
  missing.features.erase("Bad Block Table Size");
  const std::vector<Case> cases = {
      {"missing table size", missing, "Missing parameter: Bad Block Table Size"},
      {"mask larger than the main area", wsp_job(20, 2049), BBMgr_MTK_WSP::kMaskSizeText},
      {"reserve larger than the device", wsp_job(1023), "RBA area exceeds device size."},
  };
  for (const auto& c : cases) {
    SchemeHarness h(c.job);
    h.construct();
    const HostError e = error_of([&] { h.initialize(); });
    EXPECT_EQ(e.code, 553u) << c.name;
    EXPECT_EQ(e.text, c.text) << c.name;
  }
  {
    SchemeHarness h(wsp_job());
    h.initialize();
    for (u32 b : {0u, 1001u, 1022u, 1023u}) EXPECT_TRUE(h.vhost().BlockFlagGet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b)) << b;
    for (u32 b : {1002u, 1021u}) EXPECT_FALSE(h.vhost().BlockFlagGet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b)) << b;
  }
  // An image of 1,000 blocks: U = 978, logical 978 to 1021 have no block.
  SchemeJob j = wsp_job();
  j.params.ImgBlocks = 1000;
  j.params.PagesPerBlock = 1;
  SchemeHarness h(j);
  h.initialize();
  EXPECT_TRUE(h.vhost().BlockFlagGet(FlashProgAPI::BLOCK_FLAG_PROGRAM, 977));
  for (u32 b : {978u, 999u}) EXPECT_FALSE(h.vhost().BlockFlagGet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b)) << b;
  h.destroy();
  EXPECT_EQ(h.vhost().check_leaks(), 0u);
}

}  // namespace

namespace {

TEST(Wsp, ListFilledToItsCapacity) {
  // Ten bad user blocks fill the 20-byte list; the reserve's bad blocks are passed over.
  SchemeJob j = wsp_job();
  j.params.PagesPerBlock = 5;
  for (u32 b = 200; b < 210; ++b) j.bad_blocks[0].push_back(b);
  j.bad_blocks[0].push_back(1003);
  SchemeHarness h(j);
  ASSERT_EQ(h.start(), 0);
  EXPECT_EQ(h.failed_sockets(), 0);
  EXPECT_EQ(h.translate(200)[0], 1002u);
  EXPECT_EQ(h.translate(201)[0], 1004u);
  EXPECT_EQ(h.translate(209)[0], 1012u);
  EXPECT_EQ(hex(h.page(1023, 0).data[0] + 12, 2), "F5 03");
  std::string list;
  for (u32 b = 200; b < 210; ++b) list += hex(std::vector<u8>{u8(b), u8(b >> 8)}) + " ";
  EXPECT_EQ(hex(h.page(1023, 4).data[0], 22), list + "FF FF");
  EXPECT_EQ(hex(h.page(1023, 3).data[0] + 25, 2), "00 FC");
}

}  // namespace
