// Scheme 84 "Skip with DPS".
#include "bbm/BBMgr_Skip_DPS.h"

#include <bit>
#include <cstring>

#include "frame/LM_Phapi.h"
#include "ose.h"

using namespace skip_family;

BadBlockMgr* BBMgr_Skip_DPS::Construct(BB_SCHEME_PARAMS* params) {
  return new (ALIGNED_BUF_ARENA) BBMgr_Skip_DPS(*params);
}

void BBMgr_Skip_DPS::Initialize() {
  BadBlockMgr::Initialize();
  if (!m_pSpecialBBmark) {
    if (m_dev_word_size != 1) {
      ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "device data width specified niether 16 nor 8!?");
    }
    m_pSpecialBBmark = TakeMarkArray(*this, MARK_ENTRIES, __LINE__, SOURCE_FILE);
    m_pSpecialBBmark[0] = 3;   // low byte of spare position 0, AND ...
    m_pSpecialBBmark[53] = 3;  // ... with spare position 53
    m_pSpecialBBmark[54] = 15;
  }
  // The chunk and entry offsets hold for this page layout only.
  if (m_dev_word_size != 1 || m_mainarea_sz_bytes != PAGE_MAIN || m_spare_sz_bytes != PAGE_SPARE) {
    ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "DPS block needs pages of 2048 + 64 bytes on an 8-bit bus");
  }
  for (auto& copy : m_pDPSPage) {
    if (copy) continue;
    copy = static_cast<u8*>(m_flash_api_p->MemBufGet(m_page_sz_bytes));
    if (!copy) ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "Allocation of DPS Failed.");
  }
}

u32 BBMgr_Skip_DPS::NumBlocksReadGet() {
  const u32 n = NumBlocksProgGet();
  return n > DPS_BLOCKS ? n - DPS_BLOCKS : 0;
}

void BBMgr_Skip_DPS::BlockNumTranslate(u32 logical, u32* phys, u32 start) {
  const u32 n = NumBlocksProgGet();
  if (static_cast<u64>(logical) + DPS_BLOCKS < n) {
    SkipAll(logical, phys, start);
    return;
  }
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    // The last logical block starts at the device's last block; each bad block
    // at or above the candidate pushes it one lower.
    u32 candidate = m_dev_blocks + logical - n;
    for (u32 k = m_usBadBlkFound[s]; k > 0 && candidate > 0; --k) {
      if (m_pBadBlkTable[s][k - 1].BadBlkNum < candidate) break;
      --candidate;
    }
    phys[s] = candidate;
  }
}

int BBMgr_Skip_DPS::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) {
  const int r = BadBlockMgr::PageDataGet(block, page, mode, data, info);
  mode = DATA_MODE_SHARED;
  if (page != 0 || static_cast<u64>(block) + DPS_BLOCKS < NumBlocksProgGet()) return r;
  mode = DATA_MODE_PER_SOCKET;
  const u8* image = data[0];
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    std::memcpy(m_pDPSPage[s], image, m_page_sz_bytes);
    PatchDpsPage(m_pDPSPage[s], m_pBadBlkTable[s], m_usBadBlkFound[s], m_dev_blocks);
    data[s] = m_pDPSPage[s];
  }
  return r;
}

void BBMgr_Skip_DPS::PatchDpsPage(u8* page, const BadBlkTable* list, u32 count, u32 devBlocks) {
  // Block field: its skip translation. Erased values (at or above the device's
  // block count) are no block number and stay as they are.
  const u32 v = GetLe32(page + BLOCK_FIELD);
  if (v < devBlocks) {
    u32 result = v;
    for (u32 i = 0; i < count && result >= list[i].BadBlkNum; ++i) result = v + i + 1;
    PutLe32(page + BLOCK_FIELD, result);
  }
  PutLe32(page + COUNT_FIELD, count);

  u32 entry[ENTRIES];
  for (u32 j = 0; j < ENTRIES; ++j) entry[j] = GetLe32(page + EntryBlockOffset(j));
  // The leading strictly increasing run, at most 14 entries, is translated.
  u32 run = 1;
  while (run < 14 && entry[run] > entry[run - 1]) ++run;
  for (u32 i = 0; i < count; ++i) {
    for (u32 j = 0; j < run; ++j) {
      if (entry[j] < devBlocks && entry[j] >= list[i].BadBlkNum) ++entry[j];
    }
  }
  // The last entry moves down past the bad blocks at or above it.
  for (u32 k = count; k > 0 && entry[15] > 0; --k) {
    if (list[k - 1].BadBlkNum < entry[15]) break;
    --entry[15];
  }
  for (u32 j = 0; j < run; ++j) PutLe32(page + EntryBlockOffset(j), entry[j]);
  PutLe32(page + EntryBlockOffset(15), entry[15]);

  for (u32 c = 0; c < 4; ++c) {
    u8* chunk = page + CHUNK * c;
    u16 words[256];
    for (u32 w = 0; w < 256; ++w) words[w] = static_cast<u16>(chunk[2 * w] | chunk[2 * w + 1] << 8);
    const u32 ecc = make_ecc_256word(words);
    chunk[518] = static_cast<u8>(ecc);
    chunk[519] = static_cast<u8>(ecc >> 8);
    chunk[520] = static_cast<u8>(ecc >> 16);
  }
}

u32 BBMgr_Skip_DPS::make_ecc_256word(const u16* words) {
  u32 index_par[8][2] = {};  // word-index bit i clear / set
  u32 bit_par[4][2] = {};    // bit-position bit m clear / set
  for (u32 k = 0; k < 256; ++k) {
    const u32 w = words[k];
    const u32 ones = static_cast<u32>(std::popcount(w)) & 1;
    for (u32 i = 0; i < 8; ++i) index_par[i][(k >> i) & 1] ^= ones;
    for (u32 m = 0; m < 4; ++m) {
      for (u32 bit = 0; bit < 16; ++bit) bit_par[m][(bit >> m) & 1] ^= (w >> bit) & 1;
    }
  }
  u32 code = 0;
  for (u32 i = 0; i < 8; ++i) {
    code |= (index_par[i][0] ^ 1) << (2 * i);
    code |= (index_par[i][1] ^ 1) << (2 * i + 1);
  }
  for (u32 m = 0; m < 4; ++m) {
    code |= (bit_par[m][0] ^ 1) << (16 + 2 * m);
    code |= (bit_par[m][1] ^ 1) << (17 + 2 * m);
  }
  return code;
}

BBMgr_Skip_DPS::~BBMgr_Skip_DPS() {
  dbgprintf("BBMgr_Skip_DPS: dtor\n");
  for (auto& copy : m_pDPSPage) GiveHostBuffer(m_flash_api_p, copy);
  GiveHostBuffer(m_flash_api_p, m_pSpecialBBmark);
}

BB_SCHEME_REGISTER(BBMgr_Skip_DPS, 84, "Skip with DPS", BBMgr_Skip_DPS::SOURCE_FILE);
