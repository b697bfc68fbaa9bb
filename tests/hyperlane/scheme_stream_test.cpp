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

#include "common/e2e_support.h"
#include "bbm/BadBlockMgr.h"
#include "FlashProgAPI.h"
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

// "<prefix> Partition n Start/End/Length" in blocks; unused partitions up to
// 16 start at all ones.
Features Partitions(const std::string& prefix) {
  Features f;
  for (u32 n = 1; n <= 16; ++n) {
    const Part p = n <= kParts.size() ? kParts[n - 1] : Part{~0u, ~0u, ~0u};
    const std::string base = prefix + " Partition " + std::to_string(n);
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

// Features a scheme needs beyond "Bad block handling type"; none for the others.
Features SchemeFeatures(int id) {
  static const std::set<int> qmp = {26,  86,  105, 114, 116, 129, 153, 154, 160, 167, 173, 190, 217,
                                    219, 220, 221, 231, 234, 252, 256, 257, 259, 261, 281, 284};
  static const std::set<int> smp = {66, 120, 149, 197, 215};
  static const std::set<int> reserved = {108, 201, 230, 233, 236, 248};
  if (qmp.count(id)) return Partitions("QMP");
  if (id == 136) return Partitions("IMP");
  if (id == 283) return Partitions("MMP");
  if (smp.count(id)) return SmpPartitions();
  if (reserved.count(id)) return {{"MON: Number of Reserved blocks", 16}};
  if (id == 225) return {{"Unlocked area: Start block", 16}, {"RBA area: Number of blocks", 24}, {"NumOfPartEntry", 0}};
  if (id == 60) return {{"Bad Block Marker Offset", 0}};
  return {};
}

// Schemes this job does not bring to the stream pass, with the code of the
// error that stops them first: layouts for other devices, and features or
// images of their own that this job does not give.
const std::map<int, u32> kNotReached = {
    {11, 41},   {28, 553},  {33, 553},  {51, 553},  {65, 553},  {75, 553},  {77, 553},  {93, 553},
    {94, 553},  {95, 553},  {99, 553},  {107, 553}, {111, 553}, {112, 553}, {115, 553}, {117, 553},
    {118, 553}, {134, 40},  {148, 553}, {157, 553}, {163, 553}, {172, 553}, {177, 40},  {178, 553},
    {182, 553}, {183, 553}, {184, 553}, {185, 553}, {209, 40},  {222, 553}, {232, 553}, {237, 553},
    {244, 553}, {250, 553}, {262, 553}, {263, 545}, {265, 553}, {266, 553}, {267, 553}, {270, 553},
    {275, 553}, {279, 553}, {280, 553}, {282, 553},
};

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
  if (id == 284) {
    // The TI boot signature in block 1, page 0, bytes 1-3.
    const std::size_t at = std::size_t{1} * kPages * 2112;
    job.image.bytes[at + 1] = 0xED;
    job.image.bytes[at + 2] = 0xAC;
    job.image.bytes[at + 3] = 0xA1;
  }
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

constexpr int kSlices = 8;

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
      EXPECT_EQ(o.stopped->code, stop->second) << o.stopped->text;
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
