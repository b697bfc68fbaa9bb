// The MTK file-transfer layout shared by schemes 99 (BBMgr_MTK) and 157
// (BBMgr_MTK_FDM45): up to sixteen partitions from special features; the
// partitions in front of the first data partition (CodeFlag 0) are code
// partitions, skip-mapped together from block 0; the first data partition is
// the file-system area, a run of 256-block regions into which the file
// system's L logical blocks are placed by the block list the image carries.
//
// Image (logical blocks): code partitions below m_FS_Start; the L file-system
// blocks from m_FS_Start; one pattern block per region at m_FS_Start + L + r;
// the block list (L LE32 values) at the start of block m_FS_Start + L + R.
//
// Pages built per socket (all values little-endian, main-area offsets):
//   block 0 page 0        boot block table (MtkTables.h), code-form spare
//   last page of Start(2) partition table page: for n = 2 to 11 at 8 + 8(n - 2)
//                         LE32 physical block of Start(n) (code partitions,
//                         else 0) and a 4-character tag; at 88 the code
//                         partition count - 1 (LE16, 157: LE32)
//   pages of Start(n)     partition block table: page p at 4j the physical
//                         block of logical Start(n) + 1 + pE + j, E = main
//                         words / 4, for pE + j < Size(n)
//   pattern block page 0  region header: LE32 (region's bad blocks + 12) at
//                         64 and 320, file-system-form spare with that value
// Every other page is the image's.
#pragma once

#include "bbm/partition/BBMgr_Qualcomm.h"

class MtkFileTrans : public BBMgr_Qualcomm {
 public:
  static constexpr u32 kPartitions = 16;
  static constexpr u32 kRegionBlocks = 256;
  static constexpr u32 kRegionCapacity = 244;  // file-system blocks a region takes
  static constexpr u32 kRegionHeaderBias = 12;
  static constexpr u32 kNotUsed = 0xFFFFFFFFu;  // Start of an unused partition

  // What the two schemes do differently, as data.
  struct Form {
    const char* source_file;
    const char* class_name;       // for the ctor/dtor debug lines
    const char* flag_feature;     // "MFlag" / "MRFlag"
    const char* max_blocks_feature;  // null: none; else read, and L is the FS partition's
    bool version_features;        // reads "Version" and "Feature set"
    u32 count_bytes;              // size of the partition table page's count: 2 or 4
    bool resb_tag;                // flag 2 tags "RESB"
    bool trace;                   // the layout debug lines
  };

  MtkFileTrans(const BB_SCHEME_PARAMS& p, const Form& form);
  ~MtkFileTrans() override;

  void Initialize() override;
  // The socket's block map; an unmapped block answers the last device block.
  void BlockNumTranslate(u32 logical, u32* phys) override;
  using BBMgr_Qualcomm::BlockNumTranslate;
  // m_dev_blocks - m_blk_bad_max.
  u32 NumBlocksProgGet() override;
  int PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) override;
  // The base checks, the file-system allowance, then MapBlocks.
  int BadBlocksReadNotify() override;

  // Builds every socket's block map; answers 1 when a socket failure left no
  // socket, else 0.
  int MapBlocks();
  // The MTK spare layout of one page, by the scheme's version.
  virtual void ApplySpare(const u8* main, u8* spare, bool fileSystem, u32 value);
  bool IsPartitionUsed(u32 index) const { return m_Start[index] != kNotUsed; }

  // ---- settings (index 0 = partition 1)
  u32 m_Start[kPartitions] = {};
  u32 m_Size[kPartitions] = {};
  u32 m_CodeFlag[kPartitions] = {};
  u32 m_Flag[kPartitions] = {};       // MFlag (99) / MRFlag (157)
  u32 m_MaxBlocks[kPartitions] = {};  // 157 only

  // ---- layout
  bool m_bFSExists = false;
  u32 m_Codepart_num = 0;
  u32 m_FS_Start = 0;
  u32 m_region_num = 0;
  u32 m_logical_blk_num = 0;

  // ---- buffers
  u32* m_dwBlockMap[4] = {};
  u8* m_pPageBuf[4] = {};
  u32* m_BadBlksInRegion[4] = {};

 protected:
  // Maps the code area of socket s (below m_FS_Start); false when it failed
  // the socket (m_map_result then says whether sockets remain).
  virtual bool MapCodeArea(int s);
  // Pages of logical block Start(2) the scheme builds: kind of page `page`
  // (kImagePage = none; the base: the partition table page on the last page).
  static constexpr int kImagePage = 0;
  static constexpr int kPartitionTablePage = 1;
  virtual int Start2PageKind(u32 page) const;
  // Builds a Start(2) page of that kind for socket s into `buf`, a copy of the
  // image page (main and spare).
  virtual void BuildStart2Page(int kind, int s, u8* buf);
  // Reads the settings after the partition features.
  virtual void ReadMoreSettings() {}

  // Logical blocks below `below` on the s-th socket's good blocks from block
  // 0; a block of the code partitions that reaches m_FS_Start fails the
  // socket, another one stays unmapped.
  bool SkipMapCode(int s, u32 below);
  // The end of the last used code partition (0 when none).
  u32 CodeAreaEnd() const;
  // Posts a formatted line and fails socket s; false always (sets
  // m_map_result when no socket remains).
  bool FailMapping(int s, const char* format, ...) __attribute__((format(printf, 3, 4)));
  bool IsBad(int s, u32 block) const;
  // The tag of a partition list entry for a flag value; null = the image's bytes.
  const char* Tag(u32 flag) const;
  // A list of ten partition entries from `firstPartition` (1-based) at main
  // offset 8: LE32 physical block of Start(n) for used code partitions (else
  // 0) and the tag.
  void WritePartitionList(int s, u8* main, u32 firstPartition) const;
  bool LargePage() const { return m_page_size == 2048; }

  const Form& m_form;
  int m_map_result = 0;

 private:
  void ReadPartitions();
  void TakeBuffers();
  void SetProgramFlags();
  bool MapFileSystem(int s, const u32* list);
  u32 m_region_alloc = 0;  // regions the count arrays were allocated for
};
