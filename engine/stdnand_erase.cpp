// StdNand erase: the whole device block by block (factory bad blocks kept on
// the sockets where they are bad, unless the job runs without bad-block
// handling), or only the blocks the scheme maps; the host's erase set limits
// both.
#include "engine/stdnand_job.h"
#include "frame/LM_Phapi.h"
#include "ose.h"

using namespace stdnand_job;

u32 StdNand::Erase() {
  RequireInitialized();
  SwitchToDie(0, nullptr);
  if ((Dev().FlagsC & FLAGSC_ERASE_THROUGH_SCHEME) || m_bb_mgr_p->NeedBBMStyleErase() != 0) return EraseUsingBBM();
  return EraseFullDevice();
}

u32 StdNand::EraseFullDevice() {
  dbgprintf("StdNand::EraseFullDevice()\n");
  FlashProgAPI* host = Host();
  const u32 p = m_bb_mgr_p->NumBlocksProgGet();
  CeSet(1);
  u32 result = 0;
  for (u32 d = 0; d < NumDies() && result == 0; ++d) {
    SwitchToDie(d, nullptr);
    const NandDieInfo& die = m_pDieInfo[d];
    for (u32 b = die.FirstBlock; b <= die.LastBlock && result == 0; ++b) {
      if (b < p && !host->BlockFlagGet(FlashProgAPI::BLOCK_FLAG_ERASE, b + m_HostBlockOffset)) continue;
      if (host->SysEvtChk() != 0) {
        result = ALG_RESULT_ABORTED;
        break;
      }
      // Keep the factory mark: a socket on which the block is bad sits this
      // block out (scheme 0 erases bad blocks too).
      bool disabled[MAX_SOCKET_NUM] = {};
      bool anyDisabled = false;
      if (m_BBSchemeId != 0) {
        for (u32 i = 0; i < MAX_SOCKET_NUM; ++i) {
          const u32 n = MAX_SOCKET_NUM - i;  // operator's socket number
          if (IsBlockBad(i, b) && host->SocketStateGet(static_cast<u16>(n)) == FlashProgAPI::SOCKET_STATE_ENABLE) {
            host->SocketStateSet(FlashProgAPI::SOCKET_STATE_DISABLE, n);
            disabled[i] = true;
            anyDisabled = true;
          }
        }
      }
      u32 dieBlocks[MAX_SOCKET_NUM];
      BlockNumTranslate(b, nullptr, dieBlocks, nullptr);
      u32 phys[MAX_SOCKET_NUM] = {b, b, b, b};
      if (EraseBlock(b, dieBlocks, phys) != 0 && !anyDisabled) result = ALG_RESULT_ERASE_FAIL;
      for (u32 i = 0; i < MAX_SOCKET_NUM; ++i)
        if (disabled[i]) host->SocketStateSet(FlashProgAPI::SOCKET_STATE_ENABLE, MAX_SOCKET_NUM - i);
    }
  }
  if ((Dev().FlagsB & FLAGSB_RESET_AFTER_ERASE) && ResetDevice() != 0) result = ALG_RESULT_ERASE_FAIL;
  SwitchToDie(0, nullptr);
  return result;
}

u32 StdNand::EraseUsingBBM() {
  dbgprintf("StdNand::EraseUsingBBM()\n");
  FlashProgAPI* host = Host();
  const u32 p = m_bb_mgr_p->NumBlocksProgGet();
  CeSet(0);
  u32 result = 0;
  for (u32 b = 0; b < p && result == 0; ++b) {
    if (!host->BlockFlagGet(FlashProgAPI::BLOCK_FLAG_ERASE, b + m_HostBlockOffset)) continue;
    if (host->SysEvtChk() != 0) {
      result = ALG_RESULT_ABORTED;
      break;
    }
    u32 phys[MAX_SOCKET_NUM], dieBlocks[MAX_SOCKET_NUM], dies[MAX_SOCKET_NUM];
    BlockNumTranslate(b, phys, dieBlocks, dies);
    if (ForEachDie(*this, dies, [&](u32) { return EraseBlock(b, dieBlocks, phys); }) != 0)
      result = ALG_RESULT_ERASE_FAIL;
  }
  if ((Dev().FlagsB & FLAGSB_RESET_AFTER_ERASE) && ResetDevice() != 0) result = ALG_RESULT_ERASE_FAIL;
  return result;
}

u32 StdNand::EraseBlock(u32 logBlk, u32* dieBlocks, u32* physBlocks) {
  (void)physBlocks;  // the die blocks carry the address
  CePulse();
  if (BlkAddSet(0x60, false, logBlk, dieBlocks, 0, static_cast<int>(m_read_timeout), true) != 0)
    return ALG_RESULT_ERASE_FAIL;
  Command(0xD0);
  bus_delay_loop(10);
  Command(0x70);
  // At least one status read, then up to EraseTimeout polls in all.
  const u32 polls = Dev().EraseTimeout > 0 ? Dev().EraseTimeout : 1;
  const u16 mask = PollStatus(*this, polls, 100, false);
  if (mask != 0) {
    dbgprintf(
        "StdNand::EraseBlock(): Erase fail on logblock = #%d, die blocks num: DUT1=#%d, DUT2=#%d, DUT3=#%d, "
        "DUT4=#%d\n",
        static_cast<int>(logBlk), static_cast<int>(dieBlocks[0]), static_cast<int>(dieBlocks[1]),
        static_cast<int>(dieBlocks[2]), static_cast<int>(dieBlocks[3]));
    if (MisCompare(AlgorithmTypes::ERASE, static_cast<uchar>(mask & 0xFF), logBlk << 12, GangCmpGet()) == 0)
      return ALG_RESULT_ERASE_FAIL;
  }
  if (!(Dev().FlagsB & FLAGSB_RESET_AFTER_ERASE) && ResetDie() != 0) return ALG_RESULT_ERASE_FAIL;
  return 0;
}
