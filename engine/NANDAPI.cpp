// NANDHardwareAPI: creation, FPGA detection, register map, pins, defaults,
// self-tests. The bus cycles, the state machine and the stream controller are
// in NANDAPI_bus.cpp.
#include "engine/NANDAPI.h"

#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include "frame/LM_Phapi.h"
#include "ose.h"

namespace {

// Clears the low 16 bits of the control register's address to get m_FPGA_BASE, so 0x12345678 would
// give 0x12340000. The register and RAM offsets below are added to that base; RAM offsets of
// 0x10000 and up lie beyond its first 64 KiB.
constexpr u32 FPGA_PAGE_MASK = 0xFFFF0000u;

// Fixed offsets from FPGA_BASE.
constexpr u32 OFF_SM_CTRL = 0x80, OFF_SM_COUNT = 0x84, OFF_SM_START_ADDR = 0x88, OFF_SM_COMP_Q = 0x8C;
constexpr u32 OFF_SM_SWITCH_0 = 0x90, OFF_SM_SWITCH_1 = 0x94, OFF_SM_SWITCH_2 = 0x98;
constexpr u32 OFF_SM_PIN_ROUTE = 0xA0, OFF_SM_ERRB = 0xA4, OFF_EXT_PIN = 0xA8, OFF_SM_BUSYWAIT = 0xAC;
constexpr u32 OFF_SM_BRAM_OFFSET = 0xB0, OFF_HL_BRAM_ADDR = 0x250;
constexpr u32 OFF_BRAM1 = 0x10000, OFF_HL_BRAM = 0x18000, OFF_SM_ADDR_RAM = 0x12000;
constexpr u32 OFF_BRAM3 = 0x14000, OFF_ERR_RECORDS = 0x16000;
// A RAM of 2,048 words takes 0x2000 bytes, so BRAM1 at 0x10000 ends exactly where the address RAM
// starts (0x12000), and BRAM3 at 0x14000 ends where the error records start. A larger count would
// make the self-test overwrite the neighbour.
constexpr u32 BRAM_WORDS = 2048;
constexpr u32 HL_BRAM_WORDS = NANDHardwareAPI::HL_PAGE_RAM_SIZE / 4;  // 4,608
constexpr u32 ADDR_RAM_WORDS = 16;

// Fixed addresses of the controller.
constexpr u32 HL_STREAM_CTRL_ADDR = 0xFA800218u;
constexpr u32 HL_CRC_COUNT_A_ADDR = 0xFA800228u;
constexpr u32 HL_CRC_COUNT_B_ADDR = 0xFA800240u;
constexpr u32 HL_PAGE_RAM_ADDR = 0xFA824000u;
constexpr u32 TIMER_ADDR = 0xFA20099Cu;
constexpr u32 HL_UNUSED_ADDRS[6] = {0xFA800224u, 0xFA800230u, 0xFA800234u, 0xFA80023Cu, 0xFA800248u, 0xFA80024Cu};

// Patterns of the register self-test; each pass adds 1 to every entry, and
// the table keeps the new values for the next test.
u16 s_RegTestPatterns[11] = {0x1234, 0x0000, 0xFFFF, 0x5555, 0xAA55, 0x55AA, 0x00FF, 0xFF00, 0xABCD, 0xDEAD, 0xBEEF};

// RAM words go over the bus most significant byte first.
void put_be32(u8* p, u32 v) {
  p[0] = static_cast<u8>(v >> 24);
  p[1] = static_cast<u8>(v >> 16);
  p[2] = static_cast<u8>(v >> 8);
  p[3] = static_cast<u8>(v);
}
// Each of the upper bytes is widened to u32 before its shift; a plain u8 would be promoted to
// signed int, and 0x80 or more shifted by 24 would not fit in it.
u32 get_be32(const u8* p) { return u32{p[0]} << 24 | u32{p[1]} << 16 | u32{p[2]} << 8 | p[3]; }

}  // namespace

u32 GetAdxRegValue(PIN_NAME_E pin) {
  const u32 p = pin;
  // Pin 0xA5 gives 1 << 5 = 0x20. The range check also keeps the shift below 32, and InitPins
  // takes the 0 result as the sign of a pin it must refuse.
  return p >= 0xA0 && p <= 0xBF ? 1u << (p - 0xA0) : 0;
}

// ---- creation -----------------------------------------------------------------

