// Scheme 193 "BCM Rererved Style": the RBA is the last (D div 1024) x 32
// blocks; the primary table is logical block RBA start - 32 (RBA start - 16
// for pages above 2,048 bytes) on the first good block from there upward, the
// copy logical RBA start - 1 on the first good block from there downward.
// Both are logical blocks inside the image's range; only their page 0 is the
// scheme's: the big-endian information page of scheme 275 with the pairs of
// the entries below the primary table block, and a BCH GF(2^13) parity per
// sector (of the sector and nine 0xFF bytes, four zero bits appended) at
// spare bytes 16i + 9 to 16i + 15.
#pragma once

#include "bbm/remap/RbaFamily.h"

class BBMgrRBA4BCM : public RbaMember {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgrRBA4BCM.cpp";
  static constexpr u32 SIGNATURE = 0x8192A5A7;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
  explicit BBMgrRBA4BCM(const BB_SCHEME_PARAMS& p) : RbaMember(p, SOURCE_FILE, "BBMgrRBA4BCM: dtor\n") {}

  void Initialize() override;
  u32 NumBlocksProgGet() override { return m_usRBAStart + 2; }
  // Fails the sockets whose table blocks or bad blocks cannot be served.
  int MapBlocks() override;
  void BMPBufferGenerate() override;
  void SetSpareAreaValues(uchar* main, uchar* spare);
  // Binary BCH over GF(2^13), t 4: 521 message bytes and four 0 bits give 52
  // parity bits, right-aligned in 7 bytes. Parameters other than 4224, 4172,
  // 4, 521, 7 raise 553.
  void CalculateECC(const uchar* message, uchar* parity, int codewordBits, int messageBits, int correctableBits,
                    int messageBytes, int parityBytes);
  static void SectorParity(const uchar* message, uchar* parity);

  PageSource TableSource(u32 block, u32 page) override;
  bool Programmed(u32 l) const override { return l < m_usRBAStart; }
};
