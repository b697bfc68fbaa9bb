// Scheme 279 "Qualcomm V2.1 FlashFXPro 4": scheme 115 over the whole device,
// scheme 210 from the last QMP partition's start to the device end
// (FxComposite.h).
#include "bbm/fsimage/FxComposite.h"

class BBMgr_QualcommMPF_21_FX4 : public FxComposite {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_QualcommMPF_21_FX4.cpp";
  static constexpr Variant kVariant = {
      .source_file = SOURCE_FILE,
      .class_name = "BBMgr_QualcommMPF_21_FX4",
      .front_id = 115,
      .fx_id = kFxId,
      .front_missing = "QualcommMPF V2.1 not contructed",
      .qmp = true,
  };
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
    return new (ALIGNED_BUF_ARENA) BBMgr_QualcommMPF_21_FX4(*params);
  }
  explicit BBMgr_QualcommMPF_21_FX4(const BB_SCHEME_PARAMS& p) : FxComposite(p, kVariant) {}
};

BB_SCHEME_REGISTER(BBMgr_QualcommMPF_21_FX4, 279, "Qualcomm V2.1 FlashFXPro 4", BBMgr_QualcommMPF_21_FX4::SOURCE_FILE);
