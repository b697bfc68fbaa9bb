// The MTK file-transfer layout shared by schemes 99 and 157.
#include "bbm/fsimage/MtkFileTrans.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bbm/SkipFamily.h"
#include "bbm/fsimage/MtkCodes.h"
#include "bbm/fsimage/MtkTables.h"
#include "frame/LM_Phapi.h"
#include "ose.h"

using namespace skip_family;

namespace {
const char* const kAddressText = "Partition Address exceeds device size.";
const char* const kFsBlocksText = "File system blocks exceed the regions' capacity.";
const char* const kGeometryText = "Page size not supported by the MTK layout.";
const char* const kTagENFB = "ENFB";
const char* const kTagRESB = "RESB";
}  // namespace

MtkFileTrans::MtkFileTrans(const BB_SCHEME_PARAMS& p, const Form& form) : BBMgr_Qualcomm(p, 0), m_form(form) {
  dbgprintf("%s: ctor\n", form.class_name);
}

MtkFileTrans::~MtkFileTrans() {
  dbgprintf("%s: dtor\n", m_form.class_name);
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    GiveHostBuffer(m_flash_api_p, m_dwBlockMap[s]);
    delete[] m_pPageBuf[s];
    delete[] m_BadBlksInRegion[s];
  }
}

// ---- Initialize -------------------------------------------------------------

void MtkFileTrans::Initialize() {
  BadBlockMgr::Initialize();
  // The layouts write up to main byte 2,047 and spare byte 63 of a large page,
  // main byte 511 and spare byte 15 of a small one.
  if (m_mainarea_sz_bytes < (LargePage() ? 2048u : 512u) || m_spare_sz_bytes < (LargePage() ? 64u : 16u)) {
    ExceptionThrow(ERR_CONFIG, __LINE__, m_form.source_file, kGeometryText);
  }
  ReadPartitions();
  TakeBuffers();
  SetProgramFlags();
}

void MtkFileTrans::ReadPartitions() {
  m_bFSExists = false;
  m_Codepart_num = 0;
  m_region_num = 0;
  m_logical_blk_num = 0;
  m_FS_Start = m_dev_blocks;
  bool fsSeen = false;
  char name[48];
  auto read = [&](u32 n, const char* field, u32* value) {
    std::snprintf(name, sizeof name, "MTK Partition %u %s", static_cast<unsigned>(n), field);
    SFValueGetPrivate(name, value, __LINE__, m_form.source_file);
  };
  for (u32 i = 0; i < kPartitions; ++i) {
    read(i + 1, "Start", &m_Start[i]);
    read(i + 1, "Size", &m_Size[i]);
    read(i + 1, "CodeFlag", &m_CodeFlag[i]);
    read(i + 1, m_form.flag_feature, &m_Flag[i]);
    m_MaxBlocks[i] = 0;
    if (m_form.max_blocks_feature) read(i + 1, m_form.max_blocks_feature, &m_MaxBlocks[i]);
    // A start at the device end or a partition past it would map past the
    // block maps.
    if (IsPartitionUsed(i) && (m_Start[i] >= m_dev_blocks || u64(m_Start[i]) + m_Size[i] > m_dev_blocks)) {
      ExceptionThrow(ERR_CONFIG, __LINE__, m_form.source_file, kAddressText);
    }
    if (fsSeen || m_CodeFlag[i] != 0) continue;
    fsSeen = true;
    if (!IsPartitionUsed(i)) continue;
    m_bFSExists = true;
    m_FS_Start = m_Start[i];
    m_region_num = m_Size[i] >> 8;
    m_Codepart_num = i;
    m_logical_blk_num = m_form.max_blocks_feature ? m_MaxBlocks[i] : m_Flag[i];
    // The file-system allowance (244R - L) must not go below zero.
    if (u64(m_logical_blk_num) > u64(kRegionCapacity) * m_region_num) {
      ExceptionThrow(ERR_CONFIG, __LINE__, m_form.source_file, kFsBlocksText);
    }
  }
  ReadMoreSettings();
  if (m_form.trace) {
    dbgprintf("m_region_num = %d, m_logical_blk_num = %d, m_Codepart_num = %d\n", m_region_num, m_logical_blk_num,
              m_Codepart_num);
  }
}

