// NANDHardwareAPI: CPU-driven bus cycles and comparisons, the state machine
// with its results and error-bit records, and the Hyper-Lane stream
// controller.
#include <bit>
#include <cstdio>

#include "engine/NANDAPI.h"
#include "frame/LM_Phapi.h"
#include "ose.h"

namespace {

// SM_CTRL_REG.
constexpr u32 SM_BUSY = 0x1;
constexpr u32 SM_TIMEOUTS = 0xF0;
constexpr u32 SM_START_PROGRAM = 0x100;
constexpr u32 SM_START_COMPARE_CMD = 0x200;
constexpr u32 SM_START_COMPARE = 0x400;
constexpr u32 SM_RESET = 0x10000;
constexpr u32 SM_INPUT_SELECT = 0x20000;
// m_SM_START_ADDR_REG.
constexpr u32 SM_SECOND_SET = 0x20000000;
// HL_STREAM_CTRL_REG.
constexpr u32 HL_BUSY = 0x400;
constexpr u32 HL_ERRORS[3] = {0x800, 0x1000, 0x2000};
constexpr u32 HL_SECOND_HALF = 0x4000;
constexpr u32 HL_START = 0x20000;
constexpr u32 HL_WRAP = 0x800000;
constexpr u32 HL_SECTORS_FIELD = 0x3F000000;
constexpr u32 HL_MUX_FIELD = 0xC0000000;

constexpr u32 PROG_RESULT_POLLS = 1000001;
constexpr u32 VER_RESULT_POLLS = 100001;
constexpr u32 STREAM_DONE_POLLS = 750001;
// A dead timer must not hang SM_Clear; a live one ticks every microsecond.
constexpr u32 TIMER_TICK_POLLS = 1000000;

}  // namespace

// ---- CPU-driven cycles ----------------------------------------------------------

void NANDHardwareAPI::SetCLE(bool on) { SetBits(m_HwCtrl, m_CleBit, on); }

void NANDHardwareAPI::SetALE(bool on) { SetBits(m_HwCtrl, m_AleBit, on); }

void NANDHardwareAPI::AddrWriteSet(u16 values[4]) {
  for (int i = 0; i < 4; ++i) m_HwAddr[i].set(values[i]);
  const u16 saved = m_Hw7.get();
  m_Hw7.set(0xFFFF);
  SetALE(true);
  m_GangData.set(0);
  SetALE(false);
  m_Hw7.set(saved);
  for (int i = 0; i < 4; ++i) m_HwAddr[i].set(0);
}

void NANDHardwareAPI::DataWriteBuff8(unsigned char* buf, u32 n) {
  // Aligned or not, the bytes go out in buffer order (on the target the
  // aligned case moves 32-bit words, most significant byte first, which is
  // the same order).
  for (u32 k = 0; k < n; ++k) m_GangData.set(buf[k]);
}

void NANDHardwareAPI::DataWriteBuff16(unsigned short* buf, u32 n) {
  for (u32 k = 0; k < n; ++k) m_GangData.set(buf[k]);
}

u16 NANDHardwareAPI::DataCompareBuff8(unsigned char* buf, u32 n) {
  u16 mask = 0;
  for (u32 k = 0; k < n; ++k) {
    m_GangCmp.set(buf[k]);
    mask = static_cast<u16>(mask | m_GangData.get());
  }
  return mask;
}

u16 NANDHardwareAPI::DataCompareBuff16(unsigned short* buf, u32 n) {
  u16 mask = 0;
  for (u32 k = 0; k < n; ++k) {
    m_GangCmp.set(buf[k]);
    mask = static_cast<u16>(mask | m_GangData.get());
  }
  return mask;
}

u16 NANDHardwareAPI::CompareCounting(const void* buf, u32 n, bool wide, int allowed, u32* fail) {
  int count[4] = {0, 0, 0, 0};
  const u16 bits = wide ? 0xFFFF : 0xFF;
  for (u32 k = 0; k < n; ++k) {
    const u16 expected = wide ? static_cast<const unsigned short*>(buf)[k] : static_cast<const unsigned char*>(buf)[k];
    m_GangCmp.set(expected);
    const u16 m = m_GangData.get();
    if (!m) continue;
    const u16 cmp = m_GangCmp.get();
    for (int i = 0; i < 4; ++i) {
      if (!(m >> i & 1) || count[i] > allowed) continue;
      count[i] += std::popcount(static_cast<u16>((cmp ^ m_DutData[i].get()) & bits));
      if (fail && count[i] > allowed) fail[i] = k | static_cast<u32>(count[i]) << 24;
    }
  }
  u16 result = 0;
  for (int i = 0; i < 4; ++i)
    if (count[i] > allowed) result = static_cast<u16>(result | 1u << i);
  return result;
}

