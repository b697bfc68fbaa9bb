#include "fpga/fpga_model.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "fpga/fpga_map.h"
#include "nand/nand_device.h"

namespace fpga {

using namespace fpga_map;

namespace {

constexpr std::uint32_t PAGE = 0x10000;  // the register page of the FPGA window

// HWREG_CTRL / HWREG_NAND_MODE / HWREG_PIN_CTRL / HWREG_MODE bits the model acts on.
constexpr std::uint32_t NAND_MODE_LEGACY = 0x10;        // the facade's legacy mode bit
constexpr std::uint32_t NAND_MODE_LEGACY_PINS = 0x100;  // set by the legacy pin set-up
constexpr std::uint32_t NAND_MODE_PER_SOCKET_CMP = 0x8;
constexpr std::uint32_t PIN_CTRL_DATA_DRIVE = 0x40;
constexpr std::uint32_t MODE_EXT_PINS = 0x4000;
constexpr std::uint32_t PIN_CE = 8;

// SM_CTRL_REG.
constexpr std::uint32_t SM_BUSY = 0x1;
constexpr std::uint32_t SM_START_PROGRAM = 0x100;
constexpr std::uint32_t SM_START_COMPARE_CMD = 0x200;
constexpr std::uint32_t SM_START_COMPARE = 0x400;
constexpr std::uint32_t SM_RESET = 0x10000;
constexpr std::uint32_t SM_INPUT_SELECT = 0x20000;

// HL_STREAM_CTRL_REG.
constexpr std::uint32_t HL_BUSY = 0x400;
constexpr std::uint32_t HL_ERR_UNDERRUN = 0x800;  // the stream ended before the load did
constexpr std::uint32_t HL_ERR_OVERRUN = 0x1000;  // a load ran past the ring's end without wrap mode
constexpr std::uint32_t HL_ERR_NO_STREAM = 0x2000;
constexpr std::uint32_t HL_SECOND_HALF = 0x4000;
constexpr std::uint32_t HL_START = 0x20000;
constexpr std::uint32_t HL_WRAP = 0x800000;

// Status byte check of a stream program run: ready (0x40), not write
// protected (0x80), pass (bit 0 clear).
constexpr std::uint16_t STATUS_CHECK_BITS = 0xC1;
constexpr std::uint16_t STATUS_PASS = 0xC0;

// The state machine samples the ready line once a microsecond while it waits
// (its strobe clock is FpgaConfig::sm_clock_ns; the busy-poll delay register
// counts clocks of 48 MHz).
constexpr std::uint64_t SM_POLL_NS = 1000;

std::uint32_t width_mask(int width) { return width == 1 ? 0xFFu : width == 2 ? 0xFFFFu : 0xFFFFFFFFu; }

}  // namespace

FpgaModel::FpgaModel(FpgaConfig config, Clock now) : m_config(std::move(config)), m_now(std::move(now)) {
  if (!m_now) throw std::invalid_argument("fpga: the model needs a clock");
  if (auto* fn = m_now.target<std::uint64_t (*)()>()) m_board_clock = *fn == &simclock::now_ns;
  for (const Fault& f : m_config.faults) {
    m_register_faults = m_register_faults || f.kind == FaultKind::StuckRegisterBits;
    m_ram_faults = m_ram_faults || f.kind == FaultKind::BadRamWord;
  }
  m_accelerated = has_state_machine(m_config.version);
  m_regs.assign(PAGE / 4, 0);
  m_reg_info.assign(PAGE / 4, {});

  // Host-supplied registers, with the widths the module uses for them.
  for (std::uint32_t id = 0; id <= 26; ++id) define(hwreg(id), 4);
  for (std::uint32_t id = 0; id <= 3; ++id) define(hwreg(id), 2);
  define(hwreg(5), 2);                 // HWREG_MODE
  define(hwreg(6), 2);                 // HWREG_SOCKET_CTRL
  define(hwreg(7), 2);
  define(hwreg(12), 4, true);          // HWREG_FPGA_VERSION
  for (std::uint32_t id = 13; id <= 16; ++id) define(hwreg(id), 2, true);  // HWREG_DUT_DATA_n
  define(hwreg(21), 4);                // HWREG_CLOCK
  define(hwreg(26), 2);                // HWREG_NAND_MODE
  define(DEV_BASE, 2);
  define(GANG_DATA, 2);
  define(GANG_CMP, 2);
  define(CMP_MASK, 2);
  define(SINGLE_DATA, 2);
  define(SCOPE_REG, 2);
  reg(hwreg(12)) = m_config.version | std::uint32_t{m_config.revision} << 24;
  m_reg_info[(GANG_DATA - board::FPGA_BASE) / 4].read = ReadKind::GangData;
  m_reg_info[(SINGLE_DATA - board::FPGA_BASE) / 4].read = ReadKind::SingleData;

  if (m_accelerated) {
    for (std::uint32_t r : {SM_CTRL_REG, SM_COUNT_REG, SM_START_ADDR_REG, SM_SWITCH_REG_0, SM_SWITCH_REG_1,
                            SM_SWITCH_REG_2, SM_PIN_ROUTE_REG, EXT_PIN_REG, SM_BUSYWAIT_REG, SM_BRAM_OFFSET_REG,
                            HL_BRAM_ADDR_REG})
      define(board::FPGA_BASE + r, 4);
    define(board::FPGA_BASE + SM_COMP_Q_REG, 4, true);
    define(board::FPGA_BASE + SM_ERRB_REG, 4, true);
    m_reg_info[SM_CTRL_REG / 4].read = ReadKind::SmCtrl;
    m_reg_info[SM_COMP_Q_REG / 4].read = ReadKind::SmCompQ;
    m_reg_info[SM_ERRB_REG / 4].read = ReadKind::SmErrb;
    m_reg_info[HL_BRAM_ADDR_REG / 4].read = ReadKind::HlBramAddr;
    m_addr_ram.assign(SM_ADDR_RAM_SIZE, 0);
    if (hyper_lane()) {
      m_page_ram.assign(HL_PAGE_RAM_SIZE, 0);
    } else {
      m_bram1.assign(BRAM_SIZE, 0);
      if (m_config.revision >= 4) m_bram3.assign(BRAM_SIZE, 0);
      if (m_config.version == 0xF116) m_err_records.assign(ERR_RECORDS_SIZE, 0);
    }
    // The stream controller's window answers on every accelerated generation.
    for (std::uint32_t a = board::HL_BASE + 0x218; a <= board::HL_BASE + 0x24C; a += 4) m_hl_regs[a] = 0;
  }
  // Faults must name something this generation has.
  for (const Fault& f : m_config.faults) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%X", f.address);
    if (f.kind == FaultKind::StuckRegisterBits) {
      const bool in_page = f.address >= board::FPGA_BASE && f.address < board::FPGA_BASE + PAGE && (f.address & 3) == 0 &&
                           m_reg_info[(f.address - board::FPGA_BASE) / 4].width != 0;
      if (!in_page && !m_hl_regs.count(f.address))
        throw std::invalid_argument(std::string("fpga: stuck register bits at ") + hex +
                                    ": no register there on this FPGA generation");
    } else if (f.kind == FaultKind::BadRamWord) {
      const std::vector<std::uint8_t>& ram = f.ram == Ram::Bram1 ? m_bram1 : f.ram == Ram::Bram3 ? m_bram3
                                             : f.ram == Ram::AddressRam ? m_addr_ram : m_page_ram;
      if (f.word >= ram.size() / 4)
        throw std::invalid_argument("fpga: bad RAM word " + std::to_string(f.word) + " is outside the " +
                                    std::to_string(ram.size() / 4) + " words that RAM has on this FPGA generation");
    }
  }
}

