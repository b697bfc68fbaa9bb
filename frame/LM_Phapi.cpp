// The host facade: host registration and initialisation, board detection and
// FPGA chip-select wait states, FPGA mode and socket registers, errors,
// formatted and event-log output, per-socket fail status, allocation tracking
// and the fixed allocation arena.
#include "frame/LM_Phapi.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ose.h"

namespace {

// PowerPC memory controller, reached through the internal memory map base:
// base register BRn at +0x100 + 8n, option register ORn at +0x104 + 8n.
constexpr u32 MEMC_BR0 = 0x100;
constexpr u32 MEMC_OR0 = 0x104;
constexpr u32 MEMC_STRIDE = 8;
// Compares the top 12 bits of the base register, so the flag bits below do not disturb the match.
constexpr u32 BR_BASE_MASK = 0xFFF00000u;
constexpr u32 FPGA_CHIP_SELECT_BASE = 0xFA400000u;
// Cycle-length field of ORn: bits 4-7 (bit 0 = least significant).
constexpr u32 OR_CYCLE_SHIFT = 4;
constexpr u32 OR_CYCLE_MASK = 0xFu << OR_CYCLE_SHIFT;
// Cleared by SetFPGAAccessWS on boards with the FPGA on chip select 3.
constexpr u32 OR_PATCH_BIT = 0x8000;

// Socket control register.
constexpr u16 SKT_DUT_MASK_SHIFT = 12;
constexpr u16 SKT_READ_DUT_SHIFT = 8;
constexpr u16 SKT_READ_DUT_MASK = 0x3 << SKT_READ_DUT_SHIFT;
constexpr u16 SKT_BYTE_SWAP = 0x800;
// Mode register.
constexpr u16 MODE_GANG_WS = 0x80;
constexpr u16 MODE_SINGLE_SKT = 0x200;
constexpr u16 MODE_OSC_ENABLE = 0x1000;
// NAND mode register.
constexpr u16 NAND_ADDR_SHIFT = 0x2;
constexpr u16 NAND_LEGACY = 0x10;
constexpr u16 NAND_ADDR_SHIFT_32 = 0x400;
// Pin control and clock registers.
constexpr u32 PIN_OSC_OFF = 0x80000000u;
constexpr u32 CLOCK_FREQ_SHIFT = 16;
constexpr u32 CLOCK_FREQ_MASK = 0xFFu << CLOCK_FREQ_SHIFT;
// Scope register: the socket control register's 64 KiB page plus 0xC.
constexpr u32 SCOPE_REG_OFFSET = 0xC;
constexpr u16 SCOPE_PIN = 0x80;

// Counts characters without the terminator, for which PostPiece adds one byte.
constexpr std::size_t EVT_LOG_CHUNK = 85;
constexpr std::size_t FC_PRINTF_BUF = 1000;
constexpr u32 MS_PER_CLOCK_WRAP = 4294967;  // 2^32 microseconds in whole milliseconds

// ClockMS's view of the RTOS clock.
bool s_clock_started = false;
u32 s_clock_last = 0;
u32 s_clock_wraps = 0;

// Shared by the fc_printf calls, so a call overwrites the text of the one before.
char s_fc_buffer[FC_PRINTF_BUF];

// Changes the given bits by read-modify-write and leaves the others as they were. It is not
// atomic, so two contexts changing the same register need to be kept apart.
template <class T>
void set_bits(const BusPtr<T>& reg, T bits, bool on) {
  const T v = reg.get();
  reg.set(static_cast<T>(on ? (v | bits) : (v & ~bits)));
}

// For chip select 3 this is the map base plus 0x104 + 24 = 0x11C; the matching base register lies
// at 0x118.
u32 option_reg_addr(int chip_select) { return board_immr() + MEMC_OR0 + MEMC_STRIDE * static_cast<u32>(chip_select); }
u32 base_reg_addr(int chip_select) { return board_immr() + MEMC_BR0 + MEMC_STRIDE * static_cast<u32>(chip_select); }

}  // namespace

LM_Phapi theLM_Phapi;

