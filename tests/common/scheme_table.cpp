#include "common/scheme_table.h"

#include <set>

#include "bbt/dps_support.h"
#include "common/e2e_support.h"
#include "fsimage/mtk_support.h"
#include "fsimage/v310_support.h"
#include "partition/partition_support.h"

namespace scheme_table {

const Lists kDefaultBadBlocks = {{{}, {3, 700}, {12, 100, 513}, {35, 36, 1000, 1023}}};

namespace {

using Features = std::map<std::string, u32>;
constexpr u32 NONE = 0xFFFFFFFFu;

struct Part {
  u32 start, end, length;
};

// "<prefix> Partition n Start/End/Length" for `slots` slots (unused: -1).
Features partitions(const std::vector<Part>& layout, const char* prefix = "QMP", u32 slots = 16, u32 unit = 1,
                    u32 first = 1) {
  Features f;
  for (u32 i = 0; i < slots; ++i) {
    const std::string base = std::string(prefix) + " Partition " + std::to_string(i + first);
    if (i < layout.size()) {
      f[base + " Start"] = layout[i].start * unit;
      f[base + " End"] = layout[i].end * unit + unit - 1;
      f[base + " Length"] = layout[i].length * unit - (unit > 1 ? 1 : 0);
    } else {
      f[base + " Start"] = NONE;
      f[base + " End"] = NONE;
      f[base + " Length"] = 0;
    }
  }
  return f;
}

// Two partitions over the whole device.
const std::vector<Part> kTwoParts = {{0, 99, 90}, {100, 1023, 900}};
// Partitions 1..9 = [10j, 10j + 9] with 8 data blocks each (the Avaya head record needs them all).
const std::vector<Part> kNineParts = {{0, 9, 8},   {10, 19, 8}, {20, 29, 8}, {30, 39, 8}, {40, 49, 8},
                                      {50, 59, 8}, {60, 69, 8}, {70, 79, 8}, {80, 89, 8}};

Features smp(const std::vector<Part>& layout, u32 unit) {
  Features f = partitions(layout, "SMP", static_cast<u32>(layout.size()), unit);
  f["SMP Partition Number"] = static_cast<u32>(layout.size());
  return f;
}

Features with(Features f, const Features& more) {
  for (const auto& [k, v] : more) f[k] = v;
  return f;
}

}  // namespace

Features pocketmory_features() {
  const Part l[7] = {{0, 1, 1}, {2, 5, 2}, {6, 9, 2}, {10, 29, 16}, {30, 33, 1}, {34, 73, 0}, {74, 1019, 900}};
  Features f;
  for (u32 n = 1; n <= 7; ++n) {
    const std::string p = "PocketMory " + std::to_string(n);
    f[p + " Start"] = l[n - 1].start;
    f[p + " End"] = l[n - 1].end;
    f[p + " Length"] = l[n - 1].length;
    f[p + " Option"] = 0;
  }
  return f;
}

namespace {

BadBlockMgr::BB_SCHEME_PARAMS device(u32 blocks, u32 pages, u32 main = 2048, u32 spare = 64) {
  BadBlockMgr::BB_SCHEME_PARAMS p{};
  p.DevBlocks = blocks;
  p.ImgBlocks = blocks;
  p.PagesPerBlock = pages;
  p.BlkBadMax = 20;
  p.MainSize = main;
  p.SpareSize = spare;
  p.DataWidth = 8;
  return p;
}

const Features kGbbm2 = {{"Unlocked area: Start block", 13}, {"RBA area: Number of blocks", 40},
                         {"RBA area: Start block", 984},      {"UBA area: Start block", 0},
                         {"OS: Start block", 0},              {"OS: Number of blocks", 0}};
const Features kGbbm22 = {{"NumOfPartEntry", 0},        {"Unlocked area: Start block", 13},
                          {"RBA area: Number of blocks", 40}, {"RBA area: Start block", 984},
                          {"UBA area: Start block", 0}, {"EPIAID", 0x11223344},
                          {"EPIASize", 0x200}};
const Features kMonahans = {{"MON: Number of Reserved blocks", 16}, {"Spare area", 1}};
// Bad blocks away from the ends of the device, for schemes that keep them for themselves.
const Lists kInnerBadBlocks = {{{}, {300, 700}, {12, 100, 513}, {400, 600}}};

// The job's test image with the TI boot signature in block 1, page 0, bytes 1-3.
std::vector<u8> davinci_image() {
  std::vector<u8> img = e2e::TestImage(4);
  const std::size_t at = std::size_t{1} * vprog::Geometry::BLOCK_BYTES;
  img[at + 1] = 0xED;
  img[at + 2] = 0xAC;
  img[at + 3] = 0xA1;
  return img;
}

// MTK file transfer: boot 0-1, partition 2 at 2 and 3 at 4 with block tables,
// the file system from 8 in two regions with 6 blocks (list in block 16).
const mtk_test::MtkLayout kMtk99 = {{0, 2, 1, 0}, {2, 2, 1, 1}, {4, 3, 1, 1}, {8, 512, 0, 6}};
std::vector<u8> mtk99_image() {
  return mtk_test::mtk_image(17, vprog::Geometry::PAGES_PER_BLOCK, 16, {0, 1, 2, 247, 248, 249});
}
// FDM 4.5 with "Version" 2: a FOTA partition at 10 and the file system from
// 16 with 6 blocks (list in block 24).
const mtk_test::MtkLayout kMtk157 = {{0, 2, 1, 0}, {2, 2, 1, 1}, {4, 3, 1, 0, 5}, {10, 2, 1, 2, 0}, {16, 512, 0, 0, 6}};
std::vector<u8> mtk157_image() {
  return mtk_test::mtk_image(25, vprog::Geometry::PAGES_PER_BLOCK, 24, {0, 1, 2, 3, 4, 5});
}

// UBI: a header in block 0 naming a UBI volume of 10 blocks on 12 and a
// plain one of 5 on 8.
std::vector<u8> ubi_image() {
  return partition_test::ubi_image(24, {{0, 10, 0, 12, true}, {10, 5, 12, 8, false}});
}

// MTK WCT, feature set 2: partitions 0-3 from block 2, the file system from
// logical 12 on physical 20 (one region), its map table in block 18 (count 4,
// then 0-3).
Features wct() {
  Features f = {{"Max Partitions", 4}, {"Feature set", 2}, {"FielSystem Start Block", 12},
                {"FielSystem Start Physical Block", 20}, {"FileSystem Physical number of Blocks", 256},
                {"Map Table Offset", static_cast<u32>(18 * vprog::Geometry::BLOCK_BYTES)}};
  struct WctPart {
    u32 start, size, attribute;
  };
  const WctPart parts[4] = {{2, 2, 0}, {4, 1, 0}, {5, 2, 0}, {7, 3, 0x01}};
  for (u32 i = 0; i < 4; ++i) {
    const std::string b = "MTK Partition " + std::to_string(i);
    f[b + " Start"] = parts[i].start;
    f[b + " Size"] = parts[i].size;
    f[b + " Attribute"] = parts[i].attribute;
  }
  return f;
}
std::vector<u8> wct_image() {
  std::vector<u8> img = e2e::TestImage(19);
  const u32 list[5] = {4, 0, 1, 2, 3};
  for (u32 k = 0; k < 5; ++k)
    for (u32 b = 0; b < 4; ++b) img[18 * vprog::Geometry::BLOCK_BYTES + 4 * k + b] = static_cast<u8>(list[k] >> 8 * b);
  return img;
}

// The small IM image of 232's tests, on this device's pages.
std::vector<u8> im_image() {
  v310_test::ImSpec spec;
  spec.pages = vprog::Geometry::PAGES_PER_BLOCK;
  return v310_test::BuildImage(spec);
}

// The whole device's test image with a DPS area in block D - 4 naming a few
// blocks (one entry unused).
std::vector<u8> dps_image() {
  std::vector<u8> img = e2e::TestImage(vprog::Geometry::BLOCKS);
  dps_test::put_dps(img.data() + (vprog::Geometry::BLOCKS - 4) * vprog::Geometry::BLOCK_BYTES,
                    {{0, 1, 2}, {1, 1, 5}, {4, 255, 3}, {9, 1, 13}}, 16);
  return img;
}

std::vector<u8> mx51_image() { return dps_test::mx51_image({{0, 1, 5}, {1, 1, 9}, {2, 1, 12}, {3, 1, 0}}); }

std::vector<SchemeRow> make_rows() {
  const std::set<u32> qmp = {26,  75,  86,  105, 114, 116, 129, 153, 154, 160, 167, 173, 184, 190, 217, 219,
                             220, 221, 231, 234, 237, 244, 252, 256, 257, 259, 261, 265, 267, 270, 281, 284};
  std::vector<SchemeRow> r;
  for (u32 id : {0, 1, 6, 9, 11, 16, 21, 23, 26, 28, 33, 39, 43, 51, 53, 54, 56, 60, 65, 66, 72, 75, 76, 77, 84,
                 86, 88, 93, 94, 95, 98, 99, 105, 107, 108, 111, 112, 114, 115, 116, 117, 118, 120, 127, 129, 134,
                 136, 138, 139, 140, 141, 142, 146, 148, 149, 150, 152, 153, 154, 156, 157, 160, 163, 166, 167, 169,
                 172, 173, 174, 176, 177, 178, 181, 182, 183, 184, 185, 186, 190, 192, 193, 197, 201, 203, 206, 208,
                 209, 210, 212, 213, 214, 215, 217, 218, 219, 220, 221, 222, 225, 227, 228, 230, 231, 232, 233, 234,
                 236, 237, 238, 240, 242, 243, 244, 247, 248, 249, 250, 251, 252, 254, 256, 257, 259, 261, 262, 263,
                 265, 266, 267, 270, 275, 277, 278, 279, 280, 281, 282, 283, 284}) {
    SchemeRow row{id};
    if (qmp.count(id)) row.features = partitions(kTwoParts);
    switch (id) {
      case 0:
        row.no_bad_block_handling = "every logical block on the physical block of its number";
        break;
      case 9: case 88: case 141: case 152: case 218: case 240:
        row.bad_blocks = kInnerBadBlocks;
        break;
      case 28:
        row.features = with(kGbbm2, {{"LPCB location in image file", 0}});
        break;
      case 33: case 262:
        // Their PCB pages are not built for this device's page size: Program stops.
        row.features = kGbbm2;
        row.device = device(1024, 8, 512, 16);
        row.refused = "Under development.";
        row.refused_at = "Program";
        break;
      case 77: case 95: case 112:
        row.features = kGbbm22;
        break;
      case 172:
        row.features = with(kGbbm22, {{"BootCode SizeBlock", 4}});
        break;
      case 51:
        row.device = device(2048, 2);
        row.refused = "Device too small for the Voicemate2 layout";
        break;
      case 65:
        row.device = device(2048, 2);
        row.features = {{"Voicemate2 - language cnt", 4}};
        break;
      case 60:
        row.features = {{"Bad Block Marker Offset", 10}};
        break;
      case 66: case 120: case 149: case 215:
        row.features = smp(kTwoParts, 64);
        break;
      case 117:
        row.features = partitions(kTwoParts, "SMP");
        break;
      case 197:
        row.features = smp({{0, 999, 600}}, 2 * 2048);
        break;
      case 93:
        row.features = {{"PMP: BootCode Parition MaxBB", 4},
                        {"PMP: Tokens Parition MaxBB", 4},
                        {"PMP: Tokens Parition Physical Block starts", 40},
                        {"PMP: OS Image Parition Physical Block starts", 100}};
        break;
      case 94:
        row.features = {{"Required good block area: Start block", 0}, {"Required good block area: Number of blocks", 0}};
        break;
      case 107:
        row.features = {{"Blocks of Private Area", 33}};
        break;
      case 108: case 201: case 230: case 233: case 236: case 248:
        row.features = kMonahans;
        break;
      case 111:
        row.features = pocketmory_features();
        break;
      case 115: case 182: case 266: case 279:
        row.features = with(partitions(kTwoParts, "QMP", 2, 1, 0), {{"QMP Max Partitions", 2}, {"QMP Data Offset", 0}});
        break;
      case 265:
        row.features = partitions(kTwoParts, "QMP", 256);
        break;
      case 284:
        row.image = davinci_image;
        break;
      case 178: case 185:
        row.features = wct();
        row.image = wct_image;
        break;
      case 134:
        row.image = dps_image;
        break;
      case 177:
        // Its pages are 4,096 + 224 bytes; this device is refused without a text.
        row.device = device(1024, 2, 4096, 224);
        row.image = mx51_image;
        row.refused = "";
        break;
      case 232:
        row.image = im_image;
        break;
      case 250: case 282:
        row.image = ubi_image;
        break;
      case 99:
        row.features = mtk_test::mtk_features(kMtk99, false);
        row.image = mtk99_image;
        break;
      case 157:
        // Blocks 7-9 between its code partitions stay in the program set
        // unmapped, which answers the last block: it must be good to pass the
        // blank check.
        row.features = mtk_test::mtk_features(kMtk157, true, 2, 0);
        row.image = mtk157_image;
        row.bad_blocks = kInnerBadBlocks;
        break;
      case 237: case 244:
        for (u32 n = 1; n <= 16; ++n) row.features["QMP Partition " + std::to_string(n) + " Attribute"] = 0;
        break;
      case 238:
        // The re-mark block goes to the last physical block, bad or not, as
        // the scheme is described: this layout takes no bad last block.
        row.bad_blocks = kInnerBadBlocks;
        break;
      case 220:
        // "BBT Enabled" at its preset: the table off, every partition skipped.
        break;
      case 234:
        // The table on: the last partition's top good block holds it.
        row.features["BBT Enabled"] = 0;
        break;
      case 173:
        // The table block is always in the last partition, whose data range
        // reaches the last block: no spare block there, so its bad blocks
        // stay below it. The table page comes from the image's last block.
        row.features = partitions({{0, 9, 4}, {1020, 1023, 4}});
        row.bad_blocks = {{{}, {3, 700}, {12, 100, 513}, {35, 36, 1000}}};
        row.last_block_page0 = {'B', 'b', 't', '0', 0x01, 0xFF};
        break;
      case 209:
        // The scheme keeps the host's flag of the last block; a host that
        // programs it gets error 40 on a socket with bad blocks.
        row.unprogrammed = {1023};
        break;
      case 118:
        row.device = device(2048, 8);
        row.features = {{"Pantech_Skip: Boot and DMSS Size (in blocks)", 10},
                        {"Pantech_Skip: Data 1 Size (in blocks)", 100},
                        {"Pantech_Skip: Data 2 Size (in blocks)", 200}};
        row.refused = "Pantech layout needs 2048 blocks of 2048 + 64-byte pages";
        break;
      case 75:
        row.features = partitions({{0, 99, 90}, {100, 499, 300}, {500, 1000, 400}});
        break;
      case 184:
        // A bad block among its top table blocks fails the socket by design.
        row.features = partitions({{0, 99, 90}, {100, 1000, 800}});
        row.bad_blocks = kInnerBadBlocks;
        break;
      case 267:
        row.features = partitions(kNineParts);
        break;
      case 270:
        row.features = partitions({{0, 99, 90}});
        break;
      case 275:
        row.device = device(2048, 2);
        row.refused = "RBA area exceeds device size.";
        break;
      case 280:
        row.device = device(4096, 2);
        row.refused = "RBA area exceeds device size.";
        break;
      case 136:
        row.features = partitions(kTwoParts, "IMP");
        break;
      case 283:
        row.features = partitions(kTwoParts, "MMP");
        row.job_not_covered =
            "its mark array needs spare bytes 0 and 90 both marked; this device has 64 spare bytes, so its scan "
            "finds no factory bad block here, as the scheme is described";
        break;
      case 148:
        row.features = {{"Bad Block Table Size", 20}, {"Bit Mask Table Size", 128}};
        break;
      case 163:
        row.features = {{"HiFFS Version", 1}, {"BootCode SizeBlock", 4}};
        break;
      case 183:
        row.features = {{"SPWT:Table Partition Start Block", 64},
                        {"SPWT:Table Partition Block Number", 900},
                        {"SPWT:Data Partition Start Block", 112},
                        {"SPWT:Free Block Numer", 60}};
        break;
      case 222:
        row.features = {{"Lex: Manufactory ID", 0xAD}, {"Lex: Device ID", 0xF1}, {"Lex: Number of Reserved blocks", 16}};
        break;
      case 225:
        row.features = {{"RBA area: Number of blocks", 20}};
        break;
      case 263:
        row.features = {{"ECC store from", 8}};
        break;
      default:
        break;
    }
    if (id == 0) row.job_not_covered = "erase and verify reach the factory-bad blocks by the scheme's description";
    if (id == 65) row.refused = "Device too small for the Voicemate2 layout";
    if (id == 120 || id == 197) row.bad_blocks = kInnerBadBlocks;
    r.push_back(row);
  }
  return r;
}

}  // namespace

const std::vector<SchemeRow>& rows() {
  static const std::vector<SchemeRow> all = make_rows();
  return all;
}

}  // namespace scheme_table
