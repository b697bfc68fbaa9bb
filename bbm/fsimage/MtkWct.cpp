// The MTK WCT layout shared by schemes 178 and 185.
#include "bbm/fsimage/MtkWct.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "bbm/SkipFamily.h"
#include "bbm/fsimage/MtkCodes.h"
#include "frame/LM_Phapi.h"
#include "ose.h"

using namespace skip_family;

namespace {
const char* const kNoPartitionsText = "Image Error: Number of Partitions set to 0.";
const char* const kAddressText = "Partition Address exceeds device size.";
const char* const kUImageText = "U-Image is not the last code image";
const char* const kBImageText = "B-Image is not the last code image";
const char* const kFormat3Text = "Format 3 does not use FMD4x \n";
const char* const kRemapText = "Found too many bad blocks on DUT%d, Can not allocate FS remap block \n";
const char* const kFsStartText = "FS Image start after %d, on DUT%d, currently %d \n";
const char* const kGeometryText = "Page size not supported by the MTK WCT layout.";
const char* const kTooManyPartitionsText = "Max Partitions above 16.";
const char* const kOverlapText = "Partitions overlap or leave their order.";
const char* const kLayoutText = "Code layout names a missing partition.";
const char* const kFeature0Text = "Feature set 0 places no code block under FMD4x.";
const char* const kFsAreaText = "File system exceeds its regions or the device.";
const char* const kMapOffsetText = "Map Table Offset outside the image.";
const char* const kRegionText = "FS region record invalid.";
const char* const kExHeaderText = "Ex-Header Block or Addr outside the device.";
const char* const kCodeEndText = "Code partitions exceed the device on DUT%d";
const char* const kMapTableText = "Map table has no entry left on DUT%d";
}  // namespace

MtkWct::MtkWct(const BB_SCHEME_PARAMS& p, const Variant& v) : BBMgr_Qualcomm(p, 0), m_v(v) {
  if (m_v.trace) dbgprintf("BBMgr_MTK_WCT: ctor\n");
}

// Returns the host buffers that TakeBuffers, SetProgramFlags and MakeFSData took. They outlive a
// repeated Initialize, which keeps a map or remap list it already holds instead of taking a new
// one.
MtkWct::~MtkWct() {
  if (m_v.trace) dbgprintf("BBMgr_MTK_WCT: dtor\n");
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    GiveHostBuffer(m_flash_api_p, m_dwBlockMap[s]);
    GiveHostBuffer(m_flash_api_p, m_dwMapTableIdx[s]);
    GiveHostBuffer(m_flash_api_p, m_FSRemapEntry[s]);
  }
  GiveHostBuffer(m_flash_api_p, m_logical_remap_blk);
}

// ---- helpers ------------------------------------------------------------------

void MtkWct::Refuse(u16 line, const char* text) const { ExceptionThrow(ERR_CONFIG, line, m_v.source_file, text); }

void MtkWct::Apply() const { m_flash_api_p->BlockFlagsApply(); }

void MtkWct::Flag(u32 block, bool on) const {
  m_flash_api_p->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, block, on);
}

// Linear search of the socket's own list, so the list needs no order. The same block number can be
// bad on one socket and good on another, which is why the mapping runs per socket.
bool MtkWct::IsBad(int s, u32 block) const {
  const BadBlkTable* list = m_pBadBlkTable[s];
  for (u32 i = 0; i < m_usBadBlkFound[s]; ++i) {
    if (list[i].BadBlkNum == block) return true;
  }
  return false;
}

// Finds good block number x, counted from 0, at or above `base`. With base 0, x = 3 and bad blocks
// 1 and 4, c starts at 3, one bad block moves it to 4, block 4 is bad and moves it to 5, and 5 is
// returned. The result may lie past the device or the region, so callers compare it with their
// limit. The list must name a bad block once, since a duplicate would push the result one block
// too far.
u64 MtkWct::GoodBlock(int s, u32 base, u32 x) const {
  u64 c = u64(base) + x;
  u64 lower = base;
  for (;;) {
    u32 count = 0;
    for (u32 i = 0; i < m_usBadBlkFound[s]; ++i) {
      const u32 b = m_pBadBlkTable[s][i].BadBlkNum;
      if (b >= lower && b <= c) ++count;
    }
    if (count == 0) return c;
    // The next window starts behind the blocks already counted, so a bad block is not counted
    // twice; the loop ends when the newly added stretch holds none.
    lower = c + 1;
    c += count;
  }
}

// Formats the message into 128 bytes, cutting off longer text, and hands back FailSocket's answer.
// Callers set their result to 1 when that answer is false and otherwise just leave this socket.
bool MtkWct::Fail(int s, const char* format, ...) const {
  char text[128];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return FailSocket(m_flash_api_p, s, text);
}

// Does nothing unless the device word is two bytes wide: 11 22 33 44 becomes 22 11 44 33, and an
// odd last byte stays. Applying it twice restores the input, which PageDataGet relies on to go to
// plain byte order and back.
void MtkWct::SwapPairs(u8* p, u32 len) const {
  if (m_dev_word_size != 2) return;
  for (u32 i = 0; i + 1 < len; i += 2) std::swap(p[i], p[i + 1]);
}

bool MtkWct::ReadImage(u32 offset, u8* dest, u32 len) const {
  u8* p = dest;
  if (u64(offset) + len > 0xFFFFFFFFull) return false;
  // The call gets the address of p and may point it at other storage, hence the copy below. The
  // swap then works on the caller's buffer and leaves that storage unchanged. A short read reports
  // false.
  const u32 got = m_flash_api_p->ImageDataRead(offset, &p, len);
  if (got < len) return false;
  if (p != dest) std::memcpy(dest, p, len);
  SwapPairs(dest, len);
  return true;
}

u32 MtkWct::GetPhyBlkForFS(u32 offset, u32 j) const {
  u8 b[4];
  // An unreadable entry becomes 0xFFFFFFFF, which lies above the capacity of the regions together,
  // so MapFdm4FileSystem finds no region for it and fails the socket.
  if (!ReadImage(offset + 4 * j, b, 4)) return mtk::kUnmapped;
  return GetLe32(b);
}

// The number that the space, list, block table and ex-header pages store for a block. Under FDM 5
// it is the index of the map table entry the block was placed on, not the physical block; under
// FDM 4 it is the physical block.
u32 MtkWct::Ref(int s, u32 block) const {
  if (block >= m_dev_blocks) return mtk::kUnmapped;
  return Fdm5() ? m_dwMapTableIdx[s][block] : m_dwBlockMap[s][block];
}

// ---- Initialize -----------------------------------------------------------------

void MtkWct::Initialize() {
  BadBlockMgr::Initialize();
  if (m_v.trace) dbgprintf("BBMgr_MTK_WCT: Initialize\n");
  // The pages write up to main byte 511 and spare byte 15 (one sector), or
  // spare byte 63 with four sectors.
  if (M() < 512 || S() < (FourSectors() ? 64u : 16u)) Refuse(__LINE__, kGeometryText);
  // Cleared first because ReadSettings sets it only when it meets a U-image in front of the last
  // code partition; an index from an earlier run would otherwise survive. The three calls must
  // keep their order: settings are checked before they size buffers, and MakeFSData needs both.
  m_U_image_idx = -1;
  ReadSettings();
  TakeBuffers();
  SetProgramFlags();
}

