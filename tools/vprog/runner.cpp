/*
 * Runs one job from start to finish and turns its outcome into a JSON report. The module runs as a
 * process of the simulated RTOS: signal 3 hands it the host services and brings back the algorithm
 * object, the listed operations are then called directly on that object, and signal 4 has it
 * destroyed. Errors arrive in two ways, thrown out of an operation or escaped from the module's
 * process, and both end up in the result that decides the exit status. Simulated device time and
 * real waiting time are kept on separate clocks. The order of reset, build, attach, signals, kill
 * and collection matters, because each step relies on the state the previous one left.
 */
#include "runner.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <stdexcept>
#include <ostream>
#include <utility>

#include <nlohmann/json.hpp>

#include "AlgorithmTypes.h"
#include "FlashAlg64.h"
#include "board/board.h"
#include "engine/stdnand.h"
#include "fpga/fpga_model.h"
#include "nand/nand_device.h"
#include "ose_sim.h"
#include "programmer.h"

namespace vprog {

namespace {

using Clock = std::chrono::steady_clock;

// The host's own view of the exchange signals: word 0 the number, word 1 a
// pointer-sized word (the module declares its own layouts).
struct HostPointerSignal {
  ose::SIGSELECT sig_no;
  void* pointer;
};

constexpr ose::SIGSELECT SIG_PROG_API = 3;
constexpr ose::SIGSELECT SIG_DESTRUCT = 4;
// How often the host looks again while waiting for an answer.
constexpr std::uint32_t ANSWER_POLL_MS = 10;
// What the module's start-up writes to the debug channel when it built no
// algorithm object; it will then never answer signal 3.
constexpr const char* NO_ALGORITHM_TEXT = "Unable to create algorithm";

// Flushes each line, so that the last step begun can be seen while a wait is still running.
// Without a diagnostics stream it does nothing.
void say(const RunOptions& o, const std::string& text) {
  if (o.diagnostics != nullptr) *o.diagnostics << "vprog: " << text << "\n" << std::flush;
}

HostError host_finding(const std::string& text) { return HostError{0, 0, "", text}; }

// Errors the module's process let escape since `seen`, as the host reads them.
std::vector<std::string> escaped_errors(std::size_t& seen, std::vector<HostError>& host_errors) {
  std::vector<std::string> out;
  const auto errors = ose::sim::process_errors();
  // `seen` belongs to the caller and moves past each error handled, so one error is reported once
  // over the whole job. With two errors on record and seen = 0, both are returned and seen becomes
  // 2; the next call starts at the third.
  for (; seen < errors.size(); ++seen) {
    const auto& e = errors[seen];
    std::string text = "process \"" + e.process + "\" ended by an exception: " + e.what;
    if (e.error) {
      // An exception pointer can only be examined by rethrowing it. A HostError yields its code,
      // file and line and is also handed to the caller; another type keeps the plain text built
      // above.
      try {
        std::rethrow_exception(e.error);
      } catch (const HostError& h) {
        host_errors.push_back(h);
        text = "process \"" + e.process + "\" ended by error " + std::to_string(h.code) + " (" +
               h.file + " line " + std::to_string(h.line) + ")" + (h.text.empty() ? "" : ": " + h.text);
      } catch (...) {
      }
    }
    out.push_back(text);
  }
  return out;
}

// Waits for an answer `signo` from `pid`; null when none came in time or the
// process can no longer answer.
SIGNAL* wait_answer(ose::PROCESS pid, ose::SIGSELECT signo, std::uint32_t timeout_ms,
                    bool watch_creation, std::string& why) {
  // An RTOS selector starts with the count of signal numbers that follow, here one.
  const ose::SIGSELECT selector[] = {1, signo};
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // The receive comes before the other checks, so an answer already waiting wins over an ended
    // process or a passed deadline. The short wait lets those checks run between attempts; even a
    // timeout of 0 gets one attempt.
    if (SIGNAL* s = ose::sim::receive_w_tmo(ANSWER_POLL_MS, selector)) return s;
    if (!ose::sim::alive(pid)) {
      why = "its process has ended";
      // The process may have answered and ended just after the receive above gave up, so the queue
      // is looked at once more without waiting. If an answer is there, the reason set in `why`
      // goes unused.
      return ose::sim::receive_w_tmo(0, selector);
    }
    if (watch_creation && ose::sim::debug_text().find(NO_ALGORITHM_TEXT) != std::string::npos) {
      why = "the module created no algorithm object";
      return nullptr;
    }
    // The deadline is real time, not simulated time. It is looked at once per round, so the wait
    // can overrun by about one poll interval.
    if (Clock::now() >= deadline) {
      why = "no answer within " + std::to_string(timeout_ms) + " ms";
      return nullptr;
    }
  }
}

}  // namespace

