// Scheme 141 "TI X-Loader and FFX3.0".
#include "bbm/fsimage/BBMgr_TI_XL_FFX3.h"

#include <cstdio>
#include <vector>

#include "bbm/SkipFamily.h"
#include "frame/LM_Phapi.h"
#include "ose.h"

using namespace flashfx;

namespace {
// A replaced block's word: its number in the region with odd parity in bit 31.
u32 RegionWord(u32 block, u32 regionStart) { return WithParity(block - regionStart, 1, 31); }
// The map needs this many words whatever the page holds.
constexpr u32 kMapArea = 1024;
}  // namespace

BadBlockMgr* BBMgr_TI_XL_FFX3::Construct(BB_SCHEME_PARAMS* params) {
  return new (ALIGNED_BUF_ARENA) BBMgr_TI_XL_FFX3(*params);
}

BBMgr_TI_XL_FFX3::BBMgr_TI_XL_FFX3(const BB_SCHEME_PARAMS& p)
    : FlashFxBmpMgr(p, SOURCE_FILE),
      m_1stPtnStartName("TI Parition: 1st Image Start Block"),
      m_2ndPtnStartName("TI Partition: 2nd Image Start Block"),
      m_FFXPtnStartName("TI Partition: FS Image Start Block"),
      m_1stPtnSizeName("TI Partition: 1st Image Code Size (blocks)"),
      m_2ndPtnSizeName("TI Partition: 2nd Image Code Size (blocks)"),
      m_LastBlk(p.DevBlocks - 1) {}

void BBMgr_TI_XL_FFX3::Initialize() {
  BadBlockMgr::Initialize();
  FlashProgAPI* api = m_flash_api_p;
  m_1stPtnStart = 0;
  m_2ndPtnStart = 53;
  m_FFXPtnStart = 165;
  m_1stPtnSize = 52;
  m_2ndPtnSize = 56;
  api->SFValueGet(m_1stPtnStartName, &m_1stPtnStart);
  api->SFValueGet(m_2ndPtnStartName, &m_2ndPtnStart);
  api->SFValueGet(m_FFXPtnStartName, &m_FFXPtnStart);
  api->SFValueGet(m_1stPtnSizeName, &m_1stPtnSize);
  api->SFValueGet(m_2ndPtnSizeName, &m_2ndPtnSize);
  char text[128];
  std::snprintf(text, sizeof text, "1st ptn, start at blk #%d, total #%d blks\n", static_cast<int>(m_1stPtnStart),
                static_cast<int>(m_1stPtnSize));
  api->EvtLogPost(text);
  std::snprintf(text, sizeof text, "2nd ptn, start at blk #%d, total #%d blks\n", static_cast<int>(m_2ndPtnStart),
                static_cast<int>(m_2ndPtnSize));
  api->EvtLogPost(text);
  std::snprintf(text, sizeof text, "FFX ptn, start at blk #%d\n", static_cast<int>(m_FFXPtnStart));
  api->EvtLogPost(text);
  if (!(m_1stPtnStart < m_2ndPtnStart && m_2ndPtnStart < m_FFXPtnStart))
    ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "Image 1 followed by 2 then File System");
  // Each image must end before the next region starts, and the FlashFX
  // region must reach past its reserve, whose size the header names.
  if (static_cast<unsigned long long>(m_1stPtnStart) + m_1stPtnSize > m_2ndPtnStart)
    ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "Image 1 overlaps Image 2");
  if (static_cast<unsigned long long>(m_2ndPtnStart) + m_2ndPtnSize > m_FFXPtnStart)
    ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "Image 2 overlaps File System");
  if (m_blk_bad_max >= m_dev_blocks || m_FFXPtnStart >= m_dev_blocks - m_blk_bad_max)
    ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "File System starts in RBA area");
  if (RegionReserve() != m_blk_bad_max) {
    std::snprintf(text, sizeof text, "RBA of %d blocks differs from the File System reserve of %d blocks",
                  static_cast<int>(m_blk_bad_max), static_cast<int>(RegionReserve()));
    ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, text);
  }
  m_1stPtnPadding = m_2ndPtnStart - m_1stPtnStart - m_1stPtnSize;
  m_2ndPtnPadding = m_FFXPtnStart - m_2ndPtnStart - m_2ndPtnSize;

  for (auto& map : m_pPtnBlkMap)
    if (!map) map = static_cast<u32*>(api->MemBufGet(4 * m_dev_blocks));
  for (auto& map : m_pPtnBlkMap)
    if (!map) ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "Malloc is not successful.");
  for (u32 j = m_1stPtnStart + m_1stPtnSize; j < m_2ndPtnStart; ++j)
    api->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, j, 0);
  for (u32 j = m_2ndPtnStart + m_2ndPtnSize; j < m_FFXPtnStart; ++j)
    api->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, j, 0);
  InitializeLayout(false);
}

