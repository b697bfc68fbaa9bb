// Schemes 134 (Skip_MX31) and 177 (Skip_MX51): the DPS-block plan, the
// per-socket rewritten DPS copies with their codes, the refusals, and a job on
// four sockets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "bbm/BBMgr_Skip_DPS.h"
#include "bbm/EccGen.h"
#include "bbm/SkipFamily.h"
#include "bbm/bbt/BBMgr_Skip_MX51.h"
#include "bbm/bbm_test_util.h"
#include "bbt/bbt_support.h"
#include "bbt/dps_support.h"
#include "partition/partition_support.h"

namespace {

using bbm_test::error_of;
using bbt_test::kD;
using scheme_harness::SchemeHarness;
using scheme_harness::SchemeJob;
using skip_family::GetLe32;
using skip_family::PutLe32;
using dps_test::DpsEntry;
using dps_test::put_dps;

// The rewritten copy of a 2,112-byte-page DPS area for a socket.
std::vector<u8> patched_mx31(const u8* area, const std::vector<DpsEntry>& entries, const std::vector<u32>& map,
                             u32 first_after, u32 count, u32 dev_blocks) {
  std::vector<u8> c(area, area + 8 * 2112);
  PutLe32(c.data() + 52, map[first_after]);
  PutLe32(c.data() + 68, count);
  for (const auto& e : entries)
    if (e.kind != 255 && e.block < dev_blocks) PutLe32(c.data() + BBMgr_Skip_DPS::EntryBlockOffset(e.j), map[e.block]);
  for (u32 n = 0; n < 12; ++n) {
    u8* chunk = c.data() + 528 * n;
    const u32 d = make_ecc_512byte(chunk);
    chunk[518] = u8(d);
    chunk[519] = u8(d >> 8);
    chunk[520] = u8(d >> 16);
    const u16 sp = make_ecc_3byte(chunk + 512);
    chunk[521] = u8(sp);
    chunk[522] = u8(sp >> 8);
  }
  return c;
}

// The map of a socket: logical blocks below D - m skipped from 0, the last
// four on the four highest good blocks, the rest unmapped.
std::vector<u32> expected_map(const std::vector<u32>& bad, u32 d, u32 m) {
  std::vector<u32> map(d, 0xFFFFFFFFu);
  for (u32 l = 0, p = 0; l + m < d; ++l, ++p) map[l] = p = bbt_test::NextGood(bad, p, 1);
  u32 top = d;
  for (u32 i = d; i-- > d - 4;) map[i] = top = bbt_test::NextGood(bad, top - 1, -1);
  return map;
}

TEST(Mx31Codes, HammingOfAZeroChunk) {
  const std::vector<u8> zero(512, 0);
  EXPECT_EQ(make_ecc_512byte(zero.data()), 0xFFFFFFu);
  EXPECT_EQ(make_ecc_3byte(zero.data()), 0x03FF);
}

const std::vector<DpsEntry> kEntries = {{0, 1, 5}, {1, 1, 1001}, {2, 255, 7}, {3, 1, 1010}, {4, 1, 2000}, {10, 1, 1022}};

SchemeJob mx31_job() {
  SchemeJob job = partition_test::device_job(134);
  job.image.assign(std::size_t(1024) * 2 * 2112, 0xFF);
  put_dps(job.image.data() + std::size_t(1020) * 2 * 2112, kEntries, 16);
  return job;
}

TEST(Mx31, PlanMapsAndEachSocketsRewrittenCopy) {
  SchemeJob job = mx31_job();
  job.bad_blocks[1] = {5, 1023};
  job.bad_blocks[2] = {1000, 1021, 1022};
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  for (u32 b : {0u, 999u, 1020u, 1023u}) EXPECT_TRUE(h.vhost().BlockFlagGet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b)) << b;
  for (u32 b : {1000u, 1019u}) EXPECT_FALSE(h.vhost().BlockFlagGet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b)) << b;
  const u8* area = job.image.data() + std::size_t(1020) * 2 * 2112;
  for (int s = 0; s < 4; ++s) {
    const auto map = expected_map(job.bad_blocks[s], 1024, 20);
    for (u32 l : {0u, 5u, 1000u, 1003u, 1004u, 1019u, 1020u, 1023u}) EXPECT_EQ(h.translate(l)[s], map[l]) << s << " " << l;
    const auto want = patched_mx31(area, kEntries, map, 1000, u32(job.bad_blocks[s].size()), 1024);
    for (u32 blk = 1020; blk < 1024; ++blk)
      for (u32 page = 0; page < 2; ++page) {
        const auto got = h.page(blk, page);
        ASSERT_EQ(got.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
        EXPECT_TRUE(bbt_test::SamePage(got.data[s], want.data() + page * 2112, 2112,
                                       "socket index " + std::to_string(s) + " page " + std::to_string(page)));
      }
  }
  // Entries of the reserve get no block; an unused entry and a number beyond
  // the device stay as in the image.
  const u8* copy = h.page(1023, 0).data[1];
  EXPECT_EQ(GetLe32(copy + BBMgr_Skip_DPS::EntryBlockOffset(3)), 0xFFFFFFFFu);
  EXPECT_EQ(GetLe32(copy + BBMgr_Skip_DPS::EntryBlockOffset(1)), 1002u);
  EXPECT_EQ(GetLe32(copy + BBMgr_Skip_DPS::EntryBlockOffset(2)), 7u);
  EXPECT_EQ(GetLe32(copy + BBMgr_Skip_DPS::EntryBlockOffset(4)), 2000u);
  EXPECT_EQ(GetLe32(copy + BBMgr_Skip_DPS::EntryBlockOffset(10)), 1021u);
  EXPECT_EQ(GetLe32(copy + 52), 1001u);
  EXPECT_EQ(GetLe32(copy + 68), 2u);
  EXPECT_EQ(h.page(1019, 0).mode, BadBlockMgr::DATA_MODE_SHARED);
}

