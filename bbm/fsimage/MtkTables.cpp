// Table pieces of the MTK schemes.
#include "bbm/fsimage/MtkTables.h"

#include "bbm/SkipFamily.h"

namespace mtk {

using skip_family::GetLe32;
using skip_family::PutLe32;

void WriteBootBlockTable(u8* main, const u32* map, u32 bootSize) {
  for (u32 i = 0; i < kBootTableCopies; ++i) {
    u8* copy = main + kBootTableStride * i + kBootTableOffset;
    for (u32 j = 1; j <= kBootTableValues; ++j) {
      const u32 v = j < bootSize ? map[j] : 0;
      copy[2 * (j - 1)] = static_cast<u8>(v);
      copy[2 * (j - 1) + 1] = static_cast<u8>(v >> 8);
    }
  }
}

void WriteBlockTable(u8* main, const u32* map, u32 devBlocks, u32 first, u32 count) {
  for (u32 i = 0; i < count; ++i) {
    const u64 l = u64(first) + i;
    PutLe32(main + 4 * i, l < devBlocks ? map[l] : kUnmapped);
  }
}

RegionRecord RegionRecord::Parse(const u8* b) {
  RegionRecord r{};
  r.map_block_offset = GetLe32(b + 0);
  r.GroupNum = GetLe32(b + 4);
  r.PhysicalBlkNum = GetLe32(b + 8);
  r.DataBlknum = GetLe32(b + 12);
  r.RvdBlkStartAddr = GetLe32(b + 20);
  r.RvdBlkStartLogAddr = GetLe32(b + 24);
  r.mapping_table_size = GetLe32(b + 28);
  return r;
}

}  // namespace mtk
