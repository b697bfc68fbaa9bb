// Scheme 33 "Samsung GBBM2" and the GBBM2 layout it shares with 28 and 262:
// PCB blocks, replacements from the RBA top and bottom, the signature and map
// pages with their spare areas, the layout checks and the page-size errors.
#include <gtest/gtest.h>

#include "bbm/EccGen.h"
#include "remap/remap_test_util.h"

using namespace remap_test;

namespace {

std::map<std::string, u32> gbbm2_features(u32 rbaStart, u32 rbaBlocks, u32 unlocked, u32 uba = 0) {
  return {{"Unlocked area: Start block", unlocked}, {"RBA area: Number of blocks", rbaBlocks},
          {"RBA area: Start block", rbaStart},      {"UBA area: Start block", uba},
          {"OS: Start block", 0},                   {"OS: Number of blocks", 0}};
}

// The described 2,048-block device (RBA 1984-2047, unlocked area from 13), on
// 512 + 16-byte pages of 8 pages per block.
SchemeJob big_device(u32 id, const Lists& bad = {}) {
  SchemeJob job;
  job.scheme_id = id;
  job.params = geometry(2048, 8, 512, 16, 8);
  job.features = gbbm2_features(1984, 64, 13);
  job.bad_blocks = bad;
  return job;
}

std::vector<u8> signature(u32 bytes, const char* sig, u32 block) {
  std::vector<u8> p(bytes, 0xFF);
  std::memcpy(p.data(), sig, 8);
  p[8] = 1;
  p[9] = 0;
  put16(p, 10, block);
  for (int i = 12; i < 20; ++i) p[i] = 0;
  return p;
}

// The 16 spare bytes of a 512 + 16-byte PCB page: address field (none for
// page 4), FE FF FF, the page's code, 00 00, 0xFF.
void small_spare(std::vector<u8>& p, bool address, u32 value) {
  EccGen3(p.data(), false);
  std::size_t at = 512;
  if (address) {
    p[at++] = u8(value);
    p[at++] = u8(value >> 8);
    p[at++] = u8(value >> 16);
  }
  const u8 f[] = {0xFE, 0xFF, 0xFF, ecc_gen[0], ecc_gen[1], ecc_gen[2], 0, 0};
  std::memcpy(p.data() + at, f, sizeof f);
}

TEST(Gbbm2, PartDeviceWithoutBadBlocks) {
  SchemeHarness h(big_device(33));
  ASSERT_EQ(h.start(), 0);
  auto* m = h.scheme();
  EXPECT_EQ(m->m_blk_bad_max, 61u);
  EXPECT_EQ(m->NumBlocksProgGet(), 1987u);
  EXPECT_EQ(m->NumBlocksReadGet(), 1984u);
  EXPECT_EQ(h.translate(1984), (std::array<u32, 4>{1984, 1984, 1984, 1984}));
  EXPECT_EQ(h.translate(1985)[2], 1985u);
  EXPECT_EQ(h.translate(1986)[3], 2047u);
  EXPECT_EQ(h.translate(7)[0], 7u);
  for (int s = 0; s < 4; ++s) {
    auto p0 = signature(528, "ULOCKPCH", 1985);
    small_spare(p0, true, 1984 * 8);
    EXPECT_TRUE(same_page(socket_page(h, 1984, 0, s), p0, at(s, 1984, 0)));
    EXPECT_TRUE(same_page(socket_page(h, 1984, 1, s), p0, at(s, 1984, 1)));
    EXPECT_TRUE(same_page(socket_page(h, 1984, 2, s), std::vector<u8>(528, 0xFF), at(s, 1984, 2)));
    auto p2 = signature(528, "LOCKPCHD", 2047);
    small_spare(p2, true, 2047 * 8);
    EXPECT_TRUE(same_page(socket_page(h, 1986, 0, s), p2, at(s, 1986, 0)));
    std::vector<u8> map(528, 0xFF);
    map[0] = 0xFE, map[1] = 0xFC, map[2] = 1, map[3] = 0;
    auto unlocked = map;
    small_spare(unlocked, true, 1984 * 8 + 2);
    EXPECT_TRUE(same_page(socket_page(h, 1984, 4, s), unlocked, at(s, 1984, 4)));
    small_spare(map, false, 0);
    EXPECT_TRUE(same_page(socket_page(h, 1986, 7, s), map, at(s, 1986, 7)));
    // PCB block 1 is blank; PCB block 2 pages 2 and 3 are the image's.
    EXPECT_TRUE(same_page(socket_page(h, 1985, 0, s), std::vector<u8>(528, 0xFF), at(s, 1985, 0)));
    EXPECT_TRUE(same_page(socket_page(h, 1986, 3, s), window_page(h, 1986, 3), at(s, 1986, 3)));
  }
  EXPECT_EQ(h.page(1984, 0).mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
  EXPECT_EQ(h.page(1986, 2).mode, BadBlockMgr::DATA_MODE_SHARED);
}

TEST(Gbbm2, PartDeviceWithBadBlocksOnOneSocket) {
  SchemeHarness h(big_device(33, {{{5, 100, 1984, 2047}, {}, {}, {}}}));
  ASSERT_EQ(h.start(), 0);
  EXPECT_EQ(h.translate(1984)[0], 1985u);
  EXPECT_EQ(h.translate(1985)[0], 1986u);
  EXPECT_EQ(h.translate(1986)[0], 2046u);
  EXPECT_EQ(h.translate(5)[0], 2045u);
  EXPECT_EQ(h.translate(100)[0], 1987u);
  EXPECT_EQ(h.translate(5)[1], 5u);
  EXPECT_EQ(h.translate(1986)[1], 2047u);
  auto locked = socket_page(h, 1986, 4, 0);
  EXPECT_EQ((std::vector<u8>(locked.begin(), locked.begin() + 12)),
            (std::vector<u8>{0xFE, 0xFC, 0x01, 0x00, 0x05, 0x00, 0x3D, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}));
  auto unlocked = socket_page(h, 1984, 4, 0);
  EXPECT_EQ((std::vector<u8>(unlocked.begin(), unlocked.begin() + 12)),
            (std::vector<u8>{0xFE, 0xFC, 0x01, 0x00, 0x64, 0x00, 0x03, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}));
  auto p0 = socket_page(h, 1984, 0, 0);
  EXPECT_EQ(p0[10], 0xC2);  // names PCB block 1, 1986
  EXPECT_EQ(p0[11], 0x07);
  auto p2 = socket_page(h, 1986, 0, 0);
  EXPECT_EQ(p2[10], 0xFE);  // names PCB block 2, 2046
}

// Translations per socket for bad-block lists at the edges of the areas:
// RBA 1984-2047 (capacity 61), unlocked area from 13.
TEST(Gbbm2, ReplacementsPerSocket) {
  std::vector<u32> capacity;  // 61 locked-area blocks
  for (u32 b = 1; b <= 12; ++b) capacity.push_back(b);
  for (u32 b = 13; b < 62; ++b) capacity.push_back(b * 10);
  const Lists bad = {{{1, 2, 3}, {12, 13}, {1983, 2046}, capacity}};
  SchemeHarness h(big_device(33, bad));
  ASSERT_EQ(h.start(), 0);
  // Socket 0: a run in the locked area, from the top down.
  EXPECT_EQ(h.translate(1)[0], 2046u);
  EXPECT_EQ(h.translate(3)[0], 2044u);
  // Socket 1: the last locked and the first unlocked block.
  EXPECT_EQ(h.translate(12)[1], 2046u);
  EXPECT_EQ(h.translate(13)[1], 1986u);
  // Socket 2: the last UBA block goes up from PCB block 1, 2046 keeps its number.
  EXPECT_EQ(h.translate(1983)[2], 1986u);
  EXPECT_EQ(h.translate(1986)[2], 2047u);
  // Socket 3: exactly the capacity; the cursors end just apart.
  EXPECT_EQ(h.translate(12)[3], 2035u);
  EXPECT_EQ(h.translate(610)[3], 2034u);
  EXPECT_EQ(h.failed_sockets(), 0);
}

TEST(Gbbm2, SocketRejections) {
  // One more than the capacity: the framework fails the socket.
  std::vector<u32> tooMany;
  for (u32 b = 1; b <= 62; ++b) tooMany.push_back(b);
  SchemeHarness h(big_device(33, {{{}, tooMany, {}, {}}}));
  ASSERT_EQ(h.start(), 0);
  EXPECT_TRUE(logged(h, "To many bad blocks on Skt3, need:63 blocks"));
  EXPECT_EQ(h.miscompares(), (std::vector<MisCompareCall>{fail_call(1)}));
}

TEST(Gbbm2, MapTooSmallFailsTheSocketWithItsIndexPlusOne) {
  SchemeJob job = big_device(33);
  job.features = gbbm2_features(1700, 348, 13);
  std::vector<u32> bad;
  for (u32 b = 20; b < 148; ++b) bad.push_back(b);
  job.bad_blocks[2] = bad;
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  EXPECT_TRUE(logged(h, "Map table is too small for 128 blocks on DUT3 \n"));
  EXPECT_EQ(h.miscompares(), (std::vector<MisCompareCall>{fail_call(2)}));
}

TEST(Gbbm2, LayoutChecks) {
  auto with = [](std::map<std::string, u32> f) {
    SchemeJob job = big_device(33);
    job.features = std::move(f);
    return job;
  };
  auto missing = gbbm2_features(1984, 64, 13);
  missing.erase("OS: Number of blocks");
  SchemeJob x8_1024 = big_device(33);
  x8_1024.params = geometry(2048, 8, 1024, 32, 8);
  SchemeJob shortImage = big_device(33);
  shortImage.params.ImgBlocks = 60;
  expect_init_errors({
      {"not at the end", with(gbbm2_features(1983, 64, 13)), "RBA area is not at the end of the device"},
      {"past the end", with(gbbm2_features(1985, 64, 13)), "RBA area exceeds device size."},
      {"unlocked at RBA", with(gbbm2_features(1984, 64, 1984)), "Start of second partition overlaps with RBA area"},
      {"unlocked below UBA", with(gbbm2_features(1984, 64, 3, 4)), "Start of second partition is below UBA start"},
      {"UBA in RBA", with(gbbm2_features(1984, 64, 13, 1990)), "UBA start block is in RBA area."},
      {"UBA past device", with(gbbm2_features(1984, 64, 13, 2048)), "UBA area exceeds device size."},
      {"missing OS feature", with(missing), "Missing parameter: OS: Number of blocks"},
      {"RBA below 3", with(gbbm2_features(2046, 2, 13)), "RBA area is smaller than the 3 PCB blocks"},
      {"negative data count", shortImage, "Image blks below UBA start and RBA area"},
      {"1,024-word pages on 8 bits", x8_1024, "PCB page layout does not fit the device page"},
  });
}

TEST(Gbbm2, PcbBlocksJoinProgramAndEraseSetsInOneBatch) {
  SchemeJob job = big_device(33);
  SchemeHarness h(job);
  h.initialize();
  const auto& calls = h.vhost().flag_calls();
  std::vector<host::FlagCall> want;
  for (u32 b = 1984; b < 1987; ++b) {
    want.push_back({false, 1, b, true});
    want.push_back({false, 0, b, true});
  }
  want.push_back({true, 0, 0, false});
  ASSERT_EQ(calls.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(calls[i].apply, want[i].apply) << i;
    EXPECT_EQ(calls[i].kind, want[i].kind) << i;
    EXPECT_EQ(calls[i].block, want[i].block) << i;
    EXPECT_EQ(calls[i].on, want[i].on) << i;
  }
  EXPECT_TRUE(logged(h, "m_usRBAStartNo=1984, m_usRBABlkAmount=64"));
  EXPECT_TRUE(logged(h, "m_usUBAStartNo=0"));
  EXPECT_TRUE(logged(h, "m_UnlockedAreaStartBlk=13"));
}

TEST(Gbbm2, SixteenBitPagesSwappedWhenTheHostAsks) {
  SchemeJob job = big_device(33);
  job.params = geometry(2048, 8, 512, 16, 16);
  job.byte_order = false;
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  auto p = socket_page(h, 1984, 0, 1);
  EXPECT_EQ(std::string(p.begin(), p.begin() + 8), "LUCOPKHC");
  EXPECT_EQ(p[10], 0x07);
  EXPECT_EQ(p[11], 0xC1);
  // 512 words on a 16-bit bus: the spare area stays 0xFF.
  for (u32 i = 1024; i < 1056; ++i) EXPECT_EQ(p[i], 0xFF) << i;
}

// 1,024-word pages (2,048 + 64 bytes, 16-bit bus): sectors and spare pieces.
TEST(Gbbm2, AssemblyOfThousandWordPages) {
  SchemeJob job = big_device(33, {{{5, 20}, {}, {}, {}}});
  job.params = geometry(2048, 4, 1024, 32, 16);
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  std::vector<u8> sig(2112, 0xFF);
  std::memcpy(sig.data(), "ULOCKPCH", 8);
  sig[8] = 1, sig[9] = 0;
  put16(sig, 10, 1985);
  for (int i = 12; i < 20; ++i) sig[i] = 0;
  std::vector<u8> want(2112, 0xFF);
  std::copy(sig.begin(), sig.begin() + 512, want.begin());
  std::copy(sig.begin(), sig.begin() + 512, want.begin() + 512);
  want[2048 + 5] = 0xFE;
  want[2064 + 5] = 0xFE;
  EXPECT_TRUE(same_page(socket_page(h, 1984, 0, 0), want, at(0, 1984, 0)));
  // Block 0 page 1: the unlocked map (block 20 -> 1986) in four sectors.
  std::vector<u8> map(2112, 0xFF);
  const u8 head[] = {0xFE, 0xFC, 0x01, 0x00};
  for (int q = 0; q < 4; ++q) std::copy(head, head + 4, map.begin() + 512 * q);
  for (int q = 0; q < 2; ++q) {
    put16(map, 512 * q + 4, 20);
    put16(map, 512 * q + 6, 2);
  }
  for (int q = 0; q < 4; ++q) map[2048 + 16 * q + 5] = 0xFE;
  EXPECT_TRUE(same_page(socket_page(h, 1984, 1, 0), map, at(0, 1984, 1)));
  // Block 2 page 0: the image with the "LOCKPCHD" sectors over its first half.
  auto image = window_page(h, 1986, 0);
  auto lpcb = socket_page(h, 1986, 0, 0);
  EXPECT_EQ(std::string(lpcb.begin(), lpcb.begin() + 8), "LOCKPCHD");
  EXPECT_EQ(std::string(lpcb.begin() + 512, lpcb.begin() + 520), "LOCKPCHD");
  EXPECT_TRUE(std::equal(lpcb.begin() + 1024, lpcb.begin() + 2048, image.begin() + 1024));
  EXPECT_TRUE(std::equal(lpcb.begin() + 2080, lpcb.end(), image.begin() + 2080));
  EXPECT_TRUE(same_page(socket_page(h, 1986, 2, 0), std::vector<u8>(2112, 0xFF), at(0, 1986, 2)));
}

struct SizeErrorCase {
  const char* name;
  u32 main, spare;
  u8 width;
  bool at_power_up;  // the spare rule raises already when the pages are built
  const char* text;
};

TEST(Gbbm2, PageSizesWithoutPcbLayout) {
  const SizeErrorCase cases[] = {
      {"this device (2,048 words)", 2048, 64, 8, false, "Under development."},
      {"256 words", 256, 8, 8, true, "Under development."},
      {"128 words", 128, 4, 8, true, "Not defined spare area."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SchemeJob job = big_device(33);
    job.params = geometry(2048, 4, c.main, c.spare, c.width);
    SchemeHarness h(job);
    if (c.at_power_up) {
      const HostError e = error_of([&] { h.start(); });
      EXPECT_EQ(e.code, 552u);
      EXPECT_EQ(e.text, c.text);
      continue;
    }
    ASSERT_EQ(h.start(), 0);
    EXPECT_TRUE(same_page(socket_page(h, 3, 1, 0), window_page(h, 3, 1), "data page"));
    const HostError e = error_of([&] { h.page(1984, 0); });
    EXPECT_EQ(e.code, 552u);
    EXPECT_EQ(e.text, c.text);
  }
}

TEST(Gbbm2, OutOfRangeBlocksAndPages) {
  SchemeHarness h(big_device(33));
  ASSERT_EQ(h.start(), 0);
  EXPECT_EQ(error_of([&] { h.translate(1987); }).code, 40u);
  EXPECT_EQ(error_of([&] { h.page(1987, 0); }).code, 40u);
  EXPECT_EQ(error_of([&] { h.page(1984, 8); }).code, 40u);
  h.destroy();
  EXPECT_NE(h.debug_text().find("BBMgr_GBBM2: dtor\n"), std::string::npos);
}

}  // namespace
