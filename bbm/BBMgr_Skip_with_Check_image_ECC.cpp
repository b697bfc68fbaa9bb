// Scheme 254 "Skip with Check image ECC".
#include "bbm/BBMgr_Skip_with_Check_image_ECC.h"

#include "frame/LM_Phapi.h"
#include "ose.h"

BadBlockMgr* BBMgr_Skip_with_Check_image_ECC::Construct(BB_SCHEME_PARAMS* params) {
  return new (ALIGNED_BUF_ARENA) BBMgr_Skip_with_Check_image_ECC(*params);
}

// The pinned block 0 may be bad.
int BBMgr_Skip_with_Check_image_ECC::BadBlocksReadNotify() { return CheckBadBlockLists(true); }

BBMgr_Skip_with_Check_image_ECC::~BBMgr_Skip_with_Check_image_ECC() {
  dbgprintf("BBMgr_Skip_with_Check_image_ECC: dtor\n");
}

BB_SCHEME_REGISTER(BBMgr_Skip_with_Check_image_ECC, 254, "Skip with Check image ECC",
                   BBMgr_Skip_with_Check_image_ECC::SOURCE_FILE);
