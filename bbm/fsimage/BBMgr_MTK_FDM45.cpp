// Scheme 157 "MTK NAND FDM 4.5".
#include "bbm/fsimage/BBMgr_MTK_FDM45.h"


#include "bbm/SkipFamily.h"
#include "bbm/fsimage/MtkCodes.h"
#include "bbm/fsimage/MtkTables.h"
#include "frame/LM_Phapi.h"

using skip_family::PutLe32;

const MtkFileTrans::Form BBMgr_MTK_FDM45::kForm = {
    .source_file = SOURCE_FILE,
    .class_name = "BBMgr_MTK_FDM45",
    .flag_feature = "MRFlag",
    .max_blocks_feature = "Max blocks",
    .version_features = true,
    .count_bytes = 4,
    .resb_tag = true,
    .trace = false,
};

BadBlockMgr* BBMgr_MTK_FDM45::Construct(BB_SCHEME_PARAMS* params) {
  return new (ALIGNED_BUF_ARENA) BBMgr_MTK_FDM45(*params);
}

void BBMgr_MTK_FDM45::ReadMoreSettings() {
  SFValueGetPrivate("Version", &m_version, __LINE__, SOURCE_FILE);
  SFValueGetPrivate("Feature set", &m_feature_set, __LINE__, SOURCE_FILE);
}

void BBMgr_MTK_FDM45::ApplySpare(const u8* main, u8* spare, bool fileSystem, u32 value) {
  if (m_version == 2) {
    mtk::SetSpareAreaValues_Ver2(main, spare, LargePage(), fileSystem);
  } else {
    MtkFileTrans::ApplySpare(main, spare, fileSystem, value);
  }
}

// ---- FOTA placement -------------------------------------------------------------

bool BBMgr_MTK_FDM45::MapCodeArea(int s) {
  if (!FotaLayout()) return MtkFileTrans::MapCodeArea(s);
  // e: the first partition from 3 on whose CodeFlag is not 1; f: the first
  // from 3 below e with a reserve (0-based indexes).
  u32 e = 2;
  while (e < kPartitions && m_CodeFlag[e] == 1) ++e;
  u32 f = 2;
  while (f < e && m_MaxBlocks[f] == 0) ++f;
  if (!SkipMapCode(s, f == e ? m_FS_Start : (IsPartitionUsed(f) ? m_Start[f] : m_FS_Start))) return false;
  u32* map = m_dwBlockMap[s];
  const u32 shown = SocketNumChange(s + 1);
  for (u32 n = f; n < e; ++n) {
    if (!IsPartitionUsed(n)) continue;
    // The base from the previous used partition: its start plus its reserve,
    // or one past its last block.
    u32 prev = n;
    while (prev-- > 0 && !IsPartitionUsed(prev)) {
    }
    if (prev >= n) continue;  // no partition in front: nothing to place from
    const u32 prevFirst = map[m_Start[prev]];
    const u32 prevLast = m_Size[prev] ? map[m_Start[prev] + m_Size[prev] - 1] : prevFirst;
    if (prevFirst == mtk::kUnmapped || prevLast == mtk::kUnmapped) {
      return FailMapping(s, "FOTA partition %u cannot be placed on DUT%u", n + 1, shown);
    }
    const u64 base = m_MaxBlocks[prev] ? u64(prevFirst) + m_MaxBlocks[prev] : u64(prevLast) + 1;
    u64 c = base;
    u64 reserveEnd = ~0ull;  // the partition's reserved range ends before this block
    for (u32 l = m_Start[n]; l < m_Start[n] + m_Size[n]; ++l) {
      while (c < m_FS_Start && IsBad(s, static_cast<u32>(c))) ++c;
      if (l == m_Start[n] && m_MaxBlocks[n]) reserveEnd = c + m_MaxBlocks[n];
      // Past the reserve or into the file system: two logical blocks would
      // share a physical block.
      if (c >= m_FS_Start || c >= reserveEnd) {
        return FailMapping(s, "FOTA partition %u exceeds its area on DUT%u", n + 1, shown);
      }
      map[l] = static_cast<u32>(c++);
    }
  }
  return true;
}

// ---- Start(2) pages ---------------------------------------------------------------

int BBMgr_MTK_FDM45::Start2PageKind(u32 page) const {
  if (!FotaLayout()) return MtkFileTrans::Start2PageKind(page);
  if (page == 0) return kFotaHeaderPage;
  if (page == 1) return kSpacePage;
  if (page == 2) return kListPage;
  return kImagePage;
}

mtk::SpaceEntry BBMgr_MTK_FDM45::SpaceEntryOf(int s, u32 n) const {
  const u32 i = n - 1;
  if (n > m_Codepart_num || !IsPartitionUsed(i)) return {};
  const u32* map = m_dwBlockMap[s];
  const u32 first = map[m_Start[i]];
  const u32 last = m_Size[i] ? map[m_Start[i] + m_Size[i] - 1] : first;
  return {true, first, last, m_MaxBlocks[i] ? first + m_MaxBlocks[i] - 1 : last};
}

void BBMgr_MTK_FDM45::BuildStart2Page(int kind, int s, u8* buf) {
  u8* spare = buf + m_mainarea_sz_bytes;
  switch (kind) {
    case kFotaHeaderPage:
      mtk::WriteFotaHeader(buf);
      return;
    case kSpacePage: {
      mtk::SpaceEntry entries[kPartitions];
      for (u32 n = 1; n <= kPartitions; ++n) entries[n - 1] = SpaceEntryOf(s, n);
      mtk::WriteFotaSpacePage(buf, m_Codepart_num, entries);
      ApplySpare(buf, spare, false, 0);
      return;
    }
    case kListPage:
      WritePartitionList(s, buf, 3);
      PutLe32(buf + 88, m_Codepart_num - 2);
      ApplySpare(buf, spare, false, 0);
      return;
    default:
      MtkFileTrans::BuildStart2Page(kind, s, buf);
  }
}

BB_SCHEME_REGISTER(BBMgr_MTK_FDM45, 157, "MTK NAND FDM 4.5", BBMgr_MTK_FDM45::SOURCE_FILE);
