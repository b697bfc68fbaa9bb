// Scheme 111 "Samsung PocketMory Filesystem": seven PocketMory partitions from
// special features, 1, 2 or 4 banks, per socket a block map with replacements
// from the VFS reserved area for the paired partitions 4 and 7, and per socket
// and bank a 2,012-byte VFL context written into page 0 of the bank's context
// block. Every page it builds carries a 53-bit BCH parity per 512 bytes in the
// spare area; image pages of all FF are not programmed.
//
// VFL context (little-endian): 0 bank; 4 ten LE16 X + k (X = S7 / planes);
// 24..133 FF; 134 0; 136 FFFFFFFF; 140 context index; 144 bad blocks counted;
// 146, 148 0; 150 the count (two planes: count - count / 2); 152 800 LE16
// replacement entries (entry i: the block reserved block S6 + i replaces, or
// FFFF for a bad reserved block); 1752 256-byte bitmap (clear bit: a bad group
// of eight blocks); 2008 the four context-block status bytes (0 good, 1 bad).
//
// A replacement from the reserved area, or the context block's move, can land
// on a block that is in the program set as its own image block: on that
// socket the moved block keeps the physical block and the image block it
// displaces gets no data, so no physical block holds two image blocks. A
// programmed block left on a factory-bad block (a bad reserved or context
// block) gets no data on that socket either.
#pragma once

#include <vector>

#include "bbm/remap/RemapScheme.h"

class BBMgr_SAMSUNG_Pocketmory : public RemapScheme {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_SAM_PocketMory.cpp";
  static constexpr u32 PARTS = 7;
  static constexpr u32 CONTEXT_BYTES = 2012;
  static constexpr u32 LIST_ENTRIES = 800;
  static constexpr u32 STATUS_PAGE = 126;
  static constexpr u32 UNMAPPED = 0xFFFFFFFFu;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
  explicit BBMgr_SAMSUNG_Pocketmory(const BB_SCHEME_PARAMS& p);
  ~BBMgr_SAMSUNG_Pocketmory() override;

  // The 28 mandatory features, banks and planes, the program set and the
  // buffers. Refused (553): an End beyond the device, partitions out of order,
  // overlapping or longer than they are, a reserved area over 800 blocks, a
  // context partition over 8 blocks, banks that would run past the map, and
  // pages other than 2,048 + 64 or 4,096 + 104 bytes or more.
  void Initialize() override;
  void BlockNumTranslate(u32 logical, u32* out) override;
  u32 NumBlocksProgGet() override { return m_img_blocks; }
  u32 NumBlocksReadGet() override { return m_img_blocks; }
  // The base checks, a bad first block of a bank, then the maps and contexts;
  // 1 when no socket is left.
  int BadBlocksReadNotify() override;
  int PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) override;

  // The spare area of a page the scheme builds: markers, the BCH parity of
  // each 512-byte main chunk, then of spare bytes 4..47 (4..87), and its copy.
  void MakeSpareData(const uchar* data, uchar* spare, int flag) const;
  // The 7-byte BCH parity of `length` bytes (g = 0x3CF650C4FC8BFD, MSB first).
  static void enc_reg(u32 length, const uchar* data, uchar* parity);
  // 1 when `block` is not in socket s's bad-block list.
  int CheckInitialBad(u32 block, int s) const;

  // ---- state
  u32 m_S[PARTS + 1] = {}, m_E[PARTS + 1] = {}, m_N[PARTS + 1] = {}, m_O[PARTS + 1] = {};  // 1-based
  u32 m_dwPad[PARTS + 1] = {};
  u32 m_dwTotBankNum = 1;
  u32 m_Planes = 1;
  u32 m_Dc = 0;
  u32 m_Bd[4] = {}, m_Bi[4] = {};
  u32* m_pBlockMap[4] = {};
  u8* m_pPage[4] = {};
  u8* m_pBlank = nullptr;
  u8* m_pCtx[4][4] = {};  // socket, bank
  // Per socket and logical block: 1 when the block gets no data there (a
  // moved block took its physical block, or that block is bad).
  std::vector<u8> m_displaced[4];

 private:
  bool Bad(int s, u32 block) const { return CheckInitialBad(block, s) == 0; }
  // Builds every socket's contexts; false for a socket whose replacement list overflowed.
  void MakeVFLCxtLs(bool overflow[4]);
  int MapBlocks();
  // Maps partition 4 or 7 (start S, pairs while b <= S + N) of socket s, bank j.
  bool MapPairs(int s, u32 j, u32 S, u32 N);
  // Good pairs of partition 3 from its start; false when too few.
  bool MapPartition3(int s, u32 j);
  bool FailSocket(int s, const char* format);
  // Marks socket s's programmed blocks whose physical block a moved block
  // holds or is bad on s.
  void MarkDisplaced(int s);
  u32 BankBlocks() const { return m_dev_blocks / m_dwTotBankNum; }
};
