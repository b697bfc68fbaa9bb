// StdNand verify and read: read back what Program wrote and compare it with
// the same page data on all active sockets at once (CPU-driven and
// state-machine paths, with the error-bit allowances of the job and the
// scheme); read pages from one socket into the image window.
#include <algorithm>

#include "engine/stdnand_job.h"
#include "frame/LM_Phapi.h"
#include "ose.h"

using namespace stdnand_job;

namespace {

// Prefix of the log line that Verify_SM prints when the program runs have already done the
// comparing.
constexpr const char* kVerifyAfterProg = "Verify After Programming";

}  // namespace

// Brings one page to the point where its data can be clocked out, and returns 0 on success or 1 on
// failure. Without a large-page flag a single BlkAddSet call does the whole job. Otherwise the
// address goes out first, 0x30 starts the array read, BusyWait waits for it, and 0x00 selects data
// output again. Block compares and Read both depend on this having succeeded before they take the
// first word.
u32 stdnand_job::ReadSetup(StdNand& n, u32 block, u32* dieBlocks, u32 page, bool secondConfirm) {
  const u32 flagsA = n.Dev().FlagsA;
  const int polls = static_cast<int>(n.m_read_timeout);
  if (!(flagsA & (FLAGSA_LARGE_PAGE | FLAGSA_LARGE_PAGE_CONFIRM)))
    return n.BlkAddSet(0x00, true, block, dieBlocks, page, polls, false);
  if (n.BlkAddSet(0x00, false, block, dieBlocks, page, polls, false) != 0) return 1;
  n.Command(0x30);
  if (n.BusyWait(polls, AlgorithmTypes::READ, StdNand::DeviceAddrCompute(block, page), true) != 0) return 1;
  n.Command(0x00);
  // The second 0x30 needs both the caller's consent and the confirm flag of the device. A device
  // with just FLAGSA_LARGE_PAGE goes straight from 0x00 to the delay.
  if (secondConfirm && (flagsA & FLAGSA_LARGE_PAGE_CONFIRM)) n.Command(0x30);
  bus_delay_loop(10);
  return 0;
}

// ---- Verify --------------------------------------------------------------------

u32 StdNand::Verify(ImagePageInfo& info) {
  // The path is chosen once for the whole range, after die 0 has been selected as a known starting
  // point.
  RequireInitialized();
  SwitchToDie(0, nullptr);
  u32 result;
  // The CPU-driven path is taken when the device demands it or when the speed-up is not installed.
  // The HL path needs both device support and image source 4; the remaining cases use the state
  // machine.
  if ((Dev().FlagsC & FLAGSC_FORCE_STD_MODE) || !m_nand_api_p->SpeedUpInstalled())
    result = Verify_Std(info);
  else if (IsSupported(AlgorithmTypes::ALG_SUPPORT_HL_MODE, nullptr) && info.image_source == 4)
    result = PV_HL(info, AlgorithmTypes::VERIFY);
  else
    result = Verify_SM(info);
  // OTP data is checked once the main array has passed, so an earlier failure keeps its own result
  // code.
  if (result == 0 && m_pOtpInfo != nullptr) result = VerifyOTP(info);
  // The reset counts as part of the verify: if it fails, a pass becomes a compare failure. After
  // an earlier failure it is not attempted here.
  if (result == 0 && ResetDevice() != 0) result = ALG_RESULT_COMPARE_FAIL;
  // Clears bit 1 and keeps the rest, so 3 becomes 1. This happens on failure as well as on
  // success.
  m_FirstCall = static_cast<u8>(m_FirstCall & ~2u);
  return result;
}

// Gives the exclusive end of the block range, clamped to the block count of the current operation.
// With start 10 and 20 sectors, a count of 25 gives 25 and a count of 40 gives 30. If the start
// lies beyond the count, the end falls at or below it and the verify loops do nothing.
u32 StdNand::VerifyRangeEnd(const ImagePageInfo& info) {
  const u32 count = CurrentOp(*this) == AlgorithmTypes::READ_VERIFY ? m_bb_mgr_p->NumBlocksReadGet()
                                                                     : m_bb_mgr_p->NumBlocksProgGet();
  return std::min(info.start_sector + info.num_sectors, count);
}