bool LM_Phapi::m_initialized = false;
FlashProgAPI* LM_Phapi::m_flashapi_p = nullptr;
BadBlockMgr* LM_Phapi::m_BBMgr_p = nullptr;
TwAlgorithm* LM_Phapi::m_TwAlg_p = nullptr;
void (*LM_Phapi::InitializeCallBacks[INIT_CALLBACKS_MAX])() = {};
int LM_Phapi::nNumInitCB = 0;
// A growing array of pointers to separately allocated records, so both the records and the array
// have to be freed.
LM_Phapi::MallocRecord** LM_Phapi::MallocInfo = nullptr;
u16 LM_Phapi::nMallocInfo = 0;
alignas(8) u8 LM_Phapi::PsHeapBuff[ARENA_SIZE];
// Entry k is the start of block k, and the entry at pPSCurPtrNum is the next free place. That is
// why there is one slot more than there can be blocks.
u8* LM_Phapi::pPsElements[ARENA_MAX_BLOCKS + 1] = {};
u32 LM_Phapi::pPSCurPtrNum = 0;

LM_Phapi::LM_Phapi() {
  MallocInfo = nullptr;
  nMallocInfo = 0;
}

// Frees the tracking records, not the blocks they describe.
LM_Phapi::~LM_Phapi() {
  for (u16 i = 0; i < nMallocInfo; ++i) std::free(MallocInfo[i]);
  std::free(MallocInfo);
  MallocInfo = nullptr;
  nMallocInfo = 0;
}

// Puts the facade back to its state before registration. The register pointers are cleared, so a
// host must be registered again before the hardware can be used. Arena blocks handed out earlier
// are forgotten and their space is given out anew.
void LM_Phapi::StaticReset() {
  for (u16 i = 0; i < nMallocInfo; ++i) std::free(MallocInfo[i]);
  std::free(MallocInfo);
  MallocInfo = nullptr;
  nMallocInfo = 0;

  LM_Phapi& f = theLM_Phapi;
  f.m_SavedWaitStates = 8;
  f.m_BoardType = BOARD_UNKNOWN;
  f.m_pSocketCtrl = {};
  f.m_pModeReg = {};
  f.m_pPinCtrl = {};
  f.m_pClockReg = {};
  f.m_pNandModeReg = {};
  f.m_pFPGAVersion = {};
  f.m_pScopeReg = {};
  f.m_SingleSktBase = f.m_GangSktBase = f.m_GangCmpAddr = f.m_CmpMaskAddr = 0;
  f.m_bEvtLog = false;
  for (auto& r : f.m_SocketFail) r = {};

  m_initialized = false;
  m_flashapi_p = nullptr;
  m_BBMgr_p = nullptr;
  m_TwAlg_p = nullptr;
  for (auto& cb : InitializeCallBacks) cb = nullptr;
  nNumInitCB = 0;
  for (auto& p : pPsElements) p = nullptr;
  pPSCurPtrNum = 0;

  s_clock_started = false;
  s_clock_last = 0;
  s_clock_wraps = 0;
}

// ---- registration and initialisation

void LM_Phapi::LMRegisterAPI(FlashProgAPI* api) {
  // A null host is ignored and the one registered before stays in place.
  if (!api) return;
  m_flashapi_p = api;
  // Register addresses are fetched on the first successful initialisation. A host registered later
  // replaces the pointer, but the cached addresses remain those of the first.
  if (!m_initialized) Initialize();
}

void LM_Phapi::RegisterAPI(BadBlockMgr* scheme) { m_BBMgr_p = scheme; }

// Lets the entry points work without a fixed start order. With no host registered, Initialize
// returns early and the facade stays uninitialised.
void LM_Phapi::EnsureInit() {
  if (!m_initialized) Initialize();
}

