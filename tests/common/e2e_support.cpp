#include "common/e2e_support.h"

#include "nand/nand_device.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <unistd.h>

namespace e2e {

std::string Hex(std::uint64_t v) {
  char b[24];
  std::snprintf(b, sizeof b, "0x%llX", static_cast<unsigned long long>(v));
  return b;
}

std::vector<std::uint8_t> TestImage(std::uint32_t blocks) {
  std::vector<std::uint8_t> img(blocks * kBlockBytes);
  for (std::uint64_t i = 0; i < img.size(); ++i) {
    const std::uint64_t page = i / kPageBytes;
    const std::uint32_t byte = static_cast<std::uint32_t>(i % kPageBytes);
    img[i] = static_cast<std::uint8_t>(byte * 7 + page * 13 + (byte >> 8) + 1);
    if (byte == Geometry::MAIN_BYTES) img[i] = 0xFF;  // no bad-block mark in the image
  }
  return img;
}

std::vector<std::string> FullJob() {
  return {"Initialize", "PowerUp", "IDCheck", "Erase", "BlankCheck", "Program", "Verify", "PowerDown"};
}

vprog::Job BaseJob(std::uint32_t imageBlocks, std::vector<std::string> operations, const Fpga& fpga) {
  vprog::Job job;
  for (auto& s : job.sockets) s = vprog::SocketJob{};
  job.fpga.version = fpga.version;
  job.fpga.revision = fpga.revision;
  job.features["Bad block handling type"] = 1;
  job.image.bytes = TestImage(imageBlocks);
  job.program_blocks.all = false;
  job.erase_blocks.all = false;
  for (std::uint32_t b = 0; b < imageBlocks + 2; ++b) {
    job.program_blocks.blocks.push_back(b);
    job.erase_blocks.blocks.push_back(b);
  }
  job.job_type = vprog::JobType::Program;
  job.operations = std::move(operations);
  return job;
}

vprog::SocketJob& Socket(vprog::Job& job, int n) {
  auto& s = job.sockets[static_cast<std::size_t>(n - 1)];
  if (!s) s = vprog::SocketJob{};
  return *s;
}

vprog::Fault ProgramFail(std::uint32_t block, std::uint32_t page) {
  vprog::Fault f;
  f.kind = vprog::FaultKind::ProgramFail;
  f.block = block;
  f.page = page;
  return f;
}

vprog::Fault EraseFail(std::uint32_t block) {
  vprog::Fault f;
  f.kind = vprog::FaultKind::EraseFail;
  f.block = block;
  return f;
}

vprog::Fault BitFlips(std::uint32_t block, std::uint32_t page, std::uint32_t byte, std::uint32_t bits) {
  vprog::Fault f;
  f.kind = vprog::FaultKind::BitFlips;
  f.block = block;
  f.page = page;
  f.byte = byte;
  f.bits = bits;
  return f;
}

vprog::Fault StuckBits(std::uint32_t block, std::uint32_t page, std::uint32_t byte, std::uint8_t mask,
                       std::uint8_t value) {
  vprog::Fault f;
  f.kind = vprog::FaultKind::StuckBits;
  f.block = block;
  f.page = page;
  f.byte = byte;
  f.mask = mask;
  f.value = value;
  return f;
}

void CheckHostProblems(const std::vector<std::string>& found, const std::string& job, HostProblems problems) {
  if (problems == HostProblems::Provoked) return;
  for (const auto& p : found) ADD_FAILURE() << job << " left a host problem: " << p;
}

vprog::RunResult RunVprogJob(const vprog::Job& job, const vprog::RunOptions& options, HostProblems problems) {
  vprog::RunResult result = vprog::run_job(job, options);
  const auto scheme = job.features.find("Bad block handling type");
  CheckHostProblems(result.host_problems,
                    scheme != job.features.end() ? "the job with scheme " + std::to_string(scheme->second) : "the job",
                    problems);
  return result;
}

JobRun RunJob(const vprog::Job& job, bool keepWindow, HostProblems problems) {
  static std::atomic<int> counter{0};
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info != nullptr ? std::string(info->test_suite_name()) + "." + info->name() : "job";
  std::replace(name.begin(), name.end(), '/', '_');
  const std::filesystem::path dir =
      std::filesystem::path(::testing::TempDir()) /
      ("e2e_" + name + "_" + std::to_string(getpid()) + "_" + std::to_string(counter++));
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  std::filesystem::create_directories(dir);
  vprog::RunOptions options;
  options.dump_dir = dir;
  options.keep_window = keepWindow;
  JobRun run;
  run.result = RunVprogJob(job, options, problems);
  for (int n = 1; n <= 4; ++n) {
    const auto file = dir / ("socket-" + std::to_string(n) + ".bin");
    std::ifstream in(file, std::ios::binary);
    if (!in) continue;
    run.dump[n - 1].resize(std::filesystem::file_size(file));
    in.read(reinterpret_cast<char*>(run.dump[n - 1].data()), static_cast<std::streamsize>(run.dump[n - 1].size()));
  }
  std::filesystem::remove_all(dir, ec);
  return run;
}

PartRun RunJobFirstBlocks(const vprog::Job& job, std::uint32_t blocks, HostProblems problems) {
  PartRun out;
  vprog::RunOptions options;
  options.inspect_devices = [&](int n, const nand::NandDevice& dev) {
    // Never more than the device holds.
    const std::uint32_t kept = std::min(blocks, dev.geometry().blocks);
    std::vector<std::uint8_t>& d = out.run.dump[n - 1];
    d.resize(std::uint64_t(kept) * kBlockBytes);
    for (std::uint32_t b = 0; b < kept; ++b)
      for (std::uint32_t p = 0; p < kPages; ++p) dev.page_read_raw(b, p, d.data() + At(b, p));
    const nand::Counters& c = dev.counters();
    out.erases[n - 1] = c.erases;
    for (std::size_t i = std::size_t(kept) * kPages; i < c.programs.size(); ++i)
      out.programs_beyond[n - 1] += c.programs[i];
  };
  out.run.result = RunVprogJob(job, options, problems);
  return out;
}

const vprog::OperationRecord& JobRun::Op(const std::string& op) const {
  for (const auto& r : result.operations)
    if (r.name == op) return r;
  ADD_FAILURE() << "operation " << op << " did not run";
  static const vprog::OperationRecord none;
  return none;
}

std::uint32_t JobRun::Result(const std::string& op) const {
  const auto& r = Op(op);
  if (r.error) ADD_FAILURE() << op << " raised " << r.error->code << " " << r.error->text;
  if (!r.result) {
    ADD_FAILURE() << op << " answered nothing";
    return 0xDEAD;
  }
  return *r.result;
}

bool JobRun::LogHas(const std::string& text) const { return LogCount(text) > 0; }

std::size_t JobRun::LogCount(const std::string& text) const {
  return static_cast<std::size_t>(std::count(result.event_log.begin(), result.event_log.end(), text));
}

std::vector<host::MisCompareRecord> JobRun::MisComparesOf(std::uint32_t op) const {
  std::vector<host::MisCompareRecord> out;
  for (const auto& m : result.miscompares)
    if (m.op == op) out.push_back(m);
  return out;
}

std::string JobRun::Describe() const {
  std::string out;
  for (const auto& op : result.operations) {
    out += op.name + ": " + (op.result ? std::to_string(*op.result) : std::string("-"));
    if (op.error) out += " error " + std::to_string(op.error->code) + " " + op.error->text;
    out += "\n";
  }
  for (const auto& line : result.event_log) out += "log: " + line + (line.empty() || line.back() != '\n' ? "\n" : "");
  for (const auto& m : result.miscompares)
    out += "miscompare op " + std::to_string(m.op) + " mask " + Hex(m.mask) + " address " + Hex(m.address) +
           " expected " + Hex(m.expected) + "\n";
  return out;
}

std::vector<int> Numbers(std::uint8_t mask) {
  std::vector<int> out;
  for (int n = 1; n <= 4; ++n)
    if (mask & (1u << (4 - n))) out.push_back(n);
  return out;
}

::testing::AssertionResult BlockHolds(const std::vector<std::uint8_t>& dump, std::uint32_t phys,
                                      const std::vector<std::uint8_t>& image, std::uint32_t log, int socket) {
  if (dump.size() < (phys + 1) * kBlockBytes)
    return ::testing::AssertionFailure() << "socket " << socket << ": dump of " << dump.size() << " bytes";
  for (std::uint64_t i = 0; i < kBlockBytes; ++i) {
    const std::uint64_t src = log * kBlockBytes + i;
    const std::uint8_t want = src < image.size() ? image[src] : 0xFF;
    const std::uint8_t got = dump[phys * kBlockBytes + i];
    if (got != want)
      return ::testing::AssertionFailure()
             << "socket " << socket << " block " << phys << " (logical " << log << ") page " << i / kPageBytes
             << " byte " << i % kPageBytes << ": expected " << Hex(want) << ", got " << Hex(got);
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult BlockErased(const std::vector<std::uint8_t>& dump, std::uint32_t phys, int socket) {
  static const std::vector<std::uint8_t> none;
  return BlockHolds(dump, phys, none, 0, socket);
}

::testing::AssertionResult BlockFactoryBad(const std::vector<std::uint8_t>& dump, std::uint32_t phys, int socket) {
  if (dump.size() < (phys + 1) * kBlockBytes)
    return ::testing::AssertionFailure() << "socket " << socket << ": dump of " << dump.size() << " bytes";
  for (std::uint32_t p = 0; p < kPages; ++p) {
    for (std::uint32_t i = 0; i < kPageBytes; ++i) {
      const std::uint8_t want = (p < 2 && i == Geometry::MAIN_BYTES) ? 0x00 : 0xFF;
      const std::uint8_t got = dump[At(phys, p, i)];
      if (got != want)
        return ::testing::AssertionFailure() << "socket " << socket << " block " << phys << " page " << p << " byte "
                                             << i << ": expected " << Hex(want) << ", got " << Hex(got);
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace e2e
