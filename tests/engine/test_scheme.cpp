/*
 * Answers the engine's bad-block questions from one shared configuration, which a test fills
 * before a run and whose recordings it checks afterwards. Hits collect in m_info, one byte per
 * block and one bit per socket index: BB_InitialHandleBBMark sizes and clears it, page or table
 * analysis ORs bits in, and BB_GetBadBlockInfo copies it out. The initial call therefore has to
 * come before any analysis or query.
 */
#include "engine/test_scheme.h"

#include <cstring>

namespace engine_test {

TestSchemeConfig& test_scheme() {
  static TestSchemeConfig config;
  return config;
}

namespace {

class BBMgr_EngineTest : public BBMgr_Skip {
 public:
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return new (ALIGNED_BUF_ARENA) BBMgr_EngineTest(*p); }
  explicit BBMgr_EngineTest(const BB_SCHEME_PARAMS& p) : BBMgr_Skip(p) {}

  int BB_QueryStyle() override { return test_scheme().style; }
  int HasSpecialBBmark() override { return test_scheme().codes.empty() ? 0 : 1; }
  // The pointer goes straight into the configuration's vector, so resizing codes while it is in
  // use leaves it dangling.
  u16* GetSpecialBBmark() override { return test_scheme().codes.empty() ? nullptr : test_scheme().codes.data(); }
  int BB_InitialHandleBBMark() override {
    ++test_scheme().initial_handle_calls;
    m_info.assign(m_dev_blocks, 0);
    return 1;
  }

  // Page checks: one check of page 0 per block, one word compared by its low byte.
  int BB_MarkGetNumPages(int) override { return 1; }
  int BB_MarkQueryPage(int, int block, int& page, u16* data, u16* mask) override {
    test_scheme().checked_blocks.push_back(block);
    page = 0;
    for (u32 w = 0; w < m_page_sz; ++w) {
      data[w] = 0xFFFF;
      // Set mask bits are left out of the comparison: 0xFF00 compares the low byte of one word,
      // 0xFFFF skips a word entirely.
      mask[w] = w == test_scheme().pagecheck_word ? 0xFF00 : 0xFFFF;
    }
    return 0;
  }
  int BB_MarkAnalyzePageResult(int, int block, u16* result) override {
    // The low four bits of the result word name the sockets that differed: 0x5 marks the block on
    // indexes 0 and 2.
    const u8 hits = static_cast<u8>(result[test_scheme().pagecheck_word] & 0xF);
    m_info[static_cast<u32>(block)] |= hits;
    return hits;
  }

  // Table: one page, analysed per socket.
  int BB_TableGetNumPages() override { return 1; }
  int BB_TableQueryPage(int, int& block, int& page) override {
    block = static_cast<int>(test_scheme().table_block);
    page = 0;
    return 0;
  }
  int BB_TableAnalyzeResult(int, u16** pages) override {
    ++test_scheme().table_pages_analysed;
    for (int s = 0; s < 4; ++s) {
      test_scheme().table_page[s].assign(pages[s], pages[s] + m_page_sz);
      if ((pages[s][test_scheme().table_word] & 0xFF) != 0xFF) m_info[test_scheme().table_block] |= 1u << s;
    }
    return 0;
  }

  int BB_GetBadBlockInfo(uchar* info) override {
    if (test_scheme().bad_block_info_fails) return 0;
    std::memcpy(info, m_info.data(), m_dev_blocks);
    return 1;
  }

  int GetBlocksToMarkBad(int* counts, u32** lists, uchar* markPage, int* numPages) override {
    const TestSchemeConfig& c = test_scheme();
    if (c.markbad_result == BB_MARKBAD_NONE) return BB_MARKBAD_NONE;
    for (int s = 0; s < 4; ++s) {
      counts[s] = static_cast<int>(c.mark_lists[s].size());
      // The arrays stay allocated until CleanUpGetBlocksToMarkBad frees them; an empty list
      // becomes null, which delete[] accepts.
      lists[s] = counts[s] ? new u32[c.mark_lists[s].size()] : nullptr;
      for (std::size_t k = 0; k < c.mark_lists[s].size(); ++k) lists[s][k] = c.mark_lists[s][k];
    }
    // Bytes not listed keep what the caller put in the page.
    for (const auto& [offset, value] : c.mark_page_bytes) markPage[offset] = value;
    *numPages = c.mark_pages;
    return c.markbad_result;
  }
  void CleanUpGetBlocksToMarkBad(int* counts, u32** lists) override {
    for (int s = 0; s < 4; ++s) {
      delete[] lists[s];
      lists[s] = nullptr;
      counts[s] = 0;
    }
  }
  int EraseBadBlockBeforeFillWithZeros() override { return test_scheme().erase_before_fill; }

 private:
  std::vector<u8> m_info;
};

}  // namespace
}  // namespace engine_test

using engine_test::BBMgr_EngineTest;
BB_SCHEME_REGISTER(BBMgr_EngineTest, 933, "Engine test scheme", "test_scheme.cpp");
