// Scheme 206 "Datalight FlashFX Pro 3.3".
#include "bbm/fsimage/BBMgrDatalight_v33.h"

#include "ose.h"

const FlashFxHeaderMgr::Variant BBMgrDatalight_v33::kVariant = {
    .source_file = SOURCE_FILE,
    .reserve_per_1024 = 24,
    .header_back = 2,
    .header_first = false,
};

BadBlockMgr* BBMgrDatalight_v33::Construct(BB_SCHEME_PARAMS* params) {
  return new (ALIGNED_BUF_ARENA) BBMgrDatalight_v33(*params);
}

BBMgrDatalight_v33::BBMgrDatalight_v33(const BB_SCHEME_PARAMS& p, const Variant& v) : FlashFxHeaderMgr(p, v) {}

BBMgrDatalight_v33::~BBMgrDatalight_v33() { dbgprintf("BBMgrDatalight_v33: dtor\n"); }

BB_SCHEME_REGISTER(BBMgrDatalight_v33, 206, "Datalight FlashFX Pro 3.3", BBMgrDatalight_v33::SOURCE_FILE);
