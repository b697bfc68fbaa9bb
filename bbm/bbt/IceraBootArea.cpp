// The ICERA boot-area layout shared by schemes 152 and 240.
#include "bbm/bbt/IceraBootArea.h"

#include <cstdio>
#include <cstring>

#include "bbm/SkipFamily.h"
#include "frame/LM_Phapi.h"
#include "ose.h"

using skip_family::GetLe32;
using skip_family::PutLe32;

namespace {

const char* const kPartStartNames[IceraBootArea::FS_PARTITIONS] = {
    nullptr, "ICERA: Filesystem 2nd Partition Start Block", "ICERA: Filesystem 3rd Partition Start Block",
    "ICERA: Filesystem 4th Partition Start Block", "ICERA: Filesystem 5th Partition Start Block"};
const char* const kPartBlocksNames[IceraBootArea::FS_PARTITIONS] = {
    "ICERA: Filesystem 1st Partition Blocks", "ICERA: Filesystem 2nd Partition Blocks",
    "ICERA: Filesystem 3rd Partition Blocks", "ICERA: Filesystem 4th Partition Blocks",
    "ICERA: Filesystem 5th Partition Blocks"};

}  // namespace

IceraBootArea::IceraBootArea(const BB_SCHEME_PARAMS& p, const char* className, const char* sourceFile)
    : BadBlockMgr(p, 0),
      m_class_name(className),
      m_source_file(sourceFile) {}

IceraBootArea::~IceraBootArea() {
  dbgprintf("%s: dtor\n", m_class_name);
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    skip_family::GiveHostBuffer(m_flash_api_p, m_pHeaderPage[s]);
    skip_family::GiveHostBuffer(m_flash_api_p, m_pBitmapPage[s]);
    skip_family::GiveHostBuffer(m_flash_api_p, m_pCodedPage[s]);
  }
  skip_family::GiveHostBuffer(m_flash_api_p, m_BadBlockInfo_p);
}

u32 IceraBootArea::NumBlocksProgGet() {
  const u32 room = m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0;
  return m_img_blocks < room ? m_img_blocks : room;
}

u32 IceraBootArea::NumBlocksReadGet() { return NumBlocksProgGet(); }

// ---- Initialize ---------------------------------------------------------------------

