// StdNand: the engine object (construction in the arena, destruction, its
// three views) and the small bus helpers the engine's files share.
#include "engine/stdnand.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "frame/LM_Phapi.h"
#include "ose.h"

namespace {

// Adapter models of the maker whose sockets use the legacy bus wiring.
constexpr u32 kLegacyBusAdapters[24] = {
    90,  97,  117, 135, 151, 160, 171, 205, 214, 232, 244, 258,
    270, 297, 305, 333, 348, 360, 401, 427, 512, 586, 633, 742,
};

bool IsLegacyBusAdapter(u32 adapter) {
  for (u32 a : kLegacyBusAdapters)
    if (a == adapter) return true;
  return false;
}

}  // namespace

// ---- construction --------------------------------------------------------

StdNand::StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParams* np, bool use8BitMarking)
    : FlashAlg64(parms, pins, sects, nullptr, nullptr, ALGO_TYPE_FLASH64) {
  StdNandParamsPins full = {};
  full.DevBlocks = np->DevBlocks;
  full.ImgBlocks = np->ImgBlocks;
  full.PagesPerBlock = np->PagesPerBlock;
  full.BlkBadMax = np->BlkBadMax;
  full.MainSize = np->MainSize;
  full.SpareSize = np->SpareSize;
  full.AleStyle = np->AleStyle;
  full.ReadTimeout = np->ReadTimeout;
  full.ResetTimeout = np->ResetTimeout;
  InitFromParams(parms, &full, nullptr, nullptr, 0, 0, 0, 0, 0, use8BitMarking);
  if (m_bLegacyBus) {
    m_pinCE = 8;
    m_pinWE = 0xA6;
    m_pinOE = 0xA7;
    m_pinALE = 0xA5;
    m_pinCLE = 0xA4;
    m_pinSE = 0xA9;
  } else {
    ConstructionError("Obsolete ctor used; please use Parameterset with Pins");
  }
}

StdNand::StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParamsPins* np, u32 dieAreaStart,
                 u32 dieImageStart, u32 dieAreaEnd, u32 dieImageEnd, u32 maxUserSize, bool use8BitMarking)
    : StdNand(parms, pins, sects, np, nullptr, nullptr, dieAreaStart, dieImageStart, dieAreaEnd, dieImageEnd,
              maxUserSize, use8BitMarking) {}

StdNand::StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParamsPins* np, NAND_OTP_Info* otp,
                 u32 dieAreaStart, u32 dieImageStart, u32 dieAreaEnd, u32 dieImageEnd, u32 maxUserSize,
                 bool use8BitMarking)
    : StdNand(parms, pins, sects, np, otp, nullptr, dieAreaStart, dieImageStart, dieAreaEnd, dieImageEnd,
              maxUserSize, use8BitMarking) {}

StdNand::StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParamsPins* np, NAND_OTP_Info* otp,
                 NandDieInfo* dies, u32 dieAreaStart, u32 dieImageStart, u32 dieAreaEnd, u32 dieImageEnd,
                 u32 maxUserSize, bool use8BitMarking)
    : FlashAlg64(parms, pins, sects, nullptr, nullptr, ALGO_TYPE_FLASH64) {
  InitFromParams(parms, np, otp, dies, dieAreaStart, dieImageStart, dieAreaEnd, dieImageEnd, maxUserSize,
                 use8BitMarking);
  CheckPins();
}

StdNand::StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORGROUPS* groups, StdNandParamsPins* np,
                 NAND_OTP_Info* otp, NandDieInfo* dies, DEVPARMS_64* parms64, AlgorithmTypes::ALGO_TYPE_E kind,
                 u64 dieAreaStart, u64 dieImageStart, u64 dieAreaEnd, u64 dieImageEnd, u64 maxUserSize,
                 bool use8BitMarking)
    : FlashAlg64(parms, pins, nullptr, groups, parms64, kind) {
  InitFromParams(parms, np, otp, dies, dieAreaStart, dieImageStart, dieAreaEnd, dieImageEnd, maxUserSize,
                 use8BitMarking);
  CheckPins();
}

