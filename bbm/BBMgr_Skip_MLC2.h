// Scheme 138 "Skip bad blocks MLC2": scheme 1's skipping; pages 4 to 9, 126 and
// 127 of image block 0 stay erased (schemes 176 and 186 leave the same pages).
#pragma once

#include "bbm/SkipFamily.h"

class BBMgr_Skip_MLC2 : public FixedPageSkip {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_Skip_MLC2.cpp";
  static constexpr u32 kSkipPages[] = {4, 5, 6, 7, 8, 9, 126, 127};
  static constexpr u32 kSkipCount = sizeof kSkipPages / sizeof kSkipPages[0];

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
  explicit BBMgr_Skip_MLC2(const BB_SCHEME_PARAMS& p) : FixedPageSkip(p, SOURCE_FILE, kSkipPages, kSkipCount) {}
  ~BBMgr_Skip_MLC2() override;
};
