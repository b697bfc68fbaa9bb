// Scheme 66 "Skip with Partition style": up to 28 partitions in pages, each skipping its own bad blocks;
// reserves and the blocks outside the partitions are not programmed.
#include "bbm/partition/SmpPartitions.h"

#include "ose.h"

namespace {

class BBMgr_SkipMPF : public SmpPartitions {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_Skip_Partition.cpp";
  static const QmpForm kForm;
  static const SmpVariant kVariant;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
    return new (ALIGNED_BUF_ARENA) BBMgr_SkipMPF(*params);
  }

  explicit BBMgr_SkipMPF(const BB_SCHEME_PARAMS& p) : SmpPartitions(p, kForm, kVariant) {}
  ~BBMgr_SkipMPF() override { dbgprintf("BBMgr_SkipMPF: dtor\n"); }
};

const QmpForm BBMgr_SkipMPF::kForm = {
    .source_file = SOURCE_FILE,
    .prefix = "SMP",
    .partitions = 28,
    .short_text = QmpPartitions::kNotEnoughDut,
    .gap = QmpGapRule::NONE,
    .mark = QmpMarkRule::FIXED64_RULE,
    .count_feature = SmpPartitions::kCountFeature,
};
const SmpVariant BBMgr_SkipMPF::kVariant = {
    .first_reserved = 0,
    .clear_outside = true,
    .boot_copies = false,
    .pair_range = false,
};

}  // namespace

BB_SCHEME_REGISTER(BBMgr_SkipMPF, 66, "Skip with Partition style", "BBMgr_Skip_Partition.cpp");
