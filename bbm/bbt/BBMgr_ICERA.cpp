// Scheme 152 "BBM ICERA": the ICERA boot area (bbm/bbt/IceraBootArea.h) with
// the 2-byte mphalnand_ECCCalculate code of each 528-byte fragment, stored
// low byte first, computed with the fragment's own code field zeroed.
// Fragment 3 (page bytes 1,584..2,111) holds the code fields of fragments 0
// to 2, so it is coded last and checked against their stored codes.
#include "bbm/bbt/IceraBootArea.h"
#include "frame/LM_Phapi.h"
#include "ose.h"

class BBMgr_ICERA : public IceraBootArea {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_ICERA.cpp";

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return new (ALIGNED_BUF_ARENA) BBMgr_ICERA(*params); }
  explicit BBMgr_ICERA(const BB_SCHEME_PARAMS& p) : IceraBootArea(p, "BBMgr_ICERA", SOURCE_FILE) {}

 protected:
  // The code of fragment j with its own field zeroed.
  u16 FragmentCode(uchar* page, u32 j) const {
    uchar* field = page + CodeOffset(j);
    field[0] = field[1] = 0;
    return mphalnand_ECCCalculate(page + FRAGMENT_BYTES * j, FRAGMENT_BYTES);
  }

  void SpareCode(uchar* page) override {
    for (u32 j = 0; j < FRAGMENTS; ++j) {
      const u16 code = FragmentCode(page, j);
      page[CodeOffset(j)] = static_cast<uchar>(code);
      page[CodeOffset(j) + 1] = static_cast<uchar>(code >> 8);
    }
  }

  bool SpareCodesMatch(uchar* page, uchar*, int index, int s) override {
    for (u32 j = 0; j < FRAGMENTS; ++j) {
      uchar* field = page + CodeOffset(j);
      const u8 lo = field[0], hi = field[1];
      const u16 stored = static_cast<u16>(lo | hi << 8);
      const u16 computed = FragmentCode(page, j);
      // Put the stored code back: the later fragment 3 covers it.
      field[0] = lo;
      field[1] = hi;
      if (stored == computed) continue;
      dbgprintf("BBMgr_ICERA::BB_TableAnalyzeResult pageindex = #%d\n", index);
      dbgprintf("dut#%d ecc mismatch while  fragment = 0x%X, ecclocation = #%d offset = #%d\n", s, j,
                static_cast<int>(CodeOffset(j)), static_cast<int>(FRAGMENT_BYTES * j));
      dbgprintf("ecc = 0x%X, realecc = 0x%X\n", stored, computed);
      return false;
    }
    return true;
  }
};

BB_SCHEME_REGISTER(BBMgr_ICERA, 152, "BBM ICERA", BBMgr_ICERA::SOURCE_FILE);