FpgaModel::~FpgaModel() = default;

void FpgaModel::define(std::uint32_t addr, int width, bool read_only) {
  m_reg_info[(addr - board::FPGA_BASE) / 4] = {static_cast<std::uint8_t>(width), read_only};
}

std::uint32_t& FpgaModel::reg(std::uint32_t addr) { return m_regs[(addr - board::FPGA_BASE) / 4]; }
std::uint32_t FpgaModel::reg_value(std::uint32_t addr) const { return m_regs[(addr - board::FPGA_BASE) / 4]; }

std::uint32_t FpgaModel::peek(std::uint32_t addr) const {
  if (addr >= board::FPGA_BASE && addr < board::FPGA_BASE + PAGE) return reg_value(addr & ~3u);
  auto it = m_hl_regs.find(addr);
  return it == m_hl_regs.end() ? 0 : it->second;
}

// ---- wiring ----------------------------------------------------------------

void FpgaModel::attach_socket(int index, nand::NandDevice* device) {
  m_sockets.at(index) = device;
  m_selected_valid = false;
  if (device) m_trace[index].set_wide(device->geometry().bus_width == 16);
}

void FpgaModel::pin_level(std::uint32_t pin, std::uint32_t level) {
  m_selected_valid = false;
  if (pin == PIN_CE) m_ce_low = level == 0;
}

namespace {
// HWREG_CTRL bit of a latch pin: the routed pins of the accelerated FPGAs,
// else the standard FPGA's one bit per pin 0xA0-0xBF.
std::uint32_t latch_bit(std::uint32_t pin) {
  switch (pin) {
    case 0xB1: return 0x20000;
    case 0xB2: return 0x40000;
    case 0xBC: return 0x10000000;
    case 0xBD: return 0x20000000;
    case 0xBE: return 0x40000000;
    default: return pin >= 0xA0 && pin <= 0xBF ? 1u << (pin - 0xA0) : 0;
  }
}
}  // namespace

void FpgaModel::bus_pins(std::uint32_t /*we*/, std::uint32_t /*oe*/, std::uint32_t ale, std::uint32_t cle) {
  if (latch_bit(ale)) m_ale_bit = latch_bit(ale);
  if (latch_bit(cle)) m_cle_bit = latch_bit(cle);
}

void FpgaModel::set_trace(bool on) { m_tracing = on; }

void FpgaModel::clear_trace() {
  for (auto& t : m_trace) t.clear();
}

bool FpgaModel::legacy_bus() const {
  return (reg_value(hwreg(26)) & (NAND_MODE_LEGACY | NAND_MODE_LEGACY_PINS)) != 0;
}

// A socket is strobed when it holds a device, is enabled (socket control bits
// 12-15) and its chip enable is low: in legacy bus mode HWREG_CTRL bits 0-3
// (set = high), else the host's CE pin unless an external per-socket chip
// enable (pin group of pins 4 and 8, EXT_PIN_REG bits 16-19) holds it high.
unsigned FpgaModel::selected_sockets() const {
  if (m_selected_valid) return m_selected;
  m_selected_valid = true;
  return m_selected = selected_sockets_now();
}

