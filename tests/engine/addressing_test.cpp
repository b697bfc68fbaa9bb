// Addressed commands on the bus: one command cycle for all sockets, then each
// address cycle with each socket's own byte, as each socket's device saw it.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/e2e_support.h"
#include "engine/engine_job.h"
#include "fpga/bus_trace.h"
#include "job.h"

namespace engine_test {
namespace {

using fpga::Step;

// A powered-up job that then runs `send` on the engine; each socket's traffic
// by operator number - 1 (what `send` issued comes last).
std::array<fpga::Trace, 4> Traffic(const std::function<void(StdNand&)>& send) {
  vprog::Job job = vprog::parse_job(
      R"({"version": 1, "sockets": {"1": {}, "2": {}, "3": {}, "4": {}},
          "features": {"Bad block handling type": 1}, "operations": ["Initialize", "PowerUp"]})",
      std::filesystem::temp_directory_path());
  vprog::RunOptions options;
  options.trace = true;
  options.after_operation = [&](TwAlgorithm* alg, const std::string& op) {
    if (StdNand* e = dynamic_cast<StdNand*>(alg); e != nullptr && op == "PowerUp") {
      e->CeSet(0);  // the power-up leaves the chips deselected
      send(*e);
    }
  };
  vprog::RunResult r = e2e::RunVprogJob(job, options);
  for (const auto& op : r.operations) EXPECT_FALSE(op.error) << op.name << ": " << op.error->text;
  return r.traces;
}

// Index of the last step equal to `s`; npos when none.
std::size_t FindLast(const fpga::Trace& t, const Step& s) {
  for (std::size_t i = t.size(); i-- > 0;)
    if (t[i] == s) return i;
  return std::string::npos;
}

// Row bytes of die block `b`, page `p` (64 pages a block), least significant first.
std::pair<u8, u8> Row(u32 b, u32 p) {
  const u32 row = b * 64 + p;
  return {static_cast<u8>(row), static_cast<u8>(row >> 8)};
}

TEST(Addressing, EraseSetUpSendsTheRowOfEachSocketOnly) {
  u32 dieBlock[4] = {5, 6, 7, 8};  // socket index 0..3
  const auto traces = Traffic([&](StdNand& e) {
    EXPECT_EQ(e.BlkAddSet(0x60, false, 5, dieBlock, 0, 100, true), 0u);
  });
  for (int n = 1; n <= 4; ++n) {
    const fpga::Trace& t = traces[n - 1];
    const std::size_t at = FindLast(t, Step::command(0x60));
    ASSERT_NE(at, std::string::npos) << "socket " << n << ": no erase set-up in " << t.size() << " steps, last: "
                                     << fpga::to_string(fpga::Trace(t.end() - std::min<std::size_t>(t.size(), 8), t.end()));
    ASSERT_LT(at + 1, t.size());
    const auto [lo, hi] = Row(dieBlock[4 - n], 0);
    EXPECT_EQ(t[at + 1], Step::address({lo, hi})) << "socket " << n << ": " << t[at + 1].to_string();
  }
}

TEST(Addressing, ReadSetUpSendsTwoColumnAndTwoRowCycles) {
  u32 dieBlock[4] = {9, 9, 300, 1023};
  const auto traces = Traffic([&](StdNand& e) {
    EXPECT_EQ(e.BlkAddSet(0x00, false, 9, dieBlock, 3, 100, false), 0u);
    e.Command(0x31);  // a marker the power-up never sends
  });
  for (int n = 1; n <= 4; ++n) {
    const fpga::Trace& t = traces[n - 1];
    const std::size_t marker = FindLast(t, Step::command(0x31));
    ASSERT_NE(marker, std::string::npos) << "socket " << n;
    ASSERT_GE(marker, 2u);
    const auto [lo, hi] = Row(dieBlock[4 - n], 3);
    EXPECT_EQ(t[marker - 2], Step::command(0x00)) << "socket " << n;
    EXPECT_EQ(t[marker - 1], Step::address({0x00, 0x00, lo, hi})) << "socket " << n << ": "
                                                                    << t[marker - 1].to_string();
  }
}

TEST(Addressing, ResetPrecedesEveryProgramSetUp) {
  u32 dieBlock[4] = {2, 2, 2, 2};
  const auto traces = Traffic([&](StdNand& e) {
    EXPECT_EQ(e.BlkAddSet(0x80, false, 2, dieBlock, 0, 100, false), 0u);
    e.Command(0xFF);  // leave the program set-up
  });
  const fpga::Trace& t = traces[0];
  const std::size_t prog = FindLast(t, Step::command(0x80));
  ASSERT_NE(prog, std::string::npos);
  bool reset_before = false;
  // Commands back to back share a step: look into each command step.
  for (std::size_t i = prog >= 6 ? prog - 6 : 0; i < prog; ++i) {
    if (t[i].kind != fpga::StepKind::Command) continue;
    for (u32 k = 0; k < t[i].count && k < Step::HEAD; ++k) reset_before |= t[i].head[k] == 0xFF;
  }
  EXPECT_TRUE(reset_before) << fpga::to_string(fpga::Trace(t.begin() + (prog >= 6 ? prog - 6 : 0), t.begin() + prog + 1));
}

}  // namespace
}  // namespace engine_test