void MtkWct::ReadSettings() {
  // Reset so that a setting not found this time does not keep the value of an earlier Initialize.
  m_fmd_version = m_ecc_version = m_Feature = m_map_table_offset = 0;
  m_ex_header0 = m_ex_header1 = m_ex_addr = 0;
  m_FS_Start_P = m_FS_Blocks_P = 0;
  m_logical_blk_num = 0;
  m_region_num = 0;
  FlashProgAPI* api = m_flash_api_p;
  api->SFValueGet("FMD Version", &m_fmd_version);
  api->SFValueGet("ECC Version", &m_ecc_version);
  api->SFValueGet("Feature set", &m_Feature);
  api->SFValueGet("Map Table Offset", &m_map_table_offset);
  if (m_v.trace) {
    dbgprintf("m_Feature = 0x%4X\n", m_Feature);
    dbgprintf("FMD Version = 0x%4X\n", m_fmd_version);
  }
  // FDM 5 reads its map table at a main-area offset of the first page.
  if (Fdm5() && m_map_table_offset >= M()) Refuse(__LINE__, kMapOffsetText);
  m_bFSExists = false;
  // Without a file system the boundary is the device size, so tests of the form `block <
  // m_FS_Start_L` cover the whole device and the gap behind the last partition runs to its end.
  m_FS_Start_L = m_dev_blocks;
  if (F() == 1) {
    u32 ex = 0;
    api->SFValueGet("Ex-Header Block", &ex);
    api->SFValueGet("Ex-Header Addr", &m_ex_addr);
    // One setting carries two block numbers: 0x00050004 gives block 4 as the first and block 5 as
    // the second.
    m_ex_header0 = ex & 0xFFFF;
    m_ex_header1 = ex >> 16;
    if (m_v.trace) {
      dbgprintf("m_ex_header0 = 0x%4X\n", m_ex_header0);
      dbgprintf("m_ex_header1 = 0x%4X\n", m_ex_header1);
      dbgprintf("m_ex_addr = 0x%4X\n", m_ex_addr);
    }
    // The ex-header may cross a page border but not the end of its block, because GetExtBlkData
    // reads at most the following page of the same block.
    if (m_ex_header0 >= m_dev_blocks || m_ex_header1 >= m_dev_blocks ||
        u64(m_ex_addr) + kExHeaderBytes > u64(M()) * m_pages_per_blk) {
      Refuse(__LINE__, kExHeaderText);
    }
  } else {
    u32 start = 0xFFFFFFFFu;
    api->SFValueGet("FielSystem Start Block", &start);
    // A start still at 0xFFFFFFFF after the lookup means that there is no file system.
    if (start != 0xFFFFFFFFu) {
      m_bFSExists = true;
      m_FS_Start_L = start;
      if (m_FS_Start_L >= m_dev_blocks) Refuse(__LINE__, kFsAreaText);
      // FDM 4 reads the pattern page that ends at the offset.
      if (!Fdm5() && m_map_table_offset < m_page_sz_bytes) Refuse(__LINE__, kMapOffsetText);
      u8 b[4];
      if (!ReadImage(m_map_table_offset, b, 4)) Refuse(__LINE__, kMapOffsetText);
      // The first word at the map table offset is the number of logical file-system blocks; the
      // list or table entries follow 4 bytes later.
      m_logical_blk_num = GetLe32(b);
      api->SFValueGet("FielSystem Start Physical Block", &m_FS_Start_P);
      api->SFValueGet("FileSystem Physical number of Blocks", &m_FS_Blocks_P);
      // Whole groups of 256 blocks count as regions and a remainder is dropped: 600 blocks give 2.
      // Under FDM 5 MakeFSData replaces this number with the count of regions it walks.
      m_region_num = static_cast<u16>(m_FS_Blocks_P >> 8);
    }
  }
  api->SFValueGet("Max Partitions", &max_partitions);
  if (max_partitions == 0) Refuse(m_v.line_no_partitions, kNoPartitionsText);
  if (max_partitions > kPartitions) Refuse(__LINE__, kTooManyPartitionsText);
  m_num_code_partitions = max_partitions;
  std::memset(m_dwPartitionStartBlock, 0, sizeof m_dwPartitionStartBlock);
  std::memset(m_dwPartitionSize, 0, sizeof m_dwPartitionSize);
  std::memset(m_dwPartitionAttribute, 0, sizeof m_dwPartitionAttribute);
  std::memset(m_dwPartitionMaxblocks, 0, sizeof m_dwPartitionMaxblocks);
  bool fsFound = false;
  char name[48];
  for (u32 i = 0; i < max_partitions; ++i) {
    std::snprintf(name, sizeof name, "MTK Partition %u Start", i);
    api->SFValueGet(name, &m_dwPartitionStartBlock[i]);
    std::snprintf(name, sizeof name, "MTK Partition %u Size", i);
    api->SFValueGet(name, &m_dwPartitionSize[i]);
    std::snprintf(name, sizeof name, "MTK Partition %u Attribute", i);
    api->SFValueGet(name, &m_dwPartitionAttribute[i]);
    std::snprintf(name, sizeof name, "MTK Partition %u Max Blks", i);
    api->SFValueGet(name, &m_dwPartitionMaxblocks[i]);
    if (m_v.trace) {
      dbgprintf("m_dwPartitionMaxblocks[%d] = %4X, MFlash = %X\n", i, m_dwPartitionMaxblocks[i],
                m_dwPartitionAttribute[i] & kAttrENFB);
    }
    // Every partition starts and ends inside the device.
    if (Start(i) >= m_dev_blocks || u64(Start(i)) + Size(i) > m_dev_blocks) Refuse(m_v.line_address, kAddressText);
    // With F() == 1 the first partition marked as file system ends the code partitions, and the
    // ones behind it count as file system whatever their attribute. Eight partitions with the
    // first mark at index 6 give 6 code and 2 file-system partitions.
    if (F() == 1 && !fsFound && (Attr(i) & kAttrFileSystem)) {
      fsFound = true;
      m_num_code_partitions = i;
      m_bFSExists = true;
    }
  }
  const u32 N = m_num_code_partitions;
  m_num_fs_partitions = max_partitions - N;
  if (m_v.trace) {
    dbgprintf("max_partitions = %d, m_num_code_partitions = %d, m_num_fs_partitions = %d\n", max_partitions, N,
              m_num_fs_partitions);
  }
  // Partitions in order without overlap; the code partitions end before the
  // file system.
  for (u32 i = 0; i + 1 < max_partitions; ++i) {
    // The sum cannot wrap, since the loop above has already held start plus size to the device
    // size.
    if (Start(i) + Size(i) > Start(i + 1)) Refuse(__LINE__, kOverlapText);
  }
  if (N == 0) Refuse(__LINE__, kLayoutText);
  // The table pages and layouts name partitions 1 (F = 3, 2), 2 and 3 (F = 1).
  const u32 needed = F() == 1 ? 4 : (F() == 0 ? 1 : 2);
  // Later steps index partitions without a check of their own; with F() == 1, for example,
  // MapFdm4Code reads Start(3), which takes four code partitions.
  if (N < needed) Refuse(__LINE__, kLayoutText);
  if (!Fdm5() && F() == 0) Refuse(__LINE__, kFeature0Text);
  if (!Fdm5() && F() == 1 && m_bFSExists) Refuse(__LINE__, kFormat3Text);
  if (Fdm5() && m_bFSExists && F() == 1) m_FS_Start_L = Start(N);
  if (m_bFSExists && Start(N - 1) + Size(N - 1) > m_FS_Start_L) Refuse(__LINE__, kOverlapText);
  if (m_bFSExists && !Fdm5()) {
    // Region bounds and the file-system capacity (244 blocks a region).
    if (m_region_num == 0 || u64(m_FS_Start_P) + u64(kRegionBlocks) * m_region_num > m_dev_blocks ||
        u64(m_logical_blk_num) > u64(kRegionCapacity) * m_region_num ||
        u64(m_FS_Start_L) + m_logical_blk_num + m_region_num > m_dev_blocks) {
      Refuse(__LINE__, kFsAreaText);
    }
  }
  // U-image (and, for 185, B-image) only as the last code partition.
  const bool bImageLast = m_v.v306 && (Attr(N - 1) & kAttrBImage);
  if (F() == 1) {
    // The last code partition is left out of this loop, so a U-image or B-image there is accepted.
    // A U-image further forward passes only when a B-image comes last, and its index is kept so
    // that the space and list pages can leave it out.
    for (u32 k = 0; k + 1 < N; ++k) {
      if (m_v.v306 && (Attr(k) & kAttrBImage)) Refuse(m_v.line_bimage, kBImageText);
      if (Attr(k) & kAttrUImage) {
        if (!bImageLast) Refuse(m_v.line_uimage, kUImageText);
        m_U_image_idx = static_cast<int>(k);
      }
    }
  }
}

