// Scheme 238 "MTK Android Nand Writer 6516": scheme 1 plus one logical block,
// the re-mark block, on the last physical block of every socket. Its pages
// carry the re-mark text with a zero byte at the mark position, and its last
// page each socket's bad-block list (32-bit block numbers, most significant
// byte first). The pages are built in place in the image window.
#pragma once

#include "bbm/SkipFamily.h"

class BBMgr_MTK6516 : public ReserveCheckedSkip {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_MTK6516.cpp";
  static constexpr const char* kMarkPosFeature = "BB: mark position";
  // The re-mark text with its terminating zero: 41 bytes.
  static constexpr char MARK[41] = "RE-MARK BAD BLOCK MECHANISM IS ENABLED!!";

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
  explicit BBMgr_MTK6516(const BB_SCHEME_PARAMS& p) : ReserveCheckedSkip(p, SOURCE_FILE) {}

  // The base Initialize; the mark position; the list pages (first call); the
  // re-mark block joins the program set.
  void Initialize() override;
  using ReserveCheckedSkip::BlockNumTranslate;
  // min(m_img_blocks, m_dev_blocks - m_blk_bad_max) + 1.
  u32 NumBlocksProgGet() override;
  // The re-mark block's pages built in place; its last page per socket.
  int PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) override;
  // The base checks; a socket whose last image block would share the re-mark
  // block is failed; from now on the last page carries the lists.
  int BadBlocksReadNotify() override;
  int NeedBBMStyleErase() override { return 1; }
  ~BBMgr_MTK6516() override;
  // The re-mark block on the device's last block; else the skip rule.
  void BlockNumTranslate(u32 logical, u32* phys, u32 start) override;
  // Swaps the two bytes of every 16-bit pair below `count`.
  virtual void SwapBuff(u8* buffer, u32 count);

  u32 m_mark_block = 0;
  u8 m_bSetBBTable = 0;
  // In 16-bit units; 24 is its value for "BB: mark position" 0x0FFFFFFF.
  u32 m_mark_pos = 24;
  u8* m_table_buf[4] = {};
};
