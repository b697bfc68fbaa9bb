// The module's static facade over the host services object and the
// controller board: registers, socket masks, errors, event-log output, the
// per-socket fail status and the fixed allocation arena.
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
    char file[101];
  };

  static constexpr u32 ARENA_SIZE = 14336;
  static constexpr u32 ARENA_MAX_BLOCKS = 14;
  static constexpr int INIT_CALLBACKS_MAX = 10;
  // Source file name the facade's errors carry.
  static constexpr const char* SOURCE_FILE = "frame/LM_Phapi.cpp";

  LM_Phapi();
  ~LM_Phapi();

  // Registration and initialisation.
  static void LMRegisterAPI(FlashProgAPI* api);
  void Initialize();

  // Errors. ExceptionThrow returns only when no host is registered.
  static void ExceptionThrow(u32 code, u16 line, const char* file, const char* text);
  void ExcErrorMsg(u32 code, u16 line, const char* file, const char* text);

  // Board and FPGA.
  void SetFPGAAccessWS(int n);
  void SetNandLegacyMode(bool on);
  u16 FPGAVerGet();
  void EnableHWByteSwap(bool on);
  void EnableAddressShift(bool on);
  void Set32BitAddressShift(int mode);
  void SetGNGWSBit(bool on);
  void ScopePinSet(bool on);
  void OSC_Control_A31(bool on, AlgorithmTypes::OSC_FREQ_E freq);

  // Socket masks.
  u16 ActiveDUTMaskGet();
  bool ActiveReadDUTGet(u16* dut);
  bool ActiveReadSocketGet(u16* socket);
  u16 ActiveSocketMaskGet();
  void SetGangSktMode(u16 mask);
  void SetSingleSktMode(u16 n);
  u32 SingleSktBaseAddrGet();
  u32 GangSktBaseAddrGet();

  u32 SysEvtChk();
  u32 ClockMS();

  // Per-socket fail status.
  void SocketFailStatusSet(AlgorithmTypes::DEV_OP_E op, u8 mask, u64 address);
  void SocketFailStatusClear();
  void SocketFailStatusGet(int n, AlgorithmTypes::DEV_OP_E& op, u64& address);

  void InitCallbackSet(void (*cb)());

  // Formatted output: the event log when "Debug Messages in Eventlog" is on,
  // else the debug channel.
  int fc_printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Posts text in pieces cut at line breaks, at most 85 characters each.
  void Post2EvtLog(const char* text);

  // Allocation tracking.
  void AddMallocInfo(void* p, int line, const char* file);
  void RemoveMallocInfo(void* p);
  void DumpMallocInfo();

  // Fixed allocation arena: a stack of at most 14 blocks.
  static void* AlignedBufGet(u32 size);
  static void AlignedBufFree(void* block);

  // State.
  i32 m_SavedWaitStates = 8;
  i32 m_BoardType = 0;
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
};

extern LM_Phapi theLM_Phapi;

// C-linkage forms with lazy initialisation.
extern "C" u16 ActiveDUTMaskGet();
extern "C" u32 SingleSktBaseAddrGet();
extern "C" u32 GangSktBaseAddrGet();
