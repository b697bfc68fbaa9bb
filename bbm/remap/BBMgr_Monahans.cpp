// Scheme 108 "Monahans BBM": the family's reference member as it stands.
#include "bbm/remap/BBMgr_Monahans.h"

namespace {
const NrRelocationMgr::Variant kVariant = {
    .trace_name = "BBMgr_Monahans",
    .source_file = BBMgr_Monahans::SOURCE_FILE,
};
}  // namespace

BadBlockMgr* BBMgr_Monahans::Construct(BB_SCHEME_PARAMS* params) {
  return new (ALIGNED_BUF_ARENA) BBMgr_Monahans(*params);
}

BBMgr_Monahans::BBMgr_Monahans(const BB_SCHEME_PARAMS& p) : NrRelocationMgr(p, kVariant) {}

BB_SCHEME_REGISTER(BBMgr_Monahans, 108, "Monahans BBM", BBMgr_Monahans::SOURCE_FILE);