NANDHardwareAPI* NANDHardwareAPI::CreateObj() {
  // Take room to align the object only where the arena's blocks are less
  // aligned than this machine's pointers.
  constexpr u32 extra = alignof(NANDHardwareAPI) > LM_Phapi::ARENA_ALIGN ? alignof(NANDHardwareAPI) : 0;
  void* raw = LM_Phapi::AlignedBufGet(static_cast<u32>(sizeof(NANDHardwareAPI)) + extra);
  if (!raw) return nullptr;
  void* p = raw;
  std::size_t space = sizeof(NANDHardwareAPI) + extra;
  // With extra at 0 the block is already aligned and p stays put; otherwise the added room
  // guarantees that an aligned start fits, so the result is not null.
  p = std::align(alignof(NANDHardwareAPI), sizeof(NANDHardwareAPI), p, space);
  // Placement new allocates nothing, so the object must be ended through DeleteObj and never with
  // a plain delete.
  return new (p) NANDHardwareAPI();
}

void NANDHardwareAPI::DeleteObj() {
  // The destructor must run while the block is still held, since it reads m_api and the register
  // addresses from the object to restore the hardware.
  this->~NANDHardwareAPI();
  // The arena releases its last block whatever the argument.
  LM_Phapi::AlignedBufFree(this);
}

NANDHardwareAPI::NANDHardwareAPI() = default;

NANDHardwareAPI::~NANDHardwareAPI() {
  // m_api stays null until Initialize gets a host api. Without one there are no register
  // addresses, so nothing may be written.
  if (!m_api) return;
  // A destructor must not throw; an error raised here has already been
  // recorded by the host.
  try {
    RestoreHWDefaults();
  } catch (const HostError&) {
  }
}

void NANDHardwareAPI::ExceptionThrow(u32 code, u16 line, const char* file, const char* text) {
  // The host's own handler comes first; LM_Phapi takes the error when no api is set yet or the
  // host's call comes back.
  if (m_api) m_api->ExceptionThrow(code, line, file, text);
  LM_Phapi::ExceptionThrow(code, line, file, text);
}

void NANDHardwareAPI::Raise32(u16 line, const char* text) { theLM_Phapi.ExcErrorMsg(ERR_ASSERT, line, SOURCE_FILE, text); }

void NANDHardwareAPI::Raise(u16 line, u32 code, const char* text) { ExceptionThrow(code, line, SOURCE_FILE, text); }

bool NANDHardwareAPI::BusyPollDelaySupported() const {
  if (m_FPGAVersion == 0xF116) return true;
  // For these two versions the delay starts at revision 6. A 0xF112 gets false here, and its
  // m_FPGARevision is 0 in any case.
  return (m_FPGAVersion == 0xF110 || m_FPGAVersion == 0xF111) && m_FPGARevision >= 6;
}

// ---- initialisation -------------------------------------------------------------

