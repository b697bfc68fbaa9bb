// Scheme 11 "File System style" (FS map page over block 0 page 0) and scheme
// 16 "Samsung Windows CE style" (BBFI table block, image shifted by a page).
#include <gtest/gtest.h>

#include "bbm/EccGen.h"
#include "remap/remap_test_util.h"

using namespace remap_test;

namespace {

// ---- scheme 11 -------------------------------------------------------------

SchemeJob fs_job(const Lists& bad, BadBlockMgr::BB_SCHEME_PARAMS p = geometry(1024, 4, 2048, 64, 8, 24)) {
  SchemeJob job;
  job.scheme_id = 11;
  job.params = p;
  job.bad_blocks = bad;
  return job;
}

// The map page: image bytes 0-7, then {bad, replacement} little-endian, 0xFF.
std::vector<u8> fs_page(SchemeHarness& h, const std::vector<std::pair<u32, u32>>& entries) {
  auto want = window_page(h, 0, 0);
  std::fill(want.begin() + 8, want.end(), 0xFF);
  for (std::size_t k = 0; k < entries.size(); ++k) {
    put16(want, 8 + 4 * k, entries[k].first);
    put16(want, 10 + 4 * k, entries[k].second);
  }
  return want;
}

struct FsCase {
  const char* name;
  std::vector<u32> bad;
  std::vector<std::pair<u32, u32>> entries;  // {bad, replacement}
};

TEST(FsMap, ReplacementsAndMapPagePerSocket) {
  const FsCase cases[] = {
      {"none", {}, {}},
      {"the described example", {5, 17, 1000, 1001}, {{5, 1002}, {17, 1003}, {1000, 1004}, {1001, 1005}}},
      {"last block", {1023}, {{1023, 1000}}},
      {"a run", {5, 6, 7}, {{5, 1000}, {6, 1001}, {7, 1002}}},
      {"inside the reserve", {1000, 1023}, {{1000, 1001}, {1023, 1002}}},
  };
  Lists bad;
  for (int s = 0; s < 4; ++s) bad[s] = cases[s + 1].bad;
  // Socket 0 gets the described example, socket 3 the reserve case; "none" runs on its own.
  for (int pass = 0; pass < 2; ++pass) {
    Lists lists = pass == 0 ? Lists{} : bad;
    SchemeHarness h(fs_job(lists));
    ASSERT_EQ(h.start(), 0);
    for (int s = 0; s < 4; ++s) {
      const FsCase& c = pass == 0 ? cases[0] : cases[s + 1];
      SCOPED_TRACE(c.name);
      EXPECT_TRUE(same_page(socket_page(h, 0, 0, s), fs_page(h, c.entries), at(s, 0, 0)));
      for (auto [b, r] : c.entries)
        if (b < 1000) {
          EXPECT_EQ(h.translate(b)[s], r) << "block " << b;
        }
      EXPECT_EQ(h.translate(9)[s], 9u);
    }
    EXPECT_EQ(h.page(0, 0).mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
    EXPECT_EQ(h.page(0, 1).mode, BadBlockMgr::DATA_MODE_SHARED);
    EXPECT_EQ(h.window_offset(h.read_page(0, 0)), 0u);  // reading back gives the image
    EXPECT_EQ(h.failed_sockets(), 0);
  }
}

TEST(FsMap, CapacityAndOneMore) {
  SchemeHarness h(fs_job({{run(1, 24), run(1, 25), {}, {}}}));
  ASSERT_EQ(h.start(), 0);
  EXPECT_EQ(h.translate(24)[0], 1023u);
  EXPECT_TRUE(logged(h, "To many bad blocks on Skt3, need:26 blocks"));
  EXPECT_EQ(h.miscompares(), (std::vector<MisCompareCall>{fail_call(1)}));
}

TEST(FsMap, BadBlockZeroFailsTheSocketTwice) {
  SchemeHarness h(fs_job({{{}, {}, {0, 9}, {}}}));
  ASSERT_EQ(h.start(), 0);
  EXPECT_TRUE(logged(h, "Block 0 is bad on Skt2"));
  EXPECT_TRUE(logged(h, "Block 0 for map table is bad on DUT3."));
  EXPECT_EQ(h.miscompares(), (std::vector<MisCompareCall>{fail_call(2, 1), fail_call(2, 0)}));
  // The map is built all the same.
  EXPECT_TRUE(same_page(socket_page(h, 0, 0, 2), fs_page(h, {{0, 1000}, {9, 1001}}), "socket 2"));
}

TEST(FsMap, SixteenBitEntriesFollowTheHostsByteOrder) {
  for (bool order : {false, true}) {
    SchemeJob job = fs_job({{{5, 17, 1000, 1001}, {}, {}, {}}}, geometry(1024, 4, 1024, 32, 16, 24));
    job.byte_order = order;
    SchemeHarness h(job);
    ASSERT_EQ(h.start(), 0);
    const auto p = socket_page(h, 0, 0, 0);
    const std::vector<u8> want = order ? std::vector<u8>{0x05, 0x00, 0xEA, 0x03} : std::vector<u8>{0x00, 0x05, 0x03, 0xEA};
    EXPECT_EQ(std::vector<u8>(p.begin() + 8, p.begin() + 12), want) << "ByteOrderGet " << order;
  }
}

TEST(FsMap, LayoutChecksAndUserDataSize) {
  SchemeJob wholeDevice = fs_job({}, geometry(64, 4, 2048, 64, 8, 64));
  SchemeJob beyond = fs_job({}, geometry(64, 4, 2048, 64, 8, 65));
  SchemeJob tooManyForThePage = fs_job({}, geometry(1024, 4, 2048, 64, 8, 527));
  SchemeJob tooBig = fs_job({});
  tooBig.image.assign(std::size_t(2112) * 1000 * 4 + 1, 0xFF);
  expect_init_errors({{"reserve = device", wholeDevice, "UBA start block is in RBA area."},
                      {"reserve > device", beyond, "RBA area exceeds device size."},
                      {"list beyond the page", tooManyForThePage, "Bad block list does not fit its page"}});
  {
    SchemeHarness fits(fs_job({}, geometry(1024, 4, 2048, 64, 8, 526)));
    EXPECT_EQ(error_of([&] { fits.initialize(); }).code, 0u);
  }
  SchemeHarness h(tooBig);
  const HostError e = error_of([&] { h.initialize(); });
  EXPECT_EQ(e.code, 41u);
  EXPECT_TRUE(logged(h, "No image page get.\n"));
  EXPECT_TRUE(logged(h, "m_usRBAStartNo=1000, m_usRBABlkAmount=24"));
  EXPECT_TRUE(logged(h, "m_usUBAStartNo=0"));
  EXPECT_TRUE(logged(h, "Max user data size = 8448000 bytes"));
  EXPECT_EQ(h.scheme()->NumBlocksProgGet(), 1000u);
}

// ---- scheme 16 -------------------------------------------------------------

SchemeJob samms_job(const Lists& bad, BadBlockMgr::BB_SCHEME_PARAMS p = geometry(1024, 4, 1024, 32, 16, 20)) {
  SchemeJob job;
  job.scheme_id = 16;
  job.params = p;
  job.params.ImgBlocks = 16;
  job.bad_blocks = bad;
  return job;
}

// The expected table pages of a socket: count, entries by block, the header's
// spare with the page code at spare bytes 8-10.
std::vector<u8> bbfi(SchemeHarness& h, u32 count, const std::map<u32, u32>& replacements) {
  const u32 page = 2112, mainUnits = 1024, spareUnits = 32, pages = 3;
  std::vector<u8> t(std::size_t(page) * pages, 0xFF);
  std::vector<u16> stream;
  stream.push_back(u16(count));
  for (u32 b = 0; b < 1024; ++b) stream.push_back(replacements.count(b) ? u16(replacements.at(b)) : 0xFFFF);
  for (std::size_t i = 0; i < stream.size(); ++i) {
    const std::size_t at = (i / mainUnits) * (mainUnits + spareUnits) + i % mainUnits;
    put16(t, 2 * at, stream[i]);
  }
  const auto header = window_page(h, 0, 0);
  for (u32 pg = 0; pg < 2; ++pg) {
    u8* p = t.data() + pg * page;
    std::copy(header.begin() + 2048, header.end(), p + 2048);
    make_ecc_512(p);
    std::copy(ecc_gen, ecc_gen + 3, p + 2048 + 8);
  }
  return t;
}

void expect_table(SchemeHarness& h, int s, u32 tableBlock, const std::vector<u8>& table) {
  EXPECT_EQ(h.translate(1003)[s], tableBlock) << "socket " << s;
  EXPECT_TRUE(same_page(socket_page(h, 1003, 0, s), window_page(h, 0, 0), at(s, 1003, 0) + " (header page)"));
  for (u32 p = 1; p < 4; ++p) {
    const std::vector<u8> want(table.begin() + (p - 1) * 2112, table.begin() + p * 2112);
    EXPECT_TRUE(same_page(socket_page(h, 1003, p, s), want, at(s, 1003, p)));
  }
}

TEST(SamsungWinCe, TablePerSocket) {
  SchemeHarness h(samms_job({{{}, {1023, 5}, {5, 6, 1000}, {}}}));
  ASSERT_EQ(h.start(), 0);
  EXPECT_EQ(h.mark_offset(), 2u);
  expect_table(h, 0, 1023, bbfi(h, 0, {}));
  // Block 1023 bad: table block 1022, block 5 -> 1021 (FD 03 at word 6), 1023 -> 1020.
  const auto t1 = bbfi(h, 3, {{5, 1021}, {1023, 1020}});
  EXPECT_EQ(t1[12], 0xFD);
  EXPECT_EQ(t1[13], 0x03);
  expect_table(h, 1, 1022, t1);
  EXPECT_EQ(h.translate(5)[1], 1021u);
  // A run and a bad block inside the reserve.
  expect_table(h, 2, 1023, bbfi(h, 3, {{5, 1022}, {6, 1021}, {1000, 1020}}));
  EXPECT_EQ(h.translate(6)[2], 1021u);
  EXPECT_EQ(h.translate(7)[2], 7u);
  EXPECT_EQ(h.failed_sockets(), 0);
}

TEST(SamsungWinCe, TooManyBlocksTakenFromTheTop) {
  std::vector<u32> top = run(1004, 20);  // the whole reserve: no table block
  std::vector<u32> after = run(1, 19);
  after.push_back(1023);  // 19 + 1 + 1 counted: 21
  SchemeHarness h(samms_job({{{}, top, {}, after}}));
  ASSERT_EQ(h.start(), 0);
  EXPECT_EQ(bbm_test::joined(h.event_log()).find("Number of bad blocks exceeds maximum on dut3") != std::string::npos,
            true);
  EXPECT_TRUE(logged(h, "Number of bad blocks exceeds maximum on dut1"));
  EXPECT_EQ(h.miscompares(), (std::vector<MisCompareCall>{fail_call(1), fail_call(3)}));
  // The failed socket with the complete table keeps it; the other stays 0xFF.
  EXPECT_TRUE(same_page(socket_page(h, 1003, 1, 1), std::vector<u8>(2112, 0xFF), "socket 1 table"));
}

TEST(SamsungWinCe, ImagePagesShiftedByOne) {
  SchemeHarness h(samms_job({}));
  ASSERT_EQ(h.start(), 0);
  EXPECT_EQ(h.window_offset(h.page(0, 0).data[0]), std::size_t(1) * 2112);
  EXPECT_EQ(h.window_offset(h.page(0, 3).data[0]), std::size_t(4) * 2112);  // block 1 page 0
  EXPECT_EQ(h.window_offset(h.page(2, 1).data[0]), std::size_t(2 * 4 + 2) * 2112);
  // The window's last block: its last page needs the image's next block, and
  // an image that has none is an error, not a page of garbage.
  EXPECT_EQ(error_of([&] { h.page(15, 3); }).code, 40u);
  // A window of 8 blocks: block 7's last page is fetched from the image.
  h.window().num_sectors = 8;
  const auto want = window_page(h, 8, 0);
  EXPECT_TRUE(same_page(socket_page(h, 7, 3, 0), want, "block 7 page 3"));
}

TEST(SamsungWinCe, EightBitEntriesStayInTheMainArea) {
  SchemeHarness h(samms_job({{{1023}, {}, {}, {}}}, geometry(1024, 4, 2048, 64, 8, 20)));
  ASSERT_EQ(h.start(), 0);
  // 1,024 16-bit units per page on an 8-bit bus too: block 1022's entry ends
  // page 0's main area, block 1023's opens page 1.
  expect_table(h, 0, 1022, bbfi(h, 2, {{1023, 1021}}));
}

}  // namespace

namespace {

TEST(SamsungWinCe, HeaderPageTheImageCannotDeliverIsAnError) {
  SchemeJob job = samms_job({});
  job.params.ImgBlocks = 0;  // an empty image window: ImageDataRead delivers nothing
  SchemeHarness h(job);
  h.construct();
  EXPECT_EQ(error_of([&] { h.initialize(); }).code, 40u);
}

}  // namespace
