// Scheme 284 "MPF - Davinci": the GMPF partitions for the TI DaVinci boot
// layout: partitions 0 and 1 keep every block at its own number (a bad block
// is left alone on its socket below "Kernel Block #"), the others are mapped
// by skipping; no table. The image must carry the TI boot signature in block 1.
#include <cstring>

#include "bbm/bbt/GmpfTemplate.h"
#include "ose.h"

class BBMgr_MPF_DaVinci : public GmpfTemplate {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_MPF_DaVinci.cpp";
  static constexpr GmpfForm kForm = {
      .qmp = {
          .source_file = SOURCE_FILE,
          .short_text = kNotEnoughDut,
          .gap = QmpGapRule::NONE,
          .mark = QmpMarkRule::FIXED64_RULE,
          .mark_pos5_alone = true,
          .own_checks = true,
      },
      .stamp = "BBMgr_MPF_DaVinci was built on %s %s    Bbt-P?:%d dbg:%d",
      .stamp_date = "Jan 16 2013",
      .stamp_time = "22:31:43",
      .field_feature = "Kernel Block #",
      .field_preset = 50,
      .flags = GmpfFlagRule::FROM_START,
      .table = GmpfTableRule::NONE,
      .layout = FlashBbtParity::RS_ALL_CHUNKS,
      .readback = false,
      .mapped = GmpfMapped::NOT_USED_LEVEL2,
  };
  static constexpr u32 ONE_TO_ONE = 2;  // partitions 0 and 1
  static constexpr uchar kSignature[3] = {0xED, 0xAC, 0xA1};

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return new (ALIGNED_BUF_ARENA) BBMgr_MPF_DaVinci(*params); }
  explicit BBMgr_MPF_DaVinci(const BB_SCHEME_PARAMS& p) : GmpfTemplate(p, kForm) {}

  int BBMDisturbBlankCheck() override { return 1; }

  bool MapPartition(int s, u32 i) override {
    if (i >= ONE_TO_ONE) return GmpfTemplate::MapPartition(s, i);
    const u32 count = CountBad(s, i);
    m_PartBadCount[s][i] = count;
    if (m_DebugLevel > 1) {
      const u32 n = BadCount(s);
      for (u32 k = 0; k < n; ++k) {
        const u32 b = BadEntry(s, k);
        if (b < m_PartStart[i] || b > m_PartEnd[i]) continue;
        Say(false, "BB found & ignored for Skt: %d P: %d i:%d LogB:%5d Map2:%5d EndP:%5d",
            static_cast<int>(ShownSocket(s)), static_cast<int>(i), static_cast<int>(k), static_cast<int>(b),
            static_cast<int>(b), static_cast<int>(m_PartEnd[i]));
      }
    }
    if (count < m_PartSize[i]) return true;
    Say(false, "Not enough good blocks in partition %d on DUT%d \n", static_cast<int>(i),
        static_cast<int>(ShownSocket(s)));
    return FailWith(s, 0, 1);
  }

  // Below the kernel block: the boot signature of block 1. Below it and in
  // the partitions kept one to one, no data for the sockets on which the
  // block is bad (it keeps its own number there).
  int PageContents(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) override {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    const bool boot = block < m_BbtEnabled;
    if (!boot && !InKeptPartition(block)) return 0;
    const uchar* image = data[0];
    // The engine's placeholder windows hold no image: the image itself is
    // tested on the calls that carry it.
    if (boot && block == 1 && page == 0 && !IsStreamPlaceholder(info, image, m_page_sz_bytes) &&
        std::memcmp(image + 1, kSignature, sizeof kSignature) != 0) {
      Say(false, "Image does not have proper Signature- %2X %2X %2X %2X!", image[1], image[2], image[3], image[4]);
      Fail(ERR_INIT_FAILED, __LINE__, "Signature missing in image.");
    }
    DropBadBlockData(block, page, mode, data, "Device bad block igored DUT %x block#: %x");
    return 0;
  }

 private:
  bool InKeptPartition(u32 block) const {
    for (u32 i = 0; i < ONE_TO_ONE && i < m_UsedPartitions; ++i) {
      if (m_PartStart[i] <= block && block <= m_PartEnd[i]) return true;
    }
    return false;
  }
};

BB_SCHEME_REGISTER(BBMgr_MPF_DaVinci, 284, "MPF - Davinci", "BBMgr_MPF_DaVinci.cpp");
