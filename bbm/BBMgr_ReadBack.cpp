// Scheme 140 "BBM_ReadBack".
#include "bbm/BBMgr_ReadBack.h"

#include <cstdio>
#include <string>

#include "bbm/SkipFamily.h"
#include "frame/LM_Phapi.h"
#include "ose.h"

using namespace skip_family;

namespace {

template <class... Args>
void Post(FlashProgAPI* api, const char* format, Args... args) {
  char text[200];
  std::snprintf(text, sizeof text, format, args...);
  api->EvtLogPost(text);
}

}  // namespace

BadBlockMgr* BBMgr_ReadBack::Construct(BB_SCHEME_PARAMS* params) {
  return new (ALIGNED_BUF_ARENA) BBMgr_ReadBack(*params);
}

BBMgr_ReadBack::BBMgr_ReadBack(const BB_SCHEME_PARAMS& p)
    : BadBlockMgr(p, 0),
      m_rb_total(p.DevBlocks < p.ImgBlocks ? p.DevBlocks : p.ImgBlocks) {}

void BBMgr_ReadBack::Initialize() {
  FlashProgAPI* api = m_flash_api_p;
  api->EvtLogPost("BBMgr_ReadBack::Initialize()\n");
  api->EvtLogPost("\n!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n");
  api->EvtLogPost("This BBM can only be used for 'Load Master' or 'Read Job'\n");
  api->EvtLogPost("If you machine get dead while read or verify, Please ask Velmora Algo Engineer\n");
  api->EvtLogPost("wether the algo had handled the NULL return of data_p of PageDataGet() and PageDataGetRead() properly\n");
  api->EvtLogPost("\nAnd, it's prefered to close the 'partial download' feature\n");
  api->EvtLogPost("!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n\n");

  BadBlockMgr::Initialize();

  m_rb_read_bad = 0;
  m_rb_move = 0;
  m_rb_from = 0;
  m_rb_total = m_dev_blocks < m_img_blocks ? m_dev_blocks : m_img_blocks;
  m_rb_default_mark = 1;

  u32 v = 0;
  if (api->SFValueGet(kReadBad, &v)) m_rb_read_bad = v != 0;
  if (api->SFValueGet(kMove, &v)) m_rb_move = v != 0;
  if (api->SFValueGet(kFrom, &v)) {
    const u32 bound = m_rb_move ? m_dev_blocks : m_rb_total;
    m_rb_from = v < bound ? v : 0;
  }
  // Window sums in 64 bits: a huge setting cannot wrap past a check.
  const u64 from = m_rb_from;
  if (api->SFValueGet(kTotal, &v)) {
    if (m_rb_move) {
      m_rb_total = (v != 0 && v <= m_img_blocks && v + from <= m_dev_blocks) ? v : m_dev_blocks - m_rb_from;
      if (m_rb_total > m_img_blocks) m_rb_total = m_img_blocks;
    } else {
      m_rb_total = (v != 0 && v + from <= m_rb_total) ? v : m_rb_total - m_rb_from;
    }
  }
  // The window never reaches past the device's last block.
  if (from + m_rb_total > m_dev_blocks) m_rb_total = m_dev_blocks - m_rb_from;

  if (api->SFValueGet(kStyle, &v)) {
    const u32 style = v;
    m_rb_default_mark = style == 0;
    if (style != 0) {
      // Only the compare codes 1 to 6 name a mark test.
      if (style > 6) {
        ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, (std::string("Unexpected setting for ") + kStyle).c_str());
      }
      u32 location = 0;
      if (!api->SFValueGet(kLocation, &location)) {
        ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "'BBM RB: BB Mark Location' missed");
      }
      if (location >= m_spare_sz) {
        ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "'BBM RB: BB Mark Location' has bad value");
      }
      if (!m_rb_mark_array) {
        // 2 x spare + 20 bytes: spare + 10 codes.
        m_rb_mark_array = TakeMarkArray(*this, m_spare_sz + 10, __LINE__, SOURCE_FILE);
      }
      for (u32 i = 0; i < location; ++i) m_rb_mark_array[i] = 0;
      m_rb_mark_array[location] = static_cast<u16>(style);
      for (u32 i = location + 1; i <= m_spare_sz; ++i) m_rb_mark_array[i] = 15;
      Post(api, "BB mark located at #%dth of spare area, style is 0x%X\n", static_cast<int>(location),
           static_cast<unsigned>(style));
    }
  }

  api->EvtLogPost("\nAccording the default settings and/or the special feature settings, \n");
  api->EvtLogPost("This BBM will work as below information: \n");
  if (m_rb_read_bad) {
    api->EvtLogPost("As enabled to read the bad block, Please pay attention to the below settings:\n");
    api->EvtLogPost("___1st, If it's a OneNand device, please disable the 'Spare Area' and 'Hardware ECC';\n");
    api->EvtLogPost("___2nd, Verify may have errors because of the error-bits;\n\n");
  }
  const int first = static_cast<int>(m_rb_from);
  const int last = static_cast<int>(m_rb_from + m_rb_total - 1);
  Post(api, "Only blocks #%dth ~ #%dth of the chip will be read and other location of the image file is meaningless\n",
       first, last);
  if (m_rb_move) {
    Post(api, "#%dth ~ #%dth blocks of the chip will located from 0th ~ #%dth blocks of the image file.\n", first,
         last, static_cast<int>(m_rb_total - 1));
  } else {
    Post(api, "#%dth ~ #%dth blocks of the chip will located at the same location of the image file.\n", first, last);
  }
  api->EvtLogPost("\nPlease Note that this BBM may automatically adjust some parameters if you settings had been over range!\n");
}

