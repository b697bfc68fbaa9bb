// Every scheme that writes its own structures on the device (tables, lists,
// headers, replaced blocks), programmed twice: the second job starts from the
// first job's devices with the setting the README names for a re-program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "partition/partition_support.h"
#include "reprogram/reprogram_support.h"

namespace reprogram {
namespace {

using partition_test::partition_features;
using partition_test::Layout;

Features With(Features f, const Features& more) {
  for (const auto& [k, v] : more) f[k] = v;
  return f;
}

std::vector<std::uint32_t> Blocks(std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> ranges) {
  std::vector<std::uint32_t> out;
  for (auto [lo, hi] : ranges)
    for (std::uint32_t b = lo; b <= hi; ++b) out.push_back(b);
  return out;
}

// The TI boot signature that scheme 284 looks for in block 1.
void DaVinciSignature(Bytes& image) {
  const std::uint8_t sig[3] = {0xED, 0xAC, 0xA1};
  for (int i = 0; i < 3; ++i) image[e2e::At(1, 0, 1 + i)] = sig[i];
}

// The Lexmark table area of block 0 erased in the image (the scheme reads
// all of its groups back).
void LexmarkAreaErased(Bytes& image) {
  for (std::uint32_t i = 1024; i < 1280; ++i) image[e2e::At(0, e2e::kPages - 1, i)] = 0xFF;
}

// The scheme's factory scan reads spare byte 2: the image carries no mark there.
void NoMarkAtSpareByte2(Bytes& image) {
  for (std::uint64_t at = 2048 + 2; at < image.size(); at += e2e::kPageBytes) image[at] = 0xFF;
}

// Scheme 249 writes its table pages with the next version each time (0xFF
// on a fresh device, 0x00 after a read-back): the table copies lie in
// blocks 7 to 9 on these sockets.
std::vector<Changing> Bch4Version() {
  std::vector<Changing> out;
  for (std::uint32_t b : {7u, 8u, 9u}) out.push_back({b, 0, 2108, 1, "table version"});
  return out;
}

// ---- what the schemes that cannot re-program do instead ---------------------------

// A device the scheme programmed reads as "block 0 is bad" (its table page
// in block 0 has zero bytes on the factory-mark byte): PowerUp refuses it.
// The event log lists block 0 with each socket's factory bad blocks; the
// report's lists stay empty (they are read only after a PowerUp that passed).
void Block0ReadsBad(const Row& row, const Run&, const Run& second) {
  const auto& up = second.result.operations.at(1);
  ASSERT_EQ(up.name, "PowerUp");
  ASSERT_TRUE(up.error.has_value()) << second.Describe();
  EXPECT_EQ(up.error->code, 553u);
  EXPECT_EQ(up.error->text, "unexpected number or position of bad blocks see eventlog");
  EXPECT_EQ(FailedSockets(second), (std::vector<int>{1, 2, 3, 4}));
  for (int n = 1; n <= 4; ++n) {
    std::vector<std::uint32_t> bad = row.bad[n - 1];
    bad.push_back(0);
    std::sort(bad.begin(), bad.end());
    std::string line = "Skt" + std::to_string(n) + " bad blocks= < " + std::to_string(bad.size()) + ">";
    for (std::uint32_t b : bad) {
      line += ' ';
      line += std::to_string(b);
      line += ',';
    }
    EXPECT_TRUE(second.Logged(line)) << line << "\n" << second.Describe();
    EXPECT_TRUE(second.result.sockets[n - 1].bad_blocks.empty()) << "socket " << n;
  }
}

// Image data in the group after the table entries reads back as a bad
// block: every socket gains the same phantom bad block.
void PhantomBadBlock(const Row& row, const Run&, const Run& second) {
  for (int n = 1; n <= 4; ++n) {
    std::vector<std::uint32_t> want = row.bad[n - 1];
    want.push_back(506);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(second.result.sockets[n - 1].bad_blocks, want) << "socket " << n << "\n" << second.Describe();
  }
}

// One fresh device among programmed ones with table detection: no table on
// it, so the engine fails every socket and PowerUp raises.
void MixedBatchFails(const Row&, const Run&, const Run& second) {
  EXPECT_TRUE(second.Logged("BB mark style As error met\n")) << second.Describe();
  EXPECT_EQ(FailedSockets(second), (std::vector<int>{1, 2, 3, 4}));
  const auto& up = second.result.operations.at(1);
  ASSERT_TRUE(up.error.has_value());
  EXPECT_EQ(up.error->code, 553u);
  EXPECT_EQ(up.error->text, "Unknown error calling BadBlockMemUpdate");
}

class Reprogram : public ::testing::TestWithParam<Row> {};
TEST_P(Reprogram, SecondJobFromTheFirstJobsDevices) { CheckRow(GetParam()); }

// ---- flash bad-block table partitions ----------------------------------------------

const Layout kGmpf = {{0, 9, 3}, {1012, 1023, 2}};
const std::vector<std::uint32_t> kGmpfProgram = Blocks({{0, 9}, {1012, 1023}});

const Row kGmpfRows[] = {
    {.name = "220", .id = 220, .features = With(partition_features(kGmpf), {{"BBT Enabled", 0}}),
     .image_blocks = 10, .program = kGmpfProgram, .detection = 1},
    {.name = "252", .id = 252, .features = partition_features(kGmpf), .image_blocks = 10, .program = kGmpfProgram,
     .detection = 1},
    {.name = "234", .id = 234, .features = With(partition_features(kGmpf), {{"BBT Enabled", 0}}),
     .image_blocks = 10, .program = kGmpfProgram, .detection = 1},
    {.name = "270", .id = 270, .features = partition_features({{0, 9, 3}}), .image_blocks = 10,
     .program = kGmpfProgram, .detection = 1},
    // No table page: the second job's detection keeps the engine's mark scan.
    {.name = "257", .id = 257,
     .features = With(partition_features({{0, 9, 3}, {100, 119, 3}}), {{"Internal ECC Starting Block #", 100}}),
     .image_blocks = 10, .program = Blocks({{0, 9}}), .detection = 1},
    {.name = "284", .id = 284, .features = partition_features({{0, 9, 3}, {10, 19, 2}, {20, 29, 2}}),
     .image_blocks = 10, .program = Blocks({{0, 9}}), .detection = 1, .image_edit = DaVinciSignature},
    {.name = "160", .id = 160, .features = partition_features(kGmpf), .image_blocks = 10, .program = kGmpfProgram,
     .detection = 1, .mark_bytes = {0, 53}},
    {.name = "184", .id = 184, .features = partition_features({{0, 9, 3}, {100, 999, 1}}), .image_blocks = 10,
     .program = kGmpfProgram, .bad = {{{}, {3}, {5, 700}, {2, 6}}}},
    // Its page check needs page bytes 512, 517 and 2,048 all marked.
    {.name = "184_detection1", .id = 184, .features = partition_features({{0, 9, 3}, {100, 999, 1}}),
     .image_blocks = 10, .program = kGmpfProgram, .detection = 1, .bad = {{{}, {3}, {5, 700}, {2, 6}}},
     .instead = FactoryMarksLost},
};
INSTANTIATE_TEST_SUITE_P(FlashBbt, Reprogram, ::testing::ValuesIn(Listed(kGmpfRows)),
                         [](const auto& info) { return std::string("s") + info.param.name; });

// ---- partitions with table or list pages ---------------------------------------------

Features Mbbs(std::initializer_list<std::array<std::uint32_t, 3>> parts, Features more = {}) {
  std::uint32_t n = 0;
  for (const auto& p : parts) {
    const std::string base = "ALG_MBBS: Partition " + std::to_string(n++);
    more[base + " Start"] = p[0];
    more[base + " Length"] = p[1];
    more[base + " Size"] = p[2];
  }
  return more;
}

Features WithAttributes(Features f) {
  for (std::uint32_t n = 1; n <= 16; ++n) f["QMP Partition " + std::to_string(n) + " Attribute"] = 0;
  return f;
}

const Features kMixed = {{"QMP Partition 1 Start", 0},  {"QMP Partition 1 End", 2},
                          {"QMP Partition 1 Length", 2}, {"QMP Partition 1 Attribute", 0xFFFF0001u},
                          {"QMP Partition 2 Start", 3},  {"QMP Partition 2 End", 5},
                          {"QMP Partition 2 Length", 3}, {"QMP Partition 2 Attribute", 0xFFFF0003u}};
const Lists kMixedBad = {{{2}, {4}, {1, 3}, {}}};
const Features kIcera = {{"ICERA: Header Copies", 2}, {"ICERA: Filesystem Start Block", 7},
                         {"ICERA: Filesystem 1st Partition Blocks", 2}};
const Lists kIceraBad = {{{4}, {12}, {8}, {}}};

const Row kTableRows[] = {
    {.name = "117", .id = 117, .features = partition_features({{0, 3, 2}, {4, 7, 2}}, "SMP"), .image_blocks = 8,
     .program = Blocks({{0, 8}, {1020, 1023}})},
    {.name = "243", .id = 243, .features = Mbbs({{0, 2, 3}, {4, 2, 4}, {8, 2, 4}}), .image_blocks = 12,
     .program = Blocks({{0, 11}}), .detection = 1, .bad = {{{1}, {5, 9}, {8}, {}}}},
    {.name = "249", .id = 249,
     .features = Mbbs({{0, 3, 3}, {3, 2, 3}}, {{"BB-Table location", 9}, {"BB-Table reserved block number", 4}}),
     .image_blocks = 6, .program = Blocks({{0, 9}}), .detection = 1, .bad = {{{1}, {9}, {3}, {}}},
     .changing = Bch4Version()},
    {.name = "237", .id = 237, .features = WithAttributes(partition_features({{2, 5, 2}, {6, 9, 2}})),
     .image_blocks = 10, .program = Blocks({{0, 9}}), .bad = {{{3, 9}, {}, {2, 3}, {7}}}},
    {.name = "156", .id = 156, .features = kMixed, .image_blocks = 6, .program = Blocks({{0, 7}}), .detection = 1,
     .bad = kMixedBad},
    {.name = "152", .id = 152, .features = kIcera, .image_blocks = 9, .program = Blocks({{0, 8}}), .detection = 1,
     .bad = kIceraBad},
    {.name = "240", .id = 240, .features = kIcera, .image_blocks = 9, .program = Blocks({{0, 8}}), .detection = 1,
     .bad = kIceraBad},
};
INSTANTIATE_TEST_SUITE_P(TablePages, Reprogram, ::testing::ValuesIn(Listed(kTableRows)),
                         [](const auto& info) { return std::string("s") + info.param.name; });

// Socket 4 fresh among three programmed devices: detection 1 fails the batch,
// detection 2 takes the fresh device's factory marks.
Row Mixed(Row row, std::uint32_t detection) {
  row.fresh_socket4 = true;
  row.detection = detection;
  if (detection == 1) row.instead = MixedBatchFails;
  return row;
}

const Row kMixedRows[] = {
    Mixed(kTableRows[4], 1), Mixed(kTableRows[4], 2), Mixed(kTableRows[2], 1),
    Mixed(kTableRows[2], 2), Mixed(kTableRows[5], 1), Mixed(kTableRows[5], 2),
};
INSTANTIATE_TEST_SUITE_P(MixedBatch, Reprogram, ::testing::ValuesIn(Listed(kMixedRows)), [](const auto& info) {
  return std::string("s") + info.param.name + "_detection" + std::to_string(info.param.detection);
});

// ---- reserved areas and replaced blocks ----------------------------------------------

const Features kGbbm2 = {{"Unlocked area: Start block", 13}, {"RBA area: Start block", 32},
                         {"RBA area: Number of blocks", 992}, {"UBA area: Start block", 0},
                         {"OS: Start block", 0}, {"OS: Number of blocks", 0},
                         {"LPCB location in image file", 0}};
const Features kGbbm22 = {{"Unlocked area: Start block", 13}, {"RBA area: Start block", 32},
                          {"RBA area: Number of blocks", 992}, {"UBA area: Start block", 0}};
const Features kNr = {{"MON: Number of Reserved blocks", 16}, {"Spare area", 1}};
const Features kLexmark = {{"Lex: Manufactory ID", 0xAD}, {"Lex: Device ID", 0xF1},
                           {"Lex: Number of Reserved blocks", 16}, {"Check BB Marker In DataFile", 0}};

const Row kRemapRows[] = {
    {.name = "11", .id = 11, .image_blocks = 24, .program = {0, 3, 9}},
    {.name = "16", .id = 16, .image_blocks = 24, .program = {0, 1, 5, 1003}, .mark_bytes = {2},
     .image_edit = NoMarkAtSpareByte2},
    {.name = "28", .id = 28, .features = kGbbm2, .image_blocks = 35, .program = {0, 3, 5, 6, 20, 32, 33, 34}},
    {.name = "163", .id = 163, .features = {{"HiFFS Version", 0}, {"BootCode SizeBlock", 6}}, .image_blocks = 101,
     .program = {0, 3, 5, 100, 1002, 1003}},
    {.name = "214", .id = 214, .image_blocks = 48, .program = {0, 10, 11, 40, 1002, 1003}},
    {.name = "112", .id = 112,
     .features = With(kGbbm22, {{"NumOfPartEntry", 1}, {"Partition 1 ID", 7}, {"Partition 1 Attribute", 1},
                                {"Partition 1 Start", 0}, {"Partition 1 Length", 32}, {"EPIAID", 0xA5},
                                {"EPIASize", 0x1234}}),
     .image_blocks = 38, .program = Blocks({{0, 6}, {20, 20}, {32, 37}}), .verify = false},
    {.name = "77", .id = 77,
     .features = With(kGbbm22, {{"Partition Table Format start size", 0}, {"Partition 1 ID", 1},
                                {"Partition 1 Attribute", 0}, {"Partition 1 Start", 0}, {"Partition 1 Length", 13},
                                {"Partition 2 ID", 2}, {"Partition 2 Attribute", 1}, {"Partition 2 Start", 13},
                                {"Partition 2 Length", 19}}),
     .image_blocks = 38, .program = Blocks({{0, 6}, {20, 20}, {32, 37}})},
    {.name = "108", .id = 108, .features = kNr, .image_blocks = 4},
    {.name = "201", .id = 201, .features = kNr, .image_blocks = 4},
    {.name = "230", .id = 230, .features = kNr, .image_blocks = 4},
    {.name = "225", .id = 225, .features = {{"RBA area: Number of blocks", 20}}, .image_blocks = 4},
    {.name = "222", .id = 222, .features = kLexmark, .image_blocks = 4, .detection = 1, .image_edit = LexmarkAreaErased},
    {.name = "222_image_data", .id = 222, .features = kLexmark, .image_blocks = 4, .detection = 1,
     .instead = PhantomBadBlock},
    {.name = "127", .id = 127, .image_blocks = 4},
    {.name = "193", .id = 193, .image_blocks = 24, .program = {5, 960, 991}},
    {.name = "218", .id = 218, .image_blocks = 24, .program = {5, 1022, 1023}, .bad = {{{}, {3}, {5}, {2, 6}}}},
    {.name = "174", .id = 174, .image_blocks = 24, .program = {10}},
    {.name = "148", .id = 148, .features = {{"Bad Block Table Size", 20}, {"Bit Mask Table Size", 128}},
     .image_blocks = 24, .program = {7}},
    {.name = "277", .id = 277, .features = {{"Check BB Marker In DataFile", 0}}, .image_blocks = 24,
     .program = {0, 6}, .instead = Block0ReadsBad},
    {.name = "277_detection1", .id = 277, .features = {{"Check BB Marker In DataFile", 0}}, .image_blocks = 24,
     .program = {0, 6}, .detection = 1, .instead = Block0ReadsBad},
};
INSTANTIATE_TEST_SUITE_P(Remap, Reprogram, ::testing::ValuesIn(Listed(kRemapRows)),
                         [](const auto& info) { return std::string("s") + info.param.name; });

}  // namespace
}  // namespace reprogram