void MtkFileTrans::TakeBuffers() {
  const bool regions = m_bFSExists && (m_region_alloc < m_region_num || !m_BadBlksInRegion[0]);
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    if (!m_dwBlockMap[s]) {
      m_dwBlockMap[s] = static_cast<u32*>(TakeHostBuffer(*this, m_dev_blocks * 4, __LINE__, m_form.source_file));
      std::memset(m_dwBlockMap[s], 0xFF, m_dev_blocks * 4);
    }
    if (!m_pPageBuf[s]) {
      m_pPageBuf[s] = new u8[m_page_sz_bytes];
      std::memset(m_pPageBuf[s], 0xFF, m_page_sz_bytes);
    }
    // A later Initialize with more regions gets larger counts.
    if (regions) {
      delete[] m_BadBlksInRegion[s];
      m_BadBlksInRegion[s] = new u32[std::max<u32>(m_region_num, 1)]();
    }
  }
  if (regions) m_region_alloc = std::max<u32>(m_region_num, 1);
}

u32 MtkFileTrans::CodeAreaEnd() const {
  for (u32 i = m_Codepart_num; i-- > 0;) {
    if (IsPartitionUsed(i)) return m_Start[i] + m_Size[i];
  }
  return 0;
}

void MtkFileTrans::SetProgramFlags() {
  FlashProgAPI* api = m_flash_api_p;
  for (u32 i = 0; i < m_Codepart_num; ++i) {
    if (IsPartitionUsed(i)) api->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, m_Start[i], true);
  }
  if (!m_bFSExists) return;
  const u32 patterns = m_FS_Start + m_logical_blk_num;
  for (u32 r = 0; r < m_region_num; ++r) api->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, patterns + r, true);
  // Without a used code partition no gap in front of the file system is known.
  const u32 codeEnd = CodeAreaEnd();
  if (codeEnd > 0) {
    if (m_form.trace) dbgprintf("nBlk = %d, m_FS_Start = %d\n", codeEnd, m_FS_Start);
    for (u32 b = codeEnd; b < m_FS_Start; ++b) api->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b, false);
  }
  const u32 tail = patterns + m_region_num;
  if (m_form.trace) dbgprintf("nBlk = %d, m_dev_blocks = %d\n", tail, m_dev_blocks);
  for (u32 b = tail; b < m_dev_blocks; ++b) api->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b, false);
  api->BlockFlagsApply();
}

// ---- translation --------------------------------------------------------------

void MtkFileTrans::BlockNumTranslate(u32 logical, u32* phys) {
  if (!m_dwBlockMap[0]) ExceptionThrow(ERR_ASSERT, __LINE__, m_form.source_file, "assert failed: m_dwBlockMap");
  if (logical >= m_dev_blocks) ExceptionThrow(ERR_RANGE, __LINE__, m_form.source_file, nullptr);
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    phys[s] = m_dwBlockMap[s][logical];
    if (phys[s] == mtk::kUnmapped) {
      dbgprintf("unused %d blk in %d has called\n", logical, s);
      phys[s] = m_dev_blocks - 1;
    }
  }
}

u32 MtkFileTrans::NumBlocksProgGet() { return m_dev_blocks - m_blk_bad_max; }

// ---- power-up -------------------------------------------------------------------

int MtkFileTrans::BadBlocksReadNotify() {
  int result = BadBlockMgr::BadBlocksReadNotify();
  if (result) return result;
  char text[128];
  const u32 fsEnd = m_FS_Start + kRegionBlocks * m_region_num;
  const u32 allowance = kRegionCapacity * m_region_num - m_logical_blk_num;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    const int shown = static_cast<int>(SocketNumChange(s + 1));
    if (m_usBadBlkFound[s] > m_blk_bad_max) {
      std::snprintf(text, sizeof text, "Found too many bad blocks: %d, on DUT%d, max allowed is %d \n",
                    m_usBadBlkFound[s], shown, m_blk_bad_max);
      if (!FailSocket(m_flash_api_p, s, text)) result = 1;
      continue;
    }
    if (!m_bFSExists) continue;
    u32 count = 0;
    for (u32 i = 0; i < m_usBadBlkFound[s]; ++i) {
      const u32 b = m_pBadBlkTable[s][i].BadBlkNum;
      if (b >= m_FS_Start && b <= fsEnd) ++count;
    }
    if (count > allowance) {
      std::snprintf(text, sizeof text, "Found too many bad blocks in FS area: %d, on DUT%d, max allowed is %d \n",
                    count, shown, allowance);
      if (!FailSocket(m_flash_api_p, s, text)) result = 1;
    }
  }
  if (result == 0) result = MapBlocks();
  return result;
}

bool MtkFileTrans::IsBad(int s, u32 block) const {
  const BadBlkTable* list = m_pBadBlkTable[s];
  for (u32 i = 0; i < m_usBadBlkFound[s]; ++i) {
    if (list[i].BadBlkNum == block) return true;
  }
  return false;
}

