// Schemes 206, 208 and 263: the FlashFX 3.3 header blocks searched from the
// top per socket, the replacements counted down past them, the "dBBM5.00"
// header with its CRC-32, and the BCM5892 and Tera spare areas.
#include <gtest/gtest.h>

#include <cstring>

#include "VirtualHost.h"
#include "bbm/SkipFamily.h"
#include "bbm/fsimage/BBMgrDatalight_v33.h"
#include "bbm/fsimage/BBMgrDatalight_v33_BCM5892.h"
#include "bbm/fsimage/BBMgr_Datalight_FlashFX_Tera.h"
#include "common/e2e_support.h"
#include "fsimage/flashfx_reference.h"
#include "bbm/skip_test_util.h"

using namespace skip_test;
using flashfx_ref::Header;
using flashfx_ref::header_bytes;

namespace {

constexpr u32 kTop = 0x10000000u;

// ---- codes ------------------------------------------------------------------

TEST(FlashFx33Codes, NandCalcSwEccAndCrcKnownAnswers) {
  struct Row {
    const char* name;
    std::vector<std::pair<u32, u8>> bytes;
    u8 fill;
    std::array<u8, 3> group;
  };
  const std::vector<Row> rows = {
      {"all FF", {}, 0xFF, {0xFF, 0xFF, 0xFF}},
      {"byte 0 = 01", {{0, 0x01}}, 0x00, {0xFF, 0x0F, 0x00}},
      {"byte 511 = 80", {{511, 0x80}}, 0x00, {0x00, 0xF0, 0xFF}},
  };
  for (const Row& r : rows) {
    std::vector<u8> chunk(512, r.fill);
    for (const auto& [at, v] : r.bytes) chunk[at] = v;
    u8 g[3];
    flashfx::SwEccGroup(chunk.data(), g);
    EXPECT_EQ((std::array<u8, 3>{g[0], g[1], g[2]}), r.group) << r.name;
  }
  // Bytes that all differ, against the code's definition bit by bit.
  std::vector<u8> chunk(512);
  for (u32 i = 0; i < 512; ++i) chunk[i] = static_cast<u8>(i * 53 + 7);
  u32 want = 0;
  const auto par = [](u32 x) { return static_cast<u32>(__builtin_popcount(x) & 1); };
  for (u32 i = 0; i < 512; ++i) {
    const u32 x = chunk[i];
    want ^= par(x & 0xAA) << 0 ^ par(x & 0xCC) << 1 ^ par(x & 0xF0) << 2;
    want ^= par(x & 0x55) << 12 ^ par(x & 0x33) << 13 ^ par(x & 0x0F) << 14;
    if (par(x)) {
      for (u32 k = 0; k <= 8; ++k) want ^= ((i >> k) & 1) << (3 + k);
      want ^= ((~i) & 1) << 15;
      for (u32 k = 1; k <= 8; ++k) want ^= ((~i >> k) & 1) << (15 + k);
    }
  }
  EXPECT_EQ(flashfx::NANDCalcSwEcc(chunk.data(), 512), want);

  const char* nine = "123456789";
  EXPECT_EQ(flashfx::HeaderCrc32(reinterpret_cast<const u8*>(nine), 9), 0xCBF43926u);
  EXPECT_EQ(flashfx::HeaderCrc32(chunk.data(), 512), flashfx_ref::crc32(chunk.data(), 512));
}

// ---- header blocks, replacements and slots ---------------------------------------

struct HeaderCase {
  const char* name;
  std::vector<u32> bad;  // socket index 1; the others are clean
  std::map<std::string, u32> features;
  u32 header, next;
  std::vector<std::pair<u32, u32>> replaced;
  std::vector<std::pair<u32, u32>> slots;  // besides the two header slots
  const char* failed_text = nullptr;       // socket index 1 failed with it
  u32 reserve = 24;
};

std::vector<u32> blocks(u32 first, u32 last) {
  std::vector<u32> v;
  for (u32 b = first; b <= last; ++b) v.push_back(b);
  return v;
}

void check_header_case(u32 id, const HeaderCase& c, u32 logicalHeader) {
  SCOPED_TRACE(c.name);
  SchemeJob job = job_for(id, Lists{{{}, c.bad, {}, {}}});
  job.features = c.features;
  if (id == 263) job.features["ECC store from"] = 8;
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  auto* m = static_cast<FlashFxHeaderMgr*>(h.scheme());
  EXPECT_EQ(m->m_blk_bad_max, c.reserve);
  EXPECT_EQ(m->m_HeaderPhyBlock[1], c.header);
  EXPECT_EQ(m->m_HeaderPhyBlockNext[1], c.next);
  EXPECT_EQ(h.translate(logicalHeader)[1], c.header);
  for (auto [bad, repl] : c.replaced) EXPECT_EQ(h.translate(bad)[1], repl) << "block " << bad;
  if (c.failed_text) {
    EXPECT_EQ(h.failed_sockets(), 0x2);
    EXPECT_TRUE(logged(h, c.failed_text)) << c.failed_text;
    for (u32 b : c.bad) {
      if (b < 1000) {
        EXPECT_EQ(h.translate(b)[1], b) << "a failed socket keeps its blocks in place";
      }
    }
  } else {
    EXPECT_EQ(h.failed_sockets(), 0x0);
  }
  Header want{0, 1024, c.reserve + 2, c.next, c.slots};
  want.slots.push_back({1024 - c.header, c.header | kTop});
  want.slots.push_back({1024 - c.next, c.next | kTop});
  EXPECT_TRUE(same_bytes(m->m_pHeaderBuf[1], header_bytes(want), "socket 3 header"));
  // Clean sockets: the two top blocks.
  const u32 D = 1024;
  const u32 top = id == 263 ? D - 1 : D - 2, below = id == 263 ? D - 2 : D - 1;
  Header clean{0, 1024, c.reserve + 2, below, {{D - top, top | kTop}, {D - below, below | kTop}}};
  EXPECT_TRUE(same_bytes(m->m_pHeaderBuf[3], header_bytes(clean), "socket 1 header"));
}

TEST(FlashFx33Scheme, HeaderBlocksReplacementsAndSlots) {
  std::vector<HeaderCase> cases = {
      {"no bad block", {}, {}, 1022, 1023, {}, {}},
      {"top block bad", {1023}, {}, 1021, 1022, {}, {{1, 1023}}},
      {"user block 10 bad", {10}, {}, 1022, 1023, {{10, 1021}}, {{3, 10}}},
      {"user and top bad blocks", {10, 20, 1010, 1023}, {}, 1021, 1022, {{10, 1020}, {20, 1019}},
       {{1, 1023}, {4, 10}, {5, 20}, {14, 1010}}},
      {"BB: max allowed 10", {10}, {{"BB: max allowed", 10}}, 1022, 1023, {{10, 1021}}, {{3, 10}}, nullptr, 10},
      {"BB: max allowed at the device size is ignored", {}, {{"BB: max allowed", 1024}}, 1022, 1023, {}, {}},
      // Every top block bad down to the boundary: no next header block.
      {"top pattern: blocks 1001-1023 bad", blocks(1001, 1023), {}, 999, 1000, {}, {},
       "FAILED to found m_HeaderPhyBlockNext at dut1"},
  };
  HeaderCase limit{"exactly the limit: 22 user blocks", blocks(100, 121), {}, 1022, 1023, {}, {}};
  for (u32 i = 0; i < 22; ++i) {
    limit.replaced.push_back({100 + i, 1021 - i});
    limit.slots.push_back({3 + i, 100 + i});
  }
  cases.push_back(limit);
  // Mend: the 23rd replacement would be block 999, which also holds image data.
  cases.push_back({"one over: 23 user blocks", blocks(100, 122), {}, 1022, 1023, {}, {},
                   "FAILED to found a replacement block at dut1"});
  for (const auto& c : cases) check_header_case(206, c, 1022);
}

// Both header searches failing on one socket post both lines, in search order.
TEST(FlashFx33Scheme, BothHeaderSearchesFail) {
  std::vector<u32> bad = blocks(1001, 1023);
  bad.insert(bad.begin(), 999);  // the header search from 999 falls below the reserved area too
  SchemeHarness h(job_for(206, Lists{{{}, bad, {}, {}}}));
  ASSERT_EQ(h.start(), 0);
  std::vector<std::string> lines;
  for (const auto& l : h.event_log()) {
    if (l.rfind("FAILED to found", 0) == 0) lines.push_back(l);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"FAILED to found m_HeaderPhyBlockNext at dut1",
                                             "FAILED to found m_HeaderPhyBlock at dut1"}));
  ASSERT_EQ(h.miscompares().size(), 2u);
  for (const auto& m : h.miscompares()) {
    EXPECT_EQ(m.op, 6u);
    EXPECT_EQ(m.mask, 0x2);
  }
  EXPECT_EQ(h.failed_sockets(), 0x2);
}