void MtkWct::TakeBuffers() {
  const u32 D = m_dev_blocks;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    if (!m_dwBlockMap[s]) {
      m_dwBlockMap[s] = static_cast<u32*>(TakeHostBuffer(*this, D * 4, __LINE__, m_v.source_file));
      // Bytes of 0xFF make the entries equal kUnmapped. A buffer already held is not cleared here;
      // FMD4MapBlocks and FMD5MapBlocks clear it before they fill it.
      std::memset(m_dwBlockMap[s], 0xFF, D * 4);
    }
    m_pPageBuf[s].assign(m_page_sz_bytes, 0xFF);
    if (Fdm5() && !m_dwMapTableIdx[s]) {
      m_dwMapTableIdx[s] = static_cast<u32*>(TakeHostBuffer(*this, D * 4, __LINE__, m_v.source_file));
      std::memset(m_dwMapTableIdx[s], 0xFF, D * 4);
    }
  }
  if (!Fdm5() && m_bFSExists) ReadPatternData();
  if (Fdm5() && m_bFSExists) ReadMapTable();
}

void MtkWct::ReadPatternData() {
  // The page that ends at "Map Table Offset".
  const u32 page = m_page_sz_bytes;
  if (m_map_table_offset < page) Refuse(__LINE__, kMapOffsetText);
  m_pattern_data.assign(page, 0xFF);
  u8* p = m_pattern_data.data();
  // The page is kept in the image's byte order; BuildPage swaps its copy. With a page of 2,112
  // bytes and an offset of 0x2100 the read starts at 0x18C0.
  if (m_flash_api_p->ImageDataRead(m_map_table_offset - page, &p, page) < page) Refuse(__LINE__, kMapOffsetText);
  if (p != m_pattern_data.data()) std::memcpy(m_pattern_data.data(), p, page);
  if (m_v.trace) dbgprintf("Make m_pattern_data : %4X\n", m_map_table_offset - page);
}

void MtkWct::ReadMapTable() {
  // Entry k at main-area offset o = offset + 4 + 4k, image offset o + (o / M) S;
  // at most one entry a device block, up to the image's end.
  m_map_table.clear();
  // The first entry that cannot be read ends the table, and MapFdm5Code treats its end as having
  // no place left.
  for (u32 k = 0; k < m_dev_blocks; ++k) {
    const u64 o = u64(m_map_table_offset) + 4 + 4ull * k;
    // Steps over the spare bytes of the pages in front. With 2,048 main and 64 spare bytes and a
    // table offset of 2,040, entry 0 at main offset 2,044 stays at 2,044, while entry 1 at 2,048
    // is read from 2,112.
    const u64 at = o + o / M() * S();
    u8 b[4];
    if (at + 4 > 0xFFFFFFFFull || !ReadImage(static_cast<u32>(at), b, 4)) break;
    m_map_table.push_back(GetLe32(b));
  }
}

void MtkWct::SetProgramFlags() {
  const u32 N = m_num_code_partitions;
  // Blocks in front of the first code partition hold nothing to program.
  for (u32 b = 0; b < Start(0); ++b) {
    Flag(b, false);
    if (m_v.trace) dbgprintf("header_blk = %d does not programmed\n", b);
  }
  if (!m_v.v306) Apply();
  if (m_bFSExists) {
    if (Fdm5()) {
      if (m_v.trace) dbgprintf("Make MakeFSData\n");
      MakeFSData();
      for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!m_FSRemapEntry[s]) {
          // One entry for each tolerated bad block: MapFdm5FileSystem uses one per substitution
          // and fails the socket when they run out.
          m_FSRemapEntry[s] = static_cast<FSRemapEntry*>(
              TakeHostBuffer(*this, m_blk_bad_max * sizeof(FSRemapEntry), __LINE__, m_v.source_file));
          std::memset(m_FSRemapEntry[s], 0xFF, m_blk_bad_max * sizeof(FSRemapEntry));
        }
      }
    } else {
      // The pattern blocks sit right behind the logical file-system blocks, one per region. With
      // the start at 1,000, 700 logical blocks and 3 regions they are 1,700 to 1,702, and the
      // blocks from 1,703 on are not programmed. MapFdm4FileSystem and PageKind use the same
      // numbering and must change with it.
      const u32 P0 = m_FS_Start_L + m_logical_blk_num;
      for (u32 r = 0; r < m_region_num; ++r) {
        Flag(P0 + r, true);
        if (m_v.trace) dbgprintf("pattern block %d programmed\n", P0 + r);
      }
      if (!m_v.v306) Apply();
      for (u32 b = P0 + m_region_num; b < m_dev_blocks; ++b) Flag(b, false);
      if (!m_v.v306) Apply();
      for (int s = 0; s < MAX_SOCKET_NUM; ++s) m_BadBlksInRegion[s].assign(m_region_num, 0);
      if (m_v.trace) dbgprintf("Make m_dwReMapIndex\n");
    }
  }
  for (u32 i = 0; i < N; ++i) {
    // Only the first block of the partition is set here; what is cleared is the gap up to the next
    // partition. A start of 10, a size of 6 and a next start of 20 clear 16 to 19. Behind the last
    // code partition the gap runs up to the file system.
    Flag(Start(i), true);
    if (m_v.trace) dbgprintf("m_dwPartitionStartBlock %d programmed\n", Start(i));
    const u32 next = i + 1 < N ? Start(i + 1) : m_FS_Start_L;
    for (u32 b = Start(i) + Size(i); b < next && b < m_dev_blocks; ++b) Flag(b, false);
    if (m_v.trace && Start(i) + Size(i) < next) {
      dbgprintf("part_end = %d ~ next_st = %d does not programmed\n", Start(i) + Size(i), next - 1);
    }
    Apply();
  }
  if (m_v.v306) Apply();
  if (F() == 1) {
    // With v306 the sockets share buffer 0, which BuildExHeaderPage refills for each page;
    // otherwise each socket has its own copy, filled once by MakeExHeaderPage.
    const int buffers = m_v.v306 ? 1 : MAX_SOCKET_NUM;
    for (int s = 0; s < buffers; ++s) m_ex_header_data[s].assign(kExHeaderBytes, m_v.v306 ? 0xFF : 0);
  }
  if (m_v.trace) dbgprintf("end of BBMgr_MTK_WCT: Initialize\n");
}

// ---- FDM 5 region walk ------------------------------------------------------------

