// Scheme 210 "Datalight FlashFX Pro 4.1": scheme 76's layout and block-map
// pages with a block status byte and two copies of the DclEccGenerate groups
// of the main area in the spare area of BMP page 0. The composite schemes
// build it through the registry for the range their record describes.
#pragma once

#include "bbm/fsimage/BBMgrDatalight_v3.h"

class BBMgrDatalight_v41 : public BBMgrDatalight_v3 {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgrDatalight_v41.cpp";

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
  explicit BBMgrDatalight_v41(const BB_SCHEME_PARAMS& p);

  // Scheme 76's, then the code positions and switches.
  void Initialize() override;
  // Scheme 76's page; BMP page 0 with the status byte and the groups.
  int PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) override;
  int BadBlocksReadNotify() override;
  ~BBMgrDatalight_v41() override;

  // The 3-byte group of a 512-byte chunk: bits 14-21, bits 6-13 and bits
  // 0-5 << 2 | 3 of DclEccGenerate.
  static void Group(const uchar* chunk, uchar* out);

  u16 m_ECC1StoreFrom = 12;
  u16 m_ECC2StoreFrom = 8;
  u16 m_BlockStatusPos = 7;
  u8 m_HardwareECC = 0;
  u8 m_HeaderECC = 1;
};
