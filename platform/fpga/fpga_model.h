// Simulated socket FPGA: the registers, block RAMs, NAND state machine and
// Hyper-Lane stream controller behind the board's bus, driving up to four
// NAND device models.
//
// Registers live in the first 64 KiB page of board::FPGA_BASE (host-supplied
// registers at the addresses of fpga_map.h, the state machine at its fixed
// offsets); the RAMs above them; the stream controller and the CPU view of the
// page RAM in the window at board::HL_BASE. Each register has one width; an
// access of another width still works (a register answers with its low 8, 16
// or 32 bits) but is counted as a width mismatch, so tests see a module that
// does not use one width everywhere.
//
// Gang cycles: a write of the gang data register strobes every enabled socket
// whose chip enable is low (a command with the CLE bit of HWREG_CTRL, an
// address with the ALE bit, else data; per-socket values from HWREG_ADDR_n
// while HWREG_7 is 0xFFFF); a read strobes RE on the same sockets, latches
// each socket's word in HWREG_DUT_DATA_n and answers the sockets whose word
// differs from the gang compare register (or HWREG_ADDR_n with HWREG_NAND_MODE
// bit 0x8) outside the compare mask.
//
// State machine: a start executes the whole run on the devices at once, at
// simulated times from the start on (each strobe 2 + the wait states of
// SM_COUNT_REG bits 12-14 clocks of the strobe clock, FpgaConfig::sm_clock_ns,
// 40 MHz by default: 50 ns at this device's 0 wait states, within its 45 ns
// tWC and tRC; the ready line sampled once a microsecond); SM_CTRL_REG reads busy
// until the simulated clock passes the run's end, then shows the time-out
// bits. A socket times out when its device is not ready, or its program
// status does not match the gang compare register under the compare mask,
// within FpgaConfig::sm_ready_timeout_ns; with interleaved verify a data
// mismatch also sets its time-out bit. Data is compared on the routed data
// lines (SM_SWITCH_REG_0); a run started with no lines routed reaches no
// socket and times every one out.
//
// Stream controller (Hyper-Lane): a load copies its sectors from the host's
// stream into the 0x4800-byte ring at the load address (wrapping in wrap
// mode) at once and reads busy for stream_ns_per_byte per byte. When the
// host positions the stream (open, seek, advance) the controller preloads
// the current 8 KiB half with 16 sectors. A run with data input select 0
// takes its page from the ring at SM_BRAM_OFFSET_REG; a program run of this
// kind checks each socket's status byte itself (0x40 ready, 0x80 not
// protected, bit 0 pass) and puts a failing socket's bit into SM_COMP_Q_REG,
// the compare result the engine collects with the page after. The page byte
// counts written to HL_CRC_COUNT_REG_A are summed in Counters.
//
// Time: a CPU-driven strobe costs only the bus access the board charges; the
// model itself never advances the clock.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "board/board.h"
#include "fpga/bus_trace.h"
#include "fpga/fpga_config.h"
#include "fpga/stream_source.h"

namespace nand {
class NandDevice;
}

namespace fpga {

constexpr int SOCKETS = 4;

struct Counters {
  std::uint64_t width_mismatches = 0;   // register accesses of another width than the register's
  std::uint64_t unmapped_accesses = 0;  // addresses where nothing answers on this generation
  std::uint64_t gang_writes = 0;
  std::uint64_t gang_reads = 0;
  std::uint64_t single_reads = 0;
  std::uint64_t sm_runs = 0;
  std::uint64_t sm_starts_while_busy = 0;  // ignored
  std::uint64_t sm_runs_unrouted = 0;      // started with SM_SWITCH_REG_0 clear: no socket reached
  std::uint64_t stream_loads = 0;
  std::uint64_t stream_loads_while_busy = 0;  // ignored
  std::uint64_t stream_positionings = 0;      // stream_positioned calls (each preloads 16 sectors)
  std::uint64_t stream_bytes = 0;             // bytes loaded from the stream, preloads included
  std::uint64_t crc_counted_bytes = 0;        // sum of the page byte counts written to HL_CRC_COUNT_REG_A
};

class FpgaModel : public board::BusDevice {
 public:
  using Clock = std::function<std::uint64_t()>;