u16 NANDHardwareAPI::DataCompareBuff8(unsigned char* buf, u32 n, int allowed, u32* fail) {
  return CompareCounting(buf, n, false, allowed, fail);
}

u16 NANDHardwareAPI::DataCompareBuff16(unsigned short* buf, u32 n, int allowed, u32* fail) {
  return CompareCounting(buf, n, true, allowed, fail);
}

// ---- state machine ------------------------------------------------------------------

void NANDHardwareAPI::SM_InitNandParameters(NAND_API_PARMS* p) {
  m_DataLineMask = 0;
  u32 cfg = (p->NumAddrBytes & 7) | (p->TwoByteReadCmd ? 0x10u : 0u);
  m_BusWidth = static_cast<u8>(p->DataWidth);
  const bool rev4 = m_FPGARevision >= 4;
  if (p->DataWidth == 8) {
    cfg |= 0x300;
    m_DataLineMask = 0xFF;
    m_SecondBufOffset = rev4 ? 0x4000 : 0x1000;
    m_HLHalfOffset = 0x2400;
  } else if (p->DataWidth == 16) {
    cfg |= 0x400;
    m_DataLineMask = 0xFFFF;
    m_SecondBufOffset = rev4 ? 0x1000 : 0x800;
    m_HLHalfOffset = 0x1200;
  } else {
    Raise32(__LINE__, "unsupported data width");
    return;
  }
  cfg |= (p->WaitStates & 7) << 12;
  m_SM_COUNT_REG.set(cfg);
  m_FPGA_BRAM_p.set(0);
  if (m_SM_COUNT_REG.get() != cfg) {
    Raise32(__LINE__, "SM_COUNT_REG verify fail");
    return;
  }
  m_SM_START_ADDR_REG.set(p->PageSize & 0xFFFF);
  m_FPGA_BRAM_p.set(0);
  if (m_SM_START_ADDR_REG.get() != (p->PageSize & 0xFFFF)) {
    Raise32(__LINE__, "m_SM_START_ADDR_REG verify fail");
    return;
  }
  const u32 c = m_SM_COUNT_REG.get();
  dbgprintf("NandAPI params: PageSize=%d\tNumAddrBytes=%d\tTwoByteReadCmd=%d\tWaitStates=%d\n",
            static_cast<int>(m_SM_START_ADDR_REG.get() & 0xFFFF), static_cast<int>(c & 7), (c & 0x10) ? 1 : 0,
            static_cast<int>(c >> 12 & 7));
  if (BusyPollDelaySupported()) {
    m_SM_BUSYWAIT_REG.set(p->uSdelayBusyPoll * 48);
    dbgprintf("*m_SM_BUSYWAIT_REG = #%d(clks at 48Mhz)\n", static_cast<int>(m_SM_BUSYWAIT_REG.get()));
  } else if (p->uSdelayBusyPoll) {
    dbgprintf("*WARNNING, Delay before busy poll NOT supportted while uSdelayBusyPoll = #%d!!!!!\n",
              static_cast<int>(p->uSdelayBusyPoll));
  }
}

void NANDHardwareAPI::SM_Clear() {
  m_SM_CTRL_REG.set(m_SM_CTRL_REG.get() | SM_RESET);
  const u16 t0 = m_Timer.get();
  for (u32 i = 0; i < TIMER_TICK_POLLS && static_cast<u16>(m_Timer.get() - t0) < 1; ++i) {
  }
  m_SM_CTRL_REG.set(0);
  m_SM_START_ADDR_REG.set(0);
  if (m_SM_CTRL_REG.get() & SM_BUSY) Raise32(__LINE__, "Clear: SM busy fail");
  else if (m_SM_CTRL_REG.get()) Raise32(__LINE__, "Clear: SM reset failed");
  else if (m_SM_COMP_Q_REG.get()) Raise32(__LINE__, "Clear: Compare result reset failed");
  else if (m_SM_ERRB_REG.get()) Raise32(__LINE__, "Clear: BitError result reset failed");
}

