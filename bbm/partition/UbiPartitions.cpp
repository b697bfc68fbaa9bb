// The image partition header schemes.
#include "bbm/partition/UbiPartitions.h"

#include <cstdio>
#include <cstring>

#include "bbm/SkipFamily.h"
#include "bbm/bbt/BinaryBch.h"
#include "bbm/bbt/Crc32.h"
#include "frame/LM_Phapi.h"
#include "ose.h"

using namespace skip_family;

UbiPartitions::UbiPartitions(const BB_SCHEME_PARAMS& p, const UbiVariant& variant)
    : BBMgr_Qualcomm(p, 0), m_v(variant) {}

UbiPartitions::~UbiPartitions() {
  for (auto& map : m_dwBlockMap) GiveHostBuffer(m_flash_api_p, map);
  for (auto& page : m_pPadPage) GiveHostBuffer(m_flash_api_p, page);
  GiveHostBuffer(m_flash_api_p, m_pBlankPage);
}

void UbiPartitions::Fail(u16 line, const char* text) const { ExceptionThrow(ERR_CONFIG, line, m_v.source_file, text); }

void UbiPartitions::Assert(u16 line, const char* text) const {
  LM_Phapi::ExcErrorMsg(ERR_ASSERT, line, m_v.source_file, text);
  ExceptionThrow(ERR_ASSERT, line, m_v.source_file, text);
}

void UbiPartitions::Program(u32 block, bool on) {
  m_flash_api_p->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, block, on);
}

void UbiPartitions::Initialize() {
  dbgprintf("%s::Initialize\n", m_v.name);
  BadBlockMgr::Initialize();
  for (auto& r : m_Blank_info) r = {0, 0};
  m_ClipToBlock0 = false;
  m_ClipRecord = 0;
  blankdatacheck = 0;
  currentblocknum = 0;
  ReadHeader();
  CheckHeader();
  ProgramSet();
  for (auto& map : m_dwBlockMap) {
    if (!map) map = static_cast<u32*>(TakeHostBuffer(*this, 4 * m_img_blocks, __LINE__, m_v.source_file));
    for (u32 b = 0; b < m_img_blocks; ++b) map[b] = UNMAPPED;
  }
  LoadPadPages();
  if (m_v.generated_pad && !m_pBlankPage) {
    m_pBlankPage = static_cast<uchar*>(TakeHostBuffer(*this, m_page_sz_bytes, __LINE__, m_v.source_file));
    std::memset(m_pBlankPage, 0xFF, m_page_sz_bytes);
  }
}

