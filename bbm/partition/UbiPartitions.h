// The image partition header schemes: the partition table comes from image
// block 0 (up to 15 records of data part and device area), each data part is
// written into its area skipping the socket's bad blocks, and UBI partitions
// get their unused area blocks filled with padding blocks that carry a UBI
// erase-counter header in page 0 only. Scheme 282 takes its padding pages
// from the image and cuts padding at the image's end (block 0 then holds the
// cut block); scheme 250 generates them, also gives them to blank data blocks
// and refuses padding beyond the image.
#pragma once

#include "bbm/partition/BBMgr_Qualcomm.h"

struct UbiVariant {
  const char* name;           // class name of the traces
  const char* source_file;    // file named in the errors
  bool generated_pad;         // 250: the EC header page is generated
  bool clip_to_block0;        // 282: padding cut at the image's end, the rest in block 0
};

class UbiPartitions : public BBMgr_Qualcomm {
 public:
  static constexpr u32 RECORDS = 15;
  static constexpr u32 UNMAPPED = 0xFFFFFFFFu;

  struct Record {
    u32 LStart, LSize, PStart, PSize;
  };
  struct Range {
    u32 start, end;  // [start, end)
  };

  UbiPartitions(const BB_SCHEME_PARAMS& p, const UbiVariant& variant);
  ~UbiPartitions() override;

  // The header, its checks, the program set, the maps and the padding pages.
  void Initialize() override;
  void BlockNumTranslate(u32 logical, u32* out) override;
  using BBMgr_Skip::BlockNumTranslate;
  u32 NumBlocksProgGet() override { return m_img_blocks; }
  int PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) override;
  // The base checks, then the maps. 1 when a partition check left no socket.
  int BadBlocksReadNotify() override;

  // The generated EC header page of record i (250), into `page` (P bytes).
  void GeneratePadPage(u32 i, uchar* page);

  u32 m_num_partitions = 0;
  Record m_rec[RECORDS] = {};
  u8 m_IsUBIFS[RECORDS] = {};
  u32 m_tot_img_blks = 0;
  u32 m_tot_real_img_blks = 0;
  Range m_Blank_info[RECORDS] = {};
  bool m_ClipToBlock0 = false;
  u32 m_ClipRecord = 0;
  u32 blankdatacheck = 0;
  u32 currentblocknum = 0;
  u32* m_dwBlockMap[4] = {};
  uchar* m_pPadPage[RECORDS] = {};
  uchar* m_pBlankPage = nullptr;

 private:
  bool IsUbi(u32 i) const { return m_IsUBIFS[i] == 1 && m_rec[i].LSize != 0; }
  void ReadHeader();
  void CheckHeader() const;
  void ProgramSet();
  void LoadPadPages();
  int MapBlocks();
  // Record i whose padding range holds `block`, or RECORDS.
  u32 PaddingRecordOf(u32 block) const;
  bool IsBlank(const uchar* page) const;
  void Program(u32 block, bool on);
  [[noreturn]] void Fail(u16 line, const char* text) const;
  [[noreturn]] void Assert(u16 line, const char* text) const;

  const UbiVariant& m_v;
};