int NANDHardwareAPI::Initialize(FlashProgAPI* api, bool legacy) {
  // The order of the steps below matters: host addresses first, then the base derived from them,
  // the version, the RAM addresses that depend on the version, and last the self-test that uses
  // all of these.
  m_bLegacyBus = legacy;
  m_api = api;
  if (!api) return 1;

  m_SingleSktData = BusPtr<u16>(api->SingleSktBaseAddrGet());
  m_GangData = BusPtr<u16>(api->GangSktBaseAddrGet());
  m_GangCmp = BusPtr<u16>(api->GangCmpAddrGet());
  m_HwCtrl = BusPtr<u32>(api->HWRegAddrGet(FlashProgAPI::HWREG_CTRL));
  // Stepping with + i relies on the four HWREG_ADDR values being consecutive, as the next loop
  // does for the HWREG_DUT_DATA values.
  for (u32 i = 0; i < 4; ++i) m_HwAddr[i] = BusPtr<u16>(api->HWRegAddrGet(FlashProgAPI::HWREG_ADDR_0 + i));
  for (u32 i = 0; i < 4; ++i) m_DutData[i] = BusPtr<u16>(api->HWRegAddrGet(FlashProgAPI::HWREG_DUT_DATA_1 + i));
  m_Hw7 = BusPtr<u16>(api->HWRegAddrGet(FlashProgAPI::HWREG_7));
  m_NandMode = BusPtr<u16>(api->HWRegAddrGet(FlashProgAPI::HWREG_NAND_MODE));
  m_Clock = BusPtr<u32>(api->HWRegAddrGet(FlashProgAPI::HWREG_CLOCK));
  m_PinCtrl = BusPtr<u32>(api->HWRegAddrGet(FlashProgAPI::HWREG_PIN_CTRL));
  m_Hw9 = BusPtr<u32>(api->HWRegAddrGet(FlashProgAPI::HWREG_9));
  m_Mode = BusPtr<u16>(api->HWRegAddrGet(FlashProgAPI::HWREG_MODE));

  // Needs m_HwCtrl from the block above. Every m_SM register, and later the block RAMs, are placed
  // relative to this value, while the Hyper-Lane registers and the timer have fixed addresses.
  m_FPGA_BASE = m_HwCtrl.addr & FPGA_PAGE_MASK;
  const u32 b = m_FPGA_BASE;
  m_SM_CTRL_REG = BusPtr<u32>(b + OFF_SM_CTRL);
  m_SM_COUNT_REG = BusPtr<u32>(b + OFF_SM_COUNT);
  m_SM_START_ADDR_REG = BusPtr<u32>(b + OFF_SM_START_ADDR);
  m_SM_COMP_Q_REG = BusPtr<u32>(b + OFF_SM_COMP_Q);
  m_SM_SWITCH_REG_0 = BusPtr<u32>(b + OFF_SM_SWITCH_0);
  m_SM_SWITCH_REG_1 = BusPtr<u32>(b + OFF_SM_SWITCH_1);
  m_SM_SWITCH_REG_2 = BusPtr<u32>(b + OFF_SM_SWITCH_2);
  m_SM_PIN_ROUTE_REG = BusPtr<u32>(b + OFF_SM_PIN_ROUTE);
  m_SM_ERRB_REG = BusPtr<u32>(b + OFF_SM_ERRB);
  m_EXT_PIN_REG = BusPtr<u32>(b + OFF_EXT_PIN);
  m_SM_BUSYWAIT_REG = BusPtr<u32>(b + OFF_SM_BUSYWAIT);
  m_SM_BRAM_OFFSET_REG = BusPtr<u32>(b + OFF_SM_BRAM_OFFSET);
  m_HL_BRAM_ADDR_REG = BusPtr<u32>(b + OFF_HL_BRAM_ADDR);
  m_SM_ADDR_RAM = BusPtr<u32>(b + OFF_SM_ADDR_RAM);
  m_HL_STREAM_CTRL_REG = BusPtr<u32>(HL_STREAM_CTRL_ADDR);
  m_HL_CRC_COUNT_REG_A = BusPtr<u32>(HL_CRC_COUNT_A_ADDR);
  m_HL_CRC_COUNT_REG_B = BusPtr<u32>(HL_CRC_COUNT_B_ADDR);
  m_HL_PAGE_RAM = BusPtr<u32>(HL_PAGE_RAM_ADDR);
  m_Timer = BusPtr<u16>(TIMER_ADDR);
  for (int i = 0; i < 6; ++i) m_HL_Unused[i] = HL_UNUSED_ADDRS[i];

  const u32 ver = bus_read32(api->HWRegAddrGet(FlashProgAPI::HWREG_FPGA_VERSION));
  // The version is the low half of the word and the revision its top byte: 0x0600F110 reads as
  // version 0xF110, revision 6. Bits 16 to 23 are dropped.
  m_FPGAVersion = static_cast<u16>(ver & 0xFFFF);
  m_FPGARevision = static_cast<u8>(ver >> 24);
  m_HLRevision = 0;
  m_bSpeedUp = false;
  m_ErrRecords_p = BusPtr<u32>();
  char text[160];
  std::snprintf(text, sizeof text, "FPGA version (0x%X; revision %d)\n", m_FPGAVersion, m_FPGARevision);
  dbgprintf("%s", text);
  api->EvtLogPost(text);

  // Generation.
  const u16 v = m_FPGAVersion;
  // The branches only record an obsolete revision, so that the log line naming the FPGA is posted
  // before the error is raised. A version that matches no branch gets no such line and is treated
  // as not accelerated.
  bool obsolete = false;
  u8 shown_revision = m_FPGARevision;
  if (v < 8) {
    std::snprintf(text, sizeof text, "I expect to see a standard FPGA version 8 or higher, but this is version 0x%X\n", v);
    api->EvtLogPost(text);
    Raise(__LINE__, ERR_CONFIG, "wrong FPGA version");
    return 1;
  } else if (v <= 0x0FFF) {
    std::snprintf(text, sizeof text, "Using standard FPGA (0x%X)\n", v);
    api->EvtLogPost(text);
  } else if (v == 0xF019) {
    std::snprintf(text, sizeof text, "Using Nandx16 TSOP FPGA (0x%X)\n", v);
    api->EvtLogPost(text);
  } else if (v == 0xF110 || v == 0xF111 || v == 0xF116) {
    std::snprintf(text, sizeof text, "Using Nand accelerated FPGA (0x%X; revision %d)\n", v, m_FPGARevision);
    api->EvtLogPost(text);
    m_bSpeedUp = true;
    // Only 0xF116 gets an error-record address, which is what makes HasErrorRecords true. The
    // minimum revision of 3 applies to 0xF110 and 0xF111 alone.
    if (v == 0xF116) m_ErrRecords_p = BusPtr<u32>(b + OFF_ERR_RECORDS);
    else obsolete = m_FPGARevision < 3;
  } else if (v == 0xF112) {
    // The revision moves to m_HLRevision and m_FPGARevision becomes 0, because Hyper-Lane
    // revisions are counted separately. A 0xF112 of revision 6 therefore passes IsHLSupported but
    // fails the checks for BRAM3 and for socket-specific chip enables, which ask for
    // m_FPGARevision 4 and 5.
    m_HLRevision = m_FPGARevision;
    m_FPGARevision = 0;
    std::snprintf(text, sizeof text, "Using Nand-HL FPGA (0x%X; revision %d)\n", v, m_HLRevision);
    api->EvtLogPost(text);
    m_bSpeedUp = true;
    obsolete = m_HLRevision < 2;
    shown_revision = m_HLRevision;
  }
  if (obsolete) {
    std::snprintf(text, sizeof text, "obsolete FPGA revision 0x%X", shown_revision);
    dbgprintf("%s", text);
    Raise32(__LINE__, text);
    return 1;
  }
  if (v == 0xF112) {
    m_FPGA_BRAM_p = BusPtr<u32>(b + OFF_HL_BRAM);
    // The Hyper-Lane RAM is one block of 0x4800 bytes, and its second half, 0x2400 bytes in,
    // stands in the place of the separate BRAM3.
    m_FPGA_BRAM3_p = BusPtr<u32>(b + OFF_HL_BRAM + HL_PAGE_RAM_SIZE / 2);
  } else {
    m_FPGA_BRAM_p = BusPtr<u32>(b + OFF_BRAM1);
    m_FPGA_BRAM3_p = BusPtr<u32>(b + OFF_BRAM3);
  }

  theLM_Phapi.SetFPGAAccessWS(-1);
  // The test goes on to the block RAMs, so it may only run once m_FPGA_BRAM_p, m_FPGA_BRAM3_p and
  // m_FPGARevision are final.
  if (m_bSpeedUp) FPGARegisterTest();

  u32 value = 0;
  api->SFValueGet("Error bits allowed per sector", &value);
  // Only the low byte counts: 0x104 would be taken as 4. The preset 0 means no error-bit counting.
  m_ErrBitsAllowedPerSector = static_cast<u8>(value & 0xFF);
  if (m_ErrBitsAllowedPerSector != 0 && !HasErrorRecords()) {
    // Cleared before the error is raised, because Raise does not return and the object must not
    // keep counting enabled without records to read.
    m_ErrBitsAllowedPerSector = 0;
    Raise(__LINE__, ERR_CONFIG, "!!!!!System or FPGA or 16bits can't support Error Bits for Sector, DISABLED IT!!!!!\n");
    return 1;
  }
  if (m_ErrBitsAllowedPerSector) dbgprintf("ErrBitsAllowedPerSector = #%d \n", m_ErrBitsAllowedPerSector);
  else dbgprintf("Error Bits Checking for Sector Disabled\n");

  value = 0;
  api->SFValueGet("sector structure for error bits", &value);
  m_ErrBSectorStructure = static_cast<u8>(value & 0xFF);
  if (m_ErrBitsAllowedPerSector) {
    if (m_ErrBSectorStructure == ERRB_SECTOR_CONTINUOUS)
      dbgprintf("Sector Structre for Error Bits: 528B (continuous from main area to spare area)\n");
    else if (m_ErrBSectorStructure == ERRB_SECTOR_SPLIT)
      dbgprintf("Sector Structre for Error Bits:  528B (512B of main area + 16 of spare area)\n");
  }
  return 0;
}

