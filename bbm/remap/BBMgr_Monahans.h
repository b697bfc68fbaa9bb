// Scheme 108 "Monahans BBM": the NR relocation table in the last page of
// block 0 with the 6-byte code of each sector (ECC_Monahans_6BYTE) in its
// spare area when "Spare area" is set. Other schemes build it by its id.
#pragma once

#include "bbm/remap/NrRelocation.h"

class BBMgr_Monahans : public NrRelocationMgr {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_Monahans.cpp";
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
  explicit BBMgr_Monahans(const BB_SCHEME_PARAMS& p);
};
