// Every registered scheme on the Hyper-Lane stream path, as an operator meets
// it: a job on the Hyper-Lane FPGA with the image as a stream. The schemes
// the stream path refuses are listed in README.md ("Refused on the
// Hyper-Lane stream path"); these tests read that list and hold it against
// what each scheme's job does, so the README stays true.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bbm/BBMgr_Skip_DPS.h"
#include "common/e2e_support.h"
#include "common/scheme_table.h"
#include "fsimage/mtk_support.h"
#include "bbm/BadBlockMgr.h"
#include "FlashProgAPI.h"
#include "fsimage/v310_support.h"
#include "hyperlane/hl_scheme.h"
#include "job.h"
#include "nand/nand_device.h"
#include "runner.h"

namespace {

namespace fs = std::filesystem;
using Features = std::map<std::string, u32>;

constexpr u32 kStreamRefusal = 552;  // "HL not compatible with this BBM\n"
constexpr u32 kPointerRefusal = 553;  // "buf_p != data_pp[0]"
const std::string kStreamRefusalText = "HL not compatible with this BBM\n";
const std::string kPointerRefusalText = "buf_p != data_pp[0]";

// ---- the README's list --------------------------------------------------

const char* const kListHeading = "### Refused on the Hyper-Lane stream path";

// The README's refused schemes: id -> refusal code. Each line of the list
// reads `- ID "display name": CODE "text"`.
std::map<int, u32> ReadmeRefusals() {
  const fs::path readme = fs::path(__FILE__).parent_path().parent_path().parent_path() / "README.md";
  std::ifstream in(readme);
  EXPECT_TRUE(in) << "cannot read " << readme;
  std::map<int, u32> out;
  std::string line;
  bool inList = false;
  while (std::getline(in, line)) {
    if (line.rfind("#", 0) == 0) {
      inList = line == kListHeading;
      continue;
    }
    if (!inList || line.rfind("- ", 0) != 0) continue;
    const int id = std::atoi(line.c_str() + 2);
    const std::size_t colon = line.find("\": ");
    EXPECT_NE(colon, std::string::npos) << "README line without a refusal: " << line;
    if (colon == std::string::npos) continue;
    const u32 code = static_cast<u32>(std::atoi(line.c_str() + colon + 3));
    EXPECT_TRUE(code == kStreamRefusal || code == kPointerRefusal) << "README line with another code: " << line;
    EXPECT_TRUE(out.emplace(id, code).second) << "scheme " << id << " listed twice";
  }
  EXPECT_FALSE(out.empty()) << "README has no list under \"" << kListHeading << "\"";
  return out;
}

// ---- the job of each scheme ---------------------------------------------

// The blocks the job erases and programs: the image's first blocks and the
// top of the device, where schemes keep their tables, lists and re-mark
// blocks (a whole-device job takes too long under the sanitizers).
const std::vector<u32>& JobBlocks() {
  static const std::vector<u32> blocks = [] {
    std::vector<u32> b;
    for (u32 x = 0; x < 16; ++x) b.push_back(x);
    for (u32 x = 992; x < 1024; ++x) b.push_back(x);
    return b;
  }();
  return blocks;
}

// Partitions in blocks: 0-15 with 12 data blocks, 16-1023 with 980.
struct Part {
  u32 start, end, length;
};
const std::vector<Part> kParts = {{0, 15, 12}, {16, 1023, 980}};
constexpr u32 kPages = 64;
constexpr u32 kPageBytes = 2112;

// "<prefix> Partition n Start/End/Length" in blocks for `slots` partitions
// numbered from `first`; unused ones start at all ones.
Features Partitions(const std::string& prefix, const std::vector<Part>& parts = kParts, u32 slots = 16,
                    u32 first = 1) {
  Features f;
  for (u32 i = 0; i < slots; ++i) {
    const Part p = i < parts.size() ? parts[i] : Part{~0u, ~0u, ~0u};
    const std::string base = prefix + " Partition " + std::to_string(i + first);
    f[base + " Start"] = p.start;
    f[base + " End"] = p.end;
    f[base + " Length"] = p.length;
  }
  return f;
}

// The SMP partitions, counted in pages.
Features SmpPartitions() {
  Features f{{"SMP Partition Number", static_cast<u32>(kParts.size())}};
  for (u32 n = 1; n <= kParts.size(); ++n) {
    const Part& p = kParts[n - 1];
    const std::string base = "SMP Partition " + std::to_string(n);
    f[base + " Start"] = p.start * kPages;
    f[base + " End"] = (p.end + 1) * kPages - 1;
    f[base + " Length"] = p.length * kPages;
  }
  return f;
}

Features With(Features f, const Features& more) {
  for (const auto& [k, v] : more) f[k] = v;
  return f;
}

// "<prefix> Partition n Attribute" 0 for the 16 partitions.
Features Attributes(const std::string& prefix) {
  Features f;
  for (u32 n = 1; n <= 16; ++n) f[prefix + " Partition " + std::to_string(n) + " Attribute"] = 0;
  return f;
}

// The reserved-area layout of the GBBM schemes: unlocked area from block 13,
// the RBA from block 32 to the end of the device.
const Features kGbbmAreas = {{"Unlocked area: Start block", 13}, {"RBA area: Start block", 32},
                             {"RBA area: Number of blocks", 992}, {"UBA area: Start block", 0}};
const Features kGbbm2 = With(kGbbmAreas, {{"OS: Start block", 0}, {"OS: Number of blocks", 0},
                                          {"LPCB location in image file", 0},
                                          {"Partition Table Format start size", 0}});
const Features kGbbm22 = With(kGbbmAreas, {{"NumOfPartEntry", 1}, {"Partition 1 ID", 7},
                                           {"Partition 1 Attribute", 1}, {"Partition 1 Start", 0},
                                           {"Partition 1 Length", 32}, {"EPIAID", 0xA5}, {"EPIASize", 0x1234}});

// The MTK file-system partitions, as the MTK tests lay them out.
Features Mtk(const mtk_test::MtkLayout& parts, bool fdm45, u32 version, u32 featureSet) {
  return mtk_test::mtk_features(parts, fdm45, version, featureSet);
}

// The MTK WCT partitions, numbered from 0.
struct WctPart {
  u32 start, size, attr = 0;
};
Features Wct(const std::vector<WctPart>& parts) {
  Features f{{"Max Partitions", static_cast<u32>(parts.size())}};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string base = "MTK Partition " + std::to_string(i);
    f[base + " Start"] = parts[i].start;
    f[base + " Size"] = parts[i].size;
    f[base + " Attribute"] = parts[i].attr;
    f[base + " Max Blks"] = 0;
  }
  return f;
}

