/*
 * Runs one job from the command line and turns the outcome into a report and an exit status. The
 * arguments are parsed, the job file is loaded, and the dump folder and report file are opened
 * before the run, so a bad path ends with status 2 before any operation starts. run_job then fills
 * a RunResult, from which the traces, the report, the timing notes and the status are taken in
 * that order. The JSON goes to the output stream or the report file, while messages about the run
 * go to the error stream.
 */
#include "cli.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <utility>

#include <CLI/CLI.hpp>

#include "fpga/bus_trace.h"
#include "job.h"
#include "runner.h"

namespace vprog {

namespace {

// One line per operation on a terminal, rewritten in place at most ten times
// a wall-clock second and once more, with a line end, when it finishes.
class ProgressLine {
 public:
  explicit ProgressLine(std::ostream& err) : m_err(err) {}
  void operator()(const Progress& p) {
    const auto now = std::chrono::steady_clock::now();
    // Drops an update only if it is unfinished, belongs to the operation already shown and comes
    // within 100 ms of the last one printed. A new operation therefore shows at once, and a
    // finishing update is never lost.
    if (!p.finished && p.operation == m_operation && now - m_shown < std::chrono::milliseconds(100)) return;
    m_operation = p.operation;
    m_shown = now;
    char line[160];
    const double seconds = static_cast<double>(p.device_ns) / 1e9;
    if (p.blocks_done != 0)
      std::snprintf(line, sizeof line, "vprog: %-13s block %4u of %u  %9.3f s device time", p.operation.c_str(),
                    p.blocks_done, p.blocks, seconds);
    else
      std::snprintf(line, sizeof line, "vprog: %-13s %24s %9.3f s device time", p.operation.c_str(), "", seconds);
    // The carriage return goes back to the start of the line and the escape sequence clears the
    // rest of it, so a shorter text leaves no tail of a longer one.
    m_err << "\r" << line << "\x1b[K" << (p.finished ? "\n" : "") << std::flush;
    // Clearing the name makes the next update count as a new operation, even when the same
    // operation runs twice in a row.
    if (p.finished) m_operation.clear();
  }

 private:
  std::ostream& m_err;
  std::string m_operation;
  std::chrono::steady_clock::time_point m_shown{};
};

}  // namespace

int vprog_main(int argc, const char* const* argv, std::ostream& out, std::ostream& err, bool err_is_terminal) {
  CLI::App app{"vprog: runs a job file on the virtual programmer and prints its report (JSON)."};
  std::string job_file;
  std::string report_file;
  std::string dump_dir;
  bool debug = false;
  bool trace = false;
  bool quiet = false;
  app.add_option("job", job_file, "Job file (JSON, \"version\": 1)")->required()->type_name("JOB.json");
  app.add_option("--report", report_file, "Write the report to FILE instead of stdout")->type_name("FILE");
  app.add_option("--dump", dump_dir, "Write socket-N.bin (the whole device) for each populated socket to DIR")
      ->type_name("DIR");
  app.add_flag("--debug", debug, "Copy the module's debug channel to stderr");
  app.add_flag("--trace", trace,
               "Record each socket's bus traffic (to DIR/trace-socket-N.txt with --dump, else stderr)");
  app.add_flag("--quiet", quiet, "No progress line on a terminal");
  app.footer(
      "Exit status: 0 every operation passed; 1 an operation failed or a socket was failed;\n"
      "2 the job file or the command line is wrong; 3 the module raised an error.");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int rc = app.exit(e, out, err);
    // A request for help also arrives as a ParseError, with code 0. Other parse errors have
    // various codes of the library's own, which are all folded into 2.
    return rc == 0 ? 0 : 2;
  }

  Job job;
  try {
    job = load_job(job_file);
  } catch (const JobError& e) {
    err << "vprog: " << e.what() << "\n";
    return 2;
  }
  if (!dump_dir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(dump_dir, ec);
    if (ec || !std::filesystem::is_directory(dump_dir)) {
      err << "vprog: --dump: cannot create the folder \"" << dump_dir << "\"\n";
      return 2;
    }
  }
  std::ofstream report_out;
  if (!report_file.empty()) {
    // Opening truncates, so an earlier report of this name is gone even if the run then fails.
    report_out.open(report_file, std::ios::binary | std::ios::trunc);
    if (!report_out) {
      err << "vprog: --report: cannot write \"" << report_file << "\"\n";
      return 2;
    }
  }

  RunOptions options;
  options.debug = debug;
  options.trace = trace;
  options.dump_dir = dump_dir;
  options.diagnostics = &err;
  ProgressLine progress_line(err);
  // The lambda holds progress_line by reference, so that object has to outlive run_job.
  if (err_is_terminal && !quiet) options.progress = [&](const Progress& p) { progress_line(p); };
  RunResult result;
  try {
    result = run_job(std::move(job), options);
  } catch (const JobError& e) {
    err << "vprog: " << e.what() << "\n";
    return 2;
  } catch (const std::exception& e) {
    // A fault of the virtual programmer itself: say so rather than abort.
    err << "vprog: the virtual programmer failed: " << e.what() << "\n";
    return 3;
  }
  if (trace) {
    // Beside the dumps when there are any, else on stderr.
    for (int n = 1; n <= 4; ++n) {
      if (job.socket(n) == nullptr) continue;
      const std::string text = fpga::to_string(result.traces[n - 1]);
      if (!dump_dir.empty()) {
        const auto path = std::filesystem::path(dump_dir) / ("trace-socket-" + std::to_string(n) + ".txt");
        std::ofstream t(path, std::ios::binary | std::ios::trunc);
        t << text;
        // A trace that cannot be written is only reported; the exit status does not change.
        if (!t) err << "vprog: --trace: cannot write \"" << path.string() << "\"\n";
      } else {
        err << "vprog: trace of socket " << n << ":\n" << text << "\n";
      }
    }
  }
  const std::string report = report_json(result);
  if (report_out.is_open()) {
    report_out << report;
    // Closing flushes the buffer, so the test that follows also sees a write that fails at the
    // very end, such as on a full disk.
    report_out.close();
    if (!report_out) {
      err << "vprog: --report: cannot write \"" << report_file << "\"\n";
      return 3;
    }
  } else {
    out << report << std::flush;
  }
  for (int n = 1; n <= 4; ++n)
    if (const std::uint64_t v = result.sockets[n - 1].timing_violations)
      err << "vprog: socket " << n << ": " << v << " timing violation(s) (strobes faster than tWC/tRC or while busy)\n";
  const int status = result.exit_status();
  err << "vprog: exit status " << status << "\n";
  return status;
}

}  // namespace vprog
