// Scheme 254 "Skip with Check image ECC": scheme 1 with image block 0 pinned to
// physical block 0, which may be bad: the power-up checks leave out the block-0
// test, and a bad block 0 still pushes every later block one further. Erase
// walks the scheme's blocks. No image code is checked.
#pragma once

#include "bbm/SkipFamily.h"

class BBMgr_Skip_with_Check_image_ECC : public PinnedBlock0Skip {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_Skip_with_Check_image_ECC.cpp";
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
  using PinnedBlock0Skip::PinnedBlock0Skip;

  // The base checks without the block-0 test.
  int BadBlocksReadNotify() override;
  int NeedBBMStyleErase() override { return 1; }
  ~BBMgr_Skip_with_Check_image_ECC() override;
};