bool MtkFileTrans::FailMapping(int s, const char* format, ...) {
  if (!SocketEnabled(m_flash_api_p, s)) return false;
  char text[128];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (!FailSocket(m_flash_api_p, s, text)) m_map_result = 1;
  return false;
}

int MtkFileTrans::MapBlocks() {
  m_map_result = 0;
  std::vector<u32> list;
  if (m_bFSExists) {
    // The block list: L LE32 values at the start of the block behind the
    // pattern blocks (0 where the image delivers nothing).
    const u64 blockBytes = u64(m_pages_per_blk) * m_page_sz_bytes;
    const u64 at = blockBytes * (m_FS_Start + m_logical_blk_num + m_region_num);
    list.assign(m_logical_blk_num, 0);
    for (u32 k = 0; k < m_logical_blk_num; ++k) {
      u8 bytes[4] = {};
      u8* p = bytes;
      const u64 offset = at + 4ull * k;
      if (offset + 4 > 0xFFFFFFFFull) break;
      if (m_flash_api_p->ImageDataRead(static_cast<u32>(offset), &p, 4) == 4) list[k] = GetLe32(p);
    }
  }
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    std::memset(m_dwBlockMap[s], 0xFF, m_dev_blocks * 4);
    if (!MapCodeArea(s)) continue;
    if (m_bFSExists) MapFileSystem(s, list.data());
  }
  return m_map_result;
}

bool MtkFileTrans::MapCodeArea(int s) { return SkipMapCode(s, m_FS_Start); }

bool MtkFileTrans::SkipMapCode(int s, u32 below) {
  const u32 programmed = std::min(CodeAreaEnd(), m_FS_Start);
  for (u32 l = 0; l < below; ++l) {
    const u32 p = SkipTranslate(s, l, 0);
    if (p >= m_FS_Start) {
      // Two logical blocks on one physical block, or past the device.
      if (l < programmed) return FailMapping(s, "Code area reaches the file system on DUT%d", SocketNumChange(s + 1));
      continue;
    }
    m_dwBlockMap[s][l] = p;
  }
  return true;
}

bool MtkFileTrans::MapFileSystem(int s, const u32* list) {
  const u32 R = m_region_num;
  const u32 L = m_logical_blk_num;
  u32* map = m_dwBlockMap[s];
  const u32 shown = SocketNumChange(s + 1);
  std::vector<i64> capacity(R);
  i64 sum = 0;
  for (u32 r = 0; r < R; ++r) {
    const u32 first = m_FS_Start + kRegionBlocks * r;
    const u32 count = mtk::BadBlocksIn(m_pBadBlkTable[s], m_usBadBlkFound[s], first, kRegionBlocks);
    m_BadBlksInRegion[s][r] = count;
    if (m_form.trace) dbgprintf("m_BadBlksInRegion[%d][%d] = %d\n", s, r, count);
    sum += i64(kRegionCapacity) - count;
    capacity[r] = sum;
  }
  for (u32 r = 0; r < R; ++r) {
    const u32 first = m_FS_Start + kRegionBlocks * r;
    u32 b = first;
    while (b < first + kRegionBlocks && IsBad(s, b)) ++b;
    if (b == first + kRegionBlocks) return FailMapping(s, "No good block in FS region %u on DUT%u", r, shown);
    map[m_FS_Start + L + r] = b;
    if (m_form.trace) dbgprintf("Make Pattern blk %d ==> %d\n", m_FS_Start + L + r, b);
  }
  u32 current = 0;
  u32 counter = 0;
  for (u32 k = 0; k < L; ++k) {
    const u32 v = list[k];
    u32 rho = 0;
    for (u32 r = 0; r < R; ++r) {
      if (capacity[r] <= i64(v)) ++rho;
    }
    // A value past the socket's capacity has no region.
    if (rho >= R) return FailMapping(s, "Block list value %u exceeds FS area on DUT%u", v, shown);
    if (rho > current) counter = 0;
    current = rho;
    ++counter;
    const u32 first = m_FS_Start + kRegionBlocks * rho;
    const u32 p = SkipTranslate(s, first + counter, first);
    if (p >= first + kRegionBlocks) return FailMapping(s, "FS region %u overfull on DUT%u", rho, shown);
    map[m_FS_Start + k] = p;
  }
  return true;
}

// ---- pages ----------------------------------------------------------------------

const char* MtkFileTrans::Tag(u32 flag) const {
  if (flag == 1) return kTagENFB;
  if (flag == 2 && m_form.resb_tag) return kTagRESB;
  return nullptr;
}

