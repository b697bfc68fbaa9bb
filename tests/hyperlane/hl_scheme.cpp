#include "hyperlane/hl_scheme.h"

#include <cstring>

#include "bbm/BBMgr_Skip.h"

namespace hl_test {

HlSchemeConfig& hl_scheme() {
  static HlSchemeConfig config;
  return config;
}

namespace {

class BBMgr_HlTest : public BBMgr_Skip {
 public:
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return new (ALIGNED_BUF_ARENA) BBMgr_HlTest(*p); }
  explicit BBMgr_HlTest(const BB_SCHEME_PARAMS& p) : BBMgr_Skip(p) {}

  u32 NumBlocksProgGet() override {
    return hl_scheme().prog_blocks != 0 ? hl_scheme().prog_blocks : BBMgr_Skip::NumBlocksProgGet();
  }
  u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }

  u32 NumWordsProgPerPageGet(u32 block, u32 page) override {
    const u32 words = BBMgr_Skip::NumWordsProgPerPageGet(block, page);
    return KindOf(block, page) == PageKind::Partial ? words - 1 : words;
  }

  int PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) override {
    const int r = BBMgr_Skip::PageDataGet(block, page, mode, data, info);
    if (info.image_source == 1) ++hl_scheme().own_window_calls;
    switch (KindOf(block, page)) {
      case PageKind::Shared:
      case PageKind::Partial: break;
      case PageKind::WrongPointer:
        if (data[0] != nullptr) data[0] += 2112;
        break;
      case PageKind::PerSocket:
      case PageKind::PerSocketUntouched: {
        mode = DATA_MODE_PER_SOCKET;
        const u32 bytes = m_page_sz_bytes;
        for (int s = 0; s < 4; ++s) {
          m_pages[s].resize(bytes);
          for (u32 k = 0; k < bytes; ++k) m_pages[s][k] = PerSocketByte(block, page, k, s);
          data[s] = m_pages[s].data();
        }
        // A scheme built for the stream path also writes the page into the
        // window it is given.
        if (KindOf(block, page) == PageKind::PerSocket && info.image_source == 1)
          std::memcpy(info.beg_data_p, m_pages[0].data(), bytes);
        break;
      }
    }
    return r;
  }

 private:
  static PageKind KindOf(u32 block, u32 page) {
    const HlSchemeConfig& c = hl_scheme();
    return c.pages.count({block, page}) != 0 ? c.kind : PageKind::Shared;
  }
  std::vector<u8> m_pages[4];
};

}  // namespace
}  // namespace hl_test

using hl_test::BBMgr_HlTest;
BB_SCHEME_REGISTER(BBMgr_HlTest, 934, "Hyper-Lane test scheme", "hl_scheme.cpp");
