// Full-device, four-socket production job (erase, program, verify, scheme 1)
// on the CPU-driven path, the state-machine path and the Hyper-Lane stream path. For each operation:
// the simulated device time, the device's physical limit for the same work
// (per page the data transfer at the bus cycle time plus tPROG, or tR plus
// the transfer; tBERS per block; all sockets in parallel), their ratio, the
// wall time and the peak memory of the run (getrusage ru_maxrss), and the
// timing violations the NAND models counted. Each path runs in its own child
// process so its peak memory is its own.
//
//   bench_job_bench [--blocks N]   (N image blocks, default the whole device)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "board/board.h"
#include "engine/HYN_H27S1G8F2CFR_Q742_BGA63.h"
#include "fpga/fpga_config.h"
#include "job.h"
#include "nand/nand_config.h"
#include "runner.h"

namespace {

struct Path {
  const char* name;
  std::uint32_t version;
  std::uint32_t revision;
  bool stream = false;  // the image comes from the host's stream (Hyper-Lane path)
};

constexpr Path kPaths[] = {
    {"CPU-driven (standard FPGA 0x0100)", 0x0100, 0},
    {"state machine (FPGA 0xF110 rev 6)", 0xF110, 6},
    {"Hyper-Lane stream (FPGA 0xF112 rev 2)", 0xF112, 2, true},
};

// The device's own figures (the NAND model's defaults, a 1 Gbit SLC part).
const nand::Timing kTiming{};
constexpr std::uint32_t kPageBytes = vprog::Geometry::PAGE_BYTES;
constexpr std::uint32_t kPagesPerBlock = vprog::Geometry::PAGES_PER_BLOCK;
constexpr std::uint32_t kDevBlocks = vprog::Geometry::BLOCKS;

// Blocks scheme 1 programs and verifies: the image blocks, at most the
// device blocks less the bad blocks it must be able to skip.
std::uint32_t SchemeBlocks(std::uint32_t imageBlocks) {
  const std::uint32_t avail = kDevBlocks - hyn_h27s1g8f2cfr::alg_params.BlkBadMax;
  return imageBlocks < avail ? imageBlocks : avail;
}

// Physical limit of one operation in nanoseconds (all sockets in parallel,
// so one device's time).
double LimitNs(const std::string& op, std::uint32_t imageBlocks) {
  const double transfer = double(kPageBytes) * double(kTiming.tWC_ns);
  const double readout = double(kPageBytes) * double(kTiming.tRC_ns);
  const double pages = double(SchemeBlocks(imageBlocks)) * kPagesPerBlock;
  if (op == "Erase") return double(kDevBlocks) * double(kTiming.tBERS_ns);
  if (op == "Program") return pages * (transfer + double(kTiming.tPROG_ns));
  if (op == "Verify") return pages * (double(kTiming.tR_ns) + readout);
  return 0;
}

std::vector<std::uint8_t> Image(std::uint32_t blocks) {
  std::vector<std::uint8_t> img(std::uint64_t(blocks) * kPagesPerBlock * kPageBytes);
  for (std::uint64_t i = 0; i < img.size(); ++i) {
    const std::uint32_t byte = static_cast<std::uint32_t>(i % kPageBytes);
    img[i] = byte == vprog::Geometry::MAIN_BYTES ? 0xFF : static_cast<std::uint8_t>(i * 2654435761u >> 13);
  }
  return img;
}

int RunPath(const Path& path, std::uint32_t blocks) {
  vprog::Job job;
  for (auto& s : job.sockets) s = vprog::SocketJob{};
  job.fpga.version = path.version;
  job.fpga.revision = path.revision;
  job.features["Bad block handling type"] = 1;
  job.image.bytes = Image(blocks);
  job.image.source = path.stream ? vprog::ImageSource::Stream : vprog::ImageSource::Window;
  // Program and verify the image's blocks; the erase is the whole device.
  if (blocks < kDevBlocks) {
    job.program_blocks.all = false;
    for (std::uint32_t b = 0; b < blocks; ++b) job.program_blocks.blocks.push_back(b);
  }
  job.job_type = vprog::JobType::Program;
  const std::vector<std::string> measured = {"Erase", "Program", "Verify"};
  job.operations = {"Initialize", "PowerUp"};
  job.operations.insert(job.operations.end(), measured.begin(), measured.end());
  job.operations.push_back("PowerDown");

  const auto wall0 = std::chrono::steady_clock::now();
  const vprog::RunResult r = vprog::run_job(std::move(job), vprog::RunOptions{});
  const double wallTotal = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  struct rusage ru = {};
  getrusage(RUSAGE_SELF, &ru);

  std::printf("\n%s, %u image blocks, 4 sockets, scheme 1\n", path.name, blocks);
  std::printf("  %-8s %6s %14s %14s %7s %10s\n", "op", "result", "device ms", "limit ms", "ratio", "wall s");
  bool ok = r.exit_status() == 0;
  for (const auto& op : r.operations) {
    bool show = false;
    for (const auto& m : measured) show = show || op.name == m;
    if (!show) continue;
    const double dev = double(op.device_time_ns) / 1e6;
    const double lim = LimitNs(op.name, blocks) / 1e6;
    std::printf("  %-8s %6s %14.3f %14.3f %7.3f %10.3f\n", op.name.c_str(),
                op.result ? std::to_string(*op.result).c_str() : (op.error ? "error" : "-"), dev, lim,
                lim > 0 ? dev / lim : 0.0, double(op.wall_ns) / 1e9);
    ok = ok && op.result && *op.result == 0;
  }
  std::uint64_t violations = 0;
  for (const auto& s : r.sockets) violations += s.timing_violations;
  std::printf("  job: device %.3f s, wall %.3f s (%.3f of device time), peak memory %ld MiB, timing violations %llu\n",
              double(r.device_time_ns) / 1e9, wallTotal, wallTotal / (double(r.device_time_ns) / 1e9),
              ru.ru_maxrss / 1024, static_cast<unsigned long long>(violations));
  if (!ok) std::printf("  the job did not pass (exit status %d)\n", r.exit_status());
  std::fflush(stdout);
  return ok ? 0 : 1;
}

void PrintTiming() {
  const std::uint32_t ws = board::Config{}.wait_states;
  std::printf("Timing assumed\n");
  std::printf("  controller bus: %.0f MHz, GPCM access %u clocks + %u wait states = %llu ns per FPGA access "
              "(board model: MPC8xx-class 66 MHz external bus)\n",
              double(board::BUS_CLOCK_HZ) / 1e6, board::GPCM_BASE_CLOCKS, ws,
              static_cast<unsigned long long>(board::access_ns(ws)));
  const std::uint64_t smClockNs = fpga::FpgaConfig{}.sm_clock_ns;
  const std::uint32_t smWait = hyn_h27s1g8f2cfr::alg_params.WaitStates;
  std::printf("  state machine: %.0f MHz strobe clock, 2 clocks + %u wait states (the device description's) = %llu ns "
              "per WE/RE cycle\n",
              1e3 / double(smClockNs), smWait, static_cast<unsigned long long>(smClockNs * (2 + smWait)));
  std::printf("  NAND (model defaults, 1 Gbit 1.8 V SLC datasheet figures; every WE/RE cycle checked):\n");
  std::printf("    tWC %llu ns (write cycle), tRC %llu ns (read cycle)\n",
              static_cast<unsigned long long>(kTiming.tWC_ns), static_cast<unsigned long long>(kTiming.tRC_ns));
  std::printf("    tR %.1f us (array read, max), tPROG %.1f us (page program, typ), tBERS %.2f ms (block erase, typ)\n",
              double(kTiming.tR_ns) / 1e3, double(kTiming.tPROG_ns) / 1e3, double(kTiming.tBERS_ns) / 1e6);
  std::printf("  physical limit: program = pages x (%u B x tWC + tPROG), verify = pages x (tR + %u B x tRC),\n"
              "                  erase = blocks x tBERS; the four sockets work in parallel\n",
              kPageBytes, kPageBytes);
}

}  // namespace

int main(int argc, char** argv) {
  std::uint32_t blocks = kDevBlocks;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--blocks") == 0 && i + 1 < argc) {
      blocks = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
      if (blocks == 0 || blocks > kDevBlocks) {
        std::fprintf(stderr, "--blocks: 1 to %u\n", kDevBlocks);
        return 2;
      }
    } else {
      std::fprintf(stderr, "usage: %s [--blocks N]\n", argv[0]);
      return 2;
    }
  }
  PrintTiming();
  std::fflush(stdout);
  int status = 0;
  for (const Path& p : kPaths) {
    const pid_t pid = fork();
    if (pid < 0) {
      std::perror("fork");
      return 1;
    }
    if (pid == 0) _exit(RunPath(p, blocks));
    int ws = 0;
    waitpid(pid, &ws, 0);
    if (!WIFEXITED(ws) || WEXITSTATUS(ws) != 0) status = 1;
  }
  return status;
}
