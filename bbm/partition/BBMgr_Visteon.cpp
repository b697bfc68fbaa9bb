// Scheme 265 "BBM_Visteon": the QMP template over 256 partitions; blocks past a
// partition's End stay unmapped (and unprogrammed on that socket), and the
// partition at "MTD1 Start block" may lose blocks without failing the socket.
#include "bbm/partition/QmpPartitions.h"
#include "ose.h"

class BBMgr_Visteon : public QmpPartitions {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_Visteon.cpp";
  static constexpr QmpForm kForm = {
      .source_file = SOURCE_FILE,
      .partitions = 256,
      .short_text = kNotEnoughSkt,
      .gap = QmpGapRule::TEMPLATE,
      .mark = QmpMarkRule::TEMPLATE,
      .trace_gaps = true,
  };

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return new (ALIGNED_BUF_ARENA) BBMgr_Visteon(*params); }
  explicit BBMgr_Visteon(const BB_SCHEME_PARAMS& p) : QmpPartitions(p, kForm) {}
  ~BBMgr_Visteon() override { dbgprintf("BBMgr_Visteon: dtor\n"); }

  void Initialize() override {
    QmpPartitions::Initialize();
    // The default at every Initialize, so one job's setting never reaches the next.
    m_MTD1_StartBLK = 0;
    u32 v = 0;
    if (m_flash_api_p->SFValueGet("MTD1 Start block", &v)) {
      m_MTD1_StartBLK = v;
      dbgprintf("m_MTD1_StartBLK=%x\n", v);
    }
  }

  int PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) override {
    return PageDataPerSocket(block, page, mode, data, info);
  }

  u32 m_MTD1_StartBLK = 0;

 protected:
  bool MapPartition(int s, u32 i) override {
    bool alive = true;
    if (m_PartStart[i] == m_MTD1_StartBLK) {
      m_PartBadCount[s][i] = CountBad(s, i);
    } else {
      alive = CheckPartition(s, i);
    }
    AssertPartition(i);
    WalkPartition(s, i, true);
    return alive;
  }
};

BB_SCHEME_REGISTER(BBMgr_Visteon, 265, "BBM_Visteon", "BBMgr_Visteon.cpp");
