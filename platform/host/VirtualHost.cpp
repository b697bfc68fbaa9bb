/*
 * Implements the host side of the module interface on one in-memory image window and two per-block
 * flag sets, logging calls and misuse as it goes. The constructor fills the window and sets;
 * operations then read and change them through the flag, image and stream calls. The stream is no
 * separate copy: reads are mapped through a list of program-set blocks back into the window.
 * Socket calls change separate failed and switched-off masks, whose combination is written to the
 * socket control register. Bad arguments are mostly noted as problem texts and answered with a
 * harmless value, while ExceptionThrow records the error and unwinds to the caller.
 */
#include "VirtualHost.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "board/board.h"
#include "bus.h"
#include "fpga/fpga_map.h"

namespace host {

namespace {

// Freed MemBufGet buffers kept back so that a second free of the same
// address is recognised (the allocator could otherwise hand it out again).
constexpr std::size_t QUARANTINE_BUFFERS = 4096;
// Second limit beside the buffer count, 67,108,864 bytes; MemBufFree releases the oldest buffers
// until both limits hold.
constexpr u64 QUARANTINE_BYTES = 64ull << 20;
// Fresh host buffers hold this, so a module reading memory it never wrote
// sees a recognisable value rather than zeros.
constexpr u8 FRESH_BUFFER_FILL = 0xCC;
// Highest register id HWRegAddrGet answers (fpga_map keeps ids below this
// clear of the other host windows).
constexpr u32 HWREG_ID_LIMIT = 64;

// The longest result is "0x", 16 digits and the terminating NUL, 19 bytes, so the 24-byte buffer
// fits every u64.
std::string hex(u64 v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(v));
  return buf;
}

}  // namespace

VirtualHost::VirtualHost(HostConfig config) : m_config(std::move(config)) {
  // Widening the first factor makes the whole product 64-bit. The default geometry gives 1024 * 64
  // * 2112 = 138,412,032 bytes.
  const u64 window_bytes =
      u64(m_config.image_blocks) * m_config.pages_per_block * m_config.page_bytes;
  // The image moves into the window (no second copy), padded with 0xFF or
  // cut to the window.
  const u64 image_bytes = m_config.image.size();
  // The image's own size must be taken before this move, because afterwards neither the emptied
  // vector nor the padded window can tell it.
  m_window = std::move(m_config.image);
  m_window.resize(window_bytes, 0xFF);
  m_window.shrink_to_fit();

  // A missing list sets every flag, while a list that is present but empty sets none. Listed
  // blocks beyond the device are reported and skipped, so the set keeps exactly image_blocks
  // entries; duplicates do no harm.
  auto fill_set = [&](std::vector<bool>& set, const std::optional<std::vector<u32>>& blocks) {
    set.assign(m_config.image_blocks, !blocks.has_value());
    if (!blocks) return;
    for (u32 b : *blocks) {
      if (b < set.size()) set[b] = true;
      else problem("block set: block " + std::to_string(b) + " beyond the device's " +
                   std::to_string(set.size()) + " blocks");
    }
  };
  fill_set(m_erase_set, m_config.erase_blocks);
  fill_set(m_program_set, m_config.program_blocks);

  m_job_info = m_config.job_info;
  // Written after the job's own texts are copied, so the measured size replaces any text the job
  // supplied under this index.
  m_job_info[JOB_INFO_IMAGE_SIZE] = std::to_string(image_bytes);
  m_config.image = {};

  m_config.selected_sockets &= 0xF;
  // Needs the program set filled above. Without it the block list would be empty, and so would the
  // stream, until the first QUERY or SEEK rebuilt it.
  build_stream();
  write_socket_mask();
}

VirtualHost::~VirtualHost() = default;

void VirtualHost::problem(std::string text) { m_problems.push_back(std::move(text)); }

// ---------------------------------------------------------------- supplies and pins

void VirtualHost::record_pin(PinRecord rec) {
  m_pin_log.push_back(std::move(rec));
  // The listener gets a reference to the newest log entry. A later record can reallocate the
  // vector, so a listener that needs the data afterwards must copy it.
  if (m_pin_listener) m_pin_listener(m_pin_log.back());
}