TEST(FlashFx33Scheme, HeaderFieldsSerialAndProgramSet) {
  SchemeJob job = job_for(206);
  job.features["Serial Number"] = 0x12345678;
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  auto* m = static_cast<FlashFxHeaderMgr*>(h.scheme());
  const std::vector<u8> fields = {'d',  'B',  'B',  'M',  '5',  '.',  '0',  '0',  0x78, 0x56, 0x34, 0x12, 0x0C, 0x00, 0x00,
                                  0x00, 0x40, 0x00, 0x0B, 0x00, 0x1A, 0x00, 0x00, 0x00, 0xE6, 0x03, 0x00, 0x00, 0x1A, 0x00,
                                  0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0xFF, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  EXPECT_TRUE(same_bytes(m->m_pHeaderBuf[0], fields, "header fields"));
  EXPECT_EQ(m->m_HeaderSize, 152u);
  EXPECT_EQ(skip_family::GetLe32(m->m_pHeaderBuf[0] + 48), 0x100003FFu);
  for (u32 b = 1000; b < 1024; ++b)
    EXPECT_EQ(h.vhost().BlockFlagGet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b), b == 1022) << "block " << b;
  EXPECT_TRUE(h.vhost().BlockFlagGet(FlashProgAPI::BLOCK_FLAG_PROGRAM, 999));
  EXPECT_EQ(h.scheme()->NumBlocksProgGet(), 1024u);
  EXPECT_TRUE(logged(h, "Please note the blocks from #1000 to #1023 of data file will be truncated as this is bad "
                        "block reserved area!\n"));
  EXPECT_TRUE(logged(h, "Please NOTE that LOAD FROM MASTER with this BBM might cannot work!\n"));
  h.translate(1022);
  EXPECT_NE(h.debug_text().find("HEADER was programmed to phical block for [0~3]: #1022, #1022, #1022, #1022\n"),
            std::string::npos);
  EXPECT_NE(h.debug_text().find("m_blk_bad_max = 0x18 m_ReservedAreaBlocks = 0x1A\n"), std::string::npos);
  EXPECT_NE(h.debug_text().find("Serial Number = 0x12345678\n"), std::string::npos);
}

