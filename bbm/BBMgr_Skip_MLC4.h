// Scheme 176 "Skip bad blocks MLC4": the pages of scheme 138 left erased, under
// its own name.
#pragma once

#include "bbm/BBMgr_Skip_MLC2.h"

class BBMgr_Skip_MLC4 : public FixedPageSkip {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_Skip_MLC4.cpp";

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
  explicit BBMgr_Skip_MLC4(const BB_SCHEME_PARAMS& p)
      : FixedPageSkip(p, SOURCE_FILE, BBMgr_Skip_MLC2::kSkipPages, BBMgr_Skip_MLC2::kSkipCount) {}
  ~BBMgr_Skip_MLC4() override;
};
