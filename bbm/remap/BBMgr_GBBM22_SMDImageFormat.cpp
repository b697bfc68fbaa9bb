// Scheme 95 "GBBM v2.2 for SMD Image Format": the GBBM 2.2 scheme (Gbbm22Smd);
// its PCB pages are built only when the bad blocks are read.
#include "bbm/remap/Gbbm22Smd.h"
#include "ose.h"

class BBMgr_GBBM22_SMDImageFormat : public Gbbm22Smd {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_GBBM22_SMDImageFormat.cpp";
  static constexpr Gbbm2Variant kVariant = Variant(SOURCE_FILE);

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
    return new (ALIGNED_BUF_ARENA) BBMgr_GBBM22_SMDImageFormat(*params);
  }
  explicit BBMgr_GBBM22_SMDImageFormat(const BB_SCHEME_PARAMS& p) : Gbbm22Smd(p, kVariant) {
    dbgprintf("BBMgr_GBBM22_SMDImageFormat::ctor\n");
  }
  ~BBMgr_GBBM22_SMDImageFormat() override { dbgprintf("BBMgr_GBBM22_SMDImageFormat: dtor\n"); }
};

BB_SCHEME_REGISTER(BBMgr_GBBM22_SMDImageFormat, 95, "GBBM v2.2 for SMD Image Format",
                   BBMgr_GBBM22_SMDImageFormat::SOURCE_FILE);
