// The reserved-area family's pages and set-up at scheme level: the table
// pages byte for byte as each scheme hands them over, the blank pages, the
// layout errors, the program set, buffers, and the 16-bit, 512-byte-page,
// 4,096-byte-page and larger-device branches.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bbm/SkipFamily.h"
#include "bbm/remap/BBMgrHYUNDAI.h"
#include "bbm/remap/BBMgrRBA4BCM.h"
#include "bbm/remap/BBMgrRBALGE14.h"
#include "bbm/remap/BBMgrRBALGE25.h"
#include "host/VirtualHost.h"
#include "rba_test_util.h"

using namespace rba_test;

namespace {

// A job on `blocks` blocks whose image window spans them, two pages per block.
SchemeJob job(u32 id, u32 blocks = 1024, u32 main = 2048, u32 spare = 64, u8 width = 8) {
  SchemeJob j;
  j.scheme_id = id;
  j.params.DevBlocks = blocks;
  j.params.ImgBlocks = blocks;
  j.params.PagesPerBlock = 2;
  j.params.MainSize = main * 8 / width;
  j.params.SpareSize = spare * 8 / width;
  j.params.DataWidth = width;
  return j;
}

std::vector<u8> bytes(const u8* p, std::size_t n) { return std::vector<u8>(p, p + n); }

// The expected main area: `head` then zeros (or `fill`).
std::vector<u8> main_area(const std::vector<u8>& head, u32 size, u8 fill = 0) {
  std::vector<u8> v(size, fill);
  std::copy(head.begin(), head.end(), v.begin());
  return v;
}

// The spare area of a BCH page: per sector nine 0xFF bytes, then the parity.
std::vector<u8> bch_spare(const std::vector<u8>& main, u32 spare, void (*code)(const uchar*, uchar*)) {
  std::vector<u8> s(spare, 0xFF);
  for (u32 i = 0; i * 512 < main.size(); ++i) {
    std::vector<u8> msg(main.begin() + 512 * i, main.begin() + 512 * (i + 1));
    msg.resize(521, 0xFF);
    code(msg.data(), s.data() + 16 * i + 9);
  }
  return s;
}

const std::vector<u8> kZeroSectorBch14 = {0xEE, 0x94, 0x23, 0x4B, 0xA3, 0x78, 0x19};

TEST(RbaPages, Rbalge25InformationPageAndBlankPage) {
  SchemeJob j = job(275, 2048);
  j.bad_blocks[1] = {5, 1976, 2040, 2047};
  SchemeHarness h(j);
  ASSERT_EQ(h.start(), 0);
  EXPECT_EQ(h.scheme()->NumBlocksProgGet(), 1978u);
  const std::vector<u8> head = {0x81, 0x92, 0xA5, 0xA7, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x07, 0xFC, 0x00, 0x00,
                                0x00, 0x05, 0x00, 0x00, 0x07, 0xFE, 0x00, 0x00, 0x07, 0xB8, 0x00, 0x00, 0x07, 0xFD};
  const auto main = main_area(head, 2048);
  for (u32 block : {1976u, 1977u}) {
    const auto d = h.page(block, 0);
    ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
    EXPECT_EQ(hex(bytes(d.data[1], 2048)), hex(main)) << "block " << block;
    EXPECT_EQ(hex(bytes(d.data[1] + 2048, 64)), hex(bch_spare(main, 64, &BBMgrRBALGE25::SectorParity)));
    // A socket without bad blocks: 0 bad blocks, redirect 2047, no pairs.
    EXPECT_EQ(hex(bytes(d.data[0], 12)), "81 92 A5 A7 00 00 00 00 00 00 07 FF");
  }
  // Pages 1 on of both table blocks: the blank page, the same for all sockets.
  const auto blank = h.page(1977, 1);
  ASSERT_EQ(blank.mode, BadBlockMgr::DATA_MODE_SHARED);
  EXPECT_EQ(hex(bytes(blank.data[0], 2048)), hex(std::vector<u8>(2048, 0)));
  for (u32 i = 0; i < 4; ++i) {
    EXPECT_EQ(hex(bytes(blank.data[0] + 2048 + 16 * i, 9)), hex(std::vector<u8>(9, 0xFF)));
    EXPECT_EQ(hex(bytes(blank.data[0] + 2048 + 16 * i + 9, 7)), hex(kZeroSectorBch14)) << "sector " << i;
  }
  // An image block: the image window's page.
  const auto img = h.page(5, 1);
  EXPECT_EQ(img.mode, BadBlockMgr::DATA_MODE_SHARED);
  EXPECT_EQ(h.window_offset(img.data[0]), std::size_t(5 * 2 + 1) * 2112);
  EXPECT_EQ(h.translate(5)[1], 2046u);
}

TEST(RbaPages, Rbalge22On4096Blocks) {
  SchemeJob j = job(280, 4096);
  j.bad_blocks[2] = {5, 3952, 4088, 4095};
  SchemeHarness h(j);
  ASSERT_EQ(h.start(), 0);
  EXPECT_EQ(h.scheme()->NumBlocksProgGet(), 3954u);
  const auto d = h.page(3952, 0);
  EXPECT_EQ(hex(bytes(d.data[2], 36)), "81 92 A5 A7 00 00 00 02 00 00 0F FC 00 00 00 05 00 00 0F FE 00 00 0F 70 "
                                        "00 00 0F FD 00 00 00 00 00 00 00 00");
  EXPECT_EQ(h.translate(3952)[2], 3953u);
  EXPECT_EQ(h.translate(3953)[2], 3967u);
}

TEST(RbaPages, FixedLayoutsRefuseThisDevice) {
  for (u32 id : {275u, 280u}) {
    SchemeHarness h(job(id));
    h.construct();
    const HostError e = error_of([&] { h.initialize(); });
    EXPECT_EQ(e.code, 553u) << id;
    EXPECT_EQ(e.text, "RBA area exceeds device size.") << id;
    EXPECT_EQ(e.file, id == 275 ? "BBMgrRBALGE25.cpp" : "BBMgrRBALGE22.cpp");
  }
}

TEST(RbaPages, Rbalge25TableAreaWithoutTwoGoodBlocksEndsTheJob) {
  SchemeJob j = job(275, 2048);
  j.bad_blocks[0] = {1976, 1977, 1978, 1979, 1980, 1981, 1982};
  SchemeHarness h(j);
  h.initialize();
  const HostError e = error_of([&] { h.power_up(); });
  EXPECT_EQ(e.code, 553u);
  EXPECT_EQ(e.text, ".");
}

TEST(RbaPages, Rbalge14InterleavedTableAndBlankPage) {
  SchemeJob j = job(277);
  j.bad_blocks[3] = {7, 1023};
  j.features["Check BB Marker In DataFile"] = 0;
  SchemeHarness h(j);
  ASSERT_EQ(h.start(), 0);
  EXPECT_EQ(h.scheme()->NumBlocksProgGet(), 960u);
  const auto d = h.page(959, 0);
  ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
  std::vector<u8> page(2112, 0);
  const std::vector<u8> table = {0xA6, 0xA5, 0x92, 0x81, 0x02, 0x00, 0x00, 0x00, 0xFD, 0x03,
                                 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0xFE, 0x03, 0x00, 0x00};
  std::copy(table.begin(), table.end(), page.begin());
  for (u32 i = 0; i < 4; ++i) {
    std::memset(page.data() + 528 * i + 512, 0xFF, 16);
    BBMgrRBALGE14::Calculate_ECC(page.data() + 528 * i, page.data() + 528 * i + 512);
  }
  EXPECT_EQ(hex(bytes(d.data[3], 2112)), hex(page));
  const auto blank = h.page(959, 1);
  ASSERT_EQ(blank.mode, BadBlockMgr::DATA_MODE_SHARED);
  for (u32 i = 0; i < 4; ++i) {
    EXPECT_EQ(hex(bytes(blank.data[0] + 528 * i, 512)), hex(std::vector<u8>(512, 0)));
    EXPECT_EQ(hex(bytes(blank.data[0] + 528 * i + 512, 16)),
              "FF FF FF FF FF FF 83 5D 1B FB F9 E3 C5 0A D1 CA") << "sector " << i;
  }
}

TEST(RbaPages, Rbalge14TableBytesCrossIntoTheNextSector) {
  // 63 pairs: table bytes 512 on lie in sector 1's data, after its 16-byte chunk.
  SchemeJob j = job(277);
  j.params.BlkBadMax = 64;
  for (u32 b = 100; b < 163; ++b) j.bad_blocks[0].push_back(b);
  SchemeHarness h(j);
  ASSERT_EQ(h.start(), 0);
  const u8* p = h.page(959, 0).data[0];
  // Pair 62 (the 63rd) starts at table byte 12 + 8 * 62 = 508: bad block 162 at 508-511, its replacement 961 at 528-531.
  EXPECT_EQ(hex(p + 508, 4), "A2 00 00 00");
  EXPECT_EQ(hex(p + 512, 6), "FF FF FF FF FF FF");
  EXPECT_EQ(hex(p + 528, 4), "C1 03 00 00");
}

TEST(RbaPages, Rbalge14MarkArrayBuiltButNotHandedOver) {
  struct Case {
    u8 width;
    u32 code_at;
    u16 code;
  };
  for (const Case c : {Case{8, 48, 3}, Case{16, 24, 1}}) {
    SchemeHarness h(job(277, 1024, 2048, 64, c.width));
    h.initialize();
    auto* s = dynamic_cast<BBMgrRBALGE14*>(h.scheme());
    ASSERT_NE(s->m_pSpecialBBmark, nullptr);
    for (u32 i = 0; i < 50; ++i) {
      const u16 want = i == c.code_at ? c.code : i == c.code_at + 1 ? 15 : 0;
      EXPECT_EQ(s->m_pSpecialBBmark[i], want) << "width " << int(c.width) << " code " << i;
    }
    EXPECT_EQ(s->HasSpecialBBmark(), 0);
    EXPECT_EQ(s->GetSpecialBBmark(), nullptr);
  }
  SchemeHarness wide(job(277, 1024, 2048, 64, 32));
  wide.construct();
  const HostError e = error_of([&] { wide.initialize(); });
  EXPECT_EQ(e.code, 553u);
  EXPECT_EQ(e.text, "device data width specified niether 16 nor 8!?");
}

TEST(RbaPages, BcmPageOnlyPage0IsTheSchemes) {
  SchemeJob j = job(193);
  j.bad_blocks[0] = {5, 1023};
  SchemeHarness h(j);
  ASSERT_EQ(h.start(), 0);
  EXPECT_EQ(h.scheme()->NumBlocksProgGet(), 994u);
  const std::vector<u8> head = {0x81, 0x92, 0xA5, 0xA7, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x03, 0xFD,
                                0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x03, 0xFE, 0, 0, 0, 0, 0, 0, 0, 0};
  const auto main = main_area(head, 2048);
  for (u32 block : {960u, 991u}) {
    const auto d = h.page(block, 0);
    ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
    EXPECT_EQ(hex(bytes(d.data[0], 2048)), hex(main));
    const auto spare = bch_spare(main, 64, &BBMgrRBA4BCM::SectorParity);
    EXPECT_EQ(hex(bytes(d.data[0] + 2048, 64)), hex(spare));
    EXPECT_EQ(hex(spare.data() + 16 + 9, 7), "09 2F 23 D9 17 CE F6");
    // Page 1 of a table block is the image's.
    const auto img = h.page(block, 1);
    EXPECT_EQ(img.mode, BadBlockMgr::DATA_MODE_SHARED);
    EXPECT_EQ(h.window_offset(img.data[0]), std::size_t(block * 2 + 1) * 2112);
  }
}

TEST(RbaPages, BcmLargePagesMoveThePrimaryTable) {
  SchemeJob j = job(193, 2048, 4096, 128);
  j.bad_blocks[1] = {7};
  SchemeHarness h(j);
  ASSERT_EQ(h.start(), 0);
  auto* s = dynamic_cast<RbaMember*>(h.scheme());
  EXPECT_EQ(s->m_usRBAStart, 1984u);
  EXPECT_EQ(s->m_usBBTBlk, 1968u);
  EXPECT_EQ(s->m_usBBTDupBlk, 1983u);
  EXPECT_EQ(h.translate(7)[1], 2047u);
  const auto d = h.page(1968, 0);
  EXPECT_EQ(hex(bytes(d.data[1], 20)), "81 92 A5 A7 00 00 00 01 00 00 07 FE 00 00 00 07 00 00 07 FF");
  // Eight sectors, each with its code.
  const auto main = bytes(d.data[1], 4096);
  EXPECT_EQ(hex(bytes(d.data[1] + 4096, 128)), hex(bch_spare(main, 128, &BBMgrRBA4BCM::SectorParity)));
}

TEST(RbaPages, HyundaiSixteenBitTablePage) {
  SchemeJob j = job(218);
  j.bad_blocks[2] = {5, 1021};
  SchemeHarness h(j);
  ASSERT_EQ(h.start(), 0);
  EXPECT_EQ(h.scheme()->NumBlocksProgGet(), 1024u);
  std::vector<u8> page(2112, 0xFF);
  const std::vector<u8> head = {0x81, 0x7E, 0x02, 0x00, 0x05, 0x00, 0xFC, 0x03, 0xFD, 0x03, 0x00, 0x00};
  std::copy(head.begin(), head.end(), page.begin());
  page[2048 + 6] = 0x33;
  page[2048 + 7] = 0xFF;
  page[2048 + 8] = 0xC3;
  for (u32 block : {1022u, 1023u}) {
    const auto d = h.page(block, 0);
    ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
    EXPECT_EQ(hex(bytes(d.data[2], 2112)), hex(page)) << "block " << block;
    EXPECT_EQ(hex(bytes(d.data[0], 4)), "81 7E 00 00");
  }
  EXPECT_EQ(h.page(1022, 1).mode, BadBlockMgr::DATA_MODE_SHARED);
}

TEST(RbaPages, HyundaiShortSpareTakesTheFirstBytesOfTheLayout) {
  SchemeJob j = job(218, 1024, 512, 16);
  j.bad_blocks[0] = {9};
  SchemeHarness h(j);
  ASSERT_EQ(h.start(), 0);
  const u8* p = h.page(1023, 0).data[0];
  std::vector<u8> main(512, 0xFF);
  const std::vector<u8> head = {0x81, 0x7E, 0x01, 0x00, 0x09, 0x00, 0xFD, 0x03};
  std::copy(head.begin(), head.end(), main.begin());
  EXPECT_EQ(hex(p, 512), hex(main));
  u8 code[3];
  BBMgrHYUNDAI::Calculate_ECC(main.data(), code);
  EXPECT_EQ(hex(p + 512, 16), "FF FF FF FF FF FF " + hex(code, 3) + " FF FF FF FF FF FF FF");
}

// A socket whose pairs would pass the page's table space is failed; the page
// keeps inside its buffer.
TEST(RbaPages, PairsBeyondTheMainAreaFailTheSocket) {
  struct Case {
    u32 id;
    u32 blocks;
  };
  for (const Case c : {Case{280, 4096}, Case{277, 1024}}) {
    SchemeJob j = job(c.id, c.blocks, 512, 16);
    j.params.BlkBadMax = 64;
    for (u32 b = 100; b < 163; ++b) j.bad_blocks[1].push_back(b);  // 63 pairs: 12 + 504 > 512
    for (u32 b = 100; b < 162; ++b) j.bad_blocks[2].push_back(b);  // 62 pairs fit exactly
    SchemeHarness h(j);
    ASSERT_EQ(h.start(), 0) << c.id;
    EXPECT_EQ(h.failed_sockets(), 0x2) << c.id;
    const auto& log = h.event_log();
    EXPECT_NE(std::find(log.begin(), log.end(), skip_family::kListTooLongText), log.end()) << c.id;
    EXPECT_EQ(h.vhost().problems(), std::vector<std::string>{}) << c.id;
  }
}

TEST(RbaPages, ProgramSets) {
  struct Case {
    u32 id;
    std::vector<u32> on;   // blocks in the program set
    std::vector<u32> off;  // blocks out of it
  };
  const std::vector<Case> cases = {
      {277, {0, 958, 959}, {960, 1000, 1023}},
      {193, {0, 959, 960, 990, 991}, {992, 1010, 1023}},
      {218, {0, 1001, 1022, 1023}, {1002, 1010, 1021}},
  };
  for (const auto& c : cases) {
    SchemeHarness h(job(c.id));
    h.initialize();
    for (u32 b : c.on) EXPECT_TRUE(h.vhost().BlockFlagGet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b)) << c.id << " block " << b;
    for (u32 b : c.off) EXPECT_FALSE(h.vhost().BlockFlagGet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b)) << c.id << " block " << b;
    u32 applies = 0;
    for (const auto& call : h.vhost().flag_calls()) applies += call.apply;
    EXPECT_EQ(applies, 2u) << c.id;
    EXPECT_TRUE(h.vhost().flag_calls().back().apply) << c.id;
  }
  SchemeHarness h(job(275, 2048));
  h.initialize();
  for (u32 b : {0u, 1975u, 1976u, 1977u}) EXPECT_TRUE(h.vhost().BlockFlagGet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b)) << b;
  for (u32 b : {1978u, 1983u, 1984u, 2047u}) EXPECT_FALSE(h.vhost().BlockFlagGet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b)) << b;
}

