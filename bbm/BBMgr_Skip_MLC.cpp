// Scheme 98 "Skip Bad Blocks for MLC".
#include "bbm/BBMgr_Skip_MLC.h"

#include "ose.h"

BadBlockMgr* BBMgr_Skip_MLC::Construct(BB_SCHEME_PARAMS* params) {
  return new (ALIGNED_BUF_ARENA) BBMgr_Skip_MLC(*params);
}

BBMgr_Skip_MLC::~BBMgr_Skip_MLC() { dbgprintf("BBMgr_Skip_MLC: dtor\n"); }

BB_SCHEME_REGISTER(BBMgr_Skip_MLC, 98, "Skip Bad Blocks for MLC", BBMgr_Skip_MLC::SOURCE_FILE);
