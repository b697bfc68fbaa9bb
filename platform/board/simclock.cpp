// The virtual programmer's one simulated clock.
#include <atomic>

#include "board.h"

namespace simclock {
namespace {
std::atomic<std::uint64_t> g_now_ns{0};
}

std::uint64_t now_ns() { return g_now_ns.load(std::memory_order_relaxed); }
void advance_ns(std::uint64_t ns) { g_now_ns.fetch_add(ns, std::memory_order_relaxed); }
void reset(std::uint64_t start_ns) { g_now_ns.store(start_ns, std::memory_order_relaxed); }

}  // namespace simclock
