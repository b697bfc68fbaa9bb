// The MTK WCT layout shared by schemes 178 (BBMgr_MTK_WCT) and 185
// (BBMgr_MTK_WCT_V306).
//
// Image: header blocks 0 to Start(0) - 1 (not programmed), N code
// partitions, then the file system. "Feature set" & 3 (F) picks the code
// layout and the table pages; "FMD Version" 0x500 picks the FDM 5 file
// system (regions described by records in the image, bad data blocks
// replaced from per-group reserves), any other value FDM 4 (256-block regions
// of 244 usable blocks, one pattern block each, blocks placed by the block
// list of the map table).
//
// Per socket the scheme keeps a block map from image blocks to physical
// blocks (0xFFFFFFFF: unmapped; such a block is neither programmed nor
// verified) and builds, from a copy of the image page, the boot block table,
// the FOTA pages, the partition block tables, the ex-header, the FDM 5
// mapping table pages and the FDM 4 region header pages with the WCT spare
// codes. Every value is little-endian.
#pragma once

#include <vector>

#include "bbm/fsimage/MtkTables.h"
#include "bbm/partition/BBMgr_Qualcomm.h"

class MtkWct : public BBMgr_Qualcomm {
 public:
  static constexpr u32 kPartitions = 16;
  static constexpr u32 kRegionBlocks = 256;
  static constexpr u32 kRegionCapacity = 244;
  static constexpr u32 kRegionHeaderBias = 12;
  static constexpr u32 kExHeaderBytes = 128;
  static constexpr u32 kFdm5 = 0x500;

  // Attribute bits.
  static constexpr u32 kAttrENFB = 0x01;
  static constexpr u32 kAttrRESB = 0x02;
  static constexpr u32 kAttrFileSystem = 0x04;
  static constexpr u32 kAttrListRecord0 = 0x08;
  static constexpr u32 kAttrUImage = 0x10;
  static constexpr u32 kAttrShifted = 0x20;
  static constexpr u32 kAttrRotated = 0x40;
  static constexpr u32 kAttrBImage = 0x80;

  // What the two schemes do differently, as data.
  struct Variant {
    const char* source_file;
    bool trace;     // 178's debug lines
    bool v306;      // B-image and U-image, rotated partitions, ex-header per page
    u16 line_no_partitions;
    u16 line_address;
    u16 line_bimage;
    u16 line_uimage;
  };

  // One FS remap entry (10 bytes, 0xFF where not written).
  struct FSRemapEntry {
    u8 region;
    u8 spare0;
    u16 data_idx;
    u8 group;
    u8 spare1;
    u16 next_rvd_idx;
    u16 rvd_idx;
  };
  static_assert(sizeof(FSRemapEntry) == 10);

  struct LogicalRemapBlk {
    u32 log_blk_num;
    u32 mapping_table_size;
  };

  MtkWct(const BB_SCHEME_PARAMS& p, const Variant& v);
  ~MtkWct() override;

