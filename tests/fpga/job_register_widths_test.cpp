// A whole job on each FPGA generation, as the host runs it: the frame, the
// engine and the bus object together touch every register with one width
// (HWREG_MODE and HWREG_CLOCK are the registers given two widths). An
// operation's own result or error does not matter here, only the accesses.
// Read walks the whole device, so the host stops it after a few blocks.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "common/e2e_support.h"
#include "fpga/fpga_model.h"
#include "job.h"
#include "runner.h"

namespace {

struct Generation {
  const char* name;
  const char* version;
  int revision;
};

constexpr Generation kGenerations[] = {
    {"standard_8", "0x8", 0},
    {"tsop16_F019", "0xF019", 0},
    {"accelerated_F110_rev3", "0xF110", 3},
    {"accelerated_F110_rev6", "0xF110", 6},
    {"error_records_F116_rev2", "0xF116", 2},
    {"hyper_lane_F112_rev2", "0xF112", 2},
};

class JobRegisterWidths : public ::testing::TestWithParam<Generation> {};

TEST_P(JobRegisterWidths, EveryRegisterIsAccessedWithOneWidth) {
  const Generation& g = GetParam();
  const std::string text = std::string(R"({"version": 1, "sockets": {"1": {}, "3": {"bad_blocks": [2]}},
      "fpga": {"version": ")") + g.version + R"(", "revision": )" + std::to_string(g.revision) + R"(},
      "features": {"Bad block handling type": 1},
      "image": {"pattern": "counter", "blocks": 2},
      "erase_blocks": [[0, 3]], "program_blocks": [[0, 1]],
      "host": {"abort_after_polls": 3, "abort_operation": "Read"},
      "operations": ["Initialize", "PowerUp", "IDCheck", "Erase", "Program", "Verify", "Read", "PowerDown"]})";
  const vprog::Job job = vprog::parse_job(text, std::filesystem::temp_directory_path());

  bool inspected = false;
  std::uint64_t mismatches = 0;
  std::map<std::uint32_t, std::uint64_t> by_address;
  vprog::RunOptions options;
  options.inspect_fpga = [&](const fpga::FpgaModel& f) {
    inspected = true;
    mismatches = f.counters().width_mismatches;
    by_address = f.width_mismatch_log();
  };
  const vprog::RunResult r = e2e::RunVprogJob(job, options);

  EXPECT_TRUE(r.module_errors.empty()) << g.name;
  ASSERT_TRUE(inspected) << g.name;
  std::string where;
  for (const auto& [addr, n] : by_address) {
    char line[64];
    std::snprintf(line, sizeof line, "  register 0x%08X: %llu accesses\n", addr, static_cast<unsigned long long>(n));
    where += line;
  }
  EXPECT_EQ(mismatches, 0u) << g.name << ": accesses of another width than the register's:\n" << where;
}

INSTANTIATE_TEST_SUITE_P(Generations, JobRegisterWidths, ::testing::ValuesIn(kGenerations),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
