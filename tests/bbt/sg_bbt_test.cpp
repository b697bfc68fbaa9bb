// Schemes 227 and 244 (SG bad-block table): the 16-bit chunk code, the table
// pages, where they land, the refusals, and jobs on four sockets whose
// factory marks sit at spare byte 48.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "bbm/SkipFamily.h"
#include "bbm/bbm_test_util.h"
#include "bbm/bbt/SgBbt.h"
#include "bbt/bbt_support.h"
#include "partition/partition_support.h"

namespace {

using bbm_test::error_of;
using bbt_test::kD;
using bbt_test::kPageBytes;
using bbt_test::kPages;
using scheme_harness::SchemeHarness;
using scheme_harness::SchemeJob;

// ---- the chunk code --------------------------------------------------------------------

// The code word from its definition, one bit at a time.
u16 reference_ecc(const u8* d) {
  // XORs the data bits whose address passes `take`. Addresses run 0 to 2047 over the 256 bytes,
  // lowest bit of each byte first, so address 9 is bit 1 of byte 1.
  auto sum = [&](auto take) {
    u32 s = 0;
    for (u32 a = 0; a < 2048; ++a)
      if (take(a)) s ^= (d[a / 8] >> (a % 8)) & 1;
    return s;
  };
  u32 e = 0;
  // Bit k of the word is the parity of the data bits whose address has bit k set.
  for (u32 k = 0; k <= 10; ++k) e |= sum([k](u32 a) { return (a >> k) & 1; }) << k;
  // Bits 12 and 13 are the complements of bits 0 and 1: parity over the addresses where that
  // address bit is clear. Bits 11 and 14 stay 0.
  e |= sum([](u32 a) { return !(a & 1); }) << 12;
  e |= sum([](u32 a) { return !(a & 2); }) << 13;
  // Bit 15 is the parity of bits 1 to 10 and 13. Bits 0 and 12 do not enter it.
  u32 p = (e >> 13) & 1;
  for (u32 k = 1; k <= 10; ++k) p ^= (e >> k) & 1;
  return static_cast<u16>(e | p << 15);
}

// Holds room for one code word only, so `chunk` must be exactly 256 bytes; the length is passed as
// a constant and not taken from the vector.
u16 ecc(const std::vector<u8>& chunk) {
  u16 code = 0;
  sg_bbt::NAND_m_Ecc1Calculate(chunk.data(), &code, 256);
  return code;
}

TEST(SgBbtCode, KnownAnswersAndTheDefinition) {
  EXPECT_EQ(ecc(std::vector<u8>(256, 0x00)), 0x0000);
  // With all bits set, each parity covers 1024 ones, an even number, so the word is 0 just as for
  // an all-zero chunk.
  EXPECT_EQ(ecc(std::vector<u8>(256, 0xFF)), 0x0000);
  std::vector<u8> abc(256, 0);
  std::memcpy(abc.data(), "abc", 3);
  // "abc" sets bits 0, 5, 6, 9, 13, 14, 16, 17, 21 and 22. Five addresses are odd (bit 0), three
  // have bit 1 set and three have bit 3 set, giving 0x000B; the complements give 0x3000 and the
  // closing parity 0x8000.
  EXPECT_EQ(ecc(abc), 0xB00B);
  std::vector<u8> all_differ(256);
  // The factor 167 is odd, so the 256 bytes all differ modulo 256.
  for (u32 i = 0; i < 256; ++i) all_differ[i] = static_cast<u8>(i * 167 + 13);
  EXPECT_EQ(ecc(all_differ), reference_ecc(all_differ.data()));
  // One code word per 256 bytes.
  std::vector<u8> two(512, 0);
  std::memcpy(two.data() + 256, "abc", 3);
  // Preset to 1 so that a code word left unwritten fails the comparison with 0x0000.
  u16 codes[2] = {1, 1};
  sg_bbt::NAND_m_Ecc1Calculate(two.data(), codes, 512);
  EXPECT_EQ(codes[0], 0x0000);
  EXPECT_EQ(codes[1], 0xB00B);
}

TEST(SgBbtCode, IsLinearAndMatchesTheDefinitionOnRandomChunks) {
  std::mt19937 rng(17);
  for (int round = 0; round < 20; ++round) {
    std::vector<u8> a(256), b(256), x(256);
    for (u32 i = 0; i < 256; ++i) {
      a[i] = static_cast<u8>(rng());
      b[i] = static_cast<u8>(rng());
      x[i] = a[i] ^ b[i];
    }
    // Every code bit is an XOR of data bits, so the code of a XOR b must equal the XOR of both
    // codes.
    EXPECT_EQ(ecc(x), ecc(a) ^ ecc(b));
    EXPECT_EQ(ecc(a), reference_ecc(a.data()));
  }
}

// ---- expected pages ---------------------------------------------------------------------

std::vector<u8> header_page(u32 copy, u32 count) {
  std::vector<u8> p(kPageBytes, 0xFF);
  // Clears bytes 0 to 30 only; byte 31 and everything after it keep 0xFF.
  std::fill(p.begin(), p.begin() + 31, 0x00);
  // Copies four bytes, the terminating zero included.
  std::memcpy(p.data(), "BBT", 4);
  p[8] = static_cast<u8>(copy);
  p[13] = 0x02;
  skip_family::PutLe32(p.data() + 16, count);
  return p;
}

std::vector<u8> map_page(const std::vector<u32>& bad) {
  std::vector<u8> p(kPageBytes, 0xFF);
  // Two bits per block, lowest pair first, 11 for good and 00 for bad. Block 5 is pair 1 of byte
  // 1, which turns 0xFF into 0xF3. Masking with AND lets several bad blocks share a byte.
  for (u32 b : bad) p[b / 4] = static_cast<u8>(p[b / 4] & ~(3u << (2 * (b % 4))));
  return p;
}

// Puts the eight chunk codes into the spare bytes 0..15.
std::vector<u8> coded(std::vector<u8> p) {
  // The codes cover the 2048 main bytes and are stored low byte first, so the main area must be
  // final before this runs. Spare bytes from 16 on are left as they were.
  for (u32 c = 0; c < 8; ++c) {
    const u16 e = reference_ecc(p.data() + 256 * c);
    p[2048 + 2 * c] = static_cast<u8>(e);
    p[2048 + 2 * c + 1] = static_cast<u8>(e >> 8);
  }
  return p;
}

// ---- scheme level ----------------------------------------------------------------------

SchemeJob sg_job(u32 id) {
  SchemeJob job = partition_test::device_job(id);
  if (id == 244) {
    // Each triple is first block, last block and data length: 95 data blocks in 0 to 99 leave five
    // to spare.
    job.features = partition_test::partition_features({{0, 99, 95}, {100, 399, 280}});
    for (u32 n = 1; n <= 16; ++n) job.features["QMP Partition " + std::to_string(n) + " Attribute"] = 0;
  }
  return job;
}

class SgBbtScheme : public ::testing::TestWithParam<u32> {};

TEST_P(SgBbtScheme, TablesOnTheTwoHighestGoodBlocksWithTheirPages) {
  SchemeJob job = sg_job(GetParam());
  job.bad_blocks[1] = {5, 1023};
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  EXPECT_EQ(h.mark_offset(), 48u);
  // Socket index 1 has block 1023 bad, so both its table copies move down by one, to 1022 and
  // 1021.
  EXPECT_EQ(h.translate(1023), (std::array<u32, 4>{1023, 1022, 1023, 1023}));
  EXPECT_EQ(h.translate(1022), (std::array<u32, 4>{1022, 1021, 1022, 1022}));
  for (u32 page : {0u, 1u}) {
    const auto bbt0 = h.page(1023, page);
    const auto bbt1 = h.page(1022, page);
    ASSERT_EQ(bbt0.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
    ASSERT_EQ(bbt1.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
    for (int s : {0, 1}) {
      const std::vector<u32> bad = s == 1 ? std::vector<u32>{5, 1023} : std::vector<u32>{};
      const auto want0 = coded(page == 0 ? header_page(0, u32(bad.size())) : map_page(bad));
      const auto want1 = coded(page == 0 ? header_page(1, u32(bad.size())) : map_page(bad));
      EXPECT_TRUE(bbt_test::SamePage(bbt0.data[s], want0.data(), kPageBytes, "BBT0"));
      EXPECT_TRUE(bbt_test::SamePage(bbt1.data[s], want1.data(), kPageBytes, "BBT1"));
    }
  }
  const u8* map = h.page(1023, 1).data[1];
  EXPECT_EQ(map[1], 0xF3);
  EXPECT_EQ(map[255], 0x3F);
  // 1024 blocks at four per byte fill bytes 0 to 255, so byte 256 is the first one past the map.
  EXPECT_EQ(map[256], 0xFF);
  // Other blocks are the image's.
  EXPECT_EQ(h.page(1021, 0).mode, BadBlockMgr::DATA_MODE_SHARED);
}

TEST_P(SgBbtScheme, GeometryAndWorkSpaceRefusals) {
  SchemeJob job = sg_job(GetParam());
  job.params.MainSize = 4096;
  job.params.SpareSize = 128;
  {
    SchemeHarness h(job);
    const HostError e = error_of([&] { h.construct(); });
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.text, "Not supported NAND GEOMETRY ");
  }
  // The two sizes straddle the limit: one byte less than 33792 is refused, exactly 33792 is
  // accepted.
  for (const u32 bytes : {33791u, 33792u}) {
    SchemeJob small = sg_job(GetParam());
    small.workspace_bytes = bytes;
    SchemeHarness h(small);
    h.construct();
    const HostError e = error_of([&] { h.initialize(); });
    if (bytes == 33792u) {
      EXPECT_EQ(e.code, 0u) << e.text;
    } else {
      EXPECT_EQ(e.code, 545u);
      EXPECT_EQ(e.text, "Work Space not large enough, check Database !!!");
    }
  }
}

TEST_P(SgBbtScheme, NewDevicesResetTheTablesBeforeTheyAreRebuilt) {
  SchemeJob job = sg_job(GetParam());
  job.bad_blocks[2] = {7};
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  // Block 7 is the top pair of byte 1, hence 0x3F.
  EXPECT_EQ(h.page(1023, 1).data[2][1], 0x3F);
  h.power_down();
  // The socket's block 7 is no longer listed at the next power-up.
  auto* scheme = h.scheme();
  scheme->NewDevicesNotify();
  // The pages are fetched again after the notification, with no new power-up in between, so they
  // show the reset state: even the "BBT" signature is gone and the map lists nothing bad.
  const u8* header = h.page(1023, 0).data[2];
  for (u32 i = 0; i < 31; ++i) EXPECT_EQ(header[i], 0x00) << i;
  EXPECT_EQ(header[31], 0xFF);
  EXPECT_EQ(h.page(1023, 1).data[2][1], 0xFF);
}

INSTANTIATE_TEST_SUITE_P(Both, SgBbtScheme, ::testing::Values(227u, 244u));

TEST(SgBbt227, DataSkipsOverTheDeviceAndTheRestLeavesTheProgramSet) {
  SchemeJob job = sg_job(227);
  job.bad_blocks[0] = {3};
  SchemeHarness h(job);
  const HostError e = error_of([&] { h.start(); });
  ASSERT_EQ(e.code, 0u) << e.text << " " << e.file << ":" << e.line;
  EXPECT_EQ(h.translate(2)[0], 2u);
  EXPECT_EQ(h.translate(3)[0], 4u);
  // Data takes 1004 logical blocks, 1024 less a reserve of 20. The bad block 3 shifts the last
  // one, 1003, to 1004.
  EXPECT_EQ(h.translate(1003)[0], 1004u);
  for (u32 l = 1004; l <= 1021; ++l) {
    EXPECT_EQ(h.translate(l)[0], 0xFFFFFFFFu) << l;
    EXPECT_FALSE(h.vhost().BlockFlagGet(FlashProgAPI::BLOCK_FLAG_PROGRAM, l)) << l;
  }
  for (u32 b : {0u, 1003u, 1022u, 1023u}) EXPECT_TRUE(h.vhost().BlockFlagGet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b)) << b;
}

TEST(SgBbt227, ASocketWhoseLastDataBlockReachesATableCopyIsFailedAlone) {
  // 19 bad blocks (one below the reserve): the last data block would be the
  // second highest good block, BBT1's.
  SchemeJob job = sg_job(227);
  // Blocks 100 to 118 are bad, so logical block 1003 would land on 1003 + 19 = 1022, which is
  // where the second table copy goes.
  for (u32 b = 0; b < 19; ++b) job.bad_blocks[2].push_back(100 + b);
  // A second socket with only two bad blocks shows that the failure stays with socket index 2.
  job.bad_blocks[1] = {100, 101};
  SchemeHarness h(job);
  EXPECT_EQ(h.start(), 0);
  EXPECT_EQ(h.failed_sockets(), 0x4);
  ASSERT_EQ(h.event_log().empty(), false);
  EXPECT_EQ(h.event_log().back(), "To many bad blocks on Skt2, need:20 blocks");
  const auto mis = h.miscompares();
  ASSERT_EQ(mis.size(), 1u);
  EXPECT_EQ(mis[0].mask, 0x4);
}

TEST(SgBbt244, APartitionWithoutRoomFailsItsSocketAndMappingGoesOn) {
  SchemeJob job = sg_job(244);
  // Six bad blocks leave 94 good ones in partition 0, one short of its 95.
  job.bad_blocks[0] = {10, 11, 12, 13, 14, 15};
  SchemeHarness h(job);
  EXPECT_EQ(h.start(), 0);
  EXPECT_EQ(h.failed_sockets(), 0x1);
  EXPECT_NE(std::find(h.event_log().begin(), h.event_log().end(), "Not enough blocks in partition 0 on DUT4 \n"),
            h.event_log().end());
  // Each partition is mapped from its own start, so the six bad blocks before it do not shift
  // block 100.
  EXPECT_EQ(h.translate(100)[0], 100u) << "the next partition is mapped";
  EXPECT_EQ(h.translate(10)[1], 10u);
  // Outside the partitions and the tables nothing is programmed.
  EXPECT_FALSE(h.vhost().BlockFlagGet(FlashProgAPI::BLOCK_FLAG_PROGRAM, 95));
  EXPECT_FALSE(h.vhost().BlockFlagGet(FlashProgAPI::BLOCK_FLAG_PROGRAM, 1021));
  EXPECT_TRUE(h.vhost().BlockFlagGet(FlashProgAPI::BLOCK_FLAG_PROGRAM, 1022));
}

// ---- jobs on the small device ------------------------------------------------------------

struct JobCase {
  u32 id;
  std::array<std::vector<u32>, 4> bad;  // by operator socket number - 1
};

class SgBbtJob : public ::testing::TestWithParam<JobCase> {};

TEST_P(SgBbtJob, EachSocketsDumpHoldsItsTablesAndItsData) {
  const JobCase& c = GetParam();
  std::map<std::string, u32> f;
  if (c.id == 244) {
    f = partition_test::partition_features({{0, 3, 2}, {4, 7, 3}});
    for (u32 n = 1; n <= 16; ++n) f["QMP Partition " + std::to_string(n) + " Attribute"] = 0;
  }
  f["Bad block handling type"] = c.id;
  f["Check BB Marker In DataFile"] = 0;
  bbt_test::SmallJob job(f);
  // 227: the first six data blocks and the tables (the scheme adds those);
  // 244 sets the program set from its partitions itself.
  job.bench.config().host.program_blocks = std::vector<u32>{0, 1, 2, 3, 4, 5};
  for (int n = 1; n <= 4; ++n)
    for (u32 b : c.bad[n - 1]) job.bench.socket(n).bad_blocks.push_back({b, {0, 1}, {48}, 0x00});
  const auto dumps = job.Run();
  for (int n = 1; n <= 4; ++n) {
    const auto& bad = c.bad[n - 1];
    const u32 bbt0 = bbt_test::NextGood(bad, kD - 1, -1);
    // The search starts just below the first copy, so the two copies never share a block.
    const u32 bbt1 = bbt_test::NextGood(bad, bbt0 - 1, -1);
    const std::string skt = "socket " + std::to_string(n);
    for (u32 copy : {0u, 1u}) {
      const u32 blk = copy == 0 ? bbt0 : bbt1;
      EXPECT_TRUE(bbt_test::SamePage(bbt_test::PageOf(dumps[n - 1], blk, 0),
                                     coded(header_page(copy, u32(bad.size()))).data(), kPageBytes,
                                     skt + " header " + std::to_string(copy)));
      EXPECT_TRUE(bbt_test::SamePage(bbt_test::PageOf(dumps[n - 1], blk, 1), coded(map_page(bad)).data(),
                                     kPageBytes, skt + " map " + std::to_string(copy)));
    }
    // Data: skipped over the device (227) or inside each partition (244).
    std::vector<std::pair<u32, u32>> ranges = c.id == 227 ? std::vector<std::pair<u32, u32>>{{0, 5}}
                                                          : std::vector<std::pair<u32, u32>>{{0, 1}, {4, 6}};
    // The ranges are inclusive logical blocks and must match the job set up above: 0 to 5 for the
    // program set of 227, and lengths 2 and 3 from blocks 0 and 4 for 244.
    EXPECT_TRUE(bbt_test::SkippedDataHeld(dumps[n - 1], job.image, bad, ranges, n)) << skt;
  }
}

// The id forms the test name, and GoogleTest needs unique names, so a second case for the same
// scheme would need another suffix.
INSTANTIATE_TEST_SUITE_P(
    FourSockets, SgBbtJob,
    ::testing::Values(JobCase{227, {{{5}, {}, {14, 15}, {3, 13}}}}, JobCase{244, {{{2}, {7, 15}, {}, {5, 14}}}}),
    [](const ::testing::TestParamInfo<JobCase>& i) { return "Scheme" + std::to_string(i.param.id); });

}  // namespace
