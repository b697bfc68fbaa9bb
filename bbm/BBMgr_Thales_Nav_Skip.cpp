// Scheme 23 "Thales Navigation Skip".
#include "bbm/BBMgr_Thales_Nav_Skip.h"

#include "ose.h"

BadBlockMgr* BBMgr_Thales_Nav_Skip::Construct(BB_SCHEME_PARAMS* params) {
  return new (ALIGNED_BUF_ARENA) BBMgr_Thales_Nav_Skip(*params);
}

BBMgr_Thales_Nav_Skip::~BBMgr_Thales_Nav_Skip() { dbgprintf("BBMgr_Thales_Nav_Skip: dtor\n"); }

BB_SCHEME_REGISTER(BBMgr_Thales_Nav_Skip, 23, "Thales Navigation Skip", BBMgr_Thales_Nav_Skip::SOURCE_FILE);