// Sends one signal and waits for the answer with the same number. `word1` is used for signal 3
// only. Without an answer, `failure` holds a ready record that run_job appends to the operations,
// where its error leads to exit status 3.
Exchange exchange(ose::PROCESS module, ose::SIGSELECT signo, void* word1, std::uint32_t timeout_ms,
                  std::size_t& errors_seen) {
  Exchange out;
  // Signal 3 needs room for the pointer word; signal 4 is the bare signal number.
  SIGNAL* sig = ose::alloc(signo == SIG_PROG_API ? sizeof(HostPointerSignal) : sizeof(ose::SIGSELECT), signo,
                           __FILE__, __LINE__);
  if (signo == SIG_PROG_API) reinterpret_cast<HostPointerSignal*>(sig)->pointer = word1;
  // Sending gives the buffer away, so `sig` must not be touched after this call.
  ose::send(&sig, module, __FILE__, __LINE__);
  std::string why;
  SIGNAL* answer = wait_answer(module, signo, timeout_ms, signo == SIG_PROG_API, why);
  const bool answered = answer != nullptr;
  if (answered) {
    // The pointer has to be read before the buffer is freed. What it points to belongs to the
    // module, not to the signal.
    if (signo == SIG_PROG_API) out.answer = reinterpret_cast<HostPointerSignal*>(answer)->pointer;
    ose::free_buf(&answer, __FILE__, __LINE__);
  }
  std::vector<HostError> escaped;
  // Collected after the wait, so that errors raised while the module handled this signal are
  // included, whether or not it answered.
  out.module_errors = escaped_errors(errors_seen, escaped);
  if (!answered) {
    const std::string text = "no answer to signal " + std::to_string(signo) + ": " + why;
    out.module_errors.push_back(text);
    // The report entry carries the module's own error when one ended its process.
    out.failure = OperationRecord{"Signal" + std::to_string(signo), std::nullopt, 0,
                                  !escaped.empty() ? escaped.front() : host_finding(text), false};
  }
  return out;
}

namespace {

const char* state_name(SocketState s) {
  switch (s) {
    case SocketState::Passed: return "passed";
    case SocketState::Failed: return "failed";
    case SocketState::Empty: break;
  }
  return "empty";
}

std::string hex(u64 v) {
  // The longest value needs 19 characters: "0x", 16 digits and the terminating zero.
  char b[24];
  std::snprintf(b, sizeof b, "0x%llX", static_cast<unsigned long long>(v));
  return b;
}

// The factory bad blocks the engine's power-up scan found, per socket: its
// bad-block information holds one mask byte per block (bit i = socket index
// i). The engine clears it at power-down, so it is read after each PowerUp
// that passed.
void found_bad_blocks(TwAlgorithm* alg, std::array<SocketReport, 4>& sockets) {
  // An algorithm object of another class gives null here, and the lists then stay as they are.
  const auto* engine = dynamic_cast<const StdNand*>(alg);
  if (engine == nullptr || engine->m_PrimaryBadBlockInfo_p == nullptr) return;
  // A job may list PowerUp more than once; clearing first makes the last scan replace the earlier
  // one instead of adding to it.
  for (int n = 1; n <= 4; ++n) sockets[n - 1].bad_blocks.clear();
  // With blocks in the outer loop each list comes out ascending. A mask byte of 0x09 has bits 0
  // and 3 set, so the block is added to sockets 4 and 1.
  for (u32 b = 0; b < engine->m_DevBlocks; ++b)
    for (int n = 1; n <= 4; ++n)
      if (engine->m_PrimaryBadBlockInfo_p[b] & (1u << (4 - n))) sockets[n - 1].bad_blocks.push_back(b);
}

}  // namespace

