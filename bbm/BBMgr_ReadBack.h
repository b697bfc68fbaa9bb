// Scheme 140 "BBM_ReadBack": for jobs that read a device into the image. A
// window of chip blocks is read, at the same block numbers in the image or moved
// down to image block 0; blocks bad on some socket are left out unless told
// otherwise; the factory mark test can be replaced by one chosen spare position.
#pragma once

#include "bbm/BadBlockMgr.h"

class BBMgr_ReadBack : public BadBlockMgr {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_ReadBack.cpp";
  static constexpr const char* kReadBad = "BBM RB: Read Bad Blocks";
  static constexpr const char* kMove = "BBM RB: Move Read Blocks";
  static constexpr const char* kFrom = "BBM RB: Read Chip Blocks From";
  static constexpr const char* kTotal = "BBM RB: Total Read Blocks";
  static constexpr const char* kStyle = "BBM RB: BB Mark Style";
  static constexpr const char* kLocation = "BBM RB: BB Mark Location";

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
  explicit BBMgr_ReadBack(const BB_SCHEME_PARAMS& p);

  // Banner, base Initialize, the window and mark settings, the summary.
  void Initialize() override;
  // b (+ from when moving) on every socket; 0 on a socket where the chip block
  // is bad, unless bad blocks are read.
  void BlockNumTranslate(u32 logical, u32* phys) override;
  // m_rb_total when moving, else min(m_dev_blocks, m_img_blocks).
  u32 NumBlocksProgGet() override;
  u32 NumBlocksReadGet() override;
  // The read pointer for all sockets (null = page skipped everywhere).
  int PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) override;
  // The image page of `block`; null outside the window or on a bad chip block.
  int PageDataGetRead(u32 block, u32 page, uchar*& data, ImagePageInfo& info) override;
  // No socket is failed for its bad blocks.
  int BadBlocksReadNotify() override;
  int HasSpecialBBmark() override { return m_rb_default_mark ? 0 : 1; }
  u16* GetSpecialBBmark() override { return m_rb_mark_array; }
  ~BBMgr_ReadBack() override;

  // The chip block that image block b reads.
  u32 ChipBlock(u32 b) const { return m_rb_move ? b + m_rb_from : b; }
  // True when `block` is in socket s's stored bad-block list.
  bool IsListedBad(int s, u32 block) const;

  u8 m_rb_read_bad = 0;
  u8 m_rb_move = 0;
  u32 m_rb_from = 0;
  u32 m_rb_total;
  u8 m_rb_default_mark = 1;
  u16* m_rb_mark_array = nullptr;
};