// Features a scheme needs beyond "Bad block handling type"; none for the others.
Features SchemeFeatures(int id) {
  static const std::set<int> qmp = {26,  86,  105, 114, 116, 129, 153, 154, 160, 167, 173, 190, 217,
                                    219, 220, 221, 231, 234, 252, 256, 257, 259, 261, 281, 284};
  static const std::set<int> qmpCounted = {115, 182, 266, 279};
  static const std::set<int> smp = {66, 120, 149, 197, 215};
  static const std::set<int> reserved = {108, 201, 230, 233, 236, 248};
  if (qmp.count(id)) return Partitions("QMP");
  if (qmpCounted.count(id))
    return With(Partitions("QMP", kParts, 2, 0), {{"QMP Max Partitions", 2}, {"QMP Data Offset", 0}});
  if (smp.count(id)) return SmpPartitions();
  if (reserved.count(id)) return {{"MON: Number of Reserved blocks", 16}};
  switch (id) {
    case 28: case 33: case 262: return kGbbm2;
    case 95: case 112: return kGbbm22;
    case 77:
      return With(kGbbmAreas, {{"Partition Table Format start size", 0}, {"Partition 1 ID", 1},
                               {"Partition 1 Attribute", 0}, {"Partition 1 Start", 0}, {"Partition 1 Length", 13},
                               {"Partition 2 ID", 2}, {"Partition 2 Attribute", 1}, {"Partition 2 Start", 13},
                               {"Partition 2 Length", 19}});
    case 60: return {{"Bad Block Marker Offset", 0}};
    case 65: return {{"Voicemate2 - language cnt", 4}};
    case 93:
      return {{"PMP: BootCode Parition MaxBB", 4}, {"PMP: Tokens Parition MaxBB", 4},
              {"PMP: Tokens Parition Physical Block starts", 40}, {"PMP: OS Image Parition Physical Block starts", 100}};
    case 94: return {{"Required good block area: Start block", 0}, {"Required good block area: Number of blocks", 0}};
    case 99: return Mtk({{0, 2, 1, 0}, {2, 2, 1, 1}, {4, 3, 1, 1}, {8, 512, 0, 6}}, false, 1, 1);
    case 157: return Mtk({{0, 2, 1, 0}, {2, 2, 1, 1}, {4, 3, 1, 0, 5}, {10, 2, 1, 2, 0}, {16, 512, 0, 0, 6}}, true, 2, 0);
    case 178:
      return With(Wct({{2, 2, 0}, {4, 1, 0}, {5, 2, 0}, {7, 3, 0x01}}),
                  {{"Feature set", 2}, {"FielSystem Start Block", 12}, {"FielSystem Start Physical Block", 20},
                   {"FileSystem Physical number of Blocks", 256}, {"Map Table Offset", 18 * kPages * kPageBytes}});
    case 185:
      return With(Wct({{0, 2}, {2, 3}, {5, 1}, {6, 2}, {8, 2, 0x10}, {10, 2}, {12, 2}, {14, 2, 0x80}}),
                  {{"Feature set", 1}});
    case 107: return {{"Blocks of Private Area", 16}};
    case 75:
      return With(Partitions("QMP", {{0, 9, 8}, {10, 29, 16}, {30, 59, 26}}),
                  {{"Check BB Marker In DataFile", 0}, {"ZIMG: SwVersion", 0x12345678}, {"ZIMG: TotalBlocks", 4}});
    case 111: return scheme_table::pocketmory_features();
    case 117: return Partitions("SMP");
    case 136: return Partitions("IMP");
    case 148: return {{"Bad Block Table Size", 20}, {"Bit Mask Table Size", 128}};
    case 163: return {{"HiFFS Version", 0}, {"BootCode SizeBlock", 6}};
    case 172: {
      Features f = With(kGbbmAreas, {{"BootCode SizeBlock", 3}});
      f.erase("UBA area: Start block");
      return f;
    }
    case 183:
      return {{"SPWT:Table Partition Start Block", 4}, {"SPWT:Table Partition Block Number", 16},
              {"SPWT:Data Partition Start Block", 12}, {"SPWT:Free Block Numer", 1004}};
    case 222:
      return {{"Lex: Manufactory ID", 0xAD}, {"Lex: Device ID", 0xF1}, {"Lex: Number of Reserved blocks", 16},
              {"Check BB Marker In DataFile", 0}};
    case 225: return {{"Unlocked area: Start block", 16}, {"RBA area: Number of blocks", 24}, {"NumOfPartEntry", 0}};
    // The U-Boot tables take the top blocks, above the last partition.
    case 184: return Partitions("QMP", {{0, 9, 3}, {100, 999, 1}});
    case 237: case 244: return With(Partitions("QMP"), Attributes("QMP"));
    case 265: return Partitions("QMP", kParts, 256);
    case 267: {
      std::vector<Part> layout;
      for (u32 j = 0; j < 9; ++j) layout.push_back({3 * j, 3 * j + 2, 2});
      return Partitions("QMP", layout);
    }
    case 270: return Partitions("QMP", {{0, 9, 3}});
    case 263: return {{"ECC store from", 8}};
    case 283: return Partitions("MMP");
  }
  return {};
}

