// The table, list and header schemes of the boot-image and partition
// families (i.MX, SG tables, DPS, GBBM 2.2 SMD, Monahans, PAN, UBI headers,
// the table partition), programmed twice: the second job starts from the
// first job's devices with the setting the README names for a re-program.
#include <gtest/gtest.h>

#include "partition/partition_support.h"
#include "reprogram/reprogram_support.h"

namespace reprogram {
namespace {

using e2e::At;
using e2e::kBlockBytes;
using e2e::kPageBytes;

void PutLe32(Bytes& image, std::uint64_t at, std::uint32_t v) {
  for (int b = 0; b < 4; ++b) image[at + b] = static_cast<std::uint8_t>(v >> 8 * b);
}

std::vector<std::uint32_t> Blocks(std::uint32_t lo, std::uint32_t hi) {
  std::vector<std::uint32_t> out;
  for (std::uint32_t b = lo; b <= hi; ++b) out.push_back(b);
  return out;
}

class ReprogramTables : public ::testing::TestWithParam<Row> {};
TEST_P(ReprogramTables, SecondJobFromTheFirstJobsDevices) { CheckRow(GetParam()); }

std::string Name(const ::testing::TestParamInfo<Row>& info) { return std::string("s") + info.param.name; }

// ---- bad-block tables and lists -------------------------------------------------------

Features Imx28() {
  Features f = partition_test::partition_features({{0, 99, 90}, {100, 1023, 10}});
  f["BBT Enabled"] = 0;
  return f;
}

// One SMP partition over blocks 0-11, counted in bytes, 6 blocks of data.
Features Imx51() {
  constexpr std::uint32_t kBlock = 64 * 2048;
  return {{"SMP Partition Number", 1},
          {"SMP Partition 1 Start", 0},
          {"SMP Partition 1 End", 12 * kBlock - 1},
          {"SMP Partition 1 Length", 6 * kBlock}};
}

// The factory scan of the SG schemes reads spare byte 48: the image carries
// no mark there.
void NoMarkAtSpareByte48(Bytes& image) {
  for (std::uint64_t at = 2048 + 48; at < image.size(); at += kPageBytes) image[at] = 0xFF;
}

// Image data on spare byte 48 of block 0 reads back as a factory mark:
// PowerUp finds block 0 bad on every socket and refuses the batch.
void ProgrammedBlock0ReadsBad(const Row&, const Run&, const Run& second) {
  for (int n = 1; n <= 4; ++n) {
    const std::string line = "Block 0 is bad on Skt" + std::to_string(n);
    EXPECT_TRUE(second.Logged(line)) << line << "\n" << second.Describe();
  }
  EXPECT_EQ(FailedSockets(second), (std::vector<int>{1, 2, 3, 4}));
  const auto& up = second.result.operations.at(1);
  ASSERT_TRUE(up.error.has_value()) << second.Describe();
  EXPECT_EQ(up.error->code, 553u);
  EXPECT_EQ(up.error->text, "unexpected number or position of bad blocks see eventlog");
}

Features SgMpf() {
  Features f = partition_test::partition_features({{0, 3, 2}, {4, 7, 3}});
  for (std::uint32_t n = 1; n <= 16; ++n) f["QMP Partition " + std::to_string(n) + " Attribute"] = 0;
  f["Check BB Marker In DataFile"] = 0;
  return f;
}

// The DPS signature at the start of the image's last four blocks (the
// scheme rewrites that area for each socket).
void DpsArea(Bytes& image) {
  const std::uint64_t at = At(1020, 0);
  const std::uint8_t sig[4] = {0xB1, 0xB1, 0x0D, 0x40};
  for (int i = 0; i < 4; ++i) image[at + i] = sig[i];
}

const Row kBbtRows[] = {
    {.name = "281", .id = 281, .features = Imx28(), .image_blocks = 10, .program = Blocks(0, 9),
     .bad = {{{}, {3}, {5, 50}, {2, 6}}}},
    {.name = "244", .id = 244, .features = SgMpf(), .image_blocks = 8, .bad = {{{2}, {7}, {}, {5}}},
     .mark_bytes = {48}, .image_edit = NoMarkAtSpareByte48},
    {.name = "244_image_data", .id = 244, .features = SgMpf(), .image_blocks = 8, .bad = {{{2}, {7}, {}, {5}}},
     .mark_bytes = {48}, .instead = ProgrammedBlock0ReadsBad},
};
INSTANTIATE_TEST_SUITE_P(BootTables, ReprogramTables, ::testing::ValuesIn(Listed(kBbtRows)), Name);

// The boot-ROM schemes whose block maps are host buffers (given back by the
// scheme's destructor).
const Row kBlockMapRows[] = {
    {.name = "197", .id = 197, .features = Imx51(), .image_blocks = 6, .bad = {{{5}, {}, {3, 9}, {1, 12}}}},
    {.name = "227", .id = 227, .features = {{"Check BB Marker In DataFile", 0}}, .image_blocks = 6,
     .mark_bytes = {48}, .image_edit = NoMarkAtSpareByte48},
    // The image covers the device; the DPS area is in its last four blocks.
    {.name = "134", .id = 134, .image_blocks = 1024, .program = {0, 1, 2, 1020, 1021, 1022, 1023},
     .bad = {{{}, {1}, {5, 1022}, {2, 6}}}, .image_edit = DpsArea},
};
INSTANTIATE_TEST_SUITE_P(BootBlockMaps, ReprogramTables, ::testing::ValuesIn(Listed(kBlockMapRows)), Name);

// ---- reserved areas -------------------------------------------------------------------

const Features kSmd = {{"NumOfPartEntry", 0},          {"Unlocked area: Start block", 13},
                       {"RBA area: Number of blocks", 40}, {"RBA area: Start block", 984},
                       {"UBA area: Start block", 0},   {"EPIAID", 0x11223344},
                       {"EPIASize", 0x200}};

const Row kReservedRows[] = {
    {.name = "95", .id = 95, .features = kSmd, .image_blocks = 20, .program = {0, 3, 5, 6, 13, 14}},
    {.name = "233", .id = 233, .features = {{"MON: Number of Reserved blocks", 16}}, .image_blocks = 4},
    {.name = "248", .id = 248, .features = {{"MON: Number of Reserved blocks", 16}}, .image_blocks = 4},
    {.name = "169", .id = 169, .image_blocks = 4},
};
INSTANTIATE_TEST_SUITE_P(Reserved, ReprogramTables, ::testing::ValuesIn(Listed(kReservedRows)), Name);

// ---- partition headers ----------------------------------------------------------------

// Image block 0 holds the partition table: records {0, 4, 0, 6} (UBI) and
// {4, 3, 8, 5}; page 1 is record 0's padding page. Image blocks 1-7 are
// data, 8 and 9 the blank padding blocks.
void UbiHeader(Bytes& image) {
  std::fill(image.begin(), image.begin() + kBlockBytes, 0xFF);
  std::fill(image.begin() + 8 * kBlockBytes, image.end(), 0xFF);
  const std::uint32_t recs[2][4] = {{0, 4, 0, 6}, {4, 3, 8, 5}};
  PutLe32(image, 4, 2);
  for (std::uint32_t i = 0; i < 2; ++i)
    for (std::uint32_t f = 0; f < 4; ++f) PutLe32(image, 512 + 16 * i + 4 * f, recs[i][f]);
  image[752] = 1;
  image[753] = 0;
  for (std::uint32_t b = 0; b < 64; ++b) image[kPageBytes + b] = static_cast<std::uint8_t>(0xC0 + b);
}

// 250's second image block blank in page 0: the padding page only.
void UbiHeaderBlankPage(Bytes& image) {
  UbiHeader(image);
  std::fill(image.begin() + 2 * kBlockBytes, image.begin() + 2 * kBlockBytes + kPageBytes, 0xFF);
}

// One bad block per socket, one in each record.
const Lists kUbiBad = {{{}, {9}, {3}, {12}}};

// The table partition from block 4 (tables in 4-11) over logical [4, 20),
// data from block 12.
const Features kTablePartition = {{"SPWT:Table Partition Start Block", 4},
                                  {"SPWT:Table Partition Block Number", 16},
                                  {"SPWT:Data Partition Start Block", 12},
                                  {"SPWT:Free Block Numer", 1024 - 20}};

std::vector<std::uint32_t> TablePartitionProgram() {
  std::vector<std::uint32_t> b = Blocks(0, 7);
  for (std::uint32_t x = 12; x < 20; ++x) b.push_back(x);
  return b;
}

const Row kHeaderRows[] = {
    {.name = "282", .id = 282, .image_blocks = 10, .bad = kUbiBad, .image_edit = UbiHeader},
    {.name = "250", .id = 250, .image_blocks = 10, .bad = kUbiBad, .image_edit = UbiHeaderBlankPage},
    {.name = "183", .id = 183, .features = kTablePartition, .image_blocks = 20, .program = TablePartitionProgram(),
     .bad = {{{6}, {13}, {2}, {}}}},
};
INSTANTIATE_TEST_SUITE_P(PartitionHeaders, ReprogramTables, ::testing::ValuesIn(Listed(kHeaderRows)), Name);

}  // namespace
}  // namespace reprogram