// ---- pins -------------------------------------------------------------------------

void NANDHardwareAPI::InitPins(PIN_NAME_E ce, PIN_NAME_E we, PIN_NAME_E oe, PIN_NAME_E ale, PIN_NAME_E cle) {
  m_pinCE = ce;
  m_pinWE = we;
  m_pinOE = oe;
  m_pinALE = ale;
  m_pinCLE = cle;
  // The switch words and the pin-route register are only ORed into below, so they start from 0;
  // otherwise a second call would keep the bits of the earlier pins.
  m_SwitchWord1 = 0;
  m_SwitchWord2 = 0;
  m_SM_PIN_ROUTE_REG.set(0);
  m_api->BusPinsSet(16, we, oe, ale, cle);

  if (m_bLegacyBus) {
    theLM_Phapi.SetNandLegacyMode(true);
    SetBits(m_PinCtrl, 0xF, true);
    SetBits(m_PinCtrl, 0x30, true);
    SetBits(m_PinCtrl, 0xC0, false);
    SetBits(m_Hw9, 0x3, false);
    m_CleBit = 0x10;
    m_AleBit = 0x20;
    SetBits(m_NandMode, 0x100, true);
    // 0xF0 is the bits of pins 0xA4 to 0xA7 together, following the rule of GetAdxRegValue; the
    // CLE and ALE bits just set are 0xA4 and 0xA5 by the same rule.
    m_SwitchWord1 = 0xF0;
    m_SwitchWord2 = 0;
    // The legacy masks above are constants, so other pin codes would leave them pointing at the
    // wrong lines. The set accepted here is the one in the H27S1G8F2CFR's alg_params.
    if (we != 0xA6 || oe != 0xA7 || ale != 0xA5 || cle != 0xA4) {
      theLM_Phapi.ExcErrorMsg(ERR_ASSERT, __LINE__, SOURCE_FILE, nullptr);
      return;
    }
  } else {
    // HWREG_CLOCK is a 32-bit register to the module; its strobe timing field
    // is the low half, so the upper half (oscillator code) is kept.
    if (oe == 5 || oe == 9) {
      m_SwitchWord2 |= 1;
    } else if (oe == 0xBB) {
      const u32 c = m_Clock.get();
      // Replaces bits 0 to 11 with 0x800 and keeps bits 12 to 15: a low half of 0x5A3C becomes
      // 0x5800. This must come before the WE step, which keeps bits 10 to 15 and so preserves the
      // 0x800; in the reverse order this mask would wipe out the 0x100 set for WE.
      m_Clock.set((c & 0xFFFF0000u) | (c & 0xF000u) | 0x800u);
      m_SwitchWord1 |= 0x8000000;
      SetBits(m_SM_PIN_ROUTE_REG, 0x400000, true);
    } else {
      ExceptionThrow(ERR_NOT_SUPPORTED, __LINE__, SOURCE_FILE, "unsupported setting for OE pin");
      return;
    }
    if (we == 6 || we == 10) {
      m_SwitchWord2 |= 2;
    } else if (we == 0xBA) {
      const u32 c = m_Clock.get();
      // Replaces only bits 0 to 9, so a low half of 0x5800 left by the OE step becomes 0x5900.
      m_Clock.set((c & 0xFFFF0000u) | (c & 0xFC00u) | 0x100u);
      m_SwitchWord1 |= 0x4000000;
    } else {
      ExceptionThrow(ERR_NOT_SUPPORTED, __LINE__, SOURCE_FILE, "unsupported setting for WE pin");
      return;
    }
    if (m_bSpeedUp) {
      switch (static_cast<u32>(ale)) {
        // The bit is again 1 << (pin - 0xA0), here 1 << 18. The accelerated FPGAs accept just the
        // listed pins, and some of them also need bits in the pin-route register.
        case 0xB2: m_AleBit = 0x40000; break;
        case 0xBC: m_AleBit = 0x10000000; SetBits(m_SM_PIN_ROUTE_REG, 0x2000000, true); break;
        case 0xBE: m_AleBit = 0x40000000; SetBits(m_SM_PIN_ROUTE_REG, 0x20000000, true); break;
        default:
          ExceptionThrow(ERR_NOT_SUPPORTED, __LINE__, SOURCE_FILE, "unsupported setting for ALE pin");
          return;
      }
      m_SwitchWord1 |= m_AleBit;
      switch (static_cast<u32>(cle)) {
        case 0xB1: m_CleBit = 0x20000; break;
        case 0xBD: m_CleBit = 0x20000000; SetBits(m_SM_PIN_ROUTE_REG, 0xC000000, true); break;
        default:
          ExceptionThrow(ERR_NOT_SUPPORTED, __LINE__, SOURCE_FILE, "unsupported setting for CLE pin");
          return;
      }
      m_SwitchWord1 |= m_CleBit;
    } else {
      // Without acceleration any pin from 0xA0 to 0xBF is accepted, and its bit is computed
      // instead of looked up.
      m_AleBit = GetAdxRegValue(ale);
      if (!m_AleBit) {
        ExceptionThrow(ERR_NOT_SUPPORTED, __LINE__, SOURCE_FILE, "unsupported setting for ALE pin");
        return;
      }
      m_CleBit = GetAdxRegValue(cle);
      if (!m_CleBit) {
        ExceptionThrow(ERR_NOT_SUPPORTED, __LINE__, SOURCE_FILE, "unsupported setting for CLE pin");
        return;
      }
    }
    // Pin modes are set only after the OE, WE, ALE and CLE codes have been accepted, so a refused
    // code leaves them as they were.
    m_api->PinModeSet(ale, 1, 0);
    m_api->PinModeSet(cle, 1, 0);
    m_api->PinModeSet(ce, 1, 1);
    m_api->PinModeSet(we, 4, 1);
    m_api->PinModeSet(oe, 4, 1);
  }
  // Both bus modes end with the CLE and ALE bits cleared, which needs the two masks chosen above.
  SetBits(m_HwCtrl, m_CleBit | m_AleBit, false);
}

