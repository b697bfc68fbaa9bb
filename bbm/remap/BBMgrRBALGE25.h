// Scheme 275 "RBALGE25" (and scheme 280 "RBALGE22", BBMgrRBALGE22.h): a fixed
// layout of user blocks 0 to 1975, table area 1976 to 1983 and RBA 1984 to the
// device end. Logical 1976 is the primary table (lowest good block of 1976 to
// 1982), logical 1977 the copy (highest good block above it up to 1983).
//
// Bad block information page (page 0 of both table blocks, big-endian):
//   0-3 signature 81 92 A5 A7, 4-7 dwBadBlkCnt, 8-11 dwReDirectBlkIdx,
//   12 + 8i {bad block, replacement} of the entries below the RBA, zero pairs
//   for the others, main area zero behind them; spare: per 512-byte sector i
//   bytes 16i to 16i + 8 0xFF, 16i + 9 to 16i + 15 the BCH GF(2^14) parity of
//   the sector and those nine bytes. Pages 1 on of both blocks: the blank page
//   (main zero, spare as above).
#pragma once

#include "bbm/remap/RbaFamily.h"

class BBMgrRBALGE25 : public RbaMember {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgrRBALGE25.cpp";
  static constexpr u32 SIGNATURE = 0x8192A5A7;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
  explicit BBMgrRBALGE25(const BB_SCHEME_PARAMS& p) : RbaMember(p, SOURCE_FILE, "BBMgrRBALGE25: dtor\n") {}

  // Layout 1976 / 1977 / 1984.
  void Initialize() override;
  // m_usUserBlkCnt + 2.
  u32 NumBlocksProgGet() override { return m_usUserBlkCnt + 2; }
  // A table area without two good blocks raises 553 ".".
  int MapBlocks() override;
  void BMPBufferGenerate() override;
  // The BCH code of each sector into the spare area of a page.
  void SetSpareAreaValues(uchar* main, uchar* spare);

  // Binary BCH over GF(2^14), t 4: the 7 parity bytes of 521 message bytes.
  // The parameters are the code's; any other set than 14, 4224, 4168, 4, 521,
  // 7 raises 553 and computes nothing.
  void nand_calculate_ecc_BRCM_bch(const uchar* message, uchar* parity, int fieldOrder, int codewordBits,
                                   int messageBits, int correctableBits, int messageBytes, int parityBytes);
  // The same code with the family's parameters.
  static void SectorParity(const uchar* message, uchar* parity);

  PageSource TableSource(u32 block, u32 page) override;
  bool Programmed(u32 l) const override { return l < m_usUserBlkCnt + 2; }

 protected:
  // The shared Initialize with a member's layout numbers.
  void InitializeLayout(u32 tableBlk, u32 rbaStart);
};
