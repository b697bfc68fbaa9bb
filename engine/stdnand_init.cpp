// StdNand::Initialize: the engine's buffers, the bus object, the special
// features the engine reads, the scheme, the factory-mark parameters and the
// Hyper-Lane veto.
#include <cstdio>
#include <cstring>

#include "engine/stdnand.h"
#include "frame/LM_Phapi.h"
#include "ose.h"

// Hyper-Lane veto flag, combined with the hardware's own answer in IsSupported. The rules in
// Initialize only ever set it to true, so a veto raised in one call still stands in the next
// unless something else clears it.
bool bDisable_HL = false;

namespace {

// Rebuilds the 16-bit small-page mark array for a new mark position: 32
// skipped words, the mark word compared whole (OR), the end code last.
void RebuildSmallPageMarks(u32 position) {
  // The array needs 33 entries: codes for words 0 to 31 and the end code 15 at index 32. The
  // position must therefore be below 32, which the caller checks; 32 itself would overwrite the
  // end code. For position 5, entry 5 becomes 2 and the other 31 stay 0.
  for (int i = 0; i < 32; ++i) default_BBmark_16bitsmallpage[i] = 0;
  default_BBmark_16bitsmallpage[32] = 15;
  default_BBmark_16bitsmallpage[position] = 2;
}

// Recodes the compare entries of the small-page array for a new mark mask.
void RecodeSmallPageMarks(u16 mask) {
  // Even codes are the OR compares and odd codes the AND compares; the mask picks the pair. With
  // 0xFF00 an entry of 2 becomes 4 and an entry of 1 becomes 3.
  u16 orCode = 0, andCode = 0;
  switch (mask) {
    case 0x0000: orCode = 2; andCode = 1; break;
    case 0xFF00: orCode = 4; andCode = 3; break;
    case 0x00FF: orCode = 6; andCode = 5; break;
    default: return;  // other masks leave the array alone
  }
  for (int i = 0; i < 32; ++i) {
    // Entries are taken by reference, so the array changes in place. Skip entries (0) and the end
    // code (15) match neither test and survive. Any earlier compare code is accepted, so running
    // this again with another mask still works.
    u16& c = default_BBmark_16bitsmallpage[i];
    if (c == 2 || c == 4 || c == 6) c = orCode;
    else if (c == 1 || c == 3 || c == 5) c = andCode;
  }
}

}  // namespace

