#include "common/table_scheme.h"

#include <cstring>

#include "bbm/SkipFamily.h"

namespace table_test {

TableSchemeConfig& table_scheme() {
  static TableSchemeConfig config;
  return config;
}

namespace {

constexpr u8 SIGNATURE[4] = {'T', 'B', 'L', '0'};

class BBMgr_TableRoundTrip : public BBMgr_Skip {
 public:
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return new (ALIGNED_BUF_ARENA) BBMgr_TableRoundTrip(*p); }
  explicit BBMgr_TableRoundTrip(const BB_SCHEME_PARAMS& p) : BBMgr_Skip(p) {
    for (auto& b : m_page) b = static_cast<u8*>(skip_family::TakeHostBuffer(*this, m_page_sz_bytes, 1, "table"));
  }
  ~BBMgr_TableRoundTrip() override {
    for (auto& b : m_page) skip_family::GiveHostBuffer(m_flash_api_p, b);
  }

  // Programming: page 0 of the table block carries each socket's table.
  int PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) override {
    const int r = BadBlockMgr::PageDataGet(block, page, mode, data, info);
    if (block != table_scheme().table_block || page != 0) return r;
    mode = DATA_MODE_PER_SOCKET;
    for (int s = 0; s < 4; ++s) {
      std::vector<u32> entries;
      for (u32 i = 0; i < m_usBadBlkFound[s]; ++i) entries.push_back(m_pBadBlkTable[s][i].BadBlkNum);
      for (u32 b : table_scheme().extra[s]) entries.push_back(b);
      u8* p = m_page[s];
      std::memset(p, 0xFF, m_page_sz_bytes);
      std::memcpy(p, SIGNATURE, sizeof SIGNATURE);
      p[4] = static_cast<u8>(entries.size() >> 8);
      p[5] = static_cast<u8>(entries.size());
      for (std::size_t k = 0; k < entries.size() && 8 + 2 * k < m_page_sz_bytes; ++k) {
        p[6 + 2 * k] = static_cast<u8>(entries[k] >> 8);
        p[7 + 2 * k] = static_cast<u8>(entries[k]);
      }
      data[s] = p;
    }
    return r;
  }

  // Power-up with "bad block detection": the table page instead of the marks.
  int BB_QueryStyle() override { return BBMARK_TABLE; }
  int BB_InitialHandleBBMark() override {
    m_info.assign(m_dev_blocks, 0);
    return 1;
  }
  int BB_TableGetNumPages() override { return 1; }
  int BB_TableQueryPage(int, int& block, int& page) override {
    block = static_cast<int>(table_scheme().table_block);
    page = 0;
    return 1;
  }
  int BB_TableAnalyzeResult(int, u16** pages) override {
    ++table_scheme().pages_analysed;
    for (int s = 0; s < 4; ++s) {
      if (pages[s] == nullptr) continue;
      // The engine's read words, as bytes in the order the page was written.
      BBTable_Flexmemcpy(m_page[s], reinterpret_cast<uchar*>(pages[s]), 0, 0);
      const u8* p = m_page[s];
      auto& found = table_scheme().read_back[s];
      found.clear();
      if (std::memcmp(p, SIGNATURE, sizeof SIGNATURE) != 0) continue;
      const u32 count = static_cast<u32>(p[4] << 8 | p[5]);
      for (u32 k = 0; k < count && 8 + 2 * k < m_page_sz_bytes; ++k) {
        const u32 b = static_cast<u32>(p[6 + 2 * k] << 8 | p[7 + 2 * k]);
        found.push_back(b);
        if (b < m_dev_blocks) m_info[b] |= static_cast<u8>(1u << s);
      }
    }
    return 0;
  }
  int BB_GetBadBlockInfo(uchar* info) override {
    std::memcpy(info, m_info.data(), m_dev_blocks);
    return 1;
  }

 private:
  u8* m_page[4] = {};
  std::vector<u8> m_info;
};

}  // namespace
}  // namespace table_test

using table_test::BBMgr_TableRoundTrip;
BB_SCHEME_REGISTER(BBMgr_TableRoundTrip, 934, "Table round-trip test scheme", "table_scheme.cpp");
