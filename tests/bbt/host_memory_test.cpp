// The schemes with per-socket block maps give every host buffer back: a whole
// job, and a job that ends after Initialize, leave no host problem.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "bbm/BBMgr_Skip_DPS.h"
#include "bbm/SkipFamily.h"
#include "common/e2e_support.h"

namespace {

using e2e::At;

constexpr std::uint32_t kDevBlocks = 1024;
// Main bytes of a block: the unit of the SMP partition features.
constexpr std::uint32_t kUnit = e2e::kPages * 2048;

// Image blocks 0..3 of the test image; for the DPS schemes the DPS area
// (signature and one entry naming block 2) on the pages of block D - 4.
std::vector<std::uint8_t> image_for(std::uint32_t id) {
  std::vector<std::uint8_t> img = e2e::TestImage(4);
  if (id != 134) return img;
  img.resize(At(kDevBlocks - 4, 8), 0xFF);
  std::uint8_t* dps = img.data() + At(kDevBlocks - 4, 0);
  const std::uint8_t signature[4] = {0xB1, 0xB1, 0x0D, 0x40};
  std::copy(signature, signature + 4, dps);
  skip_family::PutLe32(dps + BBMgr_Skip_DPS::EntryOffset(0, 16) + BBMgr_Skip_DPS::ENTRY_KIND, 1);
  skip_family::PutLe32(dps + BBMgr_Skip_DPS::EntryOffset(0, 16) + BBMgr_Skip_DPS::ENTRY_BLOCK, 2);
  return img;
}

struct LeakCase {
  const char* name;
  std::uint32_t id;
  std::map<std::string, std::uint32_t> features;
  std::vector<std::string> operations;
};
void PrintTo(const LeakCase& c, std::ostream* os) { *os << c.name; }

// One SMP partition of 12 blocks, the first 6 programmed (sizes in bytes).
const std::map<std::string, std::uint32_t> kImx51Partition = {
    {"SMP Partition Number", 1},
    {"SMP Partition 1 Start", 0},
    {"SMP Partition 1 End", 12 * kUnit - 1},
    {"SMP Partition 1 Length", 6 * kUnit}};
const std::map<std::string, std::uint32_t> kSgBbt = {{"Check BB Marker In DataFile", 0}};
// 134 programs every block below its reserve: its whole job leaves out the
// read-back operations, which would double its time.
const std::vector<std::string> kProgramJob = {"Initialize", "PowerUp", "Erase", "Program", "PowerDown"};

const LeakCase kCases[] = {
    {"Imx51TwoKWholeJob", 197, kImx51Partition, e2e::FullJob()},
    {"SgBbtWholeJob", 227, kSgBbt, e2e::FullJob()},
    {"SgBbtInitializeAlone", 227, kSgBbt, {"Initialize"}},
    {"Mx31WholeJob", 134, {}, kProgramJob},
    {"Mx31InitializeAlone", 134, {}, {"Initialize"}},
};

class SchemeHostMemory : public ::testing::TestWithParam<LeakCase> {};

TEST_P(SchemeHostMemory, EveryBufferTakenIsGivenBack) {
  const LeakCase& c = GetParam();
  vprog::Job job = e2e::BaseJob(4, c.operations);
  job.features.insert(c.features.begin(), c.features.end());
  job.features["Bad block handling type"] = c.id;
  job.image.bytes = image_for(c.id);
  // A bad block under the data, marked where each scheme looks (0, or 48 for 227).
  e2e::Socket(job, 2).bad_blocks.push_back({1, {0, 1}, {0, 48}, 0x00});
  const vprog::RunResult r = e2e::RunVprogJob(job);
  ASSERT_EQ(r.operations.size(), c.operations.size());
  for (const auto& op : r.operations)
    EXPECT_TRUE(op.passed) << op.name << (op.error ? " raised " + std::to_string(op.error->code) : "");
  EXPECT_EQ(r.host_problems, std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(BlockMapSchemes, SchemeHostMemory, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<LeakCase>& i) { return std::string(i.param.name); });

}  // namespace
