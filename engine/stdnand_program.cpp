// StdNand program: the image window block by block and page by page through
// the scheme's translation and page data, on the CPU-driven path and on the
// state-machine path, with the status of each page collected one page late;
// the one-time work of the first Program of a power cycle (new bad-block
// marks, zero fill, the scheme's pre-program blocks); free-page skipping; the
// one-page pseudo window of the stream path.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/stdnand_job.h"
#include "frame/LM_Phapi.h"
#include "ose.h"

using namespace stdnand_job;

namespace {

// Blocks below this were examined for free pages already; see
// CheckBlockFreePages. Module-wide, never reset.
u32 s_FreePageMarker = 0;

// The scheme contract names the placeholder's fill: schemes must know it.
constexpr u8 kPseudoFill = BadBlockMgr::PLACEHOLDER_FILL;

}  // namespace

// Puts the marker back to block 0, so that CheckBlockFreePages examines the blocks of the next job
// from the start.
void StdNand::JobStaticInit() { s_FreePageMarker = 0; }

// ---- helpers shared by the job files ---------------------------------------

u16 stdnand_job::PollStatus(StdNand& n, u32 polls, u32 delayTurns, bool repeatCommand) {
  // Expects the status command to have been sent already. Answers 0 as soon as every socket
  // matches, otherwise the mismatch bits of the last read; with zero polls it answers 0 without
  // reading.
  n.GangCmpSet(StatusExpected(n));
  n.CmpMaskSet(StatusMask(n));
  u16 mask = 0;
  for (u32 i = 0; i < polls; ++i) {
    mask = n.GangRead();
    if (mask == 0) break;
    if (repeatCommand && (n.Dev().FlagsC & FLAGSC_DOUBLE_COMMANDS)) n.Command(0x70);
    bus_delay_loop(delayTurns);
  }
  return mask;
}

void stdnand_job::PerSocketStrobe(StdNand& n, const u16 values[MAX_SOCKET_NUM]) {
  NANDHardwareAPI& api = *n.m_nand_api_p;
  // Each socket gets its own value first, then one GangWrite strobes them all at once. m_Hw7 is
  // put back and the per-socket values are zeroed afterwards, so nothing of this word stays behind
  // for later bus cycles.
  for (int i = 0; i < MAX_SOCKET_NUM; ++i) api.m_HwAddr[i].set(values[i]);
  const u16 saved = api.m_Hw7.get();
  api.m_Hw7.set(0xFFFF);
  n.GangWrite(0);
  api.m_Hw7.set(saved);
  for (auto& a : api.m_HwAddr) a.set(0);
}

u32 stdnand_job::CurrentOp(StdNand& n) {
  u32* op = n.Host()->CurrentOpGet();
  return op != nullptr ? *op : 0;
}

// ---- Program -----------------------------------------------------------------

u32 StdNand::Program(ImagePageInfo& info) {
  RequireInitialized();
  // An error raised inside Program_SM leaves this flag set. Cleared here, it cannot make
  // GetProgResult judge the pre-program blocks, which the CPU writes, by the state machine's
  // result.
  m_bSmProgramPass = false;
  SwitchToDie(0, nullptr);
  // Bit 0 is set at power-up and cleared near the end of this method. The early returns below
  // leave it set, so the one-time work is tried again on the next call.
  if ((m_FirstCall & 1) && m_MarkBadResult == 0) WriteNewBadBlocks();
  if (ResetDevice() != 0) return ALG_RESULT_PROGRAM_FAIL;
  CeSet(0);

  if (m_FirstCall & 1) {
    u32 fill = SFGet("Fill bad block with zero", 0);
    // Either the setting or the scheme can ask for the fill; the scheme can turn it on but not
    // off.
    if (m_bb_mgr_p->FillBadBlocksWithZeros() == 1) fill = 1;
    if (fill == 1) FillBadBlock();
    if (SFGet("Bad block handling type", 1) == 88) MarkBadBlock();
    // Must run before the image pass: it takes the blocks it has written from the image out of the
    // program set, and the pass then skips them.
    const u32 r = PreProgVeriBlocks();
    if (r != 0) return r;
  }

  u32 result;
  // Forced standard mode or a missing speed-up selects the CPU path. Otherwise image source 4 goes
  // to the stream path if that is supported, and all the rest to the state machine.
  if ((Dev().FlagsC & FLAGSC_FORCE_STD_MODE) || !m_nand_api_p->SpeedUpInstalled()) {
    result = Program_Std(info);
  } else if (IsSupported(AlgorithmTypes::ALG_SUPPORT_HL_MODE, nullptr) && info.image_source == 4) {
    result = PV_HL(info, AlgorithmTypes::PROGRAM);
  } else {
    result = Program_SM(info);
  }
  // OTP items follow only after the main blocks have passed. The commands for them switch the
  // device to another area, which the reset below ends.
  if (result == 0 && m_pOtpInfo != nullptr) result = ProgramOTP(info);
  if (result == 0 && ResetDevice() != 0) result = ALG_RESULT_PROGRAM_FAIL;
  // Also reached when the main pass failed, so a repeated Program in the same power cycle does not
  // mark or fill the bad blocks again.
  m_FirstCall = static_cast<u8>(m_FirstCall & ~1u);
  return result;
}

