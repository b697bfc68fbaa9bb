// Scheme 23 "Thales Navigation Skip": scheme 1's rule computed in the class
// itself, from block 0.
#pragma once

#include "bbm/SkipFamily.h"

class BBMgr_Thales_Nav_Skip : public SkipBase {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_Thales_Nav_Skip.cpp";
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
  explicit BBMgr_Thales_Nav_Skip(const BB_SCHEME_PARAMS& p) : SkipBase(p, 0, SOURCE_FILE) {}
  ~BBMgr_Thales_Nav_Skip() override;
};
