// Scheme 173 "Generic MPF NFC_IMX_ECC & BBT": the GMPF template with the table
// always on, whose "Bbt0" page comes from the image: the image must carry it
// in page 0 of logical block device blocks - 1, and each socket's copy gets
// its own entries and the i.MX Hamming codes. The debug level is read again
// at each power-up step.
#include <cstring>

#include "bbm/bbt/GmpfTemplate.h"
#include "ose.h"

namespace {
// Read again, without a preset, where the scheme needs it; 0 at load.
u32 alg_debug = 0;
constexpr uchar kPattern[6] = {'B', 'b', 't', '0', 0x01, 0xFF};
}  // namespace

class BBMgr_GMPF_NFC_IMX_ECC_BBT : public GmpfTemplate {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_GMPF_NFC_IMX_ECC_BBT.cpp";
  static constexpr GmpfForm kForm = {
      .qmp = {
          .source_file = SOURCE_FILE,
          .short_text = kNotEnoughDut,
          .gap = QmpGapRule::NONE,
          .mark = QmpMarkRule::FIXED64_RULE,
          .mark_pos5_alone = true,
          .own_checks = true,
      },
      .stamp = "BBMgr_GMPF_NFC_IMX_ECC_BBT was built on %s %s",
      .stamp_date = "Jan 16 2013",
      .stamp_time = "22:30:39",
      .debug_feature = false,
      .checks = GmpfCheckRule::OVERLAP_WITH_START,
      .flags = GmpfFlagRule::FROM_START,
      .table = GmpfTableRule::ALWAYS,
      .layout = FlashBbtParity::HAMMING_3_2,
      .posts = GmpfPosts::IMX_ECC,
      .preprog = 1,
      .preprog_text = "GMPF_NFC_IMX_ECC- PreProgram (BB-table) Block # %d ",
      .list_when_debug = true,
      .mapped = GmpfMapped::NUMBERS,
  };

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
    return new (ALIGNED_BUF_ARENA) BBMgr_GMPF_NFC_IMX_ECC_BBT(*params);
  }
  explicit BBMgr_GMPF_NFC_IMX_ECC_BBT(const BB_SCHEME_PARAMS& p) : GmpfTemplate(p, kForm) {}

  void RefreshDebugLevel() override {
    m_flash_api_p->SFValueGet("Debug Messages in Eventlog", &alg_debug);
    m_DebugLevel = alg_debug;
  }

  int PageContents(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) override {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    if (page != 0 || block != m_dev_blocks - 1) return 0;
    const uchar* image = data[0];
    if (std::memcmp(image, kPattern, sizeof kPattern) != 0) {
      Say(false, "BB-TABLE not found in image.bin - %d", static_cast<int>(page));
      Fail(ERR_INIT_FAILED, __LINE__, "Bbt0 Signature not found in image.bin");
    }
    mode = DATA_MODE_PER_SOCKET;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
      uchar* buf = m_pPageBuf[s];
      std::memcpy(buf, image, m_page_sz_bytes);
      std::memset(buf, 0xFF, FLASH_BBT_PATTERN_OFFSET);
      std::memcpy(buf + FLASH_BBT_PATTERN_OFFSET, kPattern, sizeof kPattern);
      u32* list = nullptr;
      const u32 n = GetBadBlockTable(static_cast<u32>(s), &list);
      FlashBbtPageFill(buf, list, n, m_dev_blocks, static_cast<u8>(m_dev_width), m_gform.layout);
      data[s] = buf;
    }
    return 0;
  }
};

BB_SCHEME_REGISTER(BBMgr_GMPF_NFC_IMX_ECC_BBT, 173, "Generic MPF NFC_IMX_ECC & BBT", "BBMgr_GMPF_NFC_IMX_ECC_BBT.cpp");