u32 StdNand::Program_Std(ImagePageInfo& info) {
  dbgprintf("StdNand::Program() blk %d to %d\n", static_cast<int>(info.start_sector),
            static_cast<int>(info.start_sector + info.num_sectors - 1));
  // Cuts the window to the blocks the scheme programs: start 10 with 20 sectors and a scheme limit
  // of 25 gives blocks 10 to 24.
  const u32 end = std::min(info.start_sector + info.num_sectors, m_bb_mgr_p->NumBlocksProgGet());
  u32 result = 0;
  if (ResetDevice() != 0) result = ALG_RESULT_PROGRAM_FAIL;
  CeSet(0);
  // While this is false, SelectProgPage checks the bad-block mark positions in the image data.
  m_bProgramPassed = false;
  m_bSmProgramPass = false;

  bool aborted = false;
  for (u32 b = info.start_sector; b < end && result == 0; ++b) {
    if (Host()->SysEvtChk() != 0) {
      result = ALG_RESULT_ABORTED;
      aborted = true;
      break;
    }
    if (!Host()->BlockFlagGet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b + m_HostBlockOffset)) continue;
    u32 phys[MAX_SOCKET_NUM], dieBlocks[MAX_SOCKET_NUM], dies[MAX_SOCKET_NUM];
    BlockNumTranslate(b, phys, dieBlocks, dies);
    SetChipECC(static_cast<u8>(QueryExpOnChipECCState(static_cast<int>(b))));
    // Whatever code the block returns, the operation reports a program failure.
    if (ForEachDie(*this, dies, [&](u32) { return ProgramBlock_Std(info, b, dieBlocks); }) != 0)
      result = ALG_RESULT_PROGRAM_FAIL;
  }
  // ProgramBlock_Std leaves the status of its last page uncollected, so without this poll a
  // failure of the very last page would go unnoticed.
  if (result == 0 && !aborted) result = ProgStatusCheck();
  if (ResetDevice() != 0) result = ALG_RESULT_PROGRAM_FAIL;
  if (result == 0) m_bProgramPassed = true;
  return result;
}

