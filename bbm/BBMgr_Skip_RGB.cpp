// Scheme 94 "Skip with Required Good Blocks".
#include "bbm/BBMgr_Skip_RGB.h"

#include "ose.h"

BadBlockMgr* BBMgr_Skip_RGB::Construct(BB_SCHEME_PARAMS* params) {
  return new (ALIGNED_BUF_ARENA) BBMgr_Skip_RGB(*params);
}

BBMgr_Skip_RGB::~BBMgr_Skip_RGB() { dbgprintf("BBMgr_Skip_RGB: dtor\n"); }

BB_SCHEME_REGISTER(BBMgr_Skip_RGB, 94, "Skip with Required Good Blocks", BBMgr_Skip_RGB::SOURCE_FILE);