  // `now` answers the simulated time in nanoseconds (simclock::now_ns on the
  // board; tests may drive their own).
  FpgaModel(FpgaConfig config, Clock now);
  ~FpgaModel() override;

  // ---- the bus (absolute addresses; width 1, 2 or 4).
  std::uint32_t read(std::uint32_t addr, int width) override;
  void write(std::uint32_t addr, std::uint32_t value, int width) override;
  void read_block(std::uint32_t addr, std::uint8_t* dst, std::uint32_t bytes) override;
  void write_block(std::uint32_t addr, const std::uint8_t* src, std::uint32_t bytes) override;

  // ---- wiring by the virtual programmer.
  // Puts a device in socket index 0-3 (null = empty socket: never strobed).
  void attach_socket(int index, nand::NandDevice* device);
  nand::NandDevice* socket(int index) const { return m_sockets.at(index); }
  // The host's PinLevelSet: the chip-enable pin (8) gates the strobes outside
  // legacy bus mode; other pins are not modelled.
  void pin_level(std::uint32_t pin, std::uint32_t level);
  // The host's BusPinsSet: which HWREG_CTRL bits drive CLE and ALE outside
  // legacy bus mode (by default those of pins 0xA4 and 0xA5).
  void bus_pins(std::uint32_t we, std::uint32_t oe, std::uint32_t ale, std::uint32_t cle);
  // The host's image stream feeding the stream controller (null: none).
  void set_stream_source(StreamSource* source) { m_stream = source; }
  // The host's stream now stands at `position` (opened, sought or advanced):
  // the controller takes the 8 KiB half its load pointer is in as the current
  // half (HL_STREAM_CTRL_REG bit 0x4000) and preloads its 16 sectors from
  // `position`; the stream's next load continues after them.
  void stream_positioned(std::uint64_t position);

  // ---- what tests see.
  void set_trace(bool on);
  const Trace& trace(int socket) const { return m_trace.at(socket).steps(); }
  void clear_trace();
  const Counters& counters() const { return m_counters; }
  // Width mismatches by register address.
  const std::map<std::uint32_t, std::uint64_t>& width_mismatch_log() const { return m_width_log; }
  const FpgaConfig& config() const { return m_config; }
  // End of the last state-machine run (nand::NEVER when it never ends).
  std::uint64_t sm_run_end() const { return m_run_end; }
  // The error-bit records of the last run (0xF116; empty on other generations).
  const std::vector<std::uint8_t>& error_records() const { return m_err_records; }
  // The word stored in a register, without faults or side effects.
  std::uint32_t peek(std::uint32_t addr) const;

 private:
  // What a read of a register does beyond answering its stored word.
  enum class ReadKind : std::uint8_t { Stored, GangData, SingleData, SmCtrl, SmCompQ, SmErrb, HlBramAddr };
  struct RegInfo {
    std::uint8_t width = 0;  // 0: no register here
    bool read_only = false;
    ReadKind read = ReadKind::Stored;
  };
  struct RamArea {
    std::vector<std::uint8_t>* bytes = nullptr;
    std::uint32_t offset = 0;  // of the window's first byte inside bytes
    std::uint32_t size = 0;
    Ram ram = Ram::Bram1;
  };

  bool accelerated() const { return m_accelerated; }
  bool hyper_lane() const { return m_config.version == 0xF112; }
  bool legacy_bus() const;
  bool socket_selected(int i) const;
  unsigned selected_sockets() const;  // bit i: socket_selected(i), kept until a register or pin changes
  unsigned selected_sockets_now() const;
  std::uint32_t& reg(std::uint32_t addr);
  std::uint32_t reg_value(std::uint32_t addr) const;
  void define(std::uint32_t addr, int width, bool read_only = false);
  std::uint32_t apply_register_faults(std::uint32_t addr, std::uint32_t v) const;
  bool find_ram(std::uint32_t addr, RamArea& area);
  std::uint32_t ram_word(const RamArea& a, std::uint32_t byte_off) const;  // with faults
  std::uint8_t ram_byte(const RamArea& a, std::uint32_t byte_off) const;

