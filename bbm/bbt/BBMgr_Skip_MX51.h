// Scheme 177 "Skip_MX51": the DPS-block plan (bbm/bbt/DpsBlockSkip.h) for an
// i.MX51 target, on pages of 4,096 + 224 bytes only (538-byte chunks: 524
// bytes under the code, then its 14 code bytes). Besides the DPS fields it
// writes 02 00 00 CB at 40 and 1 at 56 and 60 of each copy, codes the first
// two chunks of page 0 with ECC_Skip_MX51_14BYTE, and fills the bad-block
// table page (page 0 of the block the DPS entries end with): "BADT" at 0
// (from the image, checked), the socket's count at 4 and its bad blocks from
// 8 (32-bit little-endian), the code of bytes 0..523 at 524..537.
#pragma once

#include "bbm/bbt/DpsBlockSkip.h"

class BBMgr_Skip_MX51 : public DpsBlockSkip {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_Skip_MX51.cpp";
  static constexpr DpsForm kForm = {
      .source_file = SOURCE_FILE,
      .class_name = "BBMgr_Skip_MX51",
      .main_bytes = 4096,
      .spare_bytes = 224,
      .dps_pages = 4,
      .entry_gap = 26,
      .program_below = false,
  };
  static constexpr u32 CHUNK = 538;
  static constexpr u32 CODED = 524;
  static constexpr u32 MARK_ENTRIES = 200;
  static constexpr u32 NO_TABLE = 0xFFFFFFFFu;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
  explicit BBMgr_Skip_MX51(const BB_SCHEME_PARAMS& p);
  ~BBMgr_Skip_MX51() override;

  // The plan, the table block, the mark array and the table-page copies.
  void Initialize() override;
  // The DPS pages, and the table page of each socket.
  int PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) override;
  int HasSpecialBBmark() override { return 1; }
  u16* GetSpecialBBmark() override { return m_pSpecialBBmark; }

  // The controller's 8-bit BCH over 524 bytes into 14 code bytes.
  static void ECC_Skip_MX51_14BYTE(const uchar* src, uchar* out);

  u16* m_pSpecialBBmark = nullptr;
  u32 m_BBTBlock = NO_TABLE;
  uchar* m_pBBTPage[4] = {};
  u32 m_LastEntryBlock[4] = {};

 protected:
  void CheckPageSize() override;
  void WrongSignature(u32 byte) override;
  void EntriesRead() override;
  void PatchCopy(int s, uchar* copy) override;

 private:
  void BuildTablePage(int s, uchar* page);
};
