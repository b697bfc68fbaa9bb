// Scheme 53 "Techsonic Mode4 style".
#include "bbm/BBMgr_MODE4.h"

#include "ose.h"

BadBlockMgr* BBMgr_MODE4::Construct(BB_SCHEME_PARAMS* params) {
  return new (ALIGNED_BUF_ARENA) BBMgr_MODE4(*params);
}

BBMgr_MODE4::~BBMgr_MODE4() { dbgprintf("BBMgr_MODE4: dtor\n"); }

BB_SCHEME_REGISTER(BBMgr_MODE4, 53, "Techsonic Mode4 style", BBMgr_MODE4::SOURCE_FILE);
