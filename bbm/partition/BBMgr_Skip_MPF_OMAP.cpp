// Scheme 217 "Qualcomm Multiple Partition style": the QMP template with a mark array of 16, 64
// or 224 entries for 512, 2048 or 4096-byte pages.
#include "bbm/partition/QmpPartitions.h"
#include "ose.h"

class BBMgr_Skip_MPF_OMAP : public QmpPartitions {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_Skip_MPF_OMAP.cpp";
  static constexpr QmpForm kForm = {
      .source_file = SOURCE_FILE,
      .short_text = kNotEnoughSkt,
      .gap = QmpGapRule::TEMPLATE,
      .mark = QmpMarkRule::PAGE_TABLE_217,
  };

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return new (ALIGNED_BUF_ARENA) BBMgr_Skip_MPF_OMAP(*params); }
  explicit BBMgr_Skip_MPF_OMAP(const BB_SCHEME_PARAMS& p) : QmpPartitions(p, kForm) {}
  ~BBMgr_Skip_MPF_OMAP() override { dbgprintf("BBMgr_Skip_MPF_OMAP: dtor\n"); }
};

BB_SCHEME_REGISTER(BBMgr_Skip_MPF_OMAP, 217, "Qualcomm Multiple Partition style", "BBMgr_Skip_MPF_OMAP.cpp");
