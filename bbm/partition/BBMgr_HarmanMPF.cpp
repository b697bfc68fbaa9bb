// Scheme 190 "Harman Multiple Partition style": the QMP template with a 64-entry mark array
// and no page-size check.
#include "bbm/partition/QmpPartitions.h"
#include "ose.h"

class BBMgr_HarmanMPF : public QmpPartitions {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_HarmanMPF.cpp";
  static constexpr QmpForm kForm = {
      .source_file = SOURCE_FILE,
      .short_text = kNotEnoughDut,
      .gap = QmpGapRule::TEMPLATE,
      .mark = QmpMarkRule::FIXED64_RULE,
  };

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return new (ALIGNED_BUF_ARENA) BBMgr_HarmanMPF(*params); }
  explicit BBMgr_HarmanMPF(const BB_SCHEME_PARAMS& p) : QmpPartitions(p, kForm) {}
  ~BBMgr_HarmanMPF() override { dbgprintf("BBMgr_HarmanMPF: dtor\n"); }
};

BB_SCHEME_REGISTER(BBMgr_HarmanMPF, 190, "Harman Multiple Partition style", "BBMgr_HarmanMPF.cpp");
