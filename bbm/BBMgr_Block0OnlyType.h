// Scheme 209 "Block 0 Only": scheme 1's translation with no bad-block reserve in
// the block count, and a program set cut down to block 0 at Initialize.
#pragma once

#include "bbm/BBMgr_Skip.h"

class BBMgr_Block0OnlyType : public BBMgr_Skip {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_Block0OnlyType.cpp";
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
  explicit BBMgr_Block0OnlyType(const BB_SCHEME_PARAMS& p);

  // The base Initialize; block 0 joins the program set, blocks 1 to the
  // second-to-last leave it (the last keeps the host's flag).
  void Initialize() override;
  // min(m_dev_blocks, m_img_blocks).
  u32 NumBlocksProgGet() override;
  u32 NumBlocksReadGet() override;
  ~BBMgr_Block0OnlyType() override;
};
