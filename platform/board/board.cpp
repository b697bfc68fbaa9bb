// The simulated controller board: the bus accessors dispatch through a small
// range table to the mapped devices and charge each access to the simulated
// clock; the memory controller and the timer are the board's own registers.
#include "board.h"

#include <stdexcept>
#include <vector>

#include "bus.h"

namespace board {
namespace {

std::uint32_t width_mask(int width) {
  return width == 1 ? 0xFFu : width == 2 ? 0xFFFFu : 0xFFFFFFFFu;
}

struct Range {
  std::uint32_t base;
  std::uint64_t end;  // exclusive
  BusDevice* dev;
};

class InternalRegisters;

struct Board {
  Config cfg;
  std::uint32_t br[CHIP_SELECTS] = {};
  std::uint32_t orr[CHIP_SELECTS] = {};
  std::vector<Range> ranges;  // in map order; searched newest first
  std::uint64_t accesses = 0;
  std::uint64_t unmapped_reads = 0;
  std::uint64_t unmapped_writes = 0;
  std::uint64_t fpga_ns = access_ns(3);
  std::uint64_t base_ns = access_ns(0);
};

Board g_board;

// The last single-address hit, tried first: a module polls one register,
// or walks one window, thousands of times in a row. Valid while the range
// table is unchanged and no newer range overlaps it (then the table answers).
struct LastHit {
  std::uint32_t base = 1;
  std::uint64_t end = 0;  // empty
  BusDevice* dev = nullptr;
} g_last;

// The FPGA's access time follows the option register of whichever chip
// select decodes FPGA_BASE.
void update_fpga_cost() {
  g_board.fpga_ns = g_board.base_ns;
  for (int n = 0; n < CHIP_SELECTS; ++n) {
    if ((g_board.br[n] & BR_VALID) && (g_board.br[n] & 0xFFFF8000u) == FPGA_BASE) {
      g_board.fpga_ns = access_ns((g_board.orr[n] & OR_SCY_MASK) >> OR_SCY_SHIFT);
      return;
    }
  }
}

// Memory controller registers and the timer counter inside the IMMR space.
class InternalRegisters final : public BusDevice {
 public:
  std::uint32_t read(std::uint32_t addr, int width) override {
    if (std::uint32_t* reg = memc_reg(addr)) return *reg & width_mask(width);
    if (addr == TIMER_COUNTER_ADDR)
      return static_cast<std::uint32_t>((simclock::now_ns() / 1000u) & 0xFFFFu) & width_mask(width);
    ++g_board.unmapped_reads;
    return width_mask(width);
  }
  void write(std::uint32_t addr, std::uint32_t value, int width) override {
    if (std::uint32_t* reg = memc_reg(addr)) {
      const std::uint32_t m = width_mask(width);
      *reg = (*reg & ~m) | (value & m);
      update_fpga_cost();
      return;
    }
    if (addr == TIMER_COUNTER_ADDR) return;  // free running
    ++g_board.unmapped_writes;
  }

