// Scheme 237 "Skip MPF BTSS": the BTSS list and STAT records of block 0 with
// their CRC and BCH parity, the program set and the partition failures.
#include <gtest/gtest.h>

#include <cstring>

#include "bbt/table_page_support.h"

using namespace partition_test;
using namespace bbt_test;
using scheme_harness::SchemeHarness;

namespace {

const Layout kLayout = {{10, 99, 80}, {100, 1023, 900}};

scheme_harness::SchemeJob btss_job(const Layout& layout = kLayout) {
  auto job = device_job(237, 5);
  job.workspace_bytes = 64 * 1024;
  job.features = partition_features(layout);
  for (u32 n = 1; n <= 16; ++n) job.features["QMP Partition " + std::to_string(n) + " Attribute"] = 0;
  return job;
}

// 237 and 244 read Start, End, Length and Attribute partition by partition: a
// missing Attribute of partition 1 is the refusal, not partition 2's End.
TEST(Btss, PartitionSettingsReadPartitionByPartition) {
  const Layout past_the_end = {{10, 99, 80}, {100, 1100, 900}};
  for (const u32 id : {237u, 244u}) {
    SCOPED_TRACE("scheme " + std::to_string(id));
    auto job = btss_job(past_the_end);
    job.scheme_id = id;
    {
      SchemeHarness h(job);
      expect_error([&] { h.start(); }, 553, "Partition End Address exceeds device size.");
      std::vector<std::string> asked;
      for (const auto& name : h.vhost().features_asked()) {
        if (name.rfind("QMP Partition ", 0) == 0 && asked.size() < 8) asked.push_back(name);
      }
      const std::vector<std::string> want = {
          "QMP Partition 1 Start", "QMP Partition 1 End", "QMP Partition 1 Length", "QMP Partition 1 Attribute",
          "QMP Partition 2 Start", "QMP Partition 2 End", "QMP Partition 2 Length", "QMP Partition 2 Attribute"};
      EXPECT_EQ(asked, want);
    }
    job.features.erase("QMP Partition 1 Attribute");
    const HostError e = initialize_error(job);
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.text, "Missing parameter: QMP Partition 1 Attribute");
  }
}

TEST(Btss, ReferenceCrcKnownAnswer) { EXPECT_EQ(crc16(Bytes{'1', '2', '3', '4', '5', '6', '7', '8', '9'}), 0x2771); }

TEST(Btss, ListAndStatRecordsPerSocket) {
  auto job = btss_job();
  job.bad_blocks[1] = {5, 700};
  job.bad_blocks[2] = {11, 12, 13, 150};
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  for (u32 page = 0; page < 4; ++page) {
    const auto pg = h.page(0, page);
    EXPECT_EQ(pg.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
    for (int s = 0; s < 4; ++s) {
      ASSERT_NE(pg.data[s], nullptr);
      const Bytes want = page < 3 ? list_page(job.bad_blocks[s]) : stat_page(u32(job.bad_blocks[s].size()));
      EXPECT_TRUE(same_bytes(pg.data[s], want, "page " + std::to_string(page) + ", socket index " + std::to_string(s)));
    }
  }
  const auto list = h.page(0, 0);
  // Known answers: an empty list, bad blocks 5 and 700, an all-0xFF sector.
  EXPECT_TRUE(same_bytes(list.data[0], hex_bytes({0xBA, 0xDD, 0xB1, 0x0C, 0x00, 0x00, 0x34, 0xF7}), "list"));
  EXPECT_TRUE(same_bytes(list.data[1] + 4, hex_bytes({0x00, 0x02, 0x00, 0x05, 0x02, 0xBC}), "list", 4));
  EXPECT_TRUE(same_bytes(list.data[0] + 2048 + 4 + 14,
                         hex_bytes({0x10, 0xAE, 0xD1, 0xF6, 0x12, 0x6C, 0x65, 0x3D, 0x68, 0x86, 0x1A, 0xDB, 0x4A}),
                         "spare", 18));
  const auto stat = h.page(0, 3);
  EXPECT_TRUE(same_bytes(stat.data[0],
                         hex_bytes({0x53, 0x54, 0x41, 0x54, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0}), "STAT"));
  // Page 4 of block 0 comes from the image.
  const auto image = h.page(0, 4);
  EXPECT_EQ(image.mode, BadBlockMgr::DATA_MODE_SHARED);
  EXPECT_EQ(h.window_offset(image.data[0]), size_t(4) * 2112);
  // Skip mapping of the partitions.
  for (int s = 0; s < 4; ++s) expect_map(h, s, reference_map(kLayout, job.bad_blocks[s], 1024));
}

TEST(Btss, BlockZeroIsAlwaysProgrammed) {
  SchemeHarness h(btss_job());
  h.construct();
  h.initialize();
  auto& vh = h.vhost();
  EXPECT_TRUE(vh.BlockFlagGet(FlashProgAPI::BLOCK_FLAG_PROGRAM, 0));
  for (u32 b : {1u, 9u, 90u, 99u, 1000u}) EXPECT_FALSE(vh.BlockFlagGet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b)) << b;
  for (u32 b : {10u, 89u, 100u, 999u}) EXPECT_TRUE(vh.BlockFlagGet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b)) << b;
  EXPECT_EQ(h.scheme()->HasSpecialBBmark(), 0);
}

TEST(Btss, PartitionWithoutEnoughGoodBlocksFailsTheSocket) {
  auto job = btss_job();
  for (u32 b = 20; b < 31; ++b) job.bad_blocks[1].push_back(b);
  SchemeHarness h(job);
  expect_failed_alone(h, 0x2, "Not enough blocks in partition 0 on DUT3 \n", 6u, 1u);
}

TEST(Btss, InitializeErrors) {
  {
    auto job = btss_job();
    job.workspace_bytes = 16895;
    const HostError e = initialize_error(job);
    EXPECT_EQ(e.code, 545u);
    EXPECT_EQ(e.text, "Work Space not large enough, check Database !!!");
  }
  {
    auto job = btss_job();
    job.workspace_bytes = 16896;
    SchemeHarness h(job);
    EXPECT_EQ(h.start(), 0);
  }
  {
    auto job = btss_job();
    job.features.erase("QMP Partition 2 Attribute");
    const HostError e = initialize_error(job);
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.text, "Missing parameter: QMP Partition 2 Attribute");
  }
  {
    auto job = btss_job({{10, 1025, 900}});
    EXPECT_EQ(initialize_error(job).text, "Partition End Address exceeds device size.");
  }
}

}  // namespace