void VirtualHost::set_pin_listener(std::function<void(const PinRecord&)> listener) {
  m_pin_listener = std::move(listener);
}

void VirtualHost::Supply1Set(u16 value, u32 settle) {
  m_supply[0] = value;
  record_pin({"Supply1Set", {value, settle}});
}

void VirtualHost::Supply2Set(u16 value, u32 settle) {
  m_supply[1] = value;
  record_pin({"Supply2Set", {value, settle}});
}

void VirtualHost::Supply3Set(u16 value, u32 settle) {
  m_supply[2] = value;
  record_pin({"Supply3Set", {value, settle}});
}

void VirtualHost::PinLevelSet(u32 pin, u32 level, u32 a, u32 b) {
  record_pin({"PinLevelSet", {pin, level, a, b}});
}

void VirtualHost::PinModeSet(u32 pin, u32 mode, u32 idle_level) {
  record_pin({"PinModeSet", {pin, mode, idle_level}});
}

void VirtualHost::BusPinsSet(u32 width, u32 we, u32 oe, u32 ale, u32 cle) {
  record_pin({"BusPinsSet", {width, we, oe, ale, cle}});
}

void VirtualHost::HWOptionSet(u32 value) { record_pin({"HWOptionSet", {value}}); }

void VirtualHost::PinDriversEnable(u32 on) { record_pin({"PinDriversEnable", {on}}); }

void VirtualHost::ReadPhaseNotify(u32 phase) { record_pin({"ReadPhaseNotify", {phase}}); }

void VirtualHost::BadBlockScanNotify(u32 phase) {
  record_pin({"BadBlockScanNotify", {phase}});
}

bool VirtualHost::PinValidChk(u32) { return true; }

bool VirtualHost::ByteOrderGet(u32) { return m_config.byte_order; }

// ---------------------------------------------------------------- time and aborts

u32 VirtualHost::SysEvtChk() {
  // The poll is counted and the listener runs before the abort decision, so a listener sees the
  // poll that delivers the stop as well.
  ++m_polls_total;
  if (m_poll_listener) m_poll_listener();
  // This tests whether a limit is present, not its value: a limit of 0 aborts on the first counted
  // poll. With a limit of 3, polls 1 to 3 answer 0 and the fourth answers 1. When an operation is
  // named, polls made outside it are not counted.
  if (!m_config.abort_after_polls) return 0;
  bool abort = false;
  if (m_config.abort_operation.empty())
    abort = m_polls_total > *m_config.abort_after_polls;
  else if (m_operation == m_config.abort_operation)
    abort = ++m_polls_in_op > *m_config.abort_after_polls;
  if (abort) m_abort_delivered = true;
  return abort ? 1 : 0;
}

// Moves the simulated clock on instead of waiting. The count is widened first because 5,000,000 us
// is already 5,000,000,000 ns, more than 32 bits hold.
void VirtualHost::DelayUs(u32 count) { simclock::advance_ns(u64(count) * 1000); }

void VirtualHost::DelayMs(u32 count) { simclock::advance_ns(u64(count) * 1000000); }

// An empty name marks the gap between operations: the name, code and per-operation poll count
// change, but the start time and reached blocks stay those of the last operation.
void VirtualHost::begin_operation(const std::string& name, u32 op_code) {
  m_operation = name;
  m_current_op = op_code;
  m_polls_in_op = 0;
  // Between operations the last one's progress stays readable.
  if (name.empty()) return;
  m_blocks_reached = 0;
  m_op_start_ns = simclock::now_ns();
}

void VirtualHost::set_poll_listener(std::function<void()> listener) { m_poll_listener = std::move(listener); }

// ---------------------------------------------------------------- addresses

u32 VirtualHost::DevBaseAddrGet() { return fpga_map::DEV_BASE; }
u32 VirtualHost::GangSktBaseAddrGet() { return fpga_map::GANG_DATA; }
u32 VirtualHost::GangCmpAddrGet() { return fpga_map::GANG_CMP; }
u32 VirtualHost::CmpMaskAddrGet() { return fpga_map::CMP_MASK; }
u32 VirtualHost::SingleSktBaseAddrGet() { return fpga_map::SINGLE_DATA; }

