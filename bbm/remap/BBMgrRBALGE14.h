// Scheme 277 "RBALGE14": the table in physical block 0, user blocks from
// physical block 1 (logical m on physical m + 1), no table copy, the RBA from
// block 960 to the device end. Logical 0 to 958 are the image's blocks,
// logical 959 the table.
//
// Table (little-endian): A6 A5 92 81, dwBadBlkCnt, dwReDirectBlkIdx, then
// {bad block, replacement} of the entries below 960 and zero pairs for the
// others. Pages are 528-byte sectors (512 data bytes, a 16-byte spare chunk):
// table byte t lies at page byte 528 (t div 512) + t mod 512, every other
// data byte is zero; chunk bytes 0-5 are 0xFF, 6-15 the Reed-Solomon GF(2^10)
// parity of the sector's data and chunk bytes 0-5. Pages 1 on of block 0:
// the blank page (no table).
#pragma once

#include "bbm/remap/RbaFamily.h"

class BBMgrRBALGE14 : public RbaMember {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgrRBALGE14.cpp";
  static constexpr u32 SIGNATURE = 0x8192A5A6;
  static constexpr u32 RBA_START = 960;
  static constexpr u32 TABLE_BLK = 959;
  static constexpr u32 SECTOR_BYTES = 528;
  static constexpr u32 MARK_ARRAY_BYTES = 100;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
  explicit BBMgrRBALGE14(const BB_SCHEME_PARAMS& p) : RbaMember(p, SOURCE_FILE, "BBMgrRBALGE14: dtor\n") {}

  void Initialize() override;
  u32 NumBlocksProgGet() override { return m_usUserBlkCnt + 1; }
  // Its own list checks: block 0 is left to MapBlocks.
  int CheckLists() override;
  ~BBMgrRBALGE14() override;

  int MapBlocks() override;
  void BMPBufferGenerate() override;
  // Reed-Solomon (526, 518) over GF(2^10): the parity of a sector's 512 data
  // bytes and spare bytes 0-5 into spare bytes 6-15.
  static void Calculate_ECC(const uchar* data, uchar* spare);

  PageSource TableSource(u32 block, u32 page) override;
  bool Programmed(u32 l) const override { return l <= TABLE_BLK; }

  // The special mark array: built, but not handed to the engine.
  u16* m_pSpecialBBmark = nullptr;

 private:
  // Zero data, 0xFF chunks, `bytes` table bytes interleaved, each sector's code.
  void FillSectors(uchar* page, const uchar* table, u32 bytes) const;
  u32 Sectors() const { return (m_mainarea_sz_bytes + SECTOR - 1) / SECTOR; }
};
