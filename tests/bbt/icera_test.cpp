// Schemes 152 and 240 (ICERA boot area): the checksum and the fragment codes,
// the layout from the features, the header and bitmap pages per socket, the
// limits of each area, the read-back of the bitmaps, and jobs on four sockets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>

#include "bbm/SkipFamily.h"
#include "bbm/bbm_test_util.h"
#include "bbm/bbt/BinaryBch.h"
#include "bbm/bbt/IceraBootArea.h"
#include "bbt/bbt_support.h"
#include "partition/partition_support.h"

namespace {

using bbm_test::error_of;
using bbt_test::kD;
using bbt_test::kPageBytes;
using scheme_harness::SchemeHarness;
using scheme_harness::SchemeJob;
using skip_family::GetLe32;

std::vector<u8> all_differ(u32 n) {
  std::vector<u8> v(n);
  for (u32 i = 0; i < n; ++i) v[i] = static_cast<u8>(i * 167 + 13);
  return v;
}

TEST(IceraCodes, ChecksumKnownAnswers) {
  const auto sum = [](std::vector<u8> v) { return IceraBootArea::CalculateChecksumI4(v.data(), int(v.size())); };
  EXPECT_EQ(sum(std::vector<u8>(56, 0xFF)), 0xFFFF0000u);
  EXPECT_EQ(sum(std::vector<u8>(56, 0x00)), 0xFFFFFFFFu);
  std::vector<u8> abc(56, 0);
  std::memcpy(abc.data(), "abc", 3);
  EXPECT_EQ(sum(abc), 0xFFFF9E9Cu);
  EXPECT_EQ(sum(all_differ(56)), 0xFFFFC880u);
  // Byte 3 of each group is not used; a part group is not summed.
  std::vector<u8> unused(57, 0);
  unused[3] = 0x77;
  unused[56] = 0x55;
  EXPECT_EQ(sum(unused), 0xFFFFFFFFu);
}

TEST(IceraCodes, FragmentCodeKnownAnswersAndLinearity) {
  const auto code = [](const std::vector<u8>& v) {
    return IceraBootArea::mphalnand_ECCCalculate(v.data(), u32(v.size()));
  };
  EXPECT_EQ(code(std::vector<u8>(528, 0xFF)), 0);
  EXPECT_EQ(code(std::vector<u8>(528, 0x00)), 0);
  std::vector<u8> one(528, 0);
  one[5] = 0x01;
  EXPECT_EQ(code(one), 0x005D);
  EXPECT_EQ(code(all_differ(252)), 0x0FEC);
  std::mt19937 rng(152);
  for (int round = 0; round < 20; ++round) {
    std::vector<u8> a(528), b(528), x(528);
    for (u32 i = 0; i < 528; ++i) {
      a[i] = static_cast<u8>(rng());
      b[i] = static_cast<u8>(rng());
      x[i] = a[i] ^ b[i];
    }
    EXPECT_EQ(code(x), code(a) ^ code(b));
  }
}

// ---- the pages a socket gets ----------------------------------------------------------

// Codes of scheme 152 (fragment j's own field zeroed, in order) or 240.
void put_codes(std::vector<u8>& p, u32 id) {
  for (u32 j = 0; j < 4; ++j) {
    u8* field = p.data() + 2048 + 16 * j + 8;
    if (id == 152) {
      field[0] = field[1] = 0;
      const u16 c = IceraBootArea::mphalnand_ECCCalculate(p.data() + 528 * j, 528);
      field[0] = static_cast<u8>(c);
      field[1] = static_cast<u8>(c >> 8);
    } else {
      bch_icera_parity_bytes(p.data() + 528 * j, j < 3 ? 528 : 520, field);
    }
  }
}

std::vector<u8> bitmap_page(const std::vector<u32>& bad, u32 id) {
  std::vector<u8> p(kPageBytes, 0x00);
  std::fill(p.begin() + 2048, p.end(), 0xFF);
  for (u32 b : bad) p[b / 8] = static_cast<u8>(p[b / 8] | (1u << (b % 8)));
  put_codes(p, id);
  return p;
}

// The header of copy h: the image page with the boot copies' blocks.
std::vector<u8> header_page(const u8* image, u32 h, u32 dev_blocks, const std::array<u32, 5>& blocks, u32 id) {
  std::vector<u8> p(image, image + kPageBytes);
  skip_family::PutLe32(p.data() + 16, dev_blocks);
  skip_family::PutLe32(p.data() + 20, h);
  for (u32 k = 0; k < 4; ++k) skip_family::PutLe32(p.data() + 24 + 4 * k, blocks[k]);
  skip_family::PutLe32(p.data() + 56, blocks[4]);
  skip_family::PutLe32(p.data(), IceraBootArea::CalculateChecksumI4(p.data() + 4, 56));
  put_codes(p, id);
  return p;
}

SchemeJob icera_job(u32 id) { return partition_test::device_job(id); }

class IceraScheme : public ::testing::TestWithParam<u32> {};

TEST_P(IceraScheme, DefaultsHeaderAndBitmapPagesPerSocket) {
  SchemeJob job = icera_job(GetParam());
  job.bad_blocks[1] = {5};
  job.bad_blocks[2] = {9, 200};
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  // Boot copies at 4..7, blocks 8..15 leave the program set.
  for (u32 b : {0u, 3u, 4u, 7u, 16u, 1003u}) EXPECT_TRUE(h.vhost().BlockFlagGet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b)) << b;
  for (u32 b : {8u, 15u}) EXPECT_FALSE(h.vhost().BlockFlagGet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b)) << b;
  EXPECT_EQ(h.translate(5)[1], 6u);
  EXPECT_EQ(h.translate(16)[2], 16u);
  EXPECT_EQ(h.translate(199)[2], 199u);
  EXPECT_EQ(h.translate(200)[2], 201u);
  for (u32 copy = 0; copy < 4; ++copy) {
    const uchar* image = h.read_page(copy, 0);
    const std::vector<u8> image_page(image, image + kPageBytes);
    // Both pages come out of one buffer per socket, each before the next is asked for.
    const auto header = h.page(copy, 0);
    ASSERT_EQ(header.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
    for (int s = 0; s < 4; ++s) {
      const std::array<u32, 5> blocks = s == 1 ? std::array<u32, 5>{4, 6, 7, 8, 8} : std::array<u32, 5>{4, 5, 6, 7, 7};
      const std::string where = "copy " + std::to_string(copy) + " socket index " + std::to_string(s);
      EXPECT_TRUE(bbt_test::SamePage(header.data[s], header_page(image_page.data(), copy, 1024, blocks, GetParam()).data(),
                                     kPageBytes, where + " header"));
    }
    const auto bitmap = h.page(copy, 1);
    for (int s = 0; s < 4; ++s)
      EXPECT_TRUE(bbt_test::SamePage(bitmap.data[s], bitmap_page(job.bad_blocks[s], GetParam()).data(), kPageBytes,
                                     "bitmap " + std::to_string(copy)));
    EXPECT_EQ(bitmap.data[2][1], 0x02);
  }
  EXPECT_EQ(h.page(4, 0).mode, BadBlockMgr::DATA_MODE_SHARED);
}

