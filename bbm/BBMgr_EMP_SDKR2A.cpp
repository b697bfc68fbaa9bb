// Scheme 146 "EMP File System for SDKR2A".
#include "bbm/BBMgr_EMP_SDKR2A.h"

#include <cstdio>

#include "frame/LM_Phapi.h"
#include "ose.h"

using namespace skip_family;

BadBlockMgr* BBMgr_EMP_SDKR2A::Construct(BB_SCHEME_PARAMS* params) {
  return new (ALIGNED_BUF_ARENA) BBMgr_EMP_SDKR2A(*params);
}

void BBMgr_EMP_SDKR2A::Initialize() {
  BadBlockMgr::Initialize();
  if (m_pSpecialBBmark) return;
  if (m_dev_word_size != 1 && m_dev_word_size != 2) {
    ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "device\tdata width specified niether 16\tnor\t8!?");
  }
  m_pSpecialBBmark = TakeMarkArray(*this, MARK_ENTRIES, __LINE__, SOURCE_FILE);
  // Low bytes of spare positions 0, 1 and 5, all AND; the same on either bus.
  m_pSpecialBBmark[0] = 3;
  m_pSpecialBBmark[1] = 3;
  m_pSpecialBBmark[5] = 3;
  m_pSpecialBBmark[6] = 15;
}

int BBMgr_EMP_SDKR2A::BadBlocksReadNotify() {
  int result = BadBlockMgr::BadBlocksReadNotify();
  if (result) return result;
  for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
    for (u32 k = 0; k < m_usBadBlkFound[i]; ++k) {
      const u32 b = m_pBadBlkTable[i][k].BadBlkNum;
      const char* format = b == 0 ? "\tMBBS block of DUT%d\tis bad\n" : b == 1 ? "\tIFBS block of DUT%d\tis bad\n" : nullptr;
      if (!format) continue;
      char text[64];
      std::snprintf(text, sizeof text, format, i + 1);
      if (!FailSocket(m_flash_api_p, i, text, 0)) result = 1;
    }
  }
  return result;
}

BBMgr_EMP_SDKR2A::~BBMgr_EMP_SDKR2A() {
  dbgprintf("BBMgr_EMP_SDKR2A:\tdtor\n");
  GiveHostBuffer(m_flash_api_p, m_pSpecialBBmark);
}

BB_SCHEME_REGISTER(BBMgr_EMP_SDKR2A, 146, "EMP File System for SDKR2A", BBMgr_EMP_SDKR2A::SOURCE_FILE);
