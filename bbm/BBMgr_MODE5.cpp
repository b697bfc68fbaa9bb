// Scheme 72 "Techsonic Mode5 style".
#include "bbm/BBMgr_MODE5.h"

#include "ose.h"

BadBlockMgr* BBMgr_MODE5::Construct(BB_SCHEME_PARAMS* params) {
  return new (ALIGNED_BUF_ARENA) BBMgr_MODE5(*params);
}

void BBMgr_MODE5::Initialize() {
  ModeTableSkip::Initialize();
  const u32 last = NumBlocksProgGet() - 1;
  m_flash_api_p->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, last, true);
  m_flash_api_p->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_ERASE, last, true);
  m_flash_api_p->BlockFlagsApply();
}

u32 BBMgr_MODE5::NumBlocksProgGet() { return m_img_blocks < Avail() ? m_img_blocks : Avail() + Table(); }

BBMgr_MODE5::~BBMgr_MODE5() { dbgprintf("BBMgr_MODE5: dtor\n"); }

BB_SCHEME_REGISTER(BBMgr_MODE5, 72, "Techsonic Mode5 style", BBMgr_MODE5::SOURCE_FILE);