unsigned FpgaModel::selected_sockets_now() const {
  const std::uint32_t enabled = reg_value(hwreg(6)) >> 12;
  const bool legacy = legacy_bus();
  const std::uint32_t ctrl = reg_value(hwreg(4));
  const bool ext = (reg_value(hwreg(5)) & MODE_EXT_PINS) != 0;
  const std::uint32_t ext_pins = reg_value(board::FPGA_BASE + EXT_PIN_REG) >> 16;
  unsigned mask = 0;
  for (int i = 0; i < SOCKETS; ++i) {
    if (!m_sockets[i] || !(enabled >> i & 1)) continue;
    const bool low = legacy ? !(ctrl >> i & 1) : m_ce_low && !(ext && (ext_pins >> i & 1));
    if (low) mask |= 1u << i;
  }
  return mask;
}

bool FpgaModel::socket_selected(int i) const { return (selected_sockets() >> i & 1) != 0; }

// ---- bus ---------------------------------------------------------------------

std::uint32_t FpgaModel::apply_register_faults(std::uint32_t addr, std::uint32_t v) const {
  for (const Fault& f : m_config.faults)
    if (f.kind == FaultKind::StuckRegisterBits && f.address == addr) v = (v & ~f.mask) | (f.value & f.mask);
  return v;
}

std::uint32_t FpgaModel::read(std::uint32_t addr, int width) {
  // The state machine's control register first: the module polls it
  // thousands of times a page.
  // So are the gang data register (a CPU-driven page is a read per word) and
  // the stream controller's control register.
  if (!m_register_faults) {
    if (addr == GANG_DATA && width == 2) return gang_read();
    if (m_accelerated && width == 4) {
      if (addr == board::FPGA_BASE + SM_CTRL_REG) return sm_ctrl_value();
      if (addr == HL_STREAM_CTRL_REG) return stream_ctrl_value();
    }
  }
  // The CPU's view of the stream ring, a word at a time (the engine copies
  // a page out of it so).
  if (const std::uint32_t o = addr - board::HL_PAGE_RAM;
      !m_ram_faults && width == 4 && o < m_page_ram.size() && m_page_ram.size() - o >= 4) {
    const std::uint8_t* b = m_page_ram.data() + o;
    return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
  }
  RamArea ram;
  // The register page next: the module reads its registers far more often
  // than a RAM (the RAMs lie above the page).
  if (addr - board::FPGA_BASE >= PAGE && find_ram(addr, ram)) {
    const std::uint32_t o = addr - ram.offset;
    if (width == 4) return ram_word(ram, o);
    if (width == 2) return std::uint32_t{ram_byte(ram, o)} << 8 | ram_byte(ram, o + 1);
    return ram_byte(ram, o);
  }
  std::uint32_t v = 0;
  if (addr >= board::FPGA_BASE && addr < board::FPGA_BASE + PAGE && (addr & 3) == 0) {
    const RegInfo& info = m_reg_info[(addr - board::FPGA_BASE) / 4];
    if (info.width == 0) {
      ++m_counters.unmapped_accesses;
      return 0;
    }
    if (info.width != width) {
      ++m_counters.width_mismatches;
      ++m_width_log[addr];
    }
    switch (info.read) {
      case ReadKind::Stored: v = reg_value(addr); break;
      case ReadKind::GangData: v = gang_read(); break;
      case ReadKind::SingleData: v = single_read(); break;
      case ReadKind::SmCtrl: v = sm_ctrl_value(); break;
      case ReadKind::SmCompQ: v = m_comp_q; break;
      case ReadKind::SmErrb: v = m_errb; break;
      case ReadKind::HlBramAddr: v = reg_value(addr) & ~7u; break;
    }
    if (m_register_faults) v = apply_register_faults(addr, v);
    return v & width_mask(width) & width_mask(info.width);
  }
  auto it = m_hl_regs.find(addr);
  if (it == m_hl_regs.end()) {
    ++m_counters.unmapped_accesses;
    return 0;
  }
  if (width != 4) {
    ++m_counters.width_mismatches;
    ++m_width_log[addr];
  }
  v = addr == HL_STREAM_CTRL_REG ? stream_ctrl_value() : it->second;
  if (m_register_faults) v = apply_register_faults(addr, v);
  return v & width_mask(width);
}

void FpgaModel::write(std::uint32_t addr, std::uint32_t value, int width) {
  // A CPU-driven page is a write of the gang data register per word, or one
  // of the gang compare register before each compared read.
  if (addr == GANG_DATA && width == 2) {
    gang_write(static_cast<std::uint16_t>(value));
    return;
  }
  if (addr == GANG_CMP && width == 2) {
    std::uint32_t& r = reg(addr);
    r = (r & ~0xFFFFu) | (value & 0xFFFFu);
    return;
  }
  RamArea ram;
  if (addr - board::FPGA_BASE >= PAGE && find_ram(addr, ram)) {
    std::vector<std::uint8_t>& b = *ram.bytes;
    const std::uint32_t o = addr - ram.offset;
    for (int k = 0; k < width && o + k < ram.size; ++k)
      b[o + k] = static_cast<std::uint8_t>(value >> (8 * (width - 1 - k)));
    return;
  }
  value &= width_mask(width);
  if (addr >= board::FPGA_BASE && addr < board::FPGA_BASE + PAGE && (addr & 3) == 0) {
    const RegInfo& info = m_reg_info[(addr - board::FPGA_BASE) / 4];
    if (info.width == 0) {
      ++m_counters.unmapped_accesses;
      return;
    }
    if (info.width != width) {
      ++m_counters.width_mismatches;
      ++m_width_log[addr];
    }
    if (info.read_only) return;
    const std::uint32_t m = width_mask(width) & width_mask(info.width);
    if (addr == GANG_DATA) {
      gang_write(static_cast<std::uint16_t>(value));
      return;
    }
    if (addr == SINGLE_DATA) {
      single_write(static_cast<std::uint16_t>(value));
      return;
    }
    if (addr == board::FPGA_BASE + SM_CTRL_REG) {
      sm_ctrl_write(value);
      return;
    }
    std::uint32_t& r = reg(addr);
    r = (r & ~m) | (value & m);
    // The registers the socket selection reads.
    if (addr == hwreg(4) || addr == hwreg(5) || addr == hwreg(6) || addr == hwreg(26) ||
        addr == board::FPGA_BASE + EXT_PIN_REG)
      m_selected_valid = false;
    if (addr == board::FPGA_BASE + HL_BRAM_ADDR_REG) m_load_ptr = (r / 2) % HL_PAGE_RAM_SIZE;
    return;
  }
  auto it = m_hl_regs.find(addr);
  if (it == m_hl_regs.end()) {
    ++m_counters.unmapped_accesses;
    return;
  }
  if (width != 4) {
    ++m_counters.width_mismatches;
    ++m_width_log[addr];
  }
  if (addr == HL_STREAM_CTRL_REG) {
    stream_ctrl_write(value);
    return;
  }
  it->second = value;
  if (addr == HL_CRC_COUNT_REG_A) m_counters.crc_counted_bytes += value;
}

