// The simulated RTOS behind ose.h: processes are threads, signal queues are
// per process. Used by the virtual programmer and the tests; never by the
// module.
#pragma once

#include <cstdint>
#include <cstdio>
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

// The load module's start-up: starts the module's process "lm_alg_main".
// The module's static initialisers have already run (they run at program
// load here as on the target).
PROCESS load_module();

// receive() with a wall-clock time-out in milliseconds; null on time-out.
SIGNAL* receive_w_tmo(std::uint32_t timeout_ms, const SIGSELECT* selector);

// Ends a process from outside (a blocked receive unwinds it). Answers once the
// thread has ended.
void kill(PROCESS pid);
bool alive(PROCESS pid);

// A process whose body let an exception escape is ended, as the RTOS error
// handler would, and the error is recorded here.
struct ProcessError {
  PROCESS pid;
  std::string process;
  std::string what;
};
std::vector<ProcessError> process_errors();

// The debug channel: everything dbgprintf wrote since the last clear.
std::string debug_text();
void debug_clear();
// Also copy debug output to `f` as it is written (null = off).
void debug_echo(std::FILE* f);

// The file and line that the last call of each signal service carried.
struct CallSite {
  std::string file;
  int line = 0;
};
CallSite last_call_site(const char* service);

}  // namespace ose::sim
