// Scheme 146 "EMP File System for SDKR2A": scheme 1's skipping; the file
// system's MBBS block (physical block 0) and IFBS block (block 1) must be good,
// and a factory bad block shows bad low bytes at spare positions 0, 1 and 5.
#pragma once

#include "bbm/SkipFamily.h"

class BBMgr_EMP_SDKR2A : public SkipBase {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_EMP_SDKR2A.cpp";
  static constexpr u32 MARK_ENTRIES = 9;  // 18 bytes of host memory

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
  explicit BBMgr_EMP_SDKR2A(const BB_SCHEME_PARAMS& p) : SkipBase(p, 0, SOURCE_FILE) {}

  // The base Initialize; the first one also builds the mark array.
  void Initialize() override;
  // The base checks, then every socket with block 0 or 1 bad is failed.
  int BadBlocksReadNotify() override;
  int HasSpecialBBmark() override { return 1; }
  u16* GetSpecialBBmark() override { return m_pSpecialBBmark; }
  ~BBMgr_EMP_SDKR2A() override;

  u16* m_pSpecialBBmark = nullptr;
};
