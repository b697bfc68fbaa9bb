// Scheme 228 "SKIP OMAP4FX7500": scheme 1 with image block 0 pinned to physical
// block 0; a socket with block 0 bad fails the base checks.
#pragma once

#include "bbm/SkipFamily.h"

class BBMgr_SKIP_OMAP4FX7500 : public PinnedBlock0Skip {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_SKIP_OMAP4FX7500.cpp";
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
  using PinnedBlock0Skip::PinnedBlock0Skip;
  ~BBMgr_SKIP_OMAP4FX7500() override;
};