void StdNand::InitFromParams(DEVPARMS* parms, StdNandParamsPins* np, NAND_OTP_Info* otp, NandDieInfo* dies,
                             u64 dieAreaStart, u64 dieImageStart, u64 dieAreaEnd, u64 dieImageEnd,
                             u64 maxUserSize, bool use8BitMarking) {
  // Members from the parameters.
  m_AleStyle = np->AleStyle;
  m_DevBlocks = np->DevBlocks;
  m_ImgBlocks = np->ImgBlocks;
  m_BlkBadMax = np->BlkBadMax;
  m_DieAreaStart = dieAreaStart;
  m_DieImageStart = dieImageStart;
  m_MaxUserSize = maxUserSize;
  m_DieAreaEnd = dieAreaEnd;
  m_DieImageEnd = dieImageEnd;
  m_HostBlockOffset = np->HostBlockOffset;
  m_pOtpInfo = otp;
  m_PagesPerBlock = np->PagesPerBlock;
  m_MainSize = np->MainSize;
  m_SpareSize = np->SpareSize;
  m_read_timeout = np->ReadTimeout;
  m_reset_timeout = np->ResetTimeout;
  m_WaitStates = np->WaitStates;
  m_pinCE = np->PinCE;
  m_pinWE = np->PinWE;
  m_pinOE = np->PinOE;
  m_pinALE = np->PinALE;
  m_pinCLE = np->PinCLE;
  m_pinSE = np->PinSE;
  m_BBTypeFeatureName = np->BBTypeFeatureName;
  m_DataWidth = parms->DataWidth;
  m_bUse8BitBadBlockMarking = use8BitMarking;
  m_VerifyLevel = 1;
  m_pDieInfo = dies;
  m_bVerifyAfterProg = false;

  CtorInit();

  // Factory mark defaults.
  const bool eightBit = m_DataWidth == 8;
  if (parms->BBMarkConfig & 0x8000) {
    m_DefaultCompMask = eightBit ? 0xFF00 : 0;
    m_BadBlkmarkOffset = parms->BBMarkConfig & 0x7FFF;
  } else if (eightBit) {
    m_DefaultCompMask = 0xFF00;
    m_BadBlkmarkOffset = 5;
  } else if (m_bUse8BitBadBlockMarking) {
    m_DefaultCompMask = 0;
    m_BadBlkmarkOffset = 2;
  } else {
    m_DefaultCompMask = 0;
    m_BadBlkmarkOffset = 0;
  }
  m_BBMarkCompMask = m_DefaultCompMask;

  m_bResetBeforeProgCmd = (parms->FlagsB & FLAGSB_RESET_BEFORE_PROG) != 0;
  m_bResetBeforeReadCmd = (parms->FlagsB & FLAGSB_RESET_BEFORE_READ) != 0;
  m_bLegacyBus = IsLegacyBusAdapter(parms->AdapterNumber);

  for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
    m_MarkBadCounts[i] = 0;
    m_MarkBadLists[i] = nullptr;
  }
  m_PageWords = m_MainSize + m_SpareSize;
  m_PageBytes = m_PageWords * m_DataWidth / 8;
  m_PrimaryBadBlockInfo_p = nullptr;
  m_SecondaryBadBlockInfo_p = nullptr;
  m_ErrBitsPerPage = 0;
  m_ErrBitsPerPageCfg = 0;
}

void StdNand::CtorInit() {
  dbgprintf("StdNand CtorInit\n");
  m_AlgoType |= AlgorithmTypes::ALGO_TYPE_ARENA_FLAG;
  m_BBSchemeId = 0;
  m_bFill00InitialBB = false;
  m_pPageFreeStatus = nullptr;
  m_pBlockLastFreeSpaceBgnPage = nullptr;
  m_bSkipFreePages = false;
  m_bSkipLastFreeSpace = false;
  m_BBMarkStyle = 0;
  m_BBDetection = 0;
  PreProgDone = nullptr;
  m_OnChipEccState = 0xF0;
  m_bSafetyIdCheckOff = false;
}