void IceraBootArea::Initialize() {
  dbgprintf("%s::Initialize ()\n", m_class_name);
  dbgprintf("m_mainarea_sz_bytes = #%d, m_spare_sz_bytes = #%d, m_page_sz_bytes = #%d\n",
            static_cast<int>(m_mainarea_sz_bytes), static_cast<int>(m_spare_sz_bytes),
            static_cast<int>(m_page_sz_bytes));
  BadBlockMgr::Initialize();
  FlashProgAPI* api = m_flash_api_p;
  api->SFValueGet("ICERA: Header Copies", &m_dwNumHeaderCpy);
  api->SFValueGet("ICERA: Max BB in Header Area", &m_dwMaxBBallowedWithinHeaderArea);
  api->SFValueGet("ICERA: Boot Code Blocks", &m_dwBootCodeBlocks);
  api->SFValueGet("ICERA: Boot Code Copies", &m_dwBootCodeCopies);
  api->SFValueGet("ICERA: Filesystem Start Block", &m_dwImageFSStartBlock);
  // Signed, so that no header copy at all (0 copies) is refused as well.
  if (i64(m_dwMaxBBallowedWithinHeaderArea) >= i64(m_dwNumHeaderCpy) - 1)
    ExceptionThrow(ERR_CONFIG, __LINE__, m_source_file, "Too many BB allowed in header area!");
  ReadLayout();
  const u64 boot_end = u64(m_dwNumHeaderCpy) + u64(m_dwBootCodeBlocks) * m_dwBootCodeCopies;
  if (m_dwImageFSStartBlock < boot_end) ExceptionThrow(ERR_CONFIG, __LINE__, m_source_file, "Filesystem start block error");
  m_BootSpare = static_cast<u32>(m_dwImageFSStartBlock - boot_end);
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    for (uchar** p : {&m_pHeaderPage[s], &m_pBitmapPage[s], &m_pCodedPage[s]})
      if (!*p) *p = static_cast<uchar*>(skip_family::TakeHostBuffer(*this, m_page_sz_bytes, __LINE__, m_source_file));
  }
  ProgramSet();
  for (auto& n : m_usBadBlkFound) n = 0;
  m_RBAStart = m_dev_blocks - m_blk_bad_max;
  m_RBABlocks = m_blk_bad_max;
  m_UBAStart = 0;
  m_UBABlocks = m_img_blocks;
  if (m_img_blocks > m_dev_blocks) ExceptionThrow(ERR_CONFIG, __LINE__, m_source_file, "Image blks exceed device blks");
  if (m_UBAStart >= m_dev_blocks) ExceptionThrow(ERR_CONFIG, __LINE__, m_source_file, "UBA area exceeds device size.");
  if (u64(m_RBAStart) + m_RBABlocks > m_dev_blocks)
    ExceptionThrow(ERR_CONFIG, __LINE__, m_source_file, "RBA area exceeds device size.");
  if (m_RBAStart <= m_UBAStart && u64(m_UBAStart) <= u64(m_RBAStart) + m_RBABlocks)
    ExceptionThrow(ERR_CONFIG, __LINE__, m_source_file, "UBA start block is in RBA area.");
  api->BlockFlagsApply();
  if (!m_BadBlockInfo_p) m_BadBlockInfo_p = static_cast<uchar*>(api->MemBufGet(m_dev_blocks));
  if (!m_BadBlockInfo_p) LM_Phapi::ExcErrorMsg(ERR_ASSERT, __LINE__, m_source_file, "assert failed: m_BadBlockInfo_p");
  dbgprintf("%s:\n", m_class_name);
  dbgprintf("m_dwNumHeaderCpy = #%d, m_dwMaxBBallowedWithinHeaderArea = #%d\n", static_cast<int>(m_dwNumHeaderCpy),
            static_cast<int>(m_dwMaxBBallowedWithinHeaderArea));
  dbgprintf("m_dwBootCodeBlocks = #%d, m_dwBootCodeCopies = #%d, m_dwImageFSStartBlock = #%d\n",
            static_cast<int>(m_dwBootCodeBlocks), static_cast<int>(m_dwBootCodeCopies),
            static_cast<int>(m_dwImageFSStartBlock));
  const u32 P = NumBlocksProgGet();
  for (u32 i = 0; i < FS_PARTITIONS; ++i) {
    if (m_FSStart[i] < P && m_FSBlocks[i] != 0)
      dbgprintf("FS partition[#%d], start blok = #%d, used data blocks = #%d, bb max = #%d\n", static_cast<int>(i),
                static_cast<int>(m_FSStart[i]), static_cast<int>(m_FSBlocks[i]), static_cast<int>(m_FSMaxBB[i]));
  }
}

void IceraBootArea::ReadLayout() {
  FlashProgAPI* api = m_flash_api_p;
  const u32 P = NumBlocksProgGet();
  for (u32 i = 0; i < FS_PARTITIONS; ++i) {
    u32 v = 0;
    if (i == 0) {
      m_FSStart[0] = m_dwImageFSStartBlock;
    } else {
      m_FSStart[i] = (api->SFValueGet(kPartStartNames[i], &v) && v > m_FSStart[i - 1] && v < P) ? v : P;
    }
    m_FSBlocks[i] = m_FSStart[i] < P ? P - m_FSStart[i] : 0;
    if (api->SFValueGet(kPartBlocksNames[i], &v) && v != 0 && v < m_FSBlocks[i]) m_FSBlocks[i] = v;
  }
  for (u32 i = 0; i < FS_PARTITIONS; ++i) {
    m_FSMaxBB[i] = static_cast<i32>(m_blk_bad_max);
    if (m_FSStart[i] >= P || m_FSBlocks[i] == 0) continue;
    for (u32 k = 0; k < FS_PARTITIONS; ++k) {
      if (m_FSStart[k] >= P || m_FSStart[k] <= m_FSStart[i]) continue;
      const i64 room = i64(m_FSStart[k]) - (i64(m_FSStart[i]) + m_FSBlocks[i]);
      m_FSMaxBB[i] = static_cast<i32>(room);
      if (room < 0) {
        dbgprintf("ERROR, current FS partition[#%d], start blok = #%d, used data blocks = #%d, bb max = #%d\n",
                  static_cast<int>(i), static_cast<int>(m_FSStart[i]), static_cast<int>(m_FSBlocks[i]),
                  static_cast<int>(room));
        dbgprintf("ERROR, next FS partition[#%d], start blok = #%d\n", static_cast<int>(k),
                  static_cast<int>(m_FSStart[k]));
        ExceptionThrow(ERR_CONFIG, __LINE__, m_source_file, "FS partition settings overlapped!");
      }
      break;
    }
  }
}