u32 StdNand::Program_SM(ImagePageInfo& info) {
  const u32 end = std::min(info.start_sector + info.num_sectors, m_bb_mgr_p->NumBlocksProgGet());
  dbgprintf("StdNand::Program_SM() blk %d to %d\n", static_cast<int>(info.start_sector),
            static_cast<int>(end - 1));
  // An empty range, for instance a window that starts at or above the scheme's limit, succeeds
  // without touching the device.
  if (info.start_sector >= end) return 0;
  if (ResetDevice() != 0) return ALG_RESULT_PROGRAM_FAIL;
  CeSet(0);
  if (Host()->SysEvtChk() != 0) return ALG_RESULT_ABORTED;

  NANDHardwareAPI& api = *m_nand_api_p;
  GangRead();  // dummy read
  api.SM_Clear();
  api.SM_SetInterleavedVerify(m_bVerifyAfterProg);
  CmpMaskSet(m_DefaultCompMask);
  // Records the blocks that receive per-socket data. Those pages go by CPU cycles, so the state
  // machine's interleaved verify does not compare them.
  m_PerSocketBlocks.assign(m_DevBlocks, false);
  // From here until the loop is done, GetProgResult takes its answer from the state machine
  // instead of polling the status.
  m_bSmProgramPass = true;

  u32 result = 0;
  for (u32 b = info.start_sector; b < end && result == 0; ++b) {
    if (Host()->SysEvtChk() != 0) {
      result = ALG_RESULT_ABORTED;
      break;
    }
    if (!Host()->BlockFlagGet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b)) continue;
    u32 phys[MAX_SOCKET_NUM], dieBlocks[MAX_SOCKET_NUM], dies[MAX_SOCKET_NUM];
    BlockNumTranslate(b, phys, dieBlocks, dies);
    api.SM_ResetSwitchMask();
    SetChipECC(static_cast<u8>(QueryExpOnChipECCState(static_cast<int>(b))));
    if (ForEachDie(*this, dies, [&](u32) { return ProgramBlock_SM(info, b, dieBlocks); }) != 0)
      result = ALG_RESULT_PROGRAM_FAIL;
  }
  api.SM_ResetSwitchMask();
  m_bSmProgramPass = false;
  if (result == 0) result = ProgStatusCheck();
  if (ResetDevice() != 0) result = ALG_RESULT_PROGRAM_FAIL;
  return result;
}

// ---- page selection ----------------------------------------------------------

bool StdNand::PageDataFetch(ImagePageInfo& info, u32 block, u32 page, ProgPage& pg) {
  pg.words = m_bb_mgr_p->NumWordsProgPerPageGet(block, page);
  // Mode and pointers are preset so that a scheme which supplies nothing leaves a null shared
  // pointer, and the page is then skipped.
  pg.mode = BadBlockMgr::DATA_MODE_SHARED;
  for (auto& d : pg.data) d = nullptr;
  m_bb_mgr_p->PageDataGet(block, page, pg.mode, pg.data, info);
  pg.sockets = static_cast<u8>(CheckDutlife(pg.mode, const_cast<const uchar**>(pg.data)) & 0xF);
  // No socket has been switched at this point, so a false answer needs no ReleaseProgPage. After
  // true, the caller must release the page on every way out.
  if (pg.sockets == 0) return false;
  if (pg.sockets != 0xF) SetDutsState(pg.sockets);
  return true;
}

bool StdNand::SelectProgPage(ImagePageInfo& info, u32 block, u32 page, ProgPage& pg) {
  // The free-page test comes first, so the scheme is not asked for the data of a page that will be
  // skipped.
  if (SkipPageAsFree(block, page) || !PageDataFetch(info, block, page, pg)) return false;
  if (m_bCheckBBMarkInImage && !m_bProgramPassed) {
    const int marks = GetBBMarkPages(static_cast<int>(block));
    for (int j = 0; j < marks; ++j) {
      if (static_cast<u32>(GetRealBBMarkPage(static_cast<int>(block), j)) != page) continue;
      // The scheme's own pattern wins, then the default for 16-bit pages below 0x400 words. In the
      // remaining cases a null pointer is passed on.
      const u16* codes = nullptr;
      if (m_bb_mgr_p->HasSpecialBBmark() != 0)
        codes = m_bb_mgr_p->GetSpecialBBmark();
      else if (m_DataWidth == 16 && pg.words < 0x400)
        codes = default_BBmark_16bitsmallpage;
      // A refused page ends the operation: the sockets switched off for it
      // go back on first.
      try {
        CheckImageBadBlkmark(pg.words, pg.data, pg.mode, block, page, codes);
      } catch (...) {
        ReleaseProgPage(pg);
        throw;
      }
      break;
    }
  }
  return true;
}

