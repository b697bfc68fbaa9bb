// Scheme 84 "Skip with DPS": scheme 1's skipping, except that the last four
// logical blocks go to the four highest good blocks of each socket. Page 0 of
// each of those blocks is a DPS block: its block numbers are translated for the
// socket and its chunk codes computed anew.
//
// DPS block (page 0 of a 2,048 + 64-byte page: four chunks of 512 data bytes,
// each followed by its 16 spare bytes): signature 0x400DB1B1 at byte 0, a block
// number at 52, the socket's bad-block count at 68, 16 entries of 48 bytes at
// 96 + 48 j (j < 9) or 112 + 48 j (j >= 9) whose block number is at entry + 8;
// each chunk's 3-byte code at chunk bytes 518 to 520.
#pragma once

#include "bbm/SkipFamily.h"

class BBMgr_Skip_DPS : public SkipCopyBase {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_Skip_DPS.cpp";
  static constexpr u32 MARK_ENTRIES = 56;
  static constexpr u32 DPS_BLOCKS = 4;
  static constexpr u32 PAGE_MAIN = 2048;
  static constexpr u32 PAGE_SPARE = 64;
  static constexpr u32 CHUNK = 528;
  static constexpr u32 BLOCK_FIELD = 52;
  static constexpr u32 COUNT_FIELD = 68;
  static constexpr u32 ENTRIES = 16;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
  explicit BBMgr_Skip_DPS(const BB_SCHEME_PARAMS& p) : SkipCopyBase(p, 0, SOURCE_FILE) {}

  // The base Initialize; the mark array and the page copies (first call).
  // Pages other than 2,048 + 64 bytes on an 8-bit bus are refused (553).
  void Initialize() override;
  // NumBlocksProgGet() - 4: the DPS blocks are not read back.
  u32 NumBlocksReadGet() override;
  using SkipCopyBase::BlockNumTranslate;
  // The skip rule, but the last four logical blocks on the four highest good blocks.
  void BlockNumTranslate(u32 logical, u32* phys, u32 start) override;
  // Page 0 of the last four logical blocks: each socket's patched copy.
  int PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) override;
  int HasSpecialBBmark() override { return 1; }
  u16* GetSpecialBBmark() override { return m_pSpecialBBmark; }
  ~BBMgr_Skip_DPS() override;

  // Rewrites the DPS block in `page` (2,112 bytes) for a socket whose stored
  // bad blocks are `list` (ascending, `count` entries) on a device of
  // `devBlocks` blocks, and recomputes the four chunk codes.
  static void PatchDpsPage(u8* page, const BadBlkTable* list, u32 count, u32 devBlocks);
  // Byte offset of entry j's block number.
  static constexpr u32 EntryBlockOffset(u32 j) { return (j < 9 ? 96 + 48 * j : 112 + 48 * j) + 8; }
  // Byte offset of entry j in a page whose chunks put `gap` bytes of code
  // after the first 512 data bytes (16 here); its kind lies at + 4, its block
  // number at + 8.
  static constexpr u32 EntryOffset(u32 j, u32 gap) { return 96 + 48 * j + (j < 9 ? 0 : gap); }
  static constexpr u32 ENTRY_KIND = 4;
  static constexpr u32 ENTRY_BLOCK = 8;
  static constexpr u32 SIGNATURE = 0x400DB1B1u;
  // Position-parity code over 256 16-bit words, all bits inverted (bits 0-23).
  static u32 make_ecc_256word(const u16* words);

  u8* m_pDPSPage[4] = {};
  u16* m_pSpecialBBmark = nullptr;
};
