// Table pieces the MTK schemes write into their pages and the region record
// they read from the image. Every value is little-endian.
//
// Boot block table (page 0 of block 0): eight copies, copy i at main offset
// 64i + 50: six LE16 values, value j (1 to 6) the physical block of logical
// block j when j < the boot partition's size, else 0. Bytes 64i + 62 and
// 64i + 63 are not touched.
//
// Block table entries (partition block tables): LE32 physical block of each
// logical block in turn; a logical block past the device is 0xFFFFFFFF.
//
// Region record: the first 48 bytes of a file-system region's first block,
// twelve LE32 words: 0 blocks in front of the region's map block(s), 1
// GroupNum, 2 PhysicalBlkNum (region entries behind the record, each physical
// block << 8 | group), 3 DataBlknum, 5 RvdBlkStartAddr, 6 RvdBlkStartLogAddr,
// 7 the mapping table size in bytes.
#pragma once

#include "lmtypes.h"

namespace mtk {

constexpr u32 kUnmapped = 0xFFFFFFFFu;
constexpr u32 kBootTableCopies = 8;
constexpr u32 kBootTableStride = 64;
constexpr u32 kBootTableOffset = 50;
constexpr u32 kBootTableValues = 6;

// Writes the boot block table into a page's main area from one socket's block
// map (`bootSize`: blocks of the boot partition).
void WriteBootBlockTable(u8* main, const u32* map, u32 bootSize);

// Writes `count` LE32 entries at `main`: the physical block of logical block
// first + i, or 0xFFFFFFFF where first + i >= `devBlocks`.
void WriteBlockTable(u8* main, const u32* map, u32 devBlocks, u32 first, u32 count);

// The region record as read from the image.
struct RegionRecord {
  static constexpr u32 kBytes = 48;
  u32 map_block_offset;  // word 0: blocks in front of the FS map block(s)
  u32 GroupNum;          // word 1
  u32 PhysicalBlkNum;    // word 2: region entries behind the record
  u32 DataBlknum;        // word 3
  u32 RvdBlkStartAddr;   // word 5: first reserve entry of every group
  u32 RvdBlkStartLogAddr;  // word 6
  u32 mapping_table_size;  // word 7: bytes

  // From the 48 record bytes (little-endian words).
  static RegionRecord Parse(const u8* bytes);
};

// Region entry e: physical block in bits 31 to 8, group in bits 7 to 0.
constexpr u32 EntryBlock(u32 entry) { return entry >> 8; }
constexpr u32 EntryGroup(u32 entry) { return entry & 0xFF; }

}  // namespace mtk
