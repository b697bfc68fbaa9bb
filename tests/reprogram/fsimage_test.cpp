// The schemes that lay out a file-system or boot image of their own (MTK,
// FlashFX, the composites, PocketMory, EFFS, ZIMG), programmed twice: the
// second job starts from the first job's devices with the setting the README
// names for a re-program.
#include <gtest/gtest.h>

#include "fsimage/mtk_support.h"
#include "fsimage/v310_support.h"
#include "partition/partition_support.h"
#include "reprogram/reprogram_support.h"

namespace reprogram {
namespace {

using e2e::At;

void PutLe32(Bytes& image, std::uint64_t at, std::uint32_t v) {
  for (int b = 0; b < 4; ++b) image[at + b] = static_cast<std::uint8_t>(v >> 8 * b);
}

class ReprogramImage : public ::testing::TestWithParam<Row> {};
TEST_P(ReprogramImage, SecondJobFromTheFirstJobsDevices) { CheckRow(GetParam()); }

std::string Name(const ::testing::TestParamInfo<Row>& info) { return std::string("s") + info.param.name; }

// ---- MTK ------------------------------------------------------------------------------

// Boot 0-1, partition 2 at 2 (block table), partition 3 at 4, the file system
// from 8 in two regions; its block list in image block 16.
const mtk_test::MtkLayout kFileTrans = {{0, 2, 1, 0}, {2, 2, 1, 1}, {4, 3, 1, 1}, {8, 512, 0, 6}};
// FOTA layout: partition 3 with a reserve of 5, partition 4 with MRFlag 2.
const mtk_test::MtkLayout kFota = {{0, 2, 1, 0}, {2, 2, 1, 1}, {4, 3, 1, 0, 5}, {10, 2, 1, 2, 0}, {16, 512, 0, 0, 6}};

std::function<void(Bytes&)> MtkList(std::uint32_t block, std::vector<std::uint32_t> list) {
  return [block, list](Bytes& image) {
    for (std::uint32_t k = 0; k < list.size(); ++k) PutLe32(image, At(block, 0, 4 * k), list[k]);
  };
}

Features Wct(std::vector<std::array<std::uint32_t, 3>> parts, Features more) {
  more["Max Partitions"] = static_cast<std::uint32_t>(parts.size());
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string b = "MTK Partition " + std::to_string(i);
    more[b + " Start"] = parts[i][0];
    more[b + " Size"] = parts[i][1];
    more[b + " Attribute"] = parts[i][2];
  }
  return more;
}

// Header blocks 0-1, boot 2-3, FOTA 4, partition 2 at 5-6, the block table
// partition at 7-9; the file system from image block 12, its map table at 18.
const Features kWctFdm4 = Wct({{2, 2, 0}, {4, 1, 0}, {5, 2, 0}, {7, 3, 0x01}},
                              {{"Feature set", 2},
                               {"FielSystem Start Block", 12},
                               {"FielSystem Start Physical Block", 20},
                               {"FileSystem Physical number of Blocks", 256},
                               {"Map Table Offset", static_cast<std::uint32_t>(At(18, 0))}});
void WctMapTable(Bytes& image) {
  for (std::uint32_t k = 0; k < 5; ++k) PutLe32(image, At(18, 0, 4 * k), k == 0 ? 4 : k - 1);
}

void V310Image(Bytes& image) {
  v310_test::ImSpec spec;
  spec.pages = e2e::kPages;
  image = v310_test::BuildImage(spec);
}

// By socket: none; the last block and a data block; a CBR block and a data
// block; a boot block and a map entry's block.
const Lists kV310Bad = {{{}, {101, 1023}, {6, 202}, {4, 109}}};

// The re-mark scan runs from the top block down and stops at the first
// indicator word that reads erased: socket 2's factory-bad last block,
// marked on spare byte 0 only, reads so. Socket 2 counts as fresh, the
// three re-marked sockets are failed as a mixed batch, and PowerUp raises.
void LastBlockMarkLost(const Row&, const Run&, const Run& second) {
  EXPECT_TRUE(second.Logged("BYTE 11 will to disable re-program ones\n")) << second.Describe();
  ASSERT_FALSE(second.result.miscompares.empty());
  EXPECT_EQ(second.result.miscompares[0].op, 3u);
  EXPECT_EQ(second.result.miscompares[0].mask, 0xBu) << "sockets 1, 3 and 4";
  EXPECT_EQ(FailedSockets(second), (std::vector<int>{1, 2, 3, 4}));
  const auto& up = second.result.operations.at(1);
  ASSERT_TRUE(up.error.has_value());
  EXPECT_EQ(up.error->code, 553u);
  EXPECT_EQ(up.error->text, "Unknown error calling BadBlockMemUpdate");
}

const Row kMtkRows[] = {
    {.name = "99", .id = 99, .features = mtk_test::mtk_features(kFileTrans, false), .image_blocks = 17,
     .bad = {{{}, {1, 10}, {8, 264}, {5, 300}}}, .image_edit = MtkList(16, {0, 1, 2, 247, 248, 249})},
    {.name = "157", .id = 157, .features = mtk_test::mtk_features(kFota, true, 2, 0), .image_blocks = 25,
     .bad = {{{}, {1}, {4, 5}, {10, 30}}}, .image_edit = MtkList(24, {0, 1, 2, 3, 4, 5})},
    {.name = "178", .id = 178, .features = kWctFdm4, .image_blocks = 19, .bad = {{{}, {3}, {6, 20}, {8, 22}}},
     .image_edit = WctMapTable},
    {.name = "185", .id = 185, .features = kWctFdm4, .image_blocks = 19, .bad = {{{}, {3}, {6, 20}, {8, 22}}},
     .image_edit = WctMapTable},
    {.name = "232", .id = 232, .image_blocks = 40, .bad = kV310Bad, .image_edit = V310Image},
    // With detection its page check reads the indicator word at page bytes
    // 512-513, where a maker's mark on spare byte 0 does not reach.
    {.name = "232_detection1", .id = 232, .image_blocks = 40, .detection = 1, .bad = {{{}, {101}, {6, 202}, {4, 109}}},
     .instead = FactoryMarksLost, .image_edit = V310Image},
    {.name = "232_detection1_top_bad", .id = 232, .image_blocks = 40, .detection = 1, .bad = kV310Bad,
     .instead = LastBlockMarkLost, .image_edit = V310Image},
};
INSTANTIATE_TEST_SUITE_P(Mtk, ReprogramImage, ::testing::ValuesIn(Listed(kMtkRows)), Name);

// ---- FlashFX --------------------------------------------------------------------------

// 141's first image partition (blocks 0-52) has room for one bad block.
const Lists kFirstImageOneBad = {{{}, {3}, {5, 1021}, {2, 60, 1022}}};

const Row kFlashFxRows[] = {
    {.name = "76", .id = 76, .image_blocks = 10},   {.name = "210", .id = 210, .image_blocks = 10},
    {.name = "212", .id = 212, .image_blocks = 10}, {.name = "142", .id = 142, .image_blocks = 10},
    {.name = "141", .id = 141, .image_blocks = 10, .bad = kFirstImageOneBad}, {.name = "206", .id = 206, .image_blocks = 6},
    {.name = "208", .id = 208, .image_blocks = 6},  {.name = "263", .id = 263, .features = {{"ECC store from", 8}}, .image_blocks = 10},
};
INSTANTIATE_TEST_SUITE_P(FlashFx, ReprogramImage, ::testing::ValuesIn(Listed(kFlashFxRows)), Name);

// ---- composites and file systems ------------------------------------------------------

Features Qmp279() {
  return {{"QMP Max Partitions", 2},      {"QMP Data Offset", 0},         {"QMP Partition 0 Start", 0},
          {"QMP Partition 0 End", 99},    {"QMP Partition 0 Length", 90}, {"QMP Partition 1 Start", 100},
          {"QMP Partition 1 End", 1023},  {"QMP Partition 1 Length", 900}};
}

Features PocketMory() {
  const std::array<std::array<std::uint32_t, 3>, 7> layout = {
      {{0, 1, 1}, {2, 5, 2}, {6, 9, 2}, {10, 29, 16}, {30, 33, 1}, {34, 73, 0}, {74, 1019, 900}}};
  Features f;
  for (std::uint32_t n = 1; n <= 7; ++n) {
    const std::string p = "PocketMory " + std::to_string(n);
    f[p + " Start"] = layout[n - 1][0];
    f[p + " End"] = layout[n - 1][1];
    f[p + " Length"] = layout[n - 1][2];
    f[p + " Option"] = 0;
  }
  return f;
}

Features Zimg() {
  Features f = partition_test::partition_features({{0, 9, 8}, {10, 29, 16}, {30, 59, 26}});
  f["Check BB Marker In DataFile"] = 0;
  f["ZIMG: SwVersion"] = 0x12345678;
  f["ZIMG: TotalBlocks"] = 4;
  return f;
}

const Row kFileSystemRows[] = {
    {.name = "236", .id = 236, .features = {{"MON: Number of Reserved blocks", 16}}, .image_blocks = 30,
     .bad = {{{}, {3}, {7}, {1010}}}},
    {.name = "279", .id = 279, .features = Qmp279(), .image_blocks = 110, .program = {0, 1, 2, 100, 101, 102, 103, 104},
     .bad = {{{}, {50}, {104}, {100}}}},
    {.name = "111", .id = 111, .features = PocketMory(), .image_blocks = 3, .bad = {{{}, {12}, {30}, {7}}}},
    {.name = "166", .id = 166, .image_blocks = 3, .bad = {{{}, {9, 300}, {2}, {1, 700}}}},
    {.name = "75", .id = 75, .features = Zimg(), .image_blocks = 40, .program = {0, 1, 10, 11, 30, 31},
     .detection = 1},
};
INSTANTIATE_TEST_SUITE_P(FileSystems, ReprogramImage, ::testing::ValuesIn(Listed(kFileSystemRows)), Name);

}  // namespace
}  // namespace reprogram
