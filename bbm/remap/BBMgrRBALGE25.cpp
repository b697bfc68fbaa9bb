// Scheme 275 "RBALGE25".
#include "bbm/remap/BBMgrRBALGE25.h"

#include <cstdio>
#include <cstring>

#include "bbm/SkipFamily.h"
#include "bbm/bbt/BinaryBch.h"
#include "frame/LM_Phapi.h"
#include "ose.h"

BadBlockMgr* BBMgrRBALGE25::Construct(BB_SCHEME_PARAMS* params) {
  return new (ALIGNED_BUF_ARENA) BBMgrRBALGE25(*params);
}

void BBMgrRBALGE25::Initialize() { InitializeLayout(1976, 1984); }

void BBMgrRBALGE25::InitializeLayout(u32 tableBlk, u32 rbaStart) {
  m_usUBAStart = 0;
  m_usBBTBlk = m_usUserBlkCnt = tableBlk;
  m_usBBTDupBlk = tableBlk + 1;
  m_usRBAStart = rbaStart;
  m_usRBASize = m_dev_blocks - rbaStart;
  PostAndCheckLayout("Device Total Blocks=%d, Reserved Area Blocks = %d");
  InitializeBuffers(0);
  if (!m_PBankpage) m_PBankpage = static_cast<uchar*>(m_flash_api_p->MemBufGet(m_page_sz_bytes));
  if (!m_PBankpage) ExceptionThrow(ERR_CONFIG, __LINE__, m_source_file, kNoMemoryText);
  std::memset(m_PBankpage, 0, m_mainarea_sz_bytes);
  std::memset(m_PBankpage + m_mainarea_sz_bytes, 0xFF, m_spare_sz_bytes);
  SetSpareAreaValues(m_PBankpage, m_PBankpage + m_mainarea_sz_bytes);

  for (u32 b = m_usBBTBlk; b < m_dev_blocks; ++b) m_flash_api_p->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b, false);
  m_flash_api_p->BlockFlagsApply();
  m_flash_api_p->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, m_usBBTBlk, true);
  dbgprintf("%u devices set enabled for BBT program\n", static_cast<unsigned>(m_usBBTBlk));
  m_flash_api_p->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, m_usBBTDupBlk, true);
  dbgprintf("%u devices set enabled for BBT duplicate program\n", static_cast<unsigned>(m_usBBTDupBlk));
  m_flash_api_p->BlockFlagsApply();
}

int BBMgrRBALGE25::MapBlocks() {
  TraceMapBegin();
  int result = 0;
  const u32 R = m_usRBAStart;
  const u32 T = m_usBBTBlk;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    char text[96];
    m_stBadBlkInfo[s].dwSignature = SIGNATURE;
    if (Listed(s, 0)) {
      std::snprintf(text, sizeof text, kBlock0Text, static_cast<int>(SocketNumChange(s + 1)));
      RejectSocket(s, text);  // the framework failed it already; the answer changes nothing
    }
    if (!PairsFit(s, m_mainarea_sz_bytes)) result |= RejectSocket(s, skip_family::kListTooLongText);
    ReplaceTopDown(s, {m_dev_blocks - 1, R, R, T, false});
    MapThroughReplacements(s, 0, R, "Skt#%d: Reserved alloc Blk#%u to Blk#%u\n");
    u32 p = T;
    while (p < R - 1 && Listed(s, p)) ++p;
    u32 q = R - 1;
    while (q > p && Listed(s, q)) --q;
    if (p >= R - 1 || q <= p) ExceptionThrow(ERR_CONFIG, __LINE__, m_source_file, ".");
    dwBlockMap[s][T] = p;
    dwBlockMap[s][m_usBBTDupBlk] = q;
    dbgprintf("%u ==> %u\n", static_cast<unsigned>(T), static_cast<unsigned>(p));
    dbgprintf("%u ==> %u\n", static_cast<unsigned>(m_usBBTDupBlk), static_cast<unsigned>(q));
  }
  dbgprintf("fill a dwBlockMap End\n");
  return result;
}

void BBMgrRBALGE25::BMPBufferGenerate() {
  dbgprintf("BBMgrRBA4LGE::BMPBufferGenerate()\n");
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) BuildBigEndianPage(s, m_usRBAStart, &SectorParity);
}

void BBMgrRBALGE25::SetSpareAreaValues(uchar* main, uchar* spare) {
  (void)spare;  // the spare area follows the main area in the page buffer
  SetSectorCodes(main, &SectorParity);
}

void BBMgrRBALGE25::nand_calculate_ecc_BRCM_bch(const uchar* message, uchar* parity, int fieldOrder,
                                                int codewordBits, int messageBits, int correctableBits,
                                                int messageBytes, int parityBytes) {
  if (fieldOrder != 14 || codewordBits != 4224 || messageBits != 4168 || correctableBits != 4 ||
      messageBytes != 521 || parityBytes != 7) {
    char text[80];
    std::snprintf(text, sizeof text, "bit_errors: Number of spare bytes must be at least %d\n", parityBytes);
    ExceptionThrow(ERR_CONFIG, __LINE__, m_source_file, text);
  }
  SectorParity(message, parity);
}

void BBMgrRBALGE25::SectorParity(const uchar* message, uchar* parity) { bch_m14_t4().Parity(message, 521, parity); }

RbaMember::PageSource BBMgrRBALGE25::TableSource(u32 block, u32 page) {
  if (block != m_usBBTBlk && block != m_usBBTDupBlk) return PAGE_IMAGE;
  return page == 0 ? PAGE_TABLE : PAGE_BLANK;
}

BB_SCHEME_REGISTER(BBMgrRBALGE25, 275, "RBALGE25", BBMgrRBALGE25::SOURCE_FILE);
