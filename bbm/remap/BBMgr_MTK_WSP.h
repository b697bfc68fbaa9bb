// Scheme 148 "WSP NAND Training": the last "Bad Block Table Size" + 2 blocks
// are a reserve. Its two highest good blocks take the image's last two
// logical blocks (D - 1 on the higher, D - 2 on the next), the others replace
// bad user blocks from the bottom of the reserve up. Pages of those two
// blocks are the image's, patched per socket:
//   page 0: bytes 12-13 the next free reserve block (16 bits little-endian);
//   page 3: bytes 0 on the bit mask, bit b (byte b div 8, bit b mod 8) 0 for a
//           bad user block b;
//   pages 4 on: the list of bad user blocks, 16 bits little-endian each, 0xFF
//           behind them, main / 2 bytes of it per page from byte 0;
// and then the spare codes of the first 2,048 main bytes recomputed: per
// 256-byte chunk j two 11-bit parities, little-endian at spare bytes
// 16 (j div 2) + 8 + 4 (j mod 2) (P1) and the next two (P2).
#pragma once

#include "bbm/remap/RemapScheme.h"

class BBMgr_MTK_WSP : public RemapScheme {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_MTK_WSP.cpp";
  static constexpr const char* kOverflowText = "Bad block Table overflow : %d bad blocks on DUT%d \n";
  static constexpr const char* kMaskSizeText = "Bit Mask Table Size exceeds the page";
  static constexpr u32 ECC_CHUNK = 256;
  static constexpr u32 ECC_CHUNKS = 8;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
  explicit BBMgr_MTK_WSP(const BB_SCHEME_PARAMS& p);

  void Initialize() override;
  void BlockNumTranslate(u32 logical, u32* phys) override;
  u32 NumBlocksProgGet() override { return m_dev_blocks; }
  u32 NumBlocksReadGet() override { return m_dev_blocks; }
  u32 NumWordsProgPerPageGet(u32 block, u32 page) override;
  u32 NumWordsReadPerPageGet(u32 block, u32 page) override;
  int PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) override;
  int BadBlocksReadNotify() override;
  void NewImageDataNotify() override {}
  ~BBMgr_MTK_WSP() override;
  // Table blocks, replacements, bit mask and list of every socket; fails the
  // sockets whose replacements reach their table blocks. 1 when no socket remains.
  virtual int CalculateReplacementBlks();

  // The two parities of each 256-byte chunk of the first 2,048 main bytes.
  void UpdateECCLargeBlk(uchar* main, uchar* spare) const;
  // Parity of the bits of a 256-byte chunk whose address 8 byte + bit has
  // a bit of `mask` set (ecc1) or clear (ecc2).
  static u32 calculate_ecc1(const uchar* chunk, unsigned mask);
  static u32 calculate_ecc2(const uchar* chunk, unsigned mask);
  // P1 (bits 0-10) and P2 (bits 16-26) of one chunk.
  static u32 ChunkParities(const uchar* chunk);

  u32 RbaStart() const { return m_dev_blocks - m_usBBTSize - 2; }
  u32 UserBlocks() const { return m_img_blocks > m_usBBTSize + 2 ? m_img_blocks - (m_usBBTSize + 2) : 0; }
  // Pages 4 to 3 + N carry the list.
  u32 ListPages() const;

  u32 m_usBBTSize = 0;
  u32 m_usBitMaskSize = 0;
  uchar* m_pBBTable[4] = {};
  uchar* m_pBitMask[4] = {};
  uchar* m_pPage[4] = {};
  u32 m_tableBlk[4][2] = {};
  u32 m_nextFree[4] = {};
  u8 m_overflow = 0;  // sockets failed for their replacements
};
