// NANDHardwareAPI: the engine's only way to the NAND bus. Drives the socket
// FPGA's registers (reached through the host's register addresses and fixed
// offsets from the FPGA's base), its block RAMs and state machine on the
// accelerated generations, and the Hyper-Lane stream controller. Lives in the
// frame's arena. Errors go to the host with the source file name "NANDAPI" and
// do not return.
#pragma once

#include "AlgorithmTypes.h"
#include "FlashProgAPI.h"
#include "bus.h"
#include "lmtypes.h"

// FPGA pin codes: 0xA0-0xBF FPGA pins, 0xE1-0xE4 and 4, 8, 26 external pin
// groups, 5, 6, 9, 10 routed strobes; 8 is the chip enable.
enum PIN_NAME_E : u32 {
  PIN_CE = 8,
};

// Level 0 is active (chip selected), 1 inactive.
enum PIN_LEVEL_E : u32 {
  PIN_LEVEL_LOW = 0,
  PIN_LEVEL_HIGH = 1,
};

// Bus parameters for the state machine (filled by the engine).
struct NAND_API_PARMS {
  u32 PageSize;        // bus words per page transfer
  u32 NumAddrBytes;    // address cycles
  u32 DataWidth;       // 8 or 16
  u32 WaitStates;
  u8 TwoByteReadCmd;   // the read takes a second command byte (0x30)
  u32 uSdelayBusyPoll; // microseconds to wait before the busy poll
};

// How error-bit records are counted per sector.
enum : u8 {
  ERRB_SECTOR_CONTINUOUS = 0,  // 528-byte sectors, main area continued into the spare area
  ERRB_SECTOR_SPLIT = 1,       // 512 bytes of main area + 16 bytes of spare area
};

// 1 << (pin - 0xA0) for pins 0xA0 to 0xBF, else 0.
u32 GetAdxRegValue(PIN_NAME_E pin);

class NANDHardwareAPI {
 public:
  static constexpr const char* SOURCE_FILE = "NANDAPI";
  static constexpr u32 OBJECT_SIZE = 244;  // arena block on the target
  static constexpr u32 HL_PAGE_RAM_SIZE = 0x4800;

  // ---- creation
  // Takes an arena block and constructs the object with its defaults.
  static NANDHardwareAPI* CreateObj();
  // Runs the destructor (which restores the hardware defaults) and gives the
  // block back.
  void DeleteObj();
  NANDHardwareAPI();
  virtual ~NANDHardwareAPI();

  // Takes the register addresses from the host, detects the FPGA generation
  // (event-log lines), restores the wait states, self-tests an accelerated
  // FPGA and reads the error-bit features. 0 = ready; 1 for a null api.
  int Initialize(FlashProgAPI* api, bool legacy);

  // ---- pins
  void InitPins(PIN_NAME_E ce, PIN_NAME_E we, PIN_NAME_E oe, PIN_NAME_E ale, PIN_NAME_E cle);
  void PinSet(PIN_NAME_E pin, PIN_LEVEL_E level);
  // Legacy bus mode only: drives the data pins (with `drive`, to `value`).
  void SetDataPins(u16 value, bool drive);
  void ExtPinSet(PIN_NAME_E pin, PIN_LEVEL_E level, unsigned char sockets);
  void ExtPinEnable(bool on);

  // ---- defaults and self-tests
  void SetFPGADefaults();
  void RestoreHWDefaults();
  void FPGARegisterTest();
  void FPGATest_BRAM();

  // ---- capabilities
  bool SpeedUpInstalled() const { return m_bSpeedUp; }
  bool IsDUTSpecificCESupported() const { return m_bSpeedUp && m_FPGARevision >= 5; }
  bool IsHLSupported() const { return m_HLRevision >= 2; }
  bool HasErrorRecords() const { return m_ErrRecords_p.addr != 0; }

  // Forwards to the host's ExceptionThrow; does not return.
  void ExceptionThrow(u32 code, u16 line, const char* file, const char* text);

  // ---- CPU-driven cycles (all FPGAs)
  void SetCLE(bool on);
  void SetALE(bool on);
  // One address cycle with a value per socket.
  void AddrWriteSet(u16 values[4]);
  // n bytes (words) to the gang data register, one 16-bit write each.
  void DataWriteBuff8(unsigned char* buf, u32 n);
  void DataWriteBuff16(unsigned short* buf, u32 n);
  // Mask of the sockets that mismatched anywhere (bit i = socket i).
  u16 DataCompareBuff8(unsigned char* buf, u32 n);
  u16 DataCompareBuff16(unsigned short* buf, u32 n);
  // With error-bit counting: sockets over `allowed` differing bits; fail[i]
  // (when given) = index | count << 24 where socket i went over.
  u16 DataCompareBuff8(unsigned char* buf, u32 n, int allowed, u32* fail);
  u16 DataCompareBuff16(unsigned short* buf, u32 n, int allowed, u32* fail);

  // ---- state machine (accelerated FPGAs)
  void SM_InitNandParameters(NAND_API_PARMS* p);
  void SM_Clear();
  void SM_SetNandAddr(u32 addr[5], bool second);
  void SM_SetInterleavedVerify(bool on);
  void SM_SetSwitchMask(int mux, int input);
  void SM_ResetSwitchMask();
  void CopyData2BRAM(unsigned char* buf, bool second, u32 nBytes);
  void SM_DataWriteBuff8(u32 count, bool second);
  u32 SM_DataCompareBuff8(u32 count, bool second, bool withCmd);
  // Wait for the run and answer the failing sockets (bits 4-7: time-outs;
  // 0xFF: the run failed).
  u8 SM_ProgData_GetResult();
  u8 SM_VerData_GetResult();
  // The raw SM_ERRB_REG value; fills sectors[s][socket] from the error
  // records when they are in use.
  u32 GetBitErrStatus(unsigned char sectors[][4], unsigned short mainBytes);

