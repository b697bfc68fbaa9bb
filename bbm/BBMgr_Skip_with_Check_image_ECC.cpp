// Scheme 254 "Skip with Check image ECC".
#include "bbm/BBMgr_Skip_with_Check_image_ECC.h"

#include <cstdio>

#include "frame/LM_Phapi.h"
#include "ose.h"

using namespace skip_family;

BadBlockMgr* BBMgr_Skip_with_Check_image_ECC::Construct(BB_SCHEME_PARAMS* params) {
  return new (ALIGNED_BUF_ARENA) BBMgr_Skip_with_Check_image_ECC(*params);
}

int BBMgr_Skip_with_Check_image_ECC::BadBlocksReadNotify() {
  int result = 0;
  for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
    const int n = static_cast<int>(SocketNumChange(static_cast<u32>(i + 1)));
    char text[96] = "";
    if (m_usBadBlkFound[i] > m_blk_bad_max) {
      std::snprintf(text, sizeof text, "To many bad blocks on Skt%d, need:%d blocks", n,
                    static_cast<int>(m_usBadBlkFound[i] + 1));
      m_usBadBlkFound[i] = m_blk_bad_max;
    } else {
      for (u32 k = 0; k < m_usBadBlkFound[i]; ++k) {
        const u64 b = m_pBadBlkTable[i][k].BadBlkNum;
        if (b == 0) continue;  // the pinned block 0 may be bad
        if (b >= m_req_good_start && b < static_cast<u64>(m_req_good_start) + m_req_good_blocks) {
          std::snprintf(text, sizeof text, "Bad block in Required good block area on Skt%d", n);
          break;
        }
      }
    }
    if (text[0] != '\0' && !FailSocket(m_flash_api_p, i, text)) result = 1;
  }
  return result;
}

BBMgr_Skip_with_Check_image_ECC::~BBMgr_Skip_with_Check_image_ECC() {
  dbgprintf("BBMgr_Skip_with_Check_image_ECC: dtor\n");
}

BB_SCHEME_REGISTER(BBMgr_Skip_with_Check_image_ECC, 254, "Skip with Check image ECC",
                   BBMgr_Skip_with_Check_image_ECC::SOURCE_FILE);
