// Test support for the DPS schemes 134 and 177: a DPS area as an image
// carries it.
#pragma once

#include <cstring>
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

constexpr u32 kMx51Page = 4320;

// A 1,024-block image of 4,096 + 224-byte pages, 2 per block, 0x5A: its DPS
// area at block 1020 with `entries`, page 0 of `table_block` beginning `signature`.
inline std::vector<u8> mx51_image(const std::vector<DpsEntry>& entries, u32 table_block = 12,
                                  const char* signature = "BADT") {
  std::vector<u8> img(std::size_t(1024) * 2 * kMx51Page, 0x5A);
  std::memset(img.data() + std::size_t(1020) * 2 * kMx51Page, 0, 4 * kMx51Page);
  put_dps(img.data() + std::size_t(1020) * 2 * kMx51Page, entries, 26);
  std::memcpy(img.data() + std::size_t(table_block) * 2 * kMx51Page, signature, 4);
  return img;
}

}  // namespace dps_test