u32 VirtualHost::HWRegAddrGet(u32 id) {
  if (id < HWREG_ID_LIMIT) return fpga_map::hwreg(id);
  problem("HWRegAddrGet: unknown register id " + std::to_string(id));
  return 0;
}

// ---------------------------------------------------------------- job information

const char* VirtualHost::JobInfoGet(u32 index) {
  // Unknown indices answer an empty text, never null.
  return m_job_info[index].c_str();
}

u32 VirtualHost::JobTypeGet() { return m_config.job_type; }

// Hands out the address of the live member, so a pointer the module keeps also shows the codes set
// by later begin_operation calls.
u32* VirtualHost::CurrentOpGet() { return &m_current_op; }

// ---------------------------------------------------------------- sockets

u8 VirtualHost::enabled_sockets() const {
  // The three masks stay separate so that switching a socket back on cannot undo a failure or
  // select a socket the job left out.
  return m_config.selected_sockets & ~m_failed & ~m_switched_off & 0xF;
}

void VirtualHost::write_socket_mask() {
  const u32 addr = fpga_map::hwreg(HWREG_SOCKET_CTRL);
  // Only bits 12-15 are replaced; the other register bits are read back and kept. With 0x0123 in
  // the register and sockets 0xD enabled, 0xD123 is written.
  const u16 value = static_cast<u16>((bus_read16(addr) & 0x0FFF) | (enabled_sockets() << 12));
  bus_write16(addr, value);
}

u32 VirtualHost::MisCompare(u32 op, u8 mask, u32 address, u16 expected) {
  // Only bits 0-3 name sockets; state-machine masks may carry time-out bits.
  const u8 sockets = mask & 0xF;
  m_miscompares.push_back({op, sockets, mask, address, expected});
  const u8 before = enabled_sockets();
  m_failed |= sockets;
  // The register is written only when the enabled set really shrinks; a repeated failure of the
  // same socket is logged without bus traffic. With all four enabled, mask 0x12 fails socket bit 1
  // and the answer is 0xD.
  if (enabled_sockets() != before) write_socket_mask();
  return enabled_sockets();
}

void VirtualHost::SocketStateSet(u32 state, u32 socket) {
  if (socket < 1 || socket > 4) {
    problem("SocketStateSet: socket " + std::to_string(socket) + " is not 1-4");
    return;
  }
  // Operator numbers run against the bit order: socket 1 is bit 3 and socket 4 is bit 0.
  const u8 bit = static_cast<u8>(1u << (4 - socket));
  if (state == SOCKET_STATE_ENABLE) m_switched_off &= ~bit;
  else if (state == SOCKET_STATE_DISABLE) m_switched_off |= bit;
  else {
    problem("SocketStateSet: state " + std::to_string(state) + " for socket " +
            std::to_string(socket) + " is neither 1 nor 4");
    return;
  }
  // A failed or unselected socket stays off whatever the module asks.
  write_socket_mask();
}

u32 VirtualHost::SocketStateGet(u16 socket) {
  if (socket < 1 || socket > 4) {
    problem("SocketStateGet: socket " + std::to_string(socket) + " is not 1-4");
    return SOCKET_STATE_DISABLE;
  }
  // Answers the effective state, not the last SocketStateSet request: a failed socket reads as
  // disabled even after it was asked to be enabled. With 0xD enabled, socket 3 shifts by 1 and
  // finds a 0 bit.
  return (enabled_sockets() >> (4 - socket)) & 1 ? SOCKET_STATE_ENABLE : SOCKET_STATE_DISABLE;
}

// ---------------------------------------------------------------- block sets

std::vector<bool>& VirtualHost::flag_set(u32 kind) {
  // Every kind other than erase selects the program set, so callers must reject unknown kinds
  // first, as BlockFlagGet and BlockFlagSet do.
  return kind == BLOCK_FLAG_ERASE ? m_erase_set : m_program_set;
}

