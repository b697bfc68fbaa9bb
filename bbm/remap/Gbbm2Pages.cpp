// The PCB pages of the Samsung GBBM2 family.
#include "bbm/remap/Gbbm2Pages.h"

#include <cstring>

#include "bbm/EccGen.h"
#include "bbm/SkipFamily.h"

namespace gbbm2 {

const char kUnlockSignature[9] = "ULOCKPCH";
const char kLockSignature[9] = "LOCKPCHD";

void WriteSignature(u8* page, const char* signature, u32 block) {
  std::memcpy(page, signature, 8);
  page[8] = 0x01;
  page[9] = 0x00;
  PutLe16(page + 10, block);
  std::memset(page + 12, 0x00, 8);
}

void WriteMap(u8* page, u32 bytes, u8 flag, const BadBlockMgr::BadBlkTable* list, u32 n, u32 from,
              u32 to, u32 rbaStart, u32 sectors) {
  std::memset(page, 0xFF, bytes);
  for (u32 q = 0; q < sectors && (q + 1) * SECTOR_BYTES <= bytes; ++q) {
    u8* head = page + q * SECTOR_BYTES;
    head[0] = 0xFE;
    head[1] = 0xFC;
    head[2] = flag;
    head[3] = 0x00;
  }
  u32 j = 0;
  for (u32 k = 0; k < n; ++k) {
    const u32 b = list[k].BadBlkNum;
    if (b < from || b >= to) continue;
    const u32 q = j / MAP_ENTRIES_MAX;
    const u32 at = q * SECTOR_BYTES + 4 + 4 * (j % MAP_ENTRIES_MAX);
    if (q >= sectors || at + 4 > bytes) break;
    PutLe16(page + at, b);
    PutLe16(page + at + 2, list[k].BadBlkAux - rbaStart);
    ++j;
  }
}

void WritePartitionPage(u8* page, const char* signature, u32 version, u32 count, const u8* records) {
  std::memcpy(page, signature, 8);
  skip_family::PutLe32(page + 8, version);
  skip_family::PutLe32(page + 12, count);
  std::memcpy(page + 16, records, 16 * std::size_t(count));
}

void SetSmallPageSpare(const u8* page, u8* spare, u8 pcbPage, const SmallPageAddresses& a) {
  if (pcbPage == PCB_PAGE_1) return;
  EccGen3(page, false);
  u32 address = 0;
  u8* fields = spare;
  switch (pcbPage) {
    case PCB_UNLOCK_SIGNATURE: address = a.rba_start * a.pages_per_blk; break;
    case PCB_LOCK_SIGNATURE: address = (a.dev_blocks - 1) * a.pages_per_blk; break;
    case PCB_UNLOCKED_MAP: address = a.rba_start * a.pages_per_blk + 2; break;
    default: break;
  }
  if (pcbPage <= PCB_UNLOCKED_MAP) {
    spare[0] = static_cast<u8>(address);
    spare[1] = static_cast<u8>(address >> 8);
    spare[2] = static_cast<u8>(address >> 16);
    fields = spare + 3;
  }
  const u8 tail[13] = {0xFE, 0xFF, 0xFF, ecc_gen[0], ecc_gen[1], ecc_gen[2], 0x00, 0x00,
                       0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  std::memcpy(fields, tail, sizeof tail);
}

void SetLargePageSpare(u8* spare, u32 spareBytes) {
  std::memset(spare, 0xFF, spareBytes);
  if (spareBytes > 5) spare[5] = 0xFE;
}

void PutSector(u8* out, u32 q, const u8* src) { std::memcpy(out + q * SECTOR_BYTES, src, SECTOR_BYTES); }

void PutSparePiece(u8* out, u32 q, const u8* src) {
  std::memcpy(out + SPARE_PIECE_AT + q * SPARE_PIECE_BYTES, src + SPARE_PIECE_AT, SPARE_PIECE_BYTES);
}

void PutMapSectors(u8* out, const u8* map) {
  PutSector(out, 0, map);
  PutSector(out, 1, map);
  for (u32 q = 2; q < SECTORS; ++q) {
    u8* sector = out + q * SECTOR_BYTES;
    std::memcpy(sector, map, 4);
    std::memset(sector + 4, 0xFF, SECTOR_BYTES - 4);
  }
  for (u32 q = 0; q < SECTORS; ++q) PutSparePiece(out, q, map);
}

void SwapPairs(u8* p, u32 bytes) {
  for (u32 i = 0; i + 1 < bytes; i += 2) {
    const u8 t = p[i];
    p[i] = p[i + 1];
    p[i + 1] = t;
  }
}

}  // namespace gbbm2
