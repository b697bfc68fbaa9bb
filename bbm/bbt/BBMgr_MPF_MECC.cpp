// Scheme 234 "MPF MECC": the GMPF reference with its own table-page code, the
// 24-bit Hamming code of bytes 0-511 (ComputeECC_V1) in the first four bytes
// of the parity fields of chunks 0 and 1, entries of blocks from 2,048 on in
// chunk 1, and a table listing its own block that always re-enables it.
#include <cstring>

#include "bbm/EccGen.h"
#include "bbm/bbt/ImxNfcRs.h"
#include "bbm/bbt/GmpfTemplate.h"
#include "ose.h"

class BBMgr_MPF_MECC : public GmpfTemplate {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_MPF_MECC.cpp";
  static constexpr GmpfForm kForm = {
      .qmp = {
          .source_file = SOURCE_FILE,
          .short_text = kNotEnoughDut,
          .gap = QmpGapRule::NONE,
          .mark = QmpMarkRule::FIXED64_RULE,
          .mark_pos5_alone = true,
          .own_checks = true,
      },
      .stamp = "BBMgr_MPF_MECC was built on %s %s    Bbt-P?:%d dbg:%d",
      .stamp_date = "Jan 16 2013",
      .stamp_time = "22:31:20",
      .field_feature = "BBT Enabled",
      .field_preset = 1,
      .flags = GmpfFlagRule::BY_FIELD,
      .table = GmpfTableRule::BY_FIELD,
      .layout = FlashBbtParity::RS_CHUNK0,
      .own_block = GmpfOwnBlock::ENABLE_IF_DEBUG,
      .preprog = 1,
      .preprog_text = "PreProgram (BB-table) Block # %d ",
      .mapped = GmpfMapped::NUMBERS,
  };
  static constexpr u32 CODE_BYTES = 4;
  // The code of an erased 512-byte chunk.
  static constexpr uchar kBlankCode[CODE_BYTES] = {0xFF, 0xFF, 0xFF, 0xFF};

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return new (ALIGNED_BUF_ARENA) BBMgr_MPF_MECC(*params); }
  explicit BBMgr_MPF_MECC(const BB_SCHEME_PARAMS& p) : GmpfTemplate(p, kForm) {}

  // Nothing is posted for pages that carry no table.
  int PageContents(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) override {
    if (TableOn() && page == 0 && block >= m_dev_blocks - 2) return GmpfTemplate::PageContents(block, page, mode, data, info);
    return BadBlockMgr::PageDataGet(block, page, mode, data, info);
  }

  void SelfTest(const uchar* page) override {
    uchar code[CODE_BYTES];
    ComputeECC_V1(page, code);
    for (u32 i = 0; i < CODE_BYTES; ++i) {
      if (code[i] == kBlankCode[i]) continue;
      Say(false, "BB-TABLE ECC Calculation Error! %X %X %X ", static_cast<int>(i), kBlankCode[i], code[i]);
      Fail(ERR_INIT_FAILED, __LINE__, "Bbt0 Signature has wrong ECC value.");
    }
  }

  // The code of bytes 0-511 in chunks 0 and 1, the rest of both parity fields 0xFF.
  void ParityDone(uchar* page) override {
    for (u32 c = 0; c < 2; ++c) {
      uchar* p = page + c * IMX_NFC_CHUNK_BYTES + IMX_NFC_COVERED_BYTES;
      std::memset(p, 0xFF, IMX_NFC_PARITY_BYTES);
      ComputeECC_V1(page, p);
      const bool post = c == 0 ? m_DebugLevel > 1 : m_DebugLevel != 0;
      if (post) {
        Say(false, c == 0 ? "ecc-tbl0Check %X %X %X %X %X %X %X %X %X" : "ecc-tbl1Check %X %X %X %X %X %X %X %X %X",
            p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8]);
      }
    }
  }
};

BB_SCHEME_REGISTER(BBMgr_MPF_MECC, 234, "MPF MECC", "BBMgr_MPF_MECC.cpp");
