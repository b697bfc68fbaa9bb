// The partition control (PCB) pages of the Samsung GBBM2 family: the
// "ULOCKPCH" / "LOCKPCHD" signature pages, the unlocked and locked maps of
// bad blocks and their replacements, the spare-area rules of each page size
// and the 2,048-byte page assembly from 512-byte sectors and 16-byte spare
// pieces. Every scheme of the family builds its pages from these pieces.
#pragma once

#include "bbm/BadBlockMgr.h"
#include "lmtypes.h"

namespace gbbm2 {

// PCB page numbers (the `special_block` of the spare rules).
enum PcbPage : u8 {
  PCB_UNLOCK_SIGNATURE = 0,  // "ULOCKPCH", names PCB block 1
  PCB_PAGE_1 = 1,            // blank in the base layout
  PCB_LOCK_SIGNATURE = 2,    // "LOCKPCHD", names PCB block 2
  PCB_UNLOCKED_MAP = 3,
  PCB_LOCKED_MAP = 4,
  PCB_PAGE_5 = 5,  // GBBM 2.2: a second "ULOCKPCH" page or an empty map
  PCB_PAGE_6 = 6,  // GBBM 2.2: the EPIA page
};
constexpr u32 PCB_PAGES = 5;
// Most PCB pages a scheme of the family keeps per socket.
constexpr u32 PCB_PAGES_MAX = 7;
// Map entries a socket may have: 4 header bytes + 127 entries of 4 bytes = 512.
constexpr u32 MAP_ENTRIES_MAX = 127;

// The 2,048-byte page layout: four 512-byte sectors, then four 16-byte spare
// pieces from byte 2,048.
constexpr u32 SECTOR_BYTES = 512;
constexpr u32 SECTORS = 4;
constexpr u32 SPARE_PIECE_AT = 2048;
constexpr u32 SPARE_PIECE_BYTES = 16;
// Bytes a page needs for that layout.
constexpr u32 ASSEMBLED_BYTES = SPARE_PIECE_AT + SECTORS * SPARE_PIECE_BYTES;

extern const char kUnlockSignature[9];  // "ULOCKPCH"
extern const char kLockSignature[9];    // "LOCKPCHD"

inline void PutLe16(u8* p, u32 v) {
  p[0] = static_cast<u8>(v);
  p[1] = static_cast<u8>(v >> 8);
}

// Signature page bytes 0-19: the 8 signature characters, 01 00, the low 16
// bits of `block` little-endian, eight 00. The rest of the page is untouched.
void WriteSignature(u8* page, const char* signature, u32 block);

// A map page: `bytes` of 0xFF, then in each of `sectors` 512-byte sectors
// FE FC `flag` 00 and, in list order, one entry {bad block, replacement -
// rbaStart} (16 bits each, little-endian) for every entry whose bad block
// lies in [from, to); sector k holds entries 127k to 127k + 126. Entries
// past the last sector, or past `bytes`, are not written; the caller checks
// the count.
void WriteMap(u8* page, u32 bytes, u8 flag, const BadBlockMgr::BadBlkTable* list, u32 n, u32 from,
              u32 to, u32 rbaStart, u32 sectors = 1);

// The partition page: the 8 characters of `signature`, the 32-bit version
// word, the record count and `count` records of 16 bytes from `records`, all
// little-endian. The rest of the page is untouched.
void WritePartitionPage(u8* page, const char* signature, u32 version, u32 count, const u8* records);

// Spare rule of 512 + 16-byte pages (SetSpareAreaValues): EccGen3 over the
// main bytes 0-511; pages 0, 2, 3 start with a 24-bit little-endian page
// address, then FE FF FF E0 E1 E2 00 00 and five FF; pages 4 and up have
// the fields from spare byte 0; page 1 is left alone.
struct SmallPageAddresses {
  u32 rba_start;
  u32 dev_blocks;
  u32 pages_per_blk;
};
void SetSmallPageSpare(const u8* page, u8* spare, u8 pcbPage, const SmallPageAddresses& a);

// Spare rule of 1,024- and 2,048-word pages (SetSpareAreaValuesLargeDW):
// spare bytes 0-7 FF FF FF FF FF FE FF FF, the rest 0xFF.
void SetLargePageSpare(u8* spare, u32 spareBytes);

// ---- the 2,048-byte assembly ------------------------------------------------

// Sector q of `out` = bytes 0-511 of `src` (the PCB page's "sector").
void PutSector(u8* out, u32 q, const u8* src);
// Spare piece q of `out` = bytes 2,048-2,063 of `src` (the PCB page's "spare").
void PutSparePiece(u8* out, u32 q, const u8* src);
// A map in four sectors: the map sector twice, then twice its 4 header bytes
// followed by 508 bytes 0xFF; the map's spare piece four times.
void PutMapSectors(u8* out, const u8* map);

// Exchanges the two bytes of every 16-bit word.
void SwapPairs(u8* p, u32 bytes);

}  // namespace gbbm2
