// The simulated RTOS behind ose.h: processes are threads, signal queues are
// per process. Used by the virtual programmer and the tests; never by the
// module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "ose.h"

namespace ose::sim {

// Ends every process and empties every queue: a fresh RTOS.
void reset();

// Makes the calling thread an OSE process (the host side), so it can send and
// receive. Answers its process id.
PROCESS attach_current_thread(const char* name);
void detach_current_thread();

// Creates and starts a process running `entry` on its own thread.
PROCESS start_process(const char* name, void (*entry)(), int priority, std::uint32_t stack_size);

// The load module's start-up: runs the module's static initialisers
// (lm_alg_static_init: a fresh facade and arena, as a fresh load gives) and
// starts the module's process "lm_alg_main" (entry lm_alg_main, priority 13,
// stack 4,000 bytes). Answers its process id.
PROCESS load_module();
constexpr int LM_ALG_MAIN_PRIORITY = 13;
constexpr std::uint32_t LM_ALG_MAIN_STACK = 4000;

// receive() with a wall-clock time-out in milliseconds; null on time-out.
// Called by a thread that is not a process it throws std::logic_error.
SIGNAL* receive_w_tmo(std::uint32_t timeout_ms, const SIGSELECT* selector);

// Ends a process from outside (a blocked receive unwinds it). Answers once the
// thread has ended; an attached thread is only marked ended.
void kill(PROCESS pid);
bool alive(PROCESS pid);
// Waits (wall clock) until the process has ended; false on time-out.
bool wait_ended(PROCESS pid, std::uint32_t timeout_ms);

// A process whose body let an exception escape is ended, as the RTOS error
// handler would, and the error is recorded here. `what` is std::exception's
// text, or "non-standard exception"; `error` lets the host inspect its own
// error types (HostError).
struct ProcessError {
  PROCESS pid;
  std::string process;
  std::string what;
  std::exception_ptr error;
};
std::vector<ProcessError> process_errors();

// Signals sitting in a process's queue (0 for an unknown process).
std::size_t queued(PROCESS pid);

// The debug channel: everything dbgprintf wrote since the last clear.
std::string debug_text();
void debug_clear();
// Also copy debug output to `f` as it is written (null = off).
void debug_echo(std::FILE* f);

// The file and line that the last call of each signal service carried
// ("alloc", "send", "receive", "sender", "free_buf", "stop"); empty when the
// service has not been called since the last reset.
struct CallSite {
  std::string file;
  int line = 0;
};
CallSite last_call_site(const char* service);

}  // namespace ose::sim
