// The HiFFS BBM map sector.
#include "bbm/remap/HiffsMapSector.h"

#include <cstring>

#include "bbm/SkipFamily.h"

namespace hiffs {

// Fills the 512-byte sector front to back and then sums what it has just written, so the sum has
// to come last.
u32 WriteMapSector(u8* sector, u32 sequence, u32 index, const u32* entries) {
  const u8 magic[4] = {0x0E, 0xC7, 0xB3, 0x5D};
  std::memcpy(sector, magic, 4);
  skip_family::PutLe32(sector + 4, sequence);
  skip_family::PutLe32(sector + 8, index);
  for (u32 i = 0; i < ENTRIES; ++i) skip_family::PutLe32(sector + 12 + 4 * i, entries[i]);
  // 12 + 480 + 16 bytes leave exactly bytes 508 to 511 for the sum.
  std::memset(sector + 12 + 4 * ENTRIES, 0x00, 16);
  u32 sum = 0;
  for (u32 at = 0; at < SECTOR_BYTES - 4; at += 4) sum += skip_family::GetLe32(sector + at);
  skip_family::PutLe32(sector + SECTOR_BYTES - 4, sum);
  return sum;
}

}  // namespace hiffs
