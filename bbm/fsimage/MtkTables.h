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
// Partition list (partition table page, FOTA list page): ten entries at main
// offset 8 + 8i: LE32 physical block of the partition's first block, then a
// 4-character tag ("ENFB", "RESB") or the image's four bytes.
//
// FOTA super-block header page: the 31 characters
// "MTK_FOTA_SUPER_BLOCK_HEADER_V01" at 0, nothing else.
//
// FOTA space page: at 4 LE32 the code partition count - 2; partitions 3 to 12
// at 8 + 12(n - 3), 13 to 16 at 144 + 12(n - 13): {first physical block, last
// physical block, reserve end} for code partitions, else 12 zeros; 128 to
// 143 0xFF; 192 to 267 zeros; at 268 the sum of the 67 LE32 words at 0 to
// 267 (bytes 0 to 3 and 272 on are the image's).
//
// Region record: the first 48 bytes of a file-system region's first block,
// twelve LE32 words: 0 blocks in front of the region's map block(s), 1
// GroupNum, 2 PhysicalBlkNum (region entries behind the record, each physical
// block << 8 | group), 3 DataBlknum, 5 RvdBlkStartAddr, 6 RvdBlkStartLogAddr,
// 7 the mapping table size in bytes.
#pragma once

#include "bbm/BadBlockMgr.h"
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

constexpr u32 kPartitionListEntries = 10;
constexpr char kFotaHeader[] = "MTK_FOTA_SUPER_BLOCK_HEADER_V01";

// One partition list entry; tag null = the image's bytes stay.
struct ListEntry {
  u32 block;
  const char* tag;
};
void WritePartitionList(u8* main, const ListEntry (&entries)[kPartitionListEntries]);

void WriteFotaHeader(u8* main);

// One space page entry of partition n (index n - 1); `code` false = zeros.
struct SpaceEntry {
  bool code;
  u32 first;
  u32 last;
  u32 reserve_end;
};
void WriteFotaSpacePage(u8* main, u32 codePartitions, const SpaceEntry (&entries)[16]);

// The space page itself: LE32 `count` at 4, fourteen slots from 8 with the
// 16-byte `record` in front of the eleventh (at 128), zeros from 192 to 267
// and the sum of the 67 LE32 words at 268.
constexpr u32 kSpaceSlots = 14;
void WriteSpacePage(u8* main, u32 count, const SpaceEntry (&slots)[kSpaceSlots], const u8 (&record)[16]);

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

// Entries of a socket's bad-block list in [from, from + count) (a region's
// bad blocks).
u32 BadBlocksIn(const BadBlockMgr::BadBlkTable* list, u32 entries, u32 from, u32 count);

// Region entry e: physical block in bits 31 to 8, group in bits 7 to 0.
constexpr u32 EntryBlock(u32 entry) { return entry >> 8; }
constexpr u32 EntryGroup(u32 entry) { return entry & 0xFF; }

}  // namespace mtk
