// Scheme 0 "None": every logical block on the physical block of the same
// number on every socket; any number and position of bad blocks is accepted.
#pragma once

#include "bbm/BadBlockMgr.h"

class BBMgr_None : public BadBlockMgr {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_None.cpp";

  // Builds the scheme in the arena; "Bad Block Marker Offset" = 1 on a page
  // other than 2,048 words raises 553.
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

  explicit BBMgr_None(const BB_SCHEME_PARAMS& p);

  void BlockNumTranslate(u32 logical, u32* phys) override;
  u32 NumBlocksProgGet() override;
  u32 NumBlocksReadGet() override;
  int BadBlocksReadNotify() override;
  ~BBMgr_None() override;
};