bool VirtualHost::BlockFlagGet(u32 kind, u32 block) {
  if (kind != BLOCK_FLAG_ERASE && kind != BLOCK_FLAG_PROGRAM) {
    problem("BlockFlagGet: unknown block-set kind " + std::to_string(kind));
    return false;
  }
  // A high-water mark: asking for block 5 makes it 6, and going back to block 2 leaves it there.
  // It moves before the range check, so a query past the set counts too, though it answers false.
  if (block >= m_blocks_reached) m_blocks_reached = block + 1;
  const auto& set = flag_set(kind);
  return block < set.size() && set[block];
}

void VirtualHost::BlockFlagSet(u32 kind, u32 block, bool on) {
  // Logged before any check, so rejected calls appear here, while the pending count below covers
  // accepted calls only.
  m_flag_calls.push_back({false, kind, block, on});
  if (kind != BLOCK_FLAG_ERASE && kind != BLOCK_FLAG_PROGRAM) {
    problem("BlockFlagSet: unknown block-set kind " + std::to_string(kind));
    return;
  }
  auto& set = flag_set(kind);
  if (block >= set.size()) {
    problem("BlockFlagSet: block " + std::to_string(block) + " beyond the device's " +
            std::to_string(set.size()) + " blocks");
    return;
  }
  // The flag takes effect at once, without waiting for BlockFlagsApply. The stream's block list,
  // however, follows a program-set change only at the next QUERY or SEEK.
  set[block] = on;
  ++m_pending_flag_changes;
}

void VirtualHost::BlockFlagsApply() {
  m_flag_calls.push_back({true, 0, 0, false});
  // A batch is recorded even when no change is pending, with a count of 0.
  m_flag_batches.push_back({m_pending_flag_changes});
  m_pending_flag_changes = 0;
}

// ---------------------------------------------------------------- memory

void* VirtualHost::MemBufGet(u32 size) {
  ++m_membuf_calls;
  // Failed calls count as well, so once the limit is reached every later call fails too: with a
  // limit of 3, calls 1 and 2 succeed and call 3 onwards answers null.
  if (m_config.membuf_fail_from != 0 && m_membuf_calls >= m_config.membuf_fail_from)
    return nullptr;
  // A request for 0 bytes still allocates one, which gives it an address of its own that can be
  // looked up when it is freed; the recorded size stays 0.
  Buffer b{std::make_unique<u8[]>(std::max<u32>(size, 1)), size, false};
  std::memset(b.bytes.get(), FRESH_BUFFER_FILL, std::max<u32>(size, 1));
  void* p = b.bytes.get();
  m_freed.erase(p);
  m_live.emplace(p, std::move(b));
  return p;
}

void VirtualHost::MemBufFree(void* buffer) {
  if (buffer == nullptr) return;
  auto it = m_live.find(buffer);
  if (it == m_live.end()) {
    if (m_freed.count(buffer))
      problem("MemBufFree: buffer " + hex(reinterpret_cast<std::uintptr_t>(buffer)) +
              " given back twice");
    else
      problem("MemBufFree: " + hex(reinterpret_cast<std::uintptr_t>(buffer)) +
              " was not given out by MemBufGet");
    return;
  }
  m_quarantine_bytes += it->second.size;
  // Moving the owner keeps the heap block at its address. While it sits in quarantine the
  // allocator cannot reuse that address, so a second free is found in m_freed.
  m_quarantine.push_back(std::move(it->second));
  m_live.erase(it);
  m_freed.insert(buffer);
  // The oldest buffers go first, and their addresses leave m_freed with them; freeing one again
  // after that is reported as not given out. A single buffer above the byte limit empties the
  // whole quarantine, itself included.
  while (m_quarantine.size() > QUARANTINE_BUFFERS || m_quarantine_bytes > QUARANTINE_BYTES) {
    m_freed.erase(m_quarantine.front().bytes.get());
    m_quarantine_bytes -= m_quarantine.front().size;
    m_quarantine.pop_front();
  }
}

