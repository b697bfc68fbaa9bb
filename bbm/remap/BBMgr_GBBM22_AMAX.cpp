// Scheme 112 "AMAX GBBM v2.2": the GBBM 2.2 scheme (Gbbm22Smd) that builds its
// replacements and PCB pages again when page 0 of logical block 0 is asked
// for, with the same messages and socket failures.
#include "bbm/remap/Gbbm22Smd.h"
#include "ose.h"

class BBMgr_GBBM22_AMAX : public Gbbm22Smd {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_GBBM22_AMAX.cpp";
  static constexpr Gbbm2Variant kVariant = Variant(SOURCE_FILE);

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
    return new (ALIGNED_BUF_ARENA) BBMgr_GBBM22_AMAX(*params);
  }
  explicit BBMgr_GBBM22_AMAX(const BB_SCHEME_PARAMS& p) : Gbbm22Smd(p, kVariant) {
    dbgprintf("BBMgr_GBBM22_AMAX::ctor\n");
  }
  ~BBMgr_GBBM22_AMAX() override { dbgprintf("BBMgr_GBBM22_AMAX: dtor\n"); }

  int PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) override {
    // The rebuild's answer is not used: a failed socket is already reported.
    if (block == 0 && page == 0 && block < NumBlocksProgGet()) PCBBufferGenerate();
    return Gbbm22Smd::PageDataGet(block, page, mode, data, info);
  }
};

BB_SCHEME_REGISTER(BBMgr_GBBM22_AMAX, 112, "AMAX GBBM v2.2", BBMgr_GBBM22_AMAX::SOURCE_FILE);
