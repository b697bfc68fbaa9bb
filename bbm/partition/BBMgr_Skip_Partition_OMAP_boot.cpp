// Scheme 120 "Skip with Partition style": 16 partitions in pages; partition 1 holds a copy of image block 0 in
// every block but its last; gaps stay in the program set.
#include "bbm/partition/SmpPartitions.h"

#include "ose.h"

namespace {

class BBMgr_SkipMPF_OMAP : public SmpPartitions {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_Skip_Partition_OMAP_boot.cpp";
  static const QmpForm kForm;
  static const SmpVariant kVariant;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
    return new (ALIGNED_BUF_ARENA) BBMgr_SkipMPF_OMAP(*params);
  }

  explicit BBMgr_SkipMPF_OMAP(const BB_SCHEME_PARAMS& p) : SmpPartitions(p, kForm, kVariant) {}
  ~BBMgr_SkipMPF_OMAP() override { dbgprintf("BBMgr_SkipMPF_OMAP: dtor\n"); }
};

const QmpForm BBMgr_SkipMPF_OMAP::kForm = {
    .source_file = SOURCE_FILE,
    .prefix = "SMP",
    .short_text = QmpPartitions::kNotEnoughDut,
    .gap = QmpGapRule::NONE,
    .mark = QmpMarkRule::NONE,
    .has_mark = QmpHasMark::NEVER,
    .count_feature = SmpPartitions::kCountFeature,
};
const SmpVariant BBMgr_SkipMPF_OMAP::kVariant = {
    .first_reserved = 1,
    .clear_outside = false,
    .boot_copies = true,
    .pair_range = false,
};

}  // namespace

BB_SCHEME_REGISTER(BBMgr_SkipMPF_OMAP, 120, "Skip with Partition style", "BBMgr_Skip_Partition_OMAP_boot.cpp");
