// Scheme 111 "Samsung PocketMory Filesystem".
#include "bbm/fsimage/BBMgr_SAM_PocketMory.h"

#include <cstdio>
#include <cstring>

#include "AlgorithmTypes.h"
#include "bbm/SkipFamily.h"
#include "bbm/bbt/BinaryBch.h"
#include "frame/LM_Phapi.h"
#include "ose.h"

using namespace skip_family;

namespace {

// Context field offsets.
constexpr u32 CTX_VALUES = 4, CTX_INDEX = 140, CTX_COUNT = 144, CTX_PLANE_COUNT = 150, CTX_LIST = 152,
              CTX_BITMAP = 1752, CTX_STATUS = 2008;

void PutLe16(u8* p, u32 v) {
  p[0] = static_cast<u8>(v);
  p[1] = static_cast<u8>(v >> 8);
}
u32 GetLe16(const u8* p) { return p[0] | static_cast<u32>(p[1]) << 8; }

const BinaryBch& pocketmory_bch() {
  static const BinaryBch code("3CF650C4FC8BFD", BchBitOrder::MSB_FIRST);
  return code;
}

}  // namespace

BadBlockMgr* BBMgr_SAMSUNG_Pocketmory::Construct(BB_SCHEME_PARAMS* params) {
  return new (ALIGNED_BUF_ARENA) BBMgr_SAMSUNG_Pocketmory(*params);
}

BBMgr_SAMSUNG_Pocketmory::BBMgr_SAMSUNG_Pocketmory(const BB_SCHEME_PARAMS& p) : RemapScheme(p, 0) {
  dbgprintf("BBMgr_SAMSUNG_Pocketmory: ctor\n");
}

int BBMgr_SAMSUNG_Pocketmory::CheckInitialBad(u32 block, int s) const { return Listed(s, block) ? 0 : 1; }

// ---- Initialize ------------------------------------------------------------------

