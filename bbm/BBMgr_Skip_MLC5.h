// Scheme 186 "Skip bad blocks MLC5": the pages of scheme 138 left erased, under
// its own name.
#pragma once

#include "bbm/BBMgr_Skip_MLC2.h"

class BBMgr_Skip_MLC5 : public FixedPageSkip {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_Skip_MLC5.cpp";

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
  explicit BBMgr_Skip_MLC5(const BB_SCHEME_PARAMS& p)
      : FixedPageSkip(p, SOURCE_FILE, BBMgr_Skip_MLC2::kSkipPages, BBMgr_Skip_MLC2::kSkipCount) {}
  ~BBMgr_Skip_MLC5() override;
};