void NANDHardwareAPI::SM_SetNandAddr(u32 addr[5], bool second) {
  const BusPtr<u32> set = m_SM_ADDR_RAM + (second ? 8u : 0u);
  for (u32 k = 0; k < 5; ++k) set.set_at(k, addr[k]);
}

void NANDHardwareAPI::SM_SetInterleavedVerify(bool on) { SetBits(m_SM_COUNT_REG, 0x20, on); }

void NANDHardwareAPI::SM_SetSwitchMask(int mux, int input) {
  m_SM_SWITCH_REG_0.set(m_DataLineMask);
  m_SM_SWITCH_REG_1.set(m_SwitchWord1);
  m_SM_SWITCH_REG_2.set(m_SwitchWord2);
  HL_DataInputSel(input);
  HL_SetBRAM_Mux(mux);
}

void NANDHardwareAPI::SM_ResetSwitchMask() {
  m_SM_SWITCH_REG_0.set(0);
  m_SM_SWITCH_REG_1.set(0);
  m_SM_SWITCH_REG_2.set(0);
  HL_DataInputSel(0);
  HL_SetBRAM_Mux(0);
}

// The second page buffer: block RAM 3 from revision 4, block RAM 1 + 0x1000
// below. The Hyper-Lane FPGA reads revision 0, yet its second buffer is the
// second half of the page RAM, where its state machine reads.
BusPtr<u32> NANDHardwareAPI::SecondBuffer() const {
  if (m_FPGAVersion == 0xF112 || m_FPGARevision >= 4) return m_FPGA_BRAM3_p;
  return BusPtr<u32>(m_FPGA_BRAM_p.addr + 0x1000);
}

