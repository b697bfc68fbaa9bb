// The module's static facade over the host services object and the
// controller board: registers, socket masks, errors, event-log output, the
// per-socket fail status and the fixed allocation arena. Every member
// function is static and works on the one instance theLM_Phapi, so it can be
// called as LM_Phapi::X() or theLM_Phapi.X().
#pragma once

#include <cstddef>

#include "AlgorithmTypes.h"
#include "FlashProgAPI.h"
#include "bus.h"
#include "lmtypes.h"

class BadBlockMgr;
class TwAlgorithm;

// Error codes raised through the host.
enum : u32 {
  ERR_OUT_OF_MEMORY = 31,
  ERR_ASSERT = 32,
  ERR_NOT_SUPPORTED = 33,
  ERR_BOARD_TYPE = 37,
  ERR_ARG_RANGE = 39,
  ERR_RANGE = 40,
  ERR_IMAGE_SIZE = 41,
  ERR_DATABASE = 545,
  ERR_INIT_FAILED = 552,
  ERR_CONFIG = 553,
  ERR_STREAM_SEEK = 689,
};

constexpr int MAX_SOCKET_NUM = 4;

class LM_Phapi {
 public:
  struct SocketFailRecord {
    AlgorithmTypes::DEV_OP_E op;
    u64 address;
  };

  struct MallocRecord {
    void* p;
    int line;
    char file[101];  // cut to 100 characters
  };

  static constexpr u32 ARENA_SIZE = 14336;
  static constexpr u32 ARENA_MAX_BLOCKS = 14;
  // Blocks start on a 4-byte boundary, or on the pointer alignment where that
  // is wider (a 64-bit host), so the objects placed there are aligned.
  static constexpr u32 ARENA_ALIGN = alignof(void*) > 4 ? alignof(void*) : 4;
  static constexpr int INIT_CALLBACKS_MAX = 10;
  // Source file name the facade's errors carry.
  static constexpr const char* SOURCE_FILE = "LM_Phapi.cpp";

  // Board types.
  static constexpr i32 BOARD_UNKNOWN = 0;
  static constexpr i32 BOARD_FPGA_CS3 = 1;
  static constexpr i32 BOARD_FPGA_CS0 = 2;

  LM_Phapi();
  ~LM_Phapi();

  // Registers the host services object (null is ignored); the first
  // registration initialises the facade, later ones only replace the pointer.
  static void LMRegisterAPI(FlashProgAPI* api);
  // Keeps the current scheme object (not read by the facade).
  static void RegisterAPI(BadBlockMgr* scheme);
  // Reads the register addresses from the host, finds the FPGA's chip select
  // (error 37 when neither 3 nor 0 holds it), reads "Debug Messages in
  // Eventlog", clears the fail status and runs the init callbacks. Without a
  // registered host it does nothing.
  static void Initialize();

  // With a registered host: the host's ExceptionThrow, which does not
  // return. Without: a debug text, and it returns.
  static void ExceptionThrow(u32 code, u16 line, const char* file, const char* text);
  // Initialises the facade when needed, then raises as ExceptionThrow.
  static void ExcErrorMsg(u32 code, u16 line, const char* file, const char* text);

  // Board and FPGA.
  // Wait states 0-15 of the FPGA chip select (bits 4-7 of its option
  // register); -1 restores the value read at initialisation. 39 when out of
  // range, 37 when the board type is unknown.
  static void SetFPGAAccessWS(int n);
  // NAND mode register bit 0x10 (legacy bus).
  static void SetNandLegacyMode(bool on);
  // Low 16 bits of the FPGA version register.
  static u16 FPGAVerGet();
  // Socket control bit 0x800 (hardware byte swap).
  static void EnableHWByteSwap(bool on);
  // NAND mode bit 0x2: set when `on` matches the byte-swap bit, else cleared.
  static void EnableAddressShift(bool on);
  // NAND mode bits 0x400 (mode 1) or 0x2 (mode 0); other modes clear both.
  static void Set32BitAddressShift(int mode);
  // Mode register bit 0x80 (gang wait state).
  static void SetGNGWSBit(bool on);
  // Bit 0x80 of the scope register.
  static void ScopePinSet(bool on);
  // On: oscillator enabled with frequency code `freq` (clock bits 16-23);
  // off: disabled and switched off at the pin control register.
  static void OSC_Control_A31(bool on, AlgorithmTypes::OSC_FREQ_E freq);

