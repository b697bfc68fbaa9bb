// Scheme 153 "Multiple Parition Skip for MLC": the QMP template with a 64-entry
// mark array; while programming, a page of nothing but 0xFF bytes is not
// programmed on any socket.
#include <cstring>
#include <new>

#include "bbm/partition/QmpPartitions.h"
#include "ose.h"

class BBMgr_SkipMPF_MLC : public QmpPartitions {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_SkipMPF_MLC.cpp";
  static constexpr QmpForm kForm = {
      .source_file = SOURCE_FILE,
      .short_text = kNotEnoughDut,
      .gap = QmpGapRule::TEMPLATE,
      .mark = QmpMarkRule::FIXED64_RULE,
  };

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
    return new (ALIGNED_BUF_ARENA) BBMgr_SkipMPF_MLC(*params);
  }

  explicit BBMgr_SkipMPF_MLC(const BB_SCHEME_PARAMS& p) : QmpPartitions(p, kForm) {
    // An erased page, main and spare, to compare the image's pages with.
    m_pErasedPage = new (std::nothrow) u8[m_page_sz_bytes];
    if (!m_pErasedPage) ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, kNoMemory);
    std::memset(m_pErasedPage, 0xFF, m_page_sz_bytes);
  }

  ~BBMgr_SkipMPF_MLC() override {
    dbgprintf("BBMgr_SkipMPF_MLC: dtor\n");
    delete[] m_pErasedPage;
  }

  int PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) override {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    mode = DATA_MODE_SHARED;
    const u32* op = m_flash_api_p->CurrentOpGet();
    if (op && *op == AlgorithmTypes::PROGRAM && data[0] &&
        std::memcmp(data[0], m_pErasedPage, m_page_sz_bytes) == 0) {
      for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = nullptr;
      dbgprintf("Page Skip on Blk = %u, Page = %u\n", block, page);
    }
    return 0;
  }

  u8* m_pErasedPage = nullptr;
};

BB_SCHEME_REGISTER(BBMgr_SkipMPF_MLC, 153, "Multiple Parition Skip for MLC", "BBMgr_SkipMPF_MLC.cpp");