// Schemes that cannot run a job on this device (1,024 blocks of 2,048 + 64-byte
// pages), with the error that stops them first and why.
struct Stop {
  u32 code;
  const char* text;
  const char* reason;
};
const std::map<int, Stop> kNotReached = {
    {33, {552, "Under development.", "PCB pages laid out only for 512- and 1,024-word pages"}},
    {51, {553, "Device too small for the Voicemate2 layout", "needs 2,037 blocks"}},
    {65, {553, "Device too small for the Voicemate2 layout", "needs 449 + 398 x languages blocks"}},
    {118, {553, "Pantech layout needs 2048 blocks of 2048 + 64-byte pages", "needs 2,048 blocks"}},
    {177, {40, "", "4,096 + 224-byte pages only"}},
    {262, {552, "Under development.", "PCB pages laid out only for 512- and 1,024-word pages"}},
    {275, {553, "RBA area exceeds device size.", "fixed layout for 1,984 blocks"}},
    {280, {553, "RBA area exceeds device size.", "fixed layout for 3,968 blocks"}},
};

constexpr std::size_t kBlockBytes = std::size_t{kPages} * kPageBytes;

void PutLe32(std::vector<u8>& image, std::size_t at, u32 v) {
  for (int b = 0; b < 4; ++b) image[at + b] = static_cast<u8>(v >> 8 * b);
}

