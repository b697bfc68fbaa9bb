// Scheme 221 "Harman Multiple Partition V2 style": scheme 190 whose last data
// block of partitions 5 and up is programmed only up to the partition's valid
// page count ("QMP Partition %d validpagecnt"); reads take the whole page.
#include <cstdio>

#include "bbm/partition/QmpPartitions.h"
#include "ose.h"

class BBMgr_HarmanMPF_V2 : public QmpPartitions {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_HarmanMPF_V2.cpp";
  static constexpr QmpForm kForm = {
      .source_file = SOURCE_FILE,
      .short_text = kNotEnoughDut,
      .gap = QmpGapRule::TEMPLATE,
      .mark = QmpMarkRule::FIXED64_RULE,
  };
  static constexpr u32 FIRST_COUNTED = 5;  // partition number of the first valid page count

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
    return new (ALIGNED_BUF_ARENA) BBMgr_HarmanMPF_V2(*params);
  }
  explicit BBMgr_HarmanMPF_V2(const BB_SCHEME_PARAMS& p) : QmpPartitions(p, kForm) {}
  ~BBMgr_HarmanMPF_V2() override { dbgprintf("BBMgr_HarmanMPF_V2: dtor\n"); }

  int PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) override {
    mode = DATA_MODE_SHARED;
    for (u32 n = FIRST_COUNTED; n <= m_LeadingParts; ++n) {
      const u32 i = n - 1;
      if (m_PartLength[i] == 0 || block != m_PartStart[i] + m_PartLength[i] - 1) continue;
      if (m_ValidPages[n] - (m_PartLength[i] - 1) * m_pages_per_blk < page && page < m_pages_per_blk) {
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = nullptr;
        return 0;
      }
    }
    return BadBlockMgr::PageDataGet(block, page, mode, data, info);
  }
  // PageDataGetRead stays the base one: the shared image-window page, whole.

  u32 m_LeadingParts = 0;    // used partitions before the first unused one
  u32 m_ValidPages[17] = {};  // by partition number

 protected:
  void PartitionsRead() override {
    m_LeadingParts = 0;
    while (m_LeadingParts < m_NumPartitions && IsPartitionUsed(m_LeadingParts)) ++m_LeadingParts;
    for (u32 n = FIRST_COUNTED; n <= m_LeadingParts; ++n) {
      char name[NAME_LEN];
      std::snprintf(name, sizeof name, "QMP Partition %u validpagecnt", n);
      SFValueGetPrivate(name, &m_ValidPages[n], __LINE__, SOURCE_FILE);
    }
  }
};

BB_SCHEME_REGISTER(BBMgr_HarmanMPF_V2, 221, "Harman Multiple Partition V2 style", "BBMgr_HarmanMPF_V2.cpp");