// A block's verify result as the pass reports it: a failed read set-up
// stays 2, anything else is a compare failure.
static u32 VerifyFailure(u32 r) { return r == ALG_RESULT_ERROR ? ALG_RESULT_ERROR : ALG_RESULT_COMPARE_FAIL; }

// CPU-driven pass over the range. It stops at the first block whose result is not 0, and a block
// without the program flag is passed over.
u32 StdNand::Verify_Std(ImagePageInfo& info) {
  dbgprintf("StdNand::Verify() blk %d to %d\n", static_cast<int>(info.start_sector),
            static_cast<int>(info.start_sector + info.num_sectors - 1));
  const u32 end = VerifyRangeEnd(info);
  CeSet(0);
  u32 result = 0;
  for (u32 b = info.start_sector; b < end && result == 0; ++b) {
    if (!Host()->BlockFlagGet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b + m_HostBlockOffset)) continue;
    // The abort check runs before each flagged block, so a stop request waits for the block in
    // progress to finish.
    if (Host()->SysEvtChk() != 0) {
      result = ALG_RESULT_ABORTED;
      break;
    }
    u32 phys[MAX_SOCKET_NUM], dieBlocks[MAX_SOCKET_NUM], dies[MAX_SOCKET_NUM];
    BlockNumTranslate(b, phys, dieBlocks, dies);
    // The expected on-chip ECC state is looked up per block, so it has to be set before the first
    // page of the block is read.
    SetChipECC(static_cast<u8>(QueryExpOnChipECCState(static_cast<int>(b))));
    const u32 r = ForEachDie(*this, dies, [&](u32) { return VerifyBlock_Std(info, b, dieBlocks); });
    if (r != 0) result = VerifyFailure(r);
  }
  // This reset also runs after an abort or a failed block, and if it fails its compare failure
  // replaces the earlier code.
  if (ResetDevice() != 0) result = ALG_RESULT_COMPARE_FAIL;
  return result;
}

u32 StdNand::Verify_SM(ImagePageInfo& info) {
  // A verify level above 1 shortens the check to the leading pages of a block: 64 pages at level 4
  // give n = 16, that is pages 0 to 15. The level must not be 0, because it is the divisor.
  const u32 n = m_PagesPerBlock / m_VerifyLevel;
  const u32 end = VerifyRangeEnd(info);
  dbgprintf("StdNand::Verify_SM() blk %d to %d\n", static_cast<int>(info.start_sector), static_cast<int>(end - 1));
  if (n != m_PagesPerBlock)
    dbgprintf("StdNand::Verify_SM() - Verifying %d device pages per device block\n", static_cast<int>(n));
  // An empty range returns before the device is reset or the state machine is touched.
  if (info.start_sector >= end) return 0;

  // With interleaved verify the program runs compared every page they
  // programmed; only blocks with per-socket pages (written by CPU cycles)
  // are left to verify.
  bool onlyPerSocket = false;
  if (m_bVerifyAfterProg && CurrentOp(*this) == AlgorithmTypes::PROGRAM_VERIFY) {
    dbgprintf("%s - Skip separate Verify\n", kVerifyAfterProg);
    bool any = false;
    // The size check guards the index: a block beyond the end of the list counts as having no
    // per-socket pages.
    for (u32 b = info.start_sector; b < end && b < m_PerSocketBlocks.size(); ++b) any = any || m_PerSocketBlocks[b];
    if (!any) return 0;
    onlyPerSocket = true;
  }

  NANDHardwareAPI& api = *m_nand_api_p;
  if (ResetDevice() != 0) return ALG_RESULT_PROGRAM_FAIL;
  // Leaving here needs no clean-up, because the switch mask has not been set yet.
  if (Host()->SysEvtChk() != 0) return ALG_RESULT_ABORTED;
  CeSet(0);
  api.SM_Clear();
  api.SM_SetSwitchMask(2, 1);
  CmpMaskSet(m_DefaultCompMask);

  u32 result = 0;
  for (u32 b = info.start_sector; b < end && result == 0; ++b) {
    if (!Host()->BlockFlagGet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b)) continue;
    if (onlyPerSocket && !(b < m_PerSocketBlocks.size() && m_PerSocketBlocks[b])) continue;
    if (Host()->SysEvtChk() != 0) {
      result = ALG_RESULT_ABORTED;
      break;
    }
    u32 phys[MAX_SOCKET_NUM], dieBlocks[MAX_SOCKET_NUM], dies[MAX_SOCKET_NUM];
    BlockNumTranslate(b, phys, dieBlocks, dies);
    // SetChipECC runs with the switch mask reset, as the CPU-driven compare in VerifyBlock_SM
    // does. The mask must be set again before the block is verified, since the compare runs are
    // started under it.
    api.SM_ResetSwitchMask();
    SetChipECC(static_cast<u8>(QueryExpOnChipECCState(static_cast<int>(b))));
    api.SM_SetSwitchMask(2, 1);
    const u32 r = ForEachDie(*this, dies, [&](u32) { return VerifyBlock_SM(info, b, dieBlocks); });
    if (r != 0) result = VerifyFailure(r);
  }
  // Abort and block failure leave the loop rather than the method, so the switch mask is reset on
  // those ways out too.
  api.SM_ResetSwitchMask();
  if (ResetDevice() != 0) return ALG_RESULT_COMPARE_FAIL;
  return result;
}

