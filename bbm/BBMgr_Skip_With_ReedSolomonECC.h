// Scheme 242 "Skip With ReedSolomonECC": scheme 1 with one logical block more;
// no Reed-Solomon code is computed. A socket with exactly the reserve of bad
// blocks cannot hold the extra block and is failed at power-up.
#pragma once

#include "bbm/SkipFamily.h"

class BBMgr_Skip_With_ReedSolomonECC : public ReserveCheckedSkip {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_Skip_With_ReedSolomonECC.cpp";
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
  explicit BBMgr_Skip_With_ReedSolomonECC(const BB_SCHEME_PARAMS& p) : ReserveCheckedSkip(p, SOURCE_FILE) {}

  // min(m_img_blocks, m_dev_blocks - m_blk_bad_max) + 1.
  u32 NumBlocksProgGet() override;
  // The base checks, then the reserve check of the last logical block.
  int BadBlocksReadNotify() override;
  ~BBMgr_Skip_With_ReedSolomonECC() override;
};
