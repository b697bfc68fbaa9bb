// Scheme 1 "Skip Bad Blocks": whole-device skipping.
#include "bbm/BBMgr_Skip.h"

#include "frame/LM_Phapi.h"
#include "ose.h"

BadBlockMgr* BBMgr_Skip::Construct(BB_SCHEME_PARAMS* params) {
  return new (ALIGNED_BUF_ARENA) BBMgr_Skip(*params);
}

BBMgr_Skip::BBMgr_Skip(const BB_SCHEME_PARAMS& p, u32 BBMarkOffset)
    : BadBlockMgr(p, BBMarkOffset) {}

BBMgr_Skip::BBMgr_Skip(u32 DevBlocks, u32 ImgBlocks, u32 PagesPerBlock, u32 BlkBadMax,
                       u32 MainSize, u32 SpareSize, FlashProgAPI* FlashApi, u8 DataWidth,
                       u32 DieAreaStart, u32 DieImageStart, u32 DieAreaEnd, u32 DieImageEnd,
                       u32 MaxUserSize, u32 BBMarkOffset)
    : BadBlockMgr(DevBlocks, ImgBlocks, PagesPerBlock, BlkBadMax, MainSize, SpareSize, FlashApi,
                  DataWidth, DieAreaStart, DieImageStart, DieAreaEnd, DieImageEnd, MaxUserSize,
                  BBMarkOffset) {}

BBMgr_Skip::~BBMgr_Skip() { dbgprintf("BBMgr_Skip: dtor\n"); }

void BBMgr_Skip::BlockNumTranslate(u32 logical, u32* phys) { BlockNumTranslate(logical, phys, 0); }

u32 BBMgr_Skip::NumBlocksProgGet() {
  // Unsigned, as the device counts it: a list capacity above the device size wraps.
  const u32 avail = m_dev_blocks - m_blk_bad_max;
  return m_img_blocks < avail ? m_img_blocks : avail;
}

u32 BBMgr_Skip::NumBlocksReadGet() { return NumBlocksProgGet(); }

void BBMgr_Skip::BlockNumTranslate(u32 logical, u32* phys, u32 start) {
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    phys[s] = SkipTranslate(s, logical, start);
    if (phys[s] >= m_dev_blocks) ExceptionThrow(ERR_RANGE, __LINE__, SOURCE_FILE, nullptr);
  }
}

BB_SCHEME_REGISTER(BBMgr_Skip, 1, "Skip Bad Blocks", "BBMgr_Skip.cpp");
