// Scheme 166: the EFFS bad-block page of each socket in the last page of block
// 0, its two codes, the refusals, and a whole job leaving each socket's page
// in its device.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "bbm/fsimage/BBMgr_Skip_HCC_EFFS.h"
#include "common/e2e_support.h"
#include "bbm/skip_test_util.h"

using namespace skip_test;
using Effs = BBMgr_Skip_HCC_EFFS;

namespace {

std::vector<u8> bytes_of(const char* text) { return std::vector<u8>(text, text + std::strlen(text)); }

TEST(EffsCodes, KnownAnswers) {
  const auto abc = bytes_of("abc");
  EXPECT_EQ(Effs::CalculateECC_Page63_CRC32(abc.data(), 3), 0x03794644u);
  EXPECT_EQ(Effs::CalculateECC_Page63_CRC32(abc.data(), 0), 1u) << "the register starts at 1, no final XOR";

  struct Row {
    const char* name;
    std::vector<u8> data;
    u32 code;
  };
  const std::vector<Row> rows = {
      {"bit 0", {0x01}, 0x0000FFFF},                 // 0xFFFF x 1
      {"bit 7", {0x80}, 0x0007FFF8},                 // 0xFFFF x 8
      {"bits 0 and 1", {0x03}, 0x00010001},          // 0xFFFF ^ 0x1FFFE
      {"byte 1 bit 0", {0x00, 0x01}, 0x0008FFF7},    // k = 8: 0xFFFF x 9
      {"zeros", std::vector<u8>(16, 0x00), 0},
      {"one byte of ones", {0xFF}, 0},               // k << 16 | (0xFFFF - k), k = 0..7, cancel out
      {"byte 0 and byte 1 bit 0", {0x01, 0x01}, 0x00080008},  // 0xFFFF ^ 0x8FFF7
  };
  for (const Row& r : rows)
    EXPECT_EQ(Effs::CalculateECC_SpareArea(r.data.data(), static_cast<u32>(r.data.size())), r.code) << r.name;
  // Every bit k of a 2,048-byte area: the XOR of k << 16 | (0xFFFF - k).
  std::vector<u8> all(2048, 0xFF);
  u32 want = 0;
  for (u32 k = 0; k < 2048 * 8; ++k) want ^= k << 16 | (0xFFFF - k);
  EXPECT_EQ(Effs::CalculateECC_SpareArea(all.data(), 2048), want);
}

// The page a socket with bad blocks `bad` must carry, written out from its layout.
std::vector<u8> expected_page(const std::vector<u32>& bad) {
  std::vector<u8> p(kPageBytes, 0xFF);
  const u8 head[] = {0x42, 0x23, 0x1A, 0xBB}, marker[] = {0x53, 0x74, 0x98, 0x78};
  std::memcpy(p.data(), head, 4);
  std::memcpy(p.data() + 2056, marker, 4);
  p[8] = static_cast<u8>(bad.size());
  p[9] = static_cast<u8>(bad.size() >> 8);
  for (std::size_t i = 0; i < bad.size(); ++i) {
    p[10 + 2 * i] = static_cast<u8>(bad[i]);
    p[11 + 2 * i] = static_cast<u8>(bad[i] >> 8);
  }
  const u32 crc = Effs::CalculateECC_Page63_CRC32(p.data() + 8, 2040);
  for (int i = 0; i < 4; ++i) p[4 + i] = static_cast<u8>(crc >> (8 * i));
  const u32 code = Effs::CalculateECC_SpareArea(p.data(), 2048);
  for (int i = 0; i < 4; ++i) p[2052 + i] = static_cast<u8>(code >> (8 * i));
  return p;
}

::testing::AssertionResult SamePage(const u8* got, const std::vector<u8>& want, int socket) {
  for (u32 i = 0; i < kPageBytes; ++i)
    if (got[i] != want[i])
      return ::testing::AssertionFailure() << "socket " << socket << " byte " << i << ": expected " << hex(want[i])
                                           << ", got " << hex(got[i]);
  return ::testing::AssertionSuccess();
}

TEST(EffsPage, LayoutOfAnEmptyAndAShortList) {
  // No bad blocks: count 00 00, the rest of the list FF, the CRC of 00 00 + 2,038 FF.
  std::vector<u8> crc_input(2040, 0xFF);
  crc_input[0] = crc_input[1] = 0x00;
  const auto empty = expected_page({});
  EXPECT_EQ(empty[4] | empty[5] << 8 | empty[6] << 16 | u32(empty[7]) << 24,
            Effs::CalculateECC_Page63_CRC32(crc_input.data(), 2040));
  const auto two = expected_page({5, 300});
  EXPECT_EQ(std::vector<u8>(two.begin() + 8, two.begin() + 14), (std::vector<u8>{0x02, 0x00, 0x05, 0x00, 0x2C, 0x01}));
}

// Bad blocks 5 and 300: the whole page as bytes worked out apart from the
// code (all bytes not listed are FF), so a wrong offset or byte order of the
// CRC or the bit-position code fails.
TEST(EffsPage, BadBlocks5And300AsLiteralBytes) {
  std::vector<u8> want(kPageBytes, 0xFF);
  const u8 main[] = {0x42, 0x23, 0x1A, 0xBB, 0xE4, 0xF6, 0xDF, 0x55, 0x02, 0x00, 0x05, 0x00, 0x2C, 0x01};
  const u8 spare[] = {0x66, 0x00, 0x66, 0x00, 0x53, 0x74, 0x98, 0x78};
  std::memcpy(want.data(), main, sizeof main);
  std::memcpy(want.data() + 2052, spare, sizeof spare);
  SchemeHarness h(job_for(166, {{{}, {5, 300}, {}, {}}}));
  ASSERT_EQ(h.start(), 0);
  const auto d = h.page(0, kPages - 1);
  ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
  ASSERT_NE(d.data[1], nullptr);
  EXPECT_TRUE(SamePage(d.data[1], want, 3));
  EXPECT_TRUE(SamePage(expected_page({5, 300}).data(), want, 3)) << "the helper the other tests use";
}

TEST(EffsPage, EachSocketGetsItsOwnPageInTheLastPageOfBlock0) {
  const std::vector<Lists> cases = {
      {},
      {{{5, 300}, {5, 300}, {5, 300}, {5, 300}}},
      {{{2, 6}, {}, {1023}, run(100, 20)}},
  };
  for (const Lists& bad : cases) {
    SchemeHarness h(job_for(166, bad));
    ASSERT_EQ(h.start(), 0);
    const auto d = h.page(0, kPages - 1);
    EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
    for (int s = 0; s < 4; ++s) {
      ASSERT_NE(d.data[s], nullptr);
      EXPECT_TRUE(SamePage(d.data[s], expected_page(bad[s]), 4 - s));
    }
    // The same bytes at verify; every other page of block 0 is the image's.
    const auto again = h.page(0, kPages - 1);
    for (int s = 0; s < 4; ++s) EXPECT_TRUE(SamePage(again.data[s], expected_page(bad[s]), 4 - s));
    for (u32 p : {0u, 1u, kPages - 2}) {
      const auto img = h.page(0, p);
      EXPECT_EQ(img.mode, BadBlockMgr::DATA_MODE_SHARED);
      EXPECT_EQ(h.window_offset(img.data[0]), std::size_t(p) * kPageBytes) << "page " << p;
    }
    EXPECT_EQ(h.page(1, kPages - 1).mode, BadBlockMgr::DATA_MODE_SHARED);
    // The skip translation of scheme 1.
    const auto table = h.translation_table();
    for (u32 l : {0u, 1u, 99u, 150u, 990u})
      for (int s = 0; s < 4; ++s) EXPECT_EQ(table[l][s], nth_good(bad[s], l)) << "logical " << l << " socket " << 4 - s;
  }
}

TEST(EffsPage, APowerUpRebuildsThePages) {
  SchemeHarness h(job_for(166, {{{7}, {}, {}, {}}}));
  ASSERT_EQ(h.start(), 0);
  EXPECT_TRUE(SamePage(h.page(0, kPages - 1).data[0], expected_page({7}), 4));
  // Fewer bad blocks at the next power-up: no tail of the earlier list stays.
  h.scheme()->NewDevicesNotify();
  h.scheme()->BadBlocksReadNotify();
  EXPECT_TRUE(SamePage(h.page(0, kPages - 1).data[0], expected_page({}), 4));
}

TEST(EffsPage, DevicesThePageCannotDescribeAreRefused) {
  struct Row {
    const char* name;
    std::function<void(SchemeJob&)> change;
    const char* text;
  };
  const std::vector<Row> rows = {
      {"512-byte pages", [](SchemeJob& j) { j.params.MainSize = 512; j.params.SpareSize = 16; },
       "EFFS page needs 2048 main and at least 12 spare bytes"},
      {"8 spare bytes", [](SchemeJob& j) { j.params.SpareSize = 8; },
       "EFFS page needs 2048 main and at least 12 spare bytes"},
      {"1,020 bad blocks allowed", [](SchemeJob& j) { j.params.BlkBadMax = 1020; },
       "EFFS page lists at most 1019 bad blocks"},
      {"131,072 blocks", [](SchemeJob& j) { j.params.DevBlocks = 131072; j.params.ImgBlocks = 16; },
       "EFFS page numbers at most 65536 blocks"},
      {"no host memory", [](SchemeJob& j) { j.membuf_fail_from = 1; }, nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SchemeJob job = job_for(166, {}, 16);
    r.change(job);
    SchemeHarness h(job);
    h.construct();
    const HostError e = error_of([&] { h.initialize(); });
    EXPECT_EQ(e.code, 553u);
    if (r.text) {
      EXPECT_EQ(e.text, r.text);
    }
  }
}

// A whole job on four sockets with different factory bad blocks: each dump
// holds its socket's page, and the verify of it passes.
TEST(EffsJob, EachDumpHoldsItsSocketsPage) {
  vprog::Job job = e2e::BaseJob(3, {"Initialize", "PowerUp", "Erase", "Program", "Verify", "PowerDown"});
  job.features["Bad block handling type"] = 166;
  const Lists bad = {{{}, {9, 300}, {2}, {1, 700}}};  // by socket index
  for (int s = 0; s < 4; ++s)
    for (u32 b : bad[s]) e2e::Socket(job, 4 - s).bad_blocks.push_back({b, {0, 1}, {0}, 0x00});
  const e2e::PartRun part = e2e::RunJobFirstBlocks(job, 1);
  EXPECT_EQ(part.run.result.exit_status(), 0) << part.run.Describe();
  for (int s = 0; s < 4; ++s) {
    const std::vector<u8>& dump = part.run.dump[3 - s];
    ASSERT_EQ(dump.size(), e2e::kBlockBytes);
    EXPECT_TRUE(SamePage(dump.data() + e2e::At(0, kPages - 1), expected_page(bad[s]), 4 - s));
    EXPECT_TRUE(SamePage(dump.data() + e2e::At(0, 5), std::vector<u8>(job.image.bytes.begin() + e2e::At(0, 5),
                                                                      job.image.bytes.begin() + e2e::At(0, 6)),
                         4 - s));
  }
}

}  // namespace
