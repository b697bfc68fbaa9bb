// Every test job goes through the shared support's host-problem gate: a test
// that called the runner directly would let a scheme's leak pass unseen. This
// test reads the test sources at test time.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// tests/e2e/<this file> -> tests/.
fs::path tests_root() { return fs::path(__FILE__).parent_path().parent_path(); }

TEST(JobGate, NoTestCallsTheRunnerAroundTheSupport) {
  const fs::path root = tests_root();
  const fs::path support = root / "common" / "e2e_support.cpp";
  ASSERT_TRUE(fs::is_regular_file(support)) << "tests not found from " << __FILE__;
  const std::string call = std::string("vprog::") + "run_job(";
  std::vector<std::string> hits;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const auto ext = e.path().extension();
    if (!e.is_regular_file() || (ext != ".h" && ext != ".cpp") || fs::equivalent(e.path(), support)) continue;
    std::ifstream in(e.path());
    std::string line;
    for (int n = 1; std::getline(in, line); ++n)
      if (line.find(call) != std::string::npos)
        hits.push_back(fs::relative(e.path(), root).string() + ":" + std::to_string(n) + ": " + line);
  }
  for (const auto& h : hits) ADD_FAILURE() << h << "\n  run the job through e2e::RunVprogJob (or RunJob)";
}

}  // namespace
