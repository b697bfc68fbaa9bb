// Scheme 218 "HYUNDAI".
#include "bbm/remap/BBMgrHYUNDAI.h"

#include <cstdio>
#include <cstring>

#include "bbm/EccGen.h"
#include "bbm/SkipFamily.h"
#include "frame/LM_Phapi.h"
#include "ose.h"

BadBlockMgr* BBMgrHYUNDAI::Construct(BB_SCHEME_PARAMS* params) {
  return new (ALIGNED_BUF_ARENA) BBMgrHYUNDAI(*params);
}

void BBMgrHYUNDAI::Initialize() {
  m_usUBAStart = 0;
  m_usRBASize = (m_dev_blocks / 1024) * 20;
  m_usRBAStart = m_dev_blocks - m_usRBASize - 2;
  m_usBBTBlk = m_dev_blocks - 2;
  m_usBBTDupBlk = m_dev_blocks - 1;
  dbgprintf("%u , %u \n", static_cast<unsigned>(m_usBBTBlk), static_cast<unsigned>(m_usBBTDupBlk));
  PostAndCheckLayout("Device Total Blocks=%d, Reserved Area Blocks = %d");
  InitializeBuffers(0xFF);
  for (u32 b : {m_usBBTBlk, m_usBBTDupBlk}) {
    m_flash_api_p->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b, true);
    dbgprintf("%u devices set enabled for BBT program\n", static_cast<unsigned>(b));
  }
  m_flash_api_p->BlockFlagsApply();
  for (u32 b = m_usRBAStart; b < m_usBBTBlk; ++b) m_flash_api_p->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b, false);
  m_flash_api_p->BlockFlagsApply();
}

int BBMgrHYUNDAI::MapBlocks() {
  int result = 0;
  const u32 R = m_usRBAStart;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    char text[96];
    const int dut = static_cast<int>(SocketNumChange(s + 1));
    m_stBadBlkInfo[s].dwSignature = SIGNATURE;
    // Just below the table blocks; the RBA's first block is never a replacement.
    const u32 unreplaced = ReplaceTopDown(s, {m_dev_blocks - 3, R + 1, R + 1, 0, true});
    m_stBadBlkInfo[s].dwBadBlkCnt &= 0xFFFF;
    dbgprintf("dwBadBlkCnt : %4X \n", static_cast<unsigned>(m_stBadBlkInfo[s].dwBadBlkCnt));
    MapThroughReplacements(s, 0, NO_BLOCK, "Skt#%d: Rererved alloc Blk#%u to Blk#%u\n");
    dbgprintf("dwDeviceBlk : %u\n", static_cast<unsigned>(m_usBBTBlk));
    bool rejected = false;
    // Each bad table block is reported; there is no other place for it.
    for (u32 b : {m_usBBTBlk, m_usBBTDupBlk}) {
      dwBlockMap[s][b] = b;
      if (!Listed(s, b)) continue;
      std::snprintf(text, sizeof text, kTableAreaText, static_cast<int>(b), dut);
      result |= RejectSocket(s, text);
      rejected = true;
    }
    // A bad user block left without a replacement (the walk reached the RBA's
    // first block) would be programmed into block 0.
    if (!rejected && (unreplaced > 0 || MapConflict(s) != NO_BLOCK)) {
      std::snprintf(text, sizeof text, skip_family::kReserveText, dut, static_cast<int>(m_usBadBlkFound[s] + 1));
      result |= RejectSocket(s, text);
      rejected = true;
    }
    if (!rejected && 4 + 4ull * m_usBadBlkFound[s] > m_mainarea_sz_bytes) result |= RejectSocket(s, skip_family::kListTooLongText);
  }
  TraceReallocation();
  return result;
}

void BBMgrHYUNDAI::BMPBufferGenerate() {
  dbgprintf("BBMgrRBA4LGE::BMPBufferGenerate()\n");
  dbgprintf("BBMgrRBA4LGE::Make BadBlock Table Data\n");
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    uchar* page = m_pBBTPage[s];
    std::memset(page, 0xFF, m_page_sz_bytes);
    page[0] = static_cast<uchar>(SIGNATURE >> 8);
    page[1] = static_cast<uchar>(SIGNATURE);
    page[2] = static_cast<uchar>(m_stBadBlkInfo[s].dwBadBlkCnt);
    page[3] = static_cast<uchar>(m_stBadBlkInfo[s].dwBadBlkCnt >> 8);
    if (4 + 4ull * m_usBadBlkFound[s] <= m_mainarea_sz_bytes) {
      uchar* pair = page + 4;
      for (u32 k = 0; k < m_usBadBlkFound[s]; ++k) {
        const BadBlkTable& e = m_pBadBlkTable[s][k];
        if (e.BadBlkNum >= m_usBBTBlk) continue;
        pair[0] = static_cast<uchar>(e.BadBlkNum);
        pair[1] = static_cast<uchar>(e.BadBlkNum >> 8);
        pair[2] = static_cast<uchar>(e.BadBlkAux);
        pair[3] = static_cast<uchar>(e.BadBlkAux >> 8);
        pair += 4;
      }
    }
    uchar spare[SPARE_IMAGE];
    std::memset(spare, 0xFF, sizeof spare);
    SetSpareAreaValues(page, spare);
    std::memcpy(page + m_mainarea_sz_bytes, spare, m_spare_sz_bytes < SPARE_IMAGE ? m_spare_sz_bytes : SPARE_IMAGE);
    TracePageView(page, "%3X ");
    dbgprintf("=========== Bad Block Information Spare View ===================\n");
    for (u32 line = 0; line < 4; ++line) {
      for (u32 i = 0; i < 16; ++i) dbgprintf("%3X", spare[16 * line + i]);
      dbgprintf("\n");
    }
    dbgprintf("================================================================\n");
  }
}

void BBMgrHYUNDAI::SetSpareAreaValues(const uchar* main, uchar* spare) {
  // A main area shorter than 512 bytes is coded as if 0xFF followed it.
  uchar sector[SECTOR];
  std::memset(sector, 0xFF, sizeof sector);
  std::memcpy(sector, main, m_mainarea_sz_bytes < SECTOR ? m_mainarea_sz_bytes : SECTOR);
  Calculate_ECC(sector, spare + 6);
}

void BBMgrHYUNDAI::Calculate_ECC(const uchar* data, uchar* out) {
  EccGen3(data, true);
  std::memcpy(out, ecc_gen, 3);
}

RbaMember::PageSource BBMgrHYUNDAI::TableSource(u32 block, u32 page) {
  return page == 0 && (block == m_usBBTBlk || block == m_usBBTDupBlk) ? PAGE_TABLE : PAGE_IMAGE;
}

BB_SCHEME_REGISTER(BBMgrHYUNDAI, 218, "HYUNDAI", BBMgrHYUNDAI::SOURCE_FILE);
