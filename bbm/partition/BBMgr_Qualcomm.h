// Scheme 6 "Qualcomm MSM6100 style": whole-device skipping as scheme 1, with
// an empty NewImageDataNotify. The base class of the partition family.
#pragma once

#include "bbm/BBMgr_Skip.h"

class BBMgr_Qualcomm : public BBMgr_Skip {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_Qualcomm.cpp";

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

  explicit BBMgr_Qualcomm(const BB_SCHEME_PARAMS& p, u32 BBMarkOffset = 0);

  // Returns at once.
  void NewImageDataNotify() override;
  ~BBMgr_Qualcomm() override;
};
