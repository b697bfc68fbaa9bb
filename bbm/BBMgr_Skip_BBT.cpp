// Scheme 247 "Skip BBT".
#include "bbm/BBMgr_Skip_BBT.h"

#include <cstring>

#include "bbm/SkipFamily.h"
#include "frame/LM_Phapi.h"
#include "ose.h"

using namespace skip_family;

BadBlockMgr* BBMgr_Skip_BBT::Construct(BB_SCHEME_PARAMS* params) {
  return new (ALIGNED_BUF_ARENA) BBMgr_Skip_BBT(*params);
}

void BBMgr_Skip_BBT::Initialize() {
  BadBlockMgr::Initialize();
  m_map_len = m_dev_blocks - m_blk_bad_max;
  // The whole map of a socket without bad blocks must fit the main area.
  if (2 * static_cast<u64>(m_map_len) > m_mainarea_sz_bytes) {
    ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, kListTooLongText);
  }
  m_special_end = m_dev_blocks;
  m_flash_api_p->SFValueGet(kEndFeature, &m_special_end);
  FlashProgAPI* api = m_flash_api_p;
  for (u32 b = m_special_end; b < m_dev_blocks; ++b) api->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b, false);
  api->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, 0, true);
  api->BlockFlagsApply();
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    if (!m_block_map[s]) {
      m_block_map[s] = static_cast<u8*>(TakeHostBuffer(*this, 2 * m_map_len + 2, __LINE__, SOURCE_FILE));
      std::memset(m_block_map[s], 0xFF, 2 * m_map_len + 1);
    }
    if (!m_map_page[s]) {
      m_map_page[s] = static_cast<u8*>(TakeHostBuffer(*this, m_page_size_bytes + 100, __LINE__, SOURCE_FILE));
      std::memset(m_map_page[s], 0xFF, m_page_size_bytes + 100);
    }
  }
}

int BBMgr_Skip_BBT::BadBlocksReadNotify() {
  const int result = BadBlockMgr::BadBlocksReadNotify();
  u32 phys[MAX_SOCKET_NUM];
  for (u32 i = 0; i < m_map_len; ++i) {
    BBMgr_Skip::BlockNumTranslate(i, phys, 0);
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
      m_block_map[s][2 * i] = static_cast<u8>(phys[s] >> 8);
      m_block_map[s][2 * i + 1] = static_cast<u8>(phys[s]);
    }
  }
  return result;
}

int BBMgr_Skip_BBT::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) {
  const int r = BadBlockMgr::PageDataGet(block, page, mode, data, info);
  mode = DATA_MODE_SHARED;
  if (block != 0) return r;
  mode = DATA_MODE_PER_SOCKET;
  if (page == 0) {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
      u8* out = m_map_page[s];
      std::memset(out, 0xFF, m_page_sz_bytes);
      const u32 f = m_usBadBlkFound[s];
      if (f < m_map_len) std::memcpy(out, m_block_map[s], 2 * static_cast<std::size_t>(m_map_len - f));
      data[s] = out;
    }
    return r;
  }
  std::memset(data[0], 0xFF, m_page_sz_bytes);
  for (int s = 1; s < MAX_SOCKET_NUM; ++s) data[s] = data[0];
  return r;
}

BBMgr_Skip_BBT::~BBMgr_Skip_BBT() {
  dbgprintf("BBMgr_Skip_BBT: dtor\n");
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    GiveHostBuffer(m_flash_api_p, m_block_map[s]);
    GiveHostBuffer(m_flash_api_p, m_map_page[s]);
  }
}

BB_SCHEME_REGISTER(BBMgr_Skip_BBT, 247, "Skip BBT", BBMgr_Skip_BBT::SOURCE_FILE);