void StdNand::ReleaseProgPage(const ProgPage& pg) {
  // SetDutsState turns on only what it had turned off itself, so the full mask does not revive
  // failed sockets.
  if (pg.sockets != 0xF) SetDutsState(0xFF);
}

// Answers which sockets have data: 0xFF means no switching is needed, 0 means skip the page. With
// 0xF active and no data for socket 2, nulls is 0x4 and the answer 0xB. If only 0xB is active, the
// same data give 0xFF, as no active socket lacks data.
u8 StdNand::CheckDutlife(BadBlockMgr::DATA_MODE_E mode, const uchar** data) {
  if (mode == BadBlockMgr::DATA_MODE_SHARED) return data[0] != nullptr ? 0xFF : 0;
  u8 nulls = 0;
  for (int i = 0; i < MAX_SOCKET_NUM; ++i)
    if (data[i] == nullptr) nulls = static_cast<u8>(nulls | 1u << i);
  if (nulls == 0) return 0xFF;
  if (nulls == 0xF) return 0;
  const u16 active = ActiveMask();
  const u8 m = static_cast<u8>(active & ~nulls);
  return m == active ? 0xFF : m;
}

// ---- data phases -------------------------------------------------------------

void StdNand::PageProgramSet(uchar** data, u32 words) {
  for (u32 k = 0; k < words; ++k) {
    u16 values[MAX_SOCKET_NUM];
    // All sockets are strobed together, so one without data must receive something: 0xFFFF
    // programs no bit and leaves its cells as they are.
    for (int i = 0; i < MAX_SOCKET_NUM; ++i)
      values[i] = data[i] != nullptr ? PageWord(*this, data[i], k) : static_cast<u16>(0xFFFF);
    PerSocketStrobe(*this, values);
  }
}

// ---- block programs ----------------------------------------------------------

u32 StdNand::ProgramBlock_Std(ImagePageInfo& info, u32 logBlk, u32* dieBlocks) {
  const DEVPARMS& dev = Dev();
  CheckBlockFreePages(info, logBlk);
  for (u32 p = 0; p < m_PagesPerBlock; ++p) {
    ProgPage pg;
    if (!SelectProgPage(info, logBlk, p, pg)) continue;
    // Waiting here rather than after each page lets the next page's data be fetched while the
    // device is still programming. The wait must end before the 0x80 command below. On a block's
    // first page it collects the last page of the block before.
    u32 r = GetProgResult(logBlk, dieBlocks, p);  // the page before
    if (r == 0 && BlkAddSet(0x80, false, logBlk, dieBlocks, p, static_cast<int>(dev.ProgramTimeout), false) != 0)
      r = ALG_RESULT_ERROR;
    // The sockets switched off for this page must be on again before leaving, or they would stay
    // off for the following operations.
    if (r != 0) {
      ReleaseProgPage(pg);
      return r;
    }
    if (pg.mode == BadBlockMgr::DATA_MODE_SHARED)
      PageProgramGang(pg.data[0], pg.words);
    else if (pg.mode == BadBlockMgr::DATA_MODE_PER_SOCKET)
      PageProgramSet(pg.data, pg.words);
    Command(0x10);
    bus_delay_loop(10);
    // For flagged devices the status is taken at once, while the sockets of this page are still
    // the selected ones.
    if (dev.FlagsA & FLAGSA_PROG_STATUS_EACH_PAGE) r = GetProgResult(logBlk, dieBlocks, p);
    ReleaseProgPage(pg);
    if (r != 0) return r;
  }
  // The status of the last page is collected by the next block or by
  // ProgStatusCheck.
  return 0;
}

