// Scheme 236 "Monahans_FX41_MIX": scheme 108 over the whole device, scheme
// 210 over blocks Mon to D - Res - 1 (FxComposite.h).
#include "bbm/fsimage/FxComposite.h"

class BBMgr_Monahans_FX41_MIX : public FxComposite {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_Monahans_FX41_MIX.cpp";
  static constexpr Variant kVariant = {
      .source_file = SOURCE_FILE,
      .class_name = "BBMgr_Monahans_FX41_MIX",
      .front_id = 108,
      .fx_id = kFxId,
      .front_missing = "Monahans not contructed",
      .qmp = false,
  };
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
    return new (ALIGNED_BUF_ARENA) BBMgr_Monahans_FX41_MIX(*params);
  }
  explicit BBMgr_Monahans_FX41_MIX(const BB_SCHEME_PARAMS& p) : FxComposite(p, kVariant) {}
};

BB_SCHEME_REGISTER(BBMgr_Monahans_FX41_MIX, 236, "Monahans_FX41_MIX", BBMgr_Monahans_FX41_MIX::SOURCE_FILE);