void UbiPartitions::ReadHeader() {
  uchar count[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  uchar records[RECORDS * 16];
  std::memset(records, 0, sizeof records);
  std::memset(m_IsUBIFS, 0, sizeof m_IsUBIFS);
  uchar* dst = count;
  m_flash_api_p->ImageDataRead(4, &dst, 4);
  dst = records;
  m_flash_api_p->ImageDataRead(512, &dst, sizeof records);
  dst = m_IsUBIFS;
  m_flash_api_p->ImageDataRead(752, &dst, RECORDS);
  m_num_partitions = GetLe32(count);
  dbgprintf("m_num_partitions = %d\n", static_cast<int>(m_num_partitions));
  dbgprintf("IsUBIFS = ");
  for (u32 i = 0; i < RECORDS; ++i) {
    if (m_v.generated_pad) dbgprintf("0x%X ", m_IsUBIFS[i]);
    else dbgprintf("Part[%d] : 0x%X ", static_cast<int>(i), m_IsUBIFS[i]);
  }
  dbgprintf("\n");
  // A 16-bit device's image holds the records in swapped byte pairs.
  if (m_dev_word_size == 2) {
    for (u32 k = 0; k < sizeof records; k += 2) std::swap(records[k], records[k + 1]);
  }
  m_tot_img_blks = 1;
  for (u32 i = 0; i < RECORDS; ++i) {
    const uchar* r = records + 16 * i;
    m_rec[i] = {GetLe32(r), GetLe32(r + 4), GetLe32(r + 8), GetLe32(r + 12)};
  }
  for (u32 i = 0; i < m_num_partitions && i < RECORDS; ++i) {
    const Record& r = m_rec[i];
    dbgprintf("ubi: %d, LStart = %d, LSize = %d, PStart = %d, PSize = %d\n", static_cast<int>(i),
              static_cast<int>(r.LStart), static_cast<int>(r.LSize), static_cast<int>(r.PStart), static_cast<int>(r.PSize));
    if (r.LSize == 0) break;
    m_tot_img_blks += r.LSize;
  }
  // Records beyond the count take no part.
  for (u32 i = m_num_partitions; i < RECORDS; ++i) m_rec[i] = {0, 0, 0, 0};
}

// A header the mapping can serve: 1 to 15 records, data parts back to back
// from image block 1 and inside the image, each inside its own device area
// on the device, areas apart, nothing after a record without data.
void UbiPartitions::CheckHeader() const {
  if (m_num_partitions == 0) Fail(__LINE__, "Image Error: Number of Partitions set to 0.");
  if (m_num_partitions > RECORDS) Fail(__LINE__, "Image Error: Number of Partitions exceeds 15.");
  char text[100];
  u64 next = 0;
  bool ended = false;
  for (u32 i = 0; i < m_num_partitions; ++i) {
    const Record& r = m_rec[i];
    auto refuse = [&](u16 line, const char* what) {
      std::snprintf(text, sizeof text, "Image Error: Partition %d %s.", static_cast<int>(i), what);
      Fail(line, text);
    };
    if (r.LSize == 0) {
      ended = true;
      continue;
    }
    if (ended) refuse(__LINE__, "follows a partition without data");
    if (r.LStart != next) refuse(__LINE__, "data does not follow the previous partition");
    next += r.LSize;
    if (next + 1 > m_img_blocks) refuse(__LINE__, "data exceeds the image");
    if (r.LSize > r.PSize) refuse(__LINE__, "data exceeds its area");
    if (u64(r.PStart) + r.PSize > m_dev_blocks) refuse(__LINE__, "area exceeds device size");
    for (u32 j = 0; j < i; ++j) {
      const Record& o = m_rec[j];
      if (o.LSize != 0 && r.PStart < u64(o.PStart) + o.PSize && o.PStart < u64(r.PStart) + r.PSize)
        refuse(__LINE__, "area overlaps another partition");
    }
  }
}

void UbiPartitions::ProgramSet() {
  m_tot_real_img_blks = m_tot_img_blks;
  Program(0, false);
  m_flash_api_p->BlockFlagsApply();
  for (u32 i = 0; i < RECORDS; ++i) {
    if (!IsUbi(i)) continue;
    const Record& r = m_rec[i];
    for (u32 b = r.LStart + 1; b <= r.LStart + r.LSize; ++b) Program(b, true);
    m_flash_api_p->BlockFlagsApply();
    const u32 dwSt = m_tot_img_blks;
    u32 dwEnd = dwSt + r.PSize - r.LSize;
    if (m_v.clip_to_block0) {
      if (dwEnd > m_img_blocks) {
        m_ClipToBlock0 = true;
        m_ClipRecord = i;
        Program(0, true);
        m_flash_api_p->BlockFlagsApply();
        dwEnd = m_img_blocks;
      }
      if (dwSt >= m_img_blocks) Assert(__LINE__, "assert failed: dwSt < m_img_blocks");
    } else {
      if (dwSt >= m_img_blocks) Assert(__LINE__, "assert failed: dwSt < m_img_blocks");
      // Padding may end exactly at the image's last block.
      if (dwEnd > m_img_blocks) Assert(__LINE__, "assert failed: dwEnd < m_img_blocks");
    }
    m_Blank_info[i] = {dwSt, dwEnd};
    dbgprintf("ubi: %d, dwSt = %d, PSize = %d, LSize = %d, dwEnd = %d\n", static_cast<int>(i), static_cast<int>(dwSt),
              static_cast<int>(r.PSize), static_cast<int>(r.LSize), static_cast<int>(dwEnd));
    for (u32 b = dwSt; b < dwEnd; ++b) Program(b, true);
    m_flash_api_p->BlockFlagsApply();
    m_tot_img_blks += r.PSize - r.LSize;
  }
  for (u32 b = m_tot_img_blks; b < m_img_blocks; ++b) Program(b, false);
  m_flash_api_p->BlockFlagsApply();
}

void UbiPartitions::LoadPadPages() {
  const u32 P = m_page_sz_bytes;
  for (u32 i = 0; i < RECORDS; ++i) {
    if (m_IsUBIFS[i] != 1 || i >= m_num_partitions) {
      if (m_v.generated_pad) dbgprintf("UBIFSNONE[%d]\n", static_cast<int>(i));
      continue;
    }
    // One buffer per record, kept by a later Initialize; its content is read
    // (or generated) anew every time.
    if (!m_pPadPage[i]) m_pPadPage[i] = static_cast<uchar*>(TakeHostBuffer(*this, P, __LINE__, m_v.source_file));
    if (m_v.generated_pad) {
      GeneratePadPage(i, m_pPadPage[i]);
    } else {
      std::memset(m_pPadPage[i], 0xFF, P);
      uchar* dst = m_pPadPage[i];
      m_flash_api_p->ImageDataRead((i + 1) * P, &dst, P);
    }
  }
  dbgprintf(m_v.generated_pad ? "UBI Loading complite\n" : "UBI Loading complete\n");
}

void UbiPartitions::GeneratePadPage(u32 i, uchar* page) {
  const u32 P = m_page_sz_bytes;
  uchar seq[4] = {0, 0, 0, 0};
  uchar* dst = seq;
  const u64 first = u64(P) * m_pages_per_blk * (m_rec[i].LStart + 1);
  m_flash_api_p->ImageDataRead(static_cast<u32>(first + 24), &dst, 4);
  dbgprintf("UBI[%d]'s PartitionStart = %0X\n", static_cast<int>(i), static_cast<u32>(first));
  dbgprintf("UBI[%d]'s img_seq = %02X%02X%02X%02X\n", static_cast<int>(i), seq[0], seq[1], seq[2], seq[3]);
  std::memset(page, 0xFF, P);
  // The EC header as stored: every 4-byte group of the big-endian header
  // reversed. The image_seq bytes stand in image order; the CRC covers the
  // header turned back to big-endian (image_seq reversed with the rest).
  uchar* h = page;
  std::memset(h, 0, 64);
  PutLe32(h + 0, 0x55424923u);  // "UBI#"
  PutLe32(h + 4, 0x01000000u);  // version 1, padding
  PutLe32(h + 16, 0x800);
  PutLe32(h + 20, 0x1000);
  std::memcpy(h + 24, seq, 4);
  uchar be[60];
  for (u32 g = 0; g < 60; g += 4) {
    for (u32 k = 0; k < 4; ++k) be[g + k] = h[g + 3 - k];
  }
  PutLe32(h + 60, crc32_reflected(0xFFFFFFFFu, be, sizeof be));
  // The spare code of each 512-byte sector: the sector and nine 0xFF bytes.
  uchar* spare = page + m_mainarea_sz_bytes;
  for (u32 s = 0; 512 * s < m_mainarea_sz_bytes && 16 * s + 16 <= m_spare_sz_bytes; ++s) {
    uchar msg[521];
    std::memset(msg, 0xFF, sizeof msg);
    const u32 n = m_mainarea_sz_bytes - 512 * s < 512 ? m_mainarea_sz_bytes - 512 * s : 512;
    std::memcpy(msg, page + 512 * s, n);
    bch_m14_t4().Parity(msg, sizeof msg, spare + 16 * s + 9);
  }
  if (m_dev_word_size == 2) {
    for (u32 k = 0; k + 1 < P; k += 2) std::swap(page[k], page[k + 1]);
  }
}

void UbiPartitions::BlockNumTranslate(u32 logical, u32* out) {
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    out[s] = m_dwBlockMap[s] && logical < m_img_blocks ? m_dwBlockMap[s][logical] : UNMAPPED;
    if (m_v.generated_pad && logical < m_tot_img_blks && logical + 9 >= m_tot_img_blks) {
      dbgprintf("skt = %d, blk = %d, actual blk = %d\n", s, static_cast<int>(logical), static_cast<int>(out[s]));
    }
  }
}