TEST_P(IceraScheme, TheLimitsOfEachAreaFailTheirSocket) {
  struct Row {
    const char* name;
    std::map<std::string, u32> features;
    std::vector<u32> bad;
    const char* line;  // null: the socket passes
  };
  const Row rows[] = {
      {"header block, none allowed", {}, {2},
       "There are too many bad blocks(1) within header copy area on DUT4, only #0 BB allowed\n"},
      {"header block, one allowed", {{"ICERA: Max BB in Header Area", 1}}, {2}, nullptr},
      {"boot area without spare", {{"ICERA: Filesystem Start Block", 8}}, {5},
       "There are too many bad blocks(1) within boot code copy area on DUT4, only #0 BB allowed\n"},
      {"file-system partition room",
       {{"ICERA: Filesystem 1st Partition Blocks", 10}, {"ICERA: Filesystem 2nd Partition Start Block", 28}},
       {16, 17, 18},
       "There are too many bad blocks(3) within FS partition(0) on DUT4, only #2 BB allowed\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SchemeJob job = icera_job(GetParam());
    for (const auto& [k, v] : r.features) job.features[k] = v;
    job.bad_blocks[0] = r.bad;
    SchemeHarness h(job);
    EXPECT_EQ(h.start(), 0);
    if (r.line) {
      EXPECT_EQ(h.failed_sockets(), 0x1);
      ASSERT_FALSE(h.event_log().empty());
      EXPECT_EQ(h.event_log().back(), r.line);
    } else {
      EXPECT_EQ(h.failed_sockets(), 0);
      // The bad header block gets no data on its socket.
      for (u32 page : {0u, 1u}) {
        const auto d = h.page(2, page);
        EXPECT_EQ(d.data[0], nullptr);
        EXPECT_NE(d.data[1], nullptr);
      }
    }
  }
}

TEST_P(IceraScheme, LayoutsItCannotServeAreRefused) {
  struct Row {
    const char* name;
    std::map<std::string, u32> features;
    const char* text;
  };
  const Row rows[] = {
      {"no header copy", {{"ICERA: Header Copies", 0}}, "Too many BB allowed in header area!"},
      {"header room of copies - 1", {{"ICERA: Max BB in Header Area", 3}}, "Too many BB allowed in header area!"},
      {"file system inside the boot copies", {{"ICERA: Filesystem Start Block", 7}}, "Filesystem start block error"},
      {"overlapping file-system partitions",
       {{"ICERA: Filesystem 1st Partition Blocks", 20}, {"ICERA: Filesystem 2nd Partition Start Block", 30}},
       "FS partition settings overlapped!"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SchemeJob job = icera_job(GetParam());
    for (const auto& [k, v] : r.features) job.features[k] = v;
    SchemeHarness h(job);
    h.construct();
    const HostError e = error_of([&] { h.initialize(); });
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.text, r.text);
  }
}

// The engine's read-back: bitmap page i of each socket as the engine hands it
// over (one 16-bit word per byte on this 8-bit bus).
int analyze(BadBlockMgr& m, int i, const std::array<std::vector<u8>, 4>& pages) {
  std::array<std::vector<u16>, 4> words;
  u16* ptrs[4] = {};
  for (int s = 0; s < 4; ++s) {
    words[s].assign(pages[s].begin(), pages[s].end());
    ptrs[s] = words[s].data();
  }
  return m.BB_TableAnalyzeResult(i, ptrs);
}

TEST_P(IceraScheme, ReadBackTakesTheBadBlocksOfEveryBitmapAndRefusesAWrongCode) {
  SchemeJob job = icera_job(GetParam());
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  BadBlockMgr& m = *h.scheme();
  const std::array<std::vector<u32>, 4> bad = {{{5, 9}, {}, {1023}, {0, 100}}};
  std::array<std::vector<u8>, 4> pages;
  for (int s = 0; s < 4; ++s) pages[s] = bitmap_page(bad[s], GetParam());
  std::vector<u8> info(1024, 0xEE);
  ASSERT_EQ(m.BB_InitialHandleBBMark(), 1);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(analyze(m, i, pages), 1) << i;
  EXPECT_EQ(m.BB_GetBadBlockInfo(info.data()), 0) << "the last copy is not read yet";
  ASSERT_EQ(analyze(m, 3, pages), 1);
  EXPECT_EQ(analyze(m, 4, pages), 0);
  ASSERT_EQ(m.BB_GetBadBlockInfo(info.data()), 1);
  for (u32 b = 0; b < 1024; ++b) {
    u8 want = 0;
    for (int s = 0; s < 4; ++s)
      if (std::find(bad[s].begin(), bad[s].end(), b) != bad[s].end()) want |= static_cast<u8>(1u << s);
    ASSERT_EQ(info[b], want) << "block " << b;
  }
  // A bitmap with bad blocks {5, 9}: its fragment 3 covers the stored codes
  // of fragments 0 to 2, so the check must keep them (a check that zeroes
  // every field first refuses it). A flipped bit is refused.
  auto wrong = pages;
  wrong[2][700] ^= 0x10;
  ASSERT_EQ(m.BB_InitialHandleBBMark(), 1);
  h.clear_host_log();
  EXPECT_EQ(analyze(m, 0, wrong), 0);
  EXPECT_EQ(h.event_log(), std::vector<std::string>{"BB_TableAnalyzeResult ECC mismatch!\n"});
  EXPECT_EQ(m.BB_GetBadBlockInfo(info.data()), 0);
}

INSTANTIATE_TEST_SUITE_P(Both, IceraScheme, ::testing::Values(152u, 240u));

TEST(IceraCodes, TheFragmentThreeCodeOfBitmap5And9Under152) {
  // The code of fragment 3 with the stored codes of fragments 0..2 is 07 00;
  // with fragment 0's code zeroed it would be 00 00.
  const auto p = bitmap_page({5, 9}, 152);
  EXPECT_EQ(p[2048 + 56], 0x07);
  EXPECT_EQ(p[2048 + 57], 0x00);
  auto zeroed = p;
  zeroed[2048 + 8] = zeroed[2048 + 9] = 0;
  zeroed[2048 + 56] = zeroed[2048 + 57] = 0;
  EXPECT_EQ(IceraBootArea::mphalnand_ECCCalculate(zeroed.data() + 1584, 528), 0x0000);
}

// ---- jobs on the small device: 2 header copies, boot copies at 2..5, spare
// block 6, file system 7..8 -----------------------------------------------------------

std::map<std::string, u32> small_features(u32 id, u32 detection) {
  return {{"Bad block handling type", id},       {"bad block detection", detection},
          {"ICERA: Header Copies", 2},           {"ICERA: Filesystem Start Block", 7},
          {"ICERA: Filesystem 1st Partition Blocks", 2}};
}

// Bad blocks by operator socket number - 1.
const std::array<std::vector<u32>, 4> kBad = {{{4}, {12}, {8}, {}}};

struct FirstJob {
  std::vector<u8> image;
  std::array<std::vector<u8>, 4> dumps;
};

// The first job of each scheme runs once for the program.
const FirstJob& first_job(u32 id) {
  static std::map<u32, FirstJob> runs;
  auto it = runs.find(id);
  if (it != runs.end()) return it->second;
  bbt_test::SmallJob job(small_features(id, 0));
  for (int n = 1; n <= 4; ++n)
    for (u32 b : kBad[n - 1]) job.bench.socket(n).bad_blocks.push_back({b, {0, 1}, {0}, 0x00});
  FirstJob& run = runs[id];
  run.image = job.image;
  run.dumps = job.Run();
  return run;
}

class IceraJob : public ::testing::TestWithParam<u32> {};

TEST_P(IceraJob, EachSocketsDumpHoldsItsHeadersBitmapsAndData) {
  const auto& [image, dumps] = first_job(GetParam());
  for (int n = 1; n <= 4; ++n) {
    const auto& bad = kBad[n - 1];
    const std::string skt = "socket " + std::to_string(n);
    // Boot copy k on the k-th good block from block 2.
    std::array<u32, 5> blocks{};
    for (u32 k = 0, p = 2; k < 4; ++k, ++p) blocks[k] = p = bbt_test::NextGood(bad, p, 1);
    blocks[4] = blocks[3];
    for (u32 h = 0; h < 2; ++h) {
      EXPECT_TRUE(bbt_test::SamePage(bbt_test::PageOf(dumps[n - 1], h, 0),
                                     header_page(image.data() + e2e::At(h, 0), h, kD, blocks, GetParam()).data(),
                                     kPageBytes, skt + " header " + std::to_string(h)));
      EXPECT_TRUE(bbt_test::SamePage(bbt_test::PageOf(dumps[n - 1], h, 1), bitmap_page(bad, GetParam()).data(),
                                     kPageBytes, skt + " bitmap " + std::to_string(h)));
      EXPECT_TRUE(bbt_test::SamePage(bbt_test::PageOf(dumps[n - 1], h, 2), image.data() + e2e::At(h, 2), kPageBytes,
                                     skt + " page 2"));
    }
    EXPECT_TRUE(bbt_test::SkippedDataHeld(dumps[n - 1], image, bad, {{2, 5}, {7, 8}}, n)) << skt;
  }
}

INSTANTIATE_TEST_SUITE_P(Both, IceraJob, ::testing::Values(152u, 240u));

TEST(IceraJob152, ARepeatedJobTakesTheBadBlocksFromTheBitmaps) {
  const auto& dumps = first_job(152).dumps;
  bbt_test::SmallJob job(small_features(152, 1));
  // No factory marks this time: the bad blocks can only come from the bitmaps.
  for (int n = 1; n <= 4; ++n) job.bench.config().contents[n - 1] = dumps[n - 1];
  std::vector<u8> info;
  job.bench.Run({"Initialize", "PowerUp", "PowerDown"}, [&](StdNand& e, const std::string& op) {
    if (op == "PowerUp") info.assign(e.m_PrimaryBadBlockInfo_p, e.m_PrimaryBadBlockInfo_p + e.m_DevBlocks);
  });
  ASSERT_EQ(info.size(), kD);
  for (u32 b = 0; b < kD; ++b) {
    u8 want = 0;
    for (int n = 1; n <= 4; ++n)
      if (std::find(kBad[n - 1].begin(), kBad[n - 1].end(), b) != kBad[n - 1].end()) want |= u8(1u << (4 - n));
    EXPECT_EQ(info[b], want) << "block " << b;
  }
  EXPECT_TRUE(job.bench.host().miscompares().empty());
}

}  // namespace