// ---- block verifies ------------------------------------------------------------

void StdNand::VerifyAllowanceSet(u32 block) {
  // The stricter of the job's and the scheme's allowance applies: 4 from the job and 1 from the
  // scheme give 1. It is worked out anew from m_ErrBitsPerPageCfg for each block, so a strict
  // block does not tighten the next one.
  const u32 scheme = m_bb_mgr_p->ErrorBitsAllowedPerSector(static_cast<int>(block));
  m_ErrBitsPerPage = std::min(m_ErrBitsPerPageCfg, scheme);
}

// Verifies one block page by page with CPU cycles: fetch the expected data, open the page with
// ReadSetup, then compare according to the data mode. The first failing page ends the block.
u32 StdNand::VerifyBlock_Std(ImagePageInfo& info, u32 logBlk, u32* dieBlocks) {
  VerifyAllowanceSet(logBlk);
  // Values from 0x0FFFFFFF upward count as no block-wide limit. A smaller one is refused at this
  // point instead of being ignored.
  if (m_bb_mgr_p->TotallyErrorBitsAllowedInBlock(static_cast<int>(logBlk)) < 0x0FFFFFFF) {
    dbgprintf("TotallyErrorBitsAllowedInBlock needs to run with FPGA.\n");
    Raise(ERR_INIT_FAILED, __LINE__, "TotallyErrorBitsAllowedInBlock not supported on HX1");
  }
  // When on-chip ECC is expected, the last m_SpareSize words of the page are left out of the
  // compare. A page of 1056 words with a spare of 32 is compared over 1024.
  const u32 exclude = QueryExpOnChipECCState(static_cast<int>(logBlk)) != 0 ? m_SpareSize : 0;
  u32 result = 0;
  for (u32 p = 0; p < m_PagesPerBlock && result == 0; ++p) {
    ProgPage pg;
    // A false return means there is nothing to compare. The page is skipped without
    // ReleaseProgPage, so a fetch that returns false must leave nothing to release.
    if (!PageDataFetch(info, logBlk, p, pg)) continue;
    // The test prevents unsigned wrap-around: 16 words with 32 excluded give 0 instead of
    // 4294967280.
    const u32 compared = pg.words > exclude ? pg.words - exclude : 0;
    if (ReadSetup(*this, logBlk, dieBlocks, p, true) != 0)
      result = ALG_RESULT_ERROR;
    else if (pg.mode == BadBlockMgr::DATA_MODE_SHARED)
      result = PageVerifyGang(logBlk, p, pg.data[0], compared);
    else if (pg.mode == BadBlockMgr::DATA_MODE_PER_SOCKET)
      result = PageVerifySet(logBlk, p, pg.data, compared);
    // Reached on read errors and mismatches as well, so a fetched page is given back whatever the
    // compare said.
    ReleaseProgPage(pg);
  }
  if (result == 0 && (Dev().FlagsB & FLAGSB_RESET_AFTER_VERIFY) && ResetDie() != 0) result = ALG_RESULT_COMPARE_FAIL;
  return result;
}

