// Scheme 88 "Skip_Inventec".
#include "bbm/BBMgr_Skip_Inventec.h"

#include "ose.h"

BadBlockMgr* BBMgr_Skip_Inventec::Construct(BB_SCHEME_PARAMS* params) {
  return new (ALIGNED_BUF_ARENA) BBMgr_Skip_Inventec(*params);
}

BBMgr_Skip_Inventec::~BBMgr_Skip_Inventec() { dbgprintf("BBMgr_Skip_Inventec: dtor\n"); }

BB_SCHEME_REGISTER(BBMgr_Skip_Inventec, 88, "Skip_Inventec", BBMgr_Skip_Inventec::SOURCE_FILE);
