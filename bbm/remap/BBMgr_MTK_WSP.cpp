// Scheme 148 "WSP NAND Training".
#include "bbm/remap/BBMgr_MTK_WSP.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "bbm/SkipFamily.h"
#include "frame/LM_Phapi.h"
#include "ose.h"

BadBlockMgr* BBMgr_MTK_WSP::Construct(BB_SCHEME_PARAMS* params) {
  return new (ALIGNED_BUF_ARENA) BBMgr_MTK_WSP(*params);
}

BBMgr_MTK_WSP::BBMgr_MTK_WSP(const BB_SCHEME_PARAMS& p)
    : RemapScheme(p, 0) {
  dbgprintf("BBMgr_MTK_WSP::ctor\n");
}

void BBMgr_MTK_WSP::Initialize() {
  SFValueGetPrivate("Bad Block Table Size", &m_usBBTSize, __LINE__, SOURCE_FILE);
  SFValueGetPrivate("Bit Mask Table Size", &m_usBitMaskSize, __LINE__, SOURCE_FILE);
  dbgprintf("m_usBBTSize = %u\n", static_cast<unsigned>(m_usBBTSize));
  dbgprintf("m_usBitMaskSize = %u\n", static_cast<unsigned>(m_usBitMaskSize));
  // The layout is checked before any buffer is sized from it.
  if (m_img_blocks > m_dev_blocks) ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "Image blks exceed device blks");
  if (m_dev_blocks == 0) ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "UBA area exceeds device size.");
  if (static_cast<u64>(m_usBBTSize) + 2 > m_dev_blocks) {
    ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "RBA area exceeds device size.");
  }
  if (RbaStart() == 0) ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "UBA start block is in RBA area.");
  // The mask is written into page 3's main area.
  if (m_usBitMaskSize > m_mainarea_sz_bytes) ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, kMaskSizeText);
  m_blk_bad_max = m_usBBTSize;
  BadBlockMgr::Initialize();
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    if (!m_pBBTable[s]) m_pBBTable[s] = new (std::nothrow) uchar[m_usBBTSize + 1];
    if (!m_pBitMask[s]) m_pBitMask[s] = new (std::nothrow) uchar[m_usBitMaskSize + 1];
    if (!m_pPage[s]) m_pPage[s] = new (std::nothrow) uchar[m_page_sz_bytes];
    if (!m_pBBTable[s] || !m_pBitMask[s] || !m_pPage[s]) {
      ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "No Enough memory allocated\n");
    }
    std::memset(m_pBBTable[s], 0xFF, m_usBBTSize);
    std::memset(m_pBitMask[s], 0xFF, m_usBitMaskSize);
    std::memset(m_pPage[s], 0xFF, m_page_sz_bytes);
  }
  // Logical blocks between the user blocks and the two table blocks have no
  // physical block.
  for (u32 b = UserBlocks(); b + 2 < m_dev_blocks; ++b) {
    m_flash_api_p->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b, false);
  }
  m_flash_api_p->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, m_dev_blocks - 2, true);
  m_flash_api_p->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, m_dev_blocks - 1, true);
  m_flash_api_p->BlockFlagsApply();
}

u32 BBMgr_MTK_WSP::NumWordsProgPerPageGet(u32, u32) { return m_spare_area_used ? m_page_sz : m_mainarea_sz; }
u32 BBMgr_MTK_WSP::NumWordsReadPerPageGet(u32, u32) { return m_spare_area_used ? m_page_sz : m_mainarea_sz; }

u32 BBMgr_MTK_WSP::ListPages() const {
  const u32 half = m_mainarea_sz_bytes / 2;
  return half == 0 ? 0 : (m_usBBTSize + half - 1) / half;
}

int BBMgr_MTK_WSP::BadBlocksReadNotify() {
  const int r = BadBlockMgr::BadBlocksReadNotify();
  if (r != 0) return r;
  return CalculateReplacementBlks();
}

int BBMgr_MTK_WSP::CalculateReplacementBlks() {
  int result = 0;
  const u32 R = RbaStart();
  m_overflow = 0;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    BadBlkTable* list = m_pBadBlkTable[s];
    const u32 f = m_usBadBlkFound[s];
    std::memset(m_pBitMask[s], 0xFF, m_usBitMaskSize);
    u32 t = m_dev_blocks;
    for (u32& blk : m_tableBlk[s]) {
      do --t;
      while (t > 0 && Listed(s, t));
      blk = t;
    }
    u32 next = R;
    u32 user = 0;
    for (u32 k = 0; k < f; ++k) {
      BadBlkTable& e = list[k];
      if (e.BadBlkNum >= R) {
        e.BadBlkAux = e.BadBlkNum;
        continue;
      }
      while (Listed(s, next)) ++next;
      e.BadBlkAux = next++;
      ++user;
      // A bit past the mask is not written.
      if (e.BadBlkNum < 8ull * m_usBitMaskSize) m_pBitMask[s][e.BadBlkNum / 8] &= static_cast<uchar>(~(1u << (e.BadBlkNum % 8)));
    }
    m_nextFree[s] = next;
    // The list holds m_usBBTSize / 2 entries.
    if (next - 1 >= m_tableBlk[s][1] || user > m_usBBTSize / 2) {
      char text[96];
      std::snprintf(text, sizeof text, kOverflowText, static_cast<int>(f), s + 1);
      m_overflow |= static_cast<u8>(1u << s);
      if (!skip_family::FailSocket(m_flash_api_p, s, text)) result = 1;
      continue;
    }
    std::memset(m_pBBTable[s], 0xFF, m_usBBTSize);
    uchar* out = m_pBBTable[s];
    for (u32 k = 0; k < f; ++k) {
      if (list[k].BadBlkNum >= R) continue;
      out[0] = static_cast<uchar>(list[k].BadBlkNum);
      out[1] = static_cast<uchar>(list[k].BadBlkNum >> 8);
      out += 2;
    }
  }
  return result;
}

