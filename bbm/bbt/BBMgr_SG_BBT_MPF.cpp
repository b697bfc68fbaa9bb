// Scheme 244 "Skip_SG_BBT_MPF": the data blocks in the QMP template's 16
// partitions ("QMP Partition n Start/End/Length/Attribute"; bad blocks
// skipped inside each partition, a partition without room fails its socket
// and mapping goes on) and the SG table (bbm/bbt/SgBbt.h) on each socket's
// two highest good blocks.
#include <cstdio>

#include "bbm/bbt/SgBbt.h"
#include "bbm/partition/QmpPartitions.h"
#include "ose.h"

class BBMgr_SG_BBT_MPF : public SgBbt<QmpPartitions> {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_SG_BBT_MPF.cpp";
  // Partitions in any order; every block out of the program set, then the
  // partitions' data ranges in.
  static constexpr QmpForm kForm = {
      .source_file = SOURCE_FILE,
      .short_text = kNotEnoughDut,
      .gap = QmpGapRule::REBUILD,
      .mark = QmpMarkRule::NONE,
      .has_mark = QmpHasMark::NEVER,
      .own_checks = true,
  };

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
    sg_bbt::CheckGeometry(*params, SOURCE_FILE);
    return new (ALIGNED_BUF_ARENA) BBMgr_SG_BBT_MPF(*params);
  }
  explicit BBMgr_SG_BBT_MPF(const BB_SCHEME_PARAMS& p) : SgBbt<QmpPartitions>(p, kForm) {
    m_bb_mark_offset = sg_bbt::MARK_OFFSET;
  }
  ~BBMgr_SG_BBT_MPF() override { dbgprintf("BBMgr_SG_BBT_MPF: dtor\n"); }

  void Initialize() override {
    QmpPartitions::Initialize();
    FinishInitialize(SOURCE_FILE);
  }

 protected:
  // Each partition's Attribute follows its Length; mandatory and not used.
  void ReadPartitionAttribute(u32 i) override {
    char name[48];
    std::snprintf(name, sizeof name, "QMP Partition %u Attribute", i + 1);
    u32 attribute = 0;
    SFValueGetPrivate(name, &attribute, __LINE__, SOURCE_FILE);
  }
  int MapData() override { return QmpPartitions::MapBlocks(); }
};

BB_SCHEME_REGISTER(BBMgr_SG_BBT_MPF, 244, "Skip_SG_BBT_MPF", BBMgr_SG_BBT_MPF::SOURCE_FILE);
