// StdNand blank check: every page (main and spare) of every block in the
// host's program set must read all ones on every active socket. The CPU
// pass checks each word; the state-machine pass compares whole pages with a
// page of 0xFF kept in block RAM, only the first pages of each block when a
// verify level below 100 % is set. Schemes may exempt sockets block by block.
#include <cstring>

#include "engine/stdnand_job.h"
#include "frame/LM_Phapi.h"
#include "ose.h"

using namespace stdnand_job;

namespace {

// The window through which a scheme that disturbs the blank check says,
// from page 0 of each block, which sockets to check. Two pages of host
// memory; the window claims no more than it holds.
class DisturbWindow {
 public:
  explicit DisturbWindow(StdNand& n) : m_n(n) {
    if (n.m_bb_mgr_p->BBMDisturbBlankCheck() == 0) return;
    const u32 bytes = 2 * n.m_PageBytes;
    m_buf = static_cast<uchar*>(n.Host()->MemBufGet(bytes));
    if (m_buf == nullptr) n.Raise(ERR_CONFIG, __LINE__, "No Enough Memory!");
    // The window holds no image: it is filled and tagged as the engine's own
    // placeholder, so a scheme that judges image bytes leaves it alone.
    std::memset(m_buf, BadBlockMgr::PLACEHOLDER_FILL, bytes);
    m_info.beg_data_p = m_buf;
    m_info.end_data_p = m_buf + bytes - 1;
    m_info.num_sectors = 1;
    m_info.stream_pos = ~u64{0};
    m_info.image_source = BadBlockMgr::PLACEHOLDER_SOURCE;
  }
  ~DisturbWindow() { Release(); }
  DisturbWindow(const DisturbWindow&) = delete;
  DisturbWindow& operator=(const DisturbWindow&) = delete;

  void Release() {
    if (m_buf != nullptr) m_n.Host()->MemBufFree(m_buf);
    m_buf = nullptr;
  }

  // Sockets to check in `block`: 0xF all, 0 skip the block; any other mask
  // has been applied with SetDutsState and must be undone with Done().
  u8 Select(u32 block) {
    m_mask = 0xF;
    if (m_buf == nullptr) return m_mask;
    m_info.beg_offset_lo = block * m_n.m_PagesPerBlock * m_n.m_PageBytes;
    m_info.start_sector = block;
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_SHARED;
    uchar* data[MAX_SOCKET_NUM] = {};
    m_n.m_bb_mgr_p->PageDataGet(block, 0, mode, data, m_info);
    m_mask = static_cast<u8>(m_n.CheckDutlife(mode, const_cast<const uchar**>(data)) & 0xF);
    if (m_mask != 0 && m_mask != 0xF && !m_n.SetDutsState(m_mask)) {
      m_n.SetDutsState(0xFF);
      m_mask = 0;
    }
    return m_mask;
  }
  void Done() {
    if (m_mask != 0xF && m_mask != 0) m_n.SetDutsState(0xFF);
  }

 private:
  StdNand& m_n;
  uchar* m_buf = nullptr;
  ImagePageInfo m_info = {};
  u8 m_mask = 0xF;
};

// The block walk of both passes: each logical block below `count` in the
// host's program set (asked with `hostOffset` added), with the disturb
// window's socket selection, on each die of its translation; check(block,
// dieBlocks) gives the result of one block on one die.
template <class Fn>
u32 ForEachBlankBlock(StdNand& n, DisturbWindow& window, u32 count, u32 hostOffset, Fn check) {
  FlashProgAPI* host = n.Host();
  u32 result = 0;
  for (u32 b = 0; b < count && result == 0; ++b) {
    if (!host->BlockFlagGet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b + hostOffset)) continue;
    if (host->SysEvtChk() != 0) return ALG_RESULT_ABORTED;
    if (window.Select(b) == 0) continue;
    u32 phys[MAX_SOCKET_NUM], dieBlocks[MAX_SOCKET_NUM], dies[MAX_SOCKET_NUM];
    n.BlockNumTranslate(b, phys, dieBlocks, dies);
    result = ForEachDie(n, dies, [&](u32) -> u32 { return check(b, dieBlocks); });
    window.Done();
  }
  return result;
}

}  // namespace

