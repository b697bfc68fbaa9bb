// Scheme 53 "Techsonic Mode4 style": a table block with the "NAND128MMODE4"
// table page in the first good block of each socket, the image behind it.
#pragma once

#include "bbm/ModeTableSkip.h"

class BBMgr_MODE4 : public ModeTableSkip {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_MODE4.cpp";
  static constexpr ModeTableLayout kLayout = {
      .signature = "NAND128MMODE4",
      .list_offset = 19,
      .wide_count = false,
  };

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
  explicit BBMgr_MODE4(const BB_SCHEME_PARAMS& p) : ModeTableSkip(p, SOURCE_FILE, kLayout) {}
  ~BBMgr_MODE4() override;
};