int UbiPartitions::BadBlocksReadNotify() {
  dbgprintf("%s::BadBlocksReadNotify\n", m_v.name);
  int result = BadBlockMgr::BadBlocksReadNotify();
  if (result == 0) result = MapBlocks();
  blankdatacheck = 0;
  currentblocknum = 0;
  return result;
}

int UbiPartitions::MapBlocks() {
  int result = 0;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    u32* map = m_dwBlockMap[s];
    for (u32 b = 0; b < m_img_blocks; ++b) map[b] = UNMAPPED;
    dbgprintf("%s::MapBlocks \n", m_v.name);
    const u32 n = m_usBadBlkFound[s] < m_blk_bad_max ? m_usBadBlkFound[s] : m_blk_bad_max;
    const BadBlkTable* bad = m_pBadBlkTable[s];
    u32 q = 1;
    for (u32 j = 0; j < RECORDS; ++j) {
      const Record& r = m_rec[j];
      if (r.LSize == 0) continue;
      u32 count = 0;
      for (u32 k = 0; k < n; ++k) count += bad[k].BadBlkNum >= r.PStart && bad[k].BadBlkNum < u64(r.PStart) + r.PSize;
      if (r.PSize - r.LSize < count) {
        char line[80];
        std::snprintf(line, sizeof line, "Not enough blocks in partition %d on SKT %d \n", static_cast<int>(j), Shown(s));
        if (!FailSocket(m_flash_api_p, s, line)) result = 1;
      }
      const u32 lo = r.LStart + 1, hi = r.LStart + r.LSize + 1;
      dbgprintf("part: %d, logBlock = %d, logEnd = %d, PhyBlock = %d, phyEnd = %d\n", static_cast<int>(j),
                static_cast<int>(lo), static_cast<int>(hi), static_cast<int>(r.PStart),
                static_cast<int>(r.PStart + r.PSize));
      if (hi >= m_dev_blocks) Assert(__LINE__, "assert failed: endPart<m_dev_blocks");
      u32 k = 0;
      while (k < n && bad[k].BadBlkNum < r.PStart) ++k;
      u64 p = r.PStart;
      for (u32 l = lo; l < hi; ++l, ++p) {
        while (k < n && bad[k].BadBlkNum == p) {
          ++p;
          ++k;
        }
        map[l] = p < m_dev_blocks ? static_cast<u32>(p) : UNMAPPED;
      }
      q = hi;
    }
    for (u32 j = 0; j < RECORDS; ++j) {
      if (!IsUbi(j)) continue;
      const Record& r = m_rec[j];
      dbgprintf("ubi: %d, dwSt = %d, dwNextSt = %d\n", static_cast<int>(j), static_cast<int>(q),
                static_cast<int>(q + r.PSize - r.LSize));
      for (u32 k = 0; k < r.PSize - r.LSize; ++k, ++q) {
        // Cut padding stops at the image's end.
        if (q >= m_Blank_info[j].end || q >= m_img_blocks) break;
        const u32 phys = SkipTranslate(s, r.PStart + r.LSize + k, r.PStart);
        if (phys >= u64(r.PStart) + r.PSize) {
          dbgprintf("m_dwBlockMap[%d][%d] = %d --> ", s, static_cast<int>(q), static_cast<int>(phys));
          dbgprintf("m_dwBlockMap[%d][%d] = %d\n", s, static_cast<int>(q), static_cast<int>(UNMAPPED));
          map[q] = UNMAPPED;
        } else {
          map[q] = phys;
        }
      }
    }
    // The cut padding's last block goes to the device's last block, where
    // the cut area ends and the socket has no bad block to shift it.
    if (m_ClipToBlock0) {
      const Record& c = m_rec[m_ClipRecord];
      map[0] = n == 0 && u64(c.PStart) + c.PSize == m_dev_blocks ? m_dev_blocks - 1 : UNMAPPED;
    }
  }
  return result;
}

