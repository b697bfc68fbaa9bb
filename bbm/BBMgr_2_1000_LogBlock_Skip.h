// Scheme 54 "1000 Logical Block Skip 2.0": zones of 1,024 blocks with exactly
// 1,000 logical blocks each. A zone with more than 24 bad blocks would push its
// last logical blocks onto the next zone's; such a socket is failed at power-up.
#pragma once

#include "bbm/SkipFamily.h"

class BBMgr_2_1000_LogBlock_Skip : public ZonedSkip {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_2_1000_LogBlock_Skip.cpp";

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
  explicit BBMgr_2_1000_LogBlock_Skip(const BB_SCHEME_PARAMS& p) : ZonedSkip(p, 0, SOURCE_FILE) {}

  // The base checks, then every zone's last logical block must stay in its zone.
  int BadBlocksReadNotify() override;
  ~BBMgr_2_1000_LogBlock_Skip() override;
};
