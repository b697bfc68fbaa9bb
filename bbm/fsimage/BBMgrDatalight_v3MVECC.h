// Scheme 142 "FlashFX Pro 3.0 with MarvelECC": scheme 76's layout and
// block-map pages with the map built by the walk from the device top, and the
// 6-byte code of every 512 main bytes of each BMP copy at spare 40 + 6k.
#pragma once

#include "bbm/fsimage/FlashFxBmp.h"

class BBMgrDatalight_v3MVECC : public FlashFxBmpMgr {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgrDatalight_v3MVECC.cpp";

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
  explicit BBMgrDatalight_v3MVECC(const BB_SCHEME_PARAMS& p);

  // As scheme 76: R = D x 24 / 1024, the layout, mark array and size line.
  void Initialize() override;
  ~BBMgrDatalight_v3MVECC() override;
  // Per socket: the walk (a pair or replacement below D - R fails the
  // socket), the limit checks, both copies and their spare codes.
  int BMPBufferGenerate() override;

  // The code of one 512-byte sector read with `wordSize` bytes per word.
  static void ECC_Monahans_6BYTE(const uchar* sector, uchar* code, uchar wordSize);

  u32 m_LastBlk;
};