// Fetches the register addresses from the host, finds the FPGA's chip select, reads the log
// setting and then runs the callbacks.
void LM_Phapi::Initialize() {
  FlashProgAPI* api = m_flashapi_p;
  if (!api) return;
  LM_Phapi& f = theLM_Phapi;

  const u32 socket_ctrl = api->HWRegAddrGet(FlashProgAPI::HWREG_SOCKET_CTRL);
  f.m_pSocketCtrl = BusPtr<u16>(socket_ctrl);
  f.m_pModeReg = BusPtr<u16>(api->HWRegAddrGet(FlashProgAPI::HWREG_MODE));
  f.m_pNandModeReg = BusPtr<u16>(api->HWRegAddrGet(FlashProgAPI::HWREG_NAND_MODE));
  f.m_pFPGAVersion = BusPtr<u32>(api->HWRegAddrGet(FlashProgAPI::HWREG_FPGA_VERSION));
  // Keeps the upper half of the socket control address, so 0x12345678 would give 0x1234000C.
  f.m_pScopeReg = BusPtr<u16>((socket_ctrl & 0xFFFF0000u) | SCOPE_REG_OFFSET);
  f.m_SingleSktBase = api->SingleSktBaseAddrGet();
  f.m_GangSktBase = api->GangSktBaseAddrGet();
  f.m_GangCmpAddr = api->GangCmpAddrGet();
  f.m_CmpMaskAddr = api->CmpMaskAddrGet();
  f.m_pPinCtrl = BusPtr<u32>(api->HWRegAddrGet(FlashProgAPI::HWREG_PIN_CTRL));
  f.m_pClockReg = BusPtr<u32>(api->HWRegAddrGet(FlashProgAPI::HWREG_CLOCK));

  // The socket FPGA sits on chip select 3 or, on older boards, 0.
  if ((bus_read32(base_reg_addr(3)) & BR_BASE_MASK) == FPGA_CHIP_SELECT_BASE) {
    f.m_BoardType = BOARD_FPGA_CS3;
    // The cycle length found at start-up is kept so that SetFPGAAccessWS(-1) can restore it. An
    // option register ending in 0x50 yields 5.
    f.m_SavedWaitStates = static_cast<i32>((bus_read32(option_reg_addr(3)) & OR_CYCLE_MASK) >> OR_CYCLE_SHIFT);
  } else if ((bus_read32(base_reg_addr(0)) & BR_BASE_MASK) == FPGA_CHIP_SELECT_BASE) {
    f.m_BoardType = BOARD_FPGA_CS0;
    f.m_SavedWaitStates = static_cast<i32>((bus_read32(option_reg_addr(0)) & OR_CYCLE_MASK) >> OR_CYCLE_SHIFT);
  } else {
    f.m_BoardType = BOARD_UNKNOWN;
    ExceptionThrow(ERR_BOARD_TYPE, 240, SOURCE_FILE, "unable to determine Controller Board type");
    // m_initialized stays false on this path, so the next EnsureInit tries the detection again.
    return;
  }

  u32 value = 0;
  if (api->SFValueGet("Debug Messages in Eventlog", &value)) f.m_bEvtLog = value != 0;

  SocketFailStatusClear();

  // Must be set before the callbacks run. A callback that uses the facade goes through EnsureInit,
  // which would otherwise enter Initialize again and start the callbacks over.
  m_initialized = true;
  // The count is read again on each turn, so a callback registered by another callback still runs
  // in this loop.
  for (int i = 0; i < nNumInitCB; ++i) {
    if (!InitializeCallBacks[i]) continue;
    dbgprintf("LM_Phapi: InitializeCallBack_%i\n", i);
    InitializeCallBacks[i]();
  }
}

// Stores the callback without calling it. One added after initialisation has finished waits for
// another run of Initialize.
void LM_Phapi::InitCallbackSet(void (*cb)()) {
  if (nNumInitCB >= INIT_CALLBACKS_MAX) {
    dbgprintf("LM_Phapi::InitCallbackSet: Max exceeded\n");
    return;
  }
  InitializeCallBacks[nNumInitCB++] = cb;
}

// ---- errors

void LM_Phapi::ExceptionThrow(u32 code, u16 line, const char* file, const char* text) {
  // This method does not call EnsureInit, because Initialize reports through it while still
  // uninitialised and would be entered again. It can return to its caller, which is why the
  // callers here leave their method themselves after reporting.
  if (m_flashapi_p) m_flashapi_p->ExceptionThrow(code, line, file, text);
  if (text) dbgprintf("Error at %s line %d: %s\n", file, line, text);
  else dbgprintf("Error at %s line %d\n", file, line);
}