void MtkWct::MakeFSData() {
  // Walks the file system as a chain of regions, each one's record telling where the next begins.
  // A region at block 1,000 with a map block offset of 2 and 240 data blocks has its map block at
  // 1,002, its data at 1,003 to 1,242, and its successor at 1,243. With F() == 1 each file-system
  // partition is a disk with its own chain; otherwise there is a single one.
  if (m_v.trace) dbgprintf("BBMgr_MTK_WCT: MakeFSData\n");
  const u64 B = u64(m_page_sz_bytes) * m_pages_per_blk;
  m_regions.clear();
  const u32 disks = F() == 1 ? m_num_fs_partitions : 1;
  for (u32 d = 0; d < disks; ++d) {
    const u32 start = F() == 1 ? Start(m_num_code_partitions + d) : m_FS_Start_L;
    const u32 blocks = F() == 1 ? Size(m_num_code_partitions + d) : m_logical_blk_num;
    if (m_v.trace) {
      dbgprintf("disk_loop = %d\n", d);
      dbgprintf("disk_start = %d, disk_num_blks = %d, \n", start, blocks);
    }
    for (u64 pos = 0; pos < blocks;) {
      Region r{d, static_cast<u32>(start + pos), {}, {}};
      if (u64(start) + pos >= m_dev_blocks) Refuse(__LINE__, kRegionText);
      if (m_v.trace) dbgprintf("logical_blk_idx = %d \n", r.R0);
      u8 raw[mtk::RegionRecord::kBytes];
      if (B * r.R0 > 0xFFFFFFFFull || !ReadImage(static_cast<u32>(B * r.R0), raw, sizeof raw)) {
        Refuse(__LINE__, kRegionText);
      }
      r.rec = mtk::RegionRecord::Parse(raw);
      const mtk::RegionRecord& c = r.rec;
      // A region inside the device, its entries inside its first block, every
      // data block and reserve pointer on an entry, groups that exist.
      const u64 end = u64(r.R0) + c.map_block_offset + c.DataBlknum + 1;
      // GroupNum must not be 0 because MapFdm5FileSystem divides by it, and not above 256 because
      // an entry has 8 bits for its group. The first DataBlknum entries are the data blocks' own
      // places, so there must be at least that many.
      if (c.GroupNum == 0 || c.GroupNum > 256 || end > m_dev_blocks ||
          48 + 4ull * c.PhysicalBlkNum > u64(M()) * m_pages_per_blk || c.DataBlknum > c.PhysicalBlkNum ||
          c.RvdBlkStartAddr > c.PhysicalBlkNum) {
        Refuse(__LINE__, kRegionText);
      }
      r.entries.resize(c.PhysicalBlkNum);
      for (u32 e = 0; e < c.PhysicalBlkNum; ++e) {
        u8 b[4];
        const u64 at = B * r.R0 + 48 + 4ull * e;
        if (at + 4 > 0xFFFFFFFFull || !ReadImage(static_cast<u32>(at), b, 4)) Refuse(__LINE__, kRegionText);
        r.entries[e] = GetLe32(b);
        // After this check the mapping can use an entry's group as an index and its block as a
        // physical block without testing them again.
        if (mtk::EntryGroup(r.entries[e]) >= c.GroupNum || mtk::EntryBlock(r.entries[e]) >= m_dev_blocks) {
          Refuse(__LINE__, kRegionText);
        }
      }
      for (u32 b = 0; b < c.map_block_offset; ++b) Flag(r.R0 + b, false);
      Flag(r.R0 + c.map_block_offset, true);
      Apply();
      // The step is at least 1, even for a region without data blocks, so the walk ends.
      pos += u64(c.map_block_offset) + c.DataBlknum + 1;
      m_regions.push_back(std::move(r));
      // The count has to fit the 16-bit m_region_num set below.
      if (m_regions.size() > 0xFFFF) Refuse(__LINE__, kRegionText);
    }
  }
  m_region_num = static_cast<u16>(m_regions.size());
  if (m_v.trace) dbgprintf("m_region_num = %d \n", m_region_num);
  // Taken again when a later Initialize finds more regions.
  if (!m_logical_remap_blk || m_logical_remap_cap < m_region_num) {
    GiveHostBuffer(m_flash_api_p, m_logical_remap_blk);
    // Sized for at least one record, so a file system without regions does not ask for an empty
    // buffer.
    const u32 bytes = std::max<u32>(m_region_num, 1) * sizeof(LogicalRemapBlk);
    m_logical_remap_blk = static_cast<LogicalRemapBlk*>(TakeHostBuffer(*this, bytes, __LINE__, m_v.source_file));
    std::memset(m_logical_remap_blk, 0xFF, bytes);
    m_logical_remap_cap = std::max<u32>(m_region_num, 1);
  }
  for (u32 u = 0; u < m_region_num; ++u) {
    const Region& r = m_regions[u];
    // The logical number of the region's map block, by which PageKind recognises the pages that
    // need MakeMappingTablePage.
    m_logical_remap_blk[u].log_blk_num = r.R0 + r.rec.map_block_offset;
    m_logical_remap_blk[u].mapping_table_size = r.rec.mapping_table_size;
    if (m_v.trace) {
      dbgprintf("region_num = %d \n", u);
      dbgprintf("m_logical_remap_blk[%d].log_blk_num = %d \n", u, m_logical_remap_blk[u].log_blk_num);
      dbgprintf("m_logical_remap_blk[%d].mapping_table_size = %d \n", u, m_logical_remap_blk[u].mapping_table_size);
    }
  }
}

// ---- translation ------------------------------------------------------------------

void MtkWct::BlockNumTranslate(u32 logical, u32* phys) {
  if (!m_dwBlockMap[0]) ExceptionThrow(ERR_ASSERT, __LINE__, m_v.source_file, "assert failed: m_dwBlockMap");
  if (logical >= m_dev_blocks) ExceptionThrow(ERR_RANGE, __LINE__, m_v.source_file, nullptr);
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    phys[s] = m_dwBlockMap[s][logical];
    if (phys[s] == mtk::kUnmapped) {
      if (m_v.trace && s == 0) dbgprintf("unused %d blk has called\n", logical);
      // A block without a place is reported as the last device block, so the caller gets a number
      // inside the device; PageDataGet supplies no page for it on that socket.
      phys[s] = m_dev_blocks - 1;
    } else if (m_v.trace && phys[s] == 1742) {
      dbgprintf("blk %d of skt %d mapped to 1000 \n", logical, s);
    }
  }
}

u32 MtkWct::NumBlocksProgGet() { return m_dev_blocks - m_blk_bad_max; }

// ---- power-up -----------------------------------------------------------------------

int MtkWct::BadBlocksReadNotify() {
  // The mapping depends on the bad-block lists, so the base class runs first and its error ends
  // the call. The limits are then checked for the sockets, and mapping starts only if no check
  // left a nonzero result.
  int result = BadBlockMgr::BadBlocksReadNotify();
  if (result) return result;
  if (m_v.trace) dbgprintf("BBMgr_MTK_WCT: BadBlocksReadNotify\n");
  // Spare places left in the regions: 3 regions of 244 with 700 logical blocks tolerate 32 bad
  // blocks. For FDM 4 ReadSettings has refused a logical count above the capacity, so the
  // difference cannot wrap.
  const u32 allowance = kRegionCapacity * m_region_num - m_logical_blk_num;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    const int shown = static_cast<int>(SocketNumChange(s + 1));
    if (m_usBadBlkFound[s] > m_blk_bad_max) {
      if (!Fail(s, "Found too many bad blocks: %d, on DUT%d, max allowed is %d \n", m_usBadBlkFound[s], shown,
                m_blk_bad_max)) {
        result = 1;
      }
      continue;
    }
    if (!m_bFSExists || F() == 1) continue;
    u32 count = 0;
    for (u32 i = 0; i < m_usBadBlkFound[s]; ++i) {
      const u32 b = m_pBadBlkTable[s][i].BadBlkNum;
      if (b >= m_FS_Start_P && u64(b) <= u64(m_FS_Start_P) + m_FS_Blocks_P) ++count;
    }
    if (count > allowance) {
      if (!Fail(s, "Found too many bad blocks in FS area: %d, on DUT%d, max allowed is %d \n", count, shown,
                allowance)) {
        result = 1;
      }
    }
  }
  if (result) return result;
  result = Fdm5() ? FMD5MapBlocks() : FMD4MapBlocks();
  // Must follow the mapping, because the header is patched with the numbers from Ref. With v306
  // the patching happens when a page is built.
  if (result == 0 && F() == 1 && !m_v.v306) MakeExHeaderPage();
  return result;
}

// ---- FDM 4 ------------------------------------------------------------------------------

bool MtkWct::PlaceCode(int s, u32 block, u64 phys, u64& last) {
  // A block of a code partition that finds no place fails the socket; the
  // blocks between partitions stay unmapped (they are not programmed).
  if (phys >= m_dev_blocks) {
    for (u32 i = 0; i < m_num_code_partitions; ++i) {
      if (block >= Start(i) && block < Start(i) + Size(i)) return false;
    }
    return true;
  }
  m_dwBlockMap[s][block] = static_cast<u32>(phys);
  // Keeps the highest physical block in use by code, which FMD4MapBlocks compares with the start
  // of the file system.
  last = std::max(last, phys);
  return true;
}

