// Scheme 240 "BBM ICERA 4bit ECC": the ICERA boot area
// (bbm/bbt/IceraBootArea.h) with the 8-byte LSB-first BCH (t = 4) parity of
// each fragment (Calculate4bitECC): fragments 0 to 2 of 528 bytes, fragment 3
// of 520 bytes (it stops before its own code field), coded in that order, so
// fragment 3 covers the codes of fragments 0 to 2.
#include <cstring>

#include "bbm/bbt/BinaryBch.h"
#include "bbm/bbt/IceraBootArea.h"
#include "frame/LM_Phapi.h"
#include "ose.h"

class BBMgr_ICERA_4bitECC : public IceraBootArea {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_ICERA_4bitECC.cpp";
  static constexpr u32 LAST_FRAGMENT_BYTES = 520;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
    return new (ALIGNED_BUF_ARENA) BBMgr_ICERA_4bitECC(*params);
  }
  explicit BBMgr_ICERA_4bitECC(const BB_SCHEME_PARAMS& p) : IceraBootArea(p, "BBMgr_ICERA_4bitECC", SOURCE_FILE) {}

  void Calculate4bitECC(uchar* page) {
    for (u32 j = 0; j < FRAGMENTS; ++j) {
      const int length = static_cast<int>(j + 1 < FRAGMENTS ? FRAGMENT_BYTES : LAST_FRAGMENT_BYTES);
      bch_icera_parity_bytes(page + FRAGMENT_BYTES * j, length, page + CodeOffset(j));
    }
  }

 protected:
  void SpareCode(uchar* page) override { Calculate4bitECC(page); }

  // The four fields recomputed on a copy; the whole spare area must match.
  bool SpareCodesMatch(uchar* page, uchar* scratch, int, int) override {
    std::memcpy(scratch, page, m_page_sz_bytes);
    Calculate4bitECC(scratch);
    return std::memcmp(scratch + m_mainarea_sz_bytes, page + m_mainarea_sz_bytes, m_spare_sz_bytes) == 0;
  }
};

BB_SCHEME_REGISTER(BBMgr_ICERA_4bitECC, 240, "BBM ICERA 4bit ECC", BBMgr_ICERA_4bitECC::SOURCE_FILE);