TEST(RbaPages, HostMemoryRefusedAndRepeatedInitialize) {
  for (u32 id : {275u, 277u, 193u, 218u}) {
    const u32 blocks = id == 275 ? 2048 : 1024;
    bool blank_text = false;
    for (u32 n = 1; n < 16; ++n) {
      SchemeJob j = job(id, blocks);
      j.membuf_fail_from = n;
      SchemeHarness h(j);
      h.construct();
      const HostError e = error_of([&] { h.initialize(); });
      if (e.code == 0) break;
      EXPECT_EQ(e.code, 553u) << id << " call " << n;
      blank_text |= e.text == "No enough space for malloc m_PBankpage.";
      if (e.text != "No enough space for malloc m_PBankpage.") {
        EXPECT_EQ(e.text, RbaMember::kNoMemoryText) << id << " call " << n;
      }
    }
    EXPECT_EQ(blank_text, id == 277) << id;

    // A second Initialize takes no new buffers; the destructor gives all back.
    SchemeHarness h(job(id, blocks));
    h.initialize();
    const std::size_t live = h.vhost().live_buffers();
    h.scheme()->Initialize();
    EXPECT_EQ(h.vhost().live_buffers(), live) << id;
    h.destroy();
    EXPECT_EQ(h.vhost().check_leaks(), 0u) << id;
  }
}

}  // namespace

