// Scheme 75 "BBM ZIMG": the QMP template's 16 partitions ("QMP Partition n
// Start/End/Length", bad blocks skipped inside each), a flash bad-block table
// in each socket's two highest good blocks, read back from a device that was
// programmed before, and the two KFS block heads written three times each.
//
// Table page (page 0 of logical D - 1, "Bbt0", and D - 2, "1tbB"):
//   main 0..2047  2 bits per block b in byte b / 4, bits 2(b mod 4)..+1, 11 good, 00 bad
//   spare         per 512-byte chunk i a 16-byte slot at 16i: its ST-type code
//                 (words most significant byte first) at 0..2, "AFM" at 3..5,
//                 line parity at 6; "Bbt0" / "1tbB" at 8..11, version 01 at 12
// Head (131,072 bytes, little-endian words; H the start of partition P or P + 1):
//   0 software version, 4 + 4j phys(H + 3 + j) - phys(H), 131,068 the head CRC;
//   pages of logical H..H + 2 carry it, with the ST-type code of little-endian
//   words in the spare slots and no signature.
//
// Jobs set "Check BB Marker In DataFile" 0 (the code of chunk 0 sits on the
// mark byte) and "bad block detection": 2 for fresh devices (a device without
// a table falls back to its factory marks), 1 or 2 when re-programming.
#pragma once

#include "bbm/partition/QmpPartitions.h"

class BBMgr_BBM_ZIMG : public QmpPartitions {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_BBM_ZIMG.cpp";
  static constexpr QmpForm kForm = {
      .source_file = SOURCE_FILE,
      .short_text = kNotEnoughSkt,
      .gap = QmpGapRule::TEMPLATE,
      .mark = QmpMarkRule::NONE,
      .has_mark = QmpHasMark::NEVER,
  };
  static constexpr u32 TABLE_MAIN_BYTES = 2048;
  static constexpr u32 HEAD_BYTES = 131072;
  static constexpr u32 HEAD_COPIES = 3;
  static constexpr u32 MAX_HEAD_ENTRIES = 32766;
  static constexpr u32 MIXED_ADDRESS = 0x4242;
  static constexpr const char* kNoMemory = "No memory while Malloc";

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
  explicit BBMgr_BBM_ZIMG(const BB_SCHEME_PARAMS& p) : QmpPartitions(p, kForm) {}
  ~BBMgr_BBM_ZIMG() override;

  // The template's partitions and program-set gaps, the table blocks and head
  // blocks into the program set, the head settings and the buffers. Refused
  // (553): pages other than 2,048 main bytes in 64-page blocks, more than 8,192
  // blocks, a partition reaching D - 2, a head partition P outside 1..15 or
  // with P or P + 1 unused, TotalBlocks above 32,766 or reaching past the device.
  void Initialize() override;
  // The base checks; when they pass the partitions are mapped and the table
  // blocks chosen. The table and head pages are rebuilt either way.
  int BadBlocksReadNotify() override;
  void NewDevicesNotify() override;
  void BlockNumTranslate(u32 logical, u32* out) override;
  using QmpPartitions::BlockNumTranslate;
  int PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) override;

  // Table read-back at power-up.
  int BB_QueryStyle() override { return BBMARK_TABLE; }
  int BB_InitialHandleBBMark() override;
  int BB_TableGetNumPages() override { return 2; }
  int BB_TableQueryPage(int i, int& block, int& page) override;
  int BB_TableAnalyzeResult(int i, u16** pages) override;
  int BB_GetBadBlockInfo(uchar* info) override;

  // The table blocks of socket s: logical D - 1 is the socket's highest good
  // block, D - 2 the next lower one; any other block raises 553.
  u32 GETBBTBLOCK(int s, u32 logical) const;
  // The spare codes of a page whose main area is `page` (M bytes): per chunk
  // the ST-type code, "AFM" and the line parity.
  void SetSpareECC(uchar* page, bool big_endian_words) const;
  // "Bbt0" 01 for D - 1, "1tbB" 01 for D - 2 at spare 8..12.
  void SetSpareBBTSignature(uchar* page, u32 logical) const;
  // The head CRC: 32,767 little-endian words, MSB-first table indexed by the
  // register's low byte, the register shifted right.
  static u32 crc32word(const uchar* head);
  // A page read from the device as bytes (main + spare words); 553
  // "Flexmemcpy Error\n" for a width other than 0, 8 or 16.
  void Flexmemcpy(uchar* dst, uchar* src, u32 words, uchar width);

  // ---- state
  u32 m_SwVersion = 0;
  u32 m_TotalBlocks = 0;
  u32 m_BlockHeadStartPartition = 2;
  u32 m_DebugLevel = 0;
  int m_LastTable = -1;
  u32 m_TableFound[4] = {};  // physical table block found at power-up, 0 = none
  u8* m_pTable[4] = {};      // 2,048 bytes, table order
  u8* m_pPage[4] = {};       // P + 100 bytes
  u8* m_pRead[4] = {};       // P bytes
  u8* m_pHead[4][2] = {};    // KFS0, KFS1
  u8* m_pMasks = nullptr;    // D bytes, one socket mask per block

 private:
  u32 HeadStart(u32 head) const { return m_PartStart[m_BlockHeadStartPartition - 1 + head]; }
  // The head (0 KFS0, 1 KFS1) whose three blocks hold `block`, or -1.
  int HeadOf(u32 block) const;
  void MapTableBlocks(int s);
  void mapBBT();
  void GenerateBlockHead();
  void TakeBuffer(u8*& p, u32 bytes, int fill);
};
