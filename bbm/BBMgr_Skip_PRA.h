// Scheme 107 "Skip Bad Blocks within PrivateArea": scheme 1's rule over the
// whole device, programming at most "Blocks of Private Area" image blocks.
// Large-page devices only.
#pragma once

#include "bbm/SkipFamily.h"

class BBMgr_Skip_PRA : public SkipCopyBase {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_Skip_PRA.cpp";
  static constexpr const char* kFeature = "Blocks of Private Area";

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
  explicit BBMgr_Skip_PRA(const BB_SCHEME_PARAMS& p) : SkipCopyBase(p, 0, SOURCE_FILE) {}

  // The base Initialize, then the mandatory private-area size (553 when
  // missing or above m_dev_blocks - m_blk_bad_max).
  void Initialize() override;
  // min(m_img_blocks, m_pra_blocks).
  u32 NumBlocksProgGet() override;
  ~BBMgr_Skip_PRA() override;

  u32 m_pra_blocks = 0;
};
