// Shared part of the FlashFX 3.0 block-map family.
#include "bbm/fsimage/FlashFxBmp.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <new>

#include "bbm/SkipFamily.h"
#include "frame/LM_Phapi.h"
#include "ose.h"

namespace flashfx {

const char* const kReserveTooSmallFormat = "Reserved block array too small, need:%d blocks on DUT%d \n";
const char* const kMapTooSmallFormat = "Map table is too small for %d blocks on DUT%d \n";

namespace {
constexpr u8 kSignature[8] = {0xDB, 0xC0, 0x95, 0x77, 0x7A, 0x5C, 0xF7, 0x2C};

void PutLe16(u8* p, u32 v) {
  p[0] = static_cast<u8>(v);
  p[1] = static_cast<u8>(v >> 8);
}
}  // namespace

u32 WithParity(u32 field, int type, int bit) {
  const u32 mask = 1u << bit;
  const bool even = std::popcount(field & ~mask) % 2 == 0;
  field &= ~mask;
  if (type == 1 ? even : !even) field |= mask;
  return field;
}

void BuildBmpPage(u8* page, u32 pageBytes, u32 mainBytes, const BmpHeader& h, const u32* map, u32 words, int copy,
                  u32 wordSize) {
  std::memset(page, 0xFF, pageBytes);
  std::memcpy(page, kSignature, sizeof kSignature);
  skip_family::PutLe32(page + 8, h.rba_start);
  PutLe16(page + 12, h.block_code);
  PutLe16(page + 14, copy == 0 ? 0x0000 : 0xFFFF);
  skip_family::PutLe32(page + 16, h.rba_start);
  PutLe16(page + 20, h.block_code);
  PutLe16(page + 22, mainBytes <= 512 ? 512 : 2048);
  PutLe16(page + 26, h.rba_count);
  PutLe16(page + 28, h.rba_count);
  const u32 room = (mainBytes - 32) / 4;
  for (u32 k = 0; k < words && k < room; ++k) skip_family::PutLe32(page + 32 + 4 * k, map[k]);
  if (wordSize == 2)
    for (u32 i = 0; i + 1 < pageBytes; i += 2) std::swap(page[i], page[i + 1]);
}

bool TopWalk(const WalkParams& p, BadBlockMgr::BadBlkTable* list, u32 n, u32* map, u32 mapWords, u32* pairLow) {
  const u32 D = p.dev_blocks;
  const u32 rbaStart = D > p.reserve ? D - p.reserve : 0;
  u32 k = 0;
  const auto put = [&](u32 w) {
    if (k < mapWords) map[k] = w;
    ++k;
  };
  // Bad blocks at the top; a good block just above a bad one goes with it.
  u32 t = D - 1;
  u32 f = 2;
  for (u32 j = n; j-- > 0;) {
    if (list[j].BadBlkNum == t) {
      put(kRbaBad);
      t -= 1;
      f += 1;
    } else if (t > 0 && list[j].BadBlkNum == t - 1) {
      put(kRbaBad);
      put(kRbaBad);
      t -= 2;
      f += 2;
    } else {
      break;
    }
  }
  if (t < rbaStart + 1) return false;
  put(kBmpPair);
  put(kBmpPair);
  *pairLow = t - 1;
  if (n == 0 || list[0].BadBlkNum > rbaStart) return true;
  // Replacements one after another below the pair, past bad candidates.
  u32 passed = 0;
  u32 h = 0;
  for (u32 i = 0; i < n && list[i].BadBlkNum <= rbaStart; ++i) {
    const u32 bad = list[i].BadBlkNum;
    if (bad < p.skip_below) {
      ++passed;
      continue;
    }
    const long long first = static_cast<long long>(D - 1) - f - (i - passed) - h;
    if (first < rbaStart) return false;
    u32 c = static_cast<u32>(first);
    for (u32 j = n; j-- > 0;)
      if (list[j].BadBlkNum == c) {
        put(kRbaBad);
        ++h;
        if (c == rbaStart) return false;
        --c;
      }
    list[i].BadBlkAux = c;
    if (bad < rbaStart) put(p.word_of(bad, p.skip_below));
  }
  return true;
}

}  // namespace flashfx

using namespace flashfx;

FlashFxBmpMgr::FlashFxBmpMgr(const BB_SCHEME_PARAMS& p, const char* sourceFile)
    : BadBlockMgr(p, 0),
      m_source_file(sourceFile) {}

