// Scheme 251 "Skip BCH24-EC": scheme 1 under its own name and destructor; no
// BCH code is computed.
#pragma once

#include "bbm/BBMgr_Skip.h"

class BBMgr_Skip_BCH24EC : public BBMgr_Skip {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_Skip_BCH24EC.cpp";
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
  using BBMgr_Skip::BBMgr_Skip;
  ~BBMgr_Skip_BCH24EC() override;
};