void NANDHardwareAPI::PinSet(PIN_NAME_E pin, PIN_LEVEL_E level) {
  if (m_bLegacyBus && pin == PIN_CE) {
    // Chip enable is active low with one bit per socket. With an active mask of 0x5, selecting
    // clears bits 0 and 2 and leaves sockets 1 and 3 alone, while deselecting sets all four bits
    // whatever the mask.
    if (level == PIN_LEVEL_LOW) SetBits(m_HwCtrl, theLM_Phapi.ActiveDUTMaskGet() & 0xFu, false);
    else if (level == PIN_LEVEL_HIGH) SetBits(m_HwCtrl, 0xFu, true);
    else ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, nullptr);
    return;
  }
  m_api->PinLevelSet(pin, level, 0, 0);
}

void NANDHardwareAPI::SetDataPins(u16 value, bool drive) {
  if (!m_bLegacyBus) return;
  SetBits(m_HwCtrl, 0x40, true);
  // Bit 0x40 is raised around the data write and dropped afterwards; InitPins leaves it low in
  // legacy mode. Without drive the pulse still takes place, but the data register keeps its value.
  SetBits(m_PinCtrl, 0x40, true);
  if (drive) m_GangData.set(value);
  SetBits(m_PinCtrl, 0x40, false);
}

