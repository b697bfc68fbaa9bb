// Scheme 277 "RBALGE14".
#include "bbm/remap/BBMgrRBALGE14.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "bbm/SkipFamily.h"
#include "bbm/bbt/Gf1024Rs.h"
#include "frame/LM_Phapi.h"
#include "ose.h"

using skip_family::GiveHostBuffer;
using skip_family::PutLe32;


BadBlockMgr* BBMgrRBALGE14::Construct(BB_SCHEME_PARAMS* params) {
  return new (ALIGNED_BUF_ARENA) BBMgrRBALGE14(*params);
}

void BBMgrRBALGE14::Initialize() {
  m_usRBAStart = RBA_START;
  m_usRBASize = m_dev_blocks - RBA_START;
  m_usUBAStart = 1;
  m_usUserBlkCnt = m_usBBTBlk = TABLE_BLK;
  PostAndCheckLayout("Device Total Blocks=%d, Reserved Area Blocks = %d");
  // The interleaved sectors must lie inside the page.
  if (SECTOR_BYTES * Sectors() > m_page_sz_bytes) {
    ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "Page too small for 528-byte table sectors");
  }
  InitializeBuffers(0);
  if (!m_PBankpage) {
    m_PBankpage = static_cast<uchar*>(m_flash_api_p->MemBufGet(m_page_sz_bytes));
    if (!m_PBankpage) ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "No enough space for malloc m_PBankpage.");
    std::memset(m_PBankpage, 0, m_page_sz_bytes);
    FillSectors(m_PBankpage, nullptr, 0);
  }
  m_flash_api_p->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, TABLE_BLK, true);
  dbgprintf("%u devices set enabled for BBT program", static_cast<unsigned>(TABLE_BLK));
  m_flash_api_p->BlockFlagsApply();
  for (u32 b = RBA_START; b < m_dev_blocks; ++b) m_flash_api_p->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b, false);
  m_flash_api_p->BlockFlagsApply();
  if (!m_pSpecialBBmark) {
    m_pSpecialBBmark = static_cast<u16*>(m_flash_api_p->MemBufGet(MARK_ARRAY_BYTES));
    if (!m_pSpecialBBmark) return;
    std::memset(m_pSpecialBBmark, 0, MARK_ARRAY_BYTES);
    if (m_dev_word_size == 1) {
      m_pSpecialBBmark[48] = 3;
      m_pSpecialBBmark[49] = 15;
    } else if (m_dev_word_size == 2) {
      m_pSpecialBBmark[24] = 1;
      m_pSpecialBBmark[25] = 15;
    } else {
      ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "device data width specified niether 16 nor 8!?");
    }
  }
}

int BBMgrRBALGE14::CheckLists() { return CheckBadBlockLists(true); }

int BBMgrRBALGE14::MapBlocks() {
  TraceMapBegin();
  int result = 0;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    m_stBadBlkInfo[s].dwSignature = SIGNATURE;
    if (Listed(s, 0)) {
      char text[96];
      std::snprintf(text, sizeof text, kBlock0Text, static_cast<int>(SocketNumChange(s + 1)));
      result |= RejectSocket(s, text);
    }
    if (!PairsFit(s, SECTOR * Sectors())) result |= RejectSocket(s, skip_family::kListTooLongText);
    ReplaceTopDown(s, {m_dev_blocks - 1, RBA_START, RBA_START, RBA_START, false});
    MapThroughReplacements(s, 1, RBA_START, "Skt#%d: Reserved alloc Blk#%u to Blk#%u\n");
    // Physical block 0 holds the table only; logical 0 keeps its map entry.
    dwBlockMap[s][TABLE_BLK] = 0;
  }
  return result;
}

