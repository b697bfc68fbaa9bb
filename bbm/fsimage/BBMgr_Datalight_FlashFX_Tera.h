// Scheme 263 "Datalight FlashFX Tera": the FlashFX 3.3 header with
// R = D x 20 / 1024, the header block searched first from the top, the
// header's logical block I - 1, and in the spare area of each header page the
// tag with its fixed C2 C2 bytes and the NANDCalcSwEcc groups from the
// mandatory "ECC store from" on.
#pragma once

#include "bbm/fsimage/FlashFxHeader.h"

class BBMgr_Datalight_FlashFX_Tera : public FlashFxHeaderMgr {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_Datalight_FlashFX_Tera.cpp";

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
  explicit BBMgr_Datalight_FlashFX_Tera(const BB_SCHEME_PARAMS& p);

  // The family's Initialize, then "ECC store from" (missing: 545); groups
  // that would pass the spare area are refused with 553.
  void Initialize() override;
  ~BBMgr_Datalight_FlashFX_Tera() override;

  u32 m_ECCStoreFrom_Byte = 0;

  static const Variant kVariant;

 protected:
  // Tag, C2 C2 and groups; 545 for pages other than 512 or 2,048 bytes.
  void HeaderSpare(uchar* page) override;
};