bool FpgaModel::find_ram(std::uint32_t addr, RamArea& a) {
  auto in = [&](std::uint32_t base, std::vector<std::uint8_t>& bytes, std::uint32_t first, std::uint32_t size, Ram kind) {
    if (bytes.empty() || addr < base || addr >= base + size) return false;
    a = {&bytes, base - first, first + size, kind};
    return true;
  };
  if (addr >= board::FPGA_BASE + PAGE && addr < board::FPGA_BASE + board::FPGA_SIZE) {
    const std::uint32_t F = board::FPGA_BASE;
    return in(F + BRAM1, m_bram1, 0, BRAM_SIZE, Ram::Bram1) || in(F + SM_ADDR_RAM, m_addr_ram, 0, SM_ADDR_RAM_SIZE, Ram::AddressRam) ||
           in(F + BRAM3, m_bram3, 0, BRAM_SIZE, Ram::Bram3) ||
           in(F + ERR_RECORDS, m_err_records, 0, ERR_RECORDS_SIZE, Ram::Bram1) ||
           in(F + HL_BRAM, m_page_ram, 0, HL_PAGE_RAM_SIZE, Ram::PageRam);
  }
  return in(board::HL_PAGE_RAM, m_page_ram, 0, HL_PAGE_RAM_SIZE, Ram::PageRam);
}

std::uint8_t FpgaModel::ram_byte(const RamArea& a, std::uint32_t o) const {
  if (o >= a.size) return 0;
  std::uint8_t v = (*a.bytes)[o];
  if (!m_ram_faults || a.bytes == &m_err_records) return v;
  for (const Fault& f : m_config.faults) {
    if (f.kind != FaultKind::BadRamWord || f.ram != a.ram || f.word != o / 4) continue;
    const int shift = 8 * (3 - static_cast<int>(o % 4));
    const std::uint8_t mask = static_cast<std::uint8_t>(f.mask >> shift);
    v = static_cast<std::uint8_t>((v & ~mask) | (static_cast<std::uint8_t>(f.value >> shift) & mask));
  }
  return v;
}

std::uint32_t FpgaModel::ram_word(const RamArea& a, std::uint32_t o) const {
  if (!m_ram_faults && o + 4 <= a.size) {
    const std::uint8_t* b = a.bytes->data() + o;
    return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
  }
  return std::uint32_t{ram_byte(a, o)} << 24 | std::uint32_t{ram_byte(a, o + 1)} << 16 |
         std::uint32_t{ram_byte(a, o + 2)} << 8 | ram_byte(a, o + 3);
}

void FpgaModel::read_block(std::uint32_t addr, std::uint8_t* dst, std::uint32_t bytes) {
  RamArea ram;
  if (find_ram(addr, ram) && addr - ram.offset + bytes <= ram.size) {
    const std::uint32_t o = addr - ram.offset;
    std::memcpy(dst, ram.bytes->data() + o, bytes);
    for (const Fault& f : m_config.faults)
      if (f.kind == FaultKind::BadRamWord && f.ram == ram.ram && ram.bytes != &m_err_records)
        for (std::uint32_t k = 0; k < 4; ++k) {
          const std::uint32_t b = f.word * 4 + k;
          if (b >= o && b < o + bytes) dst[b - o] = ram_byte(ram, b);
        }
    return;
  }
  board::BusDevice::read_block(addr, dst, bytes);
}

void FpgaModel::write_block(std::uint32_t addr, const std::uint8_t* src, std::uint32_t bytes) {
  RamArea ram;
  if (find_ram(addr, ram) && addr - ram.offset + bytes <= ram.size) {
    std::memcpy(ram.bytes->data() + (addr - ram.offset), src, bytes);
    return;
  }
  board::BusDevice::write_block(addr, src, bytes);
}

// ---- CPU-driven cycles -------------------------------------------------------

void FpgaModel::strobe_command(int i, std::uint8_t v, std::uint64_t t) {
  m_sockets[i]->command(v, t);
  m_last_cmd[i] = v;
  if (m_tracing) m_trace[i].command(v);
}

void FpgaModel::strobe_address(int i, std::uint8_t v, std::uint64_t t) {
  m_sockets[i]->address(v, t);
  if (m_tracing) m_trace[i].address(v);
}