bool MtkWct::MapFdm4Code(int s, u64& last) {
  const u32 N = m_num_code_partitions;
  const u32 H = Start(0);
  const u32 f = F() == 2 ? 2 : 4;
  if (F() == 3) {
    // With F() == 3 the code area is one run: logical block H + n takes good block n, and blocks
    // between partitions use up a place too.
    for (u32 b = H; b < m_FS_Start_L; ++b) {
      if (!PlaceCode(s, b, GoodBlock(s, 0, b - H), last)) return false;
    }
    return true;
  }
  // From partition f on, the first one with a block maximum ends the area that is mapped as one
  // run. If none has one, q reaches N and the run goes on to the file system.
  u32 q = f;
  while (q < N && MaxBlks(q) == 0) ++q;
  if (N <= f) q = f;
  const u32 O = q == N ? m_FS_Start_L : Start(q);
  const u32 mid = F() == 1 ? Start(3) : O;
  for (u32 b = H; b < O; ++b) {
    // With F() == 1 five good blocks are left free in front of partition 3. With H = 0 and
    // Start(3) = 20, block 19 takes good block 19 and block 20 takes good block 25. For other
    // values of F() mid equals O, so the second form is not reached.
    const u32 x = b < mid ? b - H : b - H + 5;
    if (!PlaceCode(s, b, GoodBlock(s, 0, x), last)) return false;
  }
  for (u32 p = q; p < N; ++p) {
    const u32 prevFirst = Phys(s, Start(p - 1));
    // An empty predecessor counts as one block, so that the index does not fall in front of its
    // start.
    const u32 prevLast = Phys(s, Start(p - 1) + std::max<u32>(Size(p - 1), 1) - 1);
    if (prevFirst == mtk::kUnmapped || prevLast == mtk::kUnmapped) return false;
    // A partition starts behind its predecessor's reserve if there is one, else right behind its
    // last block. A predecessor at physical 100 to 120 with a maximum of 40 gives 140; without a
    // maximum it gives 121.
    const u64 base = MaxBlks(p - 1) ? u64(prevFirst) + MaxBlks(p - 1) : u64(prevLast) + 1;
    if (base >= m_dev_blocks) return false;
    for (u32 k = 0; k < Size(p); ++k) {
      const u64 c = GoodBlock(s, static_cast<u32>(base), k);
      // A reserve too small for the previous partition would put two image
      // blocks on one physical block.
      if (c <= prevLast && k == 0) return false;
      if (!PlaceCode(s, Start(p) + k, c, last)) return false;
    }
  }
  return true;
}

// Places the file system region by region. A list value selects only the region; inside it blocks
// take the good blocks in list order, and good block 0 is kept for the region's pattern block.
// Regions without data get their pattern block as well.
bool MtkWct::MapFdm4FileSystem(int s, int& result) {
  const u32 R = m_region_num;
  const u32 L = m_logical_blk_num;
  u32* map = m_dwBlockMap[s];
  const u32 shown = SocketNumChange(s + 1);
  std::vector<i64> W(R);
  i64 sum = 0;
  for (u32 r = 0; r < R; ++r) {
    const u32 V = m_FS_Start_P + kRegionBlocks * r;
    const u32 count = mtk::BadBlocksIn(m_pBadBlkTable[s], m_usBadBlkFound[s], V, kRegionBlocks);
    m_BadBlksInRegion[s][r] = count;
    if (m_v.trace) {
      dbgprintf("m_BadBlksInRegion[%d][%d] = %d\n", s, r, count);
      dbgprintf("region_start[%d] = %d\n", r, V);
    }
    sum += i64(kRegionCapacity) - count;
    // W[r] is the number of usable places in regions 0 to r, and a value belongs to the first
    // region whose W lies above it. With 4 and 0 bad blocks W is 240 and 484, so value 239 falls
    // in region 0 and 240 in region 1. The sum is signed because a region can have more bad blocks
    // than its 244 places.
    W[r] = sum;
    if (m_v.trace) dbgprintf("logical_blk_Offset[%d] = %d\n", r, static_cast<int>(sum));
  }
  // Returns false in either case, so the caller can leave with it; `result` changes only if Fail
  // answers false.
  auto fail = [&](const char* format, auto... args) {
    if (!Fail(s, format, args...)) result = 1;
    return false;
  };
  auto placePattern = [&](u32 r, const char* form) {
    const u32 V = m_FS_Start_P + kRegionBlocks * r;
    const u64 p = GoodBlock(s, V, 0);
    // No good block inside the region: the search has run into the next one, whose blocks belong
    // to other data.
    if (p >= V + kRegionBlocks) return false;
    map[m_FS_Start_L + L + r] = static_cast<u32>(p);
    if (m_v.trace) dbgprintf(form, r, m_FS_Start_L + L + r, static_cast<u32>(p));
    return true;
  };
  const char* const kPassed = "No DATA Make Pattern blk for region%d : %d ==> %d\n";
  i64 current = -1;
  u32 n = 0;
  for (u32 j = 0; j < L; ++j) {
    const u32 v = GetPhyBlkForFS(m_map_table_offset + 4, j);
    u32 k = 0;
    for (u32 r = 0; r < R; ++r) {
      if (i64(v) >= W[r]) ++k;
    }
    // The second test requires list values in region order. Going back to an earlier region would
    // restart n at 0 and hand out blocks already taken.
    if (k >= R || i64(k) < current) {
      return fail("FS block list value %u has no region on DUT%u", v, shown);
    }
    if (i64(k) > current) {
      for (i64 r = current + 1; r < i64(k); ++r) {
        if (!placePattern(static_cast<u32>(r), kPassed)) return fail(kRemapText, shown);
      }
      if (!placePattern(k, "Make Pattern blk for region%d : %d ==> %d\n")) return fail(kRemapText, shown);
      current = k;
      n = 0;
    }
    ++n;
    const u32 V = m_FS_Start_P + kRegionBlocks * k;
    // n was raised first, so the first data block of a region takes good block 1, behind the
    // pattern block.
    const u64 p = GoodBlock(s, V, n);
    if (p >= V + kRegionBlocks) return fail(kRemapText, shown);
    map[m_FS_Start_L + j] = static_cast<u32>(p);
  }
  for (i64 r = current + 1; r < i64(R); ++r) {
    if (!placePattern(static_cast<u32>(r), "LAST Make Pattern blk for region%d : %d ==> %d\n")) {
      return fail(kRemapText, shown);
    }
  }
  return true;
}

int MtkWct::FMD4MapBlocks() {
  if (m_v.trace) {
    dbgprintf("BBMgr_MTK_WCT: FMD4MapBlocks\n");
    dbgprintf("m_FS_Start_L  = %d, m_logical_blk_num = %d, m_FS_Start_P  = %d\n", m_FS_Start_L, m_logical_blk_num,
              m_FS_Start_P);
  }
  int result = 0;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    // Unmapped is the starting state, so blocks skipped below, and the rest of a socket that fails
    // halfway, get no page from PageDataGet.
    std::memset(m_dwBlockMap[s], 0xFF, m_dev_blocks * 4);
    const int shown = static_cast<int>(SocketNumChange(s + 1));
    u64 last = 0;
    if (!MapFdm4Code(s, last)) {
      if (!Fail(s, kCodeEndText, shown)) result = 1;
      continue;
    }
    if (!m_bFSExists) continue;
    // The last code block must lie below the file system's first block.
    if (last >= m_FS_Start_P) {
      if (!Fail(s, kFsStartText, m_FS_Start_P, shown, static_cast<u32>(last))) result = 1;
      continue;
    }
    // The return value is not needed, as a failure has already been entered in `result`; the next
    // socket is mapped either way.
    MapFdm4FileSystem(s, result);
  }
  return result;
}

// ---- FDM 5 ------------------------------------------------------------------------------

bool MtkWct::MapFdm5Code(int s) {
  const u32 N = m_num_code_partitions;
  u32* map = m_dwBlockMap[s];
  u32* idx = m_dwMapTableIdx[s];
  for (u32 k = 0; k < Size(0); ++k) {
    const u64 p = GoodBlock(s, 0, k);
    if (p >= m_dev_blocks) return false;
    map[Start(0) + k] = static_cast<u32>(p);
  }
  const u32 lastBoot = Size(0) ? map[Start(0) + Size(0) - 1] : mtk::kUnmapped;
  u64 i = 0;
  while (i < m_map_table.size() && m_map_table[i] != lastBoot) ++i;
  if (i >= m_map_table.size()) return false;
  ++i;
  for (u32 p = 1; p < N; ++p) {
    // The reserve is counted in map table entries, not in physical blocks. If the previous
    // partition's start block sits on entry 10 with a maximum of 20, this one begins at entry 30,
    // wherever the previous one ended.
    if (p >= 2 && MaxBlks(p - 1) != 0) i = u64(idx[Start(p - 1)]) + MaxBlks(p - 1);
    // Five entries are passed over when the previous partition ends exactly where partition 3
    // starts, the counterpart of the five good blocks in MapFdm4Code.
    if (Start(3) == Start(p - 1) + Size(p - 1)) i += 5;
    if (m_v.trace) {
      dbgprintf("remap_idx = %d, m_dwPartitionStartBlock[1] = %d, fs_start_blk = %d \n", static_cast<u32>(i),
                Start(1), m_FS_Start_L);
    }
    for (u32 b = Start(p); b < Start(p) + Size(p); ++b) {
      while (i < m_map_table.size() && IsBad(s, m_map_table[i])) ++i;
      // The socket fails when the table runs out or names a block outside the device, so no such
      // number gets into the map.
      if (i >= m_map_table.size() || m_map_table[i] >= m_dev_blocks) return false;
      map[b] = m_map_table[i];
      idx[b] = static_cast<u32>(i);
      if (m_v.trace) dbgprintf("m_dwBlockMap[%d][%d] = %d \n", s, b, map[b]);
      ++i;
    }
    // A rotated partition: every block takes its successor's place, the
    // last one the first one's.
    if (m_v.v306 && (Attr(p) & kAttrRotated) && Size(p) > 1) {
      // Blocks 40, 41, 42 become 41, 42, 40. The index list turns the same way, so that a block
      // and its entry stay together.
      std::rotate(map + Start(p), map + Start(p) + 1, map + Start(p) + Size(p));
      std::rotate(idx + Start(p), idx + Start(p) + 1, idx + Start(p) + Size(p));
    }
  }
  return true;
}

