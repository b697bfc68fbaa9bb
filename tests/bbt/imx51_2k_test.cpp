// Scheme 197 (Skip_iMX51_2Kpage): byte partitions and the program set, the two
// table pages with the 8-byte BCH, the sockets that cannot carry them, and a
// job on four sockets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "bbm/bbm_test_util.h"
#include "bbm/bbt/BinaryBch.h"
#include "bbt/bbt_support.h"
#include "partition/partition_support.h"

namespace {

using bbm_test::error_of;
using bbt_test::kD;
using bbt_test::kPageBytes;
using scheme_harness::SchemeHarness;
using scheme_harness::SchemeJob;

// A partition unit: the main bytes of a block (the harness device has 2 pages
// per block, the job device 64).
constexpr u32 kUnit = 2 * 2048;
constexpr u32 kBlockBytes = 64 * 2048;

// start and end are byte addresses, with end the last byte inside the partition; length is the
// number of data bytes, which need not fill a whole block.
struct BytePart {
  u32 start, end, length;
};

std::map<std::string, u32> smp_features(const std::vector<BytePart>& parts) {
  std::map<std::string, u32> f;
  f["SMP Partition Number"] = u32(parts.size());
  for (u32 i = 0; i < parts.size(); ++i) {
    // Feature names count partitions from 1, while the vector counts from 0.
    const std::string base = "SMP Partition " + std::to_string(i + 1);
    f[base + " Start"] = parts[i].start;
    f[base + " End"] = parts[i].end;
    f[base + " Length"] = parts[i].length;
  }
  return f;
}

// The default partition covers blocks 0 to 999 with data for the first 600, well clear of the two
// table blocks at the end of the device.
SchemeJob imx_job(const std::vector<BytePart>& parts = {{0, 1000 * kUnit - 1, 600 * kUnit}}) {
  SchemeJob job = partition_test::device_job(197);
  job.features = smp_features(parts);
  return job;
}

// The table page of a socket with bad blocks `bad` (main: "Bbt0", else "1tbB").
std::vector<u8> table_page(const std::vector<u32>& bad, bool main) {
  std::vector<u8> p(kPageBytes, 0xFF);
  // Two bits a block, four blocks a byte, lowest block in the lowest bits; good blocks keep 11.
  // Block 5 is byte 1, bits 2 and 3. 1024 blocks need 256 bytes, so the bits end well before the
  // tag at 512.
  for (u32 b : bad) p[b / 4] = static_cast<u8>(p[b / 4] & ~(3u << (2 * (b % 4))));
  std::memcpy(p.data() + 512, main ? "Bbt0" : "1tbB", 4);
  p[516] = 0x01;
  // Comes last because the parity at bytes 520 to 527 depends on the tag as well: the known main
  // and mirror pages have the same block bits but different parity.
  bch_imx51_8byte(p.data(), p.data() + 520);
  return p;
}

// Literal bytes check the tag, byte 516 and the parity without table_page, which takes its parity
// from the project's own BCH function.
TEST(Imx51TwoK, TablePagesOfASocketWithoutBadBlocksAreTheKnownPages) {
  SchemeHarness h(imx_job());
  ASSERT_EQ(h.start(), 0);
  const auto mirror = h.page(1022, 0);
  // Both results are read after this second call, so the mirror page must still be intact once the
  // main page has been fetched.
  const auto main = h.page(1023, 0);
  ASSERT_EQ(mirror.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
  ASSERT_EQ(main.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
  const u8 want_main[16] = {0x42, 0x62, 0x74, 0x30, 0x01, 0xFF, 0xFF, 0xFF,
                            0x53, 0x63, 0xF5, 0x8A, 0xC1, 0x18, 0xFF, 0x8F};
  const u8 want_mirror[16] = {0x31, 0x74, 0x62, 0x42, 0x01, 0xFF, 0xFF, 0xFF,
                              0x25, 0x50, 0x13, 0xAD, 0x3D, 0x2D, 0xFF, 0x4F};
  for (int s = 0; s < 4; ++s) {
    EXPECT_TRUE(bbt_test::SamePage(main.data[s] + 512, want_main, 16, "main"));
    EXPECT_TRUE(bbt_test::SamePage(mirror.data[s] + 512, want_mirror, 16, "mirror"));
    for (const u8* p : {main.data[s], mirror.data[s]}) {
      // With no bad block every bit pair is 11, so the 512 bytes before the tag are all 0xFF, as
      // is everything after the parity.
      EXPECT_EQ(std::count(p, p + 512, 0xFF), 512);
      EXPECT_EQ(std::count(p + 528, p + kPageBytes, 0xFF), long(kPageBytes - 528));
    }
  }
  // Page 1 of the table blocks and other blocks: the image.
  EXPECT_EQ(h.page(1023, 1).mode, BadBlockMgr::DATA_MODE_SHARED);
  EXPECT_EQ(h.page(1021, 0).mode, BadBlockMgr::DATA_MODE_SHARED);
}

TEST(Imx51TwoK, BadBlocksClearTheirTwoBitsInBothPages) {
  SchemeJob job = imx_job();
  job.bad_blocks[1] = {5, 6, 7};
  job.bad_blocks[2] = {0};
  job.bad_blocks[3] = {9, 700};
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  for (const bool main : {false, true}) {
    const auto got = h.page(main ? 1023 : 1022, 0);
    for (int s = 0; s < 4; ++s)
      EXPECT_TRUE(bbt_test::SamePage(got.data[s], table_page(job.bad_blocks[s], main).data(), kPageBytes,
                                     "socket index " + std::to_string(s)));
    // Blocks 5, 6 and 7 clear bits 2 to 7 of byte 1 and leave block 4's pair, 0x03. Below, block 0
    // clears the lowest pair of byte 0, which gives 0xFC.
    EXPECT_EQ(got.data[1][1], 0x03);
    EXPECT_EQ(got.data[2][0], 0xFC);
  }
}

TEST(Imx51TwoK, SkippingMapsTheDataAndTheTablesKeepTheirBlocks) {
  SchemeJob job = imx_job();
  job.bad_blocks[0] = {3};
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  EXPECT_EQ(h.translate(2)[0], 2u);
  EXPECT_EQ(h.translate(3)[0], 4u);
  // One bad block shifts everything behind it by one, up to the last logical block 1003; socket
  // index 1 has none and stays at 1003.
  EXPECT_EQ(h.translate(1003)[0], 1004u);
  EXPECT_EQ(h.translate(1003)[1], 1003u);
  // Blocks 1004 to 1021 are 18 spares for the skipping and have no logical address of their own,
  // so every socket answers ~0u.
  for (u32 l : {1004u, 1021u}) EXPECT_EQ(h.translate(l), (std::array<u32, 4>{~0u, ~0u, ~0u, ~0u})) << l;
  // The tables are found by their fixed position, so they must not shift, not even on socket index
  // 0 with its bad block.
  EXPECT_EQ(h.translate(1022), (std::array<u32, 4>{1022, 1022, 1022, 1022}));
  EXPECT_EQ(h.translate(1023), (std::array<u32, 4>{1023, 1023, 1023, 1023}));
}

TEST(Imx51TwoK, PartitionsInBytesDecideTheProgramSet) {
  // Partition 1: Start 0x1000 = block 1, End 0x1FFF = block 1, one byte =
  // one block. Partition 2: blocks 10..19 with 3.5 blocks of data = 4.
  SchemeJob job = imx_job({{0x1000, 0x1FFF, 1}, {10 * kUnit, 20 * kUnit - 1, 7 * kUnit / 2}});
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  const auto on = [&](u32 b) { return h.vhost().BlockFlagGet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b); };
  // Blocks before and between the partitions (0, 2 and 9) are in the set too, and so are both
  // table blocks. Left out are blocks past a partition's data (14 and 19) and those after the last
  // partition up to the tables.
  for (u32 b : {0u, 1u, 2u, 9u, 10u, 13u, 1022u, 1023u}) EXPECT_TRUE(on(b)) << b;
  for (u32 b : {14u, 19u, 20u, 500u, 1021u}) EXPECT_FALSE(on(b)) << b;
}

TEST(Imx51TwoK, TheMarkOffsetFeatureMovesTheEnginesMark) {
  {
    SchemeHarness h(imx_job());
    // The offset is already in force after construct, with no initialize needed.
    h.construct();
    EXPECT_EQ(h.scheme()->GetBadBlockMarkOffset(), 0u);
  }
  SchemeJob job = imx_job();
  job.features["Bad Block Marker Offset"] = 5;
  SchemeHarness h(job);
  h.construct();
  EXPECT_EQ(h.scheme()->GetBadBlockMarkOffset(), 5u);
}

// Each row spoils one thing in a valid job. Construction has to succeed and initialize has to
// raise the error, so the code and text are taken from that call alone.
TEST(Imx51TwoK, LayoutsItCannotServeAreRefused) {
  struct Row {
    const char* name;
    std::function<void(SchemeJob&)> edit;
    u32 code;
    const char* text;
  };
  const Row rows[] = {
      {"missing feature", [](SchemeJob& j) { j.features.erase("SMP Partition 1 Length"); }, 553,
       "Missing parameter: SMP Partition 1 Length"},
      {"end beyond the device", [](SchemeJob& j) { j.features["SMP Partition 1 End"] = 1030 * kUnit; }, 553,
       "Partition End Address exceeds device size."},
      {"more than 16 partitions", [](SchemeJob& j) { j.features["SMP Partition Number"] = 17; }, 553,
       "SMP Partition Number exceeds 16."},
      {"4,096-byte pages",
       [](SchemeJob& j) {
         j.params.MainSize = 4096;
         j.params.SpareSize = 128;
       },
       40, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SchemeJob job = imx_job();
    // The edit comes before the harness is built, as the harness is made from the job.
    r.edit(job);
    SchemeHarness h(job);
    h.construct();
    const HostError e = error_of([&] { h.initialize(); });
    EXPECT_EQ(e.code, r.code);
    EXPECT_EQ(e.text, r.text);
  }
}

TEST(Imx51TwoK, SocketsThatCannotCarryTheDataAndTheTablesAreFailedAlone) {
  SchemeJob job = imx_job();
  // 19 bad blocks: the last data block would be block 1022, the mirror's.
  for (u32 b = 0; b < 19; ++b) job.bad_blocks[0].push_back(200 + b);
  // A table block cannot be replaced by another one, so a single bad block at 1022 or 1023 is
  // enough to fail its socket.
  job.bad_blocks[1] = {1023};
  job.bad_blocks[2] = {1022};
  job.bad_blocks[3] = {300, 301};
  SchemeHarness h(job);
  // The start as a whole succeeds although three sockets drop out; they show only in the mask 0x7,
  // bits 0 to 2.
  EXPECT_EQ(h.start(), 0);
  EXPECT_EQ(h.failed_sockets(), 0x7);
  const auto& log = h.event_log();
  // The log numbers sockets the other way round from the index, as 4 minus the index: index 0 is
  // Skt4, index 1 is DUT3 and index 2 is DUT2.
  for (const char* line : {"To many bad blocks on Skt4, need:20 blocks", "Bad block table block 1023 is bad on DUT3\n",
                           "Bad block table block 1022 is bad on DUT2\n"})
    EXPECT_NE(std::find(log.begin(), log.end(), line), log.end()) << line;
  // The remaining socket still maps its data, with two skips: 1003 + 2 = 1005, below the mirror at
  // 1022.
  EXPECT_EQ(h.translate(1003)[3], 1005u);
}

TEST(Imx51TwoK, AJobLeavesEachSocketsTablesAndDataInItsDump) {
  // 16 blocks: data blocks 0..11, the first 6 programmed; tables in 14 and 15.
  auto f = smp_features({{0, 12 * kBlockBytes - 1, 6 * kBlockBytes}});
  f["Bad block handling type"] = 197;
  bbt_test::SmallJob job(f);
  // The list covers a bad block inside the programmed data (5, 3 and 1), bad blocks behind it (9
  // and 12) and a socket with none. The later ones move no data but must still show in the tables.
  const std::array<std::vector<u32>, 4> bad = {{{5}, {}, {3, 9}, {0 + 1, 12}}};
  for (int n = 1; n <= 4; ++n)
    for (u32 b : bad[n - 1]) job.bench.socket(n).bad_blocks.push_back({b, {0, 1}, {0}, 0x00});
  const auto dumps = job.Run();
  for (int n = 1; n <= 4; ++n) {
    const std::string skt = "socket " + std::to_string(n);
    EXPECT_TRUE(bbt_test::SamePage(bbt_test::PageOf(dumps[n - 1], kD - 2, 0), table_page(bad[n - 1], false).data(),
                                   kPageBytes, skt + " mirror"));
    EXPECT_TRUE(bbt_test::SamePage(bbt_test::PageOf(dumps[n - 1], kD - 1, 0), table_page(bad[n - 1], true).data(),
                                   kPageBytes, skt + " main"));
    // Page 1 of a table block is the image's page 1 of that block.
    EXPECT_TRUE(bbt_test::SamePage(bbt_test::PageOf(dumps[n - 1], kD - 1, 1),
                                   job.image.data() + e2e::At(kD - 1, 1), kPageBytes, skt + " page 1"));
    // Logical blocks 0 to 5 are checked where skipping puts them. On socket 3, with block 3 bad,
    // logical 3, 4 and 5 lie in blocks 4, 5 and 6.
    EXPECT_TRUE(bbt_test::SkippedDataHeld(dumps[n - 1], job.image, bad[n - 1], {{0, 5}}, n)) << skt;
    // Block 13 is the last one before the tables and is bad on no socket; skipped data reaches
    // block 6 at most, so it must stay erased.
    EXPECT_TRUE(e2e::BlockErased(dumps[n - 1], 13, n)) << skt;
  }
}

}  // namespace