void StdNand::Initialize() {
  FlashProgAPI* host = Host();
  dbgprintf("*******StdNand was built at %s*******************\n", __DATE__ " " __TIME__);
  // Until this Initialize has run to its end every operation refuses
  // (RequireInitialized); so does a run without a host services object.
  m_bInitDone = false;
  // Leaving here keeps m_bInitDone false, so RequireInitialized goes on refusing operations such
  // as Erase.
  if (host == nullptr) return;

  // The two bad-block information arrays (power-up scan, power-down rescan).
  if (m_PrimaryBadBlockInfo_p == nullptr) {
    // One byte per device block. The array is requested only while the pointer is null, so a
    // repeated Initialize keeps the buffer and whatever it holds.
    m_PrimaryBadBlockInfo_p = static_cast<uchar*>(host->MemBufGet(m_DevBlocks));
    if (m_PrimaryBadBlockInfo_p == nullptr) Raise(ERR_CONFIG, 1101, "No enough memory m_PrimaryBadBlockInfo_p");
  }
  if (m_SecondaryBadBlockInfo_p == nullptr) {
    m_SecondaryBadBlockInfo_p = static_cast<uchar*>(host->MemBufGet(m_DevBlocks));
    if (m_SecondaryBadBlockInfo_p == nullptr)
      Raise(ERR_CONFIG, 1106, "No enough memory m_SecondaryBadBlockInfo_p");
  }

  TwAlgorithm::Initialize();

  // The bus object: second arena block.
  if (m_nand_api_p == nullptr) m_nand_api_p = NANDHardwareAPI::CreateObj();
  // The bus object is created once but initialized on each call. SetUpBus and the Hyper-Lane query
  // further down both dereference it, so this has to come first.
  if (m_nand_api_p->Initialize(host, m_bLegacyBus) != 0) Raise(ERR_INIT_FAILED, 1115, "NandAPI initialize failed");

  // Factory-mark parameters.
  bool found = false;
  // SFGet answers the given default when the feature is absent, and found tells the two cases
  // apart. A limit that is not below the device's block count is ignored and the present value
  // stays.
  u32 v = SFGet("BB: max allowed", m_BlkBadMax, &found);
  if (found && v < m_DevBlocks) m_BlkBadMax = v;

  const bool smallPage16 = m_DataWidth == 16 && m_MainSize < 1024;
  v = SFGet("BB: mark position", m_BadBlkmarkOffset, &found);
  // The mark must lie inside the spare area. The small-page array covers just the first 32 words,
  // so it is rebuilt for positions 0 to 31 alone.
  if (found && v < m_SpareSize) {
    m_BadBlkmarkOffset = v;
    if (smallPage16 && v < 32) RebuildSmallPageMarks(v);
  }
  m_BBMarkCompMask = m_DefaultCompMask;
  v = SFGet("BB: mark mask", m_DefaultCompMask, &found);
  // A separate mark mask applies only to a 16-bit bus with 16-bit marks. Recoding must follow the
  // rebuild above, because the rebuild writes code 2, the code for mask 0x0000, and this step
  // turns it into the one for the chosen mask.
  if (found && v != 0xFFFF && m_DataWidth == 16 && !m_bUse8BitBadBlockMarking) {
    m_BBMarkCompMask = static_cast<u16>(v);
    if (smallPage16) RecodeSmallPageMarks(static_cast<u16>(v));
  }
  dbgprintf("m_BlkBadMax = #%d, m_BadBlkmarkOffset = #%d, m_BBMarkCompMask = 0x%X\n", static_cast<int>(m_BlkBadMax),
            static_cast<int>(m_BadBlkmarkOffset), static_cast<unsigned>(m_BBMarkCompMask));

  const u32 delayCode = DevBusyPollDelayCode(Dev());
  // The delay roughly doubles with each code: code 1 gives 50 uS, code 2 gives 150 and code 3
  // gives 350.
  m_uSdelayBusyPoll = delayCode == 0 ? 0 : 50 * ((1u << delayCode) - 1);
  dbgprintf("m_uSdelayBusyPoll = #%d(uS)\n", static_cast<int>(m_uSdelayBusyPoll));

  SetUpBus();

  // The scheme: third arena block.
  BadBlockMgr::GetAllBBSchemes();
  if (m_bb_mgr_p == nullptr) {
    // BlkBadMax may have been changed by the special feature above, so the parameters are filled
    // after that step. A scheme that already exists is kept, and later changes to these values do
    // not reach it through this path.
    BadBlockMgr::BB_SCHEME_PARAMS params = {};
    params.DevBlocks = m_DevBlocks;
    params.ImgBlocks = m_ImgBlocks;
    params.PagesPerBlock = m_PagesPerBlock;
    params.BlkBadMax = m_BlkBadMax;
    params.MainSize = m_MainSize;
    params.SpareSize = m_SpareSize;
    params.FlashApi = host;
    params.DataWidth = Dev().DataWidth;
    params.DieAreaStart = static_cast<u32>(m_DieAreaStart);
    params.DieImageStart = static_cast<u32>(m_DieImageStart);
    params.DieAreaEnd = static_cast<u32>(m_DieAreaEnd);
    params.DieImageEnd = static_cast<u32>(m_DieImageEnd);
    params.MaxUserSize = static_cast<u32>(m_MaxUserSize);
    m_bb_mgr_p = BadBlockMgr::Construct(&params, const_cast<char*>(m_BBTypeFeatureName));
    if (m_bb_mgr_p != nullptr) {
      // A nonzero offset from the scheme overrides both the engine's value and the "BB: mark
      // position" feature; zero leaves them in force. Only the low 8 bits are kept.
      const u32 offset = m_bb_mgr_p->GetBadBlockMarkOffset();
      if (offset != 0) m_BadBlkmarkOffset = offset & 0xFF;
      m_bb_mgr_p->Initialize();
      m_bb_mgr_p->NewImageDataNotify();
      m_bSchemeBuilt = true;
    }
  }
  if (m_bb_mgr_p == nullptr) Raise(ERR_CONFIG, 1172, "Initialization failed");

  host->JobInfoGet(19);

  // Job switches.
  v = SFGet("Check BB Marker In DataFile", 1, &found);
  // The check is on by default and goes off only when the feature is present with the value 0.
  m_bCheckBBMarkInImage = !(found && v == 0);

  v = SFGet("Error bits allowed in one page", 0, &found);
  if (v > 14) Raise(ERR_CONFIG, 1183, "Error bits allowed in one page exceeds maximum of 16");
  m_ErrBitsPerPage = v;
  m_ErrBitsPerPageCfg = v;
  if (found) Postf("Error bits allowed in one page=%d", static_cast<int>(v));

  m_bForceOtpBlankCheck = SFGet("Force OTP Blank Check", 0) != 0;
  if (m_bForceOtpBlankCheck) dbgprintf("Force OTP Blank Check Enabled \n");

  // The id is kept for the erase path: with 0, EraseFullDevice does not disable sockets on bad
  // blocks. An absent feature counts as 1.
  m_BBSchemeId = SFGet("Bad block handling type", 1);
  if (m_BBSchemeId == 0) dbgprintf("Erase Bad Blocks will be allowed in EraseFullDevice as None BBM selected.\n");

  m_bFill00InitialBB = SFGet("Fill00 to Initial BB", 0) != 0;
  if (m_bFill00InitialBB) {
    if (host->JobTypeGet() != 1)
      Raise(ERR_CONFIG, 1203, "\"Fill00 to Initial BB\" can only be used in Program Job");
    dbgprintf("For intial bad blocks, Fill main area of the pages which exist BB mark to 0x00\n");
  }

  // The register ids of the sockets must be consecutive, starting at HWREG_DUT_DATA_1, since the
  // index is simply added.
  for (int i = 0; i < MAX_SOCKET_NUM; ++i)
    m_DutDataReg[i] = BusPtr<u16>(host->HWRegAddrGet(FlashProgAPI::HWREG_DUT_DATA_1 + i));
  m_ReadyBit = 0x40;
  if (Dev().FlagsA & FLAGSA_READY_BIT_GIVEN) {
    // Three bits of FlagsA, from bit 20 up, hold the bit number: a field of 5 gives 1 << 5 = 0x20.
    // Without the flag, bit 6 (0x40) is used. StatusExpected and StatusMask build the erase and
    // program status compare from this value.
    m_ReadyBit = static_cast<u16>(1u << ((Dev().FlagsA >> 20) & 0x7));
    dbgprintf("Ready Bit status is 0x%X\n", static_cast<unsigned>(m_ReadyBit));
  }

  static const char* const kVerifyAfterProg = "Verify After Programming";
  v = SFGet(kVerifyAfterProg, 0, &found);
  if (v > 1) RaiseUnexpected(1220, kVerifyAfterProg);
  m_bVerifyAfterProg = v != 0;
  if (found) Postf("%s=%d", kVerifyAfterProg, static_cast<int>(v));

  static const char* const kVerifyLevel = "Verify Level";
  v = SFGet(kVerifyLevel, 100, &found);
  // The percentage is stored as the divisor 100 / level, so 25 becomes 4 and 100 becomes 1. Any
  // other percentage raises an error instead of being rounded.
  switch (v) {
    case 10: m_VerifyLevel = 10; break;
    case 25: m_VerifyLevel = 4; break;
    case 50: m_VerifyLevel = 2; break;
    case 100: m_VerifyLevel = 1; break;
    default: RaiseUnexpected(1233, kVerifyLevel);
  }
  if (found) Postf("%s=%d", kVerifyLevel, static_cast<int>(v));

  // The page written into newly marked blocks. Kept across Initialize calls.
  if (m_MarkPageBuf == nullptr) {
    m_MarkPageBuf = static_cast<uchar*>(host->MemBufGet(m_PageBytes));
    if (m_MarkPageBuf == nullptr) Raise(ERR_CONFIG, 1241, "No enough memory m_MarkPageBuf");
  }
  // The refill runs on each Initialize, also when the buffer was kept, so nothing from an earlier
  // run stays in the page.
  std::memset(m_MarkPageBuf, 0xFF, m_PageBytes);

  m_bSkipFreePages = SFGet("Skip Free Pages", 0) != 0;
  m_bSkipLastFreeSpace = SFGet("Skip Last Free Space", 0) != 0;
  if (m_bSkipFreePages || m_bSkipLastFreeSpace) {
    if (m_bSkipFreePages)
      dbgprintf("Within a block, Free Pages which is filled with all 0xFF will skip programming\n");
    if (m_bSkipLastFreeSpace)
      dbgprintf("Within a block, The last Free spaces which all pages are filled with all 0xFF will skip "
                "programming\n");
    if (m_pPageFreeStatus == nullptr) {
      // The size works out at one bit per image page: 1024 blocks of 64 pages need 8192 bytes.
      const u32 bytes = m_ImgBlocks * m_PagesPerBlock / 8;
      m_pPageFreeStatus = static_cast<uchar*>(host->MemBufGet(bytes));
      if (m_pPageFreeStatus == nullptr) Raise(ERR_CONFIG, 1258, "No enough space for m_pPageFreeStatus");
      std::memset(m_pPageFreeStatus, 0, bytes);
    }
    if (m_pBlockLastFreeSpaceBgnPage == nullptr) {
      m_pBlockLastFreeSpaceBgnPage = static_cast<u16*>(host->MemBufGet(m_ImgBlocks * 2));
      if (m_pBlockLastFreeSpaceBgnPage == nullptr)
        Raise(ERR_CONFIG, 1264, "No enough space for m_pBlockLastFreeSpaceBgnPage");
      // Filling with 0xFF bytes makes each 16-bit entry 0xFFFF, whereas the page status map above
      // starts at zero.
      std::memset(m_pBlockLastFreeSpaceBgnPage, 0xFF, m_ImgBlocks * 2);
    }
  }

  // Scan style chosen by the scheme.
  m_BBDetection = SFGet("bad block detection", 0);
  // The scheme is asked for its style only when detection is switched on; otherwise m_BBMarkStyle
  // keeps the value it had. This needs the scheme built above.
  if (m_BBDetection != 0) {
    m_BBMarkStyle = static_cast<u32>(m_bb_mgr_p->BB_QueryStyle());
    Post("WARNNING! Use BBM specified BB mark style, this should normally only be for RE-PROGRAMMING!\n");
    Post("Please NOT put on programmed chips and blank chips together!\n");
    switch (m_BBMarkStyle) {
      case BadBlockMgr::BBMARK_DEFAULT: Post("BBM Use BBMARK_DEFAULT BB mark style\n"); break;
      case BadBlockMgr::BBMARK_PAGECHECK: Post("BBM Use BBMARK_PAGECHECK BB mark style\n"); break;
      case BadBlockMgr::BBMARK_TABLE: Post("BBM Use BBMARK_TABLE BB mark style\n"); break;
      default: Raise(ERR_CONFIG, 1282, "Error: Unknown BB MARK STYLE");
    }
  }

  // Die table.
  if (m_pDieInfo == nullptr) {
    // Without a table, one entry is made up that spans the whole device. LastBlock is inclusive,
    // as the loop in EraseFullDevice expects: 1024 blocks give 0 to 1023. Several dies cannot be
    // described this way, so they raise an error.
    if (NumDies() > 1) Raise(ERR_CONFIG, 1288, "Error: No die info while die numbers > 1");
    m_BuiltInDie = {};
    m_BuiltInDie.DeviceId = Dev().DeviceId;
    m_BuiltInDie.PinCE = m_pinCE;
    m_BuiltInDie.FirstBlock = 0;
    m_BuiltInDie.LastBlock = m_DevBlocks - 1;
    m_pDieInfo = &m_BuiltInDie;
  }

  dbgprintf("bad block detection is #%d\n", static_cast<int>(m_BBDetection));
  dbgprintf("StdNand::Initialize DieNumber = #%d\n", static_cast<int>(NumDies()));
  if (Dev().FlagsC & SUBTRACT_STARTBLK) dbgprintf("SUBTRACT_STARTBLK for die block translate = true\n");
  if (Dev().FlagsC & FLAGSC_FORCE_STD_MODE) dbgprintf("Force HX2 to use std mode\n");
  const u32 pageBytes = (m_MainSize + m_SpareSize) * m_DataWidth / 8;
  if (pageBytes % 4 != 0) dbgprintf("Warnning, pagesize = #%dB not 4bytes aligned!\n", static_cast<int>(pageBytes));
  if (m_bb_mgr_p->BBMDisturbBlankCheck() != 0)
    dbgprintf("BBMDisturbBlankCheck return true, Please note it might not work properly while multi-die "
              "supportted!\n");

  // Pre-program bookkeeping: taken afresh at every Initialize.
  const int preProg = m_bb_mgr_p->GetNumBlocksPreProg();
  if (preProg > 0) {
    // Unlike the buffers above, this one is released and requested again, because the block count
    // comes from the scheme and the size must follow it.
    if (PreProgDone != nullptr) host->MemBufFree(PreProgDone);
    PreProgDone = static_cast<uchar*>(host->MemBufGet(static_cast<u32>(preProg) + 5));
    if (PreProgDone == nullptr) Raise(ERR_CONFIG, 1311, "No enough memory PreProgDone");
    std::memset(PreProgDone, 0, static_cast<u32>(preProg) + 5);
    dbgprintf("#%d blocks needs to be pre-programmed!\n", preProg);
  }

  Post("While an addressed error report, The address is formatted as:\n");
  // Block 5, page 3 is reported as 0x5003. EraseBlock and PV_HL build their report addresses with
  // the same shift by 12.
  Post("BITS[31~12] == block index, BITS[11 ~ 0] == page index with in the block\n");

  m_bSafetyIdCheckOff = SFGet("forcely close safety ID check", 0) != 0;
  if (m_bSafetyIdCheckOff)
    Post("safety ID check(what is designed to make sure the chip is properly working while detect BB) had "
         "been forcely closed, NOT recommend!\n");
  // Only the value 1 switches this on. It must be set before the veto scan below, which reads it
  // through QueryExpOnChipECCState.
  m_bHardwareEcc = SFGet("Hardware ECC", 0) == 1;

  // Hyper-Lane veto rules.
  if (m_bSkipFreePages || m_bSkipLastFreeSpace) {
    bDisable_HL = true;
    Post("Disable HL as Skip Free Pages enabled.\n");
  }
  const u32 progBlocks = m_bb_mgr_p->NumBlocksProgGet();
  for (u32 b = 0; b < progBlocks; ++b) {
    // Only blocks the host has in its program set count, and the first one with on-chip ECC
    // settles the matter. The host numbers blocks from m_HostBlockOffset, while the scheme is
    // asked with the plain index.
    if (host->BlockFlagGet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b + m_HostBlockOffset) &&
        QueryExpOnChipECCState(static_cast<int>(b)) != 0) {
      bDisable_HL = true;
      Post("Disable HL as On-Chip ECC enabled.\n");
      break;
    }
  }
  if (NumDies() > 1) {
    bDisable_HL = true;
    Post("Disable HL as Multi-Dies not supported yet\n");
  }
  if (SFGet("Disable Hyper-Lane", 0) != 0) {
    bDisable_HL = true;
    Post("Disable HL as special feature disabled it\n");
  }
  // Asked after all veto rules have run, so the warning appears only when Hyper-Lane remains
  // available.
  if (IsSupported(AlgorithmTypes::ALG_SUPPORT_HL_MODE, nullptr) == 1) {
    Post("WARNNING: Hyper-Lane can't fully support checking BB mark within data file\n");
    Post("Hyper-Lane can be disabled via speical feature [Disable Hyper-Lane]\n");
  }

  // Extra identification bytes.
  u32 count = SFGet("extra ID: check extra IDs", 0, &found);
  if (found) {
    // A count outside 1 to 10 turns the extra check off rather than being clamped to the nearest
    // limit.
    if (count < 1 || count > 10) count = 0;
    m_ExtraIdCount = count;
    char line[200];
    std::snprintf(line, sizeof line, "check #%d extra IDs: ", static_cast<int>(count));
    for (u32 i = 1; i <= count; ++i) {
      char name[64];
      // Feature names count from 1 and always use "th", as in "extra ID: 2th ID value", while the
      // array starts at 0. The text is a lookup key, so changing its spelling would lose the
      // setting. A missing value is stored as 0xFFFF.
      std::snprintf(name, sizeof name, "extra ID: %dth ID value", static_cast<int>(i));
      m_ExtraIds[i - 1] = static_cast<u16>(SFGet(name, 0xFFFF));
      const std::size_t len = std::strlen(line);
      std::snprintf(line + len, sizeof line - len, "_0x%X", static_cast<unsigned>(m_ExtraIds[i - 1]));
    }
    if (count > 0) Post(line);
  }
  // Set last, so a Raise anywhere above leaves the engine refusing operations.
  m_bInitDone = true;
}