// What a scheme reads from its image beyond the counter pattern, as its own
// job tests give it.
void SchemeImage(int id, std::vector<u8>& image) {
  switch (id) {
    case 11:  // its reserve leaves 1,004 blocks for the image
      image.resize(1004 * kBlockBytes);
      break;
    case 99:  // the file system's block list in block 16
      for (u32 k = 0; k < 6; ++k) PutLe32(image, 16 * kBlockBytes + 4 * k, k < 3 ? k : 244 + k);
      break;
    case 157:  // the FOTA block list in block 24
      for (u32 k = 0; k < 6; ++k) PutLe32(image, 24 * kBlockBytes + 4 * k, k);
      break;
    case 178:  // the map table in block 18
      for (u32 k = 0; k < 5; ++k) PutLe32(image, 18 * kBlockBytes + 4 * k, k == 0 ? 4 : k - 1);
      break;
    case 134: {  // the DPS area (signature and entries) in the fourth block from the end
      u8* at = image.data() + 1020 * kBlockBytes;
      at[0] = 0xB1;
      at[1] = 0xB1;
      at[2] = 0x0D;
      at[3] = 0x40;
      const u32 entries[4][3] = {{0, 1, 2}, {1, 1, 5}, {4, 255, 3}, {9, 1, 13}};
      for (const auto& e : entries) {
        PutLe32(image, 1020 * kBlockBytes + BBMgr_Skip_DPS::EntryOffset(e[0], 16) + 4, e[1]);
        PutLe32(image, 1020 * kBlockBytes + BBMgr_Skip_DPS::EntryOffset(e[0], 16) + 8, e[2]);
      }
      break;
    }
    case 232: {  // an IM image with its header, boot, images and file-system regions
      v310_test::ImSpec spec;
      spec.pages = kPages;
      image = v310_test::BuildImage(spec);
      break;
    }
    case 250:
    case 282: {  // the partition header in block 0: a UBI partition and a plain one
      const u32 records[2][4] = {{0, 10, 0, 12}, {10, 5, 12, 8}};
      PutLe32(image, 4, 2);
      for (u32 i = 0; i < 2; ++i) {
        for (u32 w = 0; w < 4; ++w) PutLe32(image, 512 + 16 * i + 4 * w, records[i][w]);
        image[752 + i] = i == 0 ? 1 : 0;
      }
      break;
    }
    case 284:  // the TI boot signature in block 1, page 0, bytes 1-3
      image[kBlockBytes + 1] = 0xED;
      image[kBlockBytes + 2] = 0xAC;
      image[kBlockBytes + 3] = 0xA1;
      break;
  }
}

const std::vector<std::string> kOperations = {"Initialize", "PowerUp", "Erase", "Program", "PowerDown"};