void MtkFileTrans::WritePartitionList(int s, u8* main, u32 firstPartition) const {
  mtk::ListEntry entries[mtk::kPartitionListEntries];
  for (u32 i = 0; i < mtk::kPartitionListEntries; ++i) {
    const u32 n = firstPartition + i;  // 1-based
    const bool code = n <= m_Codepart_num && IsPartitionUsed(n - 1);
    entries[i] = {code ? m_dwBlockMap[s][m_Start[n - 1]] : 0, Tag(m_Flag[n - 1])};
  }
  mtk::WritePartitionList(main, entries);
}

void MtkFileTrans::ApplySpare(const u8* main, u8* spare, bool fileSystem, u32 value) {
  mtk::SetSpareAreaValues(main, spare, m_spare_sz_bytes, LargePage(), fileSystem, value);
}

int MtkFileTrans::Start2PageKind(u32 page) const {
  return page == m_pages_per_blk - 1 ? kPartitionTablePage : kImagePage;
}

void MtkFileTrans::BuildStart2Page(int, int s, u8* buf) {
  WritePartitionList(s, buf, 2);
  const u32 count = m_Codepart_num - 1;
  for (u32 i = 0; i < m_form.count_bytes; ++i) buf[88 + i] = static_cast<u8>(count >> 8 * i);
  ApplySpare(buf, buf + m_mainarea_sz_bytes, false, 0);
}

int MtkFileTrans::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) {
  const int result = BadBlockMgr::PageDataGet(block, page, mode, data, info);
  uchar* const image = data[0];
  // What the page is, the same on every socket.
  enum { kImage, kBoot, kStart2, kBlockTable, kRegionHeader } kind = kImage;
  int start2 = kImagePage;
  u32 entries = 0;
  u32 firstLogical = 0;
  u32 region = 0;
  if (block < m_FS_Start) {
    if (block == 0 && page == 0) {
      kind = kBoot;
    } else if (IsPartitionUsed(1) && block == m_Start[1] && (start2 = Start2PageKind(page)) != kImagePage) {
      kind = kStart2;
    } else {
      const u32 E = m_page_size / 4;
      for (u32 i = 0; i < m_Codepart_num; ++i) {
        if (!IsPartitionUsed(i) || m_Start[i] != block || m_Flag[i] != 1 || m_CodeFlag[i] != 1) continue;
        const u64 first = u64(page) * E;
        if (first <= m_Size[i]) {
          kind = kBlockTable;
          entries = static_cast<u32>(std::min<u64>(E, m_Size[i] - first));
          firstLogical = static_cast<u32>(block + 1 + first);
        }
        break;
      }
    }
  } else if (m_bFSExists && page == 0 && block >= m_FS_Start + m_logical_blk_num &&
             block < m_FS_Start + m_logical_blk_num + m_region_num) {
    kind = kRegionHeader;
    region = block - (m_FS_Start + m_logical_blk_num);
  }

  bool perSocket = kind != kImage;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    data[s] = image;
    if (kind != kImage) {
      u8* buf = m_pPageBuf[s];
      std::memcpy(buf, image, m_page_sz_bytes);
      u8* spare = buf + m_mainarea_sz_bytes;
      switch (kind) {
        case kBoot:
          mtk::WriteBootBlockTable(buf, m_dwBlockMap[s], IsPartitionUsed(0) ? m_Size[0] : 0);
          ApplySpare(buf, spare, false, 0);
          break;
        case kStart2:
          BuildStart2Page(start2, s, buf);
          break;
        case kBlockTable:
          mtk::WriteBlockTable(buf, m_dwBlockMap[s], m_dev_blocks, firstLogical, entries);
          ApplySpare(buf, spare, false, 0);
          break;
        case kRegionHeader: {
          const u32 count = m_BadBlksInRegion[s][region];
          if (m_form.trace) dbgprintf("m_BadBlksInRegion[%d][%d] = %d (%d)\n", s, region, count, count + kRegionHeaderBias);
          PutLe32(buf + 64, count + kRegionHeaderBias);
          PutLe32(buf + 320, count + kRegionHeaderBias);
          ApplySpare(buf, spare, true, count + kRegionHeaderBias);
          break;
        }
        default:
          break;
      }
      data[s] = buf;
    }
    // A code block the placement left unmapped on this socket gets no page.
    if (block < m_FS_Start && m_dwBlockMap[s][block] == mtk::kUnmapped) {
      data[s] = nullptr;
      perSocket = true;
    }
  }
  if (perSocket) mode = DATA_MODE_PER_SOCKET;
  return result;
}