void FpgaModel::strobe_write(int i, std::uint16_t v, std::uint64_t t) {
  m_sockets[i]->write_data(v, t);
  if (m_tracing) m_trace[i].data_out(v);
}

std::uint16_t FpgaModel::strobe_read(int i, std::uint64_t t) {
  nand::NandDevice& d = *m_sockets[i];
  const bool polling = m_tracing && m_last_cmd[i] == 0x70 && !d.ready(t);
  const std::uint16_t v = d.read_data(t);
  if (m_tracing) {
    if (polling) m_trace[i].wait(1);
    else m_trace[i].data_in(v);
  }
  return v;
}

void FpgaModel::gang_write(std::uint16_t v) {
  ++m_counters.gang_writes;
  // Legacy bus mode with the data-pin drive bit: the value only drives the
  // data lines, no socket sees a strobe.
  if (legacy_bus() && (reg_value(hwreg(8)) & PIN_CTRL_DATA_DRIVE)) {
    m_data_lines = v;
    return;
  }
  const std::uint32_t ctrl = reg_value(hwreg(4));
  const std::uint32_t cle = legacy_bus() ? 0x10 : m_cle_bit;
  const std::uint32_t ale = legacy_bus() ? 0x20 : m_ale_bit;
  const bool per_socket = (reg_value(hwreg(7)) & 0xFFFF) == 0xFFFF;
  const std::uint64_t t = now();
  const unsigned selected = selected_sockets();
  for (int i = 0; i < SOCKETS; ++i) {
    if (!(selected >> i & 1)) continue;
    const std::uint16_t value = per_socket ? static_cast<std::uint16_t>(reg_value(hwreg(i))) : v;
    if (ctrl & cle) strobe_command(i, static_cast<std::uint8_t>(value), t);
    else if (ctrl & ale) strobe_address(i, static_cast<std::uint8_t>(value), t);
    else strobe_write(i, value, t);
  }
}

std::uint16_t FpgaModel::gang_read() {
  ++m_counters.gang_reads;
  const std::uint16_t cmp = static_cast<std::uint16_t>(reg_value(GANG_CMP));
  const std::uint16_t ignore = static_cast<std::uint16_t>(reg_value(CMP_MASK));
  const bool per_socket = (reg_value(hwreg(26)) & NAND_MODE_PER_SOCKET_CMP) != 0;
  const std::uint64_t t = now();
  std::uint16_t mask = 0;
  const unsigned selected = selected_sockets();
  for (int i = 0; i < SOCKETS; ++i) {
    if (!(selected >> i & 1)) continue;
    const std::uint16_t d = strobe_read(i, t);
    reg(hwreg(13 + i)) = d;
    const std::uint16_t expected = per_socket ? static_cast<std::uint16_t>(reg_value(hwreg(i))) : cmp;
    if ((d ^ expected) & ~ignore) mask = static_cast<std::uint16_t>(mask | 1u << i);
  }
  return mask;
}

// The socket of the single-socket data register: in single-socket mode
// (HWREG_MODE 0x200) the DUT in socket control bits 8-9, else the first
// enabled socket with a device; -1 for none.
int FpgaModel::single_socket() const {
  if (reg_value(hwreg(5)) & 0x200) {
    const int i = static_cast<int>(reg_value(hwreg(6)) >> 8 & 3);
    return m_sockets[i] ? i : -1;
  }
  for (int i = 0; i < SOCKETS; ++i)
    if (m_sockets[i] && (reg_value(hwreg(6)) >> (12 + i) & 1)) return i;
  return -1;
}

std::uint16_t FpgaModel::single_read() {
  ++m_counters.single_reads;
  const int i = single_socket();
  if (i < 0) return 0xFFFF;
  const std::uint16_t d = strobe_read(i, now());
  reg(hwreg(13 + i)) = d;
  return d;
}

void FpgaModel::single_write(std::uint16_t v) {
  const int i = single_socket();
  if (i < 0) return;
  const std::uint32_t ctrl = reg_value(hwreg(4));
  const std::uint32_t cle = legacy_bus() ? 0x10 : m_cle_bit;
  const std::uint32_t ale = legacy_bus() ? 0x20 : m_ale_bit;
  const std::uint64_t t = now();
  if (ctrl & cle) strobe_command(i, static_cast<std::uint8_t>(v), t);
  else if (ctrl & ale) strobe_address(i, static_cast<std::uint8_t>(v), t);
  else strobe_write(i, v, t);
}

// ---- state machine -------------------------------------------------------------

bool FpgaModel::busy_wait_supported() const {
  const std::uint16_t v = m_config.version;
  return v == 0xF116 || ((v == 0xF110 || v == 0xF111) && m_config.revision >= 6);
}

std::uint32_t FpgaModel::sm_ctrl_value() const {
  std::uint32_t v = m_sm_ctrl;
  if (m_run_active) {
    if (m_run_end == nand::NEVER || now() < m_run_end) v |= SM_BUSY;
    else v |= std::uint32_t{m_timeouts} << 4;
  }
  return v;
}

void FpgaModel::sm_reset() {
  m_run_active = false;
  m_timeouts = 0;
  m_comp_q = 0;
  m_errb = 0;
}

void FpgaModel::sm_ctrl_write(std::uint32_t v) {
  m_sm_ctrl = v & (SM_RESET | SM_INPUT_SELECT);
  if (v & SM_RESET) {
    sm_reset();
    return;
  }
  if (v & SM_START_PROGRAM) sm_start(SM_START_PROGRAM);
  else if (v & SM_START_COMPARE_CMD) sm_start(SM_START_COMPARE_CMD);
  else if (v & SM_START_COMPARE) sm_start(SM_START_COMPARE);
}

