// Whole-device skip schemes that write one bad-block table block per socket:
// the first good block holds the table page (the same page in every page of the
// block), the image follows from the next good block on. "device blocks
// offset" can instead keep that many good blocks unused at the device start, in
// which case no table is written.
//
// Table page: a 13-byte signature, 00, FF FF, the count n + 1 (n = stored bad
// blocks) at byte 16, then each bad block as a little-endian 16-bit number from
// the layout's list offset; 0xFF to the page end.
#pragma once

#include "bbm/SkipFamily.h"

// What differs between the table schemes.
struct ModeTableLayout {
  const char* signature;  // 13 characters
  u32 list_offset;        // first list byte
  bool wide_count;        // byte 17 holds the count's high byte
};

class ModeTableSkip : public ReserveCheckedSkip {
 public:
  static constexpr const char* m_spec_func_offset = "device blocks offset";

  ModeTableSkip(const BB_SCHEME_PARAMS& p, const char* sourceFile, const ModeTableLayout& layout);

  // The base Initialize; the page buffers (first call); "device blocks offset"
  // (absent = 0; one that leaves no block for the image is refused).
  void Initialize() override;
  // min(m_img_blocks, avail) + table.
  u32 NumBlocksProgGet() override;
  // min(m_img_blocks, avail).
  u32 NumBlocksReadGet() override;
  using ReserveCheckedSkip::BlockNumTranslate;
  // The table block on the first good block; image block l on good block
  // l + offset + 1.
  void BlockNumTranslate(u32 logical, u32* phys) override;
  // The table block's pages from each socket's table page; else the image.
  int PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) override;
  // The base checks; then sockets that cannot hold the last image block are
  // failed and every socket's table page is built.
  int BadBlocksReadNotify() override;
  ~ModeTableSkip() override;

  // m_dev_blocks - offset - m_blk_bad_max.
  u32 Avail() const { return m_dev_blocks - m_dev_blocks_offset - m_blk_bad_max; }
  // 1 when the table is written (no offset).
  u32 Table() const { return m_dev_blocks_offset == 0 ? 1 : 0; }
  // Builds socket s's table page.
  void BuildTablePage(int s);

  u8* m_pTablePage[4] = {};
  u32 m_dev_blocks_offset = 0;

 private:
  const ModeTableLayout& m_layout;
};
