// The job operations where they differ from a literal reading on purpose:
// per-socket pages on the state-machine path have their program status
// judged, "Verify After Programming" fails sockets on the interleaved
// compare and still verifies blocks with per-socket pages, and the
// state-machine verify reports each failing page once.
#include <gtest/gtest.h>

#include "bbm/BBMgr_Skip.h"
#include "e2e/e2e_support.h"

// A skip scheme whose page 1 of every block comes as per-socket data (the
// window's page for every socket), as table and signature schemes hand out.
class BBMgr_E2ePerSocket : public BBMgr_Skip {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_E2ePerSocket.cpp";
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return new (ALIGNED_BUF_ARENA) BBMgr_E2ePerSocket(*params); }
  explicit BBMgr_E2ePerSocket(const BB_SCHEME_PARAMS& p) : BBMgr_Skip(p) {}
  int PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) override {
    const int r = BadBlockMgr::PageDataGet(block, page, mode, data, info);
    if (page == 1) mode = DATA_MODE_PER_SOCKET;  // all four elements hold the page
    return r;
  }
};
BB_SCHEME_REGISTER(BBMgr_E2ePerSocket, 226, "E2E per-socket page", "BBMgr_E2ePerSocket.cpp");

namespace e2e {
namespace {

constexpr std::uint32_t OP_PROGRAM = 3, OP_VERIFY = 5;
constexpr std::uint32_t kPerSocketScheme = 226;

TEST(SoundBehaviour, PerSocketPageProgramFailureOnTheStateMachinePathFailsItsSocket) {
  vprog::Job job = BaseJob(2, {"Initialize", "PowerUp", "Program", "PowerDown"}, kF110);
  job.features["Bad block handling type"] = kPerSocketScheme;
  Socket(job, 2).faults.push_back(ProgramFail(1, 1));
  JobRun run = RunJob(job);
  EXPECT_EQ(run.Result("Program"), 0u);
  const auto progs = run.MisComparesOf(OP_PROGRAM);
  ASSERT_EQ(progs.size(), 1u);
  EXPECT_EQ(Numbers(progs[0].mask), std::vector<int>{2});
  EXPECT_EQ(Hex(progs[0].address), Hex(1u << 12 | 1));
  EXPECT_EQ(progs[0].expected, 0xC0);
  EXPECT_EQ(run.result.sockets[1].state, vprog::SocketState::Failed);
}

TEST(SoundBehaviour, PerSocketPagesAreProgrammedAlikeOnBothPaths) {
  std::vector<std::uint8_t> first;
  for (const Fpga& f : {kStandardFpga, kF110}) {
    vprog::Job job = BaseJob(2, {"Initialize", "PowerUp", "Program", "Verify", "PowerDown"}, f);
    job.features["Bad block handling type"] = kPerSocketScheme;
    JobRun run = RunJob(job);
    EXPECT_EQ(run.Result("Program"), 0u) << f.name;
    EXPECT_EQ(run.Result("Verify"), 0u) << f.name;
    for (std::uint32_t b = 0; b < 2; ++b) EXPECT_TRUE(BlockHolds(run.dump[0], b, job.image.bytes, b, 1)) << f.name;
  }
}

TEST(SoundBehaviour, InterleavedCompareMismatchFailsTheSocketWhenTheSeparateVerifyIsSkipped) {
  vprog::Job job = BaseJob(2, {"Initialize", "PowerUp", "Program", "Verify", "PowerDown"}, kF110);
  job.features["Verify After Programming"] = 1;
  // A storage bit stuck at 1 where the image has a 0: programming cannot set it.
  std::uint32_t byte = 10;
  while (job.image.bytes[At(1, 4, byte)] & 0x01) ++byte;
  Socket(job, 1).faults.push_back(StuckBits(1, 4, byte, 0x01, 0x01));
  JobRun run = RunJob(job);
  EXPECT_EQ(run.Result("Program"), 0u);
  EXPECT_EQ(run.Result("Verify"), 0u);
  const auto progs = run.MisComparesOf(OP_PROGRAM);
  ASSERT_EQ(progs.size(), 1u);
  EXPECT_EQ(Numbers(progs[0].mask), std::vector<int>{1});
  EXPECT_EQ(Hex(progs[0].address), Hex(1u << 12 | 5));  // collected before page 5
  EXPECT_EQ(run.result.sockets[0].state, vprog::SocketState::Failed);
  EXPECT_TRUE(run.MisComparesOf(OP_VERIFY).empty());
}

TEST(SoundBehaviour, VerifyAfterProgrammingStillVerifiesBlocksWithPerSocketPages) {
  vprog::Job job = BaseJob(2, {"Initialize", "PowerUp", "Program", "Verify", "PowerDown"}, kF110);
  job.features["Verify After Programming"] = 1;
  job.features["Bad block handling type"] = kPerSocketScheme;
  // Page 1 is per-socket: written by CPU cycles, never compared by the
  // program run. A read disturbance there must still be found.
  Socket(job, 3).faults.push_back(BitFlips(1, 1, 33, 1));
  JobRun run = RunJob(job);
  EXPECT_EQ(run.Result("Program"), 0u);
  EXPECT_EQ(run.Result("Verify"), 0u);
  const auto verifies = run.MisComparesOf(OP_VERIFY);
  ASSERT_EQ(verifies.size(), 1u);
  EXPECT_EQ(Numbers(verifies[0].mask), std::vector<int>{3});
  EXPECT_EQ(Hex(verifies[0].address), Hex((1u << 12 | 1) + 33));
  EXPECT_EQ(run.result.sockets[2].state, vprog::SocketState::Failed);
}

TEST(SoundBehaviour, StateMachineVerifyReportsTheLastPageOfABlockOnce) {
  vprog::Job job = BaseJob(2, {"Initialize", "PowerUp", "Program", "Verify", "PowerDown"}, kF110);
  Socket(job, 2).faults.push_back(BitFlips(0, 63, 5, 1));
  JobRun run = RunJob(job);
  EXPECT_EQ(run.Result("Verify"), 0u);
  const auto verifies = run.MisComparesOf(OP_VERIFY);
  ASSERT_EQ(verifies.size(), 1u);
  EXPECT_EQ(Numbers(verifies[0].mask), std::vector<int>{2});
  EXPECT_EQ(Hex(verifies[0].address), Hex(63));
  for (const auto& m : run.result.miscompares) EXPECT_NE(m.address, 0xFFFFFFFFu);
}

}  // namespace
}  // namespace e2e
