// StdNand Hyper-Lane stream path: program or verify passes whose image comes
// from the host's mass-storage stream. The FPGA's stream controller loads
// 512-byte sectors into the page-RAM ring; the state machine takes each page
// straight out of the ring. The CPU keeps the ring filled up to the end of
// the page after the one it prepares, sets the page addresses, collects each
// page's result one page late and handles the pages a scheme supplies per
// socket.
//
// Pass state, in bytes relative to the ring: the loaded end (what the stream
// controller has been asked to load, the seek's 8 KiB preload included), the
// required end (what the pages prepared so far need), the ring position of
// the next page and the sectors this pass requested. The stream holds the
// image pages (main plus spare bytes) of the program-set blocks back to back.
#include <algorithm>

#include "engine/stdnand_job.h"
#include "frame/LM_Phapi.h"
#include "ose.h"

using namespace stdnand_job;

namespace {

constexpr u32 kHalfBytes = 0x2000;  // one 8 KiB half of the ring: 16 sectors
constexpr u32 kSectorBytes = FlashProgAPI::MASS_STORAGE_SECTOR_BYTES;

// Loaded and required ends of a pass and the sectors it requested.
struct StreamFill {
  u64 loaded = 0;
  u64 required = 0;
  u32 sectors = 0;
};

}  // namespace

u32 StdNand::HL_Seek(u64 pos, int& loadedEnd, int& required, int& /*unused*/, u32& ringPos) {
  NANDHardwareAPI& api = *m_nand_api_p;
  FlashProgAPI* host = Host();
  api.SD_MassStorageWaitDone();
  u64 state = 0, position = 0, aux = 0;
  host->MassStorageCtl(FlashProgAPI::MASS_STORAGE_QUERY, &state, &position, &aux);
  if (state != FlashProgAPI::MASS_STORAGE_ACTIVE) Raise(ERR_INIT_FAILED, __LINE__, nullptr);
  if (position != pos) {
    dbgprintf("StdNand::PV_HL: runnning Seek\n");
    u64 s = 1, p = pos, a = 0;
    if (!host->MassStorageCtl(FlashProgAPI::MASS_STORAGE_SEEK, &s, &p, &a)) Raise(ERR_STREAM_SEEK, __LINE__, nullptr);
  }
  // A positioned stream has the current half of the ring preloaded.
  loadedEnd = kHalfBytes;
  required = 0;
  ringPos = 0;
  if (api.HL_MassStorageGetCurrentBRAMBuffer()) {
    loadedEnd += kHalfBytes;
    required += kHalfBytes;
    ringPos += kHalfBytes;
  }
  api.SD_MassStorageWaitDone();
  api.HL_MassStorageSetAddrWrapMode(1);
  api.HL_MassStorageSetBRAMAddr(static_cast<u32>(loadedEnd));
  return 1;
}

