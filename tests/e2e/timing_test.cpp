// The device's timing as the models check it: a whole job on every FPGA
// generation keeps every WE and RE cycle within tWC/tRC and strobes nothing
// while a device is busy; a bus made faster than the device is counted per
// socket, reported and named on stderr.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "cli.h"
#include "common/job_files.h"
#include "e2e/e2e_support.h"

namespace e2e {
namespace {

struct Generation {
  const char* name;
  std::uint32_t version;
  std::uint32_t revision;
  bool stream = false;
};
void PrintTo(const Generation& g, std::ostream* os) { *os << g.name; }

class EveryGeneration : public ::testing::TestWithParam<Generation> {};

TEST_P(EveryGeneration, WholeJobKeepsTheDeviceTiming) {
  const Generation& g = GetParam();
  vprog::Job job = BaseJob(1, FullJob(), {g.name, g.version, g.revision});
  if (g.stream) job.image.source = vprog::ImageSource::Stream;
  Socket(job, 3).bad_blocks.push_back({1, {0, 1}, {0}, 0x00});
  const vprog::RunResult r = e2e::RunVprogJob(job, vprog::RunOptions{});
  EXPECT_EQ(r.exit_status(), 0);
  const auto report = nlohmann::json::parse(vprog::report_json(r));
  for (int n = 1; n <= 4; ++n) {
    EXPECT_EQ(r.sockets[n - 1].timing_violations, 0u) << "socket " << n;
    EXPECT_EQ(report["sockets"][std::to_string(n)]["timing_violations"], 0) << "socket " << n;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fpgas, EveryGeneration,
    ::testing::Values(Generation{"standard", 0x0100, 0}, Generation{"Nandx16Tsop", 0xF019, 0},
                      Generation{"other", 0x2000, 0}, Generation{"F110r3", 0xF110, 3},
                      Generation{"F116", 0xF116, 2}, Generation{"F112window", 0xF112, 2},
                      Generation{"F112stream", 0xF112, 2, true}),
    [](const ::testing::TestParamInfo<Generation>& p) { return std::string(p.param.name); });

// Zero wait states on the FPGA's chip select: a CPU-driven strobe every
// 30 ns, below the device's 45 ns cycle.
TEST(Timing, ABusFasterThanTheDeviceIsCountedReportedAndNamed) {
  testsupport::TempDir dir;
  const auto jobFile = dir.path() / "job.json";
  std::ofstream(jobFile) << R"({"version": 1, "fpga": {"version": "0x0100", "revision": 0},
    "board": {"fpga_chip_select": 3, "wait_states": 0},
    "sockets": {"1": {}, "3": {}}, "features": {"Bad block handling type": 1},
    "image": {"pattern": "counter", "blocks": 1}, "program_blocks": [0], "erase_blocks": [0],
    "operations": ["Initialize", "PowerUp", "Erase", "Program", "Verify", "PowerDown"]})";
  std::vector<std::string> args = {"vprog", jobFile.string()};
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  std::ostringstream out, err;
  vprog::vprog_main(static_cast<int>(argv.size()), argv.data(), out, err);
  const auto report = nlohmann::json::parse(out.str());
  for (const char* n : {"1", "3"}) {
    const auto v = report["sockets"][n]["timing_violations"].get<std::uint64_t>();
    // At least every data word of the programmed page broke tWC.
    EXPECT_GE(v, std::uint64_t{Geometry::PAGE_BYTES}) << "socket " << n;
    EXPECT_NE(err.str().find(std::string("vprog: socket ") + n + ": " + std::to_string(v) + " timing violation"),
              std::string::npos)
        << err.str();
  }
  EXPECT_EQ(report["sockets"]["2"]["timing_violations"], 0);
  EXPECT_EQ(err.str().find("socket 2:"), std::string::npos) << err.str();
}

}  // namespace
}  // namespace e2e