namespace {

TEST(RbaPages, TracesAndRepeatedInitializeOfTheOtherSchemes) {
  struct Case {
    u32 id;
    std::string dtor;
  };
  const std::vector<Case> cases = {{275, "BBMgrRBALGE25: dtor\n"}, {280, "BBMgrRBALGE25: dtor\n"},
                                   {277, "BBMgrRBALGE14: dtor\n"}, {193, "BBMgrRBA4BCM: dtor\n"},
                                   {218, "BBMgrHYUNDAI: dtor\n"},  {174, "BadBlockMgr: dtor\n"},
                                   {148, "BBMgr_MTK_WSP: dtor\n"}};
  for (const auto& c : cases) {
    SchemeJob j = job(c.id, c.id == 280 ? 4096 : c.id == 275 ? 2048 : 1024);
    j.features = {{"Bad Block Table Size", 20}, {"Bit Mask Table Size", 128}};
    j.bad_blocks[0] = {5};
    SchemeHarness h(j);
    ASSERT_EQ(h.start(), 0) << c.id;
    const std::size_t live = h.vhost().live_buffers();
    h.scheme()->Initialize();
    EXPECT_EQ(h.vhost().live_buffers(), live) << c.id;
    ASSERT_EQ(h.power_up(), 0) << c.id;
    h.destroy();
    EXPECT_NE(h.debug_text().find(c.dtor), std::string::npos) << c.id;
    EXPECT_EQ(h.vhost().check_leaks(), 0u) << c.id;
  }
  SchemeJob j = job(193);
  SchemeHarness h(j);
  ASSERT_EQ(h.start(), 0);
  const std::string debug = h.debug_text();
  EXPECT_NE(debug.find("=========== Bad Block Information Page View ===================\n"
                       "0x       0h :  81 92 A5 A7  0  0  0  0  0  0  3 FF  0  0  0  0\n"),
            std::string::npos);
  EXPECT_NE(debug.find("============Bad Block ReAlocate Debug Log============\nSOCKET = 0\n"), std::string::npos);
}

// MapBlocks opens with its name, every socket's bad-block count and the RBA start.
TEST(RbaPages, MapBlocksOpeningTraces) {
  struct Case {
    u32 id;
    u32 blocks;
    const char* rba_start;
  };
  const Case cases[] = {{277, 1024, "m_usRBAStart#960\n"}, {275, 2048, "m_usRBAStart#1984\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    SchemeJob j = job(c.id, c.blocks);
    j.bad_blocks[0] = {5};
    j.bad_blocks[2] = {7, 300};
    SchemeHarness h(j);
    ASSERT_EQ(h.start(), 0);
    std::string want = "MapBlocks()\nBadBlockNum[0] = 1\nBadBlockNum[1] = 0\nBadBlockNum[2] = 2\nBadBlockNum[3] = 0\n";
    want.append(c.rba_start);
    EXPECT_NE(h.debug_text().find(want), std::string::npos) << h.debug_text().substr(0, 2000);
  }
}

}  // namespace