std::uint16_t FpgaModel::sm_data_word(std::uint32_t k) const {
  const std::vector<std::uint8_t>& b = *m_run_data;
  auto at = [&](std::uint32_t o) -> std::uint8_t {
    if (m_run_data_wraps) o %= static_cast<std::uint32_t>(b.size());
    if (o >= b.size()) return 0xFF;
    RamArea a{const_cast<std::vector<std::uint8_t>*>(&b), 0, static_cast<std::uint32_t>(b.size()),
              &b == &m_page_ram ? Ram::PageRam : &b == &m_bram3 ? Ram::Bram3 : Ram::Bram1};
    return ram_byte(a, o);
  };
  const std::uint32_t o = m_run_data_base + k * m_run_bpw;
  if (m_run_bpw == 1) return at(o);
  return static_cast<std::uint16_t>(at(o) << 8 | at(o + 1));
}

bool FpgaModel::ram_faulted(Ram ram) const {
  for (const Fault& f : m_config.faults)
    if (f.kind == FaultKind::BadRamWord && f.ram == ram) return true;
  return false;
}

// The bytes sm_data_word gives, in bus order: one or two copies across the
// ring, 0xFF past the end of a block RAM.
void FpgaModel::sm_copy_run_data(std::uint32_t count) {
  const std::vector<std::uint8_t>& b = *m_run_data;
  const std::uint32_t size = static_cast<std::uint32_t>(b.size());
  const std::uint32_t n = count * m_run_bpw;
  m_run_bytes.resize(n);
  if (n == 0) return;
  std::uint32_t done = 0;
  if (m_run_data_wraps) {
    std::uint32_t o = m_run_data_base % size;
    while (done < n) {
      const std::uint32_t chunk = std::min(n - done, size - o);
      std::memcpy(m_run_bytes.data() + done, b.data() + o, chunk);
      done += chunk;
      o = 0;
    }
    return;
  }
  if (m_run_data_base < size) {
    done = std::min(n, size - m_run_data_base);
    std::memcpy(m_run_bytes.data(), b.data() + m_run_data_base, done);
  }
  std::memset(m_run_bytes.data() + done, 0xFF, n - done);
}

// Waits on socket i's ready line from time t; false (and the time-out bit)
// when the device is not ready within the state machine's limit.
bool FpgaModel::sm_wait_ready(int i, std::uint64_t& t, bool add_busywait) {
  if (add_busywait && busy_wait_supported()) t += std::uint64_t{reg_value(board::FPGA_BASE + SM_BUSYWAIT_REG)} * 1000 / 48;
  const std::uint64_t ready_at = m_sockets[i]->busy_until();
  const std::uint64_t limit = t + m_config.sm_ready_timeout_ns;
  if (ready_at == nand::NEVER || ready_at > limit) {
    if (m_tracing) m_trace[i].wait(static_cast<std::uint32_t>(m_config.sm_ready_timeout_ns / SM_POLL_NS));
    t = limit;
    m_timeouts = static_cast<std::uint8_t>(m_timeouts | 1u << i);
    return false;
  }
  const std::uint64_t wait = ready_at > t ? ready_at - t : 0;
  if (m_tracing) m_trace[i].wait(static_cast<std::uint32_t>(wait / SM_POLL_NS + 1));
  t += wait;
  return true;
}

