// Scheme 1 "Skip Bad Blocks": logical block n of each socket on that socket's
// n-th good block, so the image is written contiguously around the factory
// bad blocks. The base class of every skip scheme.
#pragma once

#include "bbm/BadBlockMgr.h"

class BBMgr_Skip : public BadBlockMgr {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_Skip.cpp";

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

  explicit BBMgr_Skip(const BB_SCHEME_PARAMS& p, u32 BBMarkOffset = 0);
  // The 14 base constructor arguments, for derived schemes that pass their own.
  BBMgr_Skip(u32 DevBlocks, u32 ImgBlocks, u32 PagesPerBlock, u32 BlkBadMax, u32 MainSize,
             u32 SpareSize, FlashProgAPI* FlashApi, u8 DataWidth, u32 DieAreaStart,
             u32 DieImageStart, u32 DieAreaEnd, u32 DieImageEnd, u32 MaxUserSize,
             u32 BBMarkOffset);

  // The three-argument translation with start 0.
  void BlockNumTranslate(u32 logical, u32* phys) override;
  // min(m_img_blocks, m_dev_blocks - m_blk_bad_max).
  u32 NumBlocksProgGet() override;
  // The scheme's NumBlocksProgGet.
  u32 NumBlocksReadGet() override;
  ~BBMgr_Skip() override;
  // Slot 43: the n-th good block counted from `start` on every socket, active
  // or not; a result past the device end raises error 40.
  virtual void BlockNumTranslate(u32 logical, u32* phys, u32 start);
};