void BBMgr_SAMSUNG_Pocketmory::Initialize() {
  dbgprintf("BBMgr_SAMSUNG_Pocketmory: Initialize\n");
  BadBlockMgr::Initialize();
  const u32 D = m_dev_blocks;
  for (u32 n = 1; n <= PARTS; ++n) {
    char name[40];
    std::snprintf(name, sizeof name, "PocketMory %u Start", n);
    SFValueGetPrivate(name, &m_S[n], __LINE__, SOURCE_FILE);
    std::snprintf(name, sizeof name, "PocketMory %u End", n);
    SFValueGetPrivate(name, &m_E[n], __LINE__, SOURCE_FILE);
    std::snprintf(name, sizeof name, "PocketMory %u Length", n);
    SFValueGetPrivate(name, &m_N[n], __LINE__, SOURCE_FILE);
    std::snprintf(name, sizeof name, "PocketMory %u Option", n);
    SFValueGetPrivate(name, &m_O[n], __LINE__, SOURCE_FILE);
    if (m_E[n] > D && m_E[n] != 0xFFFFFFFFu)
      ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "Partition End Address exceeds device size.");
  }
  // The layout the maps and contexts can serve: partitions in order, each
  // holding its length, no gap negative, lists and status bytes in bounds.
  for (u32 n = 1; n <= PARTS; ++n) {
    const bool inside = m_S[n] <= m_E[n] && m_E[n] < D && u64(m_N[n]) <= u64(m_E[n]) - m_S[n] + 1;
    const bool after = n == 1 || (m_S[n] > m_E[n - 1] && u64(m_S[n]) >= u64(m_S[n - 1]) + m_N[n - 1]);
    if (!inside || !after) ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "PocketMory partitions out of order");
  }
  if (m_S[7] - m_S[6] > LIST_ENTRIES)
    ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "PocketMory reserved area over 800 blocks");
  if (m_S[6] - m_S[5] > 8) ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "PocketMory context area over 8 blocks");
  const u32 M = m_mainarea_sz_bytes;
  if (!((M == 2048 && m_spare_sz_bytes >= 64) || (M == 4096 && m_spare_sz_bytes >= 104)))
    ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "PocketMory needs 2048 + 64 or 4096 + 104-byte pages");

  const u32 o1 = m_O[1];
  m_Planes = (o1 & 0x000F0000u) ? 2 : 1;
  m_dwTotBankNum = ((o1 & 0x0F000000u) ? 2 : 1) * ((o1 & 0xF0000000u) ? 2 : 1);
  m_Dc = (o1 & 0xF0000000u) ? D / 2 : D;
  dbgprintf("m_dwTotBankNum = %d\n", static_cast<int>(m_dwTotBankNum));
  for (u32 j = 0; j < m_dwTotBankNum; ++j) {
    m_Bd[j] = j * BankBlocks();
    m_Bi[j] = j * (m_E[7] + 1);
  }
  // Every bank's image range must fit the map.
  if (u64(m_Bi[m_dwTotBankNum - 1]) + BankBlocks() > D || m_E[7] >= BankBlocks())
    ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "PocketMory banks run past the device");

  FlashProgAPI* api = m_flash_api_p;
  const auto out = [api](u64 first, u64 end) {
    for (u64 b = first; b < end; ++b) api->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, static_cast<u32>(b), false);
  };
  for (u32 n = PARTS; n >= 1; --n) {
    for (u32 j = 0; j < m_dwTotBankNum; ++j) {
      const u64 bi = m_Bi[j];
      u64 first, end;
      if (n == 1) {
        first = bi;
        end = bi + m_S[1];
      } else if (n < PARTS) {
        first = bi + m_S[n - 1] + m_N[n - 1];
        end = bi + m_S[n];
      } else {
        first = bi + m_S[7] + m_N[7];
        end = bi + m_E[7] + 1;
      }
      out(first, end);
      m_dwPad[n] = static_cast<u32>(end - first);
      dbgprintf("dwBankCnt = %d, dwStart = %d, m_dwPad[%d] = %d\n", static_cast<int>(j), static_cast<int>(m_Bi[j]),
                static_cast<int>(n - 1), static_cast<int>(m_dwPad[n]));
      api->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, m_Bi[j] + m_S[5], true);
    }
    api->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, 0, true);
  }
  api->BlockFlagsApply();

  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    if (!m_pBlockMap[s]) m_pBlockMap[s] = static_cast<u32*>(TakeHostBuffer(*this, 4 * D, __LINE__, SOURCE_FILE));
    std::memset(m_pBlockMap[s], 0xFF, 4 * u64(D));
    if (!m_pPage[s]) m_pPage[s] = static_cast<u8*>(TakeHostBuffer(*this, m_page_sz_bytes, __LINE__, SOURCE_FILE));
    std::memset(m_pPage[s], 0xFF, m_page_sz_bytes);
    for (u32 j = 0; j < m_dwTotBankNum; ++j) {
      if (m_pCtx[s][j]) continue;
      m_pCtx[s][j] = static_cast<u8*>(TakeHostBuffer(*this, CONTEXT_BYTES, __LINE__, SOURCE_FILE));
      std::memset(m_pCtx[s][j], 0xFF, CONTEXT_BYTES);
    }
  }
  if (!m_pBlank) m_pBlank = static_cast<u8*>(TakeHostBuffer(*this, m_page_sz_bytes, __LINE__, SOURCE_FILE));
  std::memset(m_pBlank, 0xFF, m_page_sz_bytes);
}

void BBMgr_SAMSUNG_Pocketmory::BlockNumTranslate(u32 logical, u32* out) {
  for (int s = 0; s < MAX_SOCKET_NUM; ++s)
    out[s] = m_pBlockMap[s] && logical < m_dev_blocks ? m_pBlockMap[s][logical] : UNMAPPED;
}

// ---- power-up ------------------------------------------------------------------------

bool BBMgr_SAMSUNG_Pocketmory::FailSocket(int s, const char* format) {
  char line[96];
  std::snprintf(line, sizeof line, format, Shown(s));
  return skip_family::FailSocket(m_flash_api_p, s, line);
}

int BBMgr_SAMSUNG_Pocketmory::BadBlocksReadNotify() {
  if (BadBlockMgr::BadBlocksReadNotify() != 0) return 1;
  bool left = true;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    for (u32 j = 0; j < m_dwTotBankNum; ++j) {
      if (!Bad(s, m_Bd[j]) || !SocketEnabled(m_flash_api_p, s)) continue;
      char line[96];
      std::snprintf(line, sizeof line, "System block is bad, %d bad block in socket %d \n", static_cast<int>(m_Bd[j]),
                    Shown(s));
      if (!skip_family::FailSocket(m_flash_api_p, s, line)) left = false;
    }
  }
  if (!left) return 1;
  return MapBlocks();
}

