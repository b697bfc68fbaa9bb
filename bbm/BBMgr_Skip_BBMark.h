// Scheme 60 "Skip with Specail Bad Block Mark": scheme 1's skipping; a factory
// bad block is one whose marks at spare positions 0 and 5 and at "Bad Block
// Marker Offset" all show a bad mark.
#pragma once

#include "bbm/SkipFamily.h"

class BBMgr_Skip_BBMark : public SkipCopyBase {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_Skip_BBMark.cpp";
  static constexpr u32 MARK_ENTRIES = 32;
  static constexpr const char* kOffsetFeature = "Bad Block Marker Offset";
  static constexpr const char* kMaskFeature = "Bad Block Mark Masks";

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
  explicit BBMgr_Skip_BBMark(const BB_SCHEME_PARAMS& p) : SkipCopyBase(p, 0, SOURCE_FILE) {}

  // The base Initialize; the first one also builds the mark array.
  void Initialize() override;
  int HasSpecialBBmark() override { return 1; }
  u16* GetSpecialBBmark() override { return m_pSpecialBBmark; }
  ~BBMgr_Skip_BBMark() override;

  u16* m_pSpecialBBmark = nullptr;
};
