// Scheme 33 "Samsung GBBM2": the GBBM2 layout as it stands (Gbbm2Template).
#include "bbm/remap/Gbbm2Template.h"
#include "ose.h"

class BBMgr_GBBM2 : public Gbbm2Template {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_GBBM2.cpp";
  static constexpr Gbbm2Variant kVariant = {
      .source_file = SOURCE_FILE,
      .reads_os_features = true,
      .reads_pcb_blocks = false,
      .locked_map_flag = 0x01,
      .spare_512x16 = Gbbm2Variant::SPARE_ALL_FF,
  };

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
    return new (ALIGNED_BUF_ARENA) BBMgr_GBBM2(*params);
  }
  explicit BBMgr_GBBM2(const BB_SCHEME_PARAMS& p) : Gbbm2Template(p, kVariant) {}
  ~BBMgr_GBBM2() override { dbgprintf("BBMgr_GBBM2: dtor\n"); }
};

BB_SCHEME_REGISTER(BBMgr_GBBM2, 33, "Samsung GBBM2", BBMgr_GBBM2::SOURCE_FILE);
