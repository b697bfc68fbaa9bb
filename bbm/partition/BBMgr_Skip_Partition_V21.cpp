// Scheme 215 "Skip with Partition V21 style": scheme 66 with a special range of blocks mapped two at a time onto
// good pairs.
#include "bbm/partition/SmpPartitions.h"

#include "ose.h"

namespace {

class BBMgr_SkipMPF_V21 : public SmpPartitions {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_Skip_Partition_V21.cpp";
  static const QmpForm kForm;
  static const SmpVariant kVariant;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
    return new (ALIGNED_BUF_ARENA) BBMgr_SkipMPF_V21(*params);
  }

  explicit BBMgr_SkipMPF_V21(const BB_SCHEME_PARAMS& p) : SmpPartitions(p, kForm, kVariant) {}
  ~BBMgr_SkipMPF_V21() override { dbgprintf("BBMgr_SkipMPF_V21: dtor\n"); }
};

const QmpForm BBMgr_SkipMPF_V21::kForm = {
    SOURCE_FILE, "SMP", 28, 1, QmpPartitions::kNotEnoughDut,
    QmpGapRule::NONE, QmpMarkRule::FIXED64_RULE, QmpHasMark::ALWAYS, false, false, false, SmpPartitions::kCountFeature,
};
const SmpVariant BBMgr_SkipMPF_V21::kVariant = {0, true, false, true};

}  // namespace

BB_SCHEME_REGISTER(BBMgr_SkipMPF_V21, 215, "Skip with Partition V21 style", "BBMgr_Skip_Partition_V21.cpp");
