// Scheme 259 "Skip with mixed ECC": the QMP template without a mark array;
// the device's on-chip ECC is expected from "QMP Partition 2 Start" on.
#include "bbm/partition/QmpPartitions.h"
#include "ose.h"

class BBMgr_Skip_MixedECC : public QmpPartitions {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_Skip_MixedECC.cpp";
  static constexpr QmpForm kForm = {
      .source_file = SOURCE_FILE,
      .short_text = kNotEnoughSkt,
      .gap = QmpGapRule::TEMPLATE,
      .mark = QmpMarkRule::NONE,
      .has_mark = QmpHasMark::NEVER,
  };

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
    return new (ALIGNED_BUF_ARENA) BBMgr_Skip_MixedECC(*params);
  }
  explicit BBMgr_Skip_MixedECC(const BB_SCHEME_PARAMS& p) : QmpPartitions(p, kForm) {}
  ~BBMgr_Skip_MixedECC() override { dbgprintf("BBMgr_Skip_MixedECC: dtor\n"); }

  // 0 below partition 2's Start, all four sockets (15) from there on.
  int QueryExpOnChipECCState(int block) override {
    if (m_NumPartitions < 2) return 0;
    return static_cast<u32>(block) < m_PartStart[1] ? 0 : 0xF;
  }
  // PageDataGet stays the shared image-window page.
};

BB_SCHEME_REGISTER(BBMgr_Skip_MixedECC, 259, "Skip with mixed ECC", "BBMgr_Skip_MixedECC.cpp");
