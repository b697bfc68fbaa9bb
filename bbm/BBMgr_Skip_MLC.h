// Scheme 98 "Skip Bad Blocks for MLC": scheme 1's skipping; pages 2 to 5, 126
// and 127 of image block 0 stay erased. The page numbers are fixed, whatever
// the device's pages per block.
#pragma once

#include "bbm/SkipFamily.h"

class BBMgr_Skip_MLC : public FixedPageSkip {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_Skip_MLC.cpp";
  static constexpr u32 kSkipPages[] = {2, 3, 4, 5, 126, 127};

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
  explicit BBMgr_Skip_MLC(const BB_SCHEME_PARAMS& p)
      : FixedPageSkip(p, SOURCE_FILE, kSkipPages, sizeof kSkipPages / sizeof kSkipPages[0]) {}
  ~BBMgr_Skip_MLC() override;
};