// A short image (16 blocks): the header goes to logical block 14 and its page
// 0 keeps the image's spare bytes; every other page is the image's.
TEST(FlashFx33Scheme, HeaderPageOfAShortImage) {
  SchemeJob job = job_for(206, Lists{{{3}, {}, {}, {1023}}}, 16);
  job.image = e2e::TestImage(16);
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  EXPECT_TRUE(logged(h, "WARNNING!!!!Only #16 blocks had been supported by the algo while this chips has #1024 blocks, "
                        "Please note the block#14th within your data file have to be empty, otherwise this BBM CANNOT "
                        "work properly!\n"));
  auto* m = static_cast<FlashFxHeaderMgr*>(h.scheme());
  const auto d = h.page(14, 0);
  ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
  for (int s = 0; s < 4; ++s) {
    std::vector<u8> want(job.image.begin() + e2e::At(14, 0), job.image.begin() + e2e::At(14, 1));
    std::memset(want.data(), 0xFF, 2048);
    std::memcpy(want.data(), m->m_pHeaderBuf[s], 152);
    EXPECT_TRUE(same_bytes(d.data[s], want, "socket index " + std::to_string(s)));
  }
  EXPECT_EQ(h.translate(14), (std::array<u32, 4>{1022, 1022, 1022, 1021}));
  EXPECT_EQ(h.translate(3)[0], 1021u);
  EXPECT_EQ(h.page(14, 1).mode, BadBlockMgr::DATA_MODE_SHARED);
  EXPECT_EQ(h.window_offset(h.page(14, 1).data[0]), std::size_t(e2e::At(14, 1)));
}

