// Scheme 242 "Skip With ReedSolomonECC".
#include "bbm/BBMgr_Skip_With_ReedSolomonECC.h"

#include "ose.h"

BadBlockMgr* BBMgr_Skip_With_ReedSolomonECC::Construct(BB_SCHEME_PARAMS* params) {
  return new (ALIGNED_BUF_ARENA) BBMgr_Skip_With_ReedSolomonECC(*params);
}

u32 BBMgr_Skip_With_ReedSolomonECC::NumBlocksProgGet() { return BBMgr_Skip::NumBlocksProgGet() + 1; }

int BBMgr_Skip_With_ReedSolomonECC::BadBlocksReadNotify() {
  int result = BadBlockMgr::BadBlocksReadNotify();
  if (FailSocketsReaching(NumBlocksProgGet() - 1, m_dev_blocks)) result = 1;
  return result;
}

BBMgr_Skip_With_ReedSolomonECC::~BBMgr_Skip_With_ReedSolomonECC() {
  dbgprintf("BBMgr_Skip_With_ReedSolomonECC: dtor\n");
}

BB_SCHEME_REGISTER(BBMgr_Skip_With_ReedSolomonECC, 242, "Skip With ReedSolomonECC",
                   BBMgr_Skip_With_ReedSolomonECC::SOURCE_FILE);
