// Scheme 150 "Magellan Navigation large blocks": scheme 23's skipping, with
// factory bad blocks recognised by the low byte of spare position 5 alone.
#pragma once

#include "bbm/SkipFamily.h"

class BBMgr_Magellan_Nav_Skip : public SkipBase {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_Magellan_Nav_Skip.cpp";
  static constexpr u32 MARK_ENTRIES = 64;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
  explicit BBMgr_Magellan_Nav_Skip(const BB_SCHEME_PARAMS& p) : SkipBase(p, 0, SOURCE_FILE) {}

  // Builds the mark array once (8-bit bus only), then the base Initialize.
  void Initialize() override;
  int HasSpecialBBmark() override { return 1; }
  u16* GetSpecialBBmark() override { return m_pSpecialBBmark; }
  ~BBMgr_Magellan_Nav_Skip() override;

  u16* m_pSpecialBBmark = nullptr;
};