u32 StdNand::ProgramBlock_SM(ImagePageInfo& info, u32 logBlk, u32* dieBlocks) {
  NANDHardwareAPI& api = *m_nand_api_p;
  const DEVPARMS& dev = Dev();
  CheckBlockFreePages(info, logBlk);
  api.SM_SetSwitchMask(2, 1);
  // Selects one of two page buffers. The next page is copied into one while the run of the page
  // before may still use the other. Only pages really programmed flip it: if page 1 is skipped,
  // pages 0, 2 and 3 use the first, second and first buffer.
  bool second = false;
  u32 result = 0;
  for (u32 p = 0; p < m_PagesPerBlock && result == 0; ++p) {
    ProgPage pg;
    if (!SelectProgPage(info, logBlk, p, pg)) continue;
    u32 addr[5] = {};
    GenerateDevAddr(dieBlocks, p, addr);
    api.SM_SetNandAddr(addr, second);
    if (pg.mode == BadBlockMgr::DATA_MODE_SHARED) api.CopyData2BRAM(pg.data[0], second, pg.words * BusBytes(*this));
    // The run before must be finished before a new one is started; the copy above may overlap with
    // it because it goes to the other buffer.
    result = GetProgResult(logBlk, dieBlocks, p);  // the run of the page before
    if (result != 0) {
      ReleaseProgPage(pg);
      break;
    }
    if (pg.mode == BadBlockMgr::DATA_MODE_SHARED) {
      api.SM_DataWriteBuff8(pg.words, second);
    } else if (pg.mode == BadBlockMgr::DATA_MODE_PER_SOCKET) {
      // Per-socket data goes by CPU cycles; its status is judged here, as
      // the CPU path does, so a failing page is not taken for a pass.
      if (logBlk < m_PerSocketBlocks.size()) m_PerSocketBlocks[logBlk] = true;
      // The CPU's bus cycles need the switch mask reset; it is set again below before the state
      // machine takes the next page.
      api.SM_ResetSwitchMask();
      if (BlkAddSet(0x80, false, logBlk, dieBlocks, p, static_cast<int>(dev.ProgramTimeout), false) == 0) {
        PageProgramSet(pg.data, pg.words);
        Command(0x10);
        bus_delay_loop(10);
        BusyWait(static_cast<int>(dev.ProgramTimeout), AlgorithmTypes::PROGRAM, DeviceAddrCompute(logBlk, p), true);
        result = ProgFailReport(ProgStatusPoll(), logBlk, p);
      }
      api.SM_SetSwitchMask(2, 1);
    }
    second = !second;
    ReleaseProgPage(pg);
  }
  // The last run has to end before the caller moves on to another block or die. The page number
  // passed is one past the last page.
  if (result == 0) result = GetProgResult(logBlk, dieBlocks, m_PagesPerBlock);  // the block's last run
  api.SM_ResetSwitchMask();
  return result;
}

// ---- status ------------------------------------------------------------------

u16 StdNand::ProgStatusPoll() {
  Command(0x70);
  return PollStatus(*this, Dev().ProgramTimeout, 10, true);
}

// Reports the failing sockets and answers a failure only when none is left, so with mask 0x2 and
// other sockets remaining the program goes on. The expected value is read back from the compare
// register, which must not change between the poll and this call.
u32 StdNand::ProgFailReport(u16 mask, u32 logBlk, u32 page) {
  if (mask == 0) return 0;
  dbgprintf("Program fail, log_blk %d, page %d\n", static_cast<int>(logBlk), static_cast<int>(page));
  if (MisCompare(AlgorithmTypes::PROGRAM, static_cast<uchar>(mask & 0xFF), DeviceAddrCompute(logBlk, page),
                 GangCmpGet()) == 0)
    return ALG_RESULT_PROGRAM_FAIL;
  return 0;
}

u32 StdNand::GetProgResult(u32 logBlk, u32* dieBlocks, u32 page) {
  (void)dieBlocks;
  // Set here for the state-machine path as well, since ProgFailReport reads the expected value
  // back from the compare register.
  GangCmpSet(StatusExpected(*this));
  CmpMaskSet(StatusMask(*this));
  // The state machine's result stands for the page only while a
  // state-machine pass programs; pages the CPU wrote (the pre-program
  // blocks) are judged by their status on every FPGA.
  if (m_bSmProgramPass && m_nand_api_p->SpeedUpInstalled() && !(Dev().FlagsC & FLAGSC_FORCE_STD_MODE)) {
    // With interleaved verify the run also compared the page; a mismatch
    // comes back in the run's result and fails the socket like a program
    // failure.
    return ProgFailReport(m_nand_api_p->SM_ProgData_GetResult(), logBlk, page);
  }
  if (m_uSdelayBusyPoll != 0) bus_delay_loop(m_uSdelayBusyPoll * 10);
  return ProgFailReport(ProgStatusPoll(), logBlk, page);
}