// Only reports: the buffers stay live, so a second call adds the same problem again.
std::size_t VirtualHost::check_leaks() {
  std::size_t leaks = 0;
  u64 bytes = 0;
  for (const auto& [p, b] : m_live) {
    if (b.sf_copy) continue;
    ++leaks;
    bytes += b.size;
  }
  if (leaks != 0)
    problem("memory leak: " + std::to_string(leaks) + " MemBufGet buffer(s), " +
            std::to_string(bytes) + " bytes, not given back");
  return leaks;
}

u32 VirtualHost::WorkspaceGet(void** base) {
  // Allocated on first use and then shared by all calls, so contents written earlier are still
  // there at the next request. A null base just asks for the size.
  if (!m_workspace) m_workspace = std::make_unique<u8[]>(std::max<u32>(m_config.workspace_bytes, 1));
  if (base != nullptr) *base = m_workspace.get();
  return m_config.workspace_bytes;
}

// ---------------------------------------------------------------- special features

bool VirtualHost::SFValueGet(const char* name, u32* value) {
  if (name == nullptr) return false;
  // Noted before the lookup, so the list also holds features the job does not define.
  m_features_asked.emplace_back(name);
  auto it = m_config.features.find(name);
  if (it == m_config.features.end()) return false;
  // A null value pointer turns the call into a presence test that still answers true for a defined
  // feature.
  if (value != nullptr) *value = it->second;
  return true;
}

bool VirtualHost::SFBufferGet(const char* name, u8** value) {
  if (name == nullptr) return false;
  m_features_asked.emplace_back(name);
  auto it = m_config.feature_buffers.find(name);
  if (it == m_config.feature_buffers.end() || value == nullptr) return false;
  // The copy ends with a NUL so a text feature reads as a C string, and is
  // zero-filled up to the least size the interface promises. It comes from
  // the MemBufGet heap; the module may give it back or keep it.
  const auto& src = it->second;
  const u32 size = std::max<u32>(static_cast<u32>(src.size() + 1), FlashProgAPI::SF_BUFFER_MIN_BYTES);
  // The last field marks the buffer as a feature copy, which check_leaks skips. These copies do
  // not advance the MemBufGet call count, so they never shift the configured failure point.
  Buffer b{std::make_unique<u8[]>(size), size, true};
  std::fill(b.bytes.get(), b.bytes.get() + size, u8{0});
  std::copy(src.begin(), src.end(), b.bytes.get());
  *value = b.bytes.get();
  m_freed.erase(*value);
  m_live.emplace(*value, std::move(b));
  return true;
}

// ---------------------------------------------------------------- event log and errors

void VirtualHost::EvtLogPost(const char* text) {
  if (text == nullptr) {
    problem("EvtLogPost: null text");
    return;
  }
  m_event_log.emplace_back(text);
}

void VirtualHost::ExceptionThrow(u32 code, u16 line, const char* file, const char* text) {
  HostError e{code, line, file != nullptr ? file : "", text != nullptr ? text : ""};
  // Stored before the throw, so errors() lists it even if a caller catches the exception and
  // carries on.
  m_errors.push_back(e);
  throw e;
}

// ---------------------------------------------------------------- image

ImagePageInfo VirtualHost::image_window() {
  ImagePageInfo w{};
  w.beg_data_p = m_window.data();
  // Points at the last byte, not one past it; an empty window gives the start pointer instead of
  // stepping back before the data.
  w.end_data_p = m_window.empty() ? m_window.data() : m_window.data() + m_window.size() - 1;
  w.beg_offset_lo = 0;
  w.beg_offset_hi = 0;
  w.start_sector = 0;
  // This field carries the number of blocks in the window.
  w.num_sectors = m_config.image_blocks;
  w.image_source = m_config.image_stream ? 4 : 0;
  // The stream begins at the window's first program-set block.
  w.stream_pos = m_config.image_stream ? 0 : ~u64(0);
  return w;
}

u32 VirtualHost::ImageDataRead(u32 offset, u8** data, u32 length) {
  // Reads the window's current bytes: the host keeps its image in one buffer.
  if (data == nullptr || *data == nullptr) {
    problem("ImageDataRead: no destination buffer");
    return 0;
  }
  if (offset >= m_window.size()) return 0;
  // Cut to what the window still holds: with a 4224-byte window, offset 4000 and length 512 copy
  // 224 bytes.
  const u32 n = static_cast<u32>(std::min<u64>(length, m_window.size() - offset));
  // The destination may itself lie in the window, whose pointers image_window hands out, so the
  // copy must allow overlap.
  std::memmove(*data, m_window.data() + offset, n);
  return n;
}

