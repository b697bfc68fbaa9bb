// Scheme 176 "Skip bad blocks MLC4".
#include "bbm/BBMgr_Skip_MLC4.h"

#include "ose.h"

BadBlockMgr* BBMgr_Skip_MLC4::Construct(BB_SCHEME_PARAMS* params) {
  return new (ALIGNED_BUF_ARENA) BBMgr_Skip_MLC4(*params);
}

BBMgr_Skip_MLC4::~BBMgr_Skip_MLC4() { dbgprintf("BBMgr_Skip_MLC4: dtor\n"); }

BB_SCHEME_REGISTER(BBMgr_Skip_MLC4, 176, "Skip bad blocks MLC4", BBMgr_Skip_MLC4::SOURCE_FILE);