TEST(Mx31, RefusalsAndTheMarkOffset) {
  {
    SchemeJob job = mx31_job();
    job.image[std::size_t(1020) * 2 * 2112 + 2] = 0x0E;
    SchemeHarness h(job);
    h.construct();
    EXPECT_EQ(error_of([&] { h.initialize(); }).code, 40u);
  }
  for (const u32 bytes : {84479u, 84480u}) {
    SchemeJob job = mx31_job();
    job.workspace_bytes = bytes;
    SchemeHarness h(job);
    h.construct();
    const HostError e = error_of([&] { h.initialize(); });
    EXPECT_EQ(e.code, bytes == 84480u ? 0u : 545u) << bytes;
    if (e.code) {
      EXPECT_EQ(e.text, "Work Space not large enough, check Database !!!");
    }
  }
  {
    SchemeJob job = mx31_job();
    job.features["Bad Block Marker Offset"] = 1;
    SchemeHarness h(job);
    h.construct();
    EXPECT_EQ(h.scheme()->GetBadBlockMarkOffset(), 48u);
  }
  SchemeJob job = mx31_job();
  job.features["Bad Block Marker Offset"] = 1;
  job.params.MainSize = 4096;
  job.params.SpareSize = 128;
  job.image.clear();
  SchemeHarness h(job);
  const HostError e = error_of([&] { h.construct(); });
  EXPECT_EQ(e.code, 553u);
  EXPECT_EQ(e.text, "Invalid setting for \"BB Marker Offset\"");
}

