// RTOS services the module uses: processes, signals, delays, the clock and
// the debug channel. This is the only RTOS header the module includes; the
// simulation behind it lives in ose_sim.h (never included by the module).
#pragma once

#include <cstddef>
#include <cstdint>

namespace ose {

using SIGSELECT = std::uint32_t;  // signal number, the first word of every signal
using OSBUFSIZE = std::uint32_t;
using PROCESS = std::uint32_t;    // process id; 0 is never a valid process

}  // namespace ose

// Every program declares its own signal layouts, as OSE programs do. The
// first member of each layout is the signal number.
union SIGNAL;

namespace ose {

// A new signal buffer of at least `size` bytes with its first word set to
// `signo`. Never null.
SIGNAL* alloc(OSBUFSIZE size, SIGSELECT signo, const char* file, int line);

// Moves the buffer to process `to`'s queue; *sig becomes null (the sender
// loses the buffer).
void send(SIGNAL** sig, PROCESS to, const char* file, int line);

// Blocks until a queued signal matches `selector` and returns it, leaving the
// other signals queued in order. Selector: count first, then the numbers;
// {0} accepts any signal.
SIGNAL* receive(const SIGSELECT* selector, const char* file, int line);

// The process that sent the buffer.
PROCESS sender(SIGNAL** sig, const char* file, int line);

// Gives a received buffer back; *sig becomes null.
void free_buf(SIGNAL** sig, const char* file, int line);

PROCESS current_process();

// Ends the process. Called by a process on itself it does not return.
void stop(PROCESS pid, const char* file, int line);

// Waits `ms` milliseconds of simulated time (advances the clock, never sleeps).
void delay(std::uint32_t ms);

// Simulated microseconds since start; wraps at 32 bits like the real tick.
std::uint32_t clock();

}  // namespace ose

// Developer trace to the debug channel. Returns the formatted length.
int dbgprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
