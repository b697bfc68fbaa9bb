// Scheme 280 "RBALGE22": scheme 275 with user blocks 0 to 3951, table area
// 3952 to 3967 and the RBA from 3968 to the device end.
#pragma once

#include "bbm/remap/BBMgrRBALGE25.h"

class BBMgrRBALGE22 : public BBMgrRBALGE25 {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgrRBALGE22.cpp";
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
  using BBMgrRBALGE25::BBMgrRBALGE25;
  // Layout 3952 / 3953 / 3968; its texts name this file.
  void Initialize() override;
};
