// Scheme 138 "Skip bad blocks MLC2".
#include "bbm/BBMgr_Skip_MLC2.h"

#include "ose.h"

BadBlockMgr* BBMgr_Skip_MLC2::Construct(BB_SCHEME_PARAMS* params) {
  return new (ALIGNED_BUF_ARENA) BBMgr_Skip_MLC2(*params);
}

BBMgr_Skip_MLC2::~BBMgr_Skip_MLC2() { dbgprintf("BBMgr_Skip_MLC2: dtor\n"); }

BB_SCHEME_REGISTER(BBMgr_Skip_MLC2, 138, "Skip bad blocks MLC2", BBMgr_Skip_MLC2::SOURCE_FILE);
