// StdNand: the NAND device algorithm the host drives. It completes
// FlashAlg64 with the engine's own operations: initialisation from the
// special features, power-up with identification and the factory bad-block
// scan, addressing and dies, socket failure reporting and bad-block marking,
// and the job operations (erase, program, verify, read, blank check, OTP and
// the Hyper-Lane stream path).
//
// The object lives in the frame's arena. It has three views: its own
// (AlgImagePaging, the complete object), the TwAlgorithm view the host holds
// (the FlashAlg base) and the Alg64 view.
#pragma once

#include <functional>
#include <vector>

#include "AlgorithmTypes.h"
#include "DevParms.h"
#include "FlashAlg64.h"
#include "FlashProgAPI.h"
#include "bbm/BadBlockMgr.h"
#include "bus.h"
#include "engine/NANDAPI.h"
#include "frame/LM_Phapi.h"
#include "lmtypes.h"

class StdNand : public FlashAlg64 {
 public:
  // Source file name the engine's errors carry.
  static constexpr const char* SOURCE_FILE = "stdnand.cpp";
  static constexpr u32 OBJECT_SIZE = 440;

  // ---- construction (each CreateObj takes a block of the arena and builds
  // the engine in it; null when the arena refuses).
  static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParams* np,
                            bool use8BitMarking);
  static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParamsPins* np,
                            u32 dieAreaStart, u32 dieImageStart, u32 dieAreaEnd, u32 dieImageEnd,
                            u32 maxUserSize, bool use8BitMarking);
  static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParamsPins* np,
                            NAND_OTP_Info* otp, u32 dieAreaStart, u32 dieImageStart, u32 dieAreaEnd,
                            u32 dieImageEnd, u32 maxUserSize, bool use8BitMarking);
  static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParamsPins* np,
                            NAND_OTP_Info* otp, NandDieInfo* dies, u32 dieAreaStart, u32 dieImageStart,
                            u32 dieAreaEnd, u32 dieImageEnd, u32 maxUserSize, bool use8BitMarking);
  static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORGROUPS* groups, StdNandParamsPins* np,
                            NAND_OTP_Info* otp, NandDieInfo* dies, DEVPARMS_64* parms64,
                            AlgorithmTypes::ALGO_TYPE_E kind, u64 dieAreaStart, u64 dieImageStart,
                            u64 dieAreaEnd, u64 dieImageEnd, u64 maxUserSize, bool use8BitMarking);

  // Obsolete form without pins: only legacy-bus adapters get default pins.
  StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParams* np, bool use8BitMarking);
  StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParamsPins* np, u32 dieAreaStart,
          u32 dieImageStart, u32 dieAreaEnd, u32 dieImageEnd, u32 maxUserSize, bool use8BitMarking);
  StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParamsPins* np, NAND_OTP_Info* otp,
          u32 dieAreaStart, u32 dieImageStart, u32 dieAreaEnd, u32 dieImageEnd, u32 maxUserSize,
          bool use8BitMarking);
  StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParamsPins* np, NAND_OTP_Info* otp,
          NandDieInfo* dies, u32 dieAreaStart, u32 dieImageStart, u32 dieAreaEnd, u32 dieImageEnd,
          u32 maxUserSize, bool use8BitMarking);
  StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORGROUPS* groups, StdNandParamsPins* np, NAND_OTP_Info* otp,
          NandDieInfo* dies, DEVPARMS_64* parms64, AlgorithmTypes::ALGO_TYPE_E kind, u64 dieAreaStart,
          u64 dieImageStart, u64 dieAreaEnd, u64 dieImageEnd, u64 maxUserSize, bool use8BitMarking);

  // Destroys the bus object and the scheme and gives back the host buffers.
  ~StdNand() override;

  // The other views' operations of the same names stay visible.
  using FlashAlg64::EraseBlock;
  using FlashAlg64::Program;
  using FlashAlg64::Read;
  using FlashAlg64::Verify;

  // ---- AlgImagePaging view (slots 2-7).
  u32 Program(ImagePageInfo& info) override;
  u32 Verify(ImagePageInfo& info) override;
  u32 VerifySecProt() override;
  u32 Read(ImagePageInfo& info) override;
  // Query 0 answers 1; query 2 answers whether the Hyper-Lane path may be used.
  u32 IsSupported(AlgorithmTypes::ALG_SUPPORT_QUERY_E q, void** out) override;
  u32 ReadSecProt() override;

  // ---- the engine's own virtual operations, in slot order 8-28.
  // Power-up before the supplies: per-cycle state, bus parameters, pins low, CE high.
  virtual void SetUpPrePowerUp();
  // Power-up after the supplies: reset, identification loop, factory scan and the
  // scheme's power-up calls in their fixed order; errors raise 553.
  virtual void SetUpPostPowerUp();
  virtual u32 ProgStatusCheck();
  virtual u32 GetProgResult(u32 logBlk, u32* dieBlocks, u32 page);
  virtual u32 EraseBlock(u32 logBlk, u32* dieBlocks, u32* physBlocks);
  virtual u32 ProgramBlock_Std(ImagePageInfo& info, u32 logBlk, u32* dieBlocks);
  virtual u32 ProgramBlock_SM(ImagePageInfo& info, u32 logBlk, u32* dieBlocks);
  virtual u32 VerifyBlock_Std(ImagePageInfo& info, u32 logBlk, u32* dieBlocks);
  virtual u32 VerifyBlock_SM(ImagePageInfo& info, u32 logBlk, u32* dieBlocks);
  virtual u32 PreProgVeriBlocks();
  // Puts the scheme's pre-program blocks taken out of the program set back in.
  virtual void PreProgVeriBlocksFlagRestore();
  virtual u32 BlankCheckOTP();
  virtual u32 ProgramOTP(ImagePageInfo& info);
  virtual u32 VerifyOTP(ImagePageInfo& info);
  virtual u32 ReadOTP(ImagePageInfo& info);
  // Per-socket physical and die-relative blocks of `logical`; always 1.
  virtual u32 BlockNumTranslate(u32 logical, u32* phys, u32* dieBlock, u32* die);
  // Fails the sockets of `mask`; nonzero while sockets remain.
  virtual u32 MisCompare(AlgorithmTypes::DEV_OP_E op, uchar mask, u32 address, u16 expected);
  // 1 when some socket's block lies on `die` (always on single-die parts or for null dies).
  virtual u32 CheckDieExist(u32 die, u32* dies);
  // Selects `die` on all sockets (dies null) or on those whose entry is `die`;
  // 0 when no socket is left on.
  virtual u32 SwitchToDie(u32 die, u32* dies);
  // Factory-mark pages per block: 2, or the number of FlagsC mark-page bits.
  virtual int GetBBMarkPages(int block);
  // The page of the j-th mark page of a block.
  virtual int GetRealBBMarkPage(int block, int j);

  // ---- TwAlgorithm view.
  // Buffers, bus object, special features, scheme, mark parameters, Hyper-Lane
  // veto; errors raise 552 or 553. A second call reuses the objects.
  void Initialize() override;
  u32 AlgoTypeGet() override;  // low 16 bits of the type word
  // Supplies in the device's order, then SetUpPostPowerUp.
  void PowerUp() override;
  // Optional rescan (sockets whose marks changed are failed), then pins and supplies off.
  void PowerDown() override;
  u32 IDCheck() override;  // 1 pass, 0 fail
  u32 BlankCheck() override;
  u32 Erase() override;
  // Selects die 0 and answers 0.
  u32 Protect() override;

  // ---- initialisation (stdnand_init.cpp).
  // The scheme's expected on-chip ECC state of a block, all sockets with "Hardware ECC".
  u32 QueryExpOnChipECCState(int block);
  void SetChipECC(u8 state) { m_OnChipEccState = state; }
  // The host's socket argument for n: n for 0-4, else 0.
  static u32 GetSocketEnumFromWord(u16 n) { return n <= 4 ? n : 0; }

  // ---- power, identification and small services (stdnand_power.cpp).
  // The state machine's bus parameters; an address layout above 7 raises 552.
  void InitAPIParams(NAND_API_PARMS* p);
  // Resets every die in turn; nonzero when a reset failed (no socket left).
  u32 ResetDevice();
  // Reset of the selected die and a read set-up of block 0; nonzero on failure.
  u32 ResetDie();
  // 0 ready (or not reporting), 1 no socket left.
  u32 BusyWait(int polls, AlgorithmTypes::DEV_OP_E op, u32 address, bool report);
  // `count` identification reads per die, failing mismatching sockets; 1 pass, 0 fail.
  u32 IDCheckLoop(int count);
  // Switches the sockets outside `mask` off and the engine's own back on; true
  // while some socket is on.
  bool SetDutsState(u32 mask);
  // Switches every other enabled socket off at the host and records which.
  void DisableAllDutsExcept(int keep, bool disabled[MAX_SOCKET_NUM]);
  // Switches the recorded sockets back on.
  void EnableDutsExcept(int keep, const bool disabled[MAX_SOCKET_NUM]);

  // ---- addressing (stdnand_addr.cpp).
  static u32 DeviceAddrCompute(u32 block, u32 page) { return block << 12 | page; }
  // 0 ok, 1 a socket stayed busy and none is left, or the reset before failed.
  u32 BlkAddSet(uchar command, bool confirm, u32 block, u32* dieBlock, u32 page, int polls, bool rowOnly);
  u32 BlkAddSet(uchar command, bool confirm, u32 logical, u32 page, int polls, bool rowOnly);

  // ---- factory scan (stdnand_scan.cpp).
  // Scans every block's factory marks into `info` (bit i = bad on socket i) in the
  // style chosen; 0 done, 1 failed. Always ends the scan towards the host.
  u32 BadBlockMemUpdate(uchar* info);
  // Sockets on which the mark array finds a mark in the page being read.
  u16 SpecialBBmarkCompare(const u16* codes);
  // Raises 553 when image page data carries a bad-block mark.
  void CheckImageBadBlkmark(u32 words, uchar* data[MAX_SOCKET_NUM], BadBlockMgr::DATA_MODE_E mode, u32 block,
                            u32 page, const u16* codes);
  // Bit `socket` of the power-up information of `block`; a block past the device raises 32.
  u32 IsBlockBad(u32 socket, u32 block);
  // Merges the scheme's lists of blocks to mark into `info` (active sockets only).
  void AddNewBadBlocksToTable(uchar* info);

  // ---- marking (stdnand_mark.cpp).
  // Writes the scheme's mark page into its newly marked blocks, socket by socket.
  void WriteNewBadBlocks();
  // Zeroes pages 0 and 1 of each initial bad block on its sockets (optional erase first).
  void FillBadBlock();
  // Writes the fixed mark pattern into every page of each bad block; large pages only (552).
  void MarkBadBlock();
  // 0 written, 1 the host asked to stop, 2 the address set-up failed.
  u32 PageProgramDut(int socket, u32 block, u32* dieBlock, u32 page, const uchar* data, u32 words);

  // ---- erase (stdnand_erase.cpp).
  u32 EraseFullDevice();
  u32 EraseUsingBBM();

  // ---- program (stdnand_program.cpp).
  u32 Program_Std(ImagePageInfo& info);
  u32 Program_SM(ImagePageInfo& info);
  u8 CheckDutlife(BadBlockMgr::DATA_MODE_E mode, const uchar** data);
  // The data phase of one page on every enabled socket.
  void PageProgramGang(const uchar* buf, u32 words);
  void PageProgramSet(uchar** data, u32 words);
  u32 CheckBlockFreePages(ImagePageInfo& info, u32 block);
  bool SkipPageAsFree(u32 block, u32 page);
  u32 CheckPageFree(uchar* buf, u32 words, u32 block, u16 page);
  u32 CreatePseudoImagePageInfo(ImagePageInfo& info, int block, int page);
  void DestroyPseudoImagePageInfo(ImagePageInfo& info);

  // ---- verify and read (stdnand_verify.cpp).
  u32 Verify_Std(ImagePageInfo& info);
  u32 Verify_SM(ImagePageInfo& info);
  u32 PageVerifyGang(u32 logBlk, u32 page, uchar* data, u32 words);
  u32 PageVerifySet(u32 logBlk, u32 page, uchar** data, u32 words);
  u16 ProcessVerifyBitFail(u32 logBlk, u32 page, u16 failMask, int* counts);
  void GenerateDevAddr(u32* dieBlocks, u32 page, u32 addr[5]);
  void GetDutsValue(u16* values);

  // ---- blank check (stdnand_blankcheck.cpp).
  u32 BlankCheck_Std();
  u32 BlankCheck_SM();

  // ---- Hyper-Lane stream path (stdnand_hl.cpp).
  u32 PV_HL(ImagePageInfo& info, AlgorithmTypes::DEV_OP_E op);
  u32 HL_Seek(u64 pos, int& loadedEnd, int& required, int& unused, u32& ringPos);

  // ---- state, in order.
  BadBlockMgr* m_bb_mgr_p = nullptr;
  NANDHardwareAPI* m_nand_api_p = nullptr;
  u32 m_AleStyle = 0;
  u32 m_DevBlocks = 0;
  u32 m_ImgBlocks = 0;
  u32 m_BlkBadMax = 0;
  u64 m_DieAreaStart = 0;
  u64 m_DieImageStart = 0;
  u64 m_MaxUserSize = 0;
  u64 m_DieAreaEnd = 0;
  u64 m_DieImageEnd = 0;
  u32 m_HostBlockOffset = 0;
  u64 HlStreamPos = ~u64{0};
  NAND_OTP_Info* m_pOtpInfo = nullptr;
  u32 m_PagesPerBlock = 0;
  u32 m_MainSize = 0;
  u32 m_SpareSize = 0;
  u32 m_PageWords = 0;
  u32 m_PageBytes = 0;
  u32 m_read_timeout = 0;
  u32 m_reset_timeout = 0;
  u32 m_WaitStates = 0;
  u32 m_ErrBitsPerPage = 0;
  u32 m_ErrBitsPerPageCfg = 0;
  u32 m_ErrBitsLeft[MAX_SOCKET_NUM] = {};
  u32 m_pinCE = 0;
  u32 m_pinWE = 0;
  u32 m_pinOE = 0;
  u32 m_pinALE = 0;
  u32 m_pinCLE = 0;
  u32 m_pinSE = 0;
  const char* m_BBTypeFeatureName = nullptr;
  u16 m_DefaultCompMask = 0;
  u16 m_ReadyBit = 0x40;
  u8 m_DataWidth = 8;
  u32 m_BadBlkmarkOffset = 0;
  u16 m_BBMarkCompMask = 0;
  u8 m_VerifyLevel = 1;
  bool m_bUse8BitBadBlockMarking = false;
  bool m_bLegacyBus = false;
  bool m_bCheckBBMarkInImage = true;
  bool m_bSchemeBuilt = false;
  // Set when the last Initialize ran to its end; every operation needs it.
  bool m_bInitDone = false;
  bool m_bVerifyAfterProg = false;
  bool m_bResetBeforeProgCmd = false;
  bool m_bResetBeforeReadCmd = false;
  bool m_bForceOtpBlankCheck = false;
  bool m_bReadDone = false;
  bool m_bProgramPassed = false;
  uchar* m_PrimaryBadBlockInfo_p = nullptr;
  uchar* m_SecondaryBadBlockInfo_p = nullptr;
  BusPtr<u16> m_DutDataReg[MAX_SOCKET_NUM];
  int m_MarkBadResult = 2;
  int m_MarkBadCounts[MAX_SOCKET_NUM] = {};
  u32* m_MarkBadLists[MAX_SOCKET_NUM] = {};
  uchar* m_MarkPageBuf = nullptr;
  int m_MarkPageCount = 0;
  uchar* m_BadBlockSnapshot = nullptr;
  u32 m_DisabledDuts = 0;
  NandDieInfo* m_pDieInfo = nullptr;
  u8 m_FirstCall = 0xFF;
  u32 m_BBSchemeId = 0;
  bool m_bFill00InitialBB = false;
  uchar* m_pPageFreeStatus = nullptr;
  u16* m_pBlockLastFreeSpaceBgnPage = nullptr;
  bool m_bSkipFreePages = false;
  bool m_bSkipLastFreeSpace = false;
  u32 m_uSdelayBusyPoll = 0;
  u32 m_BBMarkStyle = 0;
  u32 m_BBDetection = 0;
  uchar* PreProgDone = nullptr;
  u8 m_OnChipEccState = 0xF0;
  bool m_bHardwareEcc = false;
  bool m_bSafetyIdCheckOff = false;
  u32 m_ExtraIdCount = 0;
  u16 m_ExtraIds[10] = {};


  // ---- helpers shared by the engine's files.
  FlashProgAPI* Host() const;
  DEVPARMS& Dev() const { return *m_pDevParms; }
  u32 NumDies() const { return DevDieCount(*m_pDevParms); }
  bool LargePage() const { return (m_pDevParms->FlagsA & (FLAGSA_LARGE_PAGE | FLAGSA_LARGE_PAGE_CONFIRM)) != 0; }
  // Raises `code` with `text` through the host (does not return with a host).
  [[noreturn]] void Raise(u32 code, u16 line, const char* text) const;
  void Command(uchar cmd);  // one command cycle (CLE) on every enabled socket
  void GangWrite(u16 v);    // one write strobe of `v` on every enabled socket
  void CePulse();           // CE high, then low
  void CeSet(int level);    // 0 active, 1 inactive
  void GangCmpSet(u16 v);
  u16 GangCmpGet() const;
  void CmpMaskSet(u16 v);
  u16 GangRead();  // one read strobe; the sockets mismatching the gang compare
  void DataPinsDrive(u16 value);  // drive the data lines before a read (legacy bus)
  void Post(const char* text);    // one event-log text, as given
  void Postf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  u16 ActiveMask() const;  // active DUT mask, bits 0-3
  // Some socket is on, or off only because the engine switched it off.
  bool AnySocketLeft() const { return ActiveMask() != 0 || m_DisabledDuts != 0 || m_SingleSocketOff != 0; }
  // Posts `head` followed by "1, " to "4, " for the socket bits 3 to 0.
  void PostSocketList(const char* head, u32 bits);
  // Optional special feature: `deflt` when the host does not have it.
  u32 SFGet(const char* name, u32 deflt, bool* found = nullptr);
  bool CtorFailed() const { return m_bCtorFailed; }

 // ---- addressing and identification helpers shared by the engine's files.
  u32 ColumnCycles() const;   // column cycles of the address layout
  u32 AddressCycles() const;  // all cycles of the layout; 0 for an unknown layout
  // The address cycles of `column` in `page` of each socket's die block.
  void SendAddress(u32 column, const u32* dieBlock, u32 page, bool rowOnly);
  void ReadIdCommand();  // 0x90 and address 0x00 (twice with FlagsC 0x2)
  void InitBusPins();
  // FPGA defaults and state-machine parameters (accelerated FPGAs), then the bus pins.
  void SetUpBus();
  // One identification read against the maker code and, when all match, one
  // against the device code: the mismatching sockets and the value expected.
  u16 ReadIdMismatch(u16& expected);
  // Raises 32 when Initialize has not built the bus object and the scheme.
  void RequireInitialized();
  [[noreturn]] void RaiseUnexpected(u16 line, const char* feature);
  // Read set-up of a whole page from column 0 (scheme scans); 0 ok.
  u32 ReadPageSetUp(u32 block, u32* dieBlock, u32 page, const char* scanName);


  // ---- job operations' own helpers and state (program, verify, blank check).
  // One page of a block program as the scheme hands it out.
  struct ProgPage {
    u32 words = 0;
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_SHARED;
    uchar* data[MAX_SOCKET_NUM] = {};
    u8 sockets = 0;  // CheckDutlife & 0xF
  };
  // A page's words and data from the scheme: false when no socket has data;
  // otherwise the sockets without data are switched off until ReleaseProgPage.
  bool PageDataFetch(ImagePageInfo& info, u32 block, u32 page, ProgPage& pg);
  // Page selection of the block programs: free-page skipping, the page data
  // and the check of the image's bad-block mark bytes.
  bool SelectProgPage(ImagePageInfo& info, u32 block, u32 page, ProgPage& pg);
  void ReleaseProgPage(const ProgPage& pg);
  // Status command and polls after a page program: the failing sockets.
  u16 ProgStatusPoll();
  // Reports a program failure of `mask` at block/page; 6 when no socket is left.
  u32 ProgFailReport(u16 mask, u32 logBlk, u32 page);
  // End of the verify range: the scheme's read count for a read-verify.
  u32 VerifyRangeEnd(const ImagePageInfo& info);
  // Error bits allowed per page of `block` (job value and scheme value).
  void VerifyAllowanceSet(u32 block);
  // Compare of 16-bit bus words composed from a byte buffer.
  u16 CompareWords16(const uchar* data, u32 words, int allowed, u32* fail);
  // Puts the job operations' module statics back to their state at load.
  static void JobStaticInit();
  // A state-machine program pass is running (its runs carry the page status).
  bool m_bSmProgramPass = false;
  // Blocks the last state-machine program pass wrote per-socket pages into
  // by CPU cycles (not compared by an interleaved verify).
  std::vector<bool> m_PerSocketBlocks;

 private:
  class ScanBracket;
  class ScanBuffers;
  class SingleSocketWindow;
  class PageBuffer;

  void CtorInit();
  void ConstructionError(const char* text);
  void InitFromParams(DEVPARMS* parms, StdNandParamsPins* np, NAND_OTP_Info* otp, NandDieInfo* dies,
                      u64 dieAreaStart, u64 dieImageStart, u64 dieAreaEnd, u64 dieImageEnd, u64 maxUserSize,
                      bool use8BitMarking);
  void CheckPins();
  u32 TableScan();
  u32 PageCheckScan();
  u32 DefaultScan(uchar* info);
  // The identification check before a block's scan; false when no socket is left.
  bool SafetyIdCheck(int block, bool pageCheck);
  u32 ReadMarkPage(u32 block, u32* dieBlock, u32 page, bool special);
  // Calls `write` for each block of each die that is bad on some socket.
  void ForEachBadBlock(const std::function<void(u32 block, u32* dieBlock)>& write);
  bool BadOnActiveSocket(int socket, u32 block);

  NandDieInfo m_BuiltInDie = {};  // the single die of a device without a die table
  bool m_bCtorFailed = false;     // a construction rule broke before any host existed
  bool m_ScanByteOrder = false;   // the host's ByteOrderGet(8) at the start of a scan
  bool m_SkipNextSafetyId = false;
  u32 m_SingleSocketOff = 0;  // sockets switched off for a single-socket write
  int m_BBMarkPages = -1;     // mark pages per block, computed once
};

// Module-wide Hyper-Lane veto: set by Initialize, never cleared.
extern bool bDisable_HL;
// Mark array of 16-bit small-page devices; rebuilt by Initialize.
extern u16 default_BBmark_16bitsmallpage[33];
