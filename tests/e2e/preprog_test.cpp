// Pre-program blocks: the engine programs and verifies them itself at the
// first Program of a power cycle, before the normal pass.
#include <gtest/gtest.h>

#include "bbm/BBMgr_Skip.h"
#include "e2e/e2e_support.h"
#include "frame/LM_Phapi.h"

// Scheme 1 with logical block 2 as a pre-program block on physical block 2.
class BBMgr_E2ePreProg : public BBMgr_Skip {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_E2ePreProg.cpp";
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return new (ALIGNED_BUF_ARENA) BBMgr_E2ePreProg(*params); }
  explicit BBMgr_E2ePreProg(const BB_SCHEME_PARAMS& p) : BBMgr_Skip(p) {}
  int GetNumBlocksPreProg() override { return 1; }
  u32 GetPreProgBlock(u32 index, u32* phys) override {
    if (index != 0) return 0xFFFFFFFFu;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = kBlock;
    return kBlock;
  }
  static constexpr u32 kBlock = 2;
};
BB_SCHEME_REGISTER(BBMgr_E2ePreProg, 224, "E2E pre-program block", "BBMgr_E2ePreProg.cpp");

namespace e2e {
namespace {

constexpr std::uint32_t OP_PROGRAM = 3, OP_VERIFY = 5;

TEST(PreProgram, TheBlockIsProgrammedAndVerifiedFirstAndLeftOutOfTheNormalPass) {
  for (const Fpga& f : {kStandardFpga, kF110}) {
    SCOPED_TRACE(f.name);
    vprog::Job job = BaseJob(4, {"Initialize", "PowerUp", "Program", "Verify", "PowerDown"}, f);
    job.features["Bad block handling type"] = 224;
    JobRun run = RunJob(job);
    EXPECT_EQ(run.Result("Program"), 0u) << run.Describe();
    EXPECT_EQ(run.Result("Verify"), 0u);
    EXPECT_TRUE(run.LogHas("PreProgVeriBlocks() LogicBlock 2, ImageSize 0x" +
                           Hex(4 * kBlockBytes).substr(2)));
    EXPECT_TRUE(run.result.miscompares.empty());
    for (int n = 1; n <= 4; ++n)
      for (std::uint32_t b = 0; b < 4; ++b) EXPECT_TRUE(BlockHolds(run.dump[n - 1], b, job.image.bytes, b, n));
  }
}

// A page of a pre-program block is written by CPU cycles on every FPGA: its
// program status is judged there, also on the accelerated FPGA.
TEST(PreProgram, AProgramFailureInThePreProgramBlockFailsItsSocket) {
  for (const Fpga& f : {kStandardFpga, kF110}) {
    SCOPED_TRACE(f.name);
    vprog::Job job = BaseJob(4, {"Initialize", "PowerUp", "Program", "PowerDown"}, f);
    job.features["Bad block handling type"] = 224;
    Socket(job, 1).faults.push_back(ProgramFail(2, 10));
    JobRun run = RunJob(job);
    EXPECT_EQ(run.Result("Program"), 0u);
    const auto progs = run.MisComparesOf(OP_PROGRAM);
    ASSERT_EQ(progs.size(), 1u);
    EXPECT_EQ(Numbers(progs[0].mask), std::vector<int>{1});
    EXPECT_EQ(Hex(progs[0].address), Hex(2u << 12 | 11));
    EXPECT_TRUE(run.MisComparesOf(OP_VERIFY).empty());
  }
}

// An image page of the pre-program block that carries a bad-block mark is
// refused with 553; the block window the engine took from the host is given
// back all the same.
TEST(PreProgram, ARefusedPageOfThePreProgramBlockGivesTheWindowBack) {
  vprog::Job job = BaseJob(4, {"Initialize", "PowerUp", "Program", "PowerDown"}, kF110);
  job.features["Bad block handling type"] = 224;
  job.image.bytes[At(BBMgr_E2ePreProg::kBlock, 0, Geometry::MAIN_BYTES)] = 0x00;
  JobRun run = RunJob(job);
  const auto& prog = run.Op("Program");
  ASSERT_TRUE(prog.error) << run.Describe();
  EXPECT_EQ(prog.error->code, 553u);
  EXPECT_TRUE(run.LogHas("Datafile has invalid bad block mark: blk=2, page=0\n"));
  for (const auto& p : run.result.host_problems) EXPECT_EQ(p.find("memory leak"), std::string::npos) << p;
}

}  // namespace
}  // namespace e2e
