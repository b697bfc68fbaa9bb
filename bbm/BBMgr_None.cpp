// Scheme 0 "None": no bad-block handling.
#include "bbm/BBMgr_None.h"

#include "frame/LM_Phapi.h"
#include "ose.h"

BadBlockMgr* BBMgr_None::Construct(BB_SCHEME_PARAMS* params) {
  return new (ALIGNED_BUF_ARENA) BBMgr_None(*params);
}

BBMgr_None::BBMgr_None(const BB_SCHEME_PARAMS& p)
    : BadBlockMgr(p, 0) {
  // Value 1 moves the factory mark to byte 48 of the spare area of a
  // 2,048-word page; the engine adopts it through GetBadBlockMarkOffset.
  u32 value = 0;
  if (m_flash_api_p->SFValueGet("Bad Block Marker Offset", &value) && value == 1) {
    if (m_page_size != 2048) {
      ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "Invalid setting for \"BB Marker Offset\"");
    }
    m_bb_mark_offset = 48;
  }
}

BBMgr_None::~BBMgr_None() { dbgprintf("BBMgr_None: dtor\n"); }

void BBMgr_None::BlockNumTranslate(u32 logical, u32* phys) {
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = logical;
}

u32 BBMgr_None::NumBlocksProgGet() { return m_dev_blocks < m_img_blocks ? m_dev_blocks : m_img_blocks; }

u32 BBMgr_None::NumBlocksReadGet() { return m_img_blocks; }

int BBMgr_None::BadBlocksReadNotify() { return 0; }

BB_SCHEME_REGISTER(BBMgr_None, 0, "None", "BBMgr_None.cpp");
