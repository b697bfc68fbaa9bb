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
      .qmp = {
          .source_file = SOURCE_FILE,
          .short_text = kNotEnoughDut,
          .gap = QmpGapRule::NONE,
          .mark = QmpMarkRule::FIXED64_RULE,
          .mark_pos5_alone = true,
          .own_checks = true,
      },
      .stamp = "BBMgr_GMPF_NFC_BBT_ECC was built on %s %s    Bbt-P?:%d dbg:%d",
      .stamp_date = "May 14 2013",
      .stamp_time = "18:32:49",
      .field_feature = "BBT Enabled",
      .field_preset = 1,
      .flags = GmpfFlagRule::BY_FIELD,
      .table = GmpfTableRule::BY_FIELD,
      .layout = FlashBbtParity::RS_ALL_CHUNKS,
      .preprog = 1,
      .preprog_text = "PreProgram (BB-table) Block # %d ",
      .mapped = GmpfMapped::REFERENCE,
  };

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
    return new (ALIGNED_BUF_ARENA) BBMgr_GMPF_NFC_IMX35_BBT(*params);
  }
  explicit BBMgr_GMPF_NFC_IMX35_BBT(const BB_SCHEME_PARAMS& p) : GmpfTemplate(p, kForm) {}
};

BB_SCHEME_REGISTER(BBMgr_GMPF_NFC_IMX35_BBT, 220, "Generic MPF NFC BBT ECC", "BBMgr_GMPF_NFC_IMX35_BBT.cpp");