// Four sockets with different factory bad blocks (block 1 bad on socket 2),
// a whole-device image as a stream, on the Hyper-Lane FPGA.
vprog::Job SchemeJob(int id) {
  static const vprog::Job base = [] {
    vprog::Job job = vprog::parse_job(R"({"version": 1, "operations": [],
        "fpga": {"version": "0xF112", "revision": 2},
        "sockets": {"1": {"bad_blocks": [5]}, "2": {"bad_blocks": [1, 700]}, "3": {}, "4": {"bad_blocks": [1022]}},
        "image": {"pattern": "counter", "blocks": 1024, "source": "stream"}})",
                                      fs::temp_directory_path());
    job.operations = kOperations;
    job.program_blocks.all = false;
    job.program_blocks.blocks = JobBlocks();
    job.erase_blocks.all = false;
    job.erase_blocks.blocks = JobBlocks();
    return job;
  }();
  vprog::Job job = base;
  job.features = SchemeFeatures(id);
  job.features["Bad block handling type"] = static_cast<u32>(id);
  SchemeImage(id, job.image.bytes);
  // 209 takes block 0 only and leaves the last block's program flag as the
  // job set it: image block 1,023 would land past the device end on a socket
  // with bad blocks (error 40, on the window path too).
  if (id == 209) job.program_blocks.blocks.pop_back();
  return job;
}

// What the stream path did with a scheme's job.
struct Outcome {
  bool reached = false;             // Program ran its stream pass
  std::optional<u32> refusal;       // the stream refusal Program raised
  std::optional<HostError> stopped;  // the first other error of the job
};

Outcome RunScheme(int id) {
  const vprog::RunResult r = e2e::RunVprogJob(SchemeJob(id), vprog::RunOptions{});
  Outcome out;
  for (const auto& op : r.operations) {
    if (!op.error) {
      if (op.name == "Program") out.reached = true;
      continue;
    }
    const HostError& e = *op.error;
    if (op.name == "Program" && ((e.code == kStreamRefusal && e.text == kStreamRefusalText) ||
                                 (e.code == kPointerRefusal && e.text == kPointerRefusalText))) {
      out.reached = true;
      out.refusal = e.code;
    } else if (!out.stopped) {
      out.stopped = e;
    }
    break;
  }
  return out;
}