// Verifies one block with overlapping steps: address and data of the next page are loaded into one
// buffer before the result of the previous compare, which used the other buffer, is collected. The
// result of a page therefore turns up one step later, and the last one after the loop.
u32 StdNand::VerifyBlock_SM(ImagePageInfo& info, u32 logBlk, u32* dieBlocks) {
  NANDHardwareAPI& api = *m_nand_api_p;
  VerifyAllowanceSet(logBlk);
  const u32 budget = m_bb_mgr_p->TotallyErrorBitsAllowedInBlock(static_cast<int>(logBlk));
  // Each socket starts the call with the full block budget; ProcessVerifyBitFail then draws it
  // down page by page.
  for (auto& left : m_ErrBitsLeft) left = budget;
  const u32 n = m_PagesPerBlock / m_VerifyLevel;
  const u32 exclude = QueryExpOnChipECCState(static_cast<int>(logBlk)) != 0 ? m_SpareSize : 0;
  bool second = false;
  // The compare run still to be collected, and the page it compared. Only
  // a pending run is collected, so no page is reported twice and none with
  // the address of the page before page 0.
  bool pending = false;
  u32 pendingPage = 0;

  // Takes the result of the pending run, if there is one. ProcessVerifyBitFail may clear fail bits
  // that lie within the allowance. What remains goes to MisCompare, and a return of 0 from it ends
  // the block, while another value lets the verify continue.
  auto collect = [&](u32 shownPage) -> u32 {
    if (!pending) return 0;
    pending = false;
    const u16 f = api.SM_VerData_GetResult();
    if (f == 0) return 0;
    const u16 r = ProcessVerifyBitFail(logBlk, pendingPage, f, nullptr);
    if (r == 0) return 0;
    dbgprintf("Verify fail, blk %d, page %d\n", static_cast<int>(logBlk), static_cast<int>(shownPage));
    // The address is built from pendingPage, because the loop has already moved on when the result
    // is collected.
    if (MisCompare(AlgorithmTypes::VERIFY, static_cast<uchar>(r & 0xFF), DeviceAddrCompute(logBlk, pendingPage),
                   GangCmpGet()) == 0)
      return ALG_RESULT_COMPARE_FAIL;
    return 0;
  };

  u32 result = 0;
  for (u32 p = 0; p < n && result == 0; ++p) {
    ProgPage pg;
    if (!PageDataFetch(info, logBlk, p, pg)) continue;
    const u32 compared = pg.words > exclude ? pg.words - exclude : 0;
    u32 addr[5] = {};
    GenerateDevAddr(dieBlocks, p, addr);
    api.SM_SetNandAddr(addr, second);
    // The length is in bytes, and the full page is copied even if the spare is left out of the
    // compare: 1056 words on a 16-bit bus are 2112 bytes.
    if (pg.mode == BadBlockMgr::DATA_MODE_SHARED) api.CopyData2BRAM(pg.data[0], second, pg.words * BusBytes(*this));
    // The old result has to be taken before a new compare starts, as there is just one pending
    // slot. A failure found here also keeps the new run from starting.
    result = collect(p);
    if (result == 0) {
      if (pg.mode == BadBlockMgr::DATA_MODE_SHARED) {
        api.SM_DataCompareBuff8(compared, second, true);
        pending = true;
        pendingPage = p;
      } else if (pg.mode == BadBlockMgr::DATA_MODE_PER_SOCKET) {
        // Data that differs per socket is compared by CPU cycles, with the switch mask reset
        // meanwhile. The result is known at once, so nothing becomes pending.
        api.SM_ResetSwitchMask();
        result = ReadSetup(*this, logBlk, dieBlocks, p, true) != 0 ? u32{ALG_RESULT_ERROR}
                                                                   : PageVerifySet(logBlk, p, pg.data, compared);
        api.SM_SetSwitchMask(2, 1);
      }
      // The buffers alternate per page handled. A page skipped by the fetch does not switch them.
      second = !second;
    }
    ReleaseProgPage(pg);
  }
  // The loop collects a run when the following page comes along, so the last one is still open
  // here. Without this call a mismatch in the final page would go unnoticed.
  if (result == 0) result = collect(n);
  return result;
}

