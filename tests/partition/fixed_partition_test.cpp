// Schemes with fixed or packed partitions: 93 (Palm: boot code, tokens and
// OS image with reserves), 203 (Phoenix: two partitions through per-socket
// maps) and 213 (MTD: packed partitions moved to their physical starts).
#include <gtest/gtest.h>

#include <functional>

#include "partition_support.h"

using namespace partition_test;
using scheme_harness::SchemeHarness;

namespace {

// ---- 93 Palm -------------------------------------------------------------------

scheme_harness::SchemeJob palm_job(u32 B = 4, u32 K = 4, u32 T = 40, u32 O = 100) {
  // B and K are the bad blocks that boot code and tokens may lose, T and O the physical blocks
  // where tokens and OS image start. By default the boot code has blocks 0 to 39 with reserve 36
  // to 39, the tokens 40 to 99 with reserve 96 to 99, and the OS image starts at 100.
  auto job = device_job(93);
  job.features = {{"PMP: BootCode Parition MaxBB", B},
                  {"PMP: Tokens Parition MaxBB", K},
                  {"PMP: Tokens Parition Physical Block starts", T},
                  {"PMP: OS Image Parition Physical Block starts", O}};
  return job;
}

TEST(PalmScheme, ReservesLeaveTheProgramSetAndPartitionsSkipTheirOwnBadBlocks) {
  auto job = palm_job();
  job.bad_blocks[0] = {5};
  // Block 5 lies in the boot code and must not move the tokens; 1023 takes the top block away from
  // the reserve search.
  job.bad_blocks[1] = {5, 45, 1023};
  // Four bad blocks fill the boot code reserve exactly. Were 40 counted there too, it would be
  // five and the socket would fail.
  job.bad_blocks[2] = {36, 37, 38, 39, 40, 1022};  // boundary block 40 counts for the tokens
  job.bad_blocks[3] = {100, 150};
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  EXPECT_EQ(h.failed_sockets(), 0);
  Calls want;
  want.out_up(36, 39).out_up(96, 99).apply();
  expect_calls(flag_calls(h.vhost()), want.v);
  EXPECT_EQ(h.translate(10)[0], 11u);
  EXPECT_EQ(h.translate(50)[1], 51u);  // only bad blocks from 40 count
  EXPECT_EQ(h.translate(40)[2], 41u);
  EXPECT_EQ(h.translate(35)[2], 35u);
  EXPECT_EQ(h.translate(100)[3], 101u);
  // Bad block 100 moves 149 to 150, which is bad too, so it ends on 151.
  EXPECT_EQ(h.translate(149)[3], 151u);
  // A reserve block goes to the highest block good on every socket.
  EXPECT_EQ(h.translate(37), (std::array<u32, 4>{1021, 1021, 1021, 1021}));
  // 1023 is bad on socket index 1 and 1022 on index 2, which leaves 1021 as the shared answer for
  // both reserves.
  EXPECT_EQ(h.translate(97), (std::array<u32, 4>{1021, 1021, 1021, 1021}));
  EXPECT_EQ(h.scheme()->NumBlocksProgGet(), 1012u);
}

TEST(PalmScheme, SocketsWithTooManyBadBlocksFailAlone) {
  struct Row {
    const char* name;
    std::vector<u32> bad;
    std::string line;  // empty: the socket passes
  };
  // The OS image's last logical block is 1011: 12 bad blocks push it to 1023, the last block of
  // the device, 13 to 1024.
  std::vector<u32> os12, os13;
  for (u32 b = 200; b < 212; ++b) os12.push_back(b);
  os13 = os12;
  os13.push_back(212);
  const std::vector<Row> rows = {
      {"boot code at its reserve", {35, 36, 37, 38}, ""},
      {"boot code one more", {35, 36, 37, 38, 39}, "There are too many bad blocks#5 in bootcode partition on DUT2 \n"},
      {"tokens one more", {40, 41, 42, 43, 99}, "There are too many bad blocks#5 in tokens partition on DUT2 \n"},
      // 1,012 logical blocks: the OS image may lose 12 blocks, not 13.
      {"OS image at its limit", os12, ""},
      {"OS image one more", os13, "There are too many bad blocks#13 in OS image partition on DUT2 \n"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto job = palm_job();
    // Socket index 2 is mask 0x4 and DUT2 in the texts; DUT numbers run against the index, as 4
    // minus index.
    job.bad_blocks[2] = r.bad;
    SchemeHarness h(job);
    // start() answers 0 for the failing rows too, since the other sockets go on.
    ASSERT_EQ(h.start(), 0);
    EXPECT_EQ(h.failed_sockets(), r.line.empty() ? 0 : 0x4);
    if (!r.line.empty()) {
      EXPECT_TRUE(logged(h, r.line)) << r.line;
      ASSERT_EQ(h.miscompares().size(), 1u);
      EXPECT_EQ(h.miscompares()[0].mask, 0x4);
    }
    // The failed socket's translation never raises; the others' stays exact.
    EXPECT_NO_THROW(h.translate(1011));
    EXPECT_EQ(h.translate(1011)[0], 1011u);
  }
  {
    // The same boot code failure with that socket as the only one selected: none is left, so
    // start() answers 1.
    auto job = palm_job();
    job.sockets = 0x4;
    job.bad_blocks[2] = {35, 36, 37, 38, 39};
    SchemeHarness h(job);
    EXPECT_EQ(h.start(), 1);
  }
}

TEST(PalmScheme, NoReserveBlockAboveTheProgrammedArea) {
  auto job = palm_job();
  // Each socket has only six bad blocks, inside the OS image's limit of 12, but together they
  // cover 1012 to 1023, so no block above the programmed area is good on both. The shortage does
  // not show at start; it raises when a reserve block is translated.
  for (u32 b = 1012; b < 1018; ++b) job.bad_blocks[0].push_back(b);
  for (u32 b = 1018; b < 1024; ++b) job.bad_blocks[1].push_back(b);
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  EXPECT_EQ(expect_error([&] { h.translate(37); }, 553, "Too many BadBlocks ERROR: Please use another chip to load!").file,
            "BBMgr_PalmMP.cpp");
}

TEST(PalmScheme, ConfigurationErrors) {
  struct Row {
    const char* name;
    std::function<void(std::map<std::string, u32>&)> edit;
    std::string text;
  };
  // K = 60 equals O - T and is already refused; O = 1025 is one above the 1024 blocks. O = 40 also
  // breaks the K rule, as 4 >= 40 - 40, so its text requires the comparison of T and O to come
  // first.
  const std::vector<Row> rows = {
      {"boot reserve missing", [](auto& f) { f.erase("PMP: BootCode Parition MaxBB"); },
       "Missed Special Feature 'PMP: BootCode Parition MaxBB'"},
      {"tokens reserve missing", [](auto& f) { f.erase("PMP: Tokens Parition MaxBB"); },
       "Missed Special Feature 'PMP: Tokens Parition MaxBB'"},
      {"tokens start missing", [](auto& f) { f.erase("PMP: Tokens Parition Physical Block starts"); },
       "Missed PMP: Tokens Parition Physical Block starts'"},
      {"OS start missing", [](auto& f) { f.erase("PMP: OS Image Parition Physical Block starts"); },
       "Missed PMP: OS Image Parition Physical Block starts'"},
      {"B above T", [](auto& f) { f["PMP: BootCode Parition MaxBB"] = 41; },
       "ERROR: m_dwBootCodeMaxBB>m_dwTokensPhyStartBlock"},
      {"K equal to O - T", [](auto& f) { f["PMP: Tokens Parition MaxBB"] = 60; },
       "ERROR: m_dwTokensMaxBB>=m_dwOSImagePhyStartBlock-m_dwTokensPhyStartBlock"},
      {"O not above T", [](auto& f) { f["PMP: OS Image Parition Physical Block starts"] = 40; },
       "ERROR: m_dwTokensPhyStartBlock>=m_dwOSImagePhyStartBlock"},
      {"O beyond the device", [](auto& f) { f["PMP: OS Image Parition Physical Block starts"] = 1025; },
       "ERROR: m_dwOSImagePhyStartBlock>m_dev_blocks"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto job = palm_job();
    r.edit(job.features);
    const HostError e = initialize_error(job);
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.text, r.text);
    EXPECT_EQ(e.file, "BBMgr_PalmMP.cpp");
  }
}

// ---- 203 Phoenix ---------------------------------------------------------------

TEST(PhoenixScheme, ProgramSetFromTheFileSystemLength) {
  struct Row {
    const char* name;
    bool feature;
    u32 length;
    u32 last_in;  // last block in the program set
  };
  // The first partition has four logical blocks, 0 to 3, so the file system ends at 4 + length -
  // 1: 999 for 996 blocks, 1003 for 1000.
  for (const Row& r : {Row{"no feature: 996 blocks", false, 0, 999}, Row{"1000 blocks", true, 1000, 1003}}) {
    SCOPED_TRACE(r.name);
    auto job = device_job(203);
    if (r.feature) job.features["Phoenix FileSystem Partition Length"] = r.length;
    SchemeHarness h(job);
    ASSERT_EQ(h.start(), 0);
    Calls want;
    want.in_up(0, r.last_in).out_up(r.last_in + 1, 1023).apply();
    expect_calls(flag_calls(h.vhost()), want.v);
  }
}

TEST(PhoenixScheme, MapsAndFailuresPerSocket) {
  struct Row {
    const char* name;
    std::vector<u32> bad;
    std::vector<std::pair<u32, u32>> want;  // logical -> physical
    std::string line;
  };
  std::vector<u32> seventeen;
  for (u32 b = 100; b < 117; ++b) seventeen.push_back(b);
  std::vector<u32> sixteen(seventeen.begin(), seventeen.end() - 1);
  // Logical 0 to 3 take good blocks from physical 0 to 7, logical 4 on from physical 8 up. Blocks
  // 8 to 1023 are 1016, which leaves 16 spares for a length of 1000: with 16 bad blocks 1003 lands
  // on 1023, with 17 it has no block. Five bad blocks among 0 to 7 leave 0, 6 and 7, too few for
  // four.
  const std::vector<Row> rows = {
      {"none", {}, {{0, 0}, {3, 3}, {4, 8}, {1003, 1007}}, ""},
      {"2 and 3", {2, 3}, {{0, 0}, {1, 1}, {2, 4}, {3, 5}, {4, 8}}, ""},
      {"8, 9 and 10", {8, 9, 10}, {{4, 11}, {5, 12}}, ""},
      {"five among 0..7", {1, 2, 3, 4, 5}, {{0, 0}, {1, 6}, {2, 7}}, "Not enough blocks in partition 0 on skt 3 \n"},
      {"16 in the file system", sixteen, {{95, 99}, {96, 116}, {1003, 1023}}, ""},
      {"17 in the file system", seventeen, {{1002, 1023}, {1003, NONE}}, "Not enough blocks in partition 1 on skt 3 \n"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto job = device_job(203);
    job.features["Phoenix FileSystem Partition Length"] = 1000;
    job.bad_blocks[1] = r.bad;
    job.bad_blocks[3] = {1023};
    SchemeHarness h(job);
    ASSERT_EQ(h.start(), 0);
    for (auto [l, p] : r.want) EXPECT_EQ(h.translate(l)[1], p) << "logical " << l;
    EXPECT_EQ(h.translate(1003)[3], 1007u);  // a bad block past the data moves nothing
    // 1019 would need block 8 + 1015 = 1023, the bad one, so it has no physical block.
    EXPECT_EQ(h.translate(1019)[3], NONE);
    EXPECT_EQ(h.failed_sockets(), r.line.empty() ? 0 : 0x2);
    if (!r.line.empty()) {
      EXPECT_TRUE(logged(h, r.line)) << r.line;
    }
  }
}

TEST(PhoenixScheme, DataPastTheDeviceFailsTheSocketAndTheLastSocketAnswersOne) {
  // A spare of 20 or more is bounded by the list capacity: 30 bad blocks in
  // a list of 50 leave the last data block of 986 off the device.
  auto job = device_job(203);
  job.params.BlkBadMax = 50;
  job.features["Phoenix FileSystem Partition Length"] = 996;
  job.sockets = 0x1;
  // The 1016 blocks from 8 up less 30 bad ones give 986 for 996 data blocks, ten short. Index 0 is
  // the only socket selected, so its failure makes start() answer 1.
  for (u32 b = 100; b < 130; ++b) job.bad_blocks[0].push_back(b);
  SchemeHarness h(job);
  EXPECT_EQ(h.start(), 1);
  EXPECT_TRUE(logged(h, "Not enough blocks in partition 1 on skt 4 \n"));
}

TEST(PhoenixScheme, LengthBeyondTheDeviceIsRefused) {
  auto job = device_job(203);
  // From block 8, 1017 blocks would end at 1024, one past the device's last block.
  job.features["Phoenix FileSystem Partition Length"] = 1017;
  const HostError e = initialize_error(job);
  EXPECT_EQ(e.code, 553u);
  EXPECT_EQ(e.text, "Phoenix FileSystem Partition Length exceeds device size.");
  EXPECT_EQ(e.file, "BBMgr_PhoenixSkipType.cpp");
}

// ---- 213 MTD packed partitions ---------------------------------------------------

constexpr u32 kBlockBytes = 2048 * 64;

scheme_harness::SchemeJob mtd_job(u32 image_blocks = 8) {
  scheme_harness::SchemeJob job;
  job.scheme_id = 213;
  job.params.ImgBlocks = image_blocks;
  // Starts and sizes are in bytes. The image packs the partitions without gaps, so partition 0 has
  // image blocks 0 and 1 and partition 1 has 2 to 4, bound for physical 10 on.
  job.features = {{"Partition 0 Physical Start", 0},
                  {"Partition 0 Data Size", 2 * kBlockBytes},
                  {"Partition 1 Physical Start", 10 * kBlockBytes},
                  {"Partition 1 Data Size", 3 * kBlockBytes}};
  return job;
}

TEST(MtdScheme, PackedPartitionsMoveToTheirPhysicalStarts) {
  auto job = mtd_job();
  // Bad blocks count from block 0 of the device, not per partition: block 1 lies in partition 0,
  // yet it moves partition 1's first block from 10 to 11 on socket index 1.
  job.bad_blocks[1] = {1};
  job.bad_blocks[2] = {11, 12};
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  EXPECT_EQ(h.translate(3), (std::array<u32, 4>{11, 12, 13, 11}));
  EXPECT_EQ(h.translate(2), (std::array<u32, 4>{10, 11, 10, 10}));
  EXPECT_EQ(h.translate(1), (std::array<u32, 4>{1, 2, 1, 1}));
  Calls want;
  // Image blocks 5 to 7 belong to no partition and leave the program set; translating 5 raises
  // error 40 below.
  want.out_up(5, 7).apply();
  expect_calls(flag_calls(h.vhost()), want.v);
  EXPECT_TRUE(logged(h, "Partition #0: PhyStartBlock#0, DataStartBlock#0, DataBlocks#2\n"));
  EXPECT_TRUE(logged(h, "Partition #1: PhyStartBlock#10, DataStartBlock#2, DataBlocks#3\n"));
  EXPECT_TRUE(logged(h, "Please note data blocks should be continuously allocated, NO padding data!!!!\n"));
  EXPECT_TRUE(logged(h, "Please note FW >= 5.35.00 required!!!!\n"));
  const HostError e = expect_error([&] { h.translate(5); });
  EXPECT_EQ(e.code, 40u);
  EXPECT_EQ(e.file, "BBMgr_MTK_MTD_MP.cpp");
}

TEST(MtdScheme, SizesRoundDownAndUnusedPartitionsStillMoveTheDataStart) {
  scheme_harness::SchemeJob job;
  job.scheme_id = 213;
  job.params.ImgBlocks = 8;
  // 200000 / 131072 rounds down to 1, so partition 0 has one block. Partition 1 still takes up
  // image blocks 1 and 2, though they are not programmed, and partition 2's data starts at 1 + 2 =
  // 3.
  job.features = {{"Partition 0 Physical Start", 0},
                  {"Partition 0 Data Size", 200000},  // one block
                  {"Partition 1 Data Size", 2 * kBlockBytes},  // no physical start: unused
                  {"Partition 2 Physical Start", 20 * kBlockBytes},
                  {"Partition 2 Data Size", 2 * kBlockBytes}};
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  EXPECT_TRUE(logged(h, "Partition #2: PhyStartBlock#20, DataStartBlock#3, DataBlocks#2\n"));
  EXPECT_EQ(h.translate(3)[0], 20u);
  EXPECT_EQ(h.translate(4)[0], 21u);
  Calls want;
  want.out_up(1, 2).out_up(5, 7).apply();
  expect_calls(flag_calls(h.vhost()), want.v);
}

TEST(MtdScheme, ASocketWhoseDataEndsPastTheDeviceFailsAlone) {
  auto job = mtd_job();
  // Three blocks from 1021 end exactly on 1023. Bad block 5 on socket index 0 pushes the last one
  // to 1024, so only that socket fails.
  job.features["Partition 1 Physical Start"] = 1021 * kBlockBytes;
  job.bad_blocks[0] = {5};
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  EXPECT_EQ(h.failed_sockets(), 0x1);
  EXPECT_TRUE(logged(h, "Partition data ends beyond the device on DUT4 (block #1024)\n"));
  // The failed socket answers 1023 instead of 1024, a block that still exists.
  EXPECT_EQ(h.translate(4), (std::array<u32, 4>{1023, 1023, 1023, 1023}));
}

TEST(MtdScheme, PartitionsOutsideTheDeviceOrOverlappingAreRefused) {
  struct Row {
    const char* name;
    u32 start1_block;
    std::string text;
  };
  // Three blocks from 1022 reach 1024, one past the end; a start at 1 falls on the second block of
  // partition 0, which covers 0 and 1.
  for (const Row& r : {Row{"past the end", 1022, "Partition #1 does not fit into the device"},
                       Row{"overlapping", 1, "Partition #1 overlaps partition #0"}}) {
    SCOPED_TRACE(r.name);
    auto job = mtd_job();
    job.features["Partition 1 Physical Start"] = r.start1_block * kBlockBytes;
    const HostError e = initialize_error(job);
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.text, r.text);
    EXPECT_EQ(e.file, "BBMgr_MTK_MTD_MP.cpp");
  }
}

}  // namespace

namespace {

// Construction and destruction traces of the schemes, by id.
TEST(PartitionSchemeTraces, ConstructorAndDestructorLines) {
  struct Row {
    u32 id;
    const char* ctor;  // null: none
    std::vector<std::string> dtor;  // in order
  };
  const std::vector<Row> rows = {
      {66, nullptr, {"BBMgr_SkipMPF: dtor\n", "BBMgr_Skip: dtor\n"}},
      {120, nullptr, {"BBMgr_SkipMPF_OMAP: dtor\n"}},
      {149, nullptr, {"BBMgr_SkipMPF_No_OMAP: dtor\n"}},
      {215, nullptr, {"BBMgr_SkipMPF_V21: dtor\n"}},
      {93, "BBMgr_PalmMP: contruct\n", {"BBMgr_PalmMP: dtor\n", "BadBlockMgr: dtor\n"}},
      {203, "BBMgr_PhoenixSkipType: construct\n", {"BBMgr_PhoenixSkipType: dtor\n", "BBMgr_Skip: dtor\n"}},
      {213, "BBMgr_MTK_MTD_MP: ctor\n", {"BBMgr_MTK_MTD_MP: dtor\n"}},
      {183, nullptr, {"BBMgr_Skip_Partition_Table: dtor\n"}},
      {267, nullptr, {"BBMgr_Skip: dtor\nBBMgr_Skip: dtor\n"}},
      {282, nullptr, {"BBMgr_UBIFSMPF: dtor\n", "BBMgr_Qualcomm: dtor\n"}},
      {250, nullptr, {"BBMgr_HUMAXUBI: dtor\n", "BBMgr_Qualcomm: dtor\n"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE("scheme " + std::to_string(r.id));
    scheme_harness::SchemeJob job;
    job.scheme_id = r.id;
    job.params.ImgBlocks = 4;
    SchemeHarness h(job);
    ASSERT_NE(h.construct(), nullptr);
    // A null ctor skips the check; it does not assert that construction prints nothing.
    if (r.ctor) {
      EXPECT_NE(h.debug_text().find(r.ctor), std::string::npos);
    }
    // Drops the construction text so that the search below sees only what comes after it.
    h.debug_clear();
    h.destroy();
    const std::string dbg = h.debug_text();
    size_t at = 0;
    for (const auto& line : r.dtor) {
      // Each search starts behind the previous match, which enforces the order but lets other text
      // stand between. Scheme 267 has its two lines in one string, so these must be adjacent.
      at = dbg.find(line, at);
      ASSERT_NE(at, std::string::npos) << line;
      at += line.size();
    }
  }
}

}  // namespace
