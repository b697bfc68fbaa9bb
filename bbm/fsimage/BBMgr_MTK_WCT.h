// Scheme 178 "MTK WCT/SE2/CS5 Style": the MTK WCT layout (MtkWct.h) with the
// ex-headers built once per scan and its layout debug lines.
#pragma once

#include "bbm/fsimage/MtkWct.h"

class BBMgr_MTK_WCT : public MtkWct {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_MTK_WCT.cpp";
  static const Variant kVariant;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
  explicit BBMgr_MTK_WCT(const BB_SCHEME_PARAMS& p) : MtkWct(p, kVariant) {}
};