// ---- page compares -------------------------------------------------------------

u32 StdNand::PageVerifyGang(u32 logBlk, u32 page, uchar* data, u32 words) {
  NANDHardwareAPI& api = *m_nand_api_p;
  CmpMaskSet(m_DefaultCompMask);
  // Each entry packs the bit-error count into the top 8 bits and a position into the low 24, so
  // 0x03000010 means 3 errors up to position 16.
  u32 fail[MAX_SOCKET_NUM] = {};
  u16 mask;
  // With an allowance of 0 the exact compare is enough and no counts are kept.
  if (m_ErrBitsPerPage == 0) {
    mask = m_DataWidth == 8 ? api.DataCompareBuff8(data, words) : CompareWords16(data, words, -1, nullptr);
  } else {
    const int allowed = static_cast<int>(m_ErrBitsPerPage);
    mask = m_DataWidth == 8 ? api.DataCompareBuff8(data, words, allowed, fail)
                            : CompareWords16(data, words, allowed, fail);
    int counts[MAX_SOCKET_NUM];
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) counts[i] = static_cast<int>(fail[i] >> 24);
    ProcessVerifyBitFail(logBlk, page, 0, counts);  // event-log lines and block budget
  }
  if (mask == 0) return 0;
  // MisCompare receives the failing sockets and returns what is left to work with. A return of 0
  // ends the pass, otherwise this page is reported as 0 so that the remaining sockets go on.
  const u32 remaining = MisCompare(AlgorithmTypes::VERIFY, static_cast<uchar>(mask & 0xFF),
                                   DeviceAddrCompute(logBlk, page), GangCmpGet());
  if (m_ErrBitsPerPage != 0) {
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
      if (!(mask & (1u << i))) continue;
      Postf("Dut#%d found ErrorBits#%d till byte#%d (in one page), block=#%d, page=#%d\n", i,
            static_cast<int>(fail[i] >> 24), static_cast<int>(fail[i] & 0xFFFFFF), static_cast<int>(logBlk),
            static_cast<int>(page));
    }
  }
  return remaining == 0 ? u32{ALG_RESULT_COMPARE_FAIL} : 0u;
}