void NANDHardwareAPI::ExtPinSet(PIN_NAME_E pin, PIN_LEVEL_E level, unsigned char sockets) {
  if (!IsDUTSpecificCESupported()) {
    Raise32(__LINE__, "assert failed: IsDUTSpecificCESupported()==true");
    return;
  }
  // Each pin group owns four bits of the register, one per socket, so sockets 0x5 on pin 0xE3
  // address 0x500. Pins 4 and 8 share one group. The caller must keep sockets within 0xF, as
  // higher bits would land in the next group.
  u32 shift = 0;
  switch (static_cast<u32>(pin)) {
    case 0xE1: shift = 0; break;
    case 0xE2: shift = 4; break;
    case 0xE3: shift = 8; break;
    case 0xE4: shift = 12; break;
    case 4:
    case 8: shift = 16; break;
    case 26: shift = 20; break;
    default:
      theLM_Phapi.ExcErrorMsg(ERR_ARG_RANGE, __LINE__, SOURCE_FILE, nullptr);
      return;
  }
  if (level != PIN_LEVEL_LOW && level != PIN_LEVEL_HIGH) {
    theLM_Phapi.ExcErrorMsg(ERR_ARG_RANGE, __LINE__, SOURCE_FILE, nullptr);
    return;
  }
  SetBits(m_EXT_PIN_REG, u32{sockets} << shift, level == PIN_LEVEL_HIGH);
}

void NANDHardwareAPI::ExtPinEnable(bool on) {
  if (!IsDUTSpecificCESupported()) {
    Raise32(__LINE__, "assert failed: IsDUTSpecificCESupported()==true");
    return;
  }
  if (!on) {
    m_Mode.set(static_cast<u16>(m_Mode.get() & 0xBFFF));
    return;
  }
  // Builds the starting levels from the mode bits: each one set contributes its whole group of
  // four, so mode 0x14 gives 0xF0000 | 0xF0 = 0xF00F0.
  const u16 mode = m_Mode.get();
  u32 mask = 0;
  if (mode & 0x4) mask |= 0xF0000;
  if (mode & 0x8) mask |= 0xF;
  if (mode & 0x10) mask |= 0xF0;
  if (mode & 0x20) mask |= 0xF00;
  if (mode & 0x40) mask |= 0xF000;
  if (mode & 0x8000) mask |= 0xF00000;
  // The levels are written before bit 0x4000 turns the external pins on, so the chosen groups
  // start high, which is inactive for a chip enable, and do not select a chip by accident.
  m_EXT_PIN_REG.set(mask);
  m_Mode.set(static_cast<u16>(m_Mode.get() | 0x4000));
}

// ---- defaults ---------------------------------------------------------------------