  void Initialize() override;
  // The socket's block map; an unmapped block answers the last device block.
  void BlockNumTranslate(u32 logical, u32* phys) override;
  using BBMgr_Qualcomm::BlockNumTranslate;
  // m_dev_blocks - m_blk_bad_max.
  u32 NumBlocksProgGet() override;
  int PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) override;
  int BadBlocksReadNotify() override;

  // ---- layout steps
  void MakeFSData();
  int FMD4MapBlocks();
  int FMD5MapBlocks();
  // FDM 5 map-table entry k (0xFFFFFFFF past the table).
  u32 GetBlkDataInFile(u32 k) const { return k < m_map_table.size() ? m_map_table[k] : mtk::kUnmapped; }
  // The LE32 at image offset `offset` + 4j.
  u32 GetPhyBlkForFS(u32 offset, u32 j) const;

  // ---- page builders (main = the socket's page copy, bytes in swapped order)
  void MakeListHeaderPage(u8* page, int s);
  void MakeSpacePage(u8* page, int s);
  void MakeListPage(u8* page, int s);
  void MakeMappingTablePage(u8* page, int s, int pageNum, u8 region);
  // The four sockets' ex-headers from the image (scheme 178).
  void MakeExHeaderPage();
  // Patches one 128-byte ex-header for socket s.
  void PatchExHeader(u8* ex, int s) const;
  void GetExtBlkData(u8* dest) const;
  void SetSpareAreaValues(const u8* main, u8* spare, bool fileSystem, int value) const;
  void SetSpareAreaValues_Ver2(const u8* main, u8* spare, bool fileSystem) const;

  bool Fdm5() const { return m_fmd_version == kFdm5; }
  u32 F() const { return m_Feature & 3; }
  // Ref(s, b): the physical block (FDM 4) or the map-table index (FDM 5).
  u32 Ref(int s, u32 block) const;
  u32 Phys(int s, u32 block) const { return block < m_dev_blocks ? m_dwBlockMap[s][block] : mtk::kUnmapped; }

  // ---- settings
  u32 m_fmd_version = 0;
  u32 m_ecc_version = 0;
  u32 m_Feature = 0;
  u32 m_map_table_offset = 0;
  u32 m_ex_header0 = 0;
  u32 m_ex_header1 = 0;
  u32 m_ex_addr = 0;
  u32 m_FS_Start_L = 0;
  u32 m_FS_Start_P = 0;
  u32 m_FS_Blocks_P = 0;
  u32 max_partitions = 0;
  u32 m_dwPartitionStartBlock[kPartitions] = {};
  u32 m_dwPartitionSize[kPartitions] = {};
  u32 m_dwPartitionAttribute[kPartitions] = {};
  u32 m_dwPartitionMaxblocks[kPartitions] = {};
  u32 m_num_code_partitions = 0;
  u32 m_num_fs_partitions = 0;
  int m_U_image_idx = -1;

  // ---- layout
  bool m_bFSExists = false;
  u32 m_logical_blk_num = 0;
  u16 m_region_num = 0;

  // ---- buffers
  u32* m_dwBlockMap[4] = {};
  u32* m_dwMapTableIdx[4] = {};
  FSRemapEntry* m_FSRemapEntry[4] = {};
  std::vector<u8> m_pPageBuf[4];
  std::vector<u32> m_BadBlksInRegion[4];
  std::vector<u8> m_ex_header_data[4];  // 178: per socket; 185: [0] shared
  std::vector<u8> m_pattern_data;
  LogicalRemapBlk* m_logical_remap_blk = nullptr;
  u32 m_logical_remap_cap = 0;

 protected:
  // A file-system region as the image describes it (FDM 5).
  struct Region {
    u32 disk;  // 0 = the first disk
    u32 R0;
    mtk::RegionRecord rec;
    std::vector<u32> entries;
  };
  std::vector<Region> m_regions;
  std::vector<u32> m_map_table;  // FDM 5 entries (LE32 physical blocks)

  const Variant& m_v;

  u32 Start(u32 i) const { return i < kPartitions ? m_dwPartitionStartBlock[i] : 0; }
  u32 Size(u32 i) const { return i < kPartitions ? m_dwPartitionSize[i] : 0; }
  u32 Attr(u32 i) const { return i < kPartitions ? m_dwPartitionAttribute[i] : 0; }
  u32 MaxBlks(u32 i) const { return i < kPartitions ? m_dwPartitionMaxblocks[i] : 0; }
  bool IsBad(int s, u32 block) const;
  // The x-th good block at or above `base` on socket s (skip placement).
  u64 GoodBlock(int s, u32 base, u32 x) const;
  // Posts the text and fails socket s; false when no socket remains.
  bool Fail(int s, const char* format, ...) const __attribute__((format(printf, 3, 4)));
  [[noreturn]] void Refuse(u16 line, const char* text) const;
  // `len` image bytes from `offset` (byte pairs swapped on a 16-bit bus);
  // false when the image holds fewer.
  bool ReadImage(u32 offset, u8* dest, u32 len) const;
  void SwapPairs(u8* p, u32 len) const;
  u32 M() const { return m_mainarea_sz_bytes; }
  u32 S() const { return m_spare_sz_bytes; }
  bool FourSectors() const { return m_mainarea_sz_bytes == 2048; }
  // The U-image listing limit L and the count corrections of the FOTA pages.
  u32 SpaceLimit() const;
  u32 ListLimit() const;
  bool UImageBeforeLimit(u32 L) const { return m_U_image_idx > 0 && static_cast<u32>(m_U_image_idx) < L; }

 private:
  void ReadSettings();
  void TakeBuffers();
  void SetProgramFlags();
  void ReadPatternData();
  void ReadMapTable();
  bool PlaceCode(int s, u32 block, u64 phys, u64& last);
  bool MapFdm4Code(int s, u64& last);
  bool MapFdm4FileSystem(int s, int& result);
  bool MapFdm5Code(int s);
  bool MapFdm5FileSystem(int s, int& result);
  void Apply() const;
  void Flag(u32 block, bool on) const;
  // Which page the scheme builds at (block, page); 0 = the image page.
  int PageKind(u32 block, u32 page, u32& arg) const;
  void BuildPage(int kind, u32 block, u32 page, u32 arg, int s, u8* buf);
  void BuildExHeaderPage(u32 page, int s, u8* buf);
};
