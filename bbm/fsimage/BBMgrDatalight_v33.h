// Scheme 206 "Datalight FlashFX Pro 3.3": the FlashFX 3.3 header family's
// reference member. R = D x 24 / 1024 (or "BB: max allowed"), the next header
// block searched first from the top and the header block below it, the
// header's logical block I - 2, the image's spare bytes on the header pages.
// Scheme 208 derives from it.
#pragma once

#include "bbm/fsimage/FlashFxHeader.h"

class BBMgrDatalight_v33 : public FlashFxHeaderMgr {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgrDatalight_v33.cpp";

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
  explicit BBMgrDatalight_v33(const BB_SCHEME_PARAMS& p, const Variant& v = kVariant);
  ~BBMgrDatalight_v33() override;

  static const Variant kVariant;
};
