// Scheme 141 "TI X-Loader and FFX3.0": two boot images at fixed block ranges,
// each skipping its bad blocks into the unprogrammed padding behind it, then
// the FlashFX region from m_FFXPtnStart to the device end with the FlashFX 3.0
// RBA and BMP pair at its top. The map is the walk from the device top; the
// header's RBA fields and the map words count from the region's first block.
#pragma once

#include "bbm/fsimage/FlashFxBmp.h"

class BBMgr_TI_XL_FFX3 : public FlashFxBmpMgr {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_TI_XL_FFX3.cpp";

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
  explicit BBMgr_TI_XL_FFX3(const BB_SCHEME_PARAMS& p);

  // The framework's initialisation (the job's bad-block maximum), the region
  // features and their checks, the per-socket maps, the padding out of the
  // program set, then the family's layout.
  void Initialize() override;
  // Below the FlashFX region through the socket's map, else the family's rule.
  void BlockNumTranslate(u32 logical, u32* phys) override;
  // The framework checks, the per-socket padding checks, then MapBlocks and
  // BMPBufferGenerate.
  int BadBlocksReadNotify() override;
  int HasSpecialBBmark() override { return 0; }
  u16* GetSpecialBBmark() override { return nullptr; }
  ~BBMgr_TI_XL_FFX3() override;
  // Per socket: the walk with region-relative words, the limit checks and
  // both copies with the region's header.
  int BMPBufferGenerate() override;
  // Fills every socket's map of the blocks below the FlashFX region.
  void MapBlocks();

  // The region's reserve: (D - F) x 3 / 128.
  u32 RegionReserve() const { return (m_dev_blocks - m_FFXPtnStart) * 3 / 128; }

  u32* m_pPtnBlkMap[4] = {};
  u32 m_1stPtnPadding = 0;
  u32 m_2ndPtnPadding = 0;
  u32 m_1stPtnStart = 0;
  u32 m_2ndPtnStart = 53;
  u32 m_FFXPtnStart = 165;
  u32 m_1stPtnSize = 52;
  u32 m_2ndPtnSize = 56;
  const char* m_1stPtnStartName;
  const char* m_2ndPtnStartName;
  const char* m_FFXPtnStartName;
  const char* m_1stPtnSizeName;
  const char* m_2ndPtnSizeName;
  u32 m_LastBlk;
};