// ---------------------------------------------------------------- views and operations

AlgorithmViews views_of(TwAlgorithm* alg) {
  AlgorithmViews v;
  if (alg == nullptr) return v;
  v.root = alg;
  // The static casts below check nothing at run time, so the object's own type code decides which
  // of them are valid. The arena flag and the bits above the low 16 are dropped before comparing.
  // A plain flash object gets only the flash view, a FLASH64 object all of them.
  const u32 kind = alg->AlgoTypeGet() & ~AlgorithmTypes::ALGO_TYPE_ARENA_FLAG & 0xFFFF;
  if (kind == AlgorithmTypes::ALGO_TYPE_FLASH || kind == AlgorithmTypes::ALGO_TYPE_FLASH64)
    v.flash = static_cast<FlashAlg*>(alg);
  if (kind == AlgorithmTypes::ALGO_TYPE_FLASH64) {
    // The host holds the FlashAlg base of a FlashAlg64; the image-paging view
    // is another base of the same object.
    v.flash64 = static_cast<FlashAlg64*>(v.flash);
    v.paging = v.flash64;
  }
  return v;
}

// The same operation name can mean different codes: "Verify" is PROGRAM_VERIFY in a program job,
// READ_VERIFY in a read job and VERIFY in an erase job. Names without a code of their own, such as
// PowerUp or Protect, count as NO_OPERATION.
u32 current_op_code(const std::string& op, JobType type) {
  using T = AlgorithmTypes;
  if (op == "IDCheck") return T::ID_CHECK;
  if (op == "BlankCheck") return T::BLANK_CHECK;
  if (op == "Erase") return T::ERASE;
  if (op == "Program") return T::PROGRAM;
  if (op == "Read") return T::READ;
  if (op == "Verify" || op == "VerifySecProt") {
    // The verify step of a program job, and the verify after a read.
    if (type == JobType::Program) return T::PROGRAM_VERIFY;
    if (type == JobType::Read) return T::READ_VERIFY;
    return T::VERIFY;
  }
  return T::NO_OPERATION;
}

namespace {

// Calls one operation; answers its result (empty for the void ones). Throws
// what the operation throws; a missing view gives a host finding.
std::optional<u32> call_operation(const AlgorithmViews& v, const std::string& op,
                                  host::VirtualHost& host) {
  // Throws before the comma expressions below reach their right-hand side, so a missing view is
  // never dereferenced. The error is recorded like one the module raised.
  auto need = [&](auto* view) {
    if (view == nullptr)
      throw host_finding("the algorithm object (kind " + std::to_string(v.root->AlgoTypeGet()) +
                         ") does not offer " + op);
  };
  // The comma runs the void call first and then yields an empty result, which run_operations takes
  // as passed unless an error or abort occurred.
  if (op == "Initialize") return v.root->Initialize(), std::nullopt;
  if (op == "PowerUp") return v.root->PowerUp(), std::nullopt;
  if (op == "PowerDown") return v.root->PowerDown(), std::nullopt;
  if (op == "IDCheck") return need(v.flash), v.flash->IDCheck();
  if (op == "BlankCheck") return need(v.flash), v.flash->BlankCheck();
  if (op == "Erase") return need(v.flash), v.flash->Erase();
  if (op == "Protect") return need(v.flash), v.flash->Protect();
  if (op == "Program" || op == "Verify" || op == "Read") {
    // An object with the paging view is given the host's image window; a plain flash object is
    // called without arguments.
    if (v.paging != nullptr) {
      ImagePageInfo window = host.image_window();
      if (op == "Program") return v.paging->Program(window);
      if (op == "Verify") return v.paging->Verify(window);
      return v.paging->Read(window);
    }
    need(v.flash);
    if (op == "Program") return v.flash->Program();
    if (op == "Verify") return v.flash->Verify();
    return v.flash->Read();
  }
  if (op == "VerifySecProt") return need(v.paging), v.paging->VerifySecProt();
  if (op == "ReadSecProt") return need(v.flash64), v.flash64->ReadSecProt();
  // Reached only by a name that matches none above; run_operations records the error and skips the
  // rest of the list.
  throw host_finding("unknown operation " + op);
}

}  // namespace