void LM_Phapi::ExcErrorMsg(u32 code, u16 line, const char* file, const char* text) {
  EnsureInit();
  ExceptionThrow(code, line, file, text);
}

// ---- board and FPGA

void LM_Phapi::SetFPGAAccessWS(int n) {
  EnsureInit();
  LM_Phapi& f = theLM_Phapi;
  if (f.m_BoardType == BOARD_UNKNOWN) {
    ExceptionThrow(ERR_BOARD_TYPE, 291, SOURCE_FILE, "unknown Controller Board type");
    return;
  }
  // -1 asks for the wait states saved at start-up. Other values must fit the 4-bit field, 0 to 15.
  if (n == -1) {
    if (f.m_SavedWaitStates < 0 || f.m_SavedWaitStates > 15) {
      ExceptionThrow(ERR_ARG_RANGE, 298, SOURCE_FILE, nullptr);
      return;
    }
    n = f.m_SavedWaitStates;
  } else if (n < 0 || n > 15) {
    ExceptionThrow(ERR_ARG_RANGE, 320, SOURCE_FILE, nullptr);
    return;
  }
  const u32 or_addr = option_reg_addr(f.m_BoardType == BOARD_FPGA_CS3 ? 3 : 0);
  // Replaces the cycle field and keeps the rest of the register: n = 3 puts 0x30 into bits 4-7.
  bus_write32(or_addr, (bus_read32(or_addr) & ~OR_CYCLE_MASK) | (static_cast<u32>(n) << OR_CYCLE_SHIFT));
  if (f.m_BoardType == BOARD_FPGA_CS3) {
    const u32 v = bus_read32(or_addr);
    if (v & OR_PATCH_BIT) {
      dbgprintf("LM_Phapi::SetFPGAAccessWS: patching mem controller setup\n");
      bus_write32(or_addr, v & ~OR_PATCH_BIT);
    }
  }
}

void LM_Phapi::SetNandLegacyMode(bool on) {
  EnsureInit();
  set_bits<u16>(theLM_Phapi.m_pNandModeReg, NAND_LEGACY, on);
}

u16 LM_Phapi::FPGAVerGet() {
  EnsureInit();
  return static_cast<u16>(theLM_Phapi.m_pFPGAVersion.get() & 0xFFFF);
}

void LM_Phapi::EnableHWByteSwap(bool on) {
  EnsureInit();
  set_bits<u16>(theLM_Phapi.m_pSocketCtrl, SKT_BYTE_SWAP, on);
}

// The meaning of the shift bit depends on the byte swap. It is set for on with swap or off without
// swap, and cleared in the two mixed cases. Call EnableHWByteSwap first, since changing the swap
// later does not update this bit.
void LM_Phapi::EnableAddressShift(bool on) {
  EnsureInit();
  const bool swapped = (theLM_Phapi.m_pSocketCtrl.get() & SKT_BYTE_SWAP) != 0;
  set_bits<u16>(theLM_Phapi.m_pNandModeReg, NAND_ADDR_SHIFT, on == swapped);
}

// Mode 1 sets the 32-bit shift, mode 0 the ordinary one, and other values clear both. The register
// is written once, so no state with both bits set appears in between.
void LM_Phapi::Set32BitAddressShift(int mode) {
  EnsureInit();
  const BusPtr<u16>& reg = theLM_Phapi.m_pNandModeReg;
  u16 v = static_cast<u16>(reg.get() & ~(NAND_ADDR_SHIFT_32 | NAND_ADDR_SHIFT));
  if (mode == 1) v |= NAND_ADDR_SHIFT_32;
  else if (mode == 0) v |= NAND_ADDR_SHIFT;
  reg.set(v);
}

void LM_Phapi::SetGNGWSBit(bool on) {
  EnsureInit();
  set_bits<u16>(theLM_Phapi.m_pModeReg, MODE_GANG_WS, on);
}

void LM_Phapi::ScopePinSet(bool on) {
  EnsureInit();
  set_bits<u16>(theLM_Phapi.m_pScopeReg, SCOPE_PIN, on);
}