void BBMgr_MTK_WSP::BlockNumTranslate(u32 logical, u32* phys) {
  if (logical >= m_dev_blocks) ExceptionThrow(ERR_RANGE, __LINE__, SOURCE_FILE, nullptr);
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    u32 p = logical;
    if (logical == m_dev_blocks - 1) {
      p = m_tableBlk[s][0];
    } else if (logical == m_dev_blocks - 2) {
      p = m_tableBlk[s][1];
    } else if (logical < UserBlocks() && !(m_overflow & (1u << s))) {
      p = ReplacementOr(s, logical, logical);
    }
    if (p >= m_dev_blocks) ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "effective block number exceeds device size");
    phys[s] = p;
  }
}

int BBMgr_MTK_WSP::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) {
  if (block >= m_dev_blocks || page >= m_pages_per_blk) ExceptionThrow(ERR_RANGE, __LINE__, SOURCE_FILE, nullptr);
  const int r = BadBlockMgr::PageDataGet(block, page, mode, data, info);
  if (block + 2 < m_dev_blocks) return r;
  const bool listPage = page >= 4 && page < 4 + ListPages();
  if (page != 0 && page != 3 && !listPage) return r;
  mode = DATA_MODE_PER_SOCKET;
  const uchar* image = data[0];
  const u32 half = m_mainarea_sz_bytes / 2;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    uchar* p = m_pPage[s];
    std::memcpy(p, image, m_page_sz_bytes);
    if (m_dev_word_size == 2) BBMgr_SwapEndian(p, 0, nullptr, 16);
    if (page == 0) {
      p[12] = static_cast<uchar>(m_nextFree[s]);
      p[13] = static_cast<uchar>(m_nextFree[s] >> 8);
    } else if (page == 3) {
      dbgprintf("Make BitMaskTable : blk = %u, page = %u\n", static_cast<unsigned>(block), static_cast<unsigned>(page));
      std::memcpy(p, m_pBitMask[s], m_usBitMaskSize);
    } else {
      dbgprintf("Make BadBlkTable : blk = %u, page = %u\n", static_cast<unsigned>(block), static_cast<unsigned>(page));
      const u32 from = (page - 4) * half;
      const u32 n = m_usBBTSize - from < half ? m_usBBTSize - from : half;
      std::memcpy(p, m_pBBTable[s] + from, n);
    }
    if (m_page_size > 512) UpdateECCLargeBlk(p, p + m_mainarea_sz_bytes);
    if (m_dev_word_size == 2) BBMgr_SwapEndian(p, 0, nullptr, 16);
    data[s] = p;
  }
  return r;
}

u32 BBMgr_MTK_WSP::calculate_ecc1(const uchar* chunk, unsigned mask) {
  u32 parity = 0;
  for (u32 i = 0; i < ECC_CHUNK; ++i)
    for (u32 b = 0; b < 8; ++b)
      if (((8 * i + b) & mask) != 0) parity ^= (chunk[i] >> b) & 1;
  return parity;
}

u32 BBMgr_MTK_WSP::calculate_ecc2(const uchar* chunk, unsigned mask) {
  u32 parity = 0;
  for (u32 i = 0; i < ECC_CHUNK; ++i)
    for (u32 b = 0; b < 8; ++b)
      if (((8 * i + b) & mask) == 0) parity ^= (chunk[i] >> b) & 1;
  return parity;
}

u32 BBMgr_MTK_WSP::ChunkParities(const uchar* chunk) {
  u32 p1 = 0;
  u32 p2 = 0;
  for (u32 i = 0; i < 11; ++i) {
    p1 |= calculate_ecc1(chunk, 1u << i) << i;
    p2 |= calculate_ecc2(chunk, 1u << i) << i;
  }
  return p1 | p2 << 16;
}

void BBMgr_MTK_WSP::UpdateECCLargeBlk(uchar* main, uchar* spare) const {
  for (u32 j = 0; j < ECC_CHUNKS; ++j) {
    const u32 at = 16 * (j / 2) + 8 + 4 * (j % 2);
    // Chunks and code bytes stay inside the page's areas.
    if (ECC_CHUNK * (j + 1) > m_mainarea_sz_bytes || at + 4 > m_spare_sz_bytes) break;
    const u32 v = ChunkParities(main + ECC_CHUNK * j);
    spare[at] = static_cast<uchar>(v);
    spare[at + 1] = static_cast<uchar>(v >> 8);
    spare[at + 2] = static_cast<uchar>(v >> 16);
    spare[at + 3] = static_cast<uchar>(v >> 24);
  }
}

BBMgr_MTK_WSP::~BBMgr_MTK_WSP() {
  dbgprintf("BBMgr_MTK_WSP: dtor\n");
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    delete[] m_pBBTable[s];
    delete[] m_pBitMask[s];
    delete[] m_pPage[s];
    m_pBBTable[s] = m_pBitMask[s] = m_pPage[s] = nullptr;
  }
}

BB_SCHEME_REGISTER(BBMgr_MTK_WSP, 148, "WSP NAND Training", BBMgr_MTK_WSP::SOURCE_FILE);