TEST(Mx31Job, EachSocketsDumpHoldsItsDataAndItsDpsCopies) {
  const std::vector<DpsEntry> entries = {{0, 1, 2}, {1, 1, 5}, {4, 255, 3}, {9, 1, 13}};
  bbt_test::SmallJob job({{"Bad block handling type", 134}});
  put_dps(job.image.data() + e2e::At(kD - 4, 0), entries, 16);
  job.bench.config().host.image = job.image;
  const std::array<std::vector<u32>, 4> bad = {{{3}, {14}, {1, 15}, {}}};
  for (int n = 1; n <= 4; ++n)
    for (u32 b : bad[n - 1]) job.bench.socket(n).bad_blocks.push_back({b, {0, 1}, {0}, 0x00});
  const auto dumps = job.Run();
  for (int n = 1; n <= 4; ++n) {
    const std::string skt = "socket " + std::to_string(n);
    const auto map = expected_map(bad[n - 1], kD, 4);
    EXPECT_TRUE(bbt_test::SkippedDataHeld(dumps[n - 1], job.image, bad[n - 1], {{0, 7}}, n)) << skt;
    const auto want = patched_mx31(job.image.data() + e2e::At(kD - 4, 0), entries, map, 8, u32(bad[n - 1].size()), kD);
    for (u32 l = kD - 4; l < kD; ++l) {
      for (u32 page = 0; page < bbt_test::kPages; ++page) {
        const u8* expect = page < 8 ? want.data() + page * 2112 : job.image.data() + e2e::At(l, page);
        ASSERT_TRUE(bbt_test::SamePage(bbt_test::PageOf(dumps[n - 1], map[l], page), expect, 2112,
                                       skt + " logical " + std::to_string(l) + " page " + std::to_string(page)));
      }
    }
    // The reserve is not written (blocks holding data or a DPS copy aside).
    for (u32 b = 8; b < 12; ++b) {
      if (std::find(map.begin(), map.end(), b) == map.end()) {
        EXPECT_TRUE(e2e::BlockErased(dumps[n - 1], b, n));
      }
    }
  }
}

// ---- 177 ------------------------------------------------------------------------------

// The code from its description: the shift register over the inverted bits of
// b1 b0 b3 b2, the inverted register bytes in the order p11 p12 .. p1 p2 FF p0.
std::vector<u8> reference_mx51(const u8* src) {
  const char* g = "110001001101111100100011101000111000001011100001110010000011000011011110000001110010100010011111101010001";
  int r[104] = {};
  for (u32 i = 0; i < 524; i += 4) {
    for (u32 k : {1u, 0u, 3u, 2u}) {
      for (int b = 7; b >= 0; --b) {
        const int u = ((src[i + k] >> b) & 1) ^ 1;
        const int f = u ^ r[103];
        for (int j = 103; j >= 1; --j) r[j] = r[j - 1] ^ (f & (g[j] - '0'));
        r[0] = f & (g[0] - '0');
      }
    }
  }
  u8 p[13];
  for (int i = 0; i < 13; ++i) {
    p[i] = 0;
    for (int b = 0; b < 8; ++b) p[i] = u8(p[i] | ((r[8 * i + b] ^ 1) << b));
  }
  return {p[11], p[12], p[9], p[10], p[7], p[8], p[5], p[6], p[3], p[4], p[1], p[2], 0xFF, p[0]};
}

std::vector<u8> mx51_code(const std::vector<u8>& src) {
  std::vector<u8> out(14);
  BBMgr_Skip_MX51::ECC_Skip_MX51_14BYTE(src.data(), out.data());
  return out;
}

