// Scheme 219 "QMP with Special BB Mark": the QMP template whose factory scan
// (page-check style) reads a bad-block mark in the main area of chosen pages.
#include <cstdio>
#include <cstring>
#include <new>

#include "bbm/partition/BBMgr_QualcommMPF.h"
#include "ose.h"

class BBMgr_QMP_spBBM : public BBMgr_QualcommMPF {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_QMP_spBBM.cpp";

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
    return new (ALIGNED_BUF_ARENA) BBMgr_QMP_spBBM(*params);
  }

  explicit BBMgr_QMP_spBBM(const BB_SCHEME_PARAMS& p) : BBMgr_QualcommMPF(p) {
    dbgprintf("BBMgr_QMP_spBBM construct\n");
  }

  ~BBMgr_QMP_spBBM() override {
    dbgprintf("BBMgr_QMP_spBBM Destruct()\n");
    delete[] m_BBTable;
    m_BBTable = nullptr;
  }

  void Initialize() override {
    dbgprintf("BBMgr_QMP_spBBM Initialize()\n");
    BBMgr_QualcommMPF::Initialize();
    if (!m_BBTable) m_BBTable = new (std::nothrow) unsigned char[m_dev_blocks]();
    if (!m_BBTable) {
      m_flash_api_p->ExceptionThrow(ERR_CONFIG, __LINE__, "Not Enough Available Memory., NULL == m_BBTable\n",
                                    nullptr);
    }
    // Defaults at every Initialize; a value is taken only when it fits.
    m_BBMPage = 0;
    m_BBMPages = 2;
    m_BBMLocation = 0;
    m_BBMBytes = static_cast<u16>(m_dev_word_size);
    u32 v = 0;
    if (m_flash_api_p->SFValueGet("BBM location Page within Block", &v) && v < m_pages_per_blk)
      m_BBMPage = static_cast<u16>(v);
    if (m_flash_api_p->SFValueGet("BBM location Pages", &v) && v <= m_pages_per_blk - m_BBMPage)
      m_BBMPages = static_cast<u16>(v);
    // The default page count never reaches past the block.
    if (m_BBMPages > m_pages_per_blk - m_BBMPage) m_BBMPages = static_cast<u16>(m_pages_per_blk - m_BBMPage);
    if (m_flash_api_p->SFValueGet("BBM location in Main Area", &v) && v < m_mainarea_sz)
      m_BBMLocation = static_cast<u16>(v);
    if (m_flash_api_p->SFValueGet("BBM bytes in Main Area", &v) &&
        v <= (m_mainarea_sz - m_BBMLocation) * m_dev_word_size)
      m_BBMBytes = static_cast<u16>(v);

    char line[132];
    m_flash_api_p->EvtLogPost("If use the BBM specified BBM detection, then:\n");
    std::snprintf(line, sizeof line,
                  "BB location in Main Area: #%d(byte or word, depends on device, 0 based), takes #%d bytes\n",
                  m_BBMLocation, m_BBMBytes);
    m_flash_api_p->EvtLogPost(line);
    std::snprintf(line, sizeof line, "In page #%d to #%d, (0 based) of each block\n", m_BBMPage,
                  m_BBMPage + m_BBMPages - 1);
    m_flash_api_p->EvtLogPost(line);
    m_flash_api_p->EvtLogPost("----------------------------------------------\n");
  }

  int BB_QueryStyle() override { return BBMARK_PAGECHECK; }

  int BB_InitialHandleBBMark() override {
    if (m_BBTable) std::memset(m_BBTable, 0, m_dev_blocks);
    return 1;
  }

  int BB_MarkQueryPage(int index, int, int& page, u16* expected, u16* mask) override {
    page = index + m_BBMPage;
    for (u32 w = 0; w < m_page_size; ++w) expected[w] = mask[w] = 0xFFFF;
    if (m_dev_word_size == 1) {
      for (u32 i = 0; i < m_BBMBytes; ++i) mask[m_BBMLocation + i] = 0xFF00;
    } else if (m_dev_word_size == 2) {
      for (u32 i = 0; i < m_BBMBytes; i += 2) mask[m_BBMLocation + i / 2] = i + 1 == m_BBMBytes ? 0xFF00 : 0;
    } else {
      m_flash_api_p->ExceptionThrow(ERR_CONFIG, __LINE__, "DEVICE WIDTH not supported!\n", nullptr);
    }
    return 1;
  }

  int BB_MarkAnalyzePageResult(int, int block, u16* result) override {
    u16 hits = 0;
    if (m_dev_word_size == 1) {
      for (u32 i = 0; i < m_BBMBytes; ++i) hits |= result[m_BBMLocation + i];
    } else if (m_dev_word_size == 2) {
      for (u32 i = 0; i < m_BBMBytes; i += 2) hits |= result[m_BBMLocation + i / 2];
    } else {
      m_flash_api_p->ExceptionThrow(ERR_CONFIG, __LINE__, "DEVICE WIDTH not supported!\n", nullptr);
    }
    hits &= 0xF;
    if (m_BBTable && block >= 0 && static_cast<u32>(block) < m_dev_blocks) m_BBTable[block] |= static_cast<u8>(hits);
    return hits;
  }

  int BB_MarkGetNumPages(int) override { return m_BBMPages; }

  int BB_GetBadBlockInfo(unsigned char* out) override {
    if (m_BBTable) std::memcpy(out, m_BBTable, m_dev_blocks);
    return 1;
  }

  unsigned char* m_BBTable = nullptr;
  u16 m_BBMPage = 0;
  u16 m_BBMPages = 2;
  u16 m_BBMLocation = 0;
  u16 m_BBMBytes = 0;
};

BB_SCHEME_REGISTER(BBMgr_QMP_spBBM, 219, "QMP with Special BB Mark", "BBMgr_QMP_spBBM.cpp");
