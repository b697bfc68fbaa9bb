// Scheme 139 "Skip bad blocks MLC3".
#include "bbm/BBMgr_Skip_MLC3.h"

#include <cstring>

#include "frame/LM_Phapi.h"
#include "ose.h"

BadBlockMgr* BBMgr_Skip_MLC3::Construct(BB_SCHEME_PARAMS* params) {
  return new (ALIGNED_BUF_ARENA) BBMgr_Skip_MLC3(*params);
}

BBMgr_Skip_MLC3::BBMgr_Skip_MLC3(const BB_SCHEME_PARAMS& p) : SkipCopyBase(p, 0, SOURCE_FILE) {
  // Sized from the page's bytes, so a 16-bit bus compares the whole page too.
  m_blank_page = new u8[m_page_sz_bytes];
  std::memset(m_blank_page, 0xFF, m_page_sz_bytes);
}

int BBMgr_Skip_MLC3::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data,
                                 ImagePageInfo& info) {
  const int r = BadBlockMgr::PageDataGet(block, page, mode, data, info);
  mode = DATA_MODE_SHARED;
  const u32* op = m_flash_api_p->CurrentOpGet();
  if (!op || *op != AlgorithmTypes::PROGRAM) return r;
  if (std::memcmp(data[0], m_blank_page, m_page_sz_bytes) == 0) {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = nullptr;
    dbgprintf("Page Skip on Blk = %d, Page = %d\n", static_cast<int>(block), static_cast<int>(page));
  }
  return r;
}

BBMgr_Skip_MLC3::~BBMgr_Skip_MLC3() {
  dbgprintf("BBMgr_Skip_MLC3: dtor\n");
  delete[] m_blank_page;
}

BB_SCHEME_REGISTER(BBMgr_Skip_MLC3, 139, "Skip bad blocks MLC3", BBMgr_Skip_MLC3::SOURCE_FILE);
