// Scheme 185 "MTK WCT/SE2/CS5 Style V306": the MTK WCT layout (MtkWct.h) with
// a B-image (attribute 0x80) as last code partition after which a U-image
// may stand earlier, FDM 5 partitions rotated by one block (0x40), partition
// block tables also for 0x40 (F = 1), ex-headers patched per page from each
// block's own bytes, FS remap entries emptied at every new-devices call, and
// no debug lines.
#pragma once

#include "bbm/fsimage/MtkWct.h"

class BBMgr_MTK_WCT_V306 : public MtkWct {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_MTK_WCT_V306.cpp";
  static const Variant kVariant;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
  explicit BBMgr_MTK_WCT_V306(const BB_SCHEME_PARAMS& p) : MtkWct(p, kVariant) {}

  // The base's, then (FDM 5) the four sockets' FS remap entries refilled.
  void NewDevicesNotify() override;
};