// Compares the page word by word on all sockets and returns a mask with one bit per failing
// socket. In exact mode the mismatches are simply collected; otherwise bit errors are summed and a
// socket fails once its sum exceeds the allowance.
u16 StdNand::CompareWords16(const uchar* data, u32 words, int allowed, u32* fail) {
  // 16-bit bus: the words are composed from the buffer high byte first;
  // `allowed` below 0 is the exact compare.
  int c[MAX_SOCKET_NUM] = {};
  u16 any = 0;
  for (u32 k = 0; k < words; ++k) {
    const u16 expected = PageWord(*this, data, k);
    // The expected word must be set before GangRead, which returns the sockets that differ and
    // leaves their data to be read from m_DutDataReg.
    GangCmpSet(expected);
    const u16 m = GangRead();
    if (allowed < 0) {
      any = static_cast<u16>(any | m);
      continue;
    }
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
      // A socket past its allowance is no longer counted, so its entry keeps the word that tipped
      // it over. With 2 allowed and single-bit errors at words 3, 7 and 9, fail becomes
      // 0x03000009.
      if (!(m & (1u << i)) || c[i] > allowed) continue;
      c[i] += static_cast<int>(BitDiff(expected, m_DutDataReg[i].get()));
      if (fail != nullptr && c[i] > allowed) fail[i] = k | static_cast<u32>(c[i]) << 24;
    }
  }
  if (allowed < 0) return any;
  u16 mask = 0;
  for (int i = 0; i < MAX_SOCKET_NUM; ++i)
    if (c[i] > allowed) mask = static_cast<u16>(mask | 1u << i);
  return mask;
}

// Compares a page whose expected data differs per socket. Each word is loaded into the sockets'
// value registers, read once in gang mode, and charged to the sockets that differ.
u32 StdNand::PageVerifySet(u32 logBlk, u32 page, uchar** data, u32 words) {
  NANDHardwareAPI& api = *m_nand_api_p;
  CmpMaskSet(m_DefaultCompMask);
  BusPtr<u16>* value = api.m_HwAddr;
  BusPtr<u16> nandMode = api.m_NandMode;
  const u32 bits = m_DataWidth == 16 ? 0xFFFF : 0xFF;
  int c[MAX_SOCKET_NUM] = {};
  u16 reported = 0;  // sockets already failed in this page
  for (u32 k = 0; k < words; ++k) {
    u16 expected[MAX_SOCKET_NUM];
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
      // A socket without data is expected to read with all bits set, like an erased page.
      expected[i] = data[i] != nullptr ? PageWord(*this, data[i], k) : static_cast<u16>(bits);
      value[i].set(expected[i]);
    }
    const u16 saved = nandMode.get();
    // Bit 0x8 is set just around the gang read and the saved mode is put back at once, so the
    // other accesses run in the mode found on entry.
    nandMode.set(static_cast<u16>(saved | 0x8));
    const u16 m = GangRead();
    nandMode.set(saved);
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) value[i].set(0);
    if (m == 0) continue;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
      // Once a socket has exceeded the page allowance its count stands still, and further words
      // cannot raise it.
      if (!(m & (1u << i)) || c[i] > static_cast<int>(m_ErrBitsPerPage)) continue;
      c[i] += static_cast<int>(BitDiff(expected[i] & bits, m_DutDataReg[i].get() & bits));
    }
    u16 r = ProcessVerifyBitFail(logBlk, page, 0, c);
    // A socket is failed once per page, at the word that failed it.
    r = static_cast<u16>(r & ~reported & 0xF);
    if (r == 0) continue;
    reported = static_cast<u16>(reported | r);
    if (m_ErrBitsPerPage != 0) {
      for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        if (!(r & (1u << i))) continue;
        Postf("Dut#%d found ErrorBits#%d till byte#%d (in one page), block=#%d, page =#%d\n", i, c[i],
              static_cast<int>(k), static_cast<int>(logBlk), static_cast<int>(page));
      }
    }
    // The reported address includes the word offset k, whereas the gang compare reports the start
    // of the page.
    if (MisCompare(AlgorithmTypes::VERIFY, static_cast<uchar>(r & 0xFF), DeviceAddrCompute(logBlk, page) + k, 0) == 0)
      return ALG_RESULT_COMPARE_FAIL;
  }
  return 0;
}

