// Scheme 220 "Generic MPF NFC BBT ECC": the GMPF template's reference member.
// With "BBT Enabled" 0 the last partition holds the BB/PP-table block, whose
// page 0 carries the socket's "Bbt0" table (and logical device blocks - 2 the
// "1tbB" mirror) with the i.MX NFC Reed-Solomon parity of all four chunks.
#include "bbm/bbt/GmpfTemplate.h"
#include "ose.h"

class BBMgr_GMPF_NFC_IMX35_BBT : public GmpfTemplate {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_GMPF_NFC_IMX35_BBT.cpp";
  static constexpr GmpfForm kForm = {
      {SOURCE_FILE, "QMP", 16, 1, kNotEnoughDut, QmpGapRule::NONE, QmpMarkRule::FIXED64_RULE, QmpHasMark::ALWAYS,
       false, true, true},
      "BBMgr_GMPF_NFC_BBT_ECC was built on %s %s    Bbt-P?:%d dbg:%d", "May 14 2013", "18:32:49",
      "BBT Enabled", 1, false, true,
      GmpfCheckRule::REFERENCE, GmpfFlagRule::BY_FIELD, GmpfTableRule::BY_FIELD, FlashBbtParity::RS_ALL_CHUNKS,
      true, GmpfPosts::REFERENCE, GmpfOwnBlock::BY_LEVEL, false,
      1, "PreProgram (BB-table) Block # %d ",
      false, true, GmpfMapped::REFERENCE,
  };

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
    return new (ALIGNED_BUF_ARENA) BBMgr_GMPF_NFC_IMX35_BBT(*params);
  }
  explicit BBMgr_GMPF_NFC_IMX35_BBT(const BB_SCHEME_PARAMS& p) : GmpfTemplate(p, kForm) {}
};

BB_SCHEME_REGISTER(BBMgr_GMPF_NFC_IMX35_BBT, 220, "Generic MPF NFC BBT ECC", "BBMgr_GMPF_NFC_IMX35_BBT.cpp");