// Gives one record per listed operation, in list order, including those that were not run.
// `on_end` is called only for operations that were started.
std::vector<OperationRecord> run_operations(TwAlgorithm* alg, host::VirtualHost& host,
                                            const std::vector<std::string>& operations,
                                            JobType type, const OperationEndHook& on_end) {
  std::vector<OperationRecord> out;
  const AlgorithmViews views = views_of(alg);
  bool raised = false;
  for (const auto& op : operations) {
    OperationRecord rec;
    rec.name = op;
    // An error or an abort stops the list, a merely failed result does not. If Erase raises in
    // PowerUp, Erase, PowerDown, then PowerDown is recorded as not run; if Erase only returns a
    // failure, PowerDown still runs.
    if (raised || host.abort_delivered()) {
      rec.run = false;
      out.push_back(std::move(rec));
      continue;
    }
    // The host must know the operation and its code before the call, since the algorithm calls
    // back into the host while it runs.
    host.begin_operation(op, current_op_code(op, type));
    const std::uint64_t t0 = simclock::now_ns();
    const auto wall0 = Clock::now();
    // With no object the first operation gets this error and the remaining ones become "not run".
    if (views.root == nullptr) {
      rec.error = host_finding("no algorithm object");
    } else {
      // Nothing thrown may leave this loop, or the records so far would be lost. HostError has its
      // own handler ahead of the general ones so that its code, file and line survive.
      try {
        rec.result = call_operation(views, op, host);
      } catch (const HostError& e) {
        rec.error = e;
      } catch (const std::exception& e) {
        rec.error = host_finding(std::string("unexpected exception: ") + e.what());
      } catch (...) {
        rec.error = host_finding("unexpected exception of an unknown type");
      }
    }
    rec.device_time_ns = simclock::now_ns() - t0;
    rec.wall_ns = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - wall0).count());
    // IDCheck answers 1 for a match, the other operations answer ALG_RESULT_PASS.
    const u32 pass = op == "IDCheck" ? 1u : static_cast<u32>(ALG_RESULT_PASS);
    // Read after the call, so an abort delivered during this operation marks this one as aborted
    // and the next as not run.
    rec.aborted = host.abort_delivered();
    rec.passed = !rec.error && !rec.aborted && (!rec.result || *rec.result == pass);
    // Closes the operation before the hook runs. The host's current name is empty from here on,
    // which is why the hook takes the name from the record.
    host.begin_operation("", AlgorithmTypes::NO_OPERATION);
    // Must be read before the record is moved into the list; for the same reason the hook is given
    // out.back() and not `rec`.
    raised = rec.error.has_value();
    out.push_back(std::move(rec));
    if (on_end) on_end(out.back());
  }
  return out;
}

// ---------------------------------------------------------------- the job

host::HostConfig host_config(const Job& job) {
  host::HostConfig c;
  c.image_blocks = Geometry::BLOCKS;
  c.pages_per_block = Geometry::PAGES_PER_BLOCK;
  c.page_bytes = Geometry::PAGE_BYTES;
  // For a job given up, the image has already been taken out, so this copies an empty vector and
  // programmer_config moves the real bytes in afterwards.
  c.image = job.image.bytes;
  c.image_stream = job.image.source == ImageSource::Stream;
  c.features = job.features;
  c.feature_buffers = job.feature_buffers;
  // Only an explicit list is handed over; for "all" the host's field keeps its default.
  if (!job.erase_blocks.all) c.erase_blocks = job.erase_blocks.blocks;
  if (!job.program_blocks.all) c.program_blocks = job.program_blocks.blocks;
  c.job_type = static_cast<u32>(job.job_type);
  // One bit per populated socket, by socket index. Operator sockets 1 and 3 give bits 3 and 1, so
  // the mask is 0x0A.
  c.selected_sockets = 0;
  for (int n = 1; n <= 4; ++n)
    if (job.socket(n) != nullptr) c.selected_sockets |= static_cast<u8>(1u << (4 - n));
  c.workspace_bytes = job.host.workspace_bytes;
  c.abort_after_polls = job.host.abort_after_polls;
  c.abort_operation = job.host.abort_operation;
  c.membuf_fail_from = job.host.membuf_fail_from;
  return c;
}