// Data block j takes entry j of its region. If that is bad, it takes the next reserve entry of the
// same group, and the swap is noted for MakeMappingTablePage. `rvd` holds one reserve pointer per
// group, so groups use up their reserves independently.
bool MtkWct::MapFdm5FileSystem(int s, int& result) {
  u32* map = m_dwBlockMap[s];
  const int shown = static_cast<int>(SocketNumChange(s + 1));
  FSRemapEntry* remap = m_FSRemapEntry[s];
  if (!m_v.v306) std::memset(remap, 0xFF, m_blk_bad_max * sizeof(FSRemapEntry));
  u32 f = 0;
  for (u32 u = 0; u < m_regions.size(); ++u) {
    const Region& r = m_regions[u];
    const mtk::RegionRecord& c = r.rec;
    if (m_v.trace) {
      dbgprintf("Region.GroupNum = %d\n", c.GroupNum);
      dbgprintf("PhysicalBlkNum = %d, DataBlknum = %d\n", c.PhysicalBlkNum, c.DataBlknum);
      dbgprintf("RvdBlkStartLogAddr = %d, RvdBlkStartAddr = %d\n", c.RvdBlkStartLogAddr, c.RvdBlkStartAddr);
      dbgprintf("Region.DataBlknum = %d\n", c.DataBlknum);
    }
    std::vector<u32> rvd(c.GroupNum, c.RvdBlkStartAddr);
    const u32 mapBlock = r.R0 + c.map_block_offset;
    for (u32 j = 0; j < c.DataBlknum; ++j) {
      u32 block = mtk::EntryBlock(r.entries[j]);
      const u32 g = mtk::EntryGroup(r.entries[j]);
      while (IsBad(s, block)) {
        while (rvd[g] < c.PhysicalBlkNum && mtk::EntryGroup(r.entries[rvd[g]]) != g) ++rvd[g];
        // No reserve entry of the group left, or no FS remap entry left.
        if (rvd[g] >= c.PhysicalBlkNum || f >= m_blk_bad_max) {
          if (!Fail(s, kRemapText, shown)) result = 1;
          return false;
        }
        block = mtk::EntryBlock(r.entries[rvd[g]]);
        // The reserve position is stored divided by the number of groups: with 4 groups, entry 970
        // gives 242 as the index and 243 as the next one. If the substitute is bad too, the loop
        // adds another entry for the same j, and as the later entry is applied later, its index is
        // the one that stays in the page.
        remap[f] = {static_cast<u8>(u), 0xFF, static_cast<u16>(j), static_cast<u8>(g), 0xFF,
                    static_cast<u16>(rvd[g] / c.GroupNum + 1), static_cast<u16>(rvd[g] / c.GroupNum)};
        if (m_v.trace) dbgprintf("remap_idx = %d  RvdBlkIdx[0]  = %d \n", f, rvd[0]);
        ++f;
        ++rvd[g];
      }
      map[mapBlock + 1 + j] = block;
      if (m_v.trace) dbgprintf("physical_blk = %d  \n", block);
      // Checked for the first data block of the regions of disk 0. The failure is noted, but the
      // mapping goes on.
      if (j == 0 && r.disk == 0 && block < m_FS_Start_P) {
        if (!Fail(s, kFsStartText, m_FS_Start_P, shown, block)) result = 1;
      }
    }
    // The FS map block: the highest good group-0 entry above the reserve in use.
    bool found = false;
    for (i64 t = i64(c.PhysicalBlkNum) - 1; t >= 0; --t) {
      // rvd[0] is the next free reserve entry of group 0, so stopping there keeps the map block
      // off the reserves already used. With 1,000 entries and rvd[0] at 960, entries 999 down to
      // 961 are tried.
      if (i64(rvd[0]) >= t) break;
      const u32 e = r.entries[t];
      if (!IsBad(s, mtk::EntryBlock(e)) && mtk::EntryGroup(e) == 0) {
        map[mapBlock] = mtk::EntryBlock(e);
        found = true;
        break;
      }
    }
    if (!found) {
      if (!Fail(s, kRemapText, shown)) result = 1;
      return false;
    }
    if (m_v.trace) dbgprintf("FS map block : m_dwBlockMap[%d][%d] = %d  \n", s, mapBlock, map[mapBlock]);
  }
  return true;
}

int MtkWct::FMD5MapBlocks() {
  if (m_v.trace) dbgprintf("BBMgr_MTK_WCT: FMD5MapBlocks\n");
  int result = 0;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    std::memset(m_dwBlockMap[s], 0xFF, m_dev_blocks * 4);
    // Both tables are cleared together, since Ref reads the index and PageDataGet the block, and
    // they must agree on what is unmapped.
    std::memset(m_dwMapTableIdx[s], 0xFF, m_dev_blocks * 4);
    const int shown = static_cast<int>(SocketNumChange(s + 1));
    if (!MapFdm5Code(s)) {
      if (!Fail(s, kMapTableText, shown)) result = 1;
      continue;
    }
    if (m_bFSExists) MapFdm5FileSystem(s, result);
  }
  return result;
}

// ---- ex-header ----------------------------------------------------------------------------

void MtkWct::GetExtBlkData(u8* dest) const {
  const u64 B = u64(m_page_sz_bytes) * m_pages_per_blk;
  const u32 page = m_ex_addr / M();
  const u32 o = m_ex_addr % M();
  // The header may run over a page border. With M() = 2,048 and address 4,000 it starts on page 1
  // at offset 1,952, so 96 bytes come from there and 32 from the start of page 2, past the spare
  // bytes between them.
  const u32 first = std::min<u32>(kExHeaderBytes, M() - o);
  const u64 at = B * m_ex_header0 + u64(page) * m_page_sz_bytes + o;
  // Filled first, so that a piece that is not delivered does not leave the buffer's earlier
  // content behind.
  std::memset(dest, 0xFF, kExHeaderBytes);
  // Read unswapped; the 128 bytes are swapped as one piece.
  u8* p = dest;
  if (m_flash_api_p->ImageDataRead(static_cast<u32>(at), &p, first) == first && p != dest) std::memcpy(dest, p, first);
  if (first < kExHeaderBytes) {
    u8* q = dest + first;
    const u64 next = B * m_ex_header0 + u64(page + 1) * m_page_sz_bytes;
    const u32 rest = kExHeaderBytes - first;
    if (m_flash_api_p->ImageDataRead(static_cast<u32>(next), &q, rest) == rest && q != dest + first) {
      std::memcpy(dest + first, q, rest);
    }
  }
  // A first piece of odd length would split a byte pair between the two reads, so the swap waits
  // until both are in place.
  SwapPairs(dest, kExHeaderBytes);
}

