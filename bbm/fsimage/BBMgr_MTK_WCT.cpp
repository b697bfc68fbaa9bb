// Scheme 178 "MTK WCT/SE2/CS5 Style".
#include "bbm/fsimage/BBMgr_MTK_WCT.h"

const MtkWct::Variant BBMgr_MTK_WCT::kVariant = {
    .source_file = SOURCE_FILE,
    .trace = true,
    .v306 = false,
    .line_no_partitions = 457,
    .line_address = 481,
    .line_bimage = 650,
    .line_uimage = 650,
};

BadBlockMgr* BBMgr_MTK_WCT::Construct(BB_SCHEME_PARAMS* params) {
  return new (ALIGNED_BUF_ARENA) BBMgr_MTK_WCT(*params);
}

BB_SCHEME_REGISTER(BBMgr_MTK_WCT, 178, "MTK WCT/SE2/CS5 Style", BBMgr_MTK_WCT::SOURCE_FILE);