int BBMgr_TI_XL_FFX3::BadBlocksReadNotify() {
  int result = BadBlockMgr::BadBlocksReadNotify();
  if (result != 0) return result;
  m_failed = 0;
  m_refused = false;
  char text[128];
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    const u32 n = m_usBadBlkFound[s];
    const int N = static_cast<int>(SocketNumChange(s + 1));
    if (n > m_blk_bad_max) {
      std::snprintf(text, sizeof text, "Found too many bad blocks: %d, on DUT%d, max allowed is %d \n",
                    static_cast<int>(n), N, static_cast<int>(m_blk_bad_max));
      FailOnce(s, text);
      continue;
    }
    u32 x = 0, y = 0;
    for (u32 j = 0; j < n; ++j) {
      const u32 b = m_pBadBlkTable[s][j].BadBlkNum;
      if (b < m_2ndPtnStart) ++x;
      else if (b < m_FFXPtnStart) ++y;
    }
    if (x > m_1stPtnPadding) {
      std::snprintf(text, sizeof text,
                    "There are too many bad blocks in Image 1 on the device need:%d blocks of padding on DUT%d \n",
                    static_cast<int>(x), N);
      FailOnce(s, text);
    } else if (y > m_2ndPtnPadding) {
      std::snprintf(text, sizeof text,
                    "There are too many bad blocks in Image 2 on the device need:%d blocks of padding on DUT%d \n",
                    static_cast<int>(y), N);
      FailOnce(s, text);
    }
  }
  if (m_refused) return 1;
  MapBlocks();
  return BMPBufferGenerate();
}

void BBMgr_TI_XL_FFX3::MapBlocks() {
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    const BadBlkTable* list = m_pBadBlkTable[s];
    const u32 n = m_usBadBlkFound[s];
    const auto listed = [&](u32 b) {
      for (u32 j = 0; j < n; ++j)
        if (list[j].BadBlkNum == b) return true;
      return false;
    };
    u32* map = m_pPtnBlkMap[s];
    for (u32 l = 0; l < m_FFXPtnStart; ++l) map[l] = 0;
    // Logical blocks of a range on the good blocks counted from `from`;
    // answers the block after the last one used.
    const auto place = [&](u32 first, u32 count, u32 from) {
      u32 p = from;
      for (u32 i = 0; i < count; ++i, ++p) {
        while (listed(p)) ++p;
        map[first + i] = p;
      }
      return p;
    };
    // The first image starts where the blocks below it end, so the two
    // ranges never share a block.
    const u32 belowEnd = place(0, m_1stPtnStart, 0);
    place(m_1stPtnStart, m_1stPtnSize, belowEnd > m_1stPtnStart ? belowEnd : m_1stPtnStart);
    place(m_2ndPtnStart, m_2ndPtnSize, m_2ndPtnStart);
  }
}

void BBMgr_TI_XL_FFX3::BlockNumTranslate(u32 logical, u32* phys) {
  if (logical >= m_FFXPtnStart) return FlashFxBmpMgr::BlockNumTranslate(logical, phys);
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = m_pPtnBlkMap[s][logical];
}

int BBMgr_TI_XL_FFX3::BMPBufferGenerate() {
  const u32 D = m_dev_blocks;
  const u32 F = m_FFXPtnStart;
  const u32 Q = RegionReserve();
  std::vector<u32> map(MapWords() > kMapArea ? MapWords() : kMapArea);
  const WalkParams walk = {
      .dev_blocks = D,
      .reserve = m_blk_bad_max,
      .skip_below = F,
      .word_of = &RegionWord,
  };
  const BmpHeader header{WithParity(D - F - Q, 1, 31),
                         static_cast<u16>(WithParity((m_page_size * m_pages_per_blk) & 0xFFFF, 1, 15)),
                         static_cast<u16>(WithParity(Q, 1, 15))};
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    WalkSocket(s, walk, map.data(), static_cast<u32>(map.size()));
    for (int c = 0; c < 2; ++c)
      BuildBmpPage(m_pBMPBuf[s][c], m_BMPBufSize, MainBytes(), header, map.data(), MapWords(), c, m_dev_word_size);
  }
  return m_refused ? 1 : 0;
}

BBMgr_TI_XL_FFX3::~BBMgr_TI_XL_FFX3() {
  dbgprintf("BBMgr_TI_XL_FFX3: dtor\n");
  for (auto& map : m_pPtnBlkMap) skip_family::GiveHostBuffer(m_flash_api_p, map);
}

BB_SCHEME_REGISTER(BBMgr_TI_XL_FFX3, 141, "TI X-Loader and FFX3.0", BBMgr_TI_XL_FFX3::SOURCE_FILE);