void NANDHardwareAPI::SetFPGADefaults() {
  m_SM_COUNT_REG.set(0);
  m_SM_START_ADDR_REG.set(0);
  m_SM_SWITCH_REG_0.set(0);
  m_SM_SWITCH_REG_1.set(0);
  m_SM_SWITCH_REG_2.set(0);
  m_SM_START_ADDR_REG.set(0);
  m_SM_PIN_ROUTE_REG.set(0);
  SM_Clear();
  // This is the condition of IsDUTSpecificCESupported; on any other FPGA ExtPinEnable would raise
  // an error instead of returning.
  if (m_bSpeedUp && m_FPGARevision >= 5) ExtPinEnable(false);
  // Reading the registers back proves that the zeros arrived; a single leftover bit in any of the
  // six raises the error.
  if (m_SM_COUNT_REG.get() || m_SM_START_ADDR_REG.get() || m_SM_SWITCH_REG_0.get() || m_SM_SWITCH_REG_1.get() ||
      m_SM_SWITCH_REG_2.get() || m_SM_PIN_ROUTE_REG.get())
    Raise32(__LINE__, "SetFPGADefaults: Register reset fail");
}

void NANDHardwareAPI::RestoreHWDefaults() {
  // Takes back the legacy mode and the 0x100 mode bit that InitPins may have set, and is equally
  // valid when it did not. m_api must be set, which the destructor checks before calling.
  theLM_Phapi.SetNandLegacyMode(false);
  theLM_Phapi.SetFPGAAccessWS(-1);
  m_api->HWOptionSet(0);
  SetBits(m_NandMode, 0x100, false);
  if (m_bSpeedUp) {
    SM_ResetSwitchMask();
    SM_Clear();
  }
}

// ---- self-tests -------------------------------------------------------------------

void NANDHardwareAPI::FPGARegisterTest() {
  dbgprintf("FPGARegisterTest\n");
  // The test overwrites working registers, so their contents are kept here and put back before any
  // error is raised.
  const u16 saved_cmp = m_GangCmp.get();
  u16 saved_addr[4];
  for (int i = 0; i < 4; ++i) saved_addr[i] = m_HwAddr[i].get();
  const u16 saved_7 = m_Hw7.get();
  const u32 saved_9 = m_Hw9.get();

  // 0 means passed, 1 the compare register, 2 to 5 the address registers, 6 and 7 the last two.
  // The loops do not stop at a mismatch, so the last one found is reported.
  int code = 0;
  for (int pass = 0; pass < 1000; ++pass) {
    for (int k = 0; k < 4; ++k) {
      // Slides a window of seven patterns over the table; the highest index is 3 + 6 = 9. All
      // registers are written before the first is read, so a write that also hits another register
      // shows up as a mismatch.
      const u16* p = &s_RegTestPatterns[k];
      m_GangCmp.set(p[0]);
      for (int i = 0; i < 4; ++i) m_HwAddr[i].set(p[1 + i]);
      m_Hw7.set(p[5]);
      m_Hw9.set(p[6]);
      if (m_GangCmp.get() != p[0]) code = 1;
      for (int i = 0; i < 4; ++i)
        if (m_HwAddr[i].get() != p[1 + i]) code = 2 + i;
      if (m_Hw7.get() != p[5]) code = 6;
      // Only the low byte of this register is compared.
      if ((m_Hw9.get() & 0xFF) != (p[6] & 0xFFu)) code = 7;
    }
    // The entries are u16, so 0xFFFF wraps to 0. Over the passes each register thus sees many
    // values and not just the starting ones.
    for (u16& pattern : s_RegTestPatterns) ++pattern;
  }

  m_GangCmp.set(saved_cmp);
  for (int i = 0; i < 4; ++i) m_HwAddr[i].set(saved_addr[i]);
  m_Hw7.set(saved_7);
  m_Hw9.set(saved_9);
  if (code) {
    char text[64];
    std::snprintf(text, sizeof text, "FPGARegisterTest failed - code %d", code);
    Raise32(__LINE__, text);
    return;
  }
  FPGATest_BRAM();
}

namespace {

// Writes words n * mul of a RAM and answers whether they read back.
bool arithmetic_pass(BusPtr<u32> ram, u32 words, u32 mul, std::vector<u8>& out, std::vector<u8>& in) {
  // Word 5 holds 15 when mul is 3. The whole RAM is filled before it is read back, so for a
  // nonzero mul two addresses that reach the same cell are caught, which a word-by-word check
  // would miss. Both vectors must hold at least 4 * words bytes.
  for (u32 n = 0; n < words; ++n) put_be32(&out[4 * n], n * mul);
  bus_write_block(ram.addr, out.data(), 4 * words);
  bus_read_block(ram.addr, in.data(), 4 * words);
  for (u32 n = 0; n < words; ++n)
    if (get_be32(&in[4 * n]) != n * mul) return false;
  return true;
}

// Copies buffer words [first, first + words) into a RAM and compares.
bool pattern_pass(BusPtr<u32> ram, const u32* buf, u32 first, u32 words, std::vector<u8>& out, std::vector<u8>& in) {
  for (u32 n = 0; n < words; ++n) put_be32(&out[4 * n], buf[first + n]);
  bus_write_block(ram.addr, out.data(), 4 * words);
  bus_read_block(ram.addr, in.data(), 4 * words);
  for (u32 n = 0; n < words; ++n)
    if (get_be32(&in[4 * n]) != buf[first + n]) return false;
  return true;
}

}  // namespace