// Writes ten numbers 8 bytes apart from offset 32 and the number of partition 1's last block at
// 108. Slots past that last block keep the image's bytes: with partition 1 at blocks 4 to 9 and b0
// = 4, slots 0 to 5 are written and 6 to 9 are left.
void MtkWct::PatchExHeader(u8* ex, int s) const {
  const u32 last = Start(1) + Size(1) - 1;
  const u32 b0 = m_ex_header0 == 0 ? 0 : Start(1);
  for (u32 t = 0; t < 10; ++t) {
    if (b0 + t <= last) PutLe32(ex + 32 + 8 * t, Ref(s, b0 + t));
  }
  PutLe32(ex + 108, Ref(s, last));
}

void MtkWct::MakeExHeaderPage() {
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    GetExtBlkData(m_ex_header_data[s].data());
    PatchExHeader(m_ex_header_data[s].data(), s);
  }
}

void MtkWct::BuildExHeaderPage(u32 page, int s, u8* buf) {
  const u32 o = m_ex_addr % M();
  const u32 first = std::min<u32>(kExHeaderBytes, M() - o);
  const bool onFirst = page == m_ex_addr / M();
  // Without v306 both ex-header blocks receive the copy read from the first one.
  if (!m_v.v306) {
    const u8* ex = m_ex_header_data[s].data();
    if (onFirst) {
      std::memcpy(buf + o, ex, first);
    } else {
      std::memcpy(buf, ex + first, kExHeaderBytes - first);
    }
  } else {
    // This block's own bytes, patched for the socket.
    u8* ex = m_ex_header_data[0].data();
    // The shared buffer is refilled from this socket's page before it is patched. Its other part
    // may hold older bytes, but only the part belonging to this page is copied back.
    if (onFirst) {
      std::memcpy(ex, buf + o, first);
      PatchExHeader(ex, s);
      std::memcpy(buf + o, ex, first);
    } else {
      std::memcpy(ex + first, buf, kExHeaderBytes - first);
      PatchExHeader(ex, s);
      std::memcpy(buf, ex + first, kExHeaderBytes - first);
    }
  }
  SetSpareAreaValues(buf, buf + M(), false, 0);
}

// ---- FOTA pages -----------------------------------------------------------------------------

u32 MtkWct::SpaceLimit() const {
  const u32 N = m_num_code_partitions;
  if (F() != 1) return N;
  if (m_v.v306) return (Attr(N - 1) & kAttrBImage) ? N - 1 : N;
  return (Attr(N - 1) & kAttrUImage) ? N - 1 : N;
}

u32 MtkWct::ListLimit() const { return F() == 1 ? SpaceLimit() : m_num_code_partitions; }

// The page's spare bytes remain the image's; unlike the space and list pages, this one does not
// call SetSpareAreaValues.
void MtkWct::MakeListHeaderPage(u8* page, int) { mtk::WriteFotaHeader(page); }

void MtkWct::MakeSpacePage(u8* page, int s) {
  const u32 N = m_num_code_partitions;
  const u32 e = F() == 2 ? 2 : 3;
  const u32 L = SpaceLimit();
  const bool uBefore = m_v.v306 && UImageBeforeLimit(L);
  mtk::SpaceEntry slots[mtk::kSpaceSlots] = {};
  for (u32 k = 0; k < mtk::kSpaceSlots; ++k) {
    const u32 i = e + k;
    // A U-image left out here keeps its slot as zeros; later partitions do not move up, only the
    // count passed below drops by one.
    if (i >= L || (uBefore && i == static_cast<u32>(m_U_image_idx))) continue;
    const u32 first = Ref(s, Start(i));
    const u32 last = Ref(s, Start(i) + Size(i) - 1);
    // The third number is the end of the reserve: first 100 with a maximum of 40 gives 139.
    // Without a maximum it equals the last block.
    slots[k] = {true, first, last, MaxBlks(i) ? first + MaxBlks(i) - 1 : last};
  }
  u8 record[16];
  std::memset(record, 0xFF, sizeof record);
  auto put = [&](u8* at, u32 i) {
    PutLe32(at, Ref(s, Start(i)));
    PutLe32(at + 4, Ref(s, Start(i) + Size(i) - 1));
  };
  // With v306 the U-image takes bytes 0 to 7 of the record and the B-image 8 to 15; otherwise a
  // closing U-image takes bytes 0 to 7. Unused halves stay 0xFF.
  if (m_v.v306) {
    if (uBefore) put(record, static_cast<u32>(m_U_image_idx));
    if (Attr(N - 1) & kAttrBImage) put(record + 8, N - 1);
  } else if (Attr(N - 1) & kAttrUImage) {
    put(record, N - 1);
  }
  mtk::WriteSpacePage(page, L - e - (uBefore ? 1 : 0), slots, record);
  SetSpareAreaValues(page, page + M(), false, 0);
}

void MtkWct::MakeListPage(u8* page, int s) {
  const u32 e = F() == 3 ? 1 : 2;
  const u32 L = ListLimit();
  const bool uBefore = m_v.v306 && F() == 1 && UImageBeforeLimit(L);
  for (u32 k = 0; k < 10; ++k) {
    const u32 i = e + k;
    if (uBefore && i == static_cast<u32>(m_U_image_idx)) continue;
    u8* rec = page + 16 * k;
    // With F() == 1 the first record gets 0 as its block, since partition 2 is the one that holds
    // this page; records past the limit get 0 too. The tag below depends on the attribute alone.
    const bool carries = !(i >= L || (F() == 1 && i == e));
    const u32 v = carries ? Ref(s, Start(i)) : 0;
    PutLe32(rec + 8, v);
    if (Attr(i) & kAttrENFB) {
      std::memcpy(rec + 12, "ENFB", 4);
    } else if (Attr(i) & kAttrRESB) {
      std::memcpy(rec + 12, "RESB", 4);
    }
    // Puts this partition's number into record 0 as well. That works because record 0 is written
    // in the first pass, so a later partition's number is not overwritten by it.
    if (carries && (Attr(i) & kAttrListRecord0)) PutLe32(page + 8, v);
  }
  // The count lies right behind the ten records of 16 bytes.
  PutLe32(page + 160, L - e - (uBefore ? 1 : 0));
  SetSpareAreaValues(page, page + M(), false, 0);
}

void MtkWct::MakeMappingTablePage(u8* page, int s, int pageNum, u8 region) {
  const u64 lo = u64(pageNum) * M();
  const u64 hi = lo + M();
  const u32 T = m_logical_remap_blk[region].mapping_table_size;
  const u32 count = std::min<u32>(m_usBadBlkFound[s], m_blk_bad_max);
  for (u32 n = 0; n < count; ++n) {
    const FSRemapEntry& en = m_FSRemapEntry[s][n];
    if (en.region != region) continue;
    // The table has two bytes per data block. With M() = 2,048, data index 1,030 is table byte
    // 2,060, which is byte 12 of page 1. Entries for other pages are skipped here.
    const u64 at = 2ull * en.data_idx;
    if (at >= lo && at < hi && at + 1 < hi) {
      u8* p = page + (at - lo);
      p[0] = static_cast<u8>(en.rvd_idx);
      p[1] = static_cast<u8>(en.rvd_idx >> 8);
      if (m_v.trace) {
        dbgprintf("skt = %d, page_num = %d, remap_data_idx = %d, page_data_p = 0x%X%X\n", s, pageNum,
                  static_cast<int>(en.data_idx), p[1], p[0]);
      }
    }
    // The last 16 bytes of the table hold the next free reserve index by group. With a table of
    // 4,096 bytes, group 3 is at byte 4,086. Later entries overwrite earlier ones, so a group ends
    // with its latest value.
    if (T >= 16 && u64(T - 16) >= lo && u64(T - 16) < hi) {
      // Patches stay inside the page's main area.
      const u32 g = (static_cast<u32>(T - 16 - lo) + 2 * en.group) % 65536;
      if (g + 1 < M()) {
        page[g] = static_cast<u8>(en.next_rvd_idx);
        page[g + 1] = static_cast<u8>(en.next_rvd_idx >> 8);
      }
    }
  }
  SetSpareAreaValues(page, page + M(), true, 0);
}

// ---- spare forms -----------------------------------------------------------------------------

void MtkWct::SetSpareAreaValues(const u8* main, u8* spare, bool fileSystem, int value) const {
  // The ECC version selects the spare form; the version 2 form takes no `value`.
  if (m_ecc_version == 2) {
    SetSpareAreaValues_Ver2(main, spare, fileSystem);
    return;
  }
  mtk::SetSpareAreaValues(main, spare, S(), FourSectors(), fileSystem, static_cast<u32>(value), 4, !Fdm5());
}