void NANDHardwareAPI::CopyData2BRAM(unsigned char* buf, bool second, u32 nBytes) {
  const BusPtr<u32> dst = second ? SecondBuffer() : m_FPGA_BRAM_p;
  // Whole 32-bit words, bytes in buffer order; the bytes of a last partial
  // word beyond the data are 0xFF, never read from past the buffer.
  const u32 whole = nBytes & ~3u;
  if (whole) bus_write_block(dst.addr, buf, whole);
  if (nBytes & 3) {
    unsigned char tail[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    for (u32 k = 0; k < (nBytes & 3); ++k) tail[k] = buf[whole + k];
    bus_write_block(dst.addr + whole, tail, 4);
  }
}

void NANDHardwareAPI::SM_DataWriteBuff8(u32 count, bool second) {
  m_SM_START_ADDR_REG.set((count & 0xFFFF) | (second ? SM_SECOND_SET | m_SecondBufOffset << 16 : 0));
  if (m_FPGAVersion == 0xF112) m_SM_BRAM_OFFSET_REG.set(second ? m_HLHalfOffset : 0);
  m_SM_CTRL_REG.set(m_SM_CTRL_REG.get() | SM_START_PROGRAM);
}

u32 NANDHardwareAPI::SM_DataCompareBuff8(u32 count, bool second, bool withCmd) {
  m_SM_START_ADDR_REG.set((count & 0xFFFF) | (second ? SM_SECOND_SET | m_SecondBufOffset << 16 : 0));
  if (m_FPGAVersion == 0xF112) m_SM_BRAM_OFFSET_REG.set(second ? m_HLHalfOffset : 0);
  m_SM_CTRL_REG.set(m_SM_CTRL_REG.get() | (withCmd ? SM_START_COMPARE_CMD : SM_START_COMPARE));
  return 0;
}

u32 NANDHardwareAPI::PendingRunResult(u32 v, const char* who) {
  if (v & SM_BUSY) {
    dbgprintf("%s: SM timeout\n", who);
    return 0xFF;
  }
  if (v & SM_TIMEOUTS) {
    dbgprintf("%s: DUT timeout, mask 0x%X\n", who, (v & SM_TIMEOUTS) >> 4);
    return (v & SM_TIMEOUTS) >> 4 | (v & SM_TIMEOUTS);
  }
  dbgprintf("%s: unexpected failure \n", who);
  return 0xFF;
}

void NANDHardwareAPI::PulseSmReset() {
  m_SM_CTRL_REG.set(m_SM_CTRL_REG.get() | SM_RESET);
  m_SM_CTRL_REG.set(m_SM_CTRL_REG.get() & ~SM_RESET);
}

u8 NANDHardwareAPI::SM_ProgData_GetResult() {
  u32 v = 0;
  for (u32 i = 0; i < PROG_RESULT_POLLS; ++i) {
    v = m_SM_CTRL_REG.get();
    if ((v & 0xFF) == 0) return 0;
  }
  const u32 result = PendingRunResult(v, "ProgData_GetResult");
  PulseSmReset();
  return static_cast<u8>(result);
}

u8 NANDHardwareAPI::SM_VerData_GetResult() {
  u32 v = 0;
  u32 result = 0;
  bool done = false;
  for (u32 i = 0; i < VER_RESULT_POLLS && !done; ++i) {
    v = m_SM_CTRL_REG.get();
    done = (v & 0xFF) == 0;
  }
  if (!done) {
    result = PendingRunResult(v, "VerData_GetResult") | m_SM_COMP_Q_REG.get();
    PulseSmReset();
  }
  result |= m_SM_COMP_Q_REG.get();
  if (result > 0xFF) {
    dbgprintf("VerData_GetResult: SM_COMP_Q_REG return 0x%X\n", result);
    Raise32(__LINE__, "VerData_GetResult: invalid SM_COMP_Q_REG");
  }
  return static_cast<u8>(result & 0xFF);
}

u32 NANDHardwareAPI::GetBitErrStatus(unsigned char sectors[][4], unsigned short mainBytes) {
  const u32 value = m_SM_ERRB_REG.get();
  if (!HasErrorRecords() || value == 0 || m_ErrBitsAllowedPerSector == 0 || sectors == nullptr) return value;
  const u16 active = theLM_Phapi.ActiveDUTMaskGet();
  u32 sum = 0;
  for (int i = 0; i < 4; ++i)
    if (active >> i & 1) sum += value >> (8 * i) & 0xFF;
  if (sum == 0) return value;
  dbgprintf("dwErrBRegValue = 0x%X\n", value);
  u32 counted = 0;
  for (u32 r = 0; counted < sum && r < 255; ++r) {
    const u32 rec = m_ErrRecords_p.at(r);
    dbgprintf("ErrBRecord = 0x%X\n", rec);
    const u32 b = (rec >> 16) * (m_BusWidth / 8u);
    for (int i = 0; i < 4; ++i) {
      const u32 n = rec >> (4 * i) & 0xF;
      if (!(active >> i & 1) || n == 0) continue;
      counted += n;
      u32 s;
      if (m_ErrBSectorStructure == ERRB_SECTOR_CONTINUOUS) s = b / 528;
      else if (m_ErrBSectorStructure == ERRB_SECTOR_SPLIT) s = b < mainBytes ? b / 512 : (b - mainBytes) / 16;
      else continue;
      // The table has 16 sectors; a record beyond them counts but adds to none.
      if (s < 16) sectors[s][i] = static_cast<unsigned char>(sectors[s][i] + n);
    }
  }
  return value;
}

// ---- Hyper-Lane stream controller ------------------------------------------------------

void NANDHardwareAPI::HL_StartOp(AlgorithmTypes::DEV_OP_E op, u32 count, u32 ramPos, bool withCmd, bool crc, bool second) {
  if (m_SM_CTRL_REG.get() & SM_BUSY) {
    Raise32(__LINE__, "HL_StartOp: SM is busy!");
    return;
  }
  if (crc) {
    const u32 bytes = m_BusWidth == 16 ? 2 * count : count;
    m_HL_CRC_COUNT_REG_A.set(bytes);
    m_HL_CRC_COUNT_REG_B.set(bytes);
  }
  m_SM_START_ADDR_REG.set((count & 0xFFFF) | (second ? SM_SECOND_SET : 0));
  const u32 pos = ramPos % HL_PAGE_RAM_SIZE;
  m_SM_BRAM_OFFSET_REG.set(m_BusWidth == 16 ? pos / 2 : pos);
  if (op == AlgorithmTypes::PROGRAM)
    m_SM_CTRL_REG.set(m_SM_CTRL_REG.get() | SM_START_PROGRAM);
  else if (op == AlgorithmTypes::VERIFY || op == AlgorithmTypes::BLANK_CHECK)
    m_SM_CTRL_REG.set(m_SM_CTRL_REG.get() | (withCmd ? SM_START_COMPARE_CMD : SM_START_COMPARE));
}

void NANDHardwareAPI::HL_CopyBRAMBuffer(unsigned char* dst, u32 nBytes, u32 byteAddr, bool crc) {
  if (nBytes % 4 != 0) {
    Raise32(__LINE__, "assert failed: (nBytes%4)==0");
    return;
  }
  if (byteAddr % 4 != 0) {
    Raise32(__LINE__, "assert failed: (byte_addr%4)==0");
    return;
  }
  if (crc) {
    m_HL_CRC_COUNT_REG_A.set(nBytes);
    m_HL_CRC_COUNT_REG_B.set(nBytes);
  }
  for (u32 k = 0; k < nBytes / 4; ++k) {
    const u32 w = bus_read32(m_HL_PAGE_RAM.addr + (byteAddr + 4 * k) % HL_PAGE_RAM_SIZE);
    dst[4 * k] = static_cast<unsigned char>(w >> 24);
    dst[4 * k + 1] = static_cast<unsigned char>(w >> 16);
    dst[4 * k + 2] = static_cast<unsigned char>(w >> 8);
    dst[4 * k + 3] = static_cast<unsigned char>(w);
  }
}

void NANDHardwareAPI::SD_MassStorageWaitDone() {
  u32 v = 0;
  bool busy = true;
  for (u32 i = 0; i < STREAM_DONE_POLLS && busy; ++i) {
    v = m_HL_STREAM_CTRL_REG.get();
    busy = (v & HL_BUSY) != 0;
  }
  if (busy) {
    ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, nullptr);
    return;
  }
  for (u32 flag : HL_ERRORS)
    if (v & flag) {
      ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, nullptr);
      return;
    }
}