u32 StdNand::ProgStatusCheck() {
  // Closes a pass by collecting the last status. It does not know the block or page any more, so a
  // failure is reported with address 0.
  const u16 mask = ProgStatusPoll();
  if (mask != 0 && MisCompare(AlgorithmTypes::PROGRAM, static_cast<uchar>(mask & 0xFF), 0, GangCmpGet()) == 0)
    return ALG_RESULT_PROGRAM_FAIL;
  return 0;
}

// ---- free pages --------------------------------------------------------------

bool StdNand::SkipPageAsFree(u32 block, u32 page) {
  // Free-page data exist only for blocks of the image; a block beyond them is never skipped.
  if (block >= m_ImgBlocks) return false;
  if (m_bSkipFreePages && m_pPageFreeStatus != nullptr) {
    // One bit per page, counted through all blocks. With 64 pages per block, block 3 page 5 is bit
    // 197: byte 24, bit 5.
    const u32 bit = block * m_PagesPerBlock + page;
    return (m_pPageFreeStatus[bit >> 3] >> (bit & 7)) & 1;
  }
  if (m_bSkipLastFreeSpace && m_pBlockLastFreeSpaceBgnPage != nullptr)
    return page >= m_pBlockLastFreeSpaceBgnPage[block];
  return false;
}

// The finding is the bit in the map, not the return value, which is 1 in every case. Bits are only
// set here; a page with any byte other than 0xFF leaves its bit as it was.
u32 StdNand::CheckPageFree(uchar* buf, u32 words, u32 block, u16 page) {
  if (buf == nullptr || m_pPageFreeStatus == nullptr || block >= m_ImgBlocks) return 1;
  const u32 bytes = words * BusBytes(*this);
  for (u32 i = 0; i < bytes; ++i)
    if (buf[i] != 0xFF) return 1;
  const u32 bit = block * m_PagesPerBlock + page;
  m_pPageFreeStatus[bit >> 3] = static_cast<uchar>(m_pPageFreeStatus[bit >> 3] | 1u << (bit & 7));
  return 1;
}

u32 StdNand::CheckBlockFreePages(ImagePageInfo& info, u32 block) {
  if (block < s_FreePageMarker) {
    ++s_FreePageMarker;
    return 1;
  }
  // The marker takes the block's own number, so a further call for the same block, as for its next
  // die, examines it again. That only sets the same bits once more.
  s_FreePageMarker = block;
  if (!m_bSkipFreePages && !m_bSkipLastFreeSpace) return 1;
  if (block >= m_ImgBlocks || m_pPageFreeStatus == nullptr) return 1;
  for (u32 p = 0; p < m_PagesPerBlock; ++p) {
    const u32 words = m_bb_mgr_p->NumWordsProgPerPageGet(block, p);
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_SHARED;
    uchar* data[MAX_SOCKET_NUM] = {};
    m_bb_mgr_p->PageDataGet(block, p, mode, data, info);
    // Only shared data are examined. A page with per-socket data gets no free bit and is therefore
    // programmed.
    if (mode == BadBlockMgr::DATA_MODE_SHARED) CheckPageFree(data[0], words, block, static_cast<u16>(p));
  }
  if (m_bSkipLastFreeSpace && m_pBlockLastFreeSpaceBgnPage != nullptr) {
    // Walks down from the last page to the first one that is not free. If pages 60 to 63 of 64 are
    // free and 59 is not, the entry ends at 60. If the last page holds data, the entry is not
    // touched.
    for (u32 p = m_PagesPerBlock; p-- > 0;) {
      const u32 bit = block * m_PagesPerBlock + p;
      if (!((m_pPageFreeStatus[bit >> 3] >> (bit & 7)) & 1)) break;
      m_pBlockLastFreeSpaceBgnPage[block] = static_cast<u16>(p);
    }
  }
  return 1;
}