void StdNand::CheckPins() {
  if (m_pDevParms->AdapterNumber == 318 && m_pinSE != 0xA9)
    ConstructionError("m_pinSE must be A9 on adapter Q318");
}

void StdNand::ConstructionError(const char* text) {
  // With a host the error is raised through it; before registration (the
  // device file builds the object first) CreateObj gives the object up.
  m_bCtorFailed = true;
  if (Host() != nullptr) Host()->ExceptionThrow(ERR_INIT_FAILED, __LINE__, SOURCE_FILE, text);
  LM_Phapi::ExceptionThrow(ERR_INIT_FAILED, __LINE__, SOURCE_FILE, text);
}

namespace {

// Builds the engine in a fresh arena block; a constructor that found its
// parameters unusable (before any host exists) gives the block back.
template <class... Args>
StdNand* CreateInArena(Args&&... args) {
  void* block = LM_Phapi::AlignedBufGet(sizeof(StdNand) > StdNand::OBJECT_SIZE ? sizeof(StdNand)
                                                                                : StdNand::OBJECT_SIZE);
  if (block == nullptr) return nullptr;
  StdNand* obj = nullptr;
  try {
    obj = new (block) StdNand(args...);
  } catch (...) {
    LM_Phapi::AlignedBufFree(block);
    throw;
  }
  if (obj->CtorFailed()) {
    obj->~StdNand();
    LM_Phapi::AlignedBufFree(block);
    return nullptr;
  }
  return obj;
}

}  // namespace

StdNand* StdNand::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParams* np,
                            bool use8BitMarking) {
  return CreateInArena(parms, pins, sects, np, use8BitMarking);
}

StdNand* StdNand::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParamsPins* np,
                            u32 dieAreaStart, u32 dieImageStart, u32 dieAreaEnd, u32 dieImageEnd,
                            u32 maxUserSize, bool use8BitMarking) {
  return CreateInArena(parms, pins, sects, np, dieAreaStart, dieImageStart, dieAreaEnd, dieImageEnd,
                       maxUserSize, use8BitMarking);
}

StdNand* StdNand::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParamsPins* np,
                            NAND_OTP_Info* otp, u32 dieAreaStart, u32 dieImageStart, u32 dieAreaEnd,
                            u32 dieImageEnd, u32 maxUserSize, bool use8BitMarking) {
  return CreateInArena(parms, pins, sects, np, otp, dieAreaStart, dieImageStart, dieAreaEnd, dieImageEnd,
                       maxUserSize, use8BitMarking);
}

StdNand* StdNand::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParamsPins* np,
                            NAND_OTP_Info* otp, NandDieInfo* dies, u32 dieAreaStart, u32 dieImageStart,
                            u32 dieAreaEnd, u32 dieImageEnd, u32 maxUserSize, bool use8BitMarking) {
  return CreateInArena(parms, pins, sects, np, otp, dies, dieAreaStart, dieImageStart, dieAreaEnd, dieImageEnd,
                       maxUserSize, use8BitMarking);
}

StdNand* StdNand::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORGROUPS* groups, StdNandParamsPins* np,
                            NAND_OTP_Info* otp, NandDieInfo* dies, DEVPARMS_64* parms64,
                            AlgorithmTypes::ALGO_TYPE_E kind, u64 dieAreaStart, u64 dieImageStart,
                            u64 dieAreaEnd, u64 dieImageEnd, u64 maxUserSize, bool use8BitMarking) {
  return CreateInArena(parms, pins, groups, np, otp, dies, parms64, kind, dieAreaStart, dieImageStart,
                       dieAreaEnd, dieImageEnd, maxUserSize, use8BitMarking);
}

// ---- destruction ---------------------------------------------------------

