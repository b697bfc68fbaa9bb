// Sockets the engine switches off for a page with data for only some of them
// are switched back on when an error raised for that page ends the operation.
#include <gtest/gtest.h>

#include <array>
#include <optional>

#include "bbm/BBMgr_Skip.h"
#include "FlashAlg.h"
#include "e2e/e2e_support.h"
#include "nand/nand_device.h"
#include "frame/LM_Phapi.h"

// Scheme 1 whose page 0 of block 0 comes per socket: no data for socket
// index 0 (operator socket 4), the image page for the others.
class BBMgr_E2ePartialSockets : public BBMgr_Skip {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_E2ePartialSockets.cpp";
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
    return new (ALIGNED_BUF_ARENA) BBMgr_E2ePartialSockets(*params);
  }
  explicit BBMgr_E2ePartialSockets(const BB_SCHEME_PARAMS& p) : BBMgr_Skip(p) {}
  int PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) override {
    const int r = BBMgr_Skip::PageDataGet(block, page, mode, data, info);
    if (block == 0 && page == 0 && mode == DATA_MODE_SHARED && data[0] != nullptr) {
      mode = DATA_MODE_PER_SOCKET;
      for (int s = 1; s < MAX_SOCKET_NUM; ++s) data[s] = data[0];
      data[0] = nullptr;
    }
    return r;
  }
};
BB_SCHEME_REGISTER(BBMgr_E2ePartialSockets, 225, "E2E partial per-socket page", "BBMgr_E2ePartialSockets.cpp");

namespace e2e {
namespace {

// The page carries a bad-block mark: Program raises 553 while socket 4 is
// switched off for that page. The job ends there; an erase the host calls
// after it must reach socket 4 too: block 0 held earlier data on every socket.
TEST(SocketRestore, ARaisedPerSocketPageLeavesNoSocketSwitchedOff) {
  vprog::Job job = BaseJob(3, {"Initialize", "PowerUp", "Program", "PowerDown"}, kStandardFpga);
  job.features["Bad block handling type"] = 225;
  job.image.bytes[At(0, 0, Geometry::MAIN_BYTES)] = 0x00;
  std::vector<std::uint8_t> earlier(kPageBytes, 0xFF);
  earlier[0] = 0x00;
  for (int n = 1; n <= 4; ++n) Socket(job, n).contents = earlier;
  std::optional<u32> erase;
  std::array<std::vector<std::uint8_t>, 4> block0;
  vprog::RunOptions options;
  options.after_operation = [&](TwAlgorithm* alg, const std::string& op) {
    if (op == "Program") erase = vprog::views_of(alg).flash->Erase();
  };
  options.inspect_devices = [&](int n, const nand::NandDevice& dev) {
    block0[n - 1].resize(std::size_t(kPages) * kPageBytes);
    for (u32 p = 0; p < kPages; ++p) dev.page_read_raw(0, p, block0[n - 1].data() + std::size_t(p) * kPageBytes);
  };
  JobRun run;
  run.result = e2e::RunVprogJob(job, options);
  const auto& prog = run.Op("Program");
  ASSERT_TRUE(prog.error) << run.Describe();
  EXPECT_EQ(prog.error->code, 553u);
  EXPECT_TRUE(run.LogHas("Datafile has invalid bad block mark: blk=0, page=0\n"));
  EXPECT_EQ(erase, 0u) << run.Describe();
  EXPECT_FALSE(run.Op("PowerDown").run);
  EXPECT_TRUE(run.result.miscompares.empty()) << run.Describe();
  for (int n = 1; n <= 4; ++n) EXPECT_TRUE(BlockErased(block0[n - 1], 0, n));
}

}  // namespace
}  // namespace e2e