u32 StdNand::BlankCheck() {
  RequireInitialized();
  SwitchToDie(0, nullptr);
  u32 result = ((Dev().FlagsC & FLAGSC_FORCE_STD_MODE) || !m_nand_api_p->SpeedUpInstalled()) ? BlankCheck_Std()
                                                                                                : BlankCheck_SM();
  if (result == 0 && m_pOtpInfo != nullptr) result = BlankCheckOTP();
  if (result == 0 && ResetDevice() != 0) result = ALG_RESULT_RESET_FAIL;
  return result;
}

u32 StdNand::BlankCheck_Std() {
  dbgprintf("StdNand::BlankCheck_Std()\n");
  DisturbWindow window(*this);
  const u32 p = m_bb_mgr_p->NumBlocksProgGet();
  SwitchToDie(0, nullptr);
  CeSet(0);
  u32 result = ForEachBlankBlock(*this, window, p, m_HostBlockOffset, [&](u32 b, u32* dieBlocks) -> u32 {
    for (u32 page = 0; page < m_PagesPerBlock; ++page) {
      if (ReadSetup(*this, b, dieBlocks, page, false) != 0) return ALG_RESULT_RESET_FAIL;
      CmpMaskSet(m_DefaultCompMask);
      GangCmpSet(0xFFFF);
      for (u32 w = 0; w < m_PageWords; ++w) {
        const u16 mask = GangRead();
        if (mask != 0 && MisCompare(AlgorithmTypes::BLANK_CHECK, static_cast<uchar>(mask & 0xFF),
                                    DeviceAddrCompute(b, page) + w, 0xFFFF) == 0)
          return ALG_RESULT_RESET_FAIL;
      }
    }
    return 0;
  });
  if (ResetDevice() != 0) result = ALG_RESULT_READ_FAIL;
  return result;
}

u32 StdNand::BlankCheck_SM() {
  dbgprintf("StdNand::BlankCheck_SM()\n");
  FlashProgAPI* host = Host();
  NANDHardwareAPI& api = *m_nand_api_p;
  const u32 p = m_bb_mgr_p->NumBlocksProgGet();
  DisturbWindow window(*this);
  const u32 n = m_PagesPerBlock / m_VerifyLevel;
  if (n != m_PagesPerBlock)
    dbgprintf("StdNand::BlankCheck_SM() - Checking %d device pages per device block\n", static_cast<int>(n));
  if (ResetDevice() != 0) return ALG_RESULT_RESET_FAIL;
  if (host->SysEvtChk() != 0) return ALG_RESULT_ABORTED;

  auto prepare = [&] {
    CeSet(0);
    api.SM_Clear();
    api.SM_SetSwitchMask(2, 1);
    CmpMaskSet(m_DefaultCompMask);
  };
  prepare();
  // One page of 0xFF in the first page buffer for the whole check.
  const u32 bytes = m_PageWords * BusBytes(*this);
  auto* ff = static_cast<uchar*>(host->MemBufGet(bytes + 10));
  if (ff == nullptr) Raise(ERR_CONFIG, __LINE__, "No Enough Memory!");
  std::memset(ff, 0xFF, bytes + 10);
  api.CopyData2BRAM(ff, false, bytes);
  host->MemBufFree(ff);
  prepare();

  u32 result = ForEachBlankBlock(*this, window, p, 0, [&](u32 b, u32* dieBlocks) -> u32 {
    for (u32 page = 0; page < n; ++page) {
      u32 addr[5] = {};
      GenerateDevAddr(dieBlocks, page, addr);
      api.SM_SetNandAddr(addr, false);
      api.SM_DataCompareBuff8(m_PageWords, false, true);
      const u16 f = api.SM_VerData_GetResult();
      if (f == 0) continue;
      dbgprintf("BlankCheck fail, blk %d, page %d\n", static_cast<int>(b), static_cast<int>(page));
      if (MisCompare(AlgorithmTypes::BLANK_CHECK, static_cast<uchar>(f & 0xFF), DeviceAddrCompute(b, page),
                     0xFFFF) == 0)
        return ALG_RESULT_RESET_FAIL;
    }
    return 0;
  });
  api.SM_ResetSwitchMask();
  if (ResetDevice() != 0) result = ALG_RESULT_RESET_FAIL;
  return result;
}
