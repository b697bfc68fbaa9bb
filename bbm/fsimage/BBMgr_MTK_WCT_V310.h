// Scheme 232 "MTK WCT/SE2/CS5 Style V310". The whole layout comes from the
// IM header at the start of the image (all values little-endian):
//   0 page size (u16), 2 block size in KB (u16), 8 I/O width (u8), 9 feature
//   set (3 bytes, 0), 12 FDM version (u16, 0x500), 14 ECC version (u16, 3),
//   16 IMEX version (u32, 1), 32 boot table offset, 36 image table offset,
//   40 control information offset, 44 boot count (u16), 46 image count (u16).
// Tables are read from main bytes only; entries are {first block, block
// count, flags, reserve} (u32 each). The control information is a u32 size
// and that many physical blocks (phyBlkIdx), the list the boot images after
// the first and the code images are placed in. File-system images are runs
// of regions (region record, MtkTables.h): blocks in front of the FS map
// blocks, M map blocks, DataBlknum data blocks with group-wise replacement.
//
// Per socket: logical block 0 (never in an image) goes to the last good block
// and carries the re-mark page: the pattern text from byte 0 and the
// indicator 0x1234 ("MTK: Rmark pattern BI") at bytes 512 and 513. Every page
// goes out in the 528-byte sector layout (512 main bytes, 16 spare bytes per
// sector); the pages the scheme rebuilds per socket (boot layout, CBR, list,
// space, image block table and patched mapping table pages) get the sector
// BCH code (MtkSectorBch.h).
//
// Power-up: a page check of the indicator word of page 0 of every block; a
// device whose highest block with a known indicator carries the re-mark value
// is a re-marked device whose bad blocks are those with another indicator.
#pragma once

#include <vector>

#include "bbm/fsimage/MtkTables.h"
#include "bbm/partition/BBMgr_Qualcomm.h"

class BBMgr_MTK_WCT_V310 : public BBMgr_Qualcomm {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_MTK_WCT_V310.cpp";
  static constexpr const char* REMARK_PATTERN = "REMARKED BLOCK";
  static constexpr const char* kPatternFeature = "MTK: Rmark pattern";
  static constexpr const char* kPatternBiFeature = "MTK: Rmark pattern BI";
  static constexpr u32 kHeaderBytes = 48;
  static constexpr u32 kEntryBytes = 16;
  static constexpr u32 kRemapEntryBytes = 12;
  static constexpr u32 kPatternMax = 512;

  enum : u32 {
    FLAG_TABLE = 0x01,      // the first block holds an image block table
    FLAG_FS = 0x04,         // this and every following entry: file-system images
    FLAG_U_IMAGE = 0x10,
    FLAG_TABLE_PAGE1 = 0x20,  // the image block table starts on page 1
    FLAG_ROTATED = 0x40,
    FLAG_B_IMAGE = 0x80,
  };

  struct tImage {
    u32 first;
    u32 count;
    u32 flags;
    u32 reserve;
  };

  // A file-system region as Initialize found it.
  struct Region {
    u32 image;   // index in the image table
    u32 first;   // its first image block
    mtk::RegionRecord rec;
    u32 M;       // FS map blocks
    u32 table_pages;
    std::vector<u32> entries;
    u32 MapBlock() const { return first + rec.map_block_offset; }
  };

  // Remap table entry, in pages of the block index space.
  struct RemapEntry {
    u32 first_page;
    u32 reserve_end_page;
    u32 last_page;
  };

  // Indicator values {erased, re-mark} and their byte offsets per check.
  static u16 GOOD_BI[2];
  static const u32 BI_OFFSET[2];

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
  explicit BBMgr_MTK_WCT_V310(const BB_SCHEME_PARAMS& p);