// 3 means something raised or the module's process went wrong, 1 means a normal run with a
// failure, 0 means success. The errors are tested first because an operation with an error also
// counts as not passed and would otherwise give 1. Host problems do not change the status.
int RunResult::exit_status() const {
  if (!module_errors.empty()) return 3;
  for (const auto& op : operations)
    if (op.error) return 3;
  for (const auto& op : operations)
    if (!op.passed) return 1;
  for (const auto& s : sockets)
    if (s.state == SocketState::Failed) return 1;
  return 0;
}

namespace {

// Writes the device dump of socket `number` to dir/socket-N.bin.
std::string write_dump(const std::filesystem::path& dir, int number, const nand::NandDevice& dev) {
  const auto path = dir / ("socket-" + std::to_string(number) + ".bin");
  // The folder has to exist already, as opening a file does not create it. An earlier dump of the
  // same name is overwritten.
  std::FILE* f = std::fopen(path.string().c_str(), "wb");
  if (f == nullptr) return "cannot write " + path.string();
  // One page, main and spare bytes together, is held at a time. Pages are written in block and
  // page order, the layout a job file's earlier contents use; with 2,112 bytes per page and 65,536
  // pages the file has 138,412,032 bytes.
  std::vector<std::uint8_t> page(dev.geometry().page_bytes());
  bool ok = true;
  for (std::uint32_t b = 0; b < dev.geometry().blocks && ok; ++b)
    for (std::uint32_t p = 0; p < dev.geometry().pages_per_block && ok; ++p) {
      dev.page_read_raw(b, p, page.data());
      ok = std::fwrite(page.data(), 1, page.size(), f) == page.size();
    }
  // fclose stands on the left of && so that the file is closed even after a failed write. Its
  // result counts too, since buffered bytes may only fail to reach the disk at this point.
  ok = std::fclose(f) == 0 && ok;
  return ok ? std::string() : "cannot write " + path.string();
}

}  // namespace

// The caller keeps its job, so a full copy, image and dumps included, is given up to the other
// overload.
RunResult run_job(const Job& job, const RunOptions& options) { return run_job(Job(job), options); }

