// Scheme 192 "Skip With Monahans ECC": scheme 1's rule in a class of its own
// (derived from the base class directly); no Monahans code is computed.
#pragma once

#include "bbm/SkipFamily.h"

class BBMgr_Skip_Monahans_ECC : public SkipCopyBase {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_Skip_Monahans_ECC.cpp";
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
  explicit BBMgr_Skip_Monahans_ECC(const BB_SCHEME_PARAMS& p) : SkipCopyBase(p, 0, SOURCE_FILE) {}
  ~BBMgr_Skip_Monahans_ECC() override;
};
