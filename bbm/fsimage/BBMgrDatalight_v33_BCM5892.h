// Scheme 208 "FlashFX Pro 3.3 with BCM5892": scheme 206 with, in the spare
// area of each header page (device byte order), the tag the BCM5892 boot code
// looks for, the NANDCalcSwEcc group of every 512 main bytes from byte F on,
// and a code of the first 8 (512-byte pages) or 32 spare bytes after them.
#pragma once

#include "bbm/fsimage/BBMgrDatalight_v33.h"

class BBMgrDatalight_v33_BCM5892 : public BBMgrDatalight_v33 {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgrDatalight_v33_BCM5892.cpp";

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
  explicit BBMgrDatalight_v33_BCM5892(const BB_SCHEME_PARAMS& p);

  // Scheme 206's, then F: 8 or 32, or "ECC store from" up to S - 3n - 2 (the
  // tag-area code's two bytes must fit behind the groups).
  void Initialize() override;
  ~BBMgrDatalight_v33_BCM5892() override;

  u16 m_ECCStoreFrom_Byte = 0;

  static const Variant kVariant;

 protected:
  // Tag, groups and tag-area code; 553 for pages other than 512 or 2,048 bytes.
  void HeaderSpare(uchar* page) override;
};