RunResult run_job(Job&& job, const RunOptions& options) {
  RunResult result;

  // A fresh RTOS, board and clock for every job.
  ose::sim::reset();
  // wait_answer searches the debug text for the start-up failure message. Text left from an
  // earlier job would make signal 3 of this one fail at once.
  ose::sim::debug_clear();
  ose::sim::debug_echo(options.debug && options.diagnostics != nullptr ? stderr : nullptr);

  // The job is still read below for its operations, type and populated sockets. That works because
  // this overload moves out only the image bytes and the sockets' contents.
  ProgrammerConfig hw_config = programmer_config(std::move(job));
  hw_config.trace = options.trace;
  hw_config.fpga.bulk_pages = options.bulk_pages;
  std::unique_ptr<VirtualProgrammer> hw_owner;
  // Nothing has been attached or loaded yet, so an error can leave from here without clean-up.
  // Other exception types pass through unchanged.
  try {
    hw_owner = std::make_unique<VirtualProgrammer>(std::move(hw_config));
  } catch (const std::invalid_argument& e) {
    // A model refuses a setting the job reader cannot judge alone (an FPGA
    // fault on a register or RAM the chosen generation lacks).
    std::string what = e.what();
    // Drops the model's own prefix when the text starts with it, so "fpga: X" is reported as
    // "fpga.faults: X".
    if (what.rfind("fpga: ", 0) == 0) what.erase(0, 6);
    throw JobError("fpga.faults: " + what);
  }
  VirtualProgrammer& hw = *hw_owner;
  host::VirtualHost& host = hw.host();

  // The runner's thread has to be known to the simulated RTOS before it exchanges signals; it is
  // detached again after the last one.
  ose::sim::attach_current_thread("vprog");
  const ose::PROCESS module = ose::sim::load_module();
  std::size_t errors_seen = 0;
  const std::uint64_t job_start = simclock::now_ns();

  // Signal 3: the host services object; the answer carries the algorithm object.
  say(options, "signal 3 to the module");
  // The cast to the base class must come before the conversion to void*. The receiver sees only an
  // address, and with several base classes the address of the base can differ from that of the
  // whole object.
  const Exchange s3 = exchange(module, SIG_PROG_API, static_cast<FlashProgAPI*>(&host),
                               options.signal_timeout_ms, errors_seen);
  result.module_errors.insert(result.module_errors.end(), s3.module_errors.begin(), s3.module_errors.end());
  // The untyped word from the answer is taken to be a TwAlgorithm pointer; views_of derives the
  // other views from it.
  TwAlgorithm* alg = static_cast<TwAlgorithm*>(s3.answer);
  if (s3.failure) {
    result.operations.push_back(*s3.failure);
  } else if (alg == nullptr) {
    const std::string text = "signal 3 answered with no algorithm object";
    result.module_errors.push_back(text);
    result.operations.push_back({"Signal3", std::nullopt, 0, host_finding(text), false});
  } else {
    say(options, "algorithm object received; running " + std::to_string(job.operations.size()) +
                     " operation(s)");
    // Must only be called when options.progress is set; both callers check that first.
    const auto progress = [&](const std::string& op, bool finished) {
      options.progress(Progress{op, host.blocks_reached(), Geometry::BLOCKS,
                                simclock::now_ns() - host.operation_start_ns(), finished});
    };
    // The listener refers to `progress`, a local of this block, and therefore has to be removed
    // before the block ends.
    if (options.progress) host.set_poll_listener([&] { progress(host.operation(), false); });
    auto ops = run_operations(alg, host, job.operations, job.job_type, [&](const OperationRecord& rec) {
      const std::string& op = rec.name;
      if (options.progress) progress(op, true);
      // Faults that wait for the end of this operation become active here, before the next one
      // starts.
      hw.operation_ended(op);
      // A PowerUp that raised or was stopped left the bad-block information
      // unwritten (it holds whatever the fresh buffer held): the lists stay
      // as they were.
      if (op == "PowerUp" && rec.passed) found_bad_blocks(alg, result.sockets);
      if (options.after_operation) options.after_operation(alg, op);
      say(options, op + " done");
    });
    host.set_poll_listener({});
    result.operations.insert(result.operations.end(), ops.begin(), ops.end());
  }

  // Signal 4: destroy the object. A module whose process has ended cannot answer.
  if (ose::sim::alive(module)) {
    say(options, "signal 4 to the module");
    // An answered signal 4 adds no record; only a failure shows up among the operations, as
    // "Signal4".
    const Exchange s4 = exchange(module, SIG_DESTRUCT, nullptr, options.signal_timeout_ms, errors_seen);
    result.module_errors.insert(result.module_errors.end(), s4.module_errors.begin(), s4.module_errors.end());
    if (s4.failure) result.operations.push_back(*s4.failure);
  }
  std::vector<HostError> late;
  // Picks up errors that escaped after the last exchange looked, or after signal 3 when signal 4
  // was skipped. errors_seen keeps those already reported from appearing twice.
  for (auto& e : escaped_errors(errors_seen, late)) result.module_errors.push_back(e);
  if (ose::sim::alive(module)) ose::sim::kill(module);
  ose::sim::detach_current_thread();

  // Covers both signals and everything between them, so it can exceed the sum of the operations'
  // times.
  result.device_time_ns = simclock::now_ns() - job_start;
  // Comes after signal 4 and the kill, when the module has had its chance to give memory back, and
  // before problems() is read, so that leaks are part of the list.
  host.check_leaks();
  result.host_problems = host.problems();
  result.event_log = host.event_log();
  result.miscompares = host.miscompares();
  result.pin_log = host.pin_log();
  for (int n = 1; n <= 4; ++n) {
    SocketReport& r = result.sockets[n - 1];
    const u8 bit = static_cast<u8>(1u << (4 - n));
    // An empty socket is decided from the job alone; for a populated one the host's failure mask,
    // by socket index, decides between failed and passed.
    if (job.socket(n) == nullptr) r.state = SocketState::Empty;
    else r.state = (host.failed_sockets() & bit) ? SocketState::Failed : SocketState::Passed;
  }
  if (options.keep_window) result.window = host.window_bytes();

  for (int n = 1; n <= 4; ++n) {
    const nand::NandDevice* dev = hw.device(n);
    if (dev == nullptr) continue;
    result.sockets[n - 1].timing_violations = dev->counters().timing_violations;
    if (!options.dump_dir.empty()) {
      const std::string failed = write_dump(options.dump_dir, n, *dev);
      // A dump that cannot be written is reported as a host problem and leaves the other sockets'
      // dumps and the exit status alone.
      if (!failed.empty()) result.host_problems.push_back("--dump: " + failed);
    }
    if (options.inspect_devices) options.inspect_devices(n, *dev);
    if (options.trace) result.traces[n - 1] = hw.fpga().trace(4 - n);
  }
  if (options.inspect_fpga) options.inspect_fpga(hw.fpga());

  // Printed only now because the dumps above may have added to the list.
  for (const auto& p : result.host_problems) say(options, "host: " + p);
  for (const auto& e : result.module_errors) say(options, "module: " + e);
  // Ends the echo with the job, so that later module output is not written to stderr on this job's
  // behalf.
  ose::sim::debug_echo(nullptr);
  return result;
}

