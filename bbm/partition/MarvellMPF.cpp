// Scheme 283 "Marvell Multiple Partition style": the QMP template over the "MMP Partition"
// features, with a fixed mark array over 224 spare bytes (codes at bytes 0
// and 90). On a device with fewer spare bytes the engine reads the bytes past
// the page's end as erased.
#include "bbm/partition/QmpPartitions.h"
#include "ose.h"

class MarvellMPF : public QmpPartitions {
 public:
  static constexpr const char* SOURCE_FILE = "MarvellMPF.cpp";
  static constexpr QmpForm kForm = {
      .source_file = SOURCE_FILE,
      .prefix = "MMP",
      .short_text = kNotEnoughSkt,
      .gap = QmpGapRule::TEMPLATE,
      .mark = QmpMarkRule::MARVELL225,
  };

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return new (ALIGNED_BUF_ARENA) MarvellMPF(*params); }
  explicit MarvellMPF(const BB_SCHEME_PARAMS& p) : QmpPartitions(p, kForm) {}
  ~MarvellMPF() override { dbgprintf("MarvellMPF: dtor\n"); }
};

BB_SCHEME_REGISTER(MarvellMPF, 283, "Marvell Multiple Partition style", "MarvellMPF.cpp");
