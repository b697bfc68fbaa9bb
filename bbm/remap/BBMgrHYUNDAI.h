// Scheme 218 "HYUNDAI": the RBA holds (D div 1024) x 20 blocks below the last
// two blocks, which carry the tables (logical and physical D - 2 and D - 1).
// Every block is a logical block; the RBA's leave the program set.
//
// Table page (page 0 of both table blocks), 0xFF but for: 81 7E, the count
// (low 16 bits, little-endian), then per entry below D - 2 the bad block and
// its replacement (0 when none), 16 bits little-endian each; spare bytes 6-8
// the inverted 3-byte Hamming code of main bytes 0-511.
#pragma once

#include "bbm/remap/RbaFamily.h"

class BBMgrHYUNDAI : public RbaMember {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgrHYUNDAI.cpp";
  static constexpr u32 SIGNATURE = 0x817E;
  static constexpr u32 SPARE_IMAGE = 64;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
  explicit BBMgrHYUNDAI(const BB_SCHEME_PARAMS& p) : RbaMember(p, SOURCE_FILE, "BBMgrHYUNDAI: dtor\n") {}

  void Initialize() override;
  u32 NumBlocksProgGet() override { return m_dev_blocks; }
  // Fails the sockets whose table blocks are bad or whose bad user blocks
  // outrun the RBA.
  int MapBlocks() override;
  void BMPBufferGenerate() override;
  // The Hamming code of main bytes 0-511 into spare-image bytes 6-8.
  void SetSpareAreaValues(const uchar* main, uchar* spare);
  // The 3-byte Hamming code of 512 bytes, every bit inverted (EccGen3 inverted).
  static void Calculate_ECC(const uchar* data, uchar* out);

  PageSource TableSource(u32 block, u32 page) override;
  bool Programmed(u32 l) const override { return l < m_usRBAStart || (l >= m_usBBTBlk && l < m_dev_blocks); }
};