  // Socket masks (bit i = socket index i).
  static u16 ActiveDUTMaskGet();
  // *dut = the DUT read in single-socket mode (1-4); answers whether
  // single-socket mode is on.
  static bool ActiveReadDUTGet(u16* dut);
  static bool ActiveReadSocketGet(u16* socket);
  // The DUT mask in reversed bit order (index 0 in bit 3).
  static u16 ActiveSocketMaskGet();
  // mask < 16, else 39.
  static void SetGangSktMode(u16 mask);
  // n < 5, else 39; 0 selects no DUT.
  static void SetSingleSktMode(u16 n);
  // The data register windows the host gave at initialisation.
  static u32 SingleSktBaseAddrGet();
  static u32 GangSktBaseAddrGet();

  // The host's stop request: nonzero = stop the running operation.
  static u32 SysEvtChk();
  // Milliseconds of the RTOS clock, counting on across its 32-bit wraps.
  static u32 ClockMS();

  // Per-socket fail status: the last failure of each socket index. Set
  // records {op, address} for every socket of `mask` (bits 0-3); Clear sets
  // all four to {NO_OPERATION, 0}.
  static void SocketFailStatusSet(AlgorithmTypes::DEV_OP_E op, u8 mask, u64 address);
  static void SocketFailStatusClear();
  // n must be 0-3 (error 32).
  static void SocketFailStatusGet(int n, AlgorithmTypes::DEV_OP_E& op, u64& address);

  // At most 10 callbacks, run at the end of Initialize.
  static void InitCallbackSet(void (*cb)());

  // Formatted output (1,000 characters at most): the event log when "Debug
  // Messages in Eventlog" is on, else the debug channel. Answers the length.
  static int fc_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
  // Posts text in pieces cut at line breaks, at most 85 characters each.
  static void Post2EvtLog(const char* text);

  // Allocation tracking: records of pointer, line and file (cut to 100
  // characters); Dump writes them to the debug channel.
  static void AddMallocInfo(void* p, int line, const char* file);
  static void RemoveMallocInfo(void* p);
  static void DumpMallocInfo();

  // Fixed allocation arena: a stack of at most 14 blocks.
  // Errors 31 when full; with no host registered the request answers null.
  static void* AlignedBufGet(u32 size);
  // Gives back the most recently taken block (the argument is not looked at).
  static void AlignedBufFree(void* block);

  // State.
  i32 m_SavedWaitStates = 8;
  i32 m_BoardType = BOARD_UNKNOWN;
  BusPtr<u16> m_pSocketCtrl;
  BusPtr<u16> m_pModeReg;
  BusPtr<u32> m_pPinCtrl;
  BusPtr<u32> m_pClockReg;
  BusPtr<u16> m_pNandModeReg;
  BusPtr<u32> m_pFPGAVersion;
  BusPtr<u16> m_pScopeReg;
  u32 m_SingleSktBase = 0;
  u32 m_GangSktBase = 0;
  u32 m_GangCmpAddr = 0;
  u32 m_CmpMaskAddr = 0;
  bool m_bEvtLog = false;
  SocketFailRecord m_SocketFail[MAX_SOCKET_NUM] = {};

  static bool m_initialized;
  static FlashProgAPI* m_flashapi_p;
  static BadBlockMgr* m_BBMgr_p;
  static TwAlgorithm* m_TwAlg_p;
  static void (*InitializeCallBacks[INIT_CALLBACKS_MAX])();
  static int nNumInitCB;
  static MallocRecord** MallocInfo;
  static u16 nMallocInfo;

  // Arena state.
  alignas(8) static u8 PsHeapBuff[ARENA_SIZE];
  static u8* pPsElements[ARENA_MAX_BLOCKS + 1];
  static u32 pPSCurPtrNum;

  // Facade start-up as the load module's static initialisers run it; used
  // by the start-up path to give each load of the module a fresh facade.
  static void StaticReset();

 private:
  static void EnsureInit();
  static void PostPiece(const char* piece, std::size_t length);
};

extern LM_Phapi theLM_Phapi;

// C-linkage forms with lazy initialisation.
extern "C" u16 ActiveDUTMaskGet();
extern "C" u32 SingleSktBaseAddrGet();
extern "C" u32 GangSktBaseAddrGet();
