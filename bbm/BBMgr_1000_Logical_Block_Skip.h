// Scheme 21 "1000 Logical Block Skip": zones of 1,024 blocks with 1,000 logical
// blocks each (zone 0 one more); a socket with more than 22 bad blocks in one
// zone is failed at power-up.
#pragma once

#include "bbm/SkipFamily.h"

class BBMgr_1000_Logical_Block_Skip : public ZonedSkip {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_1000_Logical_Block_Skip.cpp";
  static constexpr u32 ZONE_BAD_MAX = 22;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
  // Reads "Bad Block Marker Offset": 1 proposes mark position 53 (2,048-word pages only).
  explicit BBMgr_1000_Logical_Block_Skip(const BB_SCHEME_PARAMS& p);

  // The base checks, then the zone check.
  int BadBlocksReadNotify() override;
  ~BBMgr_1000_Logical_Block_Skip() override;
};
