// Scheme 215 "Skip with Partition V21 style": scheme 66 with a special range of blocks mapped two at a time onto
// good pairs.
#include "bbm/partition/SmpPartitions.h"

#include "ose.h"

namespace {

// Adds no mapping code of its own: the constructor hands two constant tables to SmpPartitions,
// which does the block mapping and page work from them. Only the destructor is overridden, and it
// just traces.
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
    .source_file = SOURCE_FILE,
    .prefix = "SMP",
    .partitions = 28,
    .short_text = QmpPartitions::kNotEnoughDut,
    .gap = QmpGapRule::NONE,
    .mark = QmpMarkRule::FIXED64_RULE,
    .count_feature = SmpPartitions::kCountFeature,
};
// Apart from pair_range, these values equal scheme 66's variant, and kForm differs from its form
// only in source_file, so pair_range alone selects the different mapping.
const SmpVariant BBMgr_SkipMPF_V21::kVariant = {
    .first_reserved = 0,
    .clear_outside = true,
    .boot_copies = false,
    .pair_range = true,
};

}  // namespace

BB_SCHEME_REGISTER(BBMgr_SkipMPF_V21, 215, "Skip with Partition V21 style", "BBMgr_Skip_Partition_V21.cpp");