 private:
  static std::uint32_t* memc_reg(std::uint32_t addr) {
    const std::uint32_t off = addr - IMMR_BASE;
    if (off < MEMC_BR0 || off >= MEMC_BR0 + 8u * CHIP_SELECTS || (off & 3u)) return nullptr;
    const std::uint32_t n = (off - MEMC_BR0) / 8u;
    return (off - MEMC_BR0) % 8u == 0 ? &g_board.br[n] : &g_board.orr[n];
  }
};

InternalRegisters g_internal;

void setup(const Config& config) {
  if (config.fpga_chip_select < -1 || config.fpga_chip_select >= CHIP_SELECTS)
    throw std::invalid_argument("board: FPGA chip select must be -1 (none) or 0-7");
  if (config.wait_states > 15) throw std::invalid_argument("board: wait states must be 0-15");
  g_board.cfg = config;
  for (int n = 0; n < CHIP_SELECTS; ++n) g_board.br[n] = g_board.orr[n] = 0;
  if (config.fpga_chip_select != 0) {
    g_board.br[0] = BOOT_FLASH_BASE | BR_PORT_16 | BR_VALID;
    g_board.orr[0] = OR_MASK_8M | (BOOT_FLASH_WAIT_STATES << OR_SCY_SHIFT);
  }
  if (config.fpga_chip_select >= 0) {
    const int cs = config.fpga_chip_select;
    g_board.br[cs] = FPGA_BASE | BR_PORT_16 | BR_VALID;
    g_board.orr[cs] = OR_MASK_128K | (config.wait_states << OR_SCY_SHIFT);
  }
  g_last = {};
  g_board.ranges.clear();
  g_board.ranges.push_back({IMMR_BASE, std::uint64_t{IMMR_BASE} + IMMR_SIZE, &g_internal});
  g_board.accesses = g_board.unmapped_reads = g_board.unmapped_writes = 0;
  update_fpga_cost();
}

struct DefaultBoard {
  DefaultBoard() { setup(Config{}); }
} g_default_board;

// The device that decodes all of [addr, addr + bytes): the newest range
// touching it, when that range holds all of it; else null (unmapped, or the
// span crosses devices and goes byte by byte).
BusDevice* find_in_ranges(std::uint32_t addr, std::uint64_t bytes) {
  const auto& r = g_board.ranges;
  for (auto it = r.rbegin(); it != r.rend(); ++it) {
    if (addr + bytes <= it->base || addr >= it->end) continue;
    return addr >= it->base && addr + bytes <= it->end ? it->dev : nullptr;
  }
  return nullptr;
}


BusDevice* find_and_remember(std::uint32_t addr, std::uint64_t bytes) {
  BusDevice* dev = find_in_ranges(addr, bytes);
  if (!dev) return nullptr;
  // Cache the range only when it is the newest one touching it, so the
  // answer cannot differ from the table's.
  const auto& r = g_board.ranges;
  for (auto it = r.rbegin(); it != r.rend(); ++it) {
    if (addr + bytes <= it->base || addr >= it->end) continue;
    bool shadowed = false;
    for (auto newer = r.rbegin(); newer != it; ++newer)
      shadowed = shadowed || (newer->base < it->end && newer->end > it->base);
    if (!shadowed) g_last = {it->base, it->end, it->dev};
    break;
  }
  return dev;
}

inline BusDevice* find(std::uint32_t addr, std::uint64_t bytes) {
  if (addr >= g_last.base && addr + bytes <= g_last.end) return g_last.dev;
  return find_and_remember(addr, bytes);
}

std::uint64_t cost_of(std::uint32_t addr) {
  return addr - FPGA_BASE < FPGA_SIZE ? g_board.fpga_ns : g_board.base_ns;
}

std::uint32_t read_at(std::uint32_t addr, int width) {
  ++g_board.accesses;
  simclock::advance_ns(cost_of(addr));
  if (BusDevice* dev = find(addr, 1)) return dev->read(addr, width) & width_mask(width);
  ++g_board.unmapped_reads;
  return width_mask(width);
}

void write_at(std::uint32_t addr, std::uint32_t value, int width) {
  ++g_board.accesses;
  simclock::advance_ns(cost_of(addr));
  if (BusDevice* dev = find(addr, 1)) return dev->write(addr, value & width_mask(width), width);
  ++g_board.unmapped_writes;
}

void charge_block(std::uint32_t addr, std::uint32_t bytes) {
  const std::uint64_t units = (std::uint64_t{bytes} + 3) / 4;
  g_board.accesses += units;
  simclock::advance_ns(units * cost_of(addr));
}

}  // namespace

void BusDevice::read_block(std::uint32_t addr, std::uint8_t* dst, std::uint32_t bytes) {
  for (std::uint32_t i = 0; i < bytes; ++i) dst[i] = static_cast<std::uint8_t>(read(addr + i, 1));
}

void BusDevice::write_block(std::uint32_t addr, const std::uint8_t* src, std::uint32_t bytes) {
  for (std::uint32_t i = 0; i < bytes; ++i) write(addr + i, src[i], 1);
}

void reset(const Config& config) { setup(config); }
const Config& config() { return g_board.cfg; }

void map(std::uint32_t base, std::uint32_t size, BusDevice* dev) {
  if (!dev || size == 0) return;
  g_last = {};
  g_board.ranges.push_back({base, std::uint64_t{base} + size, dev});
}

void unmap(BusDevice* dev) {
  g_last = {};
  auto& r = g_board.ranges;
  for (auto it = r.begin(); it != r.end();) it = (it->dev == dev && dev != &g_internal) ? r.erase(it) : it + 1;
}

std::uint32_t br(int n) { return n >= 0 && n < CHIP_SELECTS ? g_board.br[n] : 0; }
std::uint32_t option_reg(int n) { return n >= 0 && n < CHIP_SELECTS ? g_board.orr[n] : 0; }
std::uint64_t access_count() { return g_board.accesses; }
std::uint64_t unmapped_read_count() { return g_board.unmapped_reads; }
std::uint64_t unmapped_write_count() { return g_board.unmapped_writes; }
std::uint64_t fpga_cycle_ns() { return g_board.fpga_ns; }

}  // namespace board

// ---- the bus accessors the module uses

std::uint8_t bus_read8(std::uint32_t addr) { return static_cast<std::uint8_t>(board::read_at(addr, 1)); }
std::uint16_t bus_read16(std::uint32_t addr) { return static_cast<std::uint16_t>(board::read_at(addr, 2)); }
std::uint32_t bus_read32(std::uint32_t addr) { return board::read_at(addr, 4); }
void bus_write8(std::uint32_t addr, std::uint8_t value) { board::write_at(addr, value, 1); }
void bus_write16(std::uint32_t addr, std::uint16_t value) { board::write_at(addr, value, 2); }
void bus_write32(std::uint32_t addr, std::uint32_t value) { board::write_at(addr, value, 4); }

void bus_read_block(std::uint32_t addr, void* dst, std::uint32_t bytes) {
  if (bytes == 0) return;
  board::charge_block(addr, bytes);
  auto* out = static_cast<std::uint8_t*>(dst);
  if (board::BusDevice* dev = board::find(addr, bytes)) return dev->read_block(addr, out, bytes);
  // Spans devices or unmapped space: byte by byte.
  for (std::uint32_t i = 0; i < bytes; ++i) {
    if (board::BusDevice* dev = board::find(addr + i, 1)) {
      out[i] = static_cast<std::uint8_t>(dev->read(addr + i, 1));
    } else {
      ++board::g_board.unmapped_reads;
      out[i] = 0xFF;
    }
  }
}

void bus_write_block(std::uint32_t addr, const void* src, std::uint32_t bytes) {
  if (bytes == 0) return;
  board::charge_block(addr, bytes);
  const auto* in = static_cast<const std::uint8_t*>(src);
  if (board::BusDevice* dev = board::find(addr, bytes)) return dev->write_block(addr, in, bytes);
  for (std::uint32_t i = 0; i < bytes; ++i) {
    if (board::BusDevice* dev = board::find(addr + i, 1)) dev->write(addr + i, in[i], 1);
    else ++board::g_board.unmapped_writes;
  }
}

std::uint32_t board_immr() { return board::IMMR_BASE; }

void bus_delay_loop(std::uint32_t iterations) {
  simclock::advance_ns(std::uint64_t{iterations} * board::DELAY_LOOP_ITERATION_NS);
}
