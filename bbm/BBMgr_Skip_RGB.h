// Scheme 94 "Skip with Required Good Blocks": scheme 1's skipping; the
// required-good block area (both features mandatory) must be good.
#pragma once

#include "bbm/ProtectedAreaSkip.h"

class BBMgr_Skip_RGB : public ProtectedAreaSkip {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_Skip_RGB.cpp";
  static constexpr u32 kMarkPositions[] = {5};
  static constexpr ProtectedAreaLayout kLayout = {
      .class_name = "BBMgr_Skip_RGB",
      .area_from_features = true,
      .fixed_start = 0,
      .fixed_blocks = 0,
      .code8 = 3,  // low byte, AND
      .positions8 = kMarkPositions,
      .count8 = 1,
  };

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
  explicit BBMgr_Skip_RGB(const BB_SCHEME_PARAMS& p) : ProtectedAreaSkip(p, SOURCE_FILE, kLayout) {}
  ~BBMgr_Skip_RGB() override;
};