TEST(FlashFx33Scheme, SixteenBitBusExchangesTheHeadersBytePairs) {
  SchemeHarness h(flashfx_ref::wide_job(206));
  ASSERT_EQ(h.start(), 0);
  auto* m = static_cast<FlashFxHeaderMgr*>(h.scheme());
  std::vector<u8> want = header_bytes({0, 1024, 26, 1023, {{1, 1023 | kTop}, {2, 1022 | kTop}}});
  flashfx_ref::swap_pairs(want);
  EXPECT_TRUE(same_bytes(m->m_pHeaderBuf[0], want, "16-bit header"));
  EXPECT_EQ(m->m_pHeaderBuf[0][0], 0x42);
  EXPECT_EQ(m->m_pHeaderBuf[0][1], 0x64);
}

TEST(FlashFx33Scheme, Traces) {
  SchemeHarness h(job_for(206));
  h.start();
  h.destroy();
  EXPECT_NE(h.debug_text().find("BBMgrDatalight_v33: dtor\n"), std::string::npos);
  SchemeHarness b(job_for(208));
  b.start();
  b.destroy();
  for (const char* t : {"BBMgrDatalight_v33_BCM5892 construct\n", "BBMgrDatalight_v33_BCM5892 Initialize()\n",
                        "BBMgrDatalight_v33_BCM5892 Destruct()\n", "BBMgrDatalight_v33: dtor\n"})
    EXPECT_NE(b.debug_text().find(t), std::string::npos) << t;
  SchemeJob tera = job_for(263);
  tera.features["ECC store from"] = 16;
  SchemeHarness t(tera);
  t.start();
  t.destroy();
  EXPECT_NE(t.debug_text().find("BBMgr_Datalight_FlashFX_Tera: dtor\n"), std::string::npos);
  EXPECT_NE(t.debug_text().find("m_ECCStoreFrom_Byte = 10\n"), std::string::npos);
}

TEST(FlashFx33Scheme, NoHostMemory) {
  for (u32 id : {206u, 208u, 263u}) {
    SchemeJob job = job_for(id);
    job.features["ECC store from"] = 8;
    job.membuf_fail_from = 1;
    SchemeHarness h(job);
    h.construct();
    const HostError e = error_of([&] { h.initialize(); });
    EXPECT_EQ(e.code, 553u) << id;
    EXPECT_EQ(e.text, "NO enough memory gotten\n") << id;
  }
}

TEST(FlashFx33Scheme, ImagesWithoutAPlaceForTheHeaderAreRefused) {
  SchemeJob one = job_for(206, {}, 1);
  SchemeJob big = job_for(206, {}, 1025);
  expect_init_errors({{"one image block", one, "Image blks too few for the header"},
                      {"image past the device", big, "Image blks exceed device blks"}});
}

// The engine initialises again at every job step: the same pages follow.
TEST(FlashFx33Scheme, ASecondInitializeBuildsTheSamePages) {
  for (u32 id : {76u, 206u}) {
    SchemeHarness h(job_for(id, Lists{{{5}, {}, {}, {}}}));
    ASSERT_EQ(h.start(), 0);
    const u32 block = id == 76 ? 1000 : 1022;
    const std::vector<u8> first(h.page(block, 0).data[0], h.page(block, 0).data[0] + kPageBytes);
    h.initialize();
    ASSERT_EQ(h.power_up(), 0);
    EXPECT_TRUE(same_bytes(h.page(block, 0).data[0], first, "scheme " + std::to_string(id)));
    EXPECT_EQ(h.translate(5)[0], 1021u);
  }
}

// ---- 208: the BCM5892 spare area --------------------------------------------------