StdNand::~StdNand() {
  dbgprintf("StdNand dtor\n");
  if (m_nand_api_p != nullptr) {
    m_nand_api_p->DeleteObj();
    m_nand_api_p = nullptr;
  }
  if (m_bb_mgr_p != nullptr) {
    m_bb_mgr_p->DeleteObj();
    m_bb_mgr_p = nullptr;
  }
  FlashProgAPI* host = Host();
  auto give_back = [host](void* p) {
    if (p != nullptr && host != nullptr) host->MemBufFree(p);
  };
  give_back(m_PrimaryBadBlockInfo_p);
  give_back(m_SecondaryBadBlockInfo_p);
  give_back(m_MarkPageBuf);
  give_back(m_pPageFreeStatus);
  give_back(m_pBlockLastFreeSpaceBgnPage);
  give_back(PreProgDone);
  delete[] m_BadBlockSnapshot;
  if (m_pDieInfo == &m_BuiltInDie) m_pDieInfo = nullptr;
}

// ---- views ---------------------------------------------------------------

u32 StdNand::AlgoTypeGet() { return m_AlgoType & 0xFFFF; }

u32 StdNand::Protect() {
  RequireInitialized();
  dbgprintf("StdNand::Protect()\n");
  SwitchToDie(0, nullptr);
  return 0;
}

u32 StdNand::VerifySecProt() {
  RequireInitialized();
  SwitchToDie(0, nullptr);
  return 0;
}

u32 StdNand::ReadSecProt() {
  RequireInitialized();
  SwitchToDie(0, nullptr);
  return 0;
}

// ---- helpers -------------------------------------------------------------

FlashProgAPI* StdNand::Host() const { return m_pFlashProgAPI; }

void StdNand::Raise(u32 code, u16 line, const char* text) const {
  if (FlashProgAPI* host = Host()) host->ExceptionThrow(code, line, SOURCE_FILE, text);
  // No host to answer: report on the debug channel and give the operation up.
  LM_Phapi::ExceptionThrow(code, line, SOURCE_FILE, text);
  throw HostError{code, line, SOURCE_FILE, text != nullptr ? text : ""};
}

void StdNand::Command(uchar cmd) {
  m_nand_api_p->SetCLE(true);
  BusPtr<u16>(theLM_Phapi.m_GangSktBase).set(cmd);
  m_nand_api_p->SetCLE(false);
}

void StdNand::GangWrite(u16 v) { BusPtr<u16>(theLM_Phapi.m_GangSktBase).set(v); }

void StdNand::CeSet(int level) {
  m_nand_api_p->PinSet(static_cast<PIN_NAME_E>(m_pinCE), static_cast<PIN_LEVEL_E>(level));
}

void StdNand::CePulse() {
  CeSet(1);
  CeSet(0);
}

void StdNand::GangCmpSet(u16 v) { BusPtr<u16>(theLM_Phapi.m_GangCmpAddr).set(v); }

void StdNand::CmpMaskSet(u16 v) { BusPtr<u16>(theLM_Phapi.m_CmpMaskAddr).set(v); }

u16 StdNand::GangCmpGet() const { return BusPtr<u16>(theLM_Phapi.m_GangCmpAddr).get(); }

u16 StdNand::GangRead() { return BusPtr<u16>(theLM_Phapi.m_GangSktBase).get(); }

void StdNand::DataPinsDrive(u16 value) { m_nand_api_p->SetDataPins(value, true); }

void StdNand::Post(const char* text) {
  if (FlashProgAPI* host = Host()) host->EvtLogPost(text);
}

void StdNand::Postf(const char* format, ...) {
  char text[512];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  Post(text);
}

u16 StdNand::ActiveMask() const { return static_cast<u16>(ActiveDUTMaskGet() & 0xF); }

void StdNand::PostSocketList(const char* head, u32 bits) {
  char text[160];
  std::snprintf(text, sizeof text, "%s", head);
  for (int i = MAX_SOCKET_NUM - 1; i >= 0; --i) {
    if (bits & (1u << i)) {
      const std::size_t len = std::strlen(text);
      std::snprintf(text + len, sizeof text - len, "%d, ", MAX_SOCKET_NUM - i);
    }
  }
  Post(text);
}

u32 StdNand::SFGet(const char* name, u32 deflt, bool* found) {
  u32 value = deflt;
  const bool have = Host() != nullptr && Host()->SFValueGet(name, &value);
  if (!have) value = deflt;
  if (found != nullptr) *found = have;
  return value;
}