void IceraBootArea::ProgramSet() {
  FlashProgAPI* api = m_flash_api_p;
  for (u32 b = m_dwImageFSStartBlock - m_BootSpare; b < m_dwImageFSStartBlock && b < m_dev_blocks; ++b)
    api->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b, false);
  const u32 P = NumBlocksProgGet();
  for (u32 b = m_dwImageFSStartBlock; b < P; ++b)
    if (FindFSPartition(b) < 0) api->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b, false);
}

int IceraBootArea::FindFSPartition(u32 block) {
  const u32 P = NumBlocksProgGet();
  for (u32 i = 0; i < FS_PARTITIONS; ++i) {
    if (m_FSStart[i] < P && m_FSBlocks[i] != 0 && block >= m_FSStart[i] && block - m_FSStart[i] < m_FSBlocks[i])
      return static_cast<int>(i);
  }
  return -1;
}

void IceraBootArea::BlockNumTranslate(u32 logical, u32* out) {
  if (logical < m_dwNumHeaderCpy) {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) out[s] = logical;
  } else if (logical < m_dwImageFSStartBlock) {
    BlockNumTranslate_Skip(logical, out, m_dwNumHeaderCpy);
  } else {
    const int i = FindFSPartition(logical);
    BlockNumTranslate_Skip(logical, out, i < 0 ? m_dwImageFSStartBlock : m_FSStart[i]);
  }
}

// ---- power-up limits ----------------------------------------------------------------

u32 IceraBootArea::StoredBad(int s) const {
  if (!m_pBadBlkTable[s]) return 0;
  return m_usBadBlkFound[s] <= m_blk_bad_max ? m_usBadBlkFound[s] : m_blk_bad_max + 1;
}

bool IceraBootArea::FailSocket(int s, const char* text) {
  m_flash_api_p->EvtLogPost(text);
  return m_flash_api_p->MisCompare(AlgorithmTypes::READ, static_cast<u8>(1u << s), 0, 1) != 0;
}

