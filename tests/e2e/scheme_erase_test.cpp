// The erase through the scheme's own blocks, against the full-device erase.
#include <algorithm>

#include <gtest/gtest.h>

#include "bbm/BBMgr_Skip.h"
#include "e2e/e2e_support.h"
#include "frame/LM_Phapi.h"

// Scheme 1 with the erase walking the scheme's logical blocks.
class BBMgr_E2eBbmErase : public BBMgr_Skip {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_E2eBbmErase.cpp";
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return new (ALIGNED_BUF_ARENA) BBMgr_E2eBbmErase(*params); }
  explicit BBMgr_E2eBbmErase(const BB_SCHEME_PARAMS& p) : BBMgr_Skip(p) {}
  int NeedBBMStyleErase() override { return 1; }
};
BB_SCHEME_REGISTER(BBMgr_E2eBbmErase, 223, "E2E scheme-style erase", "BBMgr_E2eBbmErase.cpp");

namespace e2e {
namespace {

// Devices that start with data in blocks 0-9.
std::vector<std::uint8_t> OldContents() {
  std::vector<std::uint8_t> old = TestImage(10);
  for (auto& b : old) b = static_cast<std::uint8_t>(b & 0x3C);
  for (std::uint32_t p = 0; p < 10 * kPages; ++p) old[p * kPageBytes + Geometry::MAIN_BYTES] = 0xFF;  // no marks
  return old;
}

// The full-device erase also erases the blocks beyond the scheme's count,
// whatever the erase set; the scheme-style erase only the scheme's blocks in
// the erase set, each socket's physical ones.
TEST(SchemeErase, ErasesOnlyTheSchemesBlocksInTheEraseSet) {
  for (const std::uint32_t scheme : {1u, 223u}) {
    SCOPED_TRACE(scheme == 1 ? "full-device erase" : "scheme-style erase");
    vprog::Job job = BaseJob(0, {"Initialize", "PowerUp", "Erase", "PowerDown"}, kF110);
    job.features["Bad block handling type"] = scheme;
    job.features["BB: max allowed"] = Geometry::BLOCKS - 8;  // the scheme counts 8 blocks
    job.erase_blocks.blocks = {0, 1, 2, 3};
    for (int n = 1; n <= 4; ++n) Socket(job, n).contents = OldContents();
    // Socket 2's block 1 is a factory bad block (its marks in the contents too).
    Socket(job, 2).bad_blocks.push_back({1, {0, 1}, {0}, 0x00});
    for (std::uint32_t page : {0u, 1u}) (*Socket(job, 2).contents)[At(1, page, Geometry::MAIN_BYTES)] = 0x00;
    JobRun run = RunJob(job);
    EXPECT_EQ(run.Result("Erase"), 0u);
    EXPECT_TRUE(run.result.miscompares.empty()) << run.Describe();
    const std::vector<std::uint8_t> old = OldContents();
    for (int n : {1, 2}) {
      const auto& d = run.dump[n - 1];
      // The full erase takes the physical blocks of the erase set (not socket
      // 2's bad block 1) and every block from the scheme's count on; the
      // scheme-style erase each socket's physical blocks of logical 0-3
      // (socket 2: 0, 2, 3, 4) and nothing beyond.
      std::vector<std::uint32_t> erased;
      if (scheme == 1) {
        erased = n == 2 ? std::vector<std::uint32_t>{0, 2, 3, 8, 9} : std::vector<std::uint32_t>{0, 1, 2, 3, 8, 9};
      } else {
        erased = n == 2 ? std::vector<std::uint32_t>{0, 2, 3, 4} : std::vector<std::uint32_t>{0, 1, 2, 3};
      }
      for (std::uint32_t b = 0; b < 10; ++b) {
        if (n == 2 && b == 1) continue;
        if (std::find(erased.begin(), erased.end(), b) != erased.end())
          EXPECT_TRUE(BlockErased(d, b, n));
        else
          EXPECT_TRUE(BlockHolds(d, b, old, b, n));
      }
    }
    // The factory mark of socket 2's block 1 survives both.
    EXPECT_EQ(run.dump[1][At(1, 0, Geometry::MAIN_BYTES)], 0x00);
  }
}

}  // namespace
}  // namespace e2e
