// Scheme 201 "Monahans with AtmelECC": the NR relocation table with two 3-byte
// Hamming codes per 512-byte sector at spare 40 + 6k.
#pragma once

#include "bbm/remap/NrRelocation.h"

// The inverted 3-byte line and column parities of 256 bytes: code[0] = P(10,1)
// P(10,0) .. P(7,0), code[1] = P(6,1) .. P(3,0), code[2] = P(2,1) .. P(0,0) 1 1
// (bit 7 down), P(p, v) the parity of the bits whose address 8i + c has bit p
// equal to v. All-0x00 or all-0xFF bytes give FF FF FF.
void Compute256(const unsigned char* data, unsigned char* code);
// Swaps the bytes of every pair of a 256-byte block in place.
void Byte256Swap(unsigned char* block);
// Compute256 of each pair-swapped 256-byte half of a sector: code[0..2] the
// first half, code[3..5] the second.
void ECC_Monahans_2_3BByte(const unsigned char* sector, unsigned char* code);

class BBMgr_Monahans_AtmelECC : public NrRelocationMgr {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_Monahans_AtmelECC.cpp";
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
  explicit BBMgr_Monahans_AtmelECC(const BB_SCHEME_PARAMS& p);

  // On a 16-bit bus the codes are stored in byte order (not pair-swapped).
  u8 m_bEccByteSwap;

 protected:
  // The family's features, then "ECC Byte Swap Enable".
  void ReadPoolFeatures() override;
  void StoreSpareCode(uchar* page) override;
};