// The expected header page spare bytes of scheme 208 over `page` (image spare
// bytes in place): tag, groups at F, tag-area code.
std::vector<u8> bcm_page(std::vector<u8> page, u32 M, u32 F) {
  u8* spare = page.data() + M;
  const u32 n = M / 512;
  if (M == 512) {
    const u8 tag[5] = {0x42, 0x64, 0xD9, 0x12, 0x0F};
    std::memcpy(spare, tag, 5);
  } else {
    const u8 tag[5] = {0x0F, 0x42, 0x64, 0xD9, 0x12};
    std::memcpy(spare + 1, tag, 5);
  }
  for (u32 k = 0; k < n; ++k) flashfx::SwEccGroup(page.data() + 512 * k, spare + F + 3 * k);
  std::vector<u8> area(512, 0xFF);
  std::memcpy(area.data(), spare, M == 512 ? 8 : 32);
  u8 g[3];
  flashfx::SwEccGroup(area.data(), g);
  spare[F + 3 * n] = g[0];
  spare[F + 3 * n + 1] = static_cast<u8>(g[1] >> 4 | (g[2] & 0x0F) << 4);
  return page;
}

TEST(FlashFx33Bcm5892, HeaderPageSpareArea) {
  struct Row {
    const char* name;
    u32 main, spare;
    std::map<std::string, u32> features;
    u32 F;
    const char* warning;
  };
  const std::vector<Row> rows = {
      {"2,048 + 64 defaults", 2048, 64, {}, 32, nullptr},
      {"512 + 16 defaults", 512, 16, {}, 8, nullptr},
      {"ECC store from 50", 2048, 64, {{"ECC store from", 50}}, 50, nullptr},
      // Mend: 51 would put the code's second byte past the page; 50 is the maximum.
      {"ECC store from 51", 2048, 64, {{"ECC store from", 51}}, 32,
       "WARNNING! The value 51 of [ECC store from] is invalid, max #50 allowed\n"},
      {"ECC store from 60", 2048, 64, {{"ECC store from", 60}}, 32,
       "WARNNING! The value 60 of [ECC store from] is invalid, max #50 allowed\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SchemeJob job = job_for(208, Lists{{{}, {5}, {}, {}}}, 16);
    job.params.MainSize = r.main;
    job.params.SpareSize = r.spare;
    job.features = r.features;
    const u32 pageBytes = r.main + r.spare;
    job.image.resize(std::size_t(16) * 64 * pageBytes);
    for (std::size_t i = 0; i < job.image.size(); ++i) job.image[i] = static_cast<u8>(i * 7 + (i >> 11));
    SchemeHarness h(job);
    ASSERT_EQ(h.start(), 0);
    auto* m = static_cast<FlashFxHeaderMgr*>(h.scheme());
    for (int s = 0; s < 4; ++s) {
      std::vector<u8> page(job.image.begin() + std::size_t(14 * 64) * pageBytes,
                           job.image.begin() + std::size_t(14 * 64 + 1) * pageBytes);
      std::memset(page.data(), 0xFF, r.main);
      std::memcpy(page.data(), m->m_pHeaderBuf[s], std::min<u32>(m->m_HeaderSize, r.main));
      const auto want = bcm_page(page, r.main, r.F);
      EXPECT_TRUE(same_bytes(h.page(14, 0).data[s], want, "socket index " + std::to_string(s)));
      EXPECT_TRUE(same_bytes(h.page(14, 0).data[s], want, "again at verify"));
    }
    if (r.warning) {
      EXPECT_TRUE(logged(h, r.warning)) << r.warning;
    }
    EXPECT_TRUE(logged(h, "ECC result store from #" + std::to_string(r.F) + " byte of spare area, 0 based.\n"));
  }
}

TEST(FlashFx33Bcm5892, UnsupportedPageSize) {
  SchemeJob job = job_for(208, {}, 16);
  job.params.MainSize = 4096;
  job.params.SpareSize = 128;
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  const HostError e = error_of([&] { h.page(14, 0); });
  EXPECT_EQ(e.code, 553u);
  EXPECT_EQ(e.text, "Page size note supported yet!\n");
}

// ---- 263: Tera -------------------------------------------------------------------

TEST(FlashFxTera, HeaderOnTheHighestGoodBlock) {
  const std::vector<HeaderCase> cases = {
      {"no bad block", {}, {}, 1023, 1022, {}, {}, nullptr, 20},
      {"top block bad", {1023}, {}, 1022, 1021, {}, {{1, 1023}}, nullptr, 20},
      {"user block 10 bad", {10}, {}, 1023, 1022, {{10, 1021}}, {{3, 10}}, nullptr, 20},
      {"top pattern: 1005-1023 bad", blocks(1005, 1023), {}, 1004, 1003, {}, {},
       "FAILED to found m_HeaderPhyBlock at dut1", 20},
      // Mend: the 19th replacement would fall below the reserved area.
      {"one over: 19 user blocks", blocks(100, 118), {}, 1023, 1022, {}, {},
       "FAILED to found a replacement block at dut1", 20},
  };
  for (const auto& c : cases) check_header_case(263, c, 1023);
  SchemeJob job = job_for(263);
  job.features["ECC store from"] = 8;
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  auto* m = static_cast<FlashFxHeaderMgr*>(h.scheme());
  EXPECT_EQ(m->m_HeaderSize, 136u);
  EXPECT_TRUE(same_bytes(m->m_pHeaderBuf[0] + 36, {0xFE, 0x03, 0x00}, "next header block"));
  for (u32 b = 1004; b < 1024; ++b)
    EXPECT_EQ(h.vhost().BlockFlagGet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b), b == 1023) << "block " << b;
}

