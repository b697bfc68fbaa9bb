// Scheme 280 "RBALGE22".
#include "bbm/remap/BBMgrRBALGE22.h"

BadBlockMgr* BBMgrRBALGE22::Construct(BB_SCHEME_PARAMS* params) {
  return new (ALIGNED_BUF_ARENA) BBMgrRBALGE22(*params);
}

void BBMgrRBALGE22::Initialize() {
  m_source_file = SOURCE_FILE;
  InitializeLayout(3952, 3968);
}

BB_SCHEME_REGISTER(BBMgrRBALGE22, 280, "RBALGE22", BBMgrRBALGE22::SOURCE_FILE);