TEST(Mx51Codes, KnownAnswerTheDescriptionAndAffinity) {
  EXPECT_EQ(mx51_code(std::vector<u8>(524, 0)),
            (std::vector<u8>{0x34, 0xC6, 0x10, 0xDA, 0x92, 0x29, 0xEC, 0x4C, 0x8F, 0xFE, 0xA0, 0xEC, 0xFF, 0x1D}));
  std::vector<u8> differ(524);
  for (u32 i = 0; i < 524; ++i) differ[i] = u8(i * 167 + 13 + i / 256);
  EXPECT_EQ(mx51_code(differ), reference_mx51(differ.data()));
  // The data is inverted, so the code is linear up to the code of zeros.
  const auto zero = mx51_code(std::vector<u8>(524, 0));
  std::mt19937 rng(177);
  for (int round = 0; round < 5; ++round) {
    std::vector<u8> a(524), b(524), x(524);
    for (u32 i = 0; i < 524; ++i) {
      a[i] = u8(rng());
      b[i] = u8(rng());
      x[i] = a[i] ^ b[i];
    }
    const auto ca = mx51_code(a), cb = mx51_code(b), cx = mx51_code(x);
    for (u32 k = 0; k < 14; ++k) EXPECT_EQ(u8(ca[k] ^ cb[k] ^ zero[k]), cx[k]) << k;
  }
}

using dps_test::kMx51Page;

// A 4,096 + 224-byte device in the harness (2 pages per block), its DPS area
// at block 1020 with `entries`, page 0 of `table_block` beginning `signature`.
SchemeJob mx51_job(const std::vector<DpsEntry>& entries, u32 table_block = 12, const char* signature = "BADT") {
  SchemeJob job = partition_test::device_job(177);
  job.params.MainSize = 4096;
  job.params.SpareSize = 224;
  job.image = dps_test::mx51_image(entries, table_block, signature);
  return job;
}

const std::vector<DpsEntry> kMx51Entries = {{0, 1, 5}, {1, 1, 9}, {2, 1, 12}, {3, 1, 0}, {10, 255, 0}, {15, 1, 1023}};

TEST(Mx51, CopiesTableBlockAndTablePagePerSocket) {
  SchemeJob job = mx51_job(kMx51Entries);
  job.bad_blocks[0] = {7, 1023};
  job.bad_blocks[2] = {3};
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  auto* m = static_cast<BBMgr_Skip_MX51*>(h.scheme());
  EXPECT_EQ(m->m_BBTBlock, 12u);
  // Reserve [d - m - 4, d - 4) out, DPS blocks in, the rest the host's.
  for (u32 b : {1000u, 1019u}) EXPECT_FALSE(h.vhost().BlockFlagGet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b)) << b;
  for (u32 b : {999u, 1020u, 1023u}) EXPECT_TRUE(h.vhost().BlockFlagGet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b)) << b;
  const u8* area = job.image.data() + std::size_t(1020) * 2 * kMx51Page;
  for (int s = 0; s < 4; ++s) {
    const auto map = expected_map(job.bad_blocks[s], 1024, 20);
    std::vector<u8> want(area, area + 4 * kMx51Page);
    const u8 f40[4] = {0x02, 0x00, 0x00, 0xCB};
    std::memcpy(want.data() + 40, f40, 4);
    PutLe32(want.data() + 52, map[1000]);
    PutLe32(want.data() + 56, 1);
    PutLe32(want.data() + 60, 1);
    PutLe32(want.data() + 68, u32(job.bad_blocks[s].size()));
    for (const auto& e : kMx51Entries)
      if (e.kind != 255) PutLe32(want.data() + BBMgr_Skip_DPS::EntryOffset(e.j, 26) + 8, map[e.block]);
    for (u32 c = 0; c < 2; ++c) {
      const auto code = reference_mx51(want.data() + 538 * c);
      std::memcpy(want.data() + 538 * c + 524, code.data(), 14);
    }
    for (u32 page = 0; page < 2; ++page)
      EXPECT_TRUE(bbt_test::SamePage(h.page(1021, page).data[s], want.data() + (page) * kMx51Page, kMx51Page,
                                     "DPS copy, socket index " + std::to_string(s)));
  }
  const auto table = h.page(12, 0);
  ASSERT_EQ(table.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
  std::vector<u8> want(kMx51Page, 0x5A);
  std::memcpy(want.data(), "BADT", 4);
  EXPECT_TRUE(bbt_test::SamePage(table.data[1], want.data(), kMx51Page, "no bad blocks: the image page"));
  PutLe32(want.data() + 4, 2);
  PutLe32(want.data() + 8, 7);
  PutLe32(want.data() + 12, 1023);
  const auto code = reference_mx51(want.data());
  std::memcpy(want.data() + 524, code.data(), 14);
  EXPECT_TRUE(bbt_test::SamePage(table.data[0], want.data(), kMx51Page, "socket index 0 table"));
  EXPECT_EQ(h.failed_sockets(), 0);
}