void LM_Phapi::OSC_Control_A31(bool on, AlgorithmTypes::OSC_FREQ_E freq) {
  EnsureInit();
  LM_Phapi& f = theLM_Phapi;
  // Switching on releases the pin and sets the frequency before enabling the output, so the clock
  // does not start with an old setting. Switching off goes the opposite way.
  if (on) {
    set_bits<u32>(f.m_pPinCtrl, PIN_OSC_OFF, false);
    f.m_pClockReg.set((f.m_pClockReg.get() & ~CLOCK_FREQ_MASK) |
                      ((static_cast<u32>(freq) << CLOCK_FREQ_SHIFT) & CLOCK_FREQ_MASK));
    set_bits<u16>(f.m_pModeReg, MODE_OSC_ENABLE, true);
  } else {
    set_bits<u16>(f.m_pModeReg, MODE_OSC_ENABLE, false);
    set_bits<u32>(f.m_pPinCtrl, PIN_OSC_OFF, true);
  }
}

// ---- socket masks

u16 LM_Phapi::ActiveDUTMaskGet() {
  EnsureInit();
  return static_cast<u16>((theLM_Phapi.m_pSocketCtrl.get() >> SKT_DUT_MASK_SHIFT) & 0xF);
}

// The DUT number counts from 1, so a field value of 2 gives 3. It is filled in even in gang mode,
// and the return value tells whether it is in force.
bool LM_Phapi::ActiveReadDUTGet(u16* dut) {
  EnsureInit();
  const u16 ctrl = theLM_Phapi.m_pSocketCtrl.get();
  if (dut) *dut = static_cast<u16>(((ctrl & SKT_READ_DUT_MASK) >> SKT_READ_DUT_SHIFT) + 1);
  return (theLM_Phapi.m_pModeReg.get() & MODE_SINGLE_SKT) != 0;
}

bool LM_Phapi::ActiveReadSocketGet(u16* socket) {
  u16 dut = 0;
  const bool single = ActiveReadDUTGet(&dut);
  // Sockets are numbered against the DUTs: DUT 1 is socket 4 and DUT 4 is socket 1.
  if (socket) *socket = static_cast<u16>(5 - dut);
  return single;
}

// Mirrors the DUT mask into socket order, so DUT mask 0x3 becomes socket mask 0xC.
u16 LM_Phapi::ActiveSocketMaskGet() {
  const u16 duts = ActiveDUTMaskGet();
  u16 reversed = 0;
  for (int i = 0; i < MAX_SOCKET_NUM; ++i)
    if (duts & (1u << i)) reversed = static_cast<u16>(reversed | (1u << (MAX_SOCKET_NUM - 1 - i)));
  return reversed;
}

void LM_Phapi::SetGangSktMode(u16 mask) {
  EnsureInit();
  if (mask >= 16) {
    ExceptionThrow(ERR_ARG_RANGE, 438, SOURCE_FILE, nullptr);
    return;
  }
  LM_Phapi& f = theLM_Phapi;
  set_bits<u16>(f.m_pModeReg, MODE_SINGLE_SKT, false);
  // The lower 12 bits stay, including the read DUT field, which keeps its last single-socket
  // choice.
  f.m_pSocketCtrl.set(static_cast<u16>((f.m_pSocketCtrl.get() & 0x0FFF) | (mask << SKT_DUT_MASK_SHIFT)));
}

void LM_Phapi::SetSingleSktMode(u16 n) {
  EnsureInit();
  if (n >= 5) {
    ExceptionThrow(ERR_ARG_RANGE, 402, SOURCE_FILE, nullptr);
    return;
  }
  LM_Phapi& f = theLM_Phapi;
  set_bits<u16>(f.m_pModeReg, MODE_SINGLE_SKT, true);
  // Clears both the DUT mask and the read DUT field. With n = 2, 0x0100 and 0x2000 are then added;
  // with n = 0 no DUT is left active.
  u16 ctrl = static_cast<u16>(f.m_pSocketCtrl.get() & 0x0CFF);
  if (n >= 1) ctrl = static_cast<u16>(ctrl | ((n - 1) << SKT_READ_DUT_SHIFT) | (1u << (SKT_DUT_MASK_SHIFT + n - 1)));
  f.m_pSocketCtrl.set(ctrl);
}