// Decides which sockets fail a page. With counts null, the error counts come from the hardware and
// failMask says which sockets to judge; otherwise the caller's counts are used. Log lines and
// m_ErrBitsLeft are updated on the way, so a call has lasting effects.
u16 StdNand::ProcessVerifyBitFail(u32 logBlk, u32 page, u16 failMask, int* counts) {
  u8 sectors[16][4] = {};
  const bool bySm = counts == nullptr;
  const bool records = m_nand_api_p->HasErrorRecords();
  const u32 mainBytes = m_MainSize * BusBytes(*this);
  u32 e = 0;
  u16 result = 0;
  if (bySm) {
    e = m_nand_api_p->GetBitErrStatus(sectors, static_cast<u16>(mainBytes));
    // Without recorded bit errors there is nothing to forgive, and the fail mask is returned as it
    // came.
    if (e == 0) return failMask;
    result = failMask;
  }
  for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
    const u32 bit = 1u << i;
    u32 n;
    if (bySm) {
      // A socket whose bit four places higher is also set is not judged by its count. It keeps its
      // fail bit, so a mask of 0x11 still fails socket index 0.
      if (!(failMask & bit) || (failMask & (bit << 4))) continue;
      // The counts are packed per socket, 8 bits wide with error records and 4 without. For index
      // 1, a count of 3 is 0x300 in the first form and 0x30 in the second.
      n = records ? (e >> (8 * i)) & 0xFF : (e >> (4 * i)) & 0xF;
    } else {
      if (counts[i] <= 0) continue;
      n = static_cast<u32>(counts[i]);
    }
    const int skt = MAX_SOCKET_NUM - i;
    // Both limits must hold. With 4 bits allowed per page but 3 left in the block, 4 errors fail
    // the socket even though the page limit is met.
    if (n <= m_ErrBitsPerPage && n <= m_ErrBitsLeft[i]) {
      result = static_cast<u16>(result & ~bit);
      dbgprintf("Verify blk %d page %d - pass Skt%d (%d bit-errors)\n", static_cast<int>(logBlk),
                static_cast<int>(page), skt, static_cast<int>(n));
      m_ErrBitsLeft[i] -= n;
      continue;
    }
    result = static_cast<u16>(result | bit);
    Postf("Verify blk %d page %d - fail Skt%d (%d bit-errors)\n", static_cast<int>(logBlk), static_cast<int>(page), skt,
          static_cast<int>(n));
    // A failing page uses up block budget too. The budget stops at 0, since subtracting more than
    // is left would wrap to a huge allowance.
    if (n <= m_ErrBitsLeft[i]) {
      m_ErrBitsLeft[i] -= n;
    } else {
      Postf("Verify blk %d page %d - fail Skt%d (%d bit-errors, only %d bit-errors left allowed in this block)\n",
            static_cast<int>(logBlk), static_cast<int>(page), skt, static_cast<int>(n),
            static_cast<int>(m_ErrBitsLeft[i]));
      m_ErrBitsLeft[i] = 0;
    }
  }
  const u32 perSector = m_nand_api_p->m_ErrBitsAllowedPerSector;
  // The sector limit is an extra test that can fail a socket whose page total was accepted. It has
  // no effect on caller-supplied counts, because the sector table is then still zero.
  if (records && perSector != 0) {
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
      // Sectors are 512 bytes, so 2048 main bytes give sectors 0 to 3. The bound of 16 is the size
      // of the table.
      for (u32 s = 0; s < mainBytes / 512 && s < 16; ++s) {
        if (sectors[s][i] <= perSector) continue;
        result = static_cast<u16>(result | 1u << i);
        Postf("Verify blk %d page %d sector %d - fail Skt%d (%d bit-errors)\n", static_cast<int>(logBlk),
              static_cast<int>(page), static_cast<int>(s), MAX_SOCKET_NUM - i, static_cast<int>(sectors[s][i]));
        break;
      }
    }
  }
  return result;
}