void MtkWct::SetSpareAreaValues_Ver2(const u8* main, u8* spare, bool fileSystem) const {
  mtk::SetSpareAreaValues_Ver2(main, spare, FourSectors(), fileSystem, 4);
}

// ---- pages -------------------------------------------------------------------------------------

namespace {
enum PageKindE {
  kImage = 0,
  kBoot,
  kFotaHeader,
  kSpace,
  kList,
  kBlockTable,
  kExHeader,
  kMappingTable,
  kRegionHeader,
};
}  // namespace

// Sorts a page by its block and page number alone, so the answer holds for all sockets. The order
// of the tests matters: the boot page wins over the others, and the FOTA pages win over an
// ex-header in the same block.
int MtkWct::PageKind(u32 block, u32 page, u32& arg) const {
  const u32 N = m_num_code_partitions;
  if (block == Start(0) && page == 0) return kBoot;
  if (block < m_FS_Start_L) {
    const u32 fota = F() == 2 ? Start(1) : Start(2);
    if ((F() == 2 || F() == 1) && block == fota && page <= 2) return page == 0 ? kFotaHeader : (page == 1 ? kSpace : kList);
    if (F() == 3 && block == Start(1) && page == m_pages_per_blk - 1) return kList;
    if (F() == 1 && (block == m_ex_header0 || block == m_ex_header1)) {
      const u32 p0 = m_ex_addr / M();
      const u32 o = m_ex_addr % M();
      // The two forms differ when the header ends exactly at a page end, as with M() = 2,048 and
      // address 1,920. Without v306 the following page then counts as an ex-header page too, where
      // no header bytes are copied and just the spare is set.
      const bool second = m_v.v306 ? o + kExHeaderBytes > M() : (m_ex_addr + kExHeaderBytes) / M() == p0 + 1;
      if (page == p0 || (second && page == p0 + 1)) return kExHeader;
    }
    const u32 from = F() == 3 ? 2 : (F() == 2 ? 3 : 4);
    const u32 bits = (m_v.v306 && F() == 1) ? (kAttrENFB | kAttrRotated) : kAttrENFB;
    for (u32 i = from; i < N; ++i) {
      if (Start(i) != block || !(Attr(i) & bits)) continue;
      const u64 E = M() / 4;
      const bool shifted = F() == 1 && (Attr(i) & kAttrShifted);
      if (shifted && page == 0) return kImage;
      const u64 a = (shifted ? page - 1 : page) * E;
      // Ends the table behind the partition's size and keeps `Size(i) - a` in BuildPage from
      // wrapping. With 512 entries a page and a size of 600, pages 0 and 1 are table pages and
      // page 2, at entry 1,024, is the image's.
      if (a > Size(i)) return kImage;
      arg = i;
      return kBlockTable;
    }
    return kImage;
  }
  if (!m_bFSExists) return kImage;
  if (Fdm5()) {
    if (F() != 1) return kImage;
    for (u32 u = 0; u < m_region_num; ++u) {
      if (m_logical_remap_blk[u].log_blk_num == block && u64(page) * M() < m_logical_remap_blk[u].mapping_table_size) {
        arg = u;
        return kMappingTable;
      }
    }
    return kImage;
  }
  const u32 P0 = m_FS_Start_L + m_logical_blk_num;
  if (page == 0 && block >= P0 && block < P0 + m_region_num) {
    arg = block - P0;
    return kRegionHeader;
  }
  return kImage;
}

void MtkWct::BuildPage(int kind, u32 block, u32 page, u32 arg, int s, u8* buf) {
  u8* spare = buf + M();
  switch (kind) {
    case kBoot: {
      if (m_v.trace && s == 0) dbgprintf("blk == 0 &&  page_num == 0\n");
      // With a single partition Start(1) need not lie above Start(0), hence the guard against a
      // wrapped size. The gap behind partition 0 counts as part of its size here.
      const u32 size = Start(1) > Start(0) ? Start(1) - Start(0) : 0;
      mtk::WriteBootBlockTable(buf, m_dwBlockMap[s] + Start(0), size);
      if (F() == 1) {
        u8 own[kExHeaderBytes];
        const u8* ex = m_ex_header_data[s].data();
        // Built afresh into a local buffer, because the shared one may hold another block's or
        // socket's header.
        if (m_v.v306) {
          GetExtBlkData(own);
          PatchExHeader(own, s);
          ex = own;
        }
        u32 X = 0;
        for (u32 w = 0; w < 32; ++w) X ^= GetLe32(ex + 4 * w);
        // The XOR of the 32 patched header words is folded into the word at offset 24 of the eight
        // copies. `buf` was just refilled from the image, so a page requested twice does not get X
        // folded in twice.
        for (u32 r = 0; r < mtk::kBootTableCopies; ++r) PutLe32(buf + 64 * r + 24, GetLe32(buf + 64 * r + 24) ^ X);
      }
      SetSpareAreaValues(buf, spare, false, 0);
      break;
    }
    case kFotaHeader:
      MakeListHeaderPage(buf, s);
      break;
    case kSpace:
      MakeSpacePage(buf, s);
      break;
    case kList:
      MakeListPage(buf, s);
      break;
    case kBlockTable: {
      const u32 i = arg;
      const u32 E = M() / 4;
      const bool shifted = F() == 1 && (Attr(i) & kAttrShifted);
      const u32 a = (shifted ? page - 1 : page) * E;
      // The last table page may be partly filled: a size of 600 with 512 entries a page leaves 88
      // for the second, and the bytes behind them stay the image's.
      const u32 c = std::min<u32>(E, Size(i) - a);
      for (u32 k = 0; k < c; ++k) PutLe32(buf + 4 * k, Ref(s, Start(i) + 1 + a + k));
      SetSpareAreaValues(buf, spare, false, 0);
      break;
    }
    case kExHeader:
      BuildExHeaderPage(page, s, buf);
      break;
    case kMappingTable:
      if (m_v.trace) {
        dbgprintf("block_num = %d page_num = %d is m_logical_remap_blk[%d].log_blk_num\n", block, page, arg);
      }
      MakeMappingTablePage(buf, s, static_cast<int>(page), static_cast<u8>(arg));
      break;
    case kRegionHeader: {
      // The whole page, spare included, is replaced by the pattern page, still in image byte order
      // and therefore swapped here. The region's bad-block count plus the bias then goes to
      // offsets 64 and 320 and into the spare.
      std::memcpy(buf, m_pattern_data.data(), m_page_sz_bytes);
      SwapPairs(buf, m_page_sz_bytes);
      const u32 v = m_BadBlksInRegion[s][arg] + kRegionHeaderBias;
      PutLe32(buf + 64, v);
      PutLe32(buf + 320, v);
      SetSpareAreaValues(buf, spare, true, static_cast<int>(v));
      break;
    }
    default:
      break;
  }
}

int MtkWct::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) {
  const int result = BadBlockMgr::PageDataGet(block, page, mode, data, info);
  mode = DATA_MODE_SHARED;
  // Saved before the loop, whose first pass overwrites data[0]. The image page itself is not
  // written to, so the later sockets start from the same bytes.
  uchar* const image = data[0];
  u32 arg = 0;
  const int kind = PageKind(block, page, arg);
  bool perSocket = kind != kImage;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    data[s] = image;
    if (kind != kImage) {
      u8* buf = m_pPageBuf[s].data();
      std::memcpy(buf, image, m_page_sz_bytes);
      // The page builders work in plain byte order, so the copy is swapped before them and back
      // afterwards, spare bytes included.
      SwapPairs(buf, m_page_sz_bytes);
      BuildPage(kind, block, page, arg, s, buf);
      SwapPairs(buf, m_page_sz_bytes);
      data[s] = buf;
    }
    // A block the mapping left without a physical block gets no page.
    if (block < m_dev_blocks && m_dwBlockMap[s][block] == mtk::kUnmapped) {
      data[s] = nullptr;
      perSocket = true;
    }
  }
  // The sockets can share one pointer only when the page comes straight from the image and the
  // block is mapped on all of them.
  if (perSocket) mode = DATA_MODE_PER_SOCKET;
  return result;
}
