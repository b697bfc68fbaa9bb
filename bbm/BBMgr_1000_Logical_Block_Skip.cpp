// Scheme 21 "1000 Logical Block Skip".
#include "bbm/BBMgr_1000_Logical_Block_Skip.h"

#include <cstdio>

#include "frame/LM_Phapi.h"
#include "ose.h"

using namespace skip_family;

BadBlockMgr* BBMgr_1000_Logical_Block_Skip::Construct(BB_SCHEME_PARAMS* params) {
  return new (ALIGNED_BUF_ARENA) BBMgr_1000_Logical_Block_Skip(*params);
}

BBMgr_1000_Logical_Block_Skip::BBMgr_1000_Logical_Block_Skip(const BB_SCHEME_PARAMS& p)
    : ZonedSkip(p, 1, SOURCE_FILE) {
  u32 value = 0;
  if (m_flash_api_p->SFValueGet("Bad Block Marker Offset", &value) && value == 1) {
    if (m_page_size != 2048) {
      ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "Invalid setting for \"BB Marker Offset\"");
    }
    m_bb_mark_offset = 53;
  }
}

int BBMgr_1000_Logical_Block_Skip::BadBlocksReadNotify() {
  int result = BadBlockMgr::BadBlocksReadNotify();
  if (result) return result;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    for (u32 j = 0; j < m_num_zones; ++j) {
      const u32 count = BadInZone(s, j);
      if (count <= ZONE_BAD_MAX) continue;
      char text[96];
      std::snprintf(text, sizeof text, kZoneText, s + 1, static_cast<int>(j), static_cast<int>(count));
      if (!FailSocket(m_flash_api_p, s, text)) result = 1;
      break;
    }
  }
  return result;
}

BBMgr_1000_Logical_Block_Skip::~BBMgr_1000_Logical_Block_Skip() {
  dbgprintf("BBMgr_1000_Logical_Block_Skip: dtor\n");
}

BB_SCHEME_REGISTER(BBMgr_1000_Logical_Block_Skip, 21, "1000 Logical Block Skip",
                   BBMgr_1000_Logical_Block_Skip::SOURCE_FILE);