u32 LM_Phapi::SingleSktBaseAddrGet() {
  EnsureInit();
  return theLM_Phapi.m_SingleSktBase;
}

u32 LM_Phapi::GangSktBaseAddrGet() {
  EnsureInit();
  return theLM_Phapi.m_GangSktBase;
}

u32 LM_Phapi::SysEvtChk() {
  EnsureInit();
  return m_flashapi_p ? m_flashapi_p->SysEvtChk() : 0;
}

// Extends the wrapping microsecond clock to milliseconds by counting the times a reading is lower
// than the last. It has to be called at least once per wrap, about 71 minutes, or a wrap goes
// uncounted. After two wraps a reading of 5000 gives 5 + 8589934.
u32 LM_Phapi::ClockMS() {
  const u32 now = ose::clock();
  if (!s_clock_started) {
    s_clock_started = true;
    s_clock_last = now;
  }
  if (now < s_clock_last) ++s_clock_wraps;
  s_clock_last = now;
  return now / 1000 + s_clock_wraps * MS_PER_CLOCK_WRAP;
}

// ---- per-socket fail status

void LM_Phapi::SocketFailStatusSet(AlgorithmTypes::DEV_OP_E op, u8 mask, u64 address) {
  // A later failure of the same socket overwrites the earlier operation and address.
  for (int i = 0; i < MAX_SOCKET_NUM; ++i)
    if (mask & (1u << i)) theLM_Phapi.m_SocketFail[i] = {op, address};
}

void LM_Phapi::SocketFailStatusClear() {
  for (auto& r : theLM_Phapi.m_SocketFail) r = {AlgorithmTypes::NO_OPERATION, 0};
}

// On an index out of range the error is reported and both outputs keep their old values.
void LM_Phapi::SocketFailStatusGet(int n, AlgorithmTypes::DEV_OP_E& op, u64& address) {
  if (n < 0) {
    ExceptionThrow(ERR_ASSERT, 880, SOURCE_FILE, "assert failed: nDUT>=0");
    return;
  }
  if (n >= MAX_SOCKET_NUM) {
    ExceptionThrow(ERR_ASSERT, 881, SOURCE_FILE, "assert failed: nDUT<MAX_SOCKET_NUM");
    return;
  }
  op = theLM_Phapi.m_SocketFail[n].op;
  address = theLM_Phapi.m_SocketFail[n].address;
}

// ---- formatted and event-log output

int LM_Phapi::fc_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // Text longer than 999 characters is cut here, and the returned length is that of the cut text.
  std::vsnprintf(s_fc_buffer, sizeof s_fc_buffer, format, args);
  va_end(args);
  if (m_initialized && theLM_Phapi.m_bEvtLog) Post2EvtLog(s_fc_buffer);
  else dbgprintf("%s", s_fc_buffer);
  return static_cast<int>(std::strlen(s_fc_buffer));
}

// Posts a piece in parts of at most 85 characters, so 200 characters go out as 85, 85 and 30. The
// copy is needed because the source has no terminator at the cuts.
void LM_Phapi::PostPiece(const char* piece, std::size_t length) {
  char chunk[EVT_LOG_CHUNK + 1];
  for (std::size_t off = 0; off < length; off += EVT_LOG_CHUNK) {
    const std::size_t n = length - off < EVT_LOG_CHUNK ? length - off : EVT_LOG_CHUNK;
    std::memcpy(chunk, piece + off, n);
    chunk[n] = '\0';
    EnsureInit();
    if (m_flashapi_p) m_flashapi_p->EvtLogPost(chunk);
  }
}

// Posts text line by line without the line breaks. Empty lines vanish: "a\n\nb" gives the two
// posts "a" and "b".
void LM_Phapi::Post2EvtLog(const char* text) {
  if (!text) return;
  const std::size_t len = std::strlen(text);
  std::size_t pos = 0;
  while (pos < len) {
    // Cut at the first line feed, or where none remains at the first
    // carriage return; the whole run of line breaks there goes.
    const char* rest = text + pos;
    const char* cut = std::strchr(rest, '\n');
    if (!cut) cut = std::strchr(rest, '\r');
    const std::size_t end = cut ? static_cast<std::size_t>(cut - text) : len;
    if (end > pos) PostPiece(rest, end - pos);
    if (!cut) break;
    pos = end;
    while (pos < len && (text[pos] == '\n' || text[pos] == '\r')) ++pos;
  }
}

