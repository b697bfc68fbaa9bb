// Whole-device skip schemes with a bad-block table block.
#include "bbm/ModeTableSkip.h"

#include <cstring>
#include <string>

#include "frame/LM_Phapi.h"

using namespace skip_family;

ModeTableSkip::ModeTableSkip(const BB_SCHEME_PARAMS& p, const char* sourceFile, const ModeTableLayout& layout)
    : ReserveCheckedSkip(p, sourceFile), m_layout(layout) {}

void ModeTableSkip::Initialize() {
  BadBlockMgr::Initialize();
  // The list of a socket with the whole reserve bad must fit the page.
  if (m_layout.list_offset + 2 * static_cast<u64>(m_blk_bad_max) > m_page_sz_bytes) {
    ExceptionThrow(ERR_CONFIG, __LINE__, m_source_file, kListTooLongText);
  }
  for (auto& page : m_pTablePage) {
    if (!page) page = static_cast<u8*>(TakeHostBuffer(*this, m_page_sz_bytes, __LINE__, m_source_file));
  }
  m_dev_blocks_offset = 0;
  m_flash_api_p->SFValueGet(m_spec_func_offset, &m_dev_blocks_offset);
  if (static_cast<u64>(m_dev_blocks_offset) + m_blk_bad_max >= m_dev_blocks) {
    m_dev_blocks_offset = 0;
    ExceptionThrow(ERR_CONFIG, __LINE__, m_source_file,
                   (std::string("Unexpected setting for ") + m_spec_func_offset).c_str());
  }
}

u32 ModeTableSkip::NumBlocksReadGet() { return m_img_blocks < Avail() ? m_img_blocks : Avail(); }

u32 ModeTableSkip::NumBlocksProgGet() { return NumBlocksReadGet() + Table(); }

void ModeTableSkip::BlockNumTranslate(u32 logical, u32* phys) {
  if (Table() && logical == NumBlocksProgGet() - 1) {
    BlockNumTranslate(0, phys, 0);
    return;
  }
  BlockNumTranslate(logical + m_dev_blocks_offset + 1, phys, 0);
}

int ModeTableSkip::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) {
  const u32 blocks = NumBlocksProgGet();
  if (block >= blocks || page >= m_pages_per_blk) ExceptionThrow(ERR_RANGE, __LINE__, m_source_file, nullptr);
  if (!Table() || block != blocks - 1) return BadBlockMgr::PageDataGet(block, page, mode, data, info);
  mode = DATA_MODE_PER_SOCKET;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = m_pTablePage[s];
  return 0;
}

void ModeTableSkip::BuildTablePage(int s) {
  u8* page = m_pTablePage[s];
  const u32 n = m_usBadBlkFound[s];
  std::memset(page, 0xFF, m_page_sz_bytes);
  std::memcpy(page, m_layout.signature, 13);
  page[13] = 0x00;
  page[16] = static_cast<u8>(n + 1);
  page[17] = m_layout.wide_count ? static_cast<u8>((n + 1) >> 8) : 0x00;
  page[18] = 0x00;
  for (u32 i = 19; i < m_layout.list_offset; ++i) page[i] = 0x00;
  for (u32 i = 0; i < n; ++i) {
    const u32 b = m_pBadBlkTable[s][i].BadBlkNum;
    page[m_layout.list_offset + 2 * i] = static_cast<u8>(b);
    page[m_layout.list_offset + 2 * i + 1] = static_cast<u8>(b >> 8);
  }
}

int ModeTableSkip::BadBlocksReadNotify() {
  int result = BadBlockMgr::BadBlocksReadNotify();
  if (result) return result;
  // The last image block sits on good block (last + offset + 1).
  const u32 imageBlocks = NumBlocksProgGet() - Table();
  if (imageBlocks > 0) result = FailSocketsReaching(imageBlocks - 1 + m_dev_blocks_offset + 1, m_dev_blocks);
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) BuildTablePage(s);
  return result;
}

ModeTableSkip::~ModeTableSkip() {
  for (auto& page : m_pTablePage) GiveHostBuffer(m_flash_api_p, page);
}