TEST(FlashFxTera, HeaderPageSpareArea) {
  for (const u32 main : {2048u, 512u}) {
    SCOPED_TRACE(main);
    const u32 spare = main / 32;
    SchemeJob job = job_for(263, {}, 16);
    job.params.MainSize = main;
    job.params.SpareSize = spare;
    job.features["ECC store from"] = main == 2048 ? 40 : 10;  // the groups overwrite C2 at 44 / 11..12
    const u32 pageBytes = main + spare;
    job.image.resize(std::size_t(16) * 64 * pageBytes);
    for (std::size_t i = 0; i < job.image.size(); ++i) job.image[i] = static_cast<u8>(i * 5 + 3);
    SchemeHarness h(job);
    ASSERT_EQ(h.start(), 0);
    auto* m = static_cast<FlashFxHeaderMgr*>(h.scheme());
    std::vector<u8> want(job.image.begin() + std::size_t(15 * 64) * pageBytes,
                         job.image.begin() + std::size_t(15 * 64 + 1) * pageBytes);
    std::memset(want.data(), 0xFF, main);
    std::memcpy(want.data(), m->m_pHeaderBuf[2], m->m_HeaderSize);
    u8* sp = want.data() + main;
    if (main == 2048) {
      const u8 tag[6] = {0xFF, 0x0F, 0x42, 0x64, 0xD9, 0x12};
      std::memcpy(sp, tag, 6);
      sp[44] = sp[45] = 0xC2;
      for (u32 k = 0; k < 4; ++k) flashfx::SwEccGroup(want.data() + 512 * k, sp + 40 + 3 * k);
    } else {
      const u8 tag[6] = {0x42, 0x64, 0xD9, 0x12, 0x0F, 0xFF};
      std::memcpy(sp, tag, 6);
      sp[11] = sp[12] = 0xC2;
      flashfx::SwEccGroup(want.data(), sp + 10);
    }
    const auto d = h.page(15, 0);
    ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
    EXPECT_TRUE(same_bytes(d.data[2], want, "header page"));
    EXPECT_EQ(h.translate(15)[2], 1023u);
  }
}

TEST(FlashFxTera, RefusedSettings) {
  {
    SchemeHarness h(job_for(263));
    h.construct();
    const HostError e = error_of([&] { h.initialize(); });
    EXPECT_EQ(e.code, 545u);
    EXPECT_EQ(e.text, "<<ECC store from>> missed, check Database !!!");
  }
  // Mend: groups past the spare area are refused (52 + 12 = 64 fits, 53 does not).
  {
    SchemeJob fits = job_for(263);
    fits.features["ECC store from"] = 52;
    SchemeHarness ok(fits);
    EXPECT_EQ(ok.start(), 0);
  }
  SchemeJob over = job_for(263);
  over.features["ECC store from"] = 53;
  expect_init_errors({{"ECC store from 53", over, "ECC store from exceeds the spare area"}});
  SchemeJob big = job_for(263, {}, 16);
  big.params.MainSize = 4096;
  big.params.SpareSize = 128;
  big.features["ECC store from"] = 60;
  SchemeHarness b(big);
  ASSERT_EQ(b.start(), 0);
  EXPECT_EQ(error_of([&] { b.page(15, 0); }).code, 545u);
}

}  // namespace
