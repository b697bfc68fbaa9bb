// Simulated NAND flash device: the pins one socket's FPGA drives (command,
// address and data cycles on WE, data out on RE, ready/busy), the command set
// of a large-page SLC part (and the pointer commands of small-page parts),
// busy times on the simulated clock, lazy per-page storage (pages shared with
// the other devices of a PagePool when their bytes are the same), factory bad
// blocks and injected faults. Every strobe carries the simulated time at which
// it happens, so the FPGA's state machine can run a whole page ahead of the
// clock; the device never reads a clock of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "nand/nand_config.h"
#include "nand/page_pool.h"

namespace nand {

// Status register bits.
constexpr std::uint8_t STATUS_FAIL = 0x01;
constexpr std::uint8_t STATUS_ARRAY_READY = 0x20;
constexpr std::uint8_t STATUS_READY = 0x40;
constexpr std::uint8_t STATUS_NOT_PROTECTED = 0x80;

constexpr std::uint64_t NEVER = ~std::uint64_t{0};

// What tests can see afterwards.
struct Counters {
  std::vector<std::uint32_t> erases;    // per block, every erase attempt
  std::vector<std::uint32_t> programs;  // per page (block * pages_per_block + page), every program attempt
  std::uint64_t command_strobes = 0;
  std::uint64_t address_strobes = 0;
  std::uint64_t data_in_strobes = 0;    // words written into the device
  std::uint64_t data_out_strobes = 0;   // words read from the device
  std::uint64_t unknown_commands = 0;   // command bytes the device does not know
  std::uint64_t out_of_order = 0;       // known strobes that did not fit the sequence (ignored)
  std::uint64_t reads_while_busy = 0;   // data reads while the device was busy (answered 0xFF)
  // Timing: a WE strobe (command, address, data in) sooner than tWC after the
  // one before, an RE strobe (data out) sooner than tRC after the one before,
  // and a strobe the busy rules refuse (anything but status and reset while
  // busy, data out of a busy array). timing_violations is their sum.
  std::uint64_t we_cycle_violations = 0;
  std::uint64_t re_cycle_violations = 0;
  std::uint64_t busy_violations = 0;
  std::uint64_t timing_violations = 0;
};

class NandDevice {
 public:
  // `pool`: the page store shared with other devices (null: a pool of its own;
  // one of another page size is not used either).
  explicit NandDevice(NandConfig config, std::shared_ptr<PagePool> pool = nullptr);

  // ---- pins. `t` is the simulated time of the strobe in nanoseconds.
  // A command cycle (WE with CLE). Unknown or out-of-order commands are
  // ignored and counted.
  void command(std::uint8_t cmd, std::uint64_t t);
  // An address cycle (WE with ALE).
  void address(std::uint8_t byte, std::uint64_t t);
  // A data-in cycle (WE): one bus word into the page register or ignored.
  // Inline for the common case (a word of an 8-bit page in time, the device
  // ready); write_cycle does the rest.
  void write_data(std::uint16_t word, std::uint64_t t) {
    if (m_state == State::ProgramData && t >= m_busy_until && m_bus8 && m_column < m_page_words &&
        in_time(t, m_last_we, m_twc)) {
      ++m_counters.data_in_strobes;
      m_last_we = t;
      m_page_reg[m_column++] = static_cast<std::uint8_t>(word);
      return;
    }
    write_cycle(word, t);
  }
  // A data-out cycle (RE): the status, an identification byte or the next
  // word of the page register. Columns past the page's last word answer 0xFF
  // (0xFFFF on a 16-bit bus), as do reads while the array is busy.
  std::uint16_t read_data(std::uint64_t t) {
    if (m_output == Output::Data && t >= m_busy_until && m_bus8 && m_column < m_page_words &&
        in_time(t, m_last_re, m_trc)) {
      ++m_counters.data_out_strobes;
      m_last_re = t;
      return m_page_reg[m_column++];
    }
    return read_cycle(t);
  }
  // `n` data-in cycles, the first at `t`, then one every `cycle` ns: the
  // same as n write_data calls, in one call. `words` are bus words as the
  // page register holds them (bytes, or 16-bit words most significant byte
  // first).
  void write_data_run(const std::uint8_t* words, std::uint32_t n, std::uint64_t t, std::uint64_t cycle);
  // `n` data-out cycles the same way into `out` (bus words as above).
  void read_data_run(std::uint8_t* out, std::uint32_t n, std::uint64_t t, std::uint64_t cycle);
  // Ready/busy pin at time `t`.
  bool ready(std::uint64_t t) const { return t >= m_busy_until; }
  // Time at which the running operation ends (NEVER for a stuck device).
  std::uint64_t busy_until() const { return m_busy_until; }
  // Supply switched off and on: the command state is lost, contents stay.
  void power_cycle();

  // ---- the job. Called by the runner after each job operation: faults
  // waiting for this operation become active.
  void operation_ended(std::string_view operation);