namespace reprogram {
namespace {

// ---- the README's settings ------------------------------------------------------------

// The scheme ids (2 and up) a bullet of the README's "Re-programming" section
// names; the bullet is the one whose text starts with `start`.
std::set<std::uint32_t> ReadmeIds(const std::string& start) {
  std::ifstream in(std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "README.md");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t section = text.find("\n## Re-programming\n");
  const std::size_t end = text.find("\n## ", section + 1);
  const std::size_t bullet = text.find("\n- " + start, section);
  std::set<std::uint32_t> ids;
  if (section == std::string::npos || bullet == std::string::npos || bullet > end) return ids;
  const std::size_t next = std::min(text.find("\n- ", bullet + 1), text.find("\n\n", bullet + 1));
  const std::string body = text.substr(bullet, next - bullet);
  for (std::size_t i = 0; i < body.size();) {
    if (!std::isdigit(static_cast<unsigned char>(body[i]))) {
      ++i;
      continue;
    }
    // A number with a decimal point ("GBBM 2.2") is a version, not an id.
    std::size_t j = i;
    bool version = false;
    auto digit = [&](std::size_t k) { return k < body.size() && std::isdigit(static_cast<unsigned char>(body[k])); };
    while (digit(j) || (body[j] == '.' && digit(j + 1))) version |= body[j++] == '.';
    const std::uint32_t id = static_cast<std::uint32_t>(std::stoul(body.substr(i, j - i)));
    if (!version && id >= 2) ids.insert(id);
    i = j;
  }
  return ids;
}

// The README tells the operator which setting re-programs each scheme: it
// names exactly the schemes whose rows re-program identically with it.
TEST(ReprogramReadme, NamesTheSettingOfEveryRowThatReprograms) {
  std::set<std::uint32_t> with_detection, without;
  for (const Row* r : ListedRows()) {
    if (r->instead || r->fresh_socket4) continue;
    (r->detection == 1 ? with_detection : without).insert(r->id);
  }
  ASSERT_FALSE(with_detection.empty() || without.empty()) << "no rows listed";
  EXPECT_EQ(ReadmeIds("\"bad block detection\" 1"), with_detection) << "the README's detection-1 list";
  EXPECT_EQ(ReadmeIds("no setting"), without) << "the README's no-setting list";
}

}  // namespace
}  // namespace reprogram