void FlashFxBmpMgr::InitializeLayout(bool markAndSizeLine) {
  for (u32& n : m_usBadBlkFound) n = 0;
  FreePages();
  m_BMPBufSize = (m_page_size + m_spare_sz) * m_dev_word_size;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s)
    for (int c = 0; c < 2; ++c) m_pBMPBuf[s][c] = new (std::nothrow) uchar[m_BMPBufSize];
  m_pBlankPage = new (std::nothrow) uchar[m_BMPBufSize];
  for (int s = 0; s < MAX_SOCKET_NUM; ++s)
    for (int c = 0; c < 2; ++c)
      if (!m_pBMPBuf[s][c]) ExceptionThrow(ERR_CONFIG, __LINE__, m_source_file, "Malloc is not successful.");
  if (!m_pBlankPage) ExceptionThrow(ERR_CONFIG, __LINE__, m_source_file, "Malloc is not successful.");
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) PrefillCopies(s);
  std::memset(m_pBlankPage, 0xFF, m_BMPBufSize);

  m_usRBAStartNo = m_dev_blocks - m_blk_bad_max;
  m_usRBABlkAmount = m_blk_bad_max;
  m_usUBAStartNo = 0;
  if (m_img_blocks > m_dev_blocks) ExceptionThrow(ERR_CONFIG, __LINE__, m_source_file, "Image blks exceed device blks");
  if (m_usUBAStartNo >= m_dev_blocks) ExceptionThrow(ERR_CONFIG, __LINE__, m_source_file, "UBA area exceeds device size.");
  if (m_usRBAStartNo + m_usRBABlkAmount > m_dev_blocks)
    ExceptionThrow(ERR_CONFIG, __LINE__, m_source_file, "RBA area exceeds device size.");
  if (m_usRBAStartNo <= m_usUBAStartNo && m_usUBAStartNo <= m_usRBAStartNo + m_usRBABlkAmount)
    ExceptionThrow(ERR_CONFIG, __LINE__, m_source_file, "UBA start block is in RBA area.");
  // The map must describe every RBA block, and the image must reach past the
  // RBA's size for the user blocks to be counted.
  if (m_mainarea_sz_bytes < 32 || m_blk_bad_max > MapWords())
    ExceptionThrow(ERR_CONFIG, __LINE__, m_source_file, "RBA exceeds the block map.");
  if (m_blk_bad_max < 2) ExceptionThrow(ERR_CONFIG, __LINE__, m_source_file, "RBA too small for the block-map pair.");
  if (m_img_blocks < m_usRBABlkAmount)
    ExceptionThrow(ERR_CONFIG, __LINE__, m_source_file, "Image blks fewer than RBA blks");
  m_usUBABlkAmount = m_img_blocks - m_usRBABlkAmount - m_usUBAStartNo;

  FlashProgAPI* api = m_flash_api_p;
  api->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, m_usUBABlkAmount, 1);
  api->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, m_usUBABlkAmount + 1, 1);
  api->BlockFlagsApply();
  if (!markAndSizeLine) return;

  if (!m_pSpecialBBmark && HasSpecialBBmark()) {
    m_pSpecialBBmark = static_cast<u16*>(api->MemBufGet(18));
    if (m_pSpecialBBmark) {
      if (m_dev_word_size == 1)
        ExceptionThrow(ERR_CONFIG, __LINE__, m_source_file,
                       "should not be calculating special BBMark if device has 8 bit words!?");
      if (m_dev_word_size != 2)
        ExceptionThrow(ERR_CONFIG, __LINE__, m_source_file, "device data width specified niether 16 nor 8!?");
      // Positions 3 to 5 are skipped (code 0), so the test covers 0 and 2.
      const u16 codes[9] = {3, 0, 3, 0, 0, 0, 15, 0, 0};
      std::memcpy(m_pSpecialBBmark, codes, sizeof codes);
    }
  }
  char text[96];
  const u32 perPage = (m_page_size + (m_spare_area_used == 1 ? m_spare_sz : 0)) * m_dev_word_size;
  std::snprintf(text, sizeof text, "Max user data size = %d bytes",
                static_cast<int>(perPage * m_usUBABlkAmount * m_pages_per_blk));
  api->EvtLogPost(text);
}

void FlashFxBmpMgr::BlockNumTranslate(u32 logical, u32* phys) {
  const u32 L = m_usUBABlkAmount;
  if (logical == L || logical == L + 1) {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = m_BMPPhyBlk[s] + (logical - L);
    return;
  }
  u32 p = logical + m_usUBAStartNo;
  if (m_usUBAStartNo <= m_usRBAStartNo && m_usRBAStartNo <= p) p += m_usRBABlkAmount;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    phys[s] = p;
    // A failed socket has no replacements: its blocks stay in place.
    if (m_failed & (1u << s)) continue;
    for (u32 j = 0; j < m_usBadBlkFound[s]; ++j)
      if (m_pBadBlkTable[s][j].BadBlkNum == p) {
        phys[s] = m_pBadBlkTable[s][j].BadBlkAux;
        break;
      }
  }
}

