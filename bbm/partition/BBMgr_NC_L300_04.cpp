// Scheme 182 "NComputing L300 0.4": the v2.1 form whose first partition is
// written block for block without skipping, and which refuses a socket whose
// block 7 is bad.
#include <cstdio>

#include "bbm/partition/QmpPartitions.h"
#include "ose.h"

class BBMgr_NC_L300_04 : public QmpPartitions {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_NC_L300_04.cpp";
  static constexpr QmpForm kForm = {
      .source_file = SOURCE_FILE,
      .partitions = 0,
      .first_number = 0,
      .short_text = QmpPartitions::kNotEnoughDut,
      .gap = QmpGapRule::DATA_RANGES,
      .mark = QmpMarkRule::V21,
  };

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
    return new (ALIGNED_BUF_ARENA) BBMgr_NC_L300_04(*params);
  }
  explicit BBMgr_NC_L300_04(const BB_SCHEME_PARAMS& p) : QmpPartitions(p, kForm) {}
  ~BBMgr_NC_L300_04() override { dbgprintf("BBMgr_NC_L300_04: dtor\n"); }

  // An image block left unmapped on a socket (a bad block of the first
  // partition) is neither programmed nor verified there.
  int PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) override {
    return PageDataPerSocket(block, page, mode, data, info);
  }
  // Nor blank-checked there: the blank check asks page 0's data which
  // sockets to check, so an unmapped bad block is not read as if erased.
  int BBMDisturbBlankCheck() override { return 1; }

 protected:
  bool MapPartition(int s, u32 i) override {
    u32* map = m_pBlockMap[s];
    const i64 o = m_DataOffsetBlocks;
    if (i == 0) {
      AssertPartition(0);
      // Block for block; a bad block leaves its image block unmapped.
      for (u64 k = m_PartStart[0]; k <= m_PartEnd[0]; ++k) {
        const i64 p = i64(k) - o;
        map[k] = (p < 0 || InBadList(s, static_cast<u32>(p))) ? UNMAPPED : static_cast<u32>(p);
      }
      return true;
    }
    bool alive = CheckPartition(s, i);
    if (InBadList(s, 7)) {
      char line[132];
      std::snprintf(line, sizeof line, "Block#7 is bad on DUT%d \n", static_cast<int>(SocketNumChange(s + 1)));
      alive = FailSocket(s, line) && alive;
    }
    AssertPartition(i);
    // Every bad block of the socket is skipped, those below Start too.
    i64 p = i64(m_PartStart[i]) - o;
    for (u64 k = m_PartStart[i]; k <= m_PartEnd[i]; ++k, ++p) {
      while (p >= 0 && InBadList(s, static_cast<u32>(p))) ++p;
      map[k] = (p < 0 || u64(p) >= m_dev_blocks) ? UNMAPPED : static_cast<u32>(p);
    }
    return alive;
  }
};

BB_SCHEME_REGISTER(BBMgr_NC_L300_04, 182, "NComputing L300 0.4", "BBMgr_NC_L300_04.cpp");