// ---------------------------------------------------------------- stream

void VirtualHost::build_stream() {
  m_stream_blocks.clear();
  // Ascending order makes list index i the stream's i-th block; stream_read relies on this to turn
  // positions into window offsets.
  for (u32 b = 0; b < m_program_set.size(); ++b)
    if (m_program_set[b]) m_stream_blocks.push_back(b);
}

u64 VirtualHost::stream_length() const {
  return u64(m_stream_blocks.size()) * m_config.pages_per_block * m_config.page_bytes;
}

void VirtualHost::set_stream_listener(std::function<void(u64)> listener) {
  m_stream_listener = std::move(listener);
}

u32 VirtualHost::stream_read(u64 position, u8* dst, u32 n) {
  const u64 block_bytes = u64(m_config.pages_per_block) * m_config.page_bytes;
  const u64 length = stream_length();
  u32 done = 0;
  while (done < n && position + done < length) {
    const u64 at = position + done;
    const u64 in_block = at % block_bytes;
    // A chunk never crosses a block end, because neighbouring stream blocks may lie apart in the
    // window. With blocks 2 and 5 of 135,168 bytes each, 512 bytes from position 135,000 take 168
    // from the end of block 2 and 344 from the start of block 5.
    const u32 chunk = static_cast<u32>(std::min<u64>(n - done, block_bytes - in_block));
    const u64 block = m_stream_blocks[at / block_bytes];
    std::memcpy(dst + done, m_window.data() + block * block_bytes + in_block, chunk);
    done += chunk;
  }
  // The undelivered rest is counted in bytes, and that part of dst is left untouched.
  m_stream_overrun += n - done;
  return done;
}

bool VirtualHost::MassStorageCtl(u32 command, u64* state, u64* position, u64* aux) {
  if (state == nullptr || position == nullptr || aux == nullptr) {
    problem("MassStorageCtl: null argument");
    return false;
  }
  const bool answer = stream_command(command, state, position, aux);
  // Logged after the command has run, so an active QUERY shows the position it answered. Calls
  // with a null argument return earlier and are not logged.
  m_stream_calls.push_back({command, *position, answer});
  return answer;
}

bool VirtualHost::stream_command(u32 command, u64* state, u64* position, u64* aux) {
  switch (command) {
    case MASS_STORAGE_QUERY:
      if (!m_config.image_stream) {
        *state = MASS_STORAGE_INACTIVE;
        return true;
      }
      build_stream();
      *state = MASS_STORAGE_ACTIVE;
      *position = m_stream_pos;
      *aux = stream_length();
      // The listener is told only once by QUERY, and not at all if a SEEK already opened the
      // stream; later queries just report.
      if (!m_stream_open) {
        m_stream_open = true;
        if (m_stream_listener) m_stream_listener(m_stream_pos);
      }
      return true;
    case MASS_STORAGE_SEEK:
      if (!m_config.image_stream || m_config.stream_refuse_seek) return false;
      build_stream();
      // The exact end is a valid target: a stream of 270,336 bytes accepts that position and
      // refuses 270,337. A refused seek keeps the old position, though the block list has already
      // been rebuilt.
      if (*position > stream_length() || *position % MASS_STORAGE_SECTOR_BYTES != 0) return false;
      m_stream_pos = *position;
      m_stream_open = true;
      if (m_stream_listener) m_stream_listener(m_stream_pos);
      return true;
    case MASS_STORAGE_ADVANCE:
      if (!m_config.image_stream) return false;
      // The block list is not rebuilt here, so program flags changed since the last QUERY or SEEK
      // do not shift which bytes a position means in the middle of a pass.
      m_stream_pos = *position;
      if (m_stream_listener) m_stream_listener(m_stream_pos);
      return true;
    default:
      problem("MassStorageCtl: unknown command " + std::to_string(command));
      return false;
  }
}

}  // namespace host
