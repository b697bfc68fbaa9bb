// The virtual programmer's one simulated clock.
#include <atomic>

#include "board.h"

namespace simclock {
namespace {
std::atomic<std::uint64_t> g_now_ns{0};
}

std::uint64_t now_ns() { return g_now_ns.load(std::memory_order_relaxed); }
// One thread at a time runs the module and advances the clock (the RTOS's
// signals hand the turn over, with the ordering their locks give), so a
// plain load and store does: a locked add would cost more than the bus
// access it charges.
void advance_ns(std::uint64_t ns) {
  g_now_ns.store(g_now_ns.load(std::memory_order_relaxed) + ns, std::memory_order_relaxed);
}
void reset(std::uint64_t start_ns) { g_now_ns.store(start_ns, std::memory_order_relaxed); }

}  // namespace simclock
