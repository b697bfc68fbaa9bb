// Scheme 270 "Generic MPF IMX27 BBT": the GMPF partitions mapped by skipping,
// and two table blocks, BBT[0] ("Bbt0") and BBT[1] ("1tbB"), among the four
// top blocks of each socket, with the i.MX Hamming codes. The read-back takes
// either copy and ends once every socket has its table.
#include <cstring>

#include "bbm/bbt/GmpfTemplate.h"
#include "ose.h"

namespace {
// Read again, without a preset, where the scheme needs it; 0 at load.
u32 alg_debug = 0;
}  // namespace

class BBMgr_GMPF_NFC_IMX27_BBT : public GmpfTemplate {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_GMPF_NFC_IMX27_BBT.cpp";
  static constexpr GmpfForm kForm = {
      .qmp = {
          .source_file = SOURCE_FILE,
          .short_text = kNotEnoughDut,
          .gap = QmpGapRule::NONE,
          .mark = QmpMarkRule::FIXED64_RULE,
          .mark_pos5_alone = true,
          .own_checks = true,
      },
      .stamp = "BBMgr_GMPF_NFC_IMX27_BBT was built on %s %s",
      .stamp_date = "Jan 16 2013",
      .stamp_time = "22:31:38",
      .debug_feature = false,
      .checks = GmpfCheckRule::OVERLAP_WITH_START,
      .flags = GmpfFlagRule::FROM_START_TOP2,
      .table = GmpfTableRule::NONE,
      .layout = FlashBbtParity::HAMMING_3_2,
      .posts = GmpfPosts::IMX_ECC,
      .mirror_tables = true,
      .preprog = 2,
      .preprog_text = "GMPF_NFC_IMX_ECC- PreProgram (BB-table) Block # %d ",
      .list_when_debug = true,
      .mapped = GmpfMapped::NONE,
  };
  static constexpr u32 RESERVED = 4;  // the top blocks that may hold the tables

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
    return new (ALIGNED_BUF_ARENA) BBMgr_GMPF_NFC_IMX27_BBT(*params);
  }
  explicit BBMgr_GMPF_NFC_IMX27_BBT(const BB_SCHEME_PARAMS& p) : GmpfTemplate(p, kForm) {}

  void RefreshDebugLevel() override {
    m_flash_api_p->SFValueGet("Debug Messages in Eventlog", &alg_debug);
    m_DebugLevel = alg_debug;
  }

  // The partitions must leave the four reserved blocks free.
  void CheckLayout() override {
    GmpfTemplate::CheckLayout();
    if (m_PartEnd[m_UsedPartitions - 1] > m_dev_blocks - 5)
      Fail(ERR_CONFIG, __LINE__, "There are no enough blocks for BBTs.");
  }

  void NewDevicesNotify() override {
    GmpfTemplate::NewDevicesNotify();
    for (auto& t : m_TableBlock) t = 0;
  }

  // BBT[0] and BBT[1]: the first two good blocks from the top of the device.
  bool MapSocketDone(int s) override {
    u32 copies[2] = {};
    u32 found = 0;
    for (u32 k = 0; k < RESERVED && found < 2; ++k) {
      const u32 b = m_dev_blocks - 1 - k;
      if (!InBadList(s, b)) copies[found++] = b;
    }
    if (found < 2) {
      Say(false, "Too many bad (%d) blocks in BBTs reserved blocks on DUT%d", static_cast<int>(RESERVED - found),
          static_cast<int>(ShownSocket(s)));
      return FailWith(s, RESERVED - found, FAIL_VALUE_BBT_AREA_BAD);
    }
    m_pBlockMap[s][m_dev_blocks - 1] = copies[0];
    m_pBlockMap[s][m_dev_blocks - 2] = copies[1];
    Say(false, "SKT:%d BBT[0] mapped %d --> %d, BBT[1] mapped %d --> %d\n", static_cast<int>(ShownSocket(s)),
        static_cast<int>(m_dev_blocks - 1), static_cast<int>(copies[0]), static_cast<int>(m_dev_blocks - 2),
        static_cast<int>(copies[1]));
    return true;
  }

  // Page 0 of the two table blocks is the socket's table; their other pages
  // are not programmed.
  int PageContents(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) override {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    if (block < m_dev_blocks - 2) return 0;
    if (page != 0) {
      for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = nullptr;
      return 0;
    }
    mode = DATA_MODE_PER_SOCKET;
    const FlashBbtCopy copy = block == m_dev_blocks - 1 ? FlashBbtCopy::MAIN : FlashBbtCopy::MIRROR;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
      FlashBbtPageInit(m_pPageBuf[s], copy, m_gform.layout);
      u32* list = nullptr;
      const u32 n = GetBadBlockTable(static_cast<u32>(s), &list);
      FlashBbtPageFill(m_pPageBuf[s], list, n, m_dev_blocks, static_cast<u8>(m_dev_width), m_gform.layout);
      data[s] = m_pPageBuf[s];
    }
    return 0;
  }
};

BB_SCHEME_REGISTER(BBMgr_GMPF_NFC_IMX27_BBT, 270, "Generic MPF IMX27 BBT", "BBMgr_GMPF_NFC_IMX27_BBT.cpp");
