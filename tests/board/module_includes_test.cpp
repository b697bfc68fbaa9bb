// The load module must build against the interface headers alone (ose.h,
// FlashProgAPI.h, bus.h): none of its sources may include a header of the
// simulated platform (RTOS simulation side, board model, host object, FPGA
// or NAND models). This test reads the module sources at test time.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// tests/board/<this file> -> the repository root.
fs::path repo_root() { return fs::path(__FILE__).parent_path().parent_path().parent_path(); }

// The quoted or bracketed name of an #include line, or "" for any other line.
std::string included_name(const std::string& line) {
  std::size_t p = line.find_first_not_of(" \t");
  if (p == std::string::npos || line[p] != '#') return "";
  p = line.find_first_not_of(" \t", p + 1);
  if (p == std::string::npos || line.compare(p, 7, "include") != 0) return "";
  p = line.find_first_of("\"<", p + 7);
  if (p == std::string::npos) return "";
  const char close = line[p] == '"' ? '"' : '>';
  const std::size_t e = line.find(close, p + 1);
  return e == std::string::npos ? "" : line.substr(p + 1, e - p - 1);
}

TEST(ModuleIncludes, NoSimulatorHeaderInTheModule) {
  const fs::path root = repo_root();
  ASSERT_TRUE(fs::is_directory(root / "platform")) << "repository root not found from " << __FILE__;

  // Every platform header except the three interface headers is a simulator header.
  const std::set<std::string> allowed{"ose.h", "FlashProgAPI.h", "bus.h"};
  std::set<std::string> forbidden;
  for (const auto& e : fs::recursive_directory_iterator(root / "platform")) {
    const std::string name = e.path().filename().string();
    if (e.is_regular_file() && e.path().extension() == ".h" && !allowed.count(name)) forbidden.insert(name);
  }
  ASSERT_TRUE(forbidden.count("ose_sim.h") && forbidden.count("board.h") && forbidden.count("VirtualHost.h"))
      << "platform headers not where expected under " << (root / "platform");

  std::vector<std::string> hits;
  int files = 0;
  for (const char* dir : {"frame", "include", "engine", "bbm"}) {
    for (const auto& e : fs::recursive_directory_iterator(root / dir)) {
      const auto ext = e.path().extension();
      if (!e.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
      ++files;
      std::ifstream in(e.path());
      std::string line;
      for (int n = 1; std::getline(in, line); ++n) {
        const std::string inc = included_name(line);
        if (inc.empty()) continue;
        const std::string base = fs::path(inc).filename().string();
        const bool platform_path = inc.find("platform/") != std::string::npos || inc.rfind("fpga/", 0) == 0 ||
                                   inc.rfind("nand/", 0) == 0 || inc.rfind("board/", 0) == 0 ||
                                   inc.rfind("host/", 0) == 0 || inc.rfind("ose/", 0) == 0;
        if (forbidden.count(base) || (platform_path && !allowed.count(base)))
          hits.push_back(fs::relative(e.path(), root).string() + ":" + std::to_string(n) + ": " + line);
      }
    }
  }
  EXPECT_GT(files, 20) << "too few module sources found under " << root;
  std::string all;
  for (const auto& h : hits) all += h + "\n";
  EXPECT_TRUE(hits.empty()) << "module sources include simulator headers:\n" << all;
}

TEST(ModuleIncludes, ReadsIncludeLines) {
  EXPECT_EQ(included_name("#include \"board/board.h\""), "board/board.h");
  EXPECT_EQ(included_name("  #  include <ose_sim.h>  // x"), "ose_sim.h");
  EXPECT_EQ(included_name("// #include \"board.h\""), "");
  EXPECT_EQ(included_name("#define X 1"), "");
}

}  // namespace
