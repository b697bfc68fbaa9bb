// Scheme 39 "Skip PalmOne": scheme 1's skipping; page 15 of the first image
// block carries each socket's factory bad-block list between two signature
// words, with a CRC in the spare area. Sockets with three or more of blocks 0
// to 3 bad are failed.
#pragma once

#include "bbm/SkipFamily.h"

class BBMgr_Skip_PalmOne : public SkipCopyBase {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_Skip_PalmOne.cpp";
  static constexpr u32 LIST_PAGE = 15;
  static constexpr u32 EARLY_BLOCKS = 4;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
  explicit BBMgr_Skip_PalmOne(const BB_SCHEME_PARAMS& p) : SkipCopyBase(p, 0, SOURCE_FILE) {}

  // Buffers (first call), signatures, the CRC position, then the base Initialize.
  void Initialize() override;
  // Page 15 of logical block 0: the socket's list page; else the image page.
  int PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) override;
  // The base checks, then MapBlocks; 1 when a failure left no socket.
  int BadBlocksReadNotify() override;
  ~BBMgr_Skip_PalmOne() override;

  // Copies each socket's stored list and fails sockets with early bad blocks;
  // 1 when a failure left no socket.
  int MapBlocks();
  // Builds socket s's list page into m_pBBPage[s].
  void BuildListPage(int s);

  // The CRC of the list page over crc32_msb_table, without the 32 trailing
  // zero bits of the standard value.
  static u32 calc_crc(const uchar* buf, int n);

  u8* m_pBadBlkHi[4] = {};
  u8* m_pBadBlkLo[4] = {};
  u32* m_pBadBlkWords[4] = {};
  u32 m_StartMagic = 0;
  u32 m_EndMagic = 0;
  u8* m_pBBPage[4] = {};
  u32 m_BBPageCount[4] = {};
};

// Reverse the byte order of a 16- or 32-bit value.
u16 EndianSwap(u16 v);
u32 EndianSwap(u32 v);
