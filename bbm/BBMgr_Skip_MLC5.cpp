// Scheme 186 "Skip bad blocks MLC5".
#include "bbm/BBMgr_Skip_MLC5.h"

#include "ose.h"

BadBlockMgr* BBMgr_Skip_MLC5::Construct(BB_SCHEME_PARAMS* params) {
  return new (ALIGNED_BUF_ARENA) BBMgr_Skip_MLC5(*params);
}

BBMgr_Skip_MLC5::~BBMgr_Skip_MLC5() { dbgprintf("BBMgr_Skip_MLC5: dtor\n"); }

BB_SCHEME_REGISTER(BBMgr_Skip_MLC5, 186, "Skip bad blocks MLC5", BBMgr_Skip_MLC5::SOURCE_FILE);