  // Strobes of one socket, traced.
  void strobe_command(int i, std::uint8_t v, std::uint64_t t);
  void strobe_address(int i, std::uint8_t v, std::uint64_t t);
  void strobe_write(int i, std::uint16_t v, std::uint64_t t);
  std::uint16_t strobe_read(int i, std::uint64_t t);

  void gang_write(std::uint16_t v);
  std::uint16_t gang_read();
  int single_socket() const;
  std::uint16_t single_read();
  void single_write(std::uint16_t v);

  // State machine.
  std::uint32_t sm_ctrl_value() const;
  void sm_ctrl_write(std::uint32_t v);
  void sm_reset();
  void sm_start(std::uint32_t kind);
  std::uint16_t sm_data_word(std::uint32_t k) const;
  bool ram_faulted(Ram ram) const;
  // The run's `count` bus words as bytes (bulk path).
  void sm_copy_run_data(std::uint32_t count);
  bool sm_wait_ready(int i, std::uint64_t& t, bool add_busywait);
  bool busy_wait_supported() const;

  // Stream controller.
  std::uint32_t stream_ctrl_value() const;
  void stream_ctrl_write(std::uint32_t v);
  void stream_load(std::uint32_t bytes, std::uint32_t ring_at, bool wrap);

  // The simulated time: the board's clock read inline when it is the one
  // given, else through the std::function.
  std::uint64_t now() const { return m_board_clock ? simclock::now_ns() : m_now(); }

  FpgaConfig m_config;
  Clock m_now;
  bool m_board_clock = false;  // m_now is simclock::now_ns
  bool m_register_faults = false;  // any StuckRegisterBits fault
  bool m_ram_faults = false;       // any BadRamWord fault
  mutable unsigned m_selected = 0;
  mutable bool m_selected_valid = false;
  bool m_accelerated = false;
  std::array<nand::NandDevice*, SOCKETS> m_sockets{};
  std::array<TraceRecorder, SOCKETS> m_trace;
  std::array<std::uint8_t, SOCKETS> m_last_cmd{};
  bool m_tracing = false;
  Counters m_counters;
  std::map<std::uint32_t, std::uint64_t> m_width_log;

  // Registers of the FPGA page, by word; the stream controller's apart.
  std::vector<std::uint32_t> m_regs;
  std::vector<RegInfo> m_reg_info;
  std::map<std::uint32_t, std::uint32_t> m_hl_regs;

  // Pins.
  bool m_ce_low = true;
  std::uint32_t m_cle_bit = 0x10;
  std::uint32_t m_ale_bit = 0x20;
  std::uint16_t m_data_lines = 0;

  // RAMs (big-endian byte images).
  std::vector<std::uint8_t> m_bram1, m_bram3, m_addr_ram, m_err_records, m_page_ram;

  // State machine.
  std::uint32_t m_sm_ctrl = 0;      // reset and data input select bits
  bool m_run_active = false;
  std::uint64_t m_run_end = 0;
  std::uint8_t m_timeouts = 0;      // bits 0-3: sockets 0-3
  std::uint32_t m_comp_q = 0;
  std::uint32_t m_errb = 0;
  std::uint32_t m_run_data_base = 0;  // byte offset of the run's data
  std::vector<std::uint8_t>* m_run_data = nullptr;
  bool m_run_data_wraps = false;
  std::uint32_t m_run_bpw = 1;
  std::vector<std::uint8_t> m_run_bytes, m_got_bytes;  // bulk path: the page sent, the page read

  // Stream controller.
  StreamSource* m_stream = nullptr;
  std::uint64_t m_cursor = 0;
  std::uint32_t m_load_ptr = 0;
  std::uint64_t m_stream_end = 0;
  std::uint32_t m_stream_ctrl = 0;
  std::uint32_t m_stream_errors = 0;
  std::vector<std::uint8_t> m_stream_buf;  // a load's bytes on their way into the ring
};

// The board's simulated clock (simclock::now_ns) as a model clock.
FpgaModel::Clock board_clock();
// Maps the model at board::FPGA_BASE and board::HL_BASE on the board; the
// model must outlive the mapping (board::unmap it before destroying it).
void attach_to_board(FpgaModel& model);

}  // namespace fpga