void FpgaModel::sm_start(std::uint32_t kind) {
  const std::uint64_t now = this->now();
  if (m_run_active && (m_run_end == nand::NEVER || now < m_run_end)) {
    ++m_counters.sm_starts_while_busy;
    return;
  }
  ++m_counters.sm_runs;
  sm_reset();
  m_run_active = true;
  if (!m_err_records.empty()) std::fill(m_err_records.begin(), m_err_records.end(), 0);

  const std::uint32_t cfg = reg_value(board::FPGA_BASE + SM_COUNT_REG);
  const std::uint32_t naddr = cfg & 7;
  const bool two_byte_read = cfg & 0x10;
  const bool interleaved = cfg & 0x20;
  const bool wide = (cfg & 0x700) == 0x400;
  const std::uint64_t cycle = m_config.sm_clock_ns * (2 + (cfg >> 12 & 7));
  const std::uint32_t start = reg_value(board::FPGA_BASE + SM_START_ADDR_REG);
  const std::uint32_t count = start & 0xFFFF;
  // Block-RAM start in bus words: bits 16-28, and bit 30 for the 0x4000 words
  // of the second buffer on an 8-bit bus; bit 29 selects the address set.
  const std::uint32_t field = start >> 16 & 0x5FFF;
  const bool second_set = start & 0x20000000;
  m_run_bpw = wide ? 2 : 1;

  // The page buffer: on the Hyper-Lane FPGA the page RAM at SM_BRAM_OFFSET_REG
  // (bus words, the ring wraps); otherwise block RAM 1 from the start field
  // (bus words), and from revision 4 block RAM 3 for start fields from the
  // second-buffer offset on (0x4000 words on an 8-bit bus, 0x1000 on 16 bits).
  if (hyper_lane()) {
    m_run_data = &m_page_ram;
    m_run_data_wraps = true;
    m_run_data_base = (reg_value(board::FPGA_BASE + SM_BRAM_OFFSET_REG) * m_run_bpw) % HL_PAGE_RAM_SIZE;
  } else {
    m_run_data_wraps = false;
    const std::uint32_t second = wide ? 0x1000 : 0x4000;
    if (!m_bram3.empty() && field >= second) {
      m_run_data = &m_bram3;
      m_run_data_base = (field - second) * m_run_bpw;
    } else {
      m_run_data = &m_bram1;
      m_run_data_base = field * m_run_bpw;
    }
  }

  std::uint32_t addr_words[8] = {};
  for (std::uint32_t k = 0; k < naddr && k < 8; ++k) {
    const std::uint32_t o = (second_set ? 32 : 0) + 4 * k;
    RamArea a{&m_addr_ram, 0, SM_ADDR_RAM_SIZE, Ram::AddressRam};
    addr_words[k] = ram_word(a, o);
  }
  const std::uint16_t cmp = static_cast<std::uint16_t>(reg_value(GANG_CMP));
  const std::uint16_t ignore = static_cast<std::uint16_t>(reg_value(CMP_MASK));
  const std::uint16_t lines = static_cast<std::uint16_t>(reg_value(board::FPGA_BASE + SM_SWITCH_REG_0));
  // Data is compared on the routed data lines; the compare mask serves the
  // status check.
  const std::uint16_t data_mask = static_cast<std::uint16_t>((wide ? 0xFFFF : 0xFF) & lines);
  const bool records = !m_err_records.empty();
  // A run on the Hyper-Lane FPGA with data input select 0 takes its page
  // from the stream ring (the engine's stream path).
  const bool stream_run = hyper_lane() && !(m_sm_ctrl & SM_INPUT_SELECT);

  // Whole pages at once unless the bus trace or a fault of the run's RAM
  // needs every cycle. A socket whose device has another bus width than the
  // run steps word by word: the page buffer holds the run's words, not the
  // device's.
  const Ram run_ram = m_run_data == &m_page_ram ? Ram::PageRam : m_run_data == &m_bram3 ? Ram::Bram3 : Ram::Bram1;
  const bool bulk_run = m_config.bulk_pages && !m_tracing && !ram_faulted(run_ram) && !m_run_data->empty();
  if (bulk_run) {
    sm_copy_run_data(count);
    m_got_bytes.resize(m_run_bytes.size());
  }

  std::map<std::uint32_t, std::uint16_t> record_counts;  // word -> 4-bit counts per socket
  std::uint32_t errors[SOCKETS] = {};
  std::uint64_t end = now;
  for (int i = 0; i < SOCKETS; ++i) {
    if (!socket_selected(i)) continue;
    std::uint64_t t = now;
    const bool bulk = bulk_run && m_sockets[i]->geometry().bytes_per_word() == m_run_bpw;
    if (lines == 0) {
      // Nothing routed to the sockets: the run never sees them ready.
      ++m_counters.sm_runs_unrouted;
      t += m_config.sm_ready_timeout_ns;
      m_timeouts = static_cast<std::uint8_t>(m_timeouts | 1u << i);
      end = std::max(end, t);
      continue;
    }
    auto send_address = [&] {
      for (std::uint32_t k = 0; k < naddr; ++k) strobe_address(i, static_cast<std::uint8_t>(addr_words[k] >> (8 * i)), t += cycle);
    };
    auto compare = [&] {
      if (bulk) {
        m_sockets[i]->read_data_run(m_got_bytes.data(), count, t + cycle, cycle);
        t += std::uint64_t{count} * cycle;
        if (m_got_bytes == m_run_bytes) return;
      }
      const std::uint8_t* got_bytes = m_got_bytes.data();
      const std::uint8_t* sent = m_run_bytes.data();
      for (std::uint32_t k = 0; k < count; ++k) {
        std::uint16_t got, expected;
        if (bulk) {
          got = m_run_bpw == 1 ? got_bytes[k] : static_cast<std::uint16_t>(got_bytes[2 * k] << 8 | got_bytes[2 * k + 1]);
          expected = m_run_bpw == 1 ? sent[k] : static_cast<std::uint16_t>(sent[2 * k] << 8 | sent[2 * k + 1]);
        } else {
          got = strobe_read(i, t += cycle);
          expected = sm_data_word(k);
        }
        const std::uint16_t diff = static_cast<std::uint16_t>((got ^ expected) & data_mask);
        if (!diff) continue;
        m_comp_q |= 1u << i;
        const int n = std::popcount(diff);
        errors[i] += static_cast<std::uint32_t>(n);
        if (records) {
          std::uint16_t& c = record_counts[k];
          const std::uint16_t old = c >> (4 * i) & 0xF;
          const std::uint16_t sum = static_cast<std::uint16_t>(std::min(15, old + n));
          c = static_cast<std::uint16_t>((c & ~(0xF << (4 * i))) | sum << (4 * i));
        }
      }
    };
    bool ok = true;
    if (kind == SM_START_PROGRAM) {
      strobe_command(i, 0x80, t += cycle);
      send_address();
      if (bulk) {
        m_sockets[i]->write_data_run(m_run_bytes.data(), count, t + cycle, cycle);
        t += std::uint64_t{count} * cycle;
      } else {
        for (std::uint32_t k = 0; k < count; ++k) strobe_write(i, sm_data_word(k), t += cycle);
      }
      strobe_command(i, 0x10, t += cycle);
      ok = sm_wait_ready(i, t, true);
      if (ok) {
        // Status check against the gang compare register under the compare
        // mask; a status that never matches runs into the time-out.
        strobe_command(i, 0x70, t += cycle);
        const std::uint16_t s = strobe_read(i, t += cycle);
        if (stream_run) {
          // A stream program run leaves the compare registers to the data
          // compare: it checks the status byte itself (ready, not protected,
          // pass) and reports a failing socket in the compare result.
          if ((s & STATUS_CHECK_BITS) != STATUS_PASS) m_comp_q |= 1u << i;
        } else if ((s ^ cmp) & ~ignore & 0xFF) {
          t += m_config.sm_ready_timeout_ns;
          m_timeouts = static_cast<std::uint8_t>(m_timeouts | 1u << i);
          ok = false;
        }
      }
      // Interleaved verify: read the page back and compare. A mismatch also
      // marks the socket's time-out bit, the only failure a program result
      // carries, so the skipped separate verify cannot pass bad data.
      if (ok && interleaved) {
        strobe_command(i, 0x00, t += cycle);
        send_address();
        if (two_byte_read) strobe_command(i, 0x30, t += cycle);
        if (sm_wait_ready(i, t, true)) {
          const std::uint32_t before = m_comp_q;
          compare();
          if ((m_comp_q ^ before) & (1u << i)) m_timeouts = static_cast<std::uint8_t>(m_timeouts | 1u << i);
        }
      }
    } else {
      if (kind == SM_START_COMPARE_CMD) {
        strobe_command(i, 0x00, t += cycle);
        send_address();
        if (two_byte_read) strobe_command(i, 0x30, t += cycle);
        ok = sm_wait_ready(i, t, true);
      }
      if (ok) compare();
    }
    end = std::max(end, t);
  }
  for (int i = 0; i < SOCKETS; ++i) {
    if (records) m_errb |= std::min<std::uint32_t>(errors[i], 0xFF) << (8 * i);
    else m_errb |= std::min<std::uint32_t>(errors[i], 0xF) << (4 * i);
  }
  std::uint32_t o = 0;
  for (const auto& [word, counts] : record_counts) {
    if (o + 4 > m_err_records.size()) break;
    const std::uint32_t r = word << 16 | counts;
    for (int k = 0; k < 4; ++k) m_err_records[o + k] = static_cast<std::uint8_t>(r >> (24 - 8 * k));
    o += 4;
  }
  m_run_end = end;
  for (const Fault& f : m_config.faults)
    if (f.kind == FaultKind::StuckStateMachine) m_run_end = nand::NEVER;
}

