// vprog as a user runs it: the command line, the exit status, the report and
// the messages on stderr.
#include <gtest/gtest.h>

#include <ostream>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli.h"
#include "common/job_files.h"

using testsupport::TempDir;

namespace {

struct CliRun {
  int status;
  std::string out;
  std::string err;
};

CliRun vprog(std::vector<std::string> args) {
  args.insert(args.begin(), "vprog");
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  std::ostringstream out, err;
  const int status = vprog::vprog_main(static_cast<int>(argv.size()), argv.data(), out, err);
  return {status, out.str(), err.str()};
}

TEST(VprogCli, HelpGoesToStdoutWithStatus0) {
  for (const char* flag : {"-h", "--help"}) {
    const CliRun r = vprog({flag});
    EXPECT_EQ(r.status, 0) << flag;
    EXPECT_NE(r.out.find("--report"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("--dump"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Exit status"), std::string::npos) << r.out;
    EXPECT_TRUE(r.err.empty()) << r.err;
  }
}

TEST(VprogCli, AWrongCommandLineIsStatus2) {
  EXPECT_EQ(vprog({}).status, 2) << "no job file";
  EXPECT_EQ(vprog({"a.json", "--colour"}).status, 2);
  const CliRun missing = vprog({"/no/such/job.json"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("does not exist"), std::string::npos) << missing.err;
}

struct WrongJob {
  const char* name;
  const char* json;
  const char* message;
};

// Rows print as their names in test listings.
void PrintTo(const WrongJob& c, std::ostream* os) { *os << c.name; }

class VprogRefusesJob : public testing::TestWithParam<WrongJob> {};

TEST_P(VprogRefusesJob, WithStatus2NamingTheProblem) {
  TempDir dir;
  const auto job = dir.write("job.json", GetParam().json);
  const CliRun r = vprog({job.string()});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(r.out.empty()) << "no report for a wrong job: " << r.out;
  EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VprogRefusesJob,
    testing::Values(
        WrongJob{"unknown_key", R"({"version": 1, "operations": [], "sockets": {"1": {"bad_block": [3]}}})",
                 "sockets.1.bad_block: unknown key"},
        WrongJob{"wrong_type", R"({"version": 1, "operations": [], "sockets": {"2": {"faults": [{"kind": "erase_fail", "block": "seven"}]}}})",
                 "sockets.2.faults[0].block: expected a number"},
        WrongJob{"fpga_fault_the_generation_lacks",
                 R"({"version": 1, "operations": [], "sockets": {"1": {}}, "fpga": {"version": 8, "faults": [{"kind": "bad_ram_word", "ram": "page_ram", "word": 3, "mask": 1, "value": 0}]}})",
                 "fpga.faults: "},
        WrongJob{"missing_image_file", R"({"version": 1, "operations": [], "image": {"file": "missing.bin"}})",
                 "image.file: file"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VprogCli, ReportGoesToTheNamedFile) {
  TempDir dir;
  const auto job = dir.write("job.json", R"({"version": 1, "sockets": {"1": {}}, "operations": ["Initialize"]})");
  const auto report = dir.path() / "report.json";
  const CliRun r = vprog({job.string(), "--report", report.string()});
  EXPECT_TRUE(r.out.empty()) << r.out;
  const auto doc = nlohmann::json::parse(dir.read("report.json"));
  EXPECT_TRUE(doc.contains("operations"));
  EXPECT_TRUE(doc.contains("sockets"));
  EXPECT_NE(r.err.find("exit status"), std::string::npos) << r.err;
}

// The dumps hold each populated socket's whole device in page order; a
// socket's earlier contents (a shorter dump) and its factory marks show.
TEST(VprogCli, DumpWritesEachPopulatedSocketsDevice) {
  TempDir dir;
  constexpr std::uint64_t PAGE = 2112, BLOCK = 64 * PAGE, DEVICE = 1024 * BLOCK;
  dir.write("earlier.bin", std::string(PAGE, '\x5A'));
  const auto job = dir.write("job.json", R"({"version": 1, "operations": [],
      "sockets": {"1": {"contents": {"file": "earlier.bin"}}, "3": {"bad_blocks": [7]}}})");
  const auto dumps = dir.path() / "dumps";
  const CliRun r = vprog({job.string(), "--dump", dumps.string()});
  EXPECT_FALSE(std::filesystem::exists(dumps / "socket-2.bin")) << "empty sockets have no dump";
  EXPECT_FALSE(std::filesystem::exists(dumps / "socket-4.bin"));
  ASSERT_EQ(std::filesystem::file_size(dumps / "socket-1.bin"), DEVICE);
  ASSERT_EQ(std::filesystem::file_size(dumps / "socket-3.bin"), DEVICE);
  auto byte_at = [&](const char* name, std::uint64_t offset) {
    std::ifstream in(dumps / name, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    return static_cast<std::uint8_t>(in.get());
  };
  EXPECT_EQ(byte_at("socket-1.bin", 0), 0x5A);
  EXPECT_EQ(byte_at("socket-1.bin", PAGE - 1), 0x5A);
  EXPECT_EQ(byte_at("socket-1.bin", PAGE), 0xFF) << "past the earlier contents the device is erased";
  // Block 7's mark: spare byte 0 (offset 2048) of pages 0 and 1.
  EXPECT_EQ(byte_at("socket-3.bin", 7 * BLOCK + 2048), 0x00);
  EXPECT_EQ(byte_at("socket-3.bin", 7 * BLOCK + PAGE + 2048), 0x00);
  EXPECT_EQ(byte_at("socket-3.bin", 7 * BLOCK + 2 * PAGE + 2048), 0xFF);
  EXPECT_EQ(byte_at("socket-3.bin", 7 * BLOCK + 2047), 0xFF);
  EXPECT_EQ(r.err.find("--dump: cannot"), std::string::npos) << r.err;
}

// A board without the FPGA's chip select: the facade's board detection at
// registration raises 37 in the module's process. The host reports the error
// and the missing answer, and exits 3 without a crash or a hang.
TEST(VprogCli, ABoardWithoutTheFpgaReportsError37) {
  TempDir dir;
  const auto job = dir.write(
      "job.json",
      R"({"version": 1, "board": {"fpga_chip_select": null}, "sockets": {"1": {}}, "operations": ["Initialize", "PowerUp"]})");
  const CliRun r = vprog({job.string()});
  EXPECT_EQ(r.status, 3);
  const auto doc = nlohmann::json::parse(r.out);
  ASSERT_EQ(doc["operations"].size(), 1u) << "no operation runs without an algorithm object";
  const auto& op = doc["operations"][0];
  EXPECT_EQ(op["name"], "Signal3");
  EXPECT_EQ(op["error"]["code"], 37);
  EXPECT_EQ(op["error"]["text"], "unable to determine Controller Board type");
  EXPECT_NE(r.err.find("no answer to signal 3"), std::string::npos) << r.err;
}

}  // namespace

namespace {

// The progress line: on a terminal one line per operation, rewritten in place
// and ended when the operation ends; nothing with --quiet or off a terminal.
TEST(VprogCli, ProgressLineOnlyOnATerminal) {
  TempDir dir;
  dir.write("job.json", R"({"version": 1, "features": {"Bad block handling type": 1}, "sockets": {"1": {}},
      "erase_blocks": [[0, 3]], "operations": ["Initialize", "PowerUp", "Erase", "PowerDown"]})");
  const std::string job = (dir.path() / "job.json").string();
  const auto run = [&](bool terminal, std::vector<std::string> extra) {
    std::vector<std::string> args = {"vprog", job};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    std::ostringstream out, err;
    const int status = vprog::vprog_main(static_cast<int>(argv.size()), argv.data(), out, err, terminal);
    return CliRun{status, out.str(), err.str()};
  };
  const CliRun shown = run(true, {});
  EXPECT_EQ(shown.status, 0) << shown.err;
  for (const char* op : {"Initialize", "PowerUp", "Erase", "PowerDown"})
    EXPECT_NE(shown.err.find(std::string("\rvprog: ") + op), std::string::npos) << op << " in:\n" << shown.err;
  EXPECT_NE(shown.err.find(" of 1024 "), std::string::npos) << shown.err;
  EXPECT_NE(shown.err.find("s device time\x1b[K\n"), std::string::npos) << "each line ends when its operation does";

  const CliRun quiet = run(true, {"--quiet"});
  const CliRun piped = run(false, {});
  for (const CliRun* r : {&quiet, &piped}) {
    EXPECT_EQ(r->err.find('\r'), std::string::npos) << r->err;
    EXPECT_EQ(r->out, shown.out) << "the report does not change";
  }
  EXPECT_EQ(quiet.err, piped.err);
}

}  // namespace