// The module's schemes in registry order (the test programs' own are left out).
std::vector<int> ModuleSchemeIds() {
  std::vector<int> ids;
  for (int i = 0; i < BadBlockMgr::iNumBBQEntries; ++i) {
    void* id = nullptr;
    BadBlockMgr::BBQ_Ptrs[i](BadBlockMgr::BB_QUERY_ID, &id);
    const int n = static_cast<int>(reinterpret_cast<std::intptr_t>(id));
    if (n != static_cast<int>(hl_test::HL_SCHEME_ID)) ids.push_back(n);
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

constexpr int kSlices = 16;

class SchemeStream : public ::testing::TestWithParam<int> {};

// Each slice of the registry: a scheme the README lists is refused with the
// listed code; any other scheme that reaches the stream pass programs.
TEST_P(SchemeStream, RefusalsAreThoseTheReadmeLists) {
  const std::map<int, u32> listed = ReadmeRefusals();
  const std::vector<int> ids = ModuleSchemeIds();
  for (std::size_t k = static_cast<std::size_t>(GetParam()); k < ids.size(); k += kSlices) {
    const int id = ids[k];
    SCOPED_TRACE("scheme " + std::to_string(id));
    const Outcome o = RunScheme(id);
    const auto stop = kNotReached.find(id);
    if (stop != kNotReached.end()) {
      ASSERT_TRUE(o.stopped) << "reaches the stream pass: give it a place in the README's list or out of it";
      EXPECT_EQ(o.stopped->code, stop->second.code) << stop->second.reason;
      EXPECT_EQ(o.stopped->text, stop->second.text) << stop->second.reason;
      EXPECT_FALSE(listed.count(id)) << "listed as refused, but this job does not reach the stream pass";
      continue;
    }
    ASSERT_FALSE(o.stopped) << "stopped by " << o.stopped->code << " \"" << o.stopped->text << "\"";
    ASSERT_TRUE(o.reached);
    const auto entry = listed.find(id);
    if (entry == listed.end()) {
      EXPECT_FALSE(o.refusal) << "refused with " << *o.refusal << ", but the README does not list it";
    } else {
      ASSERT_TRUE(o.refusal) << "streams, but the README lists it as refused";
      EXPECT_EQ(*o.refusal, entry->second);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(RegistrySlices, SchemeStream, ::testing::Range(0, kSlices));

TEST(SchemeStreamList, NamesOnlyRegisteredSchemes) {
  const std::vector<int> ids = ModuleSchemeIds();
  for (const auto& [id, code] : ReadmeRefusals())
    EXPECT_TRUE(std::binary_search(ids.begin(), ids.end(), id)) << "README lists unknown scheme " << id;
}

// 284 tests the boot signature of block 1 on the image; on the stream path
// it is asked once more for that page with the placeholder window, whose
// fill is no image, so the answer is the stream path's own refusal.
TEST(SchemeStreamList, DaVinciSignatureIsTestedOnTheImageNotOnThePlaceholder) {
  struct Case {
    const char* name;
    bool signature;
    u32 code;
    const char* text;
  } cases[] = {
      {"image with the signature", true, kStreamRefusal, "HL not compatible with this BBM\n"},
      {"image without it", false, 552, "Signature missing in image."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vprog::Job job = SchemeJob(284);
    if (!c.signature) job.image.bytes[std::size_t{1} * kPages * 2112 + 1] = 0x00;
    const vprog::RunResult r = e2e::RunVprogJob(job, vprog::RunOptions{});
    const auto program = std::find_if(r.operations.begin(), r.operations.end(),
                                      [](const vprog::OperationRecord& o) { return o.name == "Program"; });
    ASSERT_NE(program, r.operations.end());
    ASSERT_TRUE(program->error);
    EXPECT_EQ(program->error->code, c.code);
    EXPECT_EQ(program->error->text, c.text);
  }
}

// 238's re-mark block is its last logical block, so the stream pass comes to
// the table page (page 63, per socket) last; pages 0-62 of physical block
// 1023 were programmed from the stream by then, with the image's bytes of
// that logical block, as the README says.
TEST(SchemeStreamList, ReMarkSchemeIsRefusedAtItsTablePageAfterTheOtherPages) {
  const vprog::Job job = SchemeJob(238);
  std::vector<u8> top(std::size_t{kPages} * 2112);
  vprog::RunOptions options;
  options.inspect_devices = [&](int number, const nand::NandDevice& dev) {
    if (number != 3) return;
    for (u32 p = 0; p < kPages; ++p) dev.page_read_raw(1023, p, top.data() + std::size_t{p} * 2112);
  };
  const vprog::RunResult r = e2e::RunVprogJob(job, options);
  ASSERT_GE(r.operations.size(), 4u);
  ASSERT_TRUE(r.operations[3].error);
  EXPECT_EQ(r.operations[3].error->code, kStreamRefusal);
  EXPECT_EQ(r.operations[3].error->text, kStreamRefusalText);
  // Scheme 238 keeps 20 blocks in reserve: logical block 1004 is its re-mark block.
  const std::size_t from = std::size_t{1004} * kPages * 2112;
  for (u32 p = 0; p < kPages - 1; ++p) {
    const std::size_t at = std::size_t{p} * 2112;
    EXPECT_TRUE(std::equal(top.begin() + at, top.begin() + at + 2112, job.image.bytes.begin() + from + at))
        << "page " << p;
  }
  const std::size_t last = std::size_t{kPages - 1} * 2112;
  EXPECT_TRUE(std::all_of(top.begin() + last, top.end(), [](u8 b) { return b == 0xFF; })) << "page 63 was written";
}

}  // namespace