// ---- stream controller ---------------------------------------------------------

std::uint32_t FpgaModel::stream_ctrl_value() const {
  std::uint32_t v = m_stream_ctrl | m_stream_errors;
  if (now() < m_stream_end) v |= HL_BUSY;
  return v;
}

void FpgaModel::stream_ctrl_write(std::uint32_t v) {
  m_stream_ctrl = v & ~(HL_START | HL_BUSY | HL_ERR_UNDERRUN | HL_ERR_OVERRUN | HL_ERR_NO_STREAM);
  if (!(v & HL_START)) return;
  if (now() < m_stream_end) {
    ++m_counters.stream_loads_while_busy;
    return;
  }
  const std::uint32_t sectors = (v >> 24 & 0x3F) + 1;
  stream_load(sectors * 512, m_load_ptr, (v & HL_WRAP) != 0);
  m_load_ptr = (m_load_ptr + sectors * 512) % HL_PAGE_RAM_SIZE;
}

// Copies `bytes` of the stream from the cursor into the ring at `ring_at`,
// at once; the controller reads busy for the time the transfer takes.
void FpgaModel::stream_load(std::uint32_t bytes, std::uint32_t ring_at, bool wrap) {
  ++m_counters.stream_loads;
  m_counters.stream_bytes += bytes;
  m_stream_errors = 0;
  std::vector<std::uint8_t>& buf = m_stream_buf;
  buf.assign(bytes, 0xFF);
  if (!m_stream) {
    m_stream_errors |= HL_ERR_NO_STREAM;
  } else {
    const std::uint32_t got = m_stream->stream_read(m_cursor, buf.data(), bytes);
    if (got < bytes) m_stream_errors |= HL_ERR_UNDERRUN;
  }
  m_cursor += bytes;
  if (!m_page_ram.empty()) {
    // Up to the ring's end, then (wrap mode) round again from its start.
    std::uint32_t k = 0;
    std::uint32_t o = ring_at;
    while (k < bytes) {
      if (o >= HL_PAGE_RAM_SIZE) {
        if (!wrap) {
          m_stream_errors |= HL_ERR_OVERRUN;
          break;
        }
        o %= HL_PAGE_RAM_SIZE;
      }
      const std::uint32_t chunk = std::min(bytes - k, HL_PAGE_RAM_SIZE - o);
      std::memcpy(m_page_ram.data() + o, buf.data() + k, chunk);
      k += chunk;
      o += chunk;
    }
  }
  m_stream_end = now() + bytes * m_config.stream_ns_per_byte;
}

// The stream stands at a new position: the controller continues in the 8 KiB
// half its load pointer is in (the first half when the pointer lies beyond
// both), makes it the current half (HL_STREAM_CTRL_REG 0x4000) and preloads
// its 16 sectors from the position. The loads that follow continue at the
// load address the engine sets.
void FpgaModel::stream_positioned(std::uint64_t position) {
  m_cursor = position;
  const bool second = m_load_ptr >= 0x2000 && m_load_ptr < 0x4000;
  m_stream_ctrl = second ? (m_stream_ctrl | HL_SECOND_HALF) : (m_stream_ctrl & ~HL_SECOND_HALF);
  const std::uint32_t half = second ? 0x2000 : 0;
  stream_load(0x2000, half, true);
  // The preload is the controller's own read-ahead: a stream that ends
  // inside it is no error of a requested load.
  m_stream_errors &= ~HL_ERR_UNDERRUN;
  m_load_ptr = half + 0x2000;
  ++m_counters.stream_positionings;
}

}  // namespace fpga
