// The BBM map sector a HiFFS file system reads its bad-block remapping from:
// 512 bytes describing up to 120 blocks of a reserve at the device end.
#pragma once

#include "lmtypes.h"

namespace hiffs {

constexpr u32 SECTOR_BYTES = 512;
constexpr u32 ENTRIES = 120;
// Entry values.
constexpr u32 ENTRY_FREE = 0x00FFFFFF;
constexpr u32 ENTRY_MAP_BLOCK = 0x00FFFFFC;
constexpr u32 ENTRY_BAD = 0x00FFFFF9;
constexpr u32 ENTRY_NONE = 0xFFFFFFFF;  // past the end of the reserve

// Writes a whole sector at `sector`: 0E C7 B3 5D, the sequence number, the
// sector index, the 120 entries, 16 zero bytes and the sum of the 127
// little-endian words before it (all little-endian). Answers the sum.
u32 WriteMapSector(u8* sector, u32 sequence, u32 index, const u32* entries);

}  // namespace hiffs