void NANDHardwareAPI::FPGATest_BRAM() {
  dbgprintf("FPGATest_BRAM\n");
  const bool hl = m_FPGAVersion == 0xF112;
  // A separate BRAM3 is tested only from revision 4 on.
  const bool bram3 = !hl && m_FPGARevision >= 4;
  // The buffer covers the largest RAM tested, the Hyper-Lane page RAM of
  // 4,608 words; a 16 KiB buffer would be read past its end there.
  const u32 buf_words = hl ? HL_BRAM_WORDS : 2 * BRAM_WORDS;
  // The host owns this buffer, so it must go back through MemBufFree on every path after this
  // point.
  u32* buf = static_cast<u32*>(m_api->MemBufGet(buf_words * 4));
  if (!buf) {
    char text[80];
    std::snprintf(text, sizeof text, "FPGATest_BRAM: no host buffer of %u bytes", buf_words * 4);
    ExceptionThrow(ERR_OUT_OF_MEMORY, __LINE__, SOURCE_FILE, text);
    return;
  }
  static const u32 fill[8] = {0x12345678, 0, 0xFFFFFFFF, 0x55555555, 0xAAAAAAAA, 0x55AA55AA, 0x00FF00FF, 0xFF00FF00};
  for (u32 n = 0; n < buf_words; ++n) buf[n] = fill[n % 8];

  std::vector<u8> out(4 * HL_BRAM_WORDS), in(4 * HL_BRAM_WORDS);
  int code = 0;
  // Stops at the first failing pass, and a set code also skips the pattern passes below, so the
  // first failure is the one reported.
  for (u32 k = 0; k < 1000 && !code; ++k) {
    if (hl) {
      if (!arithmetic_pass(m_FPGA_BRAM_p, HL_BRAM_WORDS, k, out, in)) code = 2;
    } else {
      if (!arithmetic_pass(m_FPGA_BRAM_p, BRAM_WORDS, k, out, in)) code = 1;
      else if (bram3 && !arithmetic_pass(m_FPGA_BRAM3_p, BRAM_WORDS, k + 1, out, in)) code = 2;
    }
  }
  // Deterministic pseudo-random increments (a linear congruential sequence).
  u32 seed = 0x2545F491u;
  for (int pass = 0; pass < 100 && !code; ++pass) {
    if (hl) {
      if (!pattern_pass(m_FPGA_BRAM_p, buf, 0, HL_BRAM_WORDS, out, in)) code = 3;
    } else {
      // BRAM1 and the address RAM take words from the start of the buffer, BRAM3 takes the second
      // 2,048, so the two large RAMs are checked with different data.
      if (!pattern_pass(m_FPGA_BRAM_p, buf, 0, BRAM_WORDS, out, in)) code = 50;
      else if (!pattern_pass(m_SM_ADDR_RAM, buf, 0, ADDR_RAM_WORDS, out, in)) code = 51;
      else if (bram3 && !pattern_pass(m_FPGA_BRAM3_p, buf, BRAM_WORDS, BRAM_WORDS, out, in)) code = 52;
    }
    for (u32 n = 0; n < buf_words; ++n) {
      seed = seed * 1664525u + 1013904223u;
      // Changes every word for the next pass. The sums wrap at 32 bits, and since the seed is
      // fixed, a failing run can be repeated with the same data.
      buf[n] += seed;
    }
  }

  // The RAMs are left zeroed even after a failure, so no test pattern remains in them. The vector
  // is sized for the largest RAM and serves all the writes.
  std::fill(out.begin(), out.end(), 0);
  bus_write_block(m_FPGA_BRAM_p.addr, out.data(), 4 * (hl ? HL_BRAM_WORDS : BRAM_WORDS));
  bus_write_block(m_SM_ADDR_RAM.addr, out.data(), 4 * ADDR_RAM_WORDS);
  if (bram3) bus_write_block(m_FPGA_BRAM3_p.addr, out.data(), 4 * BRAM_WORDS);
  // Must come before the error below, which does not return and would leave the host buffer taken.
  m_api->MemBufFree(buf);
  if (code) {
    char text[64];
    std::snprintf(text, sizeof text, "Reset to solve: BRAM failed - code %d", code);
    Raise32(__LINE__, text);
  }
}
