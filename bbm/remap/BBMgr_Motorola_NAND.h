// Scheme 174 "Motorola NAND": a replacement pool of M + 5 blocks at the
// device end (M = the job's bad-block limit, P = D - M - 5 its first block).
// Bad user blocks take good pool blocks from the bottom up; the five table
// blocks NFI, BBT0, BBT1, BBM0 and BBM1 (logical B - 5 to B - 1, B = image
// blocks - M) take the top good blocks from the last block down.
//
// BBT pages (NFI, BBT0, BBT1): 2 bits per device block, 11 good, 00 bad;
// block b in byte (b div 4) mod main of page b div (4 main), bits 2 (b mod 4)
// and the next; on a 16-bit bus the big-endian word at 2 ((b div 4) mod main
// div 2), bits 2 (b mod 8). BBM pages (BBM0, BBM1): per device block the
// 16-bit pool index of its replacement (0xFFFF none) at byte (2b) mod main of
// page b div (main / 2), little-endian (big-endian word on a 16-bit bus).
// Spare area 0xFF but for the 3-byte Hamming code of each 512-byte sector
// from byte 40 on; page 0 of each table block: spare byte 1 = 0x00 and the
// block's marker in the page's last four bytes. Pages after the table pages:
// all 0xFF.
#pragma once

#include "bbm/remap/RemapScheme.h"

class BBMgr_Motorola_NAND : public RemapScheme {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_Motorola_NAND.cpp";
  static constexpr u32 TABLE_BLOCKS = 5;
  static constexpr u32 MARK_CODES = 64;
  static constexpr u32 CODE_OFFSET = 40;  // first spare byte of the Hamming codes
  static const char NFI_MARKER[5];
  static const char BBT0_MARKER[5];
  static const char BBT1_MARKER[5];
  static const char BBM0_MARKER[5];
  static const char BBM1_MARKER[5];
  static constexpr const char* kMarkOffsetText = "Bad Block Marker Offset exceeds the mark array";

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
  explicit BBMgr_Motorola_NAND(const BB_SCHEME_PARAMS& p) : RemapScheme(p, 0) {}

  // Buffers, the mark array and the program set of logical blocks past B.
  void Initialize() override;
  void BlockNumTranslate(u32 logical, u32* phys) override;
  // min(image blocks, D - M).
  u32 NumBlocksProgGet() override;
  u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
  int PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) override;
  // The framework's checks; then the table blocks join the program set, the
  // last M blocks the erase set (and leave the program set), and both tables
  // are built. One BlockFlagsApply in every case.
  int BadBlocksReadNotify() override;
  int HasSpecialBBmark() override { return 1; }
  u16* GetSpecialBBmark() override { return m_pSpecialBBmark; }
  ~BBMgr_Motorola_NAND() override;

  virtual void MapTableGenerate();
  virtual u32 FindReplacement(u32 block, u16 index, int socket);
  virtual void UPDATE_BBT(u32 block, uchar* table);
  virtual void UPDATE_BBM(u32 block, uchar* table, u32 replacement);
  virtual void InsertTableMarker(u32 logical, uchar* page);

  // The 3-byte code of 512 bytes: for every 1 bit at byte i (i XOR 1 when
  // width is 2) and bit b, A = 8 i + b: out[0] ^= ~A, out[1] ^= A, out[2] ^=
  // (A bits 8-11 in the high nibble, their complement in the low nibble).
  static void ECC_Hamming_3BYTE(const uchar* data, uchar* out, uchar width);

  u32 PoolStart() const { return m_dev_blocks - m_blk_bad_max - TABLE_BLOCKS; }
  u32 TableBase() const { return m_img_blocks - m_blk_bad_max; }  // B
  // The (t + 1)-th unlisted block of socket s counted down from the last block.
  u32 TableBlock(int s, u32 t) const;

  uchar* m_pBlankPage = nullptr;
  u32 m_bbt_pages = 0;
  u32 m_bbm_pages = 0;
  u32 m_marker_len = 4;
  uchar* m_pBBT[4] = {};
  uchar* m_pBBM[4] = {};
  u16* m_pSpecialBBmark = nullptr;

 private:
  // The Hamming codes of one table page into its spare area.
  void SetPageCodes(uchar* page) const;
};
