// Scheme 99 "MTK File Trans format".
#include "bbm/fsimage/BBMgr_MTK.h"

const MtkFileTrans::Form BBMgr_MTK::kForm = {
    .source_file = SOURCE_FILE,
    .class_name = "BBMgr_MTK",
    .flag_feature = "MFlag",
    .max_blocks_feature = nullptr,
    .version_features = false,
    .count_bytes = 2,
    .resb_tag = false,
    .trace = true,
};

BadBlockMgr* BBMgr_MTK::Construct(BB_SCHEME_PARAMS* params) { return new (ALIGNED_BUF_ARENA) BBMgr_MTK(*params); }

BB_SCHEME_REGISTER(BBMgr_MTK, 99, "MTK File Trans format", BBMgr_MTK::SOURCE_FILE);
