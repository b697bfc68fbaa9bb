// Scheme 136 "Infinion Multiple Partitions style": the QMP template over the "IMP Partition"
// features, with a fixed 55-entry mark array offered on pages above 512 words.
#include "bbm/partition/QmpPartitions.h"
#include "ose.h"

class BBMgr_InfinionMPF : public QmpPartitions {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_InfinionMPF.cpp";
  static constexpr QmpForm kForm = {
      .source_file = SOURCE_FILE,
      .prefix = "IMP",
      .short_text = kNotEnoughDut,
      .gap = QmpGapRule::TEMPLATE,
      .mark = QmpMarkRule::FIXED55,
      .has_mark = QmpHasMark::MAIN_ABOVE_512_WORDS,
  };

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return new (ALIGNED_BUF_ARENA) BBMgr_InfinionMPF(*params); }
  explicit BBMgr_InfinionMPF(const BB_SCHEME_PARAMS& p) : QmpPartitions(p, kForm) {}
  ~BBMgr_InfinionMPF() override { dbgprintf("BBMgr_InfinionMPF: dtor\n"); }
};

BB_SCHEME_REGISTER(BBMgr_InfinionMPF, 136, "Infinion Multiple Partitions style", "BBMgr_InfinionMPF.cpp");