// ---- allocation tracking

void LM_Phapi::AddMallocInfo(void* p, int line, const char* file) {
  auto* rec = static_cast<MallocRecord*>(std::malloc(sizeof(MallocRecord)));
  auto** grown = static_cast<MallocRecord**>(std::realloc(MallocInfo, sizeof(MallocRecord*) * (nMallocInfo + 1u)));
  // If realloc succeeded, the old array is gone, so the new one must be kept even when the record
  // could not be allocated. The count stays as it was, and the block simply goes untracked.
  if (!rec || !grown) {
    std::free(rec);
    if (grown) MallocInfo = grown;
    return;
  }
  rec->p = p;
  rec->line = line;
  std::snprintf(rec->file, sizeof rec->file, "%s", file ? file : "");
  MallocInfo = grown;
  MallocInfo[nMallocInfo++] = rec;
}

// Removes the first record with this address and closes the gap, which keeps the order of the
// rest. An unknown address changes nothing.
void LM_Phapi::RemoveMallocInfo(void* p) {
  for (u16 i = 0; i < nMallocInfo; ++i) {
    if (MallocInfo[i]->p != p) continue;
    std::free(MallocInfo[i]);
    for (u16 j = i; j + 1 < nMallocInfo; ++j) MallocInfo[j] = MallocInfo[j + 1];
    --nMallocInfo;
    return;
  }
}

void LM_Phapi::DumpMallocInfo() {
  dbgprintf("DumpMallocInfo:\n");
  for (u16 i = 0; i < nMallocInfo; ++i)
    dbgprintf("MALLOC: p=0x%" PRIXPTR ", %s line %d\n", reinterpret_cast<std::uintptr_t>(MallocInfo[i]->p),
              MallocInfo[i]->file, MallocInfo[i]->line);
}

// ---- fixed allocation arena

void* LM_Phapi::AlignedBufGet(u32 size) {
  if (pPSCurPtrNum == 0) pPsElements[0] = PsHeapBuff;
  if (pPSCurPtrNum >= ARENA_MAX_BLOCKS) {
    ExceptionThrow(ERR_OUT_OF_MEMORY, 136, SOURCE_FILE, "too many elements allocated");
    return nullptr;
  }
  // A request for 0 bytes still takes space, so two blocks cannot share an address.
  if (size == 0) size = 1;
  u8* start = pPsElements[pPSCurPtrNum];
  const u64 used = static_cast<u64>(start - PsHeapBuff);
  // Rounds the end up to the alignment: with 8, a block of 5 bytes after 16 used ends at 24. The
  // 64-bit sum keeps a very large size from wrapping past the limit check.
  const u64 end = (used + size + (ARENA_ALIGN - 1)) / ARENA_ALIGN * ARENA_ALIGN;
  if (end > ARENA_SIZE) {
    char text[48];
    std::snprintf(text, sizeof text, "unable to alloc %d bytes", static_cast<int>(size));
    ExceptionThrow(ERR_OUT_OF_MEMORY, 153, SOURCE_FILE, text);
    return nullptr;
  }
  // The end of this block becomes the start of the next.
  pPsElements[++pPSCurPtrNum] = PsHeapBuff + end;
  return start;
}

// The pointer is ignored and the newest block is released, so blocks must be given back in reverse
// order of allocation. With none allocated the call does nothing.
void LM_Phapi::AlignedBufFree(void*) {
  if (pPSCurPtrNum == 0) return;
  --pPSCurPtrNum;
}

// ---- C-linkage forms

extern "C" u16 ActiveDUTMaskGet() { return LM_Phapi::ActiveDUTMaskGet(); }
// The class name in the call is essential, as the bare name would make the function call itself.
extern "C" u32 SingleSktBaseAddrGet() { return LM_Phapi::SingleSktBaseAddrGet(); }
extern "C" u32 GangSktBaseAddrGet() { return LM_Phapi::GangSktBaseAddrGet(); }