  void Initialize() override;
  // The socket's block map; an unmapped block answers the last device block.
  void BlockNumTranslate(u32 logical, u32* phys) override;
  using BBMgr_Qualcomm::BlockNumTranslate;
  // m_dev_blocks - m_blk_bad_max.
  u32 NumBlocksProgGet() override;
  int PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) override;
  // The base, then every socket's maps and flags back to their empty state.
  void NewDevicesNotify() override;
  int BadBlocksReadNotify() override;
  int BB_QueryStyle() override { return BBMARK_PAGECHECK; }
  int BB_MarkQueryPage(int j, int block, int& page, u16* compData, u16* compMask) override;
  int BB_MarkAnalyzePageResult(int j, int block, u16* result) override;
  int BB_MarkGetNumPages(int) override { return 2; }
  int BB_GetBadBlockInfo(uchar* info) override;
  ~BBMgr_MTK_WCT_V310() override;

  // Reads `size` image bytes from `offset` (main bytes only: the spare areas
  // crossed are skipped); pairs swapped on a 16-bit device. Bad arguments
  // and short reads raise 553.
  void GetImageData(u32 offset, u8* dest, u32 size, bool mainOnly);
  // Image page to sector layout.
  void ConvertFormat(u8* dst, const u8* src) const;

  // ---- layout from the image
  u32 m_pageSize = 0, m_blockSize = 0, m_ioWidth = 0;
  std::vector<tImage> m_boot;
  std::vector<tImage> mImage;
  u32 m_codeImageCnt = 0;
  u32 m_fsImageCnt = 0;
  int m_uImage = -1;
  u32 m_normalCBRBlockCount = 0;
  std::vector<u32> m_phyBlkIdx;  // m_ctrlInfo
  std::vector<Region> m_regions;

  // ---- per socket
  struct Socket {
    u32* map = nullptr;        // m_dwBlockMap
    u32* index = nullptr;      // block index map
    u8* taken = nullptr;
    RemapEntry* boot = nullptr;
    RemapEntry* code = nullptr;
    u32* modified = nullptr;   // modified-table byte count per logical block
    u8* page = nullptr;
    std::vector<u8*> tables;   // mapping table pages of every region
    u32 second_boot_first = 0xFFFFFFFFu;
    u32 last_boot_reserve_end = 0;
    u32 code_first = 0;        // L
  };
  Socket m_skt[4];
  u8* m_check[2] = {};   // per block: sockets whose indicator differs from GOOD_BI[j]
  u8* m_work = nullptr;  // the shared work page
  u8* m_converted = nullptr;  // the image page in sector layout
  u8* m_remark = nullptr;
  u8* m_pattern = nullptr;
  u32 m_pattern_len = 0;
  bool m_pattern_from_host = false;

 private:
  [[noreturn]] void ImFileError(u16 line) const;
  void ReadHeader(u32& bootOffset, u32& imageOffset, u32& ctrlOffset, u32& bootCount, u32& imageCount);
  void InitCodeData(u32 codeImages);
  void InitFSData(u32 fsImages);
  void ReadRemarkSettings();
  void TakeSocketBuffers();
  void EnableBlocks(u32 first, u32 end);
  void DisableBlocks(u32 first, u32 end);
  int MakeLastGoodBlockTable(int s);
  int MakeBootRemapTable(int s);
  int MakeCodeRemapTable(int s);
  int MakeFSRemapTable(int s);
  // 0 when the entry's range holds more taken blocks than its reserve.
  int BadBlockOverNum(int s, const tImage& e);
  // Fails socket s (MisCompare(6, 1 << s, 0, 1)); answers nonzero while sockets remain.
  int FailNow(int s);
  // Moves list position c past the positions whose block is taken on socket
  // s; false when it passes the list's end.
  bool SkipTakenPositions(int s, u32& c) const;
  // Posts "Not enough blocks on SKT %d \n" and fails socket s; answers the host.
  int NotEnough(int s);
  void PutTable16(u8* table, u32 byte, u16 value) const;
  void MakeBRLYTPage(u8* page, int s) const;
  void MakeCBRPage(u8* page, int s) const;
  void MakeListPage(u8* page, int s) const;
  void MakeSpacePage(u8* page, int s) const;
  int MakeMappingTablePage(u8* page, int s, u32 image, u32 pageNo) const;
  // Sockets failed by BadBlocksReadNotify: no further steps for them.
  u8 m_failed = 0;
};
