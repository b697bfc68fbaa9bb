// Scheme 72 "Techsonic Mode5 style": scheme 53 with the "NAND002GMODE5" page
// (a 16-bit count, the list from byte 20). The table block counts among the
// logical blocks only when the image does not fit below the reserve; it joins
// the host's erase and program sets at Initialize.
#pragma once

#include "bbm/ModeTableSkip.h"

class BBMgr_MODE5 : public ModeTableSkip {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_MODE5.cpp";
  static constexpr ModeTableLayout kLayout = {
      .signature = "NAND002GMODE5",
      .list_offset = 20,
      .wide_count = true,
  };

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
  explicit BBMgr_MODE5(const BB_SCHEME_PARAMS& p) : ModeTableSkip(p, SOURCE_FILE, kLayout) {}

  // As scheme 53, then the table block (last logical block) joins the program
  // and erase sets.
  void Initialize() override;
  // m_img_blocks when below avail; else avail + table.
  u32 NumBlocksProgGet() override;
  ~BBMgr_MODE5() override;
};
