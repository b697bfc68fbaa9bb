// The ICERA boot-area layout shared by schemes 152 ("BBM ICERA") and 240
// ("BBM ICERA 4bit ECC"): header copies in blocks 0 .. H - 1, then the boot
// code copies, spare blocks and up to five file-system partitions. Page 0 of
// each header copy is a per-socket header (where the boot copies lie on that
// socket), page 1 a per-socket bitmap (bit b mod 8 of byte b / 8 = 1 for a bad
// block b); power-up can read the bitmaps back instead of scanning marks. The
// two schemes differ only in the code of each 528-byte fragment j of those
// pages, kept at spare bytes 16j + 8 on (SpareCode, SpareCodesMatch).
//
// Header page (little-endian words): 0 CalculateChecksumI4 of bytes 4..59,
// 16 the device blocks, 20 the copy number h, 24 + 4k the socket's block of
// the first block of boot copy k (k = 0..3), 56 that of the last block of boot
// copy 3; every other byte (main and spare) the image's.
#pragma once

#include "bbm/BadBlockMgr.h"

class IceraBootArea : public BadBlockMgr {
 public:
  static constexpr u32 FS_PARTITIONS = 5;
  static constexpr u32 FRAGMENTS = 4;
  static constexpr u32 FRAGMENT_BYTES = 528;
  static constexpr u32 HEADER_BOOT_COPIES = 4;

  // `className` names the scheme in its trace lines and errors.
  IceraBootArea(const BB_SCHEME_PARAMS& p, const char* className, const char* sourceFile);
  ~IceraBootArea() override;

  void Initialize() override;
  // Header blocks at their own numbers; the boot area skipped from the end of
  // the header area; the file system skipped from its partition's start.
  void BlockNumTranslate(u32 logical, u32* out) override;
  // min(m_img_blocks, m_dev_blocks - m_blk_bad_max).
  u32 NumBlocksProgGet() override;
  u32 NumBlocksReadGet() override;
  // The room of each area on each socket.
  int BadBlocksReadNotify() override;
  // Pages 0 and 1 of the header copies: each socket's header and bitmap.
  int PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) override;
  int BBMDisturbBlankCheck() override;
  int BB_QueryStyle() override;
  int BB_InitialHandleBBMark() override;
  int BB_TableGetNumPages() override;
  int BB_TableQueryPage(int i, int& block, int& page) override;
  // The bitmap page of header copy i: its codes checked, its bits collected.
  int BB_TableAnalyzeResult(int i, u16** pages) override;
  int BB_GetBadBlockInfo(uchar* info) override;

  // Partition i (0..4) of the file system holding `block`; -1 when none does.
  int FindFSPartition(u32 block);

  // The ICERA 32-bit checksum of the whole 4-byte groups of `data`: each
  // group b0 b1 b2 b3 adds b1 * 65,536 + b0 * 256 + b2; the sum is folded to
  // 16 bits by OR and complemented.
  static u32 CalculateChecksumI4(const uchar* data, int length);
  // The 2-byte fragment code of scheme 152.
  static u16 mphalnand_ECCCalculate(const uchar* data, u32 length);

  // Offset of fragment j's code field in the page.
  u32 CodeOffset(u32 j) const { return m_mainarea_sz_bytes + 16 * j + 8; }

  u32 m_RBAStart = 0, m_RBABlocks = 0, m_UBAStart = 0, m_UBABlocks = 0;
  i32 m_LastTablePage = -1;
  uchar* m_BadBlockInfo_p = nullptr;
  u32 m_dwNumHeaderCpy = 4;
  u32 m_dwMaxBBallowedWithinHeaderArea = 0;
  u32 m_dwBootCodeBlocks = 1;
  u32 m_dwBootCodeCopies = 4;
  u32 m_dwImageFSStartBlock = 16;
  u32 m_FSStart[FS_PARTITIONS] = {};
  u32 m_FSBlocks[FS_PARTITIONS] = {};
  i32 m_FSMaxBB[FS_PARTITIONS] = {};
  u32 m_BootSpare = 0;
  uchar* m_pHeaderPage[4] = {};
  uchar* m_pBitmapPage[4] = {};
  uchar* m_pCodedPage[4] = {};

 protected:
  // Writes the code fields of the four fragments of `page`, fragment 0 first.
  virtual void SpareCode(uchar* page) = 0;
  // True when the code fields of `page` (as read, in 8-bit form) are those
  // the writer gives it; `scratch` is a page buffer. Posts the scheme's debug
  // lines of a mismatch.
  virtual bool SpareCodesMatch(uchar* page, uchar* scratch, int index, int s) = 0;

  const char* m_class_name;
  const char* m_source_file;

 private:
  void ReadLayout();
  void ProgramSet();
  void BuildHeader(int s, u32 h, const uchar* image);
  void BuildBitmap(int s);
  bool FailSocket(int s, const char* text);
  u32 StoredBad(int s) const;
};
