// Scheme 139 "Skip bad blocks MLC3": scheme 1's skipping; while the host
// programs, a page whose image data is 0xFF throughout is left unprogrammed.
#pragma once

#include "bbm/SkipFamily.h"

class BBMgr_Skip_MLC3 : public SkipCopyBase {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_Skip_MLC3.cpp";

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
  explicit BBMgr_Skip_MLC3(const BB_SCHEME_PARAMS& p);

  // The image page; during PROGRAM no data for an all-0xFF page.
  int PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data,
                  ImagePageInfo& info) override;
  ~BBMgr_Skip_MLC3() override;

  // One erased page (main and spare bytes), the blank-page pattern.
  u8* m_blank_page = nullptr;
};
