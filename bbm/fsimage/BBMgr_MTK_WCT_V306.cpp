// Scheme 185 "MTK WCT/SE2/CS5 Style V306".
#include "bbm/fsimage/BBMgr_MTK_WCT_V306.h"

#include <cstring>

#include "frame/LM_Phapi.h"

const MtkWct::Variant BBMgr_MTK_WCT_V306::kVariant = {
    .source_file = SOURCE_FILE,
    .trace = false,
    .v306 = true,
    .line_no_partitions = 466,
    .line_address = 491,
    .line_bimage = 652,
    .line_uimage = 658,
};

BadBlockMgr* BBMgr_MTK_WCT_V306::Construct(BB_SCHEME_PARAMS* params) {
  return new (ALIGNED_BUF_ARENA) BBMgr_MTK_WCT_V306(*params);
}

void BBMgr_MTK_WCT_V306::NewDevicesNotify() {
  BadBlockMgr::NewDevicesNotify();
  if (!Fdm5()) return;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    if (m_FSRemapEntry[s]) std::memset(m_FSRemapEntry[s], 0xFF, m_blk_bad_max * sizeof(FSRemapEntry));
  }
}

BB_SCHEME_REGISTER(BBMgr_MTK_WCT_V306, 185, "MTK WCT/SE2/CS5 Style V306", BBMgr_MTK_WCT_V306::SOURCE_FILE);
