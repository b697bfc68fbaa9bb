// The GBBM 2.2 layout shared by schemes 112, 95, 77 and 172.
#include "bbm/remap/Gbbm22Template.h"

#include <cstring>

#include "bbm/EccGen.h"
#include "ose.h"

using namespace gbbm2;

namespace gbbm22 {
const char kPartitionSignature[9] = "XSRPARTI";
}

u32 Gbbm22Template::PcbBlock(int s, u32 i) const {
  switch (i) {
    case 0: return m_RBAGoodBlk1[s];
    case 1: return m_RBAGoodBlk2[s];
    case 2: return m_first_UPCB_blk[s];
    case 3: return m_second_UPCB_blk[s];
    case 4: return m_first_LPCB_blk[s];
    default: return m_second_LPCB_blk[s];
  }
}

void Gbbm22Template::FlagPcbBlocks() {
  for (u32 b = m_DataBlkCount; b < m_DataBlkCount + PcbBlocks(); ++b) {
    m_flash_api_p->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b, true);
    m_flash_api_p->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_ERASE, b, true);
  }
  m_flash_api_p->BlockFlagsApply();
}

void Gbbm22Template::StorePcbBlocks(int s, const u32* fromRba, const u32* fromTop) {
  m_RBAGoodBlk1[s] = fromRba[0];
  m_RBAGoodBlk2[s] = fromRba[1];
  m_first_UPCB_blk[s] = fromRba[2];
  m_second_UPCB_blk[s] = fromRba[3];
  m_first_LPCB_blk[s] = fromTop[0];
  m_second_LPCB_blk[s] = fromTop[1];
}

void Gbbm22Template::ReplacementsDone(int s) {
  dbgprintf(" m_first_UPCB_blk[%d] = %u m_first_LPCB_blk[%d] = %u\n", s, m_first_UPCB_blk[s], s,
            m_first_LPCB_blk[s]);
}

void Gbbm22Template::BuildPcbPage(int s, u32 k) {
  u8* page = m_pPCBPage[s][k];
  const u32 n = m_usBadBlkFound[s];
  switch (k) {
    case PCB_UNLOCK_SIGNATURE: WriteSignature(page, kUnlockSignature, m_second_UPCB_blk[s]); break;
    case PCB_PAGE_1:
      std::memset(page, 0xFF, m_PCBPageSize);
      BuildPcbPage1(s);
      break;
    case PCB_LOCK_SIGNATURE:
      WriteSignature(page, kLockSignature,
                     m_variant22.lock_signature_names_second ? m_second_LPCB_blk[s] : m_first_LPCB_blk[s]);
      break;
    case PCB_UNLOCKED_MAP:
      WriteMap(page, m_PCBPageSize, 0x01, m_pBadBlkTable[s], n, m_UnlockedAreaStartBlk, m_usRBAStartNo,
               m_usRBAStartNo, MapSectors());
      break;
    case PCB_LOCKED_MAP:
      WriteMap(page, m_PCBPageSize, 0x01, m_pBadBlkTable[s], n, m_variant.locked_area_start,
               m_UnlockedAreaStartBlk, m_usRBAStartNo, MapSectors());
      break;
    case PCB_PAGE_5:
      if (m_variant22.page5 == Gbbm22Variant::PAGE5_UNLOCK_SIGNATURE) {
        WriteSignature(page, kUnlockSignature, m_first_UPCB_blk[s]);
      } else {
        WriteMap(page, m_PCBPageSize, 0x01, m_pBadBlkTable[s], 0, 0, 0, m_usRBAStartNo);
      }
      break;
    default:
      std::memset(page, 0xFF, m_PCBPageSize);
      BuildPcbPage6(s);
      break;
  }
}

