// Table pieces of the MTK schemes.
#include "bbm/fsimage/MtkTables.h"

#include <cstring>

#include "bbm/SkipFamily.h"
#include "bbm/fsimage/MtkCodes.h"

namespace mtk {

using skip_family::GetLe32;
using skip_family::PutLe32;

void WriteBootBlockTable(u8* main, const u32* map, u32 bootSize) {
  for (u32 i = 0; i < kBootTableCopies; ++i) {
    u8* copy = main + kBootTableStride * i + kBootTableOffset;
    for (u32 j = 1; j <= kBootTableValues; ++j) {
      // Logical block 0 has no slot: value j lands at byte 2(j - 1), and only its low 16 bits are
      // stored, so block 0x0123 becomes 23 01.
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

void WritePartitionList(u8* main, const ListEntry (&entries)[kPartitionListEntries]) {
  for (u32 i = 0; i < kPartitionListEntries; ++i) {
    u8* at = main + 8 + 8 * i;
    PutLe32(at, entries[i].block);
    if (entries[i].tag) std::memcpy(at + 4, entries[i].tag, 4);
  }
}

// The length leaves out the terminating NUL, so byte 31 of the page stays as it was.
void WriteFotaHeader(u8* main) { std::memcpy(main, kFotaHeader, sizeof kFotaHeader - 1); }

void WriteFotaSpacePage(u8* main, u32 codePartitions, const SpaceEntry (&entries)[16]) {
  SpaceEntry slots[kSpaceSlots];
  // Slot 0 is partition 3, index 2 of `entries`; the count passed on needs `codePartitions` of at
  // least 2, or the subtraction wraps.
  for (u32 k = 0; k < kSpaceSlots; ++k) slots[k] = entries[k + 2];
  u8 record[16];
  std::memset(record, 0xFF, sizeof record);
  WriteSpacePage(main, codePartitions - 2, slots, record);
}

void WriteSpacePage(u8* main, u32 count, const SpaceEntry (&slots)[kSpaceSlots], const u8 (&record)[16]) {
  PutLe32(main + 4, count);
  for (u32 k = 0; k < kSpaceSlots; ++k) {
    // Ten slots fill bytes 8 to 127, the record takes 128 to 143, and slot 10 resumes at 144; slot
    // 13 ends at 191, where the zeros start.
    u8* at = main + (k < 10 ? 8 + 12 * k : 144 + 12 * (k - 10));
    const SpaceEntry& e = slots[k];
    PutLe32(at, e.code ? e.first : 0);
    PutLe32(at + 4, e.code ? e.last : 0);
    PutLe32(at + 8, e.code ? e.reserve_end : 0);
  }
  std::memcpy(main + 128, record, sizeof record);
  std::memset(main + 192, 0, 76);
  // The sum comes last because it covers the count, slots, record and zeros written above.
  PutLe32(main + 268, SumLe32(main, 67));
}

u32 BadBlocksIn(const BadBlockMgr::BadBlkTable* list, u32 entries, u32 from, u32 count) {
  u32 n = 0;
  // The difference is taken only when the block is not below `from`, so it cannot wrap, and no sum
  // `from + count` can overflow.
  for (u32 i = 0; i < entries; ++i) n += list[i].BadBlkNum >= from && list[i].BadBlkNum - from < count;
  return n;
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