u32 UbiPartitions::PaddingRecordOf(u32 block) const {
  for (u32 i = 0; i < RECORDS; ++i) {
    if (IsUbi(i) && block >= m_Blank_info[i].start && block < m_Blank_info[i].end) return i;
  }
  return RECORDS;
}

bool UbiPartitions::IsBlank(const uchar* page) const {
  for (u32 i = 0; i < m_page_sz_bytes; ++i) {
    if (page[i] != 0xFF) return false;
  }
  return true;
}

int UbiPartitions::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) {
  const int result = BadBlockMgr::PageDataGet(block, page, mode, data, info);
  auto skip_all = [&] {
    mode = DATA_MODE_SHARED;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = nullptr;
  };
  // Page 0 of padding record i per socket; left alone where the block is unmapped.
  auto pad_page = [&](u32 i, u32 logical) {
    mode = DATA_MODE_PER_SOCKET;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
      data[s] = m_pPadPage[i];
      if (m_dwBlockMap[s][logical] == UNMAPPED) {
        dbgprintf("Skip to program on skt %d: block_num == %d && page_num == %d\n", s, static_cast<int>(block),
                  static_cast<int>(page));
        data[s] = nullptr;
      }
    }
  };
  if (!m_v.generated_pad) {
    const u32 i = PaddingRecordOf(block == 0 ? m_img_blocks - 1 : block);
    const bool padding = block == 0 ? m_ClipToBlock0 : block >= m_tot_real_img_blks && block <= m_tot_img_blks;
    if (!padding || i == RECORDS) return result;
    if (page == 0) pad_page(i, block);
    else skip_all();
    return result;
  }
  if (block < m_tot_real_img_blks) {
    for (u32 i = 0; i < RECORDS; ++i) {
      const Record& r = m_rec[i];
      if (!IsUbi(i) || block < r.LStart + 1 || block >= r.LStart + 1 + r.LSize) continue;
      if (currentblocknum != block) blankdatacheck = currentblocknum = 0;
      // A blank data block gets the EC header page and nothing else.
      if (page == 0 && IsBlank(data[0])) {
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = m_pPadPage[i];
        blankdatacheck = 1;
        currentblocknum = block;
      } else if (blankdatacheck == 1 && currentblocknum == block) {
        skip_all();
      }
      return result;
    }
    return result;
  }
  if (block > m_tot_img_blks) return result;
  const u32 i = PaddingRecordOf(block);
  if (i == RECORDS) return result;
  if (page == 0 && IsBlank(data[0])) pad_page(i, block);
  else skip_all();
  return result;
}
