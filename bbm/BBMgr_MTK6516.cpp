// Scheme 238 "MTK Android Nand Writer 6516".
#include "bbm/BBMgr_MTK6516.h"

#include <cstring>
#include <string>

#include "frame/LM_Phapi.h"
#include "ose.h"

using namespace skip_family;

BadBlockMgr* BBMgr_MTK6516::Construct(BB_SCHEME_PARAMS* params) {
  return new (ALIGNED_BUF_ARENA) BBMgr_MTK6516(*params);
}

void BBMgr_MTK6516::Initialize() {
  BadBlockMgr::Initialize();
  u32 v = 0;
  if (m_flash_api_p->SFValueGet(kMarkPosFeature, &v)) m_mark_pos = v == 0x0FFFFFFF ? 24 : v;
  // The zero byte must land inside the page, the default position too.
  if (2 * (static_cast<u64>(m_mainarea_sz_bytes / 2) + m_mark_pos) >= m_page_sz_bytes) {
    m_mark_pos = 24;
    ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, (std::string("Unexpected setting for ") + kMarkPosFeature).c_str());
  }
  if (4 * static_cast<u64>(m_blk_bad_max) > m_page_sz_bytes) {
    ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, kListTooLongText);
  }
  for (auto& buf : m_table_buf) {
    if (buf) continue;
    buf = static_cast<u8*>(TakeHostBuffer(*this, m_page_sz_bytes, __LINE__, SOURCE_FILE));
    std::memset(buf, 0, m_page_sz_bytes);
  }
  m_mark_block = NumBlocksProgGet() - 1;
  m_flash_api_p->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, NumBlocksProgGet() - 1, true);
  m_flash_api_p->BlockFlagsApply();
  dbgprintf("BBMgr_MTK6516::Initialize\n");
}

u32 BBMgr_MTK6516::NumBlocksProgGet() { return BBMgr_Skip::NumBlocksProgGet() + 1; }

void BBMgr_MTK6516::BlockNumTranslate(u32 logical, u32* phys, u32 start) {
  if (logical == m_mark_block) {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = m_dev_blocks - 1;
    return;
  }
  ReserveCheckedSkip::BlockNumTranslate(logical, phys, start);
}

int BBMgr_MTK6516::BadBlocksReadNotify() {
  m_bSetBBTable = 0;
  int result = BadBlockMgr::BadBlocksReadNotify();
  // The last image block must stay below the re-mark block.
  if (m_mark_block > 0 && FailSocketsReaching(m_mark_block - 1, m_dev_blocks - 1)) result = 1;
  dbgprintf("MARK = %s\n", MARK);
  u32 fill = 0;
  m_flash_api_p->SFValueGet("Fill00 to Initial BB", &fill);
  m_bSetBBTable = 1;
  dbgprintf("m_bSetBBTable = %d\n", 1);
  return result;
}

int BBMgr_MTK6516::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) {
  const int r = BadBlockMgr::PageDataGet(block, page, mode, data, info);
  mode = DATA_MODE_SHARED;
  if (block != m_mark_block) return r;
  const u32 p = m_pages_per_blk;
  u8* here = data[0];
  if (page == 0 || page == 1 || page == p - 4 || page == p - 2) {
    std::memset(here, 0xFF, m_page_sz_bytes);
    std::memcpy(here, MARK, sizeof MARK);
    here[2 * (m_mainarea_sz_bytes / 2 + m_mark_pos)] = 0;
  } else if (page == p - 1) {
    if (!m_bSetBBTable) return r;
    mode = DATA_MODE_PER_SOCKET;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
      // Cleared first: a shorter list never shows an earlier power-up's tail.
      std::memset(m_table_buf[s], 0, m_page_sz_bytes);
      for (u32 i = 0; i < m_usBadBlkFound[s]; ++i) PutBe32(m_table_buf[s] + 4 * i, m_pBadBlkTable[s][i].BadBlkNum);
      data[s] = m_table_buf[s];
    }
  } else {
    std::memset(here, 0xFF, m_page_sz_bytes);
  }
  return r;
}

void BBMgr_MTK6516::SwapBuff(u8* buffer, u32 count) {
  for (u32 i = 0; i + 1 < count; i += 2) {
    const u8 a = buffer[i];
    buffer[i] = buffer[i + 1];
    buffer[i + 1] = a;
  }
}

BBMgr_MTK6516::~BBMgr_MTK6516() {
  dbgprintf("BBMgr_MTK6516: dtor\n");
  for (auto& buf : m_table_buf) GiveHostBuffer(m_flash_api_p, buf);
}

BB_SCHEME_REGISTER(BBMgr_MTK6516, 238, "MTK Android Nand Writer 6516", BBMgr_MTK6516::SOURCE_FILE);
