// Scheme 209 "Block 0 Only".
#include "bbm/BBMgr_Block0OnlyType.h"

#include "ose.h"

BadBlockMgr* BBMgr_Block0OnlyType::Construct(BB_SCHEME_PARAMS* params) {
  return new (ALIGNED_BUF_ARENA) BBMgr_Block0OnlyType(*params);
}

BBMgr_Block0OnlyType::BBMgr_Block0OnlyType(const BB_SCHEME_PARAMS& p) : BBMgr_Skip(p) {
  dbgprintf("BBMgr_Block0OnlyType: construct\n");
}

void BBMgr_Block0OnlyType::Initialize() {
  dbgprintf("*******StdNand was built at %s*******************\n", __DATE__ " " __TIME__);
  BadBlockMgr::Initialize();
  FlashProgAPI* api = m_flash_api_p;
  api->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, 0, true);
  for (u32 b = 1; b + 1 < m_dev_blocks; ++b) api->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b, false);
  api->BlockFlagsApply();
}

u32 BBMgr_Block0OnlyType::NumBlocksProgGet() { return m_dev_blocks < m_img_blocks ? m_dev_blocks : m_img_blocks; }

u32 BBMgr_Block0OnlyType::NumBlocksReadGet() { return NumBlocksProgGet(); }

BBMgr_Block0OnlyType::~BBMgr_Block0OnlyType() { dbgprintf("BBMgr_Block0OnlyType: dtor\n"); }

BB_SCHEME_REGISTER(BBMgr_Block0OnlyType, 209, "Block 0 Only", BBMgr_Block0OnlyType::SOURCE_FILE);
