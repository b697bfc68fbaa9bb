// Scheme 243 "Multi bad block scheme multi partition style": partitions
// 0 .. BBS 0 keep their block numbers with holes, BBS 0 + 1 .. BBS 1 use
// aligned good pairs, the later ones skip bad blocks; the template's mark rule.
#include <new>

#include "bbm/bbt/MbbsPartitions.h"
#include "ose.h"

class BBMgr_MBBS_MPF : public MbbsPartitions {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_MBBS_MPF.cpp";
  static const QmpForm kForm;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return new (ALIGNED_BUF_ARENA) BBMgr_MBBS_MPF(*params); }

  explicit BBMgr_MBBS_MPF(const BB_SCHEME_PARAMS& p) : MbbsPartitions(p, kForm, 2) {}
  ~BBMgr_MBBS_MPF() override { dbgprintf("BBMgr_MBBS_MPF: dtor\n"); }

  void Initialize() override {
    QmpPartitions::Initialize();
    AllocateFlags();
  }

 protected:
  void PartitionsRead() override { ReadBoundaries(false); }
};

// The sized partition read (Start, Length, Size) on top of the template's fields.
const QmpForm BBMgr_MBBS_MPF::kForm = {
    .source_file = SOURCE_FILE,
    .prefix = "ALG_MBBS:",
    .first_number = 0,
    .short_text = QmpPartitions::kNotEnoughSkt,
    .gap = QmpGapRule::TEMPLATE,
    .mark = QmpMarkRule::SPARE_154,
    .sized = true,
};

BB_SCHEME_REGISTER(BBMgr_MBBS_MPF, 243, "Multi bad block scheme multi partition style", "BBMgr_MBBS_MPF.cpp");