void BBMgr_SAMSUNG_Pocketmory::MakeVFLCxtLs(bool overflow[4]) {
  const u32 D = BankBlocks();
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    overflow[s] = false;
    for (u32 j = 0; j < m_dwTotBankNum; ++j) {
      u8* c = m_pCtx[s][j];
      const u32 bd = m_Bd[j];
      PutLe32(c, j);
      const u32 x = m_S[7] / m_Planes;
      for (u32 k = 0; k < 10; ++k) PutLe16(c + CTX_VALUES + 2 * k, x + k);
      std::memset(c + 24, 0xFF, 110);
      PutLe16(c + 134, 0);
      PutLe32(c + 136, 0xFFFFFFFFu);
      PutLe32(c + CTX_INDEX, 3);
      std::memset(c + CTX_COUNT, 0, 8);
      std::memset(c + CTX_LIST, 0, 2 * LIST_ENTRIES);
      std::memset(c + CTX_BITMAP, 0xFF, 256);
      std::memset(c + CTX_STATUS, 0xFF, 4);
      u32 count = 0;
      for (u32 b = m_S[6]; b < m_S[7]; ++b) {
        const bool bad = Bad(s, b + bd);
        PutLe16(c + CTX_LIST + 2 * (b - m_S[6]), bad ? 0xFFFF : 0);
        if (bad) ++count;
      }
      // Bad blocks of partition 4 and of the tail name the good reserved
      // blocks in order; a bad reserved block replaces nothing, and a bad
      // block with no reserved block left overflows the list.
      u32 next = 0;
      const u32 reserved = m_S[7] - m_S[6];
      const auto listed = [&](u32 b) {
        if (!Bad(s, b + bd)) return;
        ++count;
        while (next < reserved && GetLe16(c + CTX_LIST + 2 * next) == 0xFFFF) ++next;
        if (next < reserved) {
          PutLe16(c + CTX_LIST + 2 * next++, b);
        } else {
          overflow[s] = true;
        }
        if ((b >> 6) < 256)
          c[CTX_BITMAP + (b >> 6)] = static_cast<u8>(c[CTX_BITMAP + (b >> 6)] & ~(1u << (7 - ((b >> 3) & 7))));
      };
      for (u32 b = m_S[4]; b < m_S[5]; ++b) listed(b);
      for (u32 b = m_S[5]; b < m_S[6]; b += m_Planes) {
        const bool bad = Bad(s, b + bd);
        c[CTX_STATUS + (b - m_S[5]) / 2] = bad ? 1 : 0;
        if (bad) ++count;
      }
      for (u32 b = m_S[7]; b < D; ++b) listed(b);
      PutLe16(c + CTX_COUNT, count);
      PutLe16(c + CTX_PLANE_COUNT, m_Planes == 2 ? count - count / 2 : count);
    }
  }
}

bool BBMgr_SAMSUNG_Pocketmory::MapPartition3(int s, u32 j) {
  u32* map = m_pBlockMap[s];
  u32 t = m_S[3];
  for (u32 b = m_S[3]; b + 1 <= m_E[3] && t < m_S[3] + m_N[3]; b += 2) {
    if (Bad(s, b + m_Bd[j]) || Bad(s, b + 1 + m_Bd[j])) continue;
    map[m_Bi[j] + t++] = m_Bd[j] + b;
    if (t < m_S[3] + m_N[3]) map[m_Bi[j] + t++] = m_Bd[j] + b + 1;
  }
  return t >= m_S[3] + m_N[3];
}

