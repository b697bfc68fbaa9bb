// The virtual programmer: runs a job as the real host does. It builds the
// board, the socket FPGA, the NAND devices and the host, loads the module,
// hands it the host services object with signal 3, calls the job's
// operations on the algorithm object it answers, destroys it with signal 4
// and reports what the operator would see.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "FlashProgAPI.h"
#include "fpga/bus_trace.h"
#include "host/VirtualHost.h"
#include "job.h"
#include "ose.h"
#include "fpga/fpga_config.h"
#include "nand/nand_config.h"

namespace nand {
class NandDevice;
}
namespace fpga {
class FpgaModel;
}

class TwAlgorithm;
class FlashAlg;
class FlashAlg64;
class AlgImagePaging;

namespace vprog {

// Where a running operation stands, for a progress display.
struct Progress {
  std::string operation;
  std::uint32_t blocks_done = 0;  // blocks the operation has reached (0: none yet)
  std::uint32_t blocks = 0;       // the device's blocks
  std::uint64_t device_ns = 0;    // simulated time since the operation began
  bool finished = false;          // the operation has ended (the last call for it)
};

struct RunOptions {
  // Copy the module's debug channel to `diagnostics` as it is written.
  bool debug = false;
  // Record each socket's bus traffic (the FPGA model's trace).
  bool trace = false;
  // The FPGA model's bulk page path (fpga::FpgaConfig::bulk_pages); tests
  // switch it off to compare the two paths.
  bool bulk_pages = true;
  // Wall-clock wait for each answer of the module (signals 3 and 4).
  std::uint32_t signal_timeout_ms = 5000;
  // Writes socket-N.bin for each populated socket here at the end (empty = none).
  std::filesystem::path dump_dir;
  // Progress and diagnostics (null = none).
  std::ostream* diagnostics = nullptr;
  // Copy the image window into RunResult::window at the end (a full device's
  // 135 MiB, so only on request).
  bool keep_window = false;
  // Called right after each operation (before signal 4) with the algorithm
  // object, so tests can look into the module mid-job.
  std::function<void(TwAlgorithm*, const std::string&)> after_operation;
  // Called at the end of the job for each populated socket (operator number
  // 1-4) and for the FPGA, before the models go.
  std::function<void(int, const nand::NandDevice&)> inspect_devices;
  std::function<void(const fpga::FpgaModel&)> inspect_fpga;
  // Called while an operation runs (at each of the module's abort polls) and
  // once when it ends; null = no progress.
  std::function<void(const Progress&)> progress;
};

// One operation as the host called it. `result` is empty for an operation
// that answers nothing; `error` holds the HostError it raised. Error code 0
// is the host's own finding (a missing answer, an operation the object does
// not offer).
struct OperationRecord {
  std::string name;
  std::optional<u32> result;
  std::uint64_t device_time_ns = 0;
  std::optional<HostError> error;
  bool passed = false;
  // The operator's stop request (SysEvtChk) ended this operation; the job
  // runs no further operation.
  bool aborted = false;
  // False for an operation the job did not reach: after a stop request, or
  // after an operation that raised an error.
  bool run = true;
  // Wall time the call took (benchmarks; not in the report).
  std::uint64_t wall_ns = 0;
};

enum class SocketState { Passed, Failed, Empty };

struct SocketReport {
  SocketState state = SocketState::Empty;
  // The factory bad blocks the module's power-up scan found (read after each PowerUp).
  std::vector<std::uint32_t> bad_blocks;
  // Strobes of the job that broke the device's timing (nand::Counters::timing_violations).
  std::uint64_t timing_violations = 0;
};

struct RunResult {
  std::vector<OperationRecord> operations;
  std::vector<std::string> event_log;
  std::vector<host::MisCompareRecord> miscompares;
  // By operator socket number - 1.
  std::array<SocketReport, 4> sockets;
  std::uint64_t device_time_ns = 0;
  // The module did not answer, raised an error outside an operation, or an
  // operation could not be called: the run ends with exit status 3.
  std::vector<std::string> module_errors;
  // Misuse the host saw (bad frees, leaks, arguments out of range).
  std::vector<std::string> host_problems;
  // The image window at the end of the job (Read stores into it), with
  // RunOptions::keep_window.
  std::vector<u8> window;
  // Supplies, pins, bus pins and notifications in call order.
  std::vector<host::PinRecord> pin_log;
  // Each socket's bus traffic (with RunOptions::trace), by operator number - 1.
  std::array<fpga::Trace, 4> traces;

  // 0 every operation passed; 1 an operation failed or a socket was failed;
  // 3 the module raised an error or did not answer.
  int exit_status() const;
};

// The views of an algorithm object that the host uses, found as the real
// host finds them: from its kind (AlgoTypeGet). Kind 2 offers the flash
// view, kind 5 also the image-paging view; views an object lacks are null.
struct AlgorithmViews {
  TwAlgorithm* root = nullptr;
  FlashAlg* flash = nullptr;
  FlashAlg64* flash64 = nullptr;
  AlgImagePaging* paging = nullptr;
};
AlgorithmViews views_of(TwAlgorithm* alg);

// Called after each operation has ended, with its record (faults that become
// active "after" an operation hang on this).
using OperationEndHook = std::function<void(const OperationRecord&)>;

// The code CurrentOpGet answers while `operation` runs in a job of `type`.
u32 current_op_code(const std::string& operation, JobType type);

// Calls `operations` on `alg` one after another, as the host does: sets the
// host's current operation, hands Program, Verify and Read the host's image
// window, catches each operation's HostError and times it on the simulated
// clock. Never throws for the module's errors. Once the host has answered the
// operator's stop request, the operation it arrived in is marked aborted and
// the rest are recorded as not run. An operation that raised an error ends
// the job the same way, as on a production programmer: the rest are not run.
std::vector<OperationRecord> run_operations(TwAlgorithm* alg, host::VirtualHost& host,
                                            const std::vector<std::string>& operations,
                                            JobType type, const OperationEndHook& on_end = {});

// One signal of the host's exchange with the module's process (3 with the
// host services object in word 1, or 4): sends it and waits for the answer
// with a wall-clock time-out, ending early when the process has ended or the
// module wrote that it created no algorithm object. Never throws.
struct Exchange {
  void* answer = nullptr;  // word 1 of the answer to signal 3
  // The report entry ("Signal3", "Signal4") when no answer came.
  std::optional<OperationRecord> failure;
  // Errors that escaped the module's processes (since errors_seen) and the missing answer.
  std::vector<std::string> module_errors;
};
Exchange exchange(ose::PROCESS module, ose::SIGSELECT signo, void* word1, std::uint32_t timeout_ms,
                  std::size_t& errors_seen);

// The host's configuration for a job.
host::HostConfig host_config(const Job& job);

// Runs the whole job. Never throws for the module's faults; they end in the
// result (module_errors, operation errors). Throws JobError for a setting a
// model refuses (an FPGA fault the chosen generation cannot carry). The RTOS,
// the board and the clock are global: one job at a time per program.
RunResult run_job(const Job& job, const RunOptions& options);
// The same with a job given up: its image moves into the host's window and
// the sockets' earlier contents into the devices (no copies of them).
RunResult run_job(Job&& job, const RunOptions& options);

// The report of a run (JSON text, keys in the documented order).
std::string report_json(const RunResult& result);

}  // namespace vprog