int IceraBootArea::BadBlocksReadNotify() {
  int result = BadBlockMgr::BadBlocksReadNotify();
  if (result != 0) return result;
  char text[160];
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    if (!skip_family::SocketEnabled(m_flash_api_p, s)) continue;
    const int shown = skip_family::Shown(s);
    if (m_usBadBlkFound[s] > m_blk_bad_max) {
      std::snprintf(text, sizeof text, "Found too many bad blocks: %d, on DUT%d, max allowed is %d \n",
                    static_cast<int>(m_usBadBlkFound[s]), shown, static_cast<int>(m_blk_bad_max));
      if (!FailSocket(s, text)) result = 1;
      continue;
    }
    if (result != 0) continue;
    u32 header = 0, boot = 0, fs[FS_PARTITIONS] = {};
    for (u32 k = 0; k < StoredBad(s); ++k) {
      const u32 b = m_pBadBlkTable[s][k].BadBlkNum;
      if (b < m_dwNumHeaderCpy) ++header;
      else if (b < m_dwImageFSStartBlock) ++boot;
      for (u32 i = 0; i < FS_PARTITIONS; ++i) {
        if (m_FSStart[i] >= NumBlocksProgGet() || m_FSBlocks[i] == 0) continue;
        if (b >= m_FSStart[i] && i64(b) < i64(m_FSStart[i]) + m_FSBlocks[i] + m_FSMaxBB[i]) ++fs[i];
      }
    }
    bool alive = true;
    if (header > m_dwMaxBBallowedWithinHeaderArea) {
      std::snprintf(text, sizeof text,
                    "There are too many bad blocks(%d) within header copy area on DUT%d, only #%d BB allowed\n",
                    static_cast<int>(header), shown, static_cast<int>(m_dwMaxBBallowedWithinHeaderArea));
      alive = FailSocket(s, text);
    } else if (boot > m_BootSpare) {
      std::snprintf(text, sizeof text,
                    "There are too many bad blocks(%d) within boot code copy area on DUT%d, only #%d BB allowed\n",
                    static_cast<int>(boot), shown, static_cast<int>(m_BootSpare));
      alive = FailSocket(s, text);
    } else {
      for (u32 i = 0; i < FS_PARTITIONS && alive; ++i) {
        if (m_FSStart[i] >= NumBlocksProgGet() || m_FSBlocks[i] == 0 || i64(fs[i]) <= m_FSMaxBB[i]) continue;
        std::snprintf(text, sizeof text,
                      "There are too many bad blocks(%d) within FS partition(%d) on DUT%d, only #%d BB allowed\n",
                      static_cast<int>(fs[i]), static_cast<int>(i), shown, static_cast<int>(m_FSMaxBB[i]));
        alive = FailSocket(s, text);
      }
    }
    if (!alive) result = 1;
  }
  return result;
}

// ---- header and bitmap pages --------------------------------------------------------

u32 IceraBootArea::CalculateChecksumI4(const uchar* data, int length) {
  u32 sum = 0;
  for (int i = 0; i + 4 <= length; i += 4) sum += u32(data[i + 1]) * 65536u + u32(data[i]) * 256u + data[i + 2];
  while (sum >= 65536u) sum = (sum & 0xFFFFu) | (sum >> 16);
  return ~sum;
}

u16 IceraBootArea::mphalnand_ECCCalculate(const uchar* data, u32 length) {
  u32 a = 0;
  for (u32 i = 0; i + 4 <= length; i += 4) a ^= GetLe32(data + i);
  a = (a ^ (a >> 8) ^ (a >> 16) ^ (a >> 24)) & 0xFF;
  u32 b = 0;
  for (u32 i = 0; i < length; ++i) {
    u32 v = data[i], ones = 0;
    for (; v; v >>= 1) ones ^= v & 1;
    if (ones) b ^= i;
  }
  const auto parity = [a](std::initializer_list<int> bits) {
    u32 p = 0;
    for (int k : bits) p ^= (a >> k) & 1;
    return p;
  };
  const u32 code = parity({0, 1, 5, 6, 7}) | parity({1, 3, 4, 7}) << 1 | parity({0, 1, 2, 4, 6}) << 2 |
                   parity({0, 2, 3, 5}) << 3 | b << 4;
  return static_cast<u16>(code);
}

void IceraBootArea::BuildHeader(int s, u32 h, const uchar* image) {
  uchar* p = m_pHeaderPage[s];
  std::memcpy(p, image, m_page_sz_bytes);
  PutLe32(p + 16, m_dev_blocks);
  PutLe32(p + 20, h);
  u32 phys[MAX_SOCKET_NUM];
  for (u32 k = 0; k < HEADER_BOOT_COPIES; ++k) {
    BlockNumTranslate_Skip(m_dwNumHeaderCpy + k * m_dwBootCodeBlocks, phys, m_dwNumHeaderCpy);
    PutLe32(p + 24 + 4 * k, phys[s]);
  }
  BlockNumTranslate_Skip(m_dwNumHeaderCpy + HEADER_BOOT_COPIES * m_dwBootCodeBlocks - 1, phys, m_dwNumHeaderCpy);
  PutLe32(p + 56, phys[s]);
  PutLe32(p, CalculateChecksumI4(p + 4, 56));
}

