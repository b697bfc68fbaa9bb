// Scheme 39 "Skip PalmOne".
#include "bbm/BBMgr_Skip_PalmOne.h"

#include <cstdio>
#include <cstring>

#include "bbm/EccGen.h"
#include "frame/LM_Phapi.h"
#include "ose.h"

using namespace skip_family;

u16 EndianSwap(u16 v) { return static_cast<u16>(v >> 8 | v << 8); }
u32 EndianSwap(u32 v) { return v >> 24 | (v >> 8 & 0xFF00u) | (v << 8 & 0xFF0000u) | v << 24; }

BadBlockMgr* BBMgr_Skip_PalmOne::Construct(BB_SCHEME_PARAMS* params) {
  return new (ALIGNED_BUF_ARENA) BBMgr_Skip_PalmOne(*params);
}

void BBMgr_Skip_PalmOne::Initialize() {
  m_StartMagic = 0xCEFAADBA;
  m_EndMagic = 0xAFDEFECA;
  // The list with both signatures and its count must fit the main area.
  if (12 + 4 * static_cast<u64>(m_blk_bad_max) > m_mainarea_sz_bytes) {
    ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, kListTooLongText);
  }
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    m_BBPageCount[s] = 0;
    if (!m_pBBPage[s]) m_pBBPage[s] = static_cast<u8*>(TakeHostBuffer(*this, m_page_sz_bytes, __LINE__, SOURCE_FILE));
    // One word per device block: the stored list can never outgrow it.
    if (!m_pBadBlkWords[s]) {
      m_pBadBlkWords[s] = static_cast<u32*>(TakeHostBuffer(*this, 4 * m_dev_blocks, __LINE__, SOURCE_FILE));
    }
    if (!m_pBadBlkHi[s]) m_pBadBlkHi[s] = static_cast<u8*>(TakeHostBuffer(*this, m_dev_blocks, __LINE__, SOURCE_FILE));
    if (!m_pBadBlkLo[s]) m_pBadBlkLo[s] = static_cast<u8*>(TakeHostBuffer(*this, m_dev_blocks, __LINE__, SOURCE_FILE));
    std::memset(m_pBBPage[s], 0xFF, m_page_sz_bytes);
    std::memset(m_pBadBlkWords[s], 0xFF, 4 * static_cast<std::size_t>(m_dev_blocks));
  }
  m_bb_mark_offset = m_page_size == 2048 ? 0 : 5;
  BadBlockMgr::Initialize();
}

int BBMgr_Skip_PalmOne::BadBlocksReadNotify() {
  int result = BadBlockMgr::BadBlocksReadNotify();
  // The early-bad check runs whatever the base checks found.
  if (MapBlocks()) result = 1;
  return result;
}

int BBMgr_Skip_PalmOne::MapBlocks() {
  int result = 0;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    u32 early = 0;
    // The byte arrays hold one entry per device block.
    const u32 stored = m_usBadBlkFound[s] < m_dev_blocks ? m_usBadBlkFound[s] : m_dev_blocks;
    for (u32 i = 0; i < stored; ++i) {
      const u32 b = m_pBadBlkTable[s][i].BadBlkNum;
      m_pBadBlkLo[s][i] = static_cast<u8>(b);
      m_pBadBlkHi[s][i] = static_cast<u8>(b >> 8);
      m_pBadBlkWords[s][i] = static_cast<u32>(m_pBadBlkLo[s][i]) | static_cast<u32>(m_pBadBlkHi[s][i]) << 8;
    }
    m_BBPageCount[s] = stored;
    for (u32 i = 0; i < stored; ++i) {
      if (m_pBadBlkTable[s][i].BadBlkNum >= EARLY_BLOCKS) continue;
      ++early;
      if (early != 3 && early != 4) continue;
      char text[64];
      std::snprintf(text, sizeof text, "Too many early bad blocks on Skt%d", Shown(s));
      // When no socket remains, the result says so.
      if (!FailSocket(m_flash_api_p, s, text)) result = 1;
    }
  }
  return result;
}

void BBMgr_Skip_PalmOne::BuildListPage(int s) {
  u8* page = m_pBBPage[s];
  const u32 n = m_BBPageCount[s];
  std::memset(page, 0xFF, m_page_sz_bytes);
  PutBe32(page, m_StartMagic);
  PutLe32(page + 4, n);
  for (u32 i = 0; i < n; ++i) PutLe32(page + 8 + 4 * i, m_pBadBlkWords[s][i]);
  PutBe32(page + 8 + 4 * n, m_EndMagic);
  const u32 crc = calc_crc(page, static_cast<int>(m_mainarea_sz_bytes));
  PutLe32(page + m_mainarea_sz_bytes + (m_bb_mark_offset == 0 ? 1 : 0), crc);
}

int BBMgr_Skip_PalmOne::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) {
  if (block != 0 || page != LIST_PAGE) return BadBlockMgr::PageDataGet(block, page, mode, data, info);
  mode = DATA_MODE_PER_SOCKET;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    BuildListPage(s);
    data[s] = m_pBBPage[s];
  }
  return 0;
}

u32 BBMgr_Skip_PalmOne::calc_crc(const uchar* buf, int n) {
  if (n < 4) return 0;
  u32 reg = ~(static_cast<u32>(buf[0]) << 24 | static_cast<u32>(buf[1]) << 16 | static_cast<u32>(buf[2]) << 8 | buf[3]);
  const u32* crctab = crc32_msb_table();
  for (int i = 4; i < n; ++i) reg = crctab[reg >> 24] ^ ((reg << 8) | buf[i]);
  return ~reg;
}

BBMgr_Skip_PalmOne::~BBMgr_Skip_PalmOne() {
  dbgprintf("BBMgr_Skip_PalmOne: dtor\n");
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    GiveHostBuffer(m_flash_api_p, m_pBBPage[s]);
    GiveHostBuffer(m_flash_api_p, m_pBadBlkWords[s]);
    GiveHostBuffer(m_flash_api_p, m_pBadBlkHi[s]);
    GiveHostBuffer(m_flash_api_p, m_pBadBlkLo[s]);
  }
}

BB_SCHEME_REGISTER(BBMgr_Skip_PalmOne, 39, "Skip PalmOne", BBMgr_Skip_PalmOne::SOURCE_FILE);