bool BBMgr_SAMSUNG_Pocketmory::MapPairs(int s, u32 j, u32 S, u32 N) {
  u32* map = m_pBlockMap[s];
  const u8* c = m_pCtx[s][j];
  for (u32 b = S; b <= S + N; b += 2) {
    for (u32 q = b; q <= b + 1; ++q) {
      // Never past the bank's blocks.
      if (q >= BankBlocks()) return true;
      u32 p = q + m_Bd[j];
      if (Bad(s, p)) {
        u32 i = 0;
        while (i < LIST_ENTRIES && GetLe16(c + CTX_LIST + 2 * i) != q) ++i;
        if (i == LIST_ENTRIES) return false;
        p = m_S[6] + m_Bd[j] + i;
      }
      map[q + m_Bi[j]] = p;
    }
  }
  return true;
}

int BBMgr_SAMSUNG_Pocketmory::MapBlocks() {
  bool overflow[4];
  MakeVFLCxtLs(overflow);
  bool left = true;
  const auto fail = [&](int s, const char* format) {
    if (!FailSocket(s, format)) left = false;
  };
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    u32* map = m_pBlockMap[s];
    for (u32 j = 0; j < m_dwTotBankNum; ++j)
      for (u32 k = 0; k < BankBlocks(); ++k) map[m_Bi[j] + k] = m_Bd[j] + k;
    m_displaced[s].assign(m_dev_blocks, 0);
    if (!SocketEnabled(m_flash_api_p, s)) continue;
    bool ok = true;
    for (u32 j = 0; j < m_dwTotBankNum && ok; ++j) {
      u32 toc = 0, reserve = 0;
      for (u32 b = m_S[2]; b <= m_E[2]; ++b) toc += Bad(s, b + m_Bd[j]);
      for (u32 b = m_S[4]; b <= m_E[4]; ++b) reserve += Bad(s, b + m_Bd[j]);
      for (u32 b = m_S[7]; b <= m_E[7]; ++b) reserve += Bad(s, b + m_Bd[j]);
      if (toc > m_E[2] - m_S[2] - m_N[2] + 1) {
        fail(s, "Not enough blocks in TOC on DUT%d \n");
        ok = false;
      } else if (reserve > m_E[6] - m_S[6] || overflow[s]) {
        fail(s, "Not enough blocks in VFS reserved area on DUT%d \n");
        ok = false;
      }
    }
    for (u32 j = 0; j < m_dwTotBankNum && ok; ++j) {
      // The TOC blocks on the bank's good blocks from S2 in order.
      u32 t = 0;
      for (u32 b = m_S[2]; b <= m_E[2] && t < (m_N[2] ? m_N[2] : 1); ++b)
        if (!Bad(s, b + m_Bd[j])) map[m_Bi[j] + m_S[2] + t++] = m_Bd[j] + b;
      if (!MapPartition3(s, j)) {
        fail(s, "Not enough blocks in partition 3 on DUT%d \n");
        ok = false;
        break;
      }
      if (!MapPairs(s, j, m_S[4], m_N[4])) {
        fail(s, "Not enough blocks in VFS reserved area on DUT%d \n");
        ok = false;
        break;
      }
      // The first good context block; its status byte names the context index.
      u8* c = m_pCtx[s][j];
      u32 u = 0;
      while (u < 4 && c[CTX_STATUS + u] != 0) ++u;
      if (u == 4) {
        fail(s, "No good VFL context block on DUT%d \n");
        ok = false;
        break;
      }
      PutLe32(c + CTX_INDEX, (u + 3) % 4);
      map[m_Bi[j] + m_S[5]] = m_Bd[j] + m_S[5] + 2 * u + (m_Planes == 1 ? 1 : 0);
      if (!MapPairs(s, j, m_S[7], m_N[7])) {
        fail(s, "Not enough blocks in VFS reserved area on DUT%d \n");
        ok = false;
        break;
      }
    }
    if (ok) MarkDisplaced(s);
  }
  return left ? 0 : 1;
}

void BBMgr_SAMSUNG_Pocketmory::MarkDisplaced(int s) {
  const u32* map = m_pBlockMap[s];
  const u32 D = m_dev_blocks;
  // The identity of the bank layout: which logical block keeps each physical block.
  std::vector<u32> own(D, UNMAPPED);
  for (u32 j = 0; j < m_dwTotBankNum; ++j)
    for (u32 k = 0; k < BankBlocks(); ++k) own[m_Bd[j] + k] = m_Bi[j] + k;
  const auto programmed = [&](u32 l) {
    return l < m_img_blocks && m_flash_api_p->BlockFlagGet(FlashProgAPI::BLOCK_FLAG_PROGRAM, l);
  };
  for (u32 l = 0; l < D; ++l) {
    const u32 p = map[l];
    if (p < D && Bad(s, p) && programmed(l)) m_displaced[s][l] = 1;
    if (p >= D || own[p] == l || !programmed(l)) continue;
    // l was moved onto p: the block that keeps p by number loses it.
    const u32 other = own[p];
    if (other != UNMAPPED && map[other] == p && programmed(other)) m_displaced[s][other] = 1;
  }
}