void NANDHardwareAPI::SD_MassStorageLoad(int sectors) {
  const u32 v = m_HL_STREAM_CTRL_REG.get();
  if (v & HL_BUSY) {
    ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, nullptr);
    return;
  }
  m_HL_STREAM_CTRL_REG.set((v & ~HL_SECTORS_FIELD) | ((static_cast<u32>(sectors) - 1) << 24 & HL_SECTORS_FIELD) | HL_START);
}

void NANDHardwareAPI::SD_MassStorageSetNumPages(int sectors) {
  const u32 v = m_HL_STREAM_CTRL_REG.get();
  m_HL_STREAM_CTRL_REG.set((v & ~HL_SECTORS_FIELD) | ((static_cast<u32>(sectors) - 1) << 24 & HL_SECTORS_FIELD));
}

void NANDHardwareAPI::SD_MassStorageLoad(bool second) {
  SetBits(m_HL_STREAM_CTRL_REG, HL_SECOND_HALF, second);
  SetBits(m_HL_STREAM_CTRL_REG, HL_START, true);
}

void NANDHardwareAPI::HL_MassStorageSetBRAMAddr(u32 addr) {
  char text[32];
  if (m_HL_STREAM_CTRL_REG.get() & HL_BUSY) {
    ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "SM_BUSY\n");
    return;
  }
  m_HL_BRAM_ADDR_REG.set(addr * 2);
  for (int i = 0; i < 10; ++i) {
    if (m_HL_STREAM_CTRL_REG.get() & HL_BUSY) {
      std::snprintf(text, sizeof text, "SM_BUSY: i=%03d\n", i);
      ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, text);
      return;
    }
  }
  for (int i = 0; i < 10000; ++i) {
    if ((m_HL_BRAM_ADDR_REG.get() & ~7u) != addr * 2) {
      std::snprintf(text, sizeof text, "i=%03d\n", i);
      ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, text);
      return;
    }
  }
}

void NANDHardwareAPI::HL_MassStorageSetAddrWrapMode(int on) { SetBits(m_HL_STREAM_CTRL_REG, HL_WRAP, on != 0); }

bool NANDHardwareAPI::HL_MassStorageGetCurrentBRAMBuffer() { return (m_HL_STREAM_CTRL_REG.get() & HL_SECOND_HALF) != 0; }

void NANDHardwareAPI::HL_SetBRAM_Mux(int m) {
  if (m != 0 && m != 2) {
    Raise32(__LINE__, "assert failed: false");
    return;
  }
  const u32 v = m_HL_STREAM_CTRL_REG.get() & ~HL_MUX_FIELD;
  m_HL_STREAM_CTRL_REG.set(m == 2 ? v | 0x80000000u : v);
}

void NANDHardwareAPI::HL_DataInputSel(int s) {
  if (s != 0 && s != 1) {
    Raise32(__LINE__, "assert failed: false");
    return;
  }
  SetBits(m_SM_CTRL_REG, SM_INPUT_SELECT, s == 1);
}

void NANDHardwareAPI::HL_Reset() {
  HL_MassStorageSetAddrWrapMode(0);
  SM_ResetSwitchMask();
  SD_MassStorageSetNumPages(16);
}