// ---- pre-program blocks --------------------------------------------------------

u32 StdNand::PreProgVeriBlocks() {
  if (m_bb_mgr_p->GetNumBlocksPreProg() < 1) return 0;
  dbgprintf("STDNAND::PreProgVeriBlocks()\n");
  SwitchToDie(0, nullptr);
  FlashProgAPI* host = Host();
  const u32 blockBytes = m_PageBytes * m_PagesPerBlock;
  const char* sizeText = host->JobInfoGet(FlashProgAPI::JOB_INFO_IMAGE_SIZE);
  // Without a size text the image counts as empty, and every pre-program block then starts from a
  // blank window.
  const u64 imageSize = sizeText != nullptr ? std::strtoull(sizeText, nullptr, 10) : 0;

  auto* buf = static_cast<uchar*>(host->MemBufGet(blockBytes));
  if (buf == nullptr) Raise(ERR_CONFIG, __LINE__, "No Enough Memory!");
  // The window goes back to the host on every exit, the errors raised while
  // the block is read, checked or programmed included.
  struct WindowRelease {
    FlashProgAPI* host;
    // Held by reference, so that clearing `buf` after the normal release keeps the destructor from
    // freeing it twice.
    uchar*& buf;
    ~WindowRelease() {
      if (buf != nullptr) host->MemBufFree(buf);
    }
  } release{host, buf};
  ImagePageInfo window = {};
  window.beg_data_p = buf;
  window.end_data_p = buf + blockBytes - 1;
  window.num_sectors = 1;
  window.stream_pos = ~u64{0};

  // Sector geometry (bus words): the first device sector gives the size of
  // every block.
  const DEVSECTORS* sects = GetDevSectors();
  // SectorEnd is inclusive: a sector from 0 to 0x1FFFF has 0x20000 words.
  const u64 sectorWords =
      sects != nullptr ? u64{sects[0].SectorEnd} - sects[0].SectorStart + 1 : blockBytes / BusBytes(*this);
  const u64 sectorBase = sects != nullptr ? sects[0].SectorStart : 0;

  u32 result = 0;
  for (int i = 0; i < m_bb_mgr_p->GetNumBlocksPreProg() && result == 0; ++i) {
    u32 phys[MAX_SOCKET_NUM] = {};
    const u32 b = m_bb_mgr_p->GetPreProgBlock(static_cast<u32>(i), phys);
    Postf("PreProgVeriBlocks() LogicBlock %d, ImageSize 0x%X", static_cast<int>(b), static_cast<u32>(imageSize));
    const u64 start = sectorBase + u64{b} * sectorWords;
    // A block that does not lie wholly inside the image gets an erased-looking window, whatever
    // its program flag says. With blocks of 131072 bytes from 0 and an image of 1048576, block 7
    // ends exactly at the image's end and is read; block 8 is filled with 0xFF.
    if ((start + sectorWords) * BusBytes(*this) > imageSize) {
      std::memset(buf, 0xFF, blockBytes);
    } else if (host->BlockFlagGet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b)) {
      if (m_DataWidth % 8 != 0)
        dbgprintf("STDNAND::PreProgVeriBlocks() (m_DataWidth %% 0x08) != 0x00, maybe cause problem\n");
      uchar* dst = buf;
      if (host->ImageDataRead(static_cast<u32>(start * BusBytes(*this)), &dst, blockBytes) < blockBytes)
        Raise(ERR_INIT_FAILED, __LINE__, "ImageBufGet Failed");
      // Keeps the main pass from programming the block a second time. PreProgDone remembers this,
      // and the next power-up sets the flag again.
      host->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b, false);
      PreProgDone[i] = 1;
    } else {
      // Inside the image but not selected for programming: left alone.
      continue;
    }
    if (host->SysEvtChk() != 0) {
      result = ALG_RESULT_ABORTED;
      break;
    }
    window.beg_offset_lo = b * blockBytes;
    window.start_sector = b;
    u32 dieBlocks[MAX_SOCKET_NUM], dies[MAX_SOCKET_NUM];
    // The scheme has already given each socket's block in `phys`, so all ones are passed in place
    // of a logical number.
    BlockNumTranslate(0xFFFFFFFFu, phys, dieBlocks, dies);
    SetChipECC(static_cast<u8>(QueryExpOnChipECCState(static_cast<int>(b))));
    result = ForEachDie(*this, dies, [&](u32) -> u32 {
      if (ProgramBlock_Std(window, b, dieBlocks) != 0) return ALG_RESULT_PROGRAM_FAIL;
      // The block's last page is still programming: collect its status
      // before the read-back, whose short busy wait would fail every socket.
      if (GetProgResult(b, dieBlocks, m_PagesPerBlock) != 0) return ALG_RESULT_PROGRAM_FAIL;
      if (VerifyBlock_Std(window, b, dieBlocks) != 0) return ALG_RESULT_COMPARE_FAIL;
      return 0;
    });
  }
  host->MemBufFree(buf);
  buf = nullptr;
  if (result == 0) result = ProgStatusCheck();
  if (result == 0) {
    // Leaves die 0 selected and freshly reset, the state in which Program had called this method
    // and from which the main pass starts.
    SwitchToDie(0, nullptr);
    if (ResetDevice() != 0)
      result = ALG_RESULT_PROGRAM_FAIL;
    else
      CeSet(0);
  }
  return result;
}

