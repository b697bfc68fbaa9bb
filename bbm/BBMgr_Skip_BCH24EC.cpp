// Scheme 251 "Skip BCH24-EC".
#include "bbm/BBMgr_Skip_BCH24EC.h"

#include "ose.h"

BadBlockMgr* BBMgr_Skip_BCH24EC::Construct(BB_SCHEME_PARAMS* params) {
  return new (ALIGNED_BUF_ARENA) BBMgr_Skip_BCH24EC(*params);
}

BBMgr_Skip_BCH24EC::~BBMgr_Skip_BCH24EC() { dbgprintf("BBMgr_Skip_BCH24EC: dtor\n"); }

BB_SCHEME_REGISTER(BBMgr_Skip_BCH24EC, 251, "Skip BCH24-EC", BBMgr_Skip_BCH24EC::SOURCE_FILE);
