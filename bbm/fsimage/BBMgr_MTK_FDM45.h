// Scheme 157 "MTK NAND FDM 4.5": the MTK file-transfer layout
// (MtkFileTrans.h) with five settings per partition (Start, Size, CodeFlag,
// "MRFlag", "Max blocks"), "Version" and "Feature set". L is the file-system
// partition's Max blocks; MRFlag 1 tags "ENFB" (and selects a partition block
// table), 2 tags "RESB"; the partition table page's count is an LE32.
//
// "Version" 2: every built page gets the version-2 spare layout (MtkCodes.h).
// "Feature set" bit 0 clear selects the FOTA layout: the code partitions from
// the first one from partition 3 on with a reserve (Max blocks) up to the
// first from 3 on with CodeFlag other than 1 are placed at reserved bases,
// past bad-block runs; logical block Start(2) carries, instead of the
// partition table page:
//   page 0  "MTK_FOTA_SUPER_BLOCK_HEADER_V01" at 0 (31 bytes), no spare code
//   page 1  space page: at 4 the code partition count - 2; for partitions 3 to
//           12 at 8 + 12(n - 3) and 13 to 16 at 144 + 12(n - 13) the entry
//           {first physical block, last physical block, reserve end} (code
//           partitions; else 12 zeros); 128 to 143 0xFF; 192 to 267 zeros; at
//           268 the sum of the 67 LE32 words at 0 to 267
//   page 2  list page: for partitions 3 to 12 at 8 + 8(n - 3) the physical
//           block of Start(n) and the tag; at 88 LE32 the count - 2
#pragma once

#include "bbm/fsimage/MtkFileTrans.h"
#include "bbm/fsimage/MtkTables.h"

class BBMgr_MTK_FDM45 : public MtkFileTrans {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_MTK_FDM45.cpp";
  static const Form kForm;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
  explicit BBMgr_MTK_FDM45(const BB_SCHEME_PARAMS& p) : MtkFileTrans(p, kForm) {}

  // The version-2 layout when "Version" is 2.
  void ApplySpare(const u8* main, u8* spare, bool fileSystem, u32 value) override;
  bool FotaLayout() const { return (m_feature_set & 1) == 0; }

  u32 m_version = 0;
  u32 m_feature_set = 0;

 protected:
  void ReadMoreSettings() override;
  bool MapCodeArea(int s) override;
  int Start2PageKind(u32 page) const override;
  void BuildStart2Page(int kind, int s, u8* buf) override;

 private:
  static constexpr int kFotaHeaderPage = 2;
  static constexpr int kSpacePage = 3;
  static constexpr int kListPage = 4;
  // The space page entry of partition n (1-based) on socket s.
  mtk::SpaceEntry SpaceEntryOf(int s, u32 n) const;
};
