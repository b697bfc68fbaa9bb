// Scheme 257 "MPF IECC": the GMPF partitions for devices with on-chip ECC,
// every partition mapped by skipping, no table; the device's ECC is expected
// from "Internal ECC Starting Block #" on.
#include "bbm/bbt/GmpfTemplate.h"
#include "ose.h"

class BBMgr_MPF_IECC : public GmpfTemplate {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_MPF_IECC.cpp";
  static constexpr GmpfForm kForm = {
      {SOURCE_FILE, "QMP", 16, 1, kNotEnoughDut, QmpGapRule::NONE, QmpMarkRule::FIXED64_RULE, QmpHasMark::ALWAYS,
       false, true, true},
      "BBMgr_MPF_IECC was built on %s %s  Int. ECC Block# :%d dbg:%d", "Jan 16 2013", "22:31:21",
      // Without the feature no block uses the on-chip ECC.
      "Internal ECC Starting Block #", UNUSED, true, true,
      GmpfCheckRule::REFERENCE, GmpfFlagRule::FROM_START, GmpfTableRule::NONE, FlashBbtParity::RS_ALL_CHUNKS,
      false, GmpfPosts::REFERENCE, GmpfOwnBlock::BY_LEVEL, false,
      0, nullptr,
      false, true, GmpfMapped::NUMBERS,
  };

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return new (ALIGNED_BUF_ARENA) BBMgr_MPF_IECC(*params); }
  explicit BBMgr_MPF_IECC(const BB_SCHEME_PARAMS& p) : GmpfTemplate(p, kForm) {}

  int PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) override {
    return BadBlockMgr::PageDataGet(block, page, mode, data, info);
  }
  // All four sockets (15) from the internal-ECC block on, none below it.
  int QueryExpOnChipECCState(int block) override {
    return m_BbtEnabled != UNUSED && static_cast<u32>(block) >= m_BbtEnabled ? 0xF : 0;
  }
};

BB_SCHEME_REGISTER(BBMgr_MPF_IECC, 257, "MPF IECC", "BBMgr_MPF_IECC.cpp");