TEST(Mx51, AWrongTableSignatureFailsEachSocketWithBadBlocks) {
  SchemeJob job = mx51_job(kMx51Entries, 12, "BAxx");
  job.bad_blocks[1] = {7};
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  h.clear_host_log();
  const auto table = h.page(12, 0);
  EXPECT_EQ(h.event_log(), (std::vector<std::string>{"BBT Signature is not correct in SKT3",
                                                      "BBT Signature is not correct in SKT3"}));
  EXPECT_EQ(h.failed_sockets(), 0x2);
  // Sockets without bad blocks get the image page as it is.
  EXPECT_EQ(std::memcmp(table.data[0], "BAxx", 4), 0);
}

TEST(Mx51, RefusalsAndTheSafeReadings) {
  {
    // This device's 2,048 + 64-byte pages.
    SchemeHarness h(partition_test::device_job(177));
    h.construct();
    EXPECT_EQ(error_of([&] { h.initialize(); }).code, 40u);
  }
  {
    SchemeJob job = mx51_job(kMx51Entries);
    job.image[std::size_t(1020) * 2 * kMx51Page + 1] = 0;
    SchemeHarness h(job);
    h.construct();
    EXPECT_EQ(error_of([&] { h.initialize(); }).code, 40u);
    EXPECT_EQ(h.event_log().back(), "Wrong DPS Signature in data file");
  }
  for (const u32 bytes : {86399u, 86400u}) {
    SchemeJob job = mx51_job(kMx51Entries);
    job.workspace_bytes = bytes;
    SchemeHarness h(job);
    h.construct();
    EXPECT_EQ(error_of([&] { h.initialize(); }).code, bytes == 86400u ? 0u : 545u) << bytes;
  }
  {
    // No entry after the first names block 0: no table page at all.
    std::vector<DpsEntry> all;
    for (u32 j = 0; j < 16; ++j) all.push_back({j, 1, 5 + j});
    SchemeHarness h(mx51_job(all));
    ASSERT_EQ(h.start(), 0);
    EXPECT_EQ(static_cast<BBMgr_Skip_MX51*>(h.scheme())->m_BBTBlock, BBMgr_Skip_MX51::NO_TABLE);
    EXPECT_EQ(h.page(0, 0).mode, BadBlockMgr::DATA_MODE_SHARED);
  }
  {
    // A list that cannot end before the code bytes fails its socket.
    SchemeJob job = mx51_job(kMx51Entries);
    job.params.BlkBadMax = 200;
    for (u32 b = 0; b < 130; ++b) job.bad_blocks[3].push_back(300 + b);
    SchemeHarness h(job);
    ASSERT_EQ(h.start(), 0);
    h.page(12, 0);
    EXPECT_EQ(h.failed_sockets(), 0x8);
  }
}

TEST(Mx51Job, OnThisDeviceInitializeStopsWithError40) {
  vprog::Job job = e2e::BaseJob(2, {"Initialize", "PowerUp"});
  job.features["Bad block handling type"] = 177;
  const vprog::RunResult r = e2e::RunVprogJob(job, {});
  ASSERT_EQ(r.operations.size(), 2u);
  ASSERT_TRUE(r.operations[0].error);
  EXPECT_EQ(r.operations[0].error->code, 40u);
}

}  // namespace