// Builds the address cycles for the state machine. Each word carries one cycle for all sockets,
// with socket i in byte i, because the sockets may address different physical blocks. With 64
// pages per block, page 3 and die blocks 1, 2, 1, 1, the rows are 67, 131, 67, 67 and the lowest
// row byte becomes 0x43438343.
void StdNand::GenerateDevAddr(u32* dieBlocks, u32 page, u32 addr[5]) {
  auto rowByte = [&](int n) {
    u32 w = 0;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
      const u32 row = dieBlocks[i] * m_PagesPerBlock + page;
      w |= ((row >> (8 * n)) & 0xFF) << (8 * i);
    }
    return w;
  };
  // The styles differ in the number of leading column cycles, one or two. They are 0, so reading
  // starts at the first word of the page. For a style above 7 the caller's array stays unchanged.
  if (m_AleStyle <= 1) {
    addr[0] = 0;
    addr[1] = rowByte(0);
    addr[2] = rowByte(1);
    addr[3] = rowByte(2);
    addr[4] = 0;
  } else if (m_AleStyle <= 7) {
    addr[0] = 0;
    addr[1] = 0;
    addr[2] = rowByte(0);
    addr[3] = rowByte(1);
    addr[4] = rowByte(2);
  }
}

void StdNand::GetDutsValue(u16* values) {
  // The caller's array must have room for MAX_SOCKET_NUM values.
  for (int i = 0; i < MAX_SOCKET_NUM; ++i) values[i] = m_DutDataReg[i].get();
}

// ---- Read ----------------------------------------------------------------------

u32 StdNand::Read(ImagePageInfo& info) {
  RequireInitialized();
  FlashProgAPI* host = Host();
  // Read has its own clamp to the readable block count, whatever operation is current.
  const u32 end = std::min(info.start_sector + info.num_sectors, m_bb_mgr_p->NumBlocksReadGet());
  dbgprintf("StdNand::Read()  blk %d to %d\n", static_cast<int>(info.start_sector), static_cast<int>(end - 1));
  m_bReadDone = true;
  SwitchToDie(0, nullptr);
  CeSet(0);
  BusPtr<u16> single(theLM_Phapi.SingleSktBaseAddrGet());
  u32 result = 0;
  bool aborted = false;
  for (u32 b = info.start_sector; b < end && result == 0; ++b) {
    if (host->SysEvtChk() != 0) {
      result = ALG_RESULT_ABORTED;
      aborted = true;
      break;
    }
    u32 phys[MAX_SOCKET_NUM], dieBlocks[MAX_SOCKET_NUM], dies[MAX_SOCKET_NUM];
    BlockNumTranslate(b, phys, dieBlocks, dies);
    result = ForEachDie(*this, dies, [&](u32) -> u32 {
      for (u32 p = 0; p < m_PagesPerBlock; ++p) {
        uchar* dest = nullptr;
        const u32 words = m_bb_mgr_p->NumWordsReadPerPageGet(b, p);
        m_bb_mgr_p->PageDataGetRead(b, p, dest, info);
        // A page that gets no destination is skipped before a command is sent to the device.
        if (dest == nullptr) continue;
        // The host is told whether commands or data are on the bus. If ReadSetup fails the phase
        // stays at command, and the notifications around the closing reset bring it back to data.
        host->ReadPhaseNotify(FlashProgAPI::READ_PHASE_COMMAND);
        if (ReadSetup(*this, b, dieBlocks, p, true) != 0) return ALG_RESULT_READ_FAIL;
        host->ReadPhaseNotify(FlashProgAPI::READ_PHASE_DATA);
        ReadSingleSocketWords(*this, single, dest, words);
      }
      return 0;
    });
  }
  if (result == 0 && !aborted && m_pOtpInfo != nullptr) result = ReadOTP(info);
  host->ReadPhaseNotify(FlashProgAPI::READ_PHASE_COMMAND);
  // The reset also follows an abort or a read error, and if it fails its code replaces the earlier
  // one.
  if (ResetDevice() != 0) result = ALG_RESULT_READ_FAIL;
  host->ReadPhaseNotify(FlashProgAPI::READ_PHASE_DATA);
  // New image data is announced just when blocks, OTP and the closing reset have succeeded, so a
  // partial image is not reported as new.
  if (result == 0) m_bb_mgr_p->NewImageDataNotify();
  return result;
}