// ---- pages ------------------------------------------------------------------------------

void BBMgr_SAMSUNG_Pocketmory::enc_reg(u32 length, const uchar* data, uchar* parity) {
  pocketmory_bch().Parity(data, length, parity);
}

void BBMgr_SAMSUNG_Pocketmory::MakeSpareData(const uchar* data, uchar* spare, int flag) const {
  const u32 M = m_mainarea_sz_bytes;
  spare[0] = 0xFF;
  spare[1] = 0x00;
  spare[2] = 0xFF;
  spare[3] = 0xFF;
  if (M != 2048 && M != 4096) return;
  const u32 chunks = M / 512;
  const u32 first = M == 2048 ? 16 : 24;
  const u32 tail = first + 8 * chunks;  // 48 or 88
  std::memset(spare + 4, 0xFF, first - 4);
  spare[8] = flag ? 0x00 : 0xFF;
  for (u32 i = 0; i < chunks; ++i) {
    enc_reg(512, data + 512 * i, spare + first + 8 * i);
    spare[first + 8 * i + 7] = 0x00;
  }
  uchar block[512];
  std::memset(block, 0xFF, sizeof block);
  std::memcpy(block, spare + 4, tail - 4);
  enc_reg(512, block, spare + tail);
  spare[tail + 7] = 0x00;
  std::memcpy(spare + tail + 8, spare + tail, 8);
}

int BBMgr_SAMSUNG_Pocketmory::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data,
                                          ImagePageInfo& info) {
  const int r = BadBlockMgr::PageDataGet(block, page, mode, data, info);
  mode = DATA_MODE_SHARED;
  const u32 M = m_mainarea_sz_bytes;
  for (u32 j = 0; j < m_dwTotBankNum; ++j) {
    const bool status = block == m_Bi[j] && page == STATUS_PAGE;
    const bool context = block == m_Bi[j] + m_S[5] && page == 0;
    if (!status && !context) continue;
    mode = DATA_MODE_PER_SOCKET;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
      u8* buf = m_pPage[s];
      std::memset(buf, 0xFF, m_page_sz_bytes);
      if (status) {
        std::memcpy(buf, m_pCtx[s][j] + CTX_STATUS, 4);
      } else {
        std::memset(buf, 0x00, M);
        std::memcpy(buf, m_pCtx[s][j], CONTEXT_BYTES);
      }
      MakeSpareData(buf, buf + M, context ? 1 : 0);
      data[s] = buf;
    }
    return r;
  }
  // An all-FF image page is left unprogrammed.
  if (data[0] && std::memcmp(data[0], m_pBlank, m_page_sz_bytes) == 0)
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = nullptr;
  // A displaced block gets no data on the sockets where it lost its place.
  u32 displaced = 0;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s)
    if (block < m_displaced[s].size() && m_displaced[s][block]) displaced |= 1u << s;
  NoDataOn(displaced, mode, data);
  return r;
}

BBMgr_SAMSUNG_Pocketmory::~BBMgr_SAMSUNG_Pocketmory() {
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    GiveHostBuffer(m_flash_api_p, m_pBlockMap[s]);
    GiveHostBuffer(m_flash_api_p, m_pPage[s]);
    for (auto& c : m_pCtx[s]) GiveHostBuffer(m_flash_api_p, c);
  }
  GiveHostBuffer(m_flash_api_p, m_pBlank);
  dbgprintf("BBMgr_SAMSUNG_Pocketmory: dtor\n");
}

BB_SCHEME_REGISTER(BBMgr_SAMSUNG_Pocketmory, 111, "Samsung PocketMory Filesystem", BBMgr_SAMSUNG_Pocketmory::SOURCE_FILE);