void IceraBootArea::BuildBitmap(int s) {
  uchar* p = m_pBitmapPage[s];
  std::memset(p, 0x00, m_mainarea_sz_bytes);
  std::memset(p + m_mainarea_sz_bytes, 0xFF, m_spare_sz_bytes);
  for (u32 k = 0; k < StoredBad(s); ++k) {
    const u32 b = m_pBadBlkTable[s][k].BadBlkNum;
    if (b / 8 < m_mainarea_sz_bytes) p[b / 8] = static_cast<uchar>(p[b / 8] | (1u << (b % 8)));
  }
}

int IceraBootArea::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) {
  const int r = BadBlockMgr::PageDataGet(block, page, mode, data, info);
  mode = DATA_MODE_SHARED;
  if (block >= m_dwNumHeaderCpy) return r;
  const uchar* image = data[0];
  if (page <= 1) {
    mode = DATA_MODE_PER_SOCKET;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
      if (page == 0) {
        BuildHeader(s, block, image);
      } else {
        BuildBitmap(s);
      }
      uchar* coded = m_pCodedPage[s];
      std::memcpy(coded, page == 0 ? m_pHeaderPage[s] : m_pBitmapPage[s], m_page_sz_bytes);
      SpareCode(coded);
      if (m_dev_word_size == 2) BBMgr_SwapEndian(coded, m_page_sz_bytes, nullptr, 16);
      data[s] = coded;
    }
  }
  if (m_dwMaxBBallowedWithinHeaderArea != 0) {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
      for (u32 k = 0; k < StoredBad(s); ++k) {
        if (m_pBadBlkTable[s][k].BadBlkNum != block) continue;
        mode = DATA_MODE_PER_SOCKET;
        data[s] = nullptr;
      }
    }
  }
  return r;
}

// ---- read-back -----------------------------------------------------------------------

int IceraBootArea::BBMDisturbBlankCheck() { return m_dwMaxBBallowedWithinHeaderArea != 0 ? 1 : 0; }
int IceraBootArea::BB_QueryStyle() { return BBMARK_TABLE; }

int IceraBootArea::BB_InitialHandleBBMark() {
  m_LastTablePage = -1;
  if (m_BadBlockInfo_p) std::memset(m_BadBlockInfo_p, 0, m_dev_blocks);
  return 1;
}

int IceraBootArea::BB_TableGetNumPages() { return static_cast<int>(m_dwNumHeaderCpy); }

int IceraBootArea::BB_TableQueryPage(int i, int& block, int& page) {
  if (i < 0 || u32(i) >= m_dwNumHeaderCpy) return 0;
  block = i;
  page = 1;
  return 1;
}

int IceraBootArea::BB_TableAnalyzeResult(int i, u16** pages) {
  if (i < 0 || u32(i) >= m_dwNumHeaderCpy || !m_BadBlockInfo_p) return 0;
  const u16 active = ::ActiveDUTMaskGet();
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    if (!((active >> s) & 1u) || !pages[s]) continue;
    uchar* buf = m_pCodedPage[s];
    std::memset(buf, 0xFF, m_page_sz_bytes);
    BBTable_Flexmemcpy(buf, reinterpret_cast<uchar*>(pages[s]), 0, 0);
    if (m_dev_word_size == 2) BBMgr_SwapEndian(buf, m_page_sz_bytes, nullptr, 16);
    if (!SpareCodesMatch(buf, m_pHeaderPage[s], i, s)) {
      m_flash_api_p->EvtLogPost("BB_TableAnalyzeResult ECC mismatch!\n");
      return 0;
    }
    const u32 bytes = m_mainarea_sz_bytes;
    for (u32 j = 0; j < bytes && 8 * j < m_dev_blocks; ++j) {
      for (u32 k = 0; k < 8; ++k)
        if (((buf[j] >> k) & 1) && 8 * j + k < m_dev_blocks) m_BadBlockInfo_p[8 * j + k] |= static_cast<uchar>(1u << s);
    }
  }
  m_LastTablePage = i;
  return 1;
}

int IceraBootArea::BB_GetBadBlockInfo(uchar* info) {
  if (!info || !m_BadBlockInfo_p || m_LastTablePage != i32(m_dwNumHeaderCpy) - 1) return 0;
  std::memcpy(info, m_BadBlockInfo_p, m_dev_blocks);
  return 1;
}