// ---- pseudo image window of the stream path ---------------------------------

u32 StdNand::CreatePseudoImagePageInfo(ImagePageInfo& info, int block, int page) {
  // Widened to 64 bits before multiplying, as large devices exceed 32 bits. With 64 pages of 2112
  // bytes, block 3 page 5 starts at 197 * 2112 = 416064.
  const u64 offset = (u64{static_cast<u32>(block)} * m_PagesPerBlock + static_cast<u32>(page)) * m_PageBytes;
  info.beg_data_p = static_cast<u8*>(Host()->MemBufGet(m_PageBytes));
  if (info.beg_data_p == nullptr) Raise(ERR_ASSERT, __LINE__, "assert failed: impi.beg_data_p != NULL");
  std::memset(info.beg_data_p, kPseudoFill, m_PageBytes);
  dbgprintf("blk_idx = #%d page_idx = #%d i = 0x%X\n", block, page, static_cast<u32>(offset));
  // Points at the last byte, not past it; DestroyPseudoImagePageInfo relies on this when it looks
  // at the page's last eight bytes.
  info.end_data_p = info.beg_data_p + m_PageBytes - 1;
  info.beg_offset_lo = static_cast<u32>(offset);
  info.beg_offset_hi = static_cast<u32>(offset >> 32);
  info.start_sector = static_cast<u32>(block);
  info.num_sectors = 1;
  info.flag0 = 0;
  info.flag1 = 1;
  info.flag2 = 1;
  info.flag3 = 1;
  info.flag4 = 0;
  info.image_source = BadBlockMgr::PLACEHOLDER_SOURCE;
  info.stream_pos = offset;
  return 1;
}

void StdNand::DestroyPseudoImagePageInfo(ImagePageInfo& info) {
  // A scheme that did not fill the page leaves the fill at its start or end.
  auto filled = [](const u8* p) {
    for (int i = 0; i < 8; ++i)
      if (p[i] != kPseudoFill) return false;
    return true;
  };
  // Eight fill bytes at either end are enough to count as not filled, so a scheme that wrote only
  // the first part of the page is caught too. Pages under eight bytes are not judged, because the
  // test would read outside them.
  const bool untouched = m_PageBytes >= 8 && (filled(info.beg_data_p) || filled(info.end_data_p - 7));
  // Give the page back before raising, so the host sees no leak.
  Host()->MemBufFree(info.beg_data_p);
  // Both pointers are cleared before the error is raised, so a caller that catches it does not
  // hold an address already given back.
  info.beg_data_p = nullptr;
  info.end_data_p = nullptr;
  if (untouched) Raise(ERR_INIT_FAILED, __LINE__, "HL not compatible with this BBM\n");
}
