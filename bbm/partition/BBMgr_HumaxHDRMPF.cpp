// Scheme 154 "Humax Multiple Partition style": the QMP template for 512, 2048 and 4096-byte
// pages only.
#include "bbm/partition/QmpPartitions.h"
#include "ose.h"

class BBMgr_HumaxHDRMPF : public QmpPartitions {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_HumaxHDRMPF.cpp";
  static constexpr QmpForm kForm = {
      .source_file = SOURCE_FILE,
      .short_text = kNotEnoughSkt,
      .gap = QmpGapRule::TEMPLATE,
      .mark = QmpMarkRule::SPARE_154,
  };

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return new (ALIGNED_BUF_ARENA) BBMgr_HumaxHDRMPF(*params); }
  explicit BBMgr_HumaxHDRMPF(const BB_SCHEME_PARAMS& p) : QmpPartitions(p, kForm) {}
  ~BBMgr_HumaxHDRMPF() override { dbgprintf("BBMgr_HumaxHDRMPF: dtor\n"); }
};

BB_SCHEME_REGISTER(BBMgr_HumaxHDRMPF, 154, "Humax Multiple Partition style", "BBMgr_HumaxHDRMPF.cpp");