  // ---- contents.
  const NandConfig& config() const { return m_config; }
  const Geometry& geometry() const { return m_config.geometry; }
  // Raw page as stored (data then spare, page_bytes() bytes; 16-bit words
  // most significant byte first). Stuck bits apply, read faults do not.
  void page_read_raw(std::uint32_t block, std::uint32_t page, std::uint8_t* out) const;
  // Overwrites a stored page as a programmer's fixture would (no bit rule).
  void page_write_raw(std::uint32_t block, std::uint32_t page, const std::uint8_t* data);
  std::uint8_t byte_at(std::uint32_t block, std::uint32_t page, std::uint32_t offset) const;
  // A block holds a page that is not all 0xFF.
  bool block_allocated(std::uint32_t block) const;
  std::uint32_t blocks_allocated() const;
  bool factory_bad(std::uint32_t block) const { return m_factory_bad[block] != 0; }
  // Whole device, page_bytes() per page in page order.
  std::uint64_t dump_size() const;
  std::vector<std::uint8_t> dump() const;
  // Loads a dump of exactly dump_size() bytes; throws std::invalid_argument
  // naming the expected and the given size otherwise. Blocks that are all
  // 0xFF stay unallocated. The factory bad-block marks and the marks of the
  // mark_appears faults already active are written again on top of the
  // loaded contents.
  void load(const std::uint8_t* data, std::uint64_t size);

  const Counters& counters() const { return m_counters; }
  std::uint8_t status() const;
  // The OTP area: whether the device is switched to it, and one of its pages.
  bool in_otp_area() const { return m_otp_mode; }
  void otp_page_read(std::uint32_t page, std::uint8_t* out) const;

 private:
  void apply_factory_marks();
  void apply_fault_marks();
  enum class State { Idle, ReadAddress, ProgramAddress, ProgramData, ColumnChange, EraseAddress,
                     RandomOutAddress, IdAddress };
  enum class Output { None, Data, Status, Id };

  struct FaultState {
    Fault fault;
    bool active = false;
  };

  std::uint32_t page_index(std::uint32_t block, std::uint32_t page) const {
    return block * geometry().pages_per_block + page;
  }
  const std::uint8_t* page_storage(std::uint32_t block, std::uint32_t page) const {
    return m_pages[page_index(block, page)].get();
  }
  // Stores a page's new contents (null for all 0xFF, else shared through the pool).
  void store_page(std::uint32_t block, std::uint32_t page, const std::uint8_t* bytes);
  void apply_stuck_bits(std::uint32_t block, std::uint32_t page, std::uint8_t* page_data) const;
  bool fault_active(FaultKind kind, std::uint32_t block, std::uint32_t page) const;
  void set_busy(std::uint64_t t, std::uint64_t duration, std::uint8_t cmd, std::uint32_t row, bool has_row);
  void decode_address(std::uint32_t& column, std::uint32_t& row) const;
  void start_read(std::uint64_t t);
  void start_program(std::uint64_t t);
  void start_erase(std::uint64_t t);
  void reset(std::uint64_t t);
  void apply_mark(const Fault& f);
  std::uint16_t register_word(std::uint32_t column) const;
  void out_of_order() { ++m_counters.out_of_order; }
  void write_cycle(std::uint16_t word, std::uint64_t t);
  std::uint16_t read_cycle(std::uint64_t t);
  // A strobe at t after one at `last` keeps the cycle time.
  static bool in_time(std::uint64_t t, std::uint64_t last, std::uint64_t cycle) {
    return last != NEVER && t >= last && t - last >= cycle;
  }
  // Timing checks of one strobe at time t.
  void we_cycle(std::uint64_t t);
  void re_cycle(std::uint64_t t);
  void busy_violation() {
    ++m_counters.busy_violations;
    ++m_counters.timing_violations;
  }

  NandConfig m_config;
  std::shared_ptr<PagePool> m_pool;
  std::vector<PageRef> m_pages;  // by page index; null = erased
  std::vector<std::uint8_t> m_scratch;  // one page
  std::vector<std::uint8_t> m_factory_bad;
  std::vector<FaultState> m_faults;
  Counters m_counters;

  // Command state; first what every data cycle reads, side by side.
  State m_state = State::Idle;
  Output m_output = Output::None;
  bool m_bus8 = true;               // an 8-bit bus
  std::uint32_t m_page_words = 0;   // geometry().page_words()
  std::uint64_t m_busy_until = 0;
  // Times of the last WE and RE strobes (NEVER: none yet).
  std::uint64_t m_last_we = NEVER;
  std::uint64_t m_last_re = NEVER;
  std::uint64_t m_twc = 0, m_trc = 0;  // the timing's tWC and tRC
  std::uint8_t m_addr[8] = {};
  std::uint32_t m_addr_count = 0;
  std::uint32_t m_column = 0;       // next word of the page register
  std::uint32_t m_row = 0;          // latched row of the last read or program
  bool m_row_valid = false;
  std::uint32_t m_pointer = 0;      // small-page area pointer (0x00 / 0x01 / 0x50)
  std::uint32_t m_id_index = 0;
  std::vector<std::uint8_t> m_page_reg;
  bool m_register_holds_data = false;

  // OTP area.
  std::vector<std::uint8_t> m_otp;
  bool m_otp_mode = false;
  std::size_t m_otp_match = 0;

  // Operation state.
  std::uint8_t m_busy_cmd = 0;      // 0x30, 0x10, 0xD0, 0xFF while busy
  bool m_fail = false;
};

}  // namespace nand