u32 StdNand::PV_HL(ImagePageInfo& info, AlgorithmTypes::DEV_OP_E op) {
  u32 failResult;
  const char* name;
  switch (op) {
    case AlgorithmTypes::PROGRAM: failResult = ALG_RESULT_PROGRAM_FAIL; name = "Program"; break;
    case AlgorithmTypes::VERIFY: failResult = ALG_RESULT_COMPARE_FAIL; name = "Verify "; break;
    case AlgorithmTypes::BLANK_CHECK: failResult = ALG_RESULT_COMPARE_FAIL; name = "Blank  "; break;
    default: Raise(ERR_ASSERT, __LINE__, nullptr);
  }
  NANDHardwareAPI& api = *m_nand_api_p;
  FlashProgAPI* host = Host();
  const bool verify = op == AlgorithmTypes::VERIFY;
  const u32 S = m_PageBytes;
  const u32 requestedEnd = info.start_sector + info.num_sectors;
  const u32 count = CurrentOp(*this) == AlgorithmTypes::READ_VERIFY ? m_bb_mgr_p->NumBlocksReadGet()
                                                                    : m_bb_mgr_p->NumBlocksProgGet();
  const u32 end = std::min(requestedEnd, count);
  dbgprintf("StdNand::PV_HL runs blk %d to %d\n", static_cast<int>(info.start_sector), static_cast<int>(end - 1));

  const u64 windowOffset = u64{info.beg_offset_hi} << 32 | info.beg_offset_lo;
  const u64 pos = info.stream_pos != ~u64{0} ? info.stream_pos : windowOffset;
  const bool repositioned = pos != HlStreamPos;

  int loadedEnd = 0, requiredEnd = 0, unused = 0;
  u32 R = 0;
  HL_Seek(pos, loadedEnd, requiredEnd, unused, R);
  StreamFill fill{static_cast<u64>(loadedEnd), static_cast<u64>(requiredEnd), 0};

  // Loads whole sectors up to the required end (the stream controller must
  // have finished the load before).
  auto keepAhead = [&](const char* assertText) {
    if (fill.loaded >= fill.required) return;
    const u64 n = (fill.required - fill.loaded + kSectorBytes - 1) / kSectorBytes;
    if (n < 1) Raise(ERR_ASSERT, __LINE__, assertText);
    api.SD_MassStorageWaitDone();
    api.SD_MassStorageLoad(static_cast<int>(n));
    fill.loaded += kSectorBytes * n;
    fill.sectors += static_cast<u32>(n);
  };
  auto nextPage = [&](const char* assertText) {
    fill.required += S;
    keepAhead(assertText);
  };
  constexpr const char* kLoadAssert = "assert failed: nNumPages_MS > 0";

  u32 result = 0;
  if (ResetDevice() != 0) result = ALG_RESULT_PROGRAM_FAIL;
  CeSet(0);
  if (host->SysEvtChk() != 0) result = ALG_RESULT_ABORTED;
  if (info.start_sector < end)
    dbgprintf("StdNand::%s_HL() blk %d to %d\n", name, static_cast<int>(info.start_sector), static_cast<int>(end - 1));
  api.SM_Clear();

  // A repositioned pass goes on streaming when its last socket fails; it
  // still ends with the failure result.
  bool lostAll = false;
  u32 b = info.start_sector;
  // A stream run started and not yet collected. Only such a run is
  // collected: the compare result stays set after a run, so collecting
  // again (at a block's first page, or after a per-socket page) would report
  // the same sockets a second time with the address of no page.
  bool pending = false;
  auto collect = [&]() -> u16 {
    if (!pending) return 0;
    pending = false;
    return api.SM_VerData_GetResult();
  };
  // Reports the failing sockets `f` of the run of `page` (the page before
  // the one being prepared) straight to the host.
  auto report = [&](u16 f, u32 page, const char* format) {
    if (f == 0) return;
    if (verify) f = ProcessVerifyBitFail(b, page, f, nullptr);
    if (f == 0) return;
    dbgprintf(format, static_cast<int>(b), static_cast<int>(page));
    if (host->MisCompare(op, static_cast<u8>(f & 0xFF), page | b << 12, 0) == 0) {
      if (repositioned)
        lostAll = true;
      else
        result = failResult;
    }
  };

  for (; b < end && result == 0; ++b) {
    if (host->SysEvtChk() != 0) {
      result = ALG_RESULT_ABORTED;
      break;
    }
    if (!host->BlockFlagGet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b)) continue;
    u32 exclusion = 0;
    if (verify) {
      VerifyAllowanceSet(b);
      const u32 budget = m_bb_mgr_p->TotallyErrorBitsAllowedInBlock(static_cast<int>(b));
      for (auto& left : m_ErrBitsLeft) left = budget;
      if (m_bb_mgr_p->QueryExpOnChipECCState(static_cast<int>(b)) != 0) exclusion = m_SpareSize;
    }
    u32 phys[MAX_SOCKET_NUM], dieBlocks[MAX_SOCKET_NUM], dies[MAX_SOCKET_NUM];
    BlockNumTranslate(b, phys, dieBlocks, dies);
    SetChipECC(static_cast<u8>(QueryExpOnChipECCState(static_cast<int>(b))));

    for (u32 d = 0; d < NumDies() && result == 0; ++d) {
      if (!CheckDieExist(d, dies) || !SwitchToDie(d, dies)) continue;
      GangRead();  // dummy read
      api.SM_SetSwitchMask(2, 0);  // the ring is the data source
      CmpMaskSet(m_DefaultCompMask);
      bool second = false;
      nextPage(kLoadAssert);  // the block's first page

      for (u32 p = 0; p < m_PagesPerBlock && result == 0; ++p) {
        // The next page is always loaded before the current one runs.
        if (p < m_PagesPerBlock - 1) nextPage(kLoadAssert);
        const u32 words = m_bb_mgr_p->NumWordsProgPerPageGet(b, p);
        if (words != m_PageWords) Raise(ERR_CONFIG, __LINE__, "HL des not support  partial page yet\n");
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_SHARED;
        uchar* data[MAX_SOCKET_NUM] = {};
        m_bb_mgr_p->PageDataGet(b, p, mode, data, info);
        if (mode == BadBlockMgr::DATA_MODE_SHARED) {
          // The state machine takes the page from the ring: the scheme must
          // hand back the window's own page unchanged.
          const u64 pageOffset = (u64{b} * m_PagesPerBlock + p) * S;
          if (pageOffset < windowOffset || data[0] != info.beg_data_p + (pageOffset - windowOffset)) {
            dbgprintf("This special BBM might can't run with HL\n");
            Raise(ERR_CONFIG, __LINE__, "buf_p != data_pp[0]");
          }
        } else if (mode == BadBlockMgr::DATA_MODE_PER_SOCKET) {
          // The scheme must also be able to build the page into a one-page
          // window of its own; the page's data stays that of the first call.
          ImagePageInfo window = {};
          CreatePseudoImagePageInfo(window, static_cast<int>(b), static_cast<int>(p));
          BadBlockMgr::DATA_MODE_E mode2 = mode;
          uchar* data2[MAX_SOCKET_NUM] = {};
          m_bb_mgr_p->PageDataGet(b, p, mode2, data2, window);
          DestroyPseudoImagePageInfo(window);
        } else {
          Raise(ERR_CONFIG, __LINE__, nullptr);
        }

        u32 addr[5] = {};
        GenerateDevAddr(dieBlocks, p, addr);
        api.SM_SetNandAddr(addr, second);
        report(collect(), p - 1, "Prog/Verify fail @ blk %d, page %d\n");

        if (mode == BadBlockMgr::DATA_MODE_SHARED) {
          api.HL_StartOp(op, words - exclusion, R, true, repositioned, second);
          pending = true;
        } else {
          api.SM_ResetSwitchMask();
          bool restore = true;
          if (op == AlgorithmTypes::PROGRAM) {
            if (BlkAddSet(0x80, false, b, dieBlocks, p, static_cast<int>(Dev().ProgramTimeout), false) == 0) {
              PageProgramSet(data, words);
              Command(0x10);
              bus_delay_loop(10);
              BusyWait(static_cast<int>(Dev().ProgramTimeout), AlgorithmTypes::PROGRAM, DeviceAddrCompute(b, p), true);
              // The page's status is judged here, as on the state-machine path.
              if (ProgFailReport(ProgStatusPoll(), b, p) != 0) result = failResult;
            }
          } else if (ReadSetup(*this, b, dieBlocks, p, true) != 0) {
            result = ALG_RESULT_ERROR;
            restore = false;
          } else {
            result = PageVerifySet(b, p, data, words - exclusion);
          }
          if (restore) {
            api.SM_SetSwitchMask(2, 0);
            CmpMaskSet(m_DefaultCompMask);  // the status poll changed it
          }
        }
        // The page's bytes are consumed from the ring also when the page
        // came from the scheme.
        R += S;
        second = !second;
      }
      const u16 f = collect();
      if (result == 0) report(f, m_PagesPerBlock - 1, "Final Prog/Verify fail @ blk %d, page %d\n");
      api.SM_ResetSwitchMask();
    }
  }

  // Checksum run: a repositioned pass streams the rest of the requested range
  // through the ring, so the host's stream ends with the window. Blocks
  // outside the program set are not in the stream; the pages go to a scratch
  // page, never over the host's window.
  if (repositioned && b < requestedEnd) {
    dbgprintf("StdNand::%s_HL() blk %d to %d - Calc CRC\n", name, static_cast<int>(b),
              static_cast<int>(requestedEnd - 1));
    auto* scratch = static_cast<uchar*>(host->MemBufGet(S));
    if (scratch == nullptr) Raise(ERR_CONFIG, __LINE__, "No Enough Memory!");
    constexpr const char* kCrcAssert = "assert failed: nNumPages_MS>0";
    for (; b < requestedEnd; ++b) {
      if (!host->BlockFlagGet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b)) continue;
      nextPage(kCrcAssert);
      for (u32 p = 0; p < m_PagesPerBlock; ++p) {
        if (p < m_PagesPerBlock - 1) nextPage(kCrcAssert);
        api.HL_CopyBRAMBuffer(scratch, S, R, true);
        R += S;
      }
      if (fill.loaded != fill.required) {
        host->MemBufFree(scratch);
        Raise(ERR_ASSERT, __LINE__, "assert failed: nFillLevel_MassStorage == nRequiredFillLevel_MS");
      }
    }
    host->MemBufFree(scratch);
  }

  api.SD_MassStorageWaitDone();
  api.HL_MassStorageSetAddrWrapMode(0);
  api.SD_MassStorageSetNumPages(16);
  api.SM_ResetSwitchMask();
  HlStreamPos = pos;
  if (fill.sectors != 0) {
    // The stream position after the sectors this pass requested.
    u64 s = 1, p = pos + u64{kSectorBytes} * fill.sectors, a = 0;
    host->MassStorageCtl(FlashProgAPI::MASS_STORAGE_ADVANCE, &s, &p, &a);
  }
  if (result == 0 && lostAll) result = failResult;
  if (result == 0) result = ProgStatusCheck();
  if (ResetDevice() != 0) result = ALG_RESULT_PROGRAM_FAIL;
  return result;
}
