// Scheme 99 "MTK File Trans format": the MTK file-transfer layout
// (MtkFileTrans.h) with four settings per partition ("MTK Partition %d Start",
// "Size", "CodeFlag", "MFlag"); L is the file-system partition's MFlag and
// the partition table page's count is an LE16.
#pragma once

#include "bbm/fsimage/MtkFileTrans.h"

class BBMgr_MTK : public MtkFileTrans {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_MTK.cpp";
  static const Form kForm;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
  explicit BBMgr_MTK(const BB_SCHEME_PARAMS& p) : MtkFileTrans(p, kForm) {}
};
