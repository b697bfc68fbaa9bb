// Skip schemes that refuse a device with a bad block inside a protected area at
// the start of the device, and keep a special mark array laid over the 64-word
// spare area of large-page devices (schemes 88 and 94). The array is offered
// through GetSpecialBBmark only: the engine keeps its one-word mark test.
#pragma once

#include "bbm/SkipFamily.h"

// What differs between the schemes of this family.
struct ProtectedAreaLayout {
  const char* class_name;   // opens the reporting text
  bool area_from_features;  // the area is the required-good area features
  u32 fixed_start;          // otherwise the area is fixed here
  u32 fixed_blocks;
  u16 code8;                // mark code on an 8-bit bus ...
  const u32* positions8;    // ... at these spare positions
  u32 count8;
};

class ProtectedAreaSkip : public SkipCopyBase {
 public:
  static constexpr u32 SPARE_WORDS = 64;

  ProtectedAreaSkip(const BB_SCHEME_PARAMS& p, const char* sourceFile, const ProtectedAreaLayout& layout);

  // The base Initialize; large pages only; the protected area; the mark array
  // (built once).
  void Initialize() override;
  // A block inside the protected area fails its sockets at once and is neither
  // stored nor counted; others are stored as the base stores them. 1 when a
  // failure left no socket.
  int ReportBadBlock(u16 socketMask, u32 block) override;
  int HasSpecialBBmark() override { return 0; }
  u16* GetSpecialBBmark() override { return m_pSpecialBBmark; }
  ~ProtectedAreaSkip() override;

  // True when `block` lies in the protected area (no 32-bit wrap).
  bool InProtectedArea(u32 block) const;

  u32 m_protect_start = 0;
  u32 m_protect_blocks = 0;
  u16* m_pSpecialBBmark = nullptr;

 private:
  const ProtectedAreaLayout& m_layout;
};