void BBMgrRBALGE14::BMPBufferGenerate() {
  dbgprintf("BBMgrRBA4LGE::BMPBufferGenerate()\n");
  dbgprintf("BBMgrRBA4LGE::Make BadBlock Table Data\n");
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    const u32 f = m_usBadBlkFound[s];
    std::vector<uchar> table(12 + 8 * static_cast<std::size_t>(f), 0);
    PutLe32(table.data(), m_stBadBlkInfo[s].dwSignature);
    PutLe32(table.data() + 4, m_stBadBlkInfo[s].dwBadBlkCnt);
    PutLe32(table.data() + 8, m_stBadBlkInfo[s].dwReDirectBlkIdx);
    uchar* pair = table.data() + 12;
    for (u32 k = 0; k < f; ++k) {
      const BadBlkTable& e = m_pBadBlkTable[s][k];
      if (e.BadBlkNum >= RBA_START) continue;
      PutLe32(pair, e.BadBlkNum);
      PutLe32(pair + 4, e.BadBlkAux);
      pair += 8;
    }
    // A socket whose table passes the data bytes was failed: its page keeps the header.
    const u32 bytes = PairsFit(s, SECTOR * Sectors()) ? static_cast<u32>(table.size()) : 12;
    FillSectors(m_pBBTPage[s], table.data(), bytes);
  }
}

void BBMgrRBALGE14::FillSectors(uchar* page, const uchar* table, u32 bytes) const {
  for (u32 i = 0; i < Sectors(); ++i) {
    uchar* sector = page + SECTOR_BYTES * i;
    std::memset(sector, 0, SECTOR);
    std::memset(sector + SECTOR, 0xFF, SPARE_CHUNK);
  }
  for (u32 t = 0; t < bytes; ++t) page[SECTOR_BYTES * (t / SECTOR) + t % SECTOR] = table[t];
  for (u32 i = 0; i < Sectors(); ++i) Calculate_ECC(page + SECTOR_BYTES * i, page + SECTOR_BYTES * i + SECTOR);
}

void BBMgrRBALGE14::Calculate_ECC(const uchar* data, uchar* spare) {
  // 518 symbols, each byte pair taken second byte first; the first symbol is
  // the highest coefficient. r[i] is the coefficient of x^i of the remainder.
  u16 message[SECTOR + 6];
  u32 n = 0;
  for (u32 i = 0; i < SECTOR; i += 2) {
    message[n++] = data[i + 1];
    message[n++] = data[i];
  }
  for (u32 i = 0; i < 6; i += 2) {
    message[n++] = spare[i + 1];
    message[n++] = spare[i];
  }
  // g(x) = (x + a)(x + a^2) .. (x + a^8); parity[0] is r7.
  u16 parity[8];
  Gf1024RsParity(message, n, 1, 8, parity);
  u16 r[8];
  for (int i = 0; i < 8; ++i) r[i] = parity[7 - i];
  // r7 .. r0 as 10-bit fields, most significant bit first, cut into five
  // 16-bit words stored little-endian.
  u16 words[5] = {};
  u32 bit = 0;
  for (int i = 7; i >= 0; --i) {
    for (int b = 9; b >= 0; --b, ++bit) {
      if ((r[i] >> b) & 1) words[bit / 16] |= static_cast<u16>(0x8000u >> (bit % 16));
    }
  }
  for (int j = 0; j < 5; ++j) {
    spare[6 + 2 * j] = static_cast<uchar>(words[j]);
    spare[7 + 2 * j] = static_cast<uchar>(words[j] >> 8);
  }
}

RbaMember::PageSource BBMgrRBALGE14::TableSource(u32 block, u32 page) {
  if (block != TABLE_BLK) return PAGE_IMAGE;
  return page == 0 ? PAGE_TABLE : PAGE_BLANK;
}

BBMgrRBALGE14::~BBMgrRBALGE14() { GiveHostBuffer(m_flash_api_p, m_pSpecialBBmark); }

BB_SCHEME_REGISTER(BBMgrRBALGE14, 277, "RBALGE14", BBMgrRBALGE14::SOURCE_FILE);