u32 FlashFxBmpMgr::NumWordsProgPerPageGet(u32 block, u32) {
  return m_page_size + ((m_spare_area_used || block >= m_usUBABlkAmount) ? m_spare_sz : 0);
}

u32 FlashFxBmpMgr::NumWordsReadPerPageGet(u32, u32) { return m_page_size + (m_spare_area_used ? m_spare_sz : 0); }

int FlashFxBmpMgr::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) {
  const u32 L = m_usUBABlkAmount;
  if (block < L) return BadBlockMgr::PageDataGet(block, page, mode, data, info);
  if (page == 0) {
    const u32 copy = block - L;
    if (copy >= 2) LM_Phapi::ExcErrorMsg(ERR_ASSERT, __LINE__, m_source_file, "assert failed: bmp_copy<2 && bmp_copy>=0");
    mode = DATA_MODE_PER_SOCKET;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = m_pBMPBuf[s][copy];
    return 0;
  }
  mode = DATA_MODE_SHARED;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = m_pBlankPage;
  return 0;
}

int FlashFxBmpMgr::BadBlocksReadNotify() {
  const int r = BadBlockMgr::BadBlocksReadNotify();
  if (r != 0) return r;
  m_failed = 0;
  m_refused = false;
  return BMPBufferGenerate();
}

BmpHeader FlashFxBmpMgr::Header() const {
  const u32 B = m_page_size * m_pages_per_blk * m_dev_word_size;
  u32 code = B;
  if (B >= 32768 && B <= 2097152 && std::has_single_bit(B)) code = static_cast<u32>(std::countr_zero(B));
  return {WithParity(m_usRBAStartNo, 1, 31), static_cast<u16>(WithParity(code, 1, 15)),
          static_cast<u16>(WithParity(m_blk_bad_max, 1, 15))};
}

void FlashFxBmpMgr::PrefillCopies(int s) {
  for (int c = 0; c < 2; ++c) std::memset(m_pBMPBuf[s][c], 0x50 + 2 * s + c, m_BMPBufSize);
}

bool FlashFxBmpMgr::FailOnce(int s, const char* text) {
  if (m_failed & (1u << s)) return true;
  m_failed = static_cast<u8>(m_failed | (1u << s));
  if (!skip_family::FailSocket(m_flash_api_p, s, text)) m_refused = true;
  return !m_refused;
}

void FlashFxBmpMgr::LimitChecks(int s, u32 n) {
  char text[96];
  if (n > m_blk_bad_max || n + 2 > m_usRBABlkAmount) {
    std::snprintf(text, sizeof text, kReserveTooSmallFormat, static_cast<int>(n), s + 1);
    FailOnce(s, text);
  }
  const u32 M = m_mainarea_sz_bytes;
  const u32 cap = M == 512 ? 118 : M == 2048 ? 502 : M == 4096 ? 1014 : 0xFFFFFFFFu;
  if (n > cap) {
    std::snprintf(text, sizeof text, kMapTooSmallFormat, static_cast<int>(n), s + 1);
    FailOnce(s, text);
  }
}

void FlashFxBmpMgr::WalkSocket(int s, const WalkParams& walk, u32* map, u32 words) {
  PrefillCopies(s);
  for (u32 k = 0; k < words; ++k) map[k] = kFree;
  const u32 n = m_usBadBlkFound[s];
  m_BMPPhyBlk[s] = m_dev_blocks - 2;
  if (!TopWalk(walk, m_pBadBlkTable[s], n, map, words, &m_BMPPhyBlk[s])) {
    char text[96];
    std::snprintf(text, sizeof text, kReserveTooSmallFormat, static_cast<int>(n), s + 1);
    FailOnce(s, text);
  }
  LimitChecks(s, n);
}

void FlashFxBmpMgr::FreePages() {
  for (auto& socket : m_pBMPBuf)
    for (auto*& p : socket) {
      delete[] p;
      p = nullptr;
    }
  delete[] m_pBlankPage;
  m_pBlankPage = nullptr;
}

FlashFxBmpMgr::~FlashFxBmpMgr() {
  FreePages();
  skip_family::GiveHostBuffer(m_flash_api_p, m_pSpecialBBmark);
}
