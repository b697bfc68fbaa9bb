// Scheme 134 "Skip_MX31": the DPS-block plan (bbm/bbt/DpsBlockSkip.h) for an
// i.MX31 target, on pages of 2,048 + 64 bytes: the DPS area is pages 0 to 7
// of image block D - 4; the first three pages of each socket's copy get the
// NAND controller's Hamming code anew (12 chunks of 528 bytes: the code of the
// 512 data bytes at chunk bytes 518..520, that of chunk bytes 512..514 at
// 521..522, least significant byte first).
#include "bbm/EccGen.h"
#include "bbm/bbt/DpsBlockSkip.h"
#include "frame/LM_Phapi.h"
#include "ose.h"

class BBMgr_Skip_MX31 : public DpsBlockSkip {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_Skip_MX31.cpp";
  static constexpr DpsForm kForm = {
      .source_file = SOURCE_FILE,
      .class_name = "BBMgr_Skip_MX31",
      .main_bytes = 2048,
      .spare_bytes = 64,
      .dps_pages = 8,
      .entry_gap = 16,
      .program_below = true,
  };
  static constexpr u32 CHUNK = 528;
  static constexpr u32 CODED_PAGES = 3;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
    return new (ALIGNED_BUF_ARENA) BBMgr_Skip_MX31(*params);
  }
  explicit BBMgr_Skip_MX31(const BB_SCHEME_PARAMS& p) : DpsBlockSkip(p, kForm) {
    u32 offset = 0;
    if (!m_flash_api_p || !m_flash_api_p->SFValueGet("Bad Block Marker Offset", &offset) || offset != 1) return;
    if (m_page_size != 2048) ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, kMarkOffsetText);
    m_bb_mark_offset = 48;
  }

 protected:
  void PatchCopy(int, uchar* copy) override {
    for (u32 n = 0; n < CODED_PAGES * m_page_bytes / CHUNK; ++n) {
      uchar* chunk = copy + CHUNK * n;
      const u32 data = make_ecc_512byte(chunk);
      chunk[518] = static_cast<uchar>(data);
      chunk[519] = static_cast<uchar>(data >> 8);
      chunk[520] = static_cast<uchar>(data >> 16);
      const u16 spare = make_ecc_3byte(chunk + 512);
      chunk[521] = static_cast<uchar>(spare);
      chunk[522] = static_cast<uchar>(spare >> 8);
    }
  }
};

BB_SCHEME_REGISTER(BBMgr_Skip_MX31, 134, "Skip_MX31", BBMgr_Skip_MX31::SOURCE_FILE);
