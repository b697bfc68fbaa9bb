// Scheme 54 "1000 Logical Block Skip 2.0".
#include "bbm/BBMgr_2_1000_LogBlock_Skip.h"

#include <cstdio>

#include "frame/LM_Phapi.h"
#include "ose.h"

using namespace skip_family;

BadBlockMgr* BBMgr_2_1000_LogBlock_Skip::Construct(BB_SCHEME_PARAMS* params) {
  return new (ALIGNED_BUF_ARENA) BBMgr_2_1000_LogBlock_Skip(*params);
}

int BBMgr_2_1000_LogBlock_Skip::BadBlocksReadNotify() {
  m_unfit = 0;
  int result = BadBlockMgr::BadBlocksReadNotify();
  if (result) return result;
  const u32 blocks = NumBlocksProgGet();
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    for (u32 z = 0; z < m_num_zones + 1u; ++z) {
      const u64 firstLogical = static_cast<u64>(z) * ZONE_LOGICAL;
      if (firstLogical >= blocks) break;
      const u32 last = static_cast<u32>(firstLogical + ZONE_LOGICAL - 1 < blocks ? firstLogical + ZONE_LOGICAL - 1
                                                                                 : blocks - 1);
      const u64 zoneEnd = static_cast<u64>(z + 1) * ZONE_BLOCKS;
      const u64 limit = zoneEnd < m_dev_blocks ? zoneEnd : m_dev_blocks;
      if (SkipTranslate(s, FirstCandidate(last), z * ZONE_BLOCKS) < limit) continue;
      m_unfit |= static_cast<u8>(1u << s);
      if (SocketEnabled(m_flash_api_p, s)) {
        char text[96];
        std::snprintf(text, sizeof text, kZoneText, s + 1, static_cast<int>(z), static_cast<int>(BadInZone(s, z)));
        if (!FailSocket(m_flash_api_p, s, text)) result = 1;
      }
      break;
    }
  }
  return result;
}

BBMgr_2_1000_LogBlock_Skip::~BBMgr_2_1000_LogBlock_Skip() { dbgprintf("BBMgr_2_1000_LogBlock_Skip: dtor\n"); }

BB_SCHEME_REGISTER(BBMgr_2_1000_LogBlock_Skip, 54, "1000 Logical Block Skip 2.0",
                   BBMgr_2_1000_LogBlock_Skip::SOURCE_FILE);