  // ---- Hyper-Lane stream controller (0xF112)
  void HL_StartOp(AlgorithmTypes::DEV_OP_E op, u32 count, u32 ramPos, bool withCmd, bool crc, bool second);
  void HL_CopyBRAMBuffer(unsigned char* dst, u32 nBytes, u32 byteAddr, bool crc);
  void SD_MassStorageLoad(int sectors);
  void SD_MassStorageLoad(bool second);
  void SD_MassStorageSetNumPages(int sectors);
  void SD_MassStorageWaitDone();
  void HL_MassStorageSetBRAMAddr(u32 addr);
  void HL_MassStorageSetAddrWrapMode(int on);
  bool HL_MassStorageGetCurrentBRAMBuffer();
  void HL_SetBRAM_Mux(int m);
  void HL_DataInputSel(int s);
  void HL_Reset();

  // ---- state (in the order of the object)
  // Host-supplied addresses.
  BusPtr<u16> m_SingleSktData;
  BusPtr<u16> m_GangData;
  BusPtr<u16> m_GangCmp;
  BusPtr<u32> m_HwCtrl;
  BusPtr<u16> m_HwAddr[4];
  BusPtr<u16> m_DutData[4];
  BusPtr<u16> m_Hw7;
  BusPtr<u16> m_NandMode;
  BusPtr<u32> m_Clock;   // one width everywhere, as the facade uses it
  BusPtr<u32> m_PinCtrl;
  BusPtr<u32> m_Hw9;
  BusPtr<u16> m_Mode;    // one width everywhere, as the facade uses it
  // Derived from FPGA_BASE and fixed.
  u32 m_FPGA_BASE = 0;
  BusPtr<u32> m_SM_CTRL_REG;
  BusPtr<u32> m_SM_COUNT_REG;
  BusPtr<u32> m_SM_START_ADDR_REG;
  BusPtr<u32> m_SM_COMP_Q_REG;
  BusPtr<u32> m_SM_SWITCH_REG_0;
  BusPtr<u32> m_SM_SWITCH_REG_1;
  BusPtr<u32> m_SM_SWITCH_REG_2;
  BusPtr<u32> m_SM_PIN_ROUTE_REG;
  BusPtr<u32> m_SM_ERRB_REG;
  BusPtr<u32> m_EXT_PIN_REG;
  BusPtr<u32> m_SM_BUSYWAIT_REG;
  BusPtr<u32> m_SM_BRAM_OFFSET_REG;
  BusPtr<u32> m_HL_BRAM_ADDR_REG;
  BusPtr<u32> m_SM_ADDR_RAM;
  BusPtr<u32> m_HL_STREAM_CTRL_REG;
  BusPtr<u32> m_HL_CRC_COUNT_REG_A;
  BusPtr<u32> m_HL_CRC_COUNT_REG_B;
  BusPtr<u32> m_HL_PAGE_RAM;
  BusPtr<u16> m_Timer;
  u32 m_HL_Unused[6] = {};  // stream-controller addresses the object keeps and never touches
  BusPtr<u32> m_FPGA_BRAM_p;
  BusPtr<u32> m_FPGA_BRAM3_p;
  BusPtr<u32> m_ErrRecords_p;  // null unless the FPGA keeps error-bit records
  u32 m_SecondBufOffset = 0;   // bus words, into m_SM_START_ADDR_REG bits 16 and up
  u32 m_HLHalfOffset = 0;      // bytes
  u32 m_DataLineMask = 0;
  u32 m_SwitchWord1 = 0;
  u32 m_SwitchWord2 = 0;
  u32 m_AleBit = 0;
  u32 m_CleBit = 0;
  FlashProgAPI* m_api = nullptr;
  PIN_NAME_E m_pinCE{};
  PIN_NAME_E m_pinWE{};
  PIN_NAME_E m_pinOE{};
  PIN_NAME_E m_pinALE{};
  PIN_NAME_E m_pinCLE{};
  u16 m_FPGAVersion = 12;
  u8 m_FPGARevision = 0;
  u8 m_HLRevision = 0;
  u8 m_BusWidth = 8;
  bool m_bLegacyBus = false;
  bool m_bSpeedUp = false;
  u8 m_ErrBitsAllowedPerSector = 0;
  u8 m_ErrBSectorStructure = 0;

 private:
  // Sets or clears `bits` of a register (read, modify, write).
  template <class T>
  static void SetBits(BusPtr<T> r, u32 bits, bool on) {
    const T v = r.get();
    r.set(static_cast<T>(on ? (v | bits) : (v & ~bits)));
  }
  void Raise32(u16 line, const char* text);
  void Raise(u16 line, u32 code, const char* text);
  bool BusyPollDelaySupported() const;
  BusPtr<u32> SecondBuffer() const;
  u16 CompareCounting(const void* buf, u32 n, bool wide, int allowed, u32* fail);
  // The result mask of a run still pending after its polls (SM_CTRL_REG value
  // v), with the debug line under `who`; the caller pulses the reset.
  static u32 PendingRunResult(u32 v, const char* who);
  // Sets and clears the state machine's reset bit.
  void PulseSmReset();
};
