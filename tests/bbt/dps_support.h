// Test support for the DPS schemes 134 and 177: a DPS area as an image
// carries it.
#pragma once

#include <vector>

#include "bbm/BBMgr_Skip_DPS.h"
#include "bbm/SkipFamily.h"

namespace dps_test {

struct DpsEntry {
  u32 j, kind, block;
};

// Writes a DPS area (signature and entries) at `at`; `gap` as the page layout has it.
inline void put_dps(u8* at, const std::vector<DpsEntry>& entries, u32 gap) {
  at[0] = 0xB1;
  at[1] = 0xB1;
  at[2] = 0x0D;
  at[3] = 0x40;
  for (const auto& e : entries) {
    skip_family::PutLe32(at + BBMgr_Skip_DPS::EntryOffset(e.j, gap) + 4, e.kind);
    skip_family::PutLe32(at + BBMgr_Skip_DPS::EntryOffset(e.j, gap) + 8, e.block);
  }
}

}  // namespace dps_test