bool BBMgr_ReadBack::IsListedBad(int s, u32 block) const {
  if (!m_pBadBlkTable[s]) return false;
  for (u32 i = 0; i < m_usBadBlkFound[s]; ++i) {
    if (m_pBadBlkTable[s][i].BadBlkNum == block) return true;
  }
  return false;
}

void BBMgr_ReadBack::BlockNumTranslate(u32 logical, u32* phys) {
  const u32 chip = ChipBlock(logical);
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = chip;
  if (m_rb_read_bad) return;
  for (int j = 0; j < MAX_SOCKET_NUM; ++j) {
    if (!IsListedBad(j, chip)) continue;
    phys[j] = 0;
    dbgprintf("BlockNumTranslate Bad block at dut #%d, block #%d\n", j, static_cast<int>(chip));
  }
}

u32 BBMgr_ReadBack::NumBlocksProgGet() {
  if (m_rb_move) return m_rb_total;
  return m_dev_blocks < m_img_blocks ? m_dev_blocks : m_img_blocks;
}

u32 BBMgr_ReadBack::NumBlocksReadGet() { return NumBlocksProgGet(); }

int BBMgr_ReadBack::PageDataGetRead(u32 block, u32 page, uchar*& data, ImagePageInfo& info) {
  data = nullptr;
  // Offsets in 64 bits: the page must lie wholly inside the window.
  const u64 offset = (static_cast<u64>(block) * m_pages_per_blk + page) * m_page_sz_bytes;
  if (!info.beg_data_p || !info.end_data_p || offset < info.beg_offset_lo) {
    ExceptionThrow(ERR_RANGE, __LINE__, SOURCE_FILE, nullptr);
  }
  const u64 rel = offset - info.beg_offset_lo;
  const u64 avail = info.end_data_p >= info.beg_data_p ? static_cast<u64>(info.end_data_p - info.beg_data_p) + 1 : 0;
  if (rel + m_page_sz_bytes > avail) ExceptionThrow(ERR_RANGE, __LINE__, SOURCE_FILE, nullptr);
  data = info.beg_data_p + rel;

  if (!m_rb_move) {
    if (block < m_rb_from || static_cast<u64>(block) >= static_cast<u64>(m_rb_from) + m_rb_total) {
      data = nullptr;
      if (page == 0) dbgprintf("PageDataGetRead Block #%d over range A\n", static_cast<int>(block));
    }
  } else if (block >= m_rb_total) {
    data = nullptr;
    if (page == 0) dbgprintf("PageDataGetRead Block #%d over range B\n", static_cast<int>(block));
  }
  if (m_rb_read_bad) return 0;
  const u32 chip = ChipBlock(block);
  for (int j = 0; j < MAX_SOCKET_NUM && data; ++j) {
    if (!IsListedBad(j, chip)) continue;
    data = nullptr;
    if (page == 0) dbgprintf("PageDataGetRead Bad block at dut #%d, block #%d\n", j, static_cast<int>(chip));
  }
  return 0;
}

int BBMgr_ReadBack::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) {
  mode = DATA_MODE_SHARED;
  uchar* p = nullptr;
  const int r = BBMgr_ReadBack::PageDataGetRead(block, page, p, info);
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = p;
  return r;
}

int BBMgr_ReadBack::BadBlocksReadNotify() { return 0; }

BBMgr_ReadBack::~BBMgr_ReadBack() {
  dbgprintf("BBMgr_ReadBack: dtor\n");
  GiveHostBuffer(m_flash_api_p, m_rb_mark_array);
}

BB_SCHEME_REGISTER(BBMgr_ReadBack, 140, "BBM_ReadBack", BBMgr_ReadBack::SOURCE_FILE);