// ---------------------------------------------------------------- report

std::string report_json(const RunResult& r) {
  using json = nlohmann::ordered_json;
  // The ordered JSON type keeps keys in the order they are set, so the order of the assignments
  // below is the order in the report.
  json ops = json::array();
  for (const auto& op : r.operations) {
    json e;
    e["name"] = op.name;
    // The order of the tests matters: an aborted operation also has `passed` false and would
    // otherwise read "failed".
    e["status"] = !op.run ? "not run" : op.aborted ? "aborted" : op.passed ? "passed" : "failed";
    // Void operations and those that raised have no result and show null, which keeps them apart
    // from a real result of 0.
    e["result"] = op.result ? json(*op.result) : json(nullptr);
    // Whole microseconds, rounded down: 1,999 ns is reported as 1.
    e["device_time_us"] = op.device_time_ns / 1000;
    if (op.error) {
      json err;
      err["code"] = op.error->code;
      err["line"] = op.error->line;
      err["file"] = op.error->file;
      err["text"] = op.error->text.empty() ? json(nullptr) : json(op.error->text);
      e["error"] = err;
    } else {
      e["error"] = nullptr;
    }
    ops.push_back(e);
  }
  json mis = json::array();
  for (const auto& m : r.miscompares) {
    json e;
    e["op"] = m.op;
    json sockets = json::array();
    // Translates the socket-index mask to operator numbers in ascending order: 0x05 has bits 0 and
    // 2 set and gives [2, 4].
    for (int n = 1; n <= 4; ++n)
      if (m.mask & (1u << (4 - n))) sockets.push_back(n);
    e["sockets"] = sockets;
    // Written as text, not as a number: 2112 appears as "0x840".
    e["address"] = hex(m.address);
    e["expected"] = hex(m.expected);
    mis.push_back(e);
  }
  json sockets = json::object();
  // All four sockets are listed under the keys "1" to "4", empty ones included, so a reader need
  // not test for a missing key.
  for (int n = 1; n <= 4; ++n) {
    json s;
    s["state"] = state_name(r.sockets[n - 1].state);
    s["bad_blocks"] = r.sockets[n - 1].bad_blocks;
    s["timing_violations"] = r.sockets[n - 1].timing_violations;
    sockets[std::to_string(n)] = s;
  }
  json doc;
  doc["operations"] = ops;
  doc["event_log"] = r.event_log;
  doc["miscompares"] = mis;
  doc["sockets"] = sockets;
  doc["device_time_us"] = r.device_time_ns / 1000;
  // What the host saw go wrong in its own services (memory not given back,
  // a double free, an argument out of range): empty when clean.
  doc["host_problems"] = r.host_problems;
  // Texts are the module's own bytes: never let an odd byte stop the report.
  return doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace vprog
