// Scheme 105 "Marvell File System": the QMP template without the tail removal
// after a used last partition and without BlockFlagsApply, and the fixed
// 9-entry mark array.
#include "bbm/partition/QmpPartitions.h"
#include "ose.h"

class BBMgr_Marvell : public QmpPartitions {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_Marvell.cpp";
  static constexpr QmpForm kForm = {
      .source_file = SOURCE_FILE,
      .short_text = kNotEnoughDut,
      .gap = QmpGapRule::NO_TAIL,
      .mark = QmpMarkRule::FIXED9,
  };

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return new (ALIGNED_BUF_ARENA) BBMgr_Marvell(*params); }
  explicit BBMgr_Marvell(const BB_SCHEME_PARAMS& p) : QmpPartitions(p, kForm) {}
  ~BBMgr_Marvell() override { dbgprintf("BBMgr_Marvell: dtor\n"); }
};

BB_SCHEME_REGISTER(BBMgr_Marvell, 105, "Marvell File System", "BBMgr_Marvell.cpp");
