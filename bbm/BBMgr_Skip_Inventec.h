// Scheme 88 "Skip_Inventec": scheme 1's skipping; blocks 0 to 9 must be good,
// and a factory mark counts in any of the four spare chunks. At the first
// Program the engine writes a fixed mark pattern into the bad blocks.
#pragma once

#include "bbm/ProtectedAreaSkip.h"

class BBMgr_Skip_Inventec : public ProtectedAreaSkip {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_Skip_Inventec.cpp";
  static constexpr u32 kMarkPositions[] = {5, 21, 37, 53};
  static constexpr ProtectedAreaLayout kLayout = {
      .class_name = "BBMgr_Skip_Inventec",
      .area_from_features = false,
      .fixed_start = 0,
      .fixed_blocks = 10,
      .code8 = 4,  // low byte, OR
      .positions8 = kMarkPositions,
      .count8 = 4,
  };

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
  explicit BBMgr_Skip_Inventec(const BB_SCHEME_PARAMS& p) : ProtectedAreaSkip(p, SOURCE_FILE, kLayout) {}
  ~BBMgr_Skip_Inventec() override;
};
