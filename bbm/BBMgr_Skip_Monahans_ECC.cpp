// Scheme 192 "Skip With Monahans ECC".
#include "bbm/BBMgr_Skip_Monahans_ECC.h"

#include "ose.h"

BadBlockMgr* BBMgr_Skip_Monahans_ECC::Construct(BB_SCHEME_PARAMS* params) {
  return new (ALIGNED_BUF_ARENA) BBMgr_Skip_Monahans_ECC(*params);
}

BBMgr_Skip_Monahans_ECC::~BBMgr_Skip_Monahans_ECC() { dbgprintf("BBMgr_Skip_Monahans_ECC: dtor\n"); }

BB_SCHEME_REGISTER(BBMgr_Skip_Monahans_ECC, 192, "Skip With Monahans ECC",
                   BBMgr_Skip_Monahans_ECC::SOURCE_FILE);