void Gbbm22Template::Assemble(int s, const gbbm22::AssembledPage& row) {
  u8* out = m_pPageAssembly[s];
  std::memset(out, 0xFF, m_PCBPageSize);
  for (u32 q = 0; q < SECTORS; ++q) {
    const gbbm22::Sector& from = row.sectors[q];
    if (from.kind == gbbm22::Sector::BLANK) continue;
    const u8* src = m_pPCBPage[s][from.page];
    u8* sector = out + q * SECTOR_BYTES;
    if (from.kind == gbbm22::Sector::FULL) {
      PutSector(out, q, src + from.sector * SECTOR_BYTES);
    } else {
      std::memcpy(sector, src, 4);
    }
    PutSparePiece(out, q, src);
    if (m_variant22.sector_codes) {
      EccGen3(sector, true);
      std::memcpy(out + SPARE_PIECE_AT + q * SPARE_PIECE_BYTES + 8, ecc_gen, 3);
    }
  }
}

void Gbbm22Template::Blank(DATA_MODE_E& mode, uchar** data) const {
  mode = DATA_MODE_SHARED;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = m_pBlankPage;
}

void Gbbm22Template::PcbPageData(u32 pcb, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo&) {
  if (m_DataBlkCount + pcb == 511) dbgprintf("block_num = 511, blk_num = %u\n", pcb);
  const bool upcb = pcb == 2;
  const bool lpcb = pcb == 4;
  switch (m_page_size) {
    case 512:
      if (!upcb && !lpcb) return Blank(mode, data);
      if (m_dev_word_size == 1) {
        // Pages 0-1 the signature, 2-3 blank or the partition page, 4 and up the map.
        if (page < 2) return PcbPageAll(mode, data, upcb ? PCB_UNLOCK_SIGNATURE : PCB_LOCK_SIGNATURE);
        if (page < 4) {
          if (upcb) return Blank(mode, data);
          return PcbPageAll(mode, data, PCB_PAGE_1);
        }
        return PcbPageAll(mode, data, upcb ? PCB_UNLOCKED_MAP : PCB_LOCKED_MAP);
      } else {
        // Page 0 the signature, 1 blank or the partition page, 2-3 the map.
        int k = -1;
        if (page == 0) k = upcb ? PCB_UNLOCK_SIGNATURE : PCB_LOCK_SIGNATURE;
        if (page == 1 && lpcb) k = PCB_PAGE_1;
        if (page == 2 || page == 3) k = upcb ? PCB_UNLOCKED_MAP : PCB_LOCKED_MAP;
        if (k < 0) return Blank(mode, data);
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) AssembleDoubled(s, u32(k));
        return Assembled(mode, data);
      }
    case 1024:
    case 2048: {
      const gbbm22::AssemblyTable& table = m_page_size == 1024 ? m_variant22.pages_1024 : m_variant22.pages_2048;
      for (u32 r = 0; r < table.count; ++r) {
        if (table.rows[r].pcb != pcb || table.rows[r].page != page) continue;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) Assemble(s, table.rows[r]);
        return Assembled(mode, data);
      }
      return Blank(mode, data);
    }
    default: PageSizeError(__LINE__);
  }
}

void Gbbm22XsrTemplate::Initialize() {
  InitializePartInfo();
  Gbbm22Template::Initialize();
}

void Gbbm22XsrTemplate::InitializePartInfo() {
  m_parts.ReadUntilMissing(*this, m_variant.source_file, gbbm2::XsrPartitions::LastLine::WHEN_READ);
  m_partition_num = static_cast<u8>(PartitionRecords());
  dbgprintf("m_partition_num = %d\n", m_partition_num);
}

int Gbbm22XsrTemplate::PCBBufferGenerate() {
  m_parts.WriteRecords(*this, m_variant.source_file, m_partition_num,
                       m_pages_per_blk * m_page_size * m_dev_word_size, m_pPartEntries.data());
  return Gbbm22Template::PCBBufferGenerate();
}

void Gbbm22XsrTemplate::BuildPcbPage1(int s) {
  WritePartitionPage(m_pPCBPage[s][PCB_PAGE_1], gbbm22::kPartitionSignature, m_variant22.partition_version,
                     m_partition_num, m_pPartEntries.data());
}
