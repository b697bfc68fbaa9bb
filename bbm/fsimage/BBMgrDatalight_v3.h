// Scheme 76 "Datalight FlashFX Pro 3.0": the FlashFX 3.0 block-map family's
// reference member. The RBA is the top D x 24 / 1024 blocks whatever the job's
// bad-block maximum; its map marks bad RBA blocks, puts the BMP pair in the
// highest two adjacent free words and gives each bad user block the highest
// free RBA block left. Schemes 210 and 212 derive from it and add codes to
// the BMP spare area.
#pragma once

#include "bbm/fsimage/FlashFxBmp.h"

class BBMgrDatalight_v3 : public FlashFxBmpMgr {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgrDatalight_v3.cpp";

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
  explicit BBMgrDatalight_v3(const BB_SCHEME_PARAMS& p, const char* sourceFile = SOURCE_FILE);

  // R = D x 24 / 1024, the framework's initialisation, then the family's
  // layout with the special BB mark array and the size line.
  void Initialize() override;
  ~BBMgrDatalight_v3() override;
  // Per socket: the limit checks (a socket failed there, or without a BMP
  // pair, gets no replacements), the map and both copies.
  int BMPBufferGenerate() override;
  // Fills socket s's map, chooses its pair and replacements (searching from
  // the device top, or from below the pair); answers the pair's upper block.
  virtual u32 BlockMapGenerate(int s, u32* map, bool fromTop);

  // The field with its parity bit at `bit` (odd parity for type 1); a bit
  // outside the field raises 553 "parity bit location invalid".
  void InsertParityBit(u16& field, int type, int bit) const;
  void InsertParityBit(u32& field, int type, int bit) const;
  // The Hamming code of `count` bytes: bits 0-5 the column parities, bits
  // 6 + 2k / 7 + 2k the even / odd line parities of index bit k.
  static u32 DclEccGenerate(const uchar* data, u32 count);
};
