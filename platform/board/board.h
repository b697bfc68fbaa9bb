// The simulated controller board behind bus.h: the address map, the PowerPC
// memory controller's chip-select registers, the free-running timer and the
// cost of each bus access on the simulated clock. Never included by the module.
#pragma once

#include <atomic>
#include <cstdint>

namespace board {

// A device on the bus. Addresses are absolute bus addresses; width is 1, 2 or 4.
class BusDevice {
 public:
  virtual ~BusDevice() = default;
  virtual std::uint32_t read(std::uint32_t addr, int width) = 0;
  virtual void write(std::uint32_t addr, std::uint32_t value, int width) = 0;
  // Memory windows: bytes in bus order. The defaults go byte by byte.
  virtual void read_block(std::uint32_t addr, std::uint8_t* dst, std::uint32_t bytes);
  virtual void write_block(std::uint32_t addr, const std::uint8_t* src, std::uint32_t bytes);
};

constexpr std::uint32_t IMMR_BASE = 0xFA200000u;
constexpr std::uint32_t IMMR_SIZE = 0x10000u;              // internal registers decoded by the board
constexpr std::uint32_t MEMC_BR0 = 0x100;                  // BRn at IMMR + 0x100 + 8n
constexpr std::uint32_t MEMC_OR0 = 0x104;                  // ORn at IMMR + 0x104 + 8n
constexpr int CHIP_SELECTS = 8;
constexpr std::uint32_t TIMER_COUNTER_ADDR = 0xFA20099Cu;  // 16 bit, 1 count per microsecond
constexpr std::uint32_t FPGA_BASE = 0xFA400000u;           // 128 KiB
constexpr std::uint32_t FPGA_SIZE = 0x20000u;
constexpr std::uint32_t HL_BASE = 0xFA800000u;             // Hyper-Lane stream controller
constexpr std::uint32_t HL_PAGE_RAM = 0xFA824000u;

// Memory controller register fields. ORn's cycle-length field (wait states)
// is bits 4-7 counted from the least significant bit (the GPCM SCY field):
// (or >> 4) & 0xF.
constexpr std::uint32_t OR_SCY_SHIFT = 4;
constexpr std::uint32_t OR_SCY_MASK = 0xF0u;
constexpr std::uint32_t BR_VALID = 0x1u;
constexpr std::uint32_t BR_PORT_16 = 0x1000u;
constexpr std::uint32_t OR_MASK_128K = 0xFFFE0000u;
// The boot flash on chip select 0 when the FPGA is not there.
constexpr std::uint32_t BOOT_FLASH_BASE = 0xFF800000u;
constexpr std::uint32_t OR_MASK_8M = 0xFF800000u;
constexpr std::uint32_t BOOT_FLASH_WAIT_STATES = 6;

// Bus timing. The controller's external bus runs at 66 MHz (MPC8xx/82xx
// class); a GPCM access takes 2 clocks plus the chip select's wait states
// (SCY). Internal registers and chip selects other than the FPGA's are
// charged a zero-wait-state access.
constexpr std::uint64_t BUS_CLOCK_HZ = 66000000u;
constexpr std::uint32_t GPCM_BASE_CLOCKS = 2;
// One iteration of the module's delay loops: a loop on a volatile counter
// (load, add, store, compare, branch) is about 5 clocks of the controller's
// 50 MHz core, 100 ns. A busy poll (one status read and a 10-iteration loop)
// then takes about 1.1 us, so the device's poll budgets cover its busy times
// (30 polls tR, 500 tPROG, 5,000 tBERS).
constexpr std::uint64_t DELAY_LOOP_ITERATION_NS = 100;

// Nanoseconds of one access with `wait_states` wait states, rounded.
constexpr std::uint64_t access_ns(std::uint32_t wait_states) {
  return ((GPCM_BASE_CLOCKS + wait_states) * 1000000000ull + BUS_CLOCK_HZ / 2) / BUS_CLOCK_HZ;
}

struct Config {
  // Chip select of the socket FPGA: 3 (board type 1), 0 (board type 2) or -1
  // for a board without it.
  int fpga_chip_select = 3;
  // Initial cycle-length field (wait states, 0-15) of the FPGA chip select.
  std::uint32_t wait_states = 3;
};

// Fresh board: memory controller set up from `config`, counters zero, only
// the internal registers mapped. Throws std::invalid_argument for a chip
// select outside -1..7 or wait states above 15. Leaves the clock alone.
void reset(const Config& config);
const Config& config();

// Maps [base, base + size) to `dev` (later maps win on overlap).
void map(std::uint32_t base, std::uint32_t size, BusDevice* dev);
void unmap(BusDevice* dev);

// Memory controller registers, as the module reads and writes them.
std::uint32_t br(int n);
std::uint32_t option_reg(int n);

// Bus accesses made so far (all widths, blocks count per 32-bit unit).
std::uint64_t access_count();
// Accesses that hit no device: reads answer all ones, writes are dropped.
std::uint64_t unmapped_read_count();
std::uint64_t unmapped_write_count();

// Nanoseconds one access to the FPGA chip select costs at the present wait states.
std::uint64_t fpga_cycle_ns();

}  // namespace board

// One simulated clock for the whole virtual programmer, in nanoseconds.
// Inline: every bus access reads and advances it.
namespace simclock {
namespace detail {
inline std::atomic<std::uint64_t> g_now_ns{0};
}
inline std::uint64_t now_ns() { return detail::g_now_ns.load(std::memory_order_relaxed); }
// One thread at a time runs the module and advances the clock (the RTOS's
// signals hand the turn over, with the ordering their locks give), so a
// plain load and store does: a locked add would cost more than the bus
// access it charges.
inline void advance_ns(std::uint64_t ns) {
  detail::g_now_ns.store(detail::g_now_ns.load(std::memory_order_relaxed) + ns, std::memory_order_relaxed);
}
// Starts the clock at `start_ns` (tests start near a 32-bit microsecond wrap).
inline void reset(std::uint64_t start_ns = 0) { detail::g_now_ns.store(start_ns, std::memory_order_relaxed); }
}  // namespace simclock
