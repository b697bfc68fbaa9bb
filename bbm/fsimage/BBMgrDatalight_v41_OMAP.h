// Scheme 212 "FlashFX Pro 4.1 with OMAP": scheme 76's layout and block-map
// pages with spare byte 3 of BMP page 0 cleared; the controller's own code is
// expected from block m_OMAPECCBlockCnt on.
#pragma once

#include "bbm/fsimage/BBMgrDatalight_v3.h"

class BBMgrDatalight_v41_OMAP : public BBMgrDatalight_v3 {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgrDatalight_v41_OMAP.cpp";

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
  explicit BBMgrDatalight_v41_OMAP(const BB_SCHEME_PARAMS& p);

  void Initialize() override;
  int PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) override;
  int BadBlocksReadNotify() override;
  // 0 below m_OMAPECCBlockCnt, else 0x0F.
  int QueryExpOnChipECCState(int block) override;
  ~BBMgrDatalight_v41_OMAP() override;

  u16 m_ECCStoreFrom_Byte = 2;
  u32 m_OMAPECCBlockCnt = 4;
};
