/*
 * Simulates a NAND device at the level of its bus strobes: command, address and data cycles carry
 * a caller-supplied time and drive a state machine around one page register. Address bytes gather
 * in m_addr, and a confirm command (or the last address cycle of a small-page read) starts a read,
 * program or erase. The array or register changes at that moment; the busy time only sets
 * m_busy_until, against which later strobes are compared. An empty slot in m_pages stands for an
 * erased page, so storage is held just for pages with some byte other than 0xFF. Configured faults
 * and factory marks act at fixed points on that path, and raw access, load and dump go around the
 * bus to the same storage.
 */
#include "nand/nand_device.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

namespace nand {

// The names also appear in the constructor's error messages. A value outside the enumeration falls
// out of the switch and gives "?".
const char* to_string(FaultKind kind) {
  switch (kind) {
    case FaultKind::ProgramFail: return "program_fail";
    case FaultKind::EraseFail: return "erase_fail";
    case FaultKind::WearOut: return "wear_out";
    case FaultKind::StuckBusy: return "stuck_busy";
    case FaultKind::WrongId: return "wrong_id";
    case FaultKind::BitFlips: return "bit_flips";
    case FaultKind::StuckBits: return "stuck_bits";
    case FaultKind::MarkAppears: return "mark_appears";
  }
  return "?";
}

namespace {

// Must pass before sizes are derived from the geometry: bytes_per_word divides the bus width by 8,
// and rows are later split by pages_per_block and reduced modulo the page count, so none of these
// may be zero.
void check_geometry(const Geometry& g) {
  if (g.bus_width != 8 && g.bus_width != 16)
    throw std::invalid_argument("nand: bus_width must be 8 or 16, not " + std::to_string(g.bus_width));
  if (g.blocks == 0 || g.pages_per_block == 0 || g.main_words == 0)
    throw std::invalid_argument("nand: blocks, pages_per_block and main_words must be nonzero");
  // At most four row cycles keeps the shifts in decode_address and start_erase within 32 bits: the
  // fourth byte is shifted by 24.
  if (g.column_cycles == 0 || g.column_cycles > 2 || g.row_cycles == 0 || g.row_cycles > 4)
    throw std::invalid_argument("nand: column_cycles must be 1-2 and row_cycles 1-4");
}

}  // namespace

// Throws std::invalid_argument on a configuration that does not fit the device. The order matters:
// geometry check, then buffers, then factory marks, which need m_pages, m_scratch and
// m_factory_bad sized, then the faults, whose marks go on last.
NandDevice::NandDevice(NandConfig config, std::shared_ptr<PagePool> pool)
    : m_config(std::move(config)), m_pool(std::move(pool)) {
  const Geometry& g = geometry();
  check_geometry(g);
  // A pool serves one page size only. Without a pool, or with one of another page size, the device
  // makes its own, so the caller's pool then stays unused.
  if (!m_pool || m_pool->page_bytes() != g.page_bytes()) m_pool = std::make_shared<PagePool>(g.page_bytes());
  m_pages.resize(g.pages());
  // One page of working space shared by the mark writers and start_program. Its contents count
  // only within one such call, so none of them may call another while it still needs the buffer.
  m_scratch.resize(g.page_bytes());
  m_factory_bad.assign(g.blocks, 0);
  m_counters.erases.assign(g.blocks, 0);
  m_counters.programs.assign(g.pages(), 0);
  m_page_reg.assign(g.page_bytes(), 0xFF);
  // These repeat values held in the configuration; a change to how geometry or timing is set has
  // to reach them too.
  m_page_words = g.page_words();
  m_bus8 = g.bus_width == 8;
  m_twc = m_config.timing.tWC_ns;
  m_trc = m_config.timing.tRC_ns;
  if (!m_config.otp.entry.empty()) {
    // Rows are reduced modulo this page count in OTP mode, so zero would divide by zero there.
    if (m_config.otp.pages == 0) throw std::invalid_argument("nand: an OTP area needs at least one page");
    m_otp.assign(std::size_t{m_config.otp.pages} * g.page_bytes(), 0xFF);
  }

  apply_factory_marks();
  for (const Fault& f : m_config.faults) {
    // WrongId has no array address, and StuckBusy uses block and page only when has_block or
    // has_page is set. A StuckBusy address outside the device is accepted here and simply never
    // matches a row.
    const bool addressed = f.kind != FaultKind::WrongId && f.kind != FaultKind::StuckBusy;
    if (addressed && (f.block >= g.blocks || f.page >= g.pages_per_block))
      throw std::invalid_argument(std::string("nand: ") + to_string(f.kind) + " fault at block " +
                                  std::to_string(f.block) + ", page " + std::to_string(f.page) +
                                  " is outside the device");
    if ((f.kind == FaultKind::BitFlips || f.kind == FaultKind::StuckBits) && f.byte >= g.page_bytes())
      throw std::invalid_argument(std::string("nand: ") + to_string(f.kind) + " fault at byte " +
                                  std::to_string(f.byte) + " is past the page's " +
                                  std::to_string(g.page_bytes()) + " bytes");
    // A fault with no `after` name is active at once; the others wait for operation_ended.
    m_faults.push_back({f, f.after.empty()});
  }
  apply_fault_marks();
}

// ---- storage --------------------------------------------------------------

namespace {
bool all_ff(const std::uint8_t* p, std::size_t n) {
  return std::all_of(p, p + n, [](std::uint8_t b) { return b == 0xFF; });
}
}  // namespace

// Sets the contents of one page. Stored pages are replaced, not edited in place, so callers build
// the complete new page first and hand it over.
void NandDevice::store_page(std::uint32_t block, std::uint32_t page, const std::uint8_t* bytes) {
  PageRef& slot = m_pages[page_index(block, page)];
  const std::uint32_t n = geometry().page_bytes();
  // Unchanged contents keep their slot and skip the pool.
  if (slot && std::memcmp(slot.get(), bytes, n) == 0) return;
  // An all-0xFF page gives up its storage and becomes an empty slot, the same state an erase
  // leaves.
  slot = all_ff(bytes, n) ? nullptr : m_pool->intern(bytes);
}

// Tells whether some page of the block holds storage. A page programmed with nothing but 0xFF does
// not count, as store_page leaves its slot empty.
bool NandDevice::block_allocated(std::uint32_t block) const {
  const std::uint32_t ppb = geometry().pages_per_block;
  for (std::uint32_t p = 0; p < ppb; ++p)
    if (m_pages[std::size_t{block} * ppb + p]) return true;
  return false;
}

// Patches a copy of the page, never the storage itself. With mask 0x0F and value 0x05, a stored
// 0xFF reads 0xF5. Where two faults cover the same bits, the later one in the list wins.
void NandDevice::apply_stuck_bits(std::uint32_t block, std::uint32_t page, std::uint8_t* data) const {
  for (const FaultState& s : m_faults) {
    const Fault& f = s.fault;
    if (s.active && f.kind == FaultKind::StuckBits && f.block == block && f.page == page)
      data[f.byte] = static_cast<std::uint8_t>((data[f.byte] & ~f.mask) | (f.value & f.mask));
  }
}

// Contents as the array would give them, stuck bits included, but without the BitFlips faults,
// which start_read adds to the register. `out` must have room for page_bytes().
void NandDevice::page_read_raw(std::uint32_t block, std::uint32_t page, std::uint8_t* out) const {
  const std::uint8_t* p = page_storage(block, page);
  if (p) std::memcpy(out, p, geometry().page_bytes());
  else std::memset(out, 0xFF, geometry().page_bytes());
  apply_stuck_bits(block, page, out);
}

void NandDevice::page_write_raw(std::uint32_t block, std::uint32_t page, const std::uint8_t* data) {
  store_page(block, page, data);
}

// Copies the whole page to get one byte, so it suits spot checks rather than loops. An offset past
// the page throws std::out_of_range from at().
std::uint8_t NandDevice::byte_at(std::uint32_t block, std::uint32_t page, std::uint32_t offset) const {
  std::vector<std::uint8_t> buf(geometry().page_bytes());
  page_read_raw(block, page, buf.data());
  return buf.at(offset);
}

std::uint32_t NandDevice::blocks_allocated() const {
  std::uint32_t n = 0;
  for (std::uint32_t b = 0; b < geometry().blocks; ++b) n += block_allocated(b) ? 1 : 0;
  return n;
}

// Widened to 64 bits before multiplying, as large geometries pass 4 GiB. The defaults give 65536
// pages of 2112 bytes, 138412032 bytes.
std::uint64_t NandDevice::dump_size() const { return std::uint64_t{geometry().pages()} * geometry().page_bytes(); }

// Pages follow each other in block order, data then spare, the layout load() expects. Erased pages
// come out as 0xFF and stuck bits show as they read.
std::vector<std::uint8_t> NandDevice::dump() const {
  const Geometry& g = geometry();
  std::vector<std::uint8_t> out(dump_size());
  for (std::uint32_t b = 0; b < g.blocks; ++b)
    for (std::uint32_t p = 0; p < g.pages_per_block; ++p)
      page_read_raw(b, p, out.data() + std::uint64_t{page_index(b, p)} * g.page_bytes());
  return out;
}

// Writes the factory bad-block marks into storage. They stand on top of any
// earlier contents, as a factory mark is part of the device, not of a dump.
void NandDevice::apply_factory_marks() {
  const Geometry& g = geometry();
  // In bytes, not bus words: 2048 for the default 8-bit part, and also 2048 for 1024 main words on
  // a 16-bit bus.
  const std::uint32_t spare_start = g.main_words * g.bytes_per_word();
  for (const BadBlockMark& m : m_config.bad_blocks) {
    if (m.block >= g.blocks)
      throw std::invalid_argument("nand: bad block " + std::to_string(m.block) + " is past the last block " +
                                  std::to_string(g.blocks - 1));
    m_factory_bad[m.block] = 1;
    for (std::uint32_t page : m.pages) {
      if (page < g.pages_per_block) {
        // The page is copied out first so that bytes outside the mark keep their contents. For an
        // erased page the mark ends up alone among 0xFF bytes.
        const std::uint8_t* p = page_storage(m.block, page);
        if (p) std::memcpy(m_scratch.data(), p, g.page_bytes());
        else std::memset(m_scratch.data(), 0xFF, g.page_bytes());
      }
      for (std::uint32_t byte : m.bytes) {
        if (page >= g.pages_per_block || spare_start + byte >= g.page_bytes())
          throw std::invalid_argument("nand: bad block mark of block " + std::to_string(m.block) +
                                      " at page " + std::to_string(page) + ", spare byte " +
                                      std::to_string(byte) + " is outside the page");
        m_scratch[spare_start + byte] = m.value;
      }
      if (page < g.pages_per_block) store_page(m.block, page, m_scratch.data());
    }
  }
}

// Replaces the whole array; the size must match dump_size() exactly or nothing is changed. Both
// kinds of marks are written again afterwards, so a factory mark that an erase had cleared is back
// after a load, as is its block's entry in m_factory_bad.
void NandDevice::load(const std::uint8_t* data, std::uint64_t size) {
  if (size != dump_size())
    throw std::invalid_argument("nand: device contents must be " + std::to_string(dump_size()) +
                                " bytes (" + std::to_string(geometry().page_bytes()) + " per page), not " +
                                std::to_string(size));
  const Geometry& g = geometry();
  for (std::uint32_t b = 0; b < g.blocks; ++b)
    for (std::uint32_t p = 0; p < g.pages_per_block; ++p)
      store_page(b, p, data + std::uint64_t{page_index(b, p)} * g.page_bytes());
  apply_factory_marks();
  apply_fault_marks();
}

// ---- faults ---------------------------------------------------------------

bool NandDevice::fault_active(FaultKind kind, std::uint32_t block, std::uint32_t page) const {
  for (const FaultState& s : m_faults)
    if (s.active && s.fault.kind == kind && s.fault.block == block &&
        (kind != FaultKind::ProgramFail || s.fault.page == page))
      return true;
  return false;
}

// Zeroes the first spare byte of the page and keeps the rest. This is ordinary storage, so a later
// successful erase of the block removes the mark.
void NandDevice::apply_mark(const Fault& f) {
  const Geometry& g = geometry();
  const std::uint8_t* p = page_storage(f.block, f.page);
  if (p) std::memcpy(m_scratch.data(), p, g.page_bytes());
  else std::memset(m_scratch.data(), 0xFF, g.page_bytes());
  m_scratch[g.main_words * g.bytes_per_word()] = 0x00;
  store_page(f.block, f.page, m_scratch.data());
}

// Marks that have appeared stand on top of loaded contents like the factory
// marks: the fault is in the device, not in the dump.
void NandDevice::apply_fault_marks() {
  for (const FaultState& s : m_faults)
    if (s.active && s.fault.kind == FaultKind::MarkAppears) apply_mark(s.fault);
}

// Switches on the faults waiting for this operation name. Each is switched on once: when the same
// name ends again, the fault is skipped and its mark is not written a second time.
void NandDevice::operation_ended(std::string_view operation) {
  for (FaultState& s : m_faults) {
    if (s.active || s.fault.after != operation) continue;
    s.active = true;
    if (s.fault.kind == FaultKind::MarkAppears) apply_mark(s.fault);
  }
}

// ---- pins -----------------------------------------------------------------

std::uint8_t NandDevice::status() const {
  // Ready is judged by the caller's time in read_data; here "now" is unknown,
  // so status() answers the state after the running operation has ended.
  return static_cast<std::uint8_t>(STATUS_NOT_PROTECTED | STATUS_READY | STATUS_ARRAY_READY | (m_fail ? STATUS_FAIL : 0));
}

// Starts a busy period, which ends at t + duration exactly: a strobe at that time is already
// accepted. `cmd` is the code StuckBusy faults are matched against and the one reset() later uses
// to choose its duration.
void NandDevice::set_busy(std::uint64_t t, std::uint64_t duration, std::uint8_t cmd, std::uint32_t row, bool has_row) {
  m_busy_cmd = cmd;
  if (m_busy_until == NEVER) return;  // a stuck device stays stuck
  const std::uint32_t ppb = geometry().pages_per_block;
  for (const FaultState& s : m_faults) {
    const Fault& f = s.fault;
    if (!s.active || f.kind != FaultKind::StuckBusy || f.command != cmd) continue;
    // A fault limited to a block or page cannot match a command without a row, such as a reset.
    // With 64 pages per block, row 65 is block 1, page 1.
    if (f.has_block && (!has_row || row / ppb != f.block)) continue;
    if (f.has_page && (!has_row || row % ppb != f.page)) continue;
    m_busy_until = NEVER;
    return;
  }
  m_busy_until = t + duration;
}

// Splits the gathered bytes into column and row, low byte first. With two column cycles, 0x34 0x02
// 0x41 0x00 gives column 0x0234 and row 0x41, that is block 1, page 1 at 64 pages per block.
// Missing cycles read as zero, and a row past the end wraps around.
void NandDevice::decode_address(std::uint32_t& column, std::uint32_t& row) const {
  const Geometry& g = geometry();
  column = 0;
  row = 0;
  std::uint32_t i = 0;
  for (; i < g.column_cycles && i < m_addr_count; ++i) column |= std::uint32_t{m_addr[i]} << (8 * i);
  for (std::uint32_t k = 0; i < m_addr_count && k < g.row_cycles; ++i, ++k) row |= std::uint32_t{m_addr[i]} << (8 * k);
  row %= g.pages();
}

// A strobe sooner than the cycle time after the one before it (or before
// it: a strobe dated earlier than the last one) breaks the cycle time.
void NandDevice::we_cycle(std::uint64_t t) {
  if (m_last_we != NEVER && !in_time(t, m_last_we, m_config.timing.tWC_ns)) {
    ++m_counters.we_cycle_violations;
    ++m_counters.timing_violations;
  }
  m_last_we = t;
}

void NandDevice::re_cycle(std::uint64_t t) {
  if (m_last_re != NEVER && !in_time(t, m_last_re, m_config.timing.tRC_ns)) {
    ++m_counters.re_cycle_violations;
    ++m_counters.timing_violations;
  }
  m_last_re = t;
}

// Each accepted command either prepares the next phase or starts an operation. A `break` from the
// switch means this part does not know the command and counts it as unknown; a known command in
// the wrong state goes to out_of_order and leaves the state as it was.
void NandDevice::command(std::uint8_t cmd, std::uint64_t t) {
  ++m_counters.command_strobes;
  we_cycle(t);
  const Geometry& g = geometry();
  const bool busy = t < m_busy_until;
  // While busy only status and reset get through. The refused strobe still counts and still sets
  // the time for the next cycle check.
  if (busy && cmd != 0x70 && cmd != 0xFF) {
    busy_violation();
    out_of_order();
    return;
  }
  // The OTP entry sequence: its bytes are taken as they come; a sequence
  // broken off leaves its bytes unknown.
  const std::vector<std::uint8_t>& entry = m_config.otp.entry;
  if (!entry.empty() && !m_otp_mode) {
    if (cmd == entry[m_otp_match]) {
      if (++m_otp_match == entry.size()) {
        m_otp_mode = true;
        m_otp_match = 0;
      }
      return;
    }
    m_counters.unknown_commands += m_otp_match;
    m_otp_match = 0;
  }
  switch (cmd) {
    case 0xFF:
      m_otp_mode = false;
      reset(t);
      return;
    case 0x70:
      // Status is answered in every state and leaves the command state alone,
      // so a later confirm or a return to data output still fits.
      m_output = Output::Status;
      return;
    case 0x00:
    case 0x01:
    case 0x50:
      if (cmd != 0x00 && g.large_page()) break;
      // Start column of the area to address: for 512 main words 0, 256 or 512. It stays in force
      // across a following 0x80, so the same pointer commands also place small-page program data.
      m_pointer = cmd == 0x00 ? 0 : cmd == 0x01 ? g.main_words / 2 : g.main_words;
      m_state = State::ReadAddress;
      m_addr_count = 0;
      // Without a following address this is the return to data output after
      // status polls.
      if (m_register_holds_data) m_output = Output::Data;
      return;
    case 0x30:
      if (!g.large_page()) break;
      // Without new address cycles the last decoded row is read again, which needs a row to have
      // been decoded before.
      if (m_state != State::ReadAddress || (m_addr_count == 0 && !m_row_valid)) {
        out_of_order();
        return;
      }
      start_read(t);
      return;
    case 0x80:
      m_state = State::ProgramAddress;
      m_addr_count = 0;
      m_output = Output::None;
      // Columns that get no data stay 0xFF, and ANDing with 0xFF leaves the stored bits alone;
      // this is what makes partial page programs work.
      std::fill(m_page_reg.begin(), m_page_reg.end(), 0xFF);
      m_register_holds_data = false;
      return;
    case 0x85:
      if (!g.large_page()) break;
      if (m_state != State::ProgramData && m_state != State::ProgramAddress) {
        out_of_order();
        return;
      }
      // The full address must be decoded now, because the new column bytes overwrite m_addr. After
      // data has been written this was already done by write_cycle.
      if (m_state == State::ProgramAddress) {
        decode_address(m_column, m_row);
        m_row_valid = true;
      }
      m_state = State::ColumnChange;
      m_addr_count = 0;
      return;
    case 0x10:
      if (m_state != State::ProgramData && m_state != State::ProgramAddress) {
        out_of_order();
        return;
      }
      start_program(t);
      return;
    case 0x60:
      m_state = State::EraseAddress;
      m_addr_count = 0;
      m_output = Output::None;
      return;
    case 0xD0:
      if (m_state != State::EraseAddress || m_addr_count == 0) {
        out_of_order();
        return;
      }
      start_erase(t);
      return;
    case 0x90:
      m_state = State::IdAddress;
      m_addr_count = 0;
      m_output = Output::None;
      return;
    case 0x05:
      if (!g.large_page()) break;
      if (!m_register_holds_data) {
        out_of_order();
        return;
      }
      m_state = State::RandomOutAddress;
      m_addr_count = 0;
      return;
    case 0xE0:
      if (!g.large_page()) break;
      if (m_state != State::RandomOutAddress) {
        out_of_order();
        return;
      }
      m_column = 0;
      // Only the column is taken. decode_address would also set the row to zero and lose track of
      // the page in the register.
      for (std::uint32_t i = 0; i < g.column_cycles && i < m_addr_count; ++i) m_column |= std::uint32_t{m_addr[i]} << (8 * i);
      m_output = Output::Data;
      m_state = State::Idle;
      return;
    default:
      break;
  }
  ++m_counters.unknown_commands;
}

void NandDevice::address(std::uint8_t byte, std::uint64_t t) {
  ++m_counters.address_strobes;
  we_cycle(t);
  const Geometry& g = geometry();
  if (t < m_busy_until) {
    busy_violation();
    out_of_order();
    return;
  }
  switch (m_state) {
    case State::IdAddress:
      // Identification takes one address cycle. Its value does not affect the bytes returned; it
      // just opens the output at index 0.
      if (m_addr_count != 0) {
        out_of_order();
        return;
      }
      m_addr[m_addr_count++] = byte;
      m_output = Output::Id;
      m_id_index = 0;
      return;
    case State::ReadAddress:
    case State::ProgramAddress:
    case State::EraseAddress:
    case State::ColumnChange:
    case State::RandomOutAddress: {
      // With the default geometry: 2 cycles for an erase, 2 for a column change, 4 for a read or
      // program. Further cycles are refused, which also keeps m_addr from being overrun.
      const std::uint32_t limit = m_state == State::EraseAddress ? g.row_cycles
                                  : (m_state == State::ColumnChange || m_state == State::RandomOutAddress)
                                      ? g.column_cycles
                                      : g.column_cycles + g.row_cycles;
      if (m_addr_count >= limit) {
        out_of_order();
        return;
      }
      // An erase takes row cycles only: keep them where decode_address
      // expects rows.
      if (m_state == State::EraseAddress) {
        m_addr[g.column_cycles + m_addr_count] = byte;
        ++m_addr_count;
      } else {
        m_addr[m_addr_count++] = byte;
      }
      if (m_state == State::ReadAddress && !g.large_page() && m_addr_count == limit) start_read(t);
      return;
    }
    default:
      out_of_order();
      return;
  }
}

// The first data cycle after an address settles the column and row, so the address bytes are
// needed until then. A short program address is reported but still used, with its missing bytes as
// zero.
void NandDevice::write_cycle(std::uint16_t word, std::uint64_t t) {
  ++m_counters.data_in_strobes;
  we_cycle(t);
  const Geometry& g = geometry();
  if (t < m_busy_until) {
    busy_violation();
    out_of_order();
    return;
  }
  if (m_state == State::ProgramAddress) {
    if (m_addr_count != g.column_cycles + g.row_cycles) out_of_order();
    decode_address(m_column, m_row);
    m_column += m_pointer;
    m_row_valid = true;
    m_state = State::ProgramData;
  } else if (m_state == State::ColumnChange) {
    m_column = 0;
    for (std::uint32_t i = 0; i < g.column_cycles && i < m_addr_count; ++i) m_column |= std::uint32_t{m_addr[i]} << (8 * i);
    m_state = State::ProgramData;
  }
  if (m_state != State::ProgramData) {
    out_of_order();
    return;
  }
  // Words past the last column fall off the register, as on the device.
  if (m_column < g.page_words()) {
    if (g.bus_width == 8) {
      m_page_reg[m_column] = static_cast<std::uint8_t>(word);
    } else {
      // The register holds 16-bit words high byte first: 0x1234 is stored as 0x12, 0x34.
      // register_word and both run functions rely on the same order.
      m_page_reg[2 * m_column] = static_cast<std::uint8_t>(word >> 8);
      m_page_reg[2 * m_column + 1] = static_cast<std::uint8_t>(word);
    }
  }
  ++m_column;
}

std::uint16_t NandDevice::register_word(std::uint32_t column) const {
  if (geometry().bus_width == 8) return m_page_reg[column];
  return static_cast<std::uint16_t>(m_page_reg[2 * column] << 8 | m_page_reg[2 * column + 1]);
}

// What comes out depends on m_output, chosen by the last command or address cycle. Status and
// identification are answered while busy; register data is not, and such a read returns blank
// without moving the column.
std::uint16_t NandDevice::read_cycle(std::uint64_t t) {
  ++m_counters.data_out_strobes;
  re_cycle(t);
  const Geometry& g = geometry();
  const std::uint16_t blank = g.bus_width == 8 ? 0xFF : 0xFFFF;
  switch (m_output) {
    case Output::Status: {
      std::uint8_t s = status();
      // m_fail is set when the operation starts, so polling only has to hide the two ready bits
      // until the busy time is over.
      if (t < m_busy_until) s = static_cast<std::uint8_t>(s & ~(STATUS_READY | STATUS_ARRAY_READY));
      return s;
    }
    case Output::Id: {
      std::uint32_t i = m_id_index++;
      std::uint16_t v = 0xFF;
      if (i == 0) v = m_config.maker_id;
      else if (i == 1) v = m_config.device_id;
      else if (i - 2 < m_config.extra_ids.size()) v = m_config.extra_ids[i - 2];
      // Compared with the running byte index, so a fault can also change a byte past the
      // configured ones, which otherwise reads 0xFF.
      for (const FaultState& s : m_faults)
        if (s.active && s.fault.kind == FaultKind::WrongId && s.fault.byte == i) v = s.fault.value;
      return v;
    }
    case Output::Data:
      if (t < m_busy_until) {
        ++m_counters.reads_while_busy;
        busy_violation();
        return blank;
      }
      if (m_column >= g.page_words()) {
        ++m_column;
        return blank;
      }
      return register_word(m_column++);
    case Output::None:
      break;
  }
  out_of_order();
  return blank;
}

// A run of cycles one `cycle` apart: the first goes through the single-cycle
// path (state changes, busy), the rest are alike (the device is not busy any
// more and stays in the same state), so they are counted and moved at once.
void NandDevice::write_data_run(const std::uint8_t* words, std::uint32_t n, std::uint64_t t, std::uint64_t cycle) {
  const Geometry& g = geometry();
  const std::uint32_t bpw = g.bytes_per_word();
  auto word = [&](std::uint32_t k) {
    return bpw == 1 ? words[k] : static_cast<std::uint16_t>(words[2 * k] << 8 | words[2 * k + 1]);
  };
  const bool fits = m_state == State::ProgramAddress || m_state == State::ColumnChange || m_state == State::ProgramData;
  if (n == 0) return;
  if (!fits || t < m_busy_until) {
    for (std::uint32_t k = 0; k < n; ++k) write_data(word(k), t + k * cycle);
    return;
  }
  write_data(word(0), t);
  if (n == 1) return;
  if (m_state != State::ProgramData) {  // the first cycle did not open the data phase
    for (std::uint32_t k = 1; k < n; ++k) write_data(word(k), t + k * cycle);
    return;
  }
  const std::uint32_t rest = n - 1;
  m_counters.data_in_strobes += rest;
  if (cycle < m_config.timing.tWC_ns) {
    m_counters.we_cycle_violations += rest;
    m_counters.timing_violations += rest;
  }
  m_last_we = t + std::uint64_t{rest} * cycle;
  // Guards the unsigned subtraction below, which would wrap once the column is past the page. With
  // 2112 words, column 2110 and 10 words left, 2 are copied and the column still moves on by 10,
  // as with single cycles.
  if (m_column < g.page_words()) {
    const std::uint32_t take = std::min(rest, g.page_words() - m_column);
    std::memcpy(m_page_reg.data() + std::size_t{m_column} * bpw, words + bpw, std::size_t{take} * bpw);
  }
  m_column += rest;
}

void NandDevice::read_data_run(std::uint8_t* out, std::uint32_t n, std::uint64_t t, std::uint64_t cycle) {
  const Geometry& g = geometry();
  const std::uint32_t bpw = g.bytes_per_word();
  auto put = [&](std::uint32_t k, std::uint16_t v) {
    if (bpw == 1) {
      out[k] = static_cast<std::uint8_t>(v);
    } else {
      out[2 * k] = static_cast<std::uint8_t>(v >> 8);
      out[2 * k + 1] = static_cast<std::uint8_t>(v);
    }
  };
  if (n == 0) return;
  if (m_output != Output::Data || t < m_busy_until) {
    for (std::uint32_t k = 0; k < n; ++k) put(k, read_data(t + k * cycle));
    return;
  }
  put(0, read_data(t));
  const std::uint32_t rest = n - 1;
  m_counters.data_out_strobes += rest;
  if (rest != 0 && cycle < m_config.timing.tRC_ns) {
    m_counters.re_cycle_violations += rest;
    m_counters.timing_violations += rest;
  }
  if (rest != 0) m_last_re = t + std::uint64_t{rest} * cycle;
  // k counts the words delivered so far. Reading 5 words from column 2110 of 2112 gives one from
  // read_data, one from the copy and three blank ones, and leaves the column at 2115.
  std::uint32_t k = 1;
  if (m_column < g.page_words()) {
    const std::uint32_t take = std::min(rest, g.page_words() - m_column);
    std::memcpy(out + bpw, m_page_reg.data() + std::size_t{m_column} * bpw, std::size_t{take} * bpw);
    m_column += take;
    k += take;
  }
  // Past the last column: blank words.
  if (k < n) {
    std::memset(out + std::size_t{k} * bpw, 0xFF, std::size_t{n - k} * bpw);
    m_column += n - k;
  }
}

// ---- operations -----------------------------------------------------------

void NandDevice::start_read(std::uint64_t t) {
  const Geometry& g = geometry();
  if (m_addr_count > 0) {
    if (m_addr_count != g.column_cycles + g.row_cycles) out_of_order();
    decode_address(m_column, m_row);
    m_column += m_pointer;
    m_row_valid = true;
  }
  const std::uint32_t block = m_row / g.pages_per_block;
  const std::uint32_t page = m_row % g.pages_per_block;
  if (m_otp_mode) {
    // OTP reads bypass the array faults: neither stuck bits nor bit flips apply there.
    otp_page_read(m_row % m_config.otp.pages, m_page_reg.data());
    m_register_holds_data = true;
    m_output = Output::Data;
    m_state = State::Idle;
    set_busy(t, m_config.timing.tR_ns, 0x30, m_row, true);
    return;
  }
  page_read_raw(block, page, m_page_reg.data());
  for (const FaultState& s : m_faults) {
    const Fault& f = s.fault;
    if (s.active && f.kind == FaultKind::BitFlips && f.block == block && f.page == page) {
      // Limited to 8 because the fault covers one byte. With 3 bits the mask is 0x07, so 0xF0
      // reads 0xF7. Storage stays untouched, so each read starts from the same byte and gives the
      // same flips.
      const std::uint32_t bits = std::min<std::uint32_t>(f.bits, 8);
      m_page_reg[f.byte] ^= static_cast<std::uint8_t>((1u << bits) - 1);
    }
  }
  m_register_holds_data = true;
  m_output = Output::Data;
  m_state = State::Idle;
  set_busy(t, m_config.timing.tR_ns, 0x30, m_row, true);
}

void NandDevice::start_program(std::uint64_t t) {
  const Geometry& g = geometry();
  // Confirmed without data: the address is still undecoded and the register is all 0xFF. The
  // program is counted, but the stored page does not change.
  if (m_state == State::ProgramAddress) {
    decode_address(m_column, m_row);
    m_row_valid = true;
  }
  const std::uint32_t block = m_row / g.pages_per_block;
  const std::uint32_t page = m_row % g.pages_per_block;
  if (m_otp_mode) {
    std::uint8_t* p = m_otp.data() + std::size_t{m_row % m_config.otp.pages} * g.page_bytes();
    for (std::uint32_t i = 0; i < g.page_bytes(); ++i) p[i] &= m_page_reg[i];
    m_fail = false;
    m_state = State::Idle;
    m_output = Output::None;
    set_busy(t, m_config.timing.tPROG_ns, 0x10, m_row, true);
    return;
  }
  ++m_counters.programs[page_index(block, page)];
  m_fail = fault_active(FaultKind::ProgramFail, block, page);
  if (!m_fail) {
    // Programming only clears bits; an erased page takes the register as it
    // is, and a page the register does not change stays as stored.
    if (const std::uint8_t* old = page_storage(block, page)) {
      // Stored 0xF0 programmed with 0x3C becomes 0x30. Bits already 0 stay 0 until the block is
      // erased.
      for (std::uint32_t i = 0; i < g.page_bytes(); ++i) m_scratch[i] = old[i] & m_page_reg[i];
      store_page(block, page, m_scratch.data());
    } else {
      store_page(block, page, m_page_reg.data());
    }
  }
  m_state = State::Idle;
  m_output = Output::None;
  set_busy(t, m_config.timing.tPROG_ns, 0x10, m_row, true);
}

void NandDevice::start_erase(std::uint64_t t) {
  const Geometry& g = geometry();
  std::uint32_t row = 0;
  // address() put the row bytes behind the column positions and counted only the rows, so
  // decode_address would misread them; the row is put together here. Its page part does not matter
  // for the erase itself.
  for (std::uint32_t k = 0; k < m_addr_count; ++k) row |= std::uint32_t{m_addr[g.column_cycles + k]} << (8 * k);
  if (m_addr_count != g.row_cycles) out_of_order();
  row %= g.pages();
  const std::uint32_t block = row / g.pages_per_block;
  if (m_otp_mode) {
    // The OTP area cannot be erased.
    out_of_order();
    m_fail = true;
    m_state = State::Idle;
    m_output = Output::None;
    set_busy(t, m_config.timing.tBERS_ns, 0xD0, row, true);
    return;
  }
  // Failed erases count as well. A WearOut fault with erases = 3 lets two erases through and fails
  // from the third on.
  const std::uint32_t n = ++m_counters.erases[block];
  bool fail = fault_active(FaultKind::EraseFail, block, 0);
  for (const FaultState& s : m_faults)
    if (s.active && s.fault.kind == FaultKind::WearOut && s.fault.block == block && n >= s.fault.erases) fail = true;
  if (m_factory_bad[block] && m_config.bad_block_erase == BadBlockErase::Fails) fail = true;
  m_fail = fail;
  if (!fail) {
    for (std::uint32_t p = 0; p < g.pages_per_block; ++p) m_pages[page_index(block, p)].reset();
    // Reached for a factory-marked block only under ClearsMark. From here on the block is treated
    // as an ordinary one until the marks are applied again.
    m_factory_bad[block] = 0;
  }
  m_state = State::Idle;
  m_output = Output::None;
  set_busy(t, m_config.timing.tBERS_ns, 0xD0, row, true);
}

// Aborting takes longest during an erase. The duration has to be chosen before set_busy, which
// overwrites both m_busy_cmd and m_busy_until. Array changes of the interrupted operation were
// made when it started and are not undone.
void NandDevice::reset(std::uint64_t t) {
  const Timing& tm = m_config.timing;
  std::uint64_t d = tm.tRST_ns;
  if (t < m_busy_until) d = m_busy_cmd == 0x10 ? tm.tRST_prog_ns : m_busy_cmd == 0xD0 ? tm.tRST_erase_ns : tm.tRST_ns;
  m_state = State::Idle;
  m_output = Output::None;
  m_addr_count = 0;
  m_fail = false;
  set_busy(t, d, 0xFF, 0, false);
}

// Out-of-range pages read blank; the caller here already reduces the row modulo the area's page
// count.
void NandDevice::otp_page_read(std::uint32_t page, std::uint8_t* out) const {
  const std::uint32_t n = geometry().page_bytes();
  if (page >= m_config.otp.pages) {
    std::memset(out, 0xFF, n);
    return;
  }
  std::memcpy(out, m_otp.data() + std::size_t{page} * n, n);
}

// Clears the interface state but keeps the array, the OTP contents and the counters. With
// m_register_holds_data cleared, a bare 0x00 no longer returns to data output and 0x05 is refused
// until the next read.
void NandDevice::power_cycle() {
  m_otp_mode = false;
  m_otp_match = 0;
  m_state = State::Idle;
  m_output = Output::None;
  m_addr_count = 0;
  m_fail = false;
  m_register_holds_data = false;
  // A running operation ends at once, but a device stuck busy by a fault stays stuck even through
  // a power cycle.
  if (m_busy_until != NEVER) m_busy_until = 0;
}

}  // namespace nand