void StdNand::RaiseUnexpected(u16 line, const char* feature) {
  char text[160];
  std::snprintf(text, sizeof text, "Unexpected setting for %s", feature);
  Raise(ERR_CONFIG, line, text);
}

void StdNand::SetUpBus() {
  // The state machine parameters are loaded only when the speed-up hardware is present, and after
  // the FPGA defaults. The pins are set up in either case.
  if (m_nand_api_p->SpeedUpInstalled()) {
    NAND_API_PARMS p = {};
    InitAPIParams(&p);
    m_nand_api_p->SetFPGADefaults();
    m_nand_api_p->SM_InitNandParameters(&p);
  }
  InitBusPins();
}

void StdNand::InitBusPins() {
  m_nand_api_p->InitPins(static_cast<PIN_NAME_E>(m_pinCE), static_cast<PIN_NAME_E>(m_pinWE),
                         static_cast<PIN_NAME_E>(m_pinOE), static_cast<PIN_NAME_E>(m_pinALE),
                         static_cast<PIN_NAME_E>(m_pinCLE));
}

u32 StdNand::IsSupported(AlgorithmTypes::ALG_SUPPORT_QUERY_E q, void** out) {
  if (out != nullptr) *out = nullptr;
  switch (q) {
    case AlgorithmTypes::ALG_SUPPORT_IMAGE_PAGING:
      return 1;
    case AlgorithmTypes::ALG_SUPPORT_HL_MODE:
      // The answer comes from the bus object, so asking before Initialize has created it is an
      // error, not a plain "no".
      if (m_nand_api_p == nullptr) {
        Raise(ERR_INIT_FAILED, 1390, nullptr);
      }
      return m_nand_api_p->IsHLSupported() && !bDisable_HL ? 1 : 0;
    default:
      return 0;
  }
}

u32 StdNand::QueryExpOnChipECCState(int block) {
  u32 state = static_cast<u32>(m_bb_mgr_p->QueryExpOnChipECCState(block));
  // With the "Hardware ECC" feature on, the low four bits are set for every block, so the result
  // is nonzero whatever the scheme says. A single block in the program set is then enough to veto
  // Hyper-Lane.
  if (m_bHardwareEcc) state |= 0xF;
  return state;
}
