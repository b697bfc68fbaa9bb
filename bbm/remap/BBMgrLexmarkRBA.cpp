// Scheme 222 "Lexmark RBA style".
#include "bbm/remap/BBMgrLexmarkRBA.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "bbm/SkipFamily.h"
#include "bbm/remap/NrRelocation.h"
#include "ose.h"

using namespace nr_family;

namespace {

// Header fields copied from the staging page into page 0: {offset, bytes}.
constexpr u32 kHeaderRanges[3][2] = {{68, 12}, {104, 8}, {132, 4}};
// Staging position of the entries.
constexpr u32 kStagedEntries = 176;
// Groups the read-back looks at.
constexpr u32 kReadGroups = 64;

constexpr std::array<u16, 256> MakeCrcTable() {
  std::array<u16, 256> t{};
  for (u32 i = 0; i < 256; ++i) {
    u32 c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0x8408u : c >> 1;
    t[i] = static_cast<u16>(c);
  }
  return t;
}

// The reflected CCITT CRC-16 table.
constexpr std::array<u16, 256> crctbl = MakeCrcTable();

}  // namespace

void GenerateECCandCRC_512(unsigned char* sector, unsigned int* code, unsigned char* crc) {
  u32 c = 0xFFFF;
  u32 low = 0, ones = 0;
  for (u32 i = 0; i < 512; ++i) {
    const u32 b = sector[i];
    c = (c >> 8) ^ crctbl[(c ^ b) & 0xFF];
    for (u32 bit = 0; bit < 8; ++bit) {
      if (!((b >> bit) & 1)) continue;
      low ^= 8 * i + bit;
      ++ones;
    }
  }
  const u32 high = (ones % 2 == 0) ? low : (~low & 0xFFF);
  *code = high << 16 | low;
  *crc = static_cast<unsigned char>(c);
}

BadBlockMgr* BBMgrLexmarkRBA::Construct(BB_SCHEME_PARAMS* params) {
  return new (ALIGNED_BUF_ARENA) BBMgrLexmarkRBA(*params);
}

BBMgrLexmarkRBA::BBMgrLexmarkRBA(const BB_SCHEME_PARAMS& p)
    : BadBlockMgr(p, 0),
      m_NumReservedBlks(m_blk_bad_max),
      m_NextReservedBlk(m_dev_blocks),
      m_DataSwapMode(2),
      m_pTableBuf{},
      m_pReplacementBlk{},
      m_ManufactoryID(0xFF),
      m_DeviceID(0xFF),
      m_TableOffset(0),
      m_TableRead{-1, -1, -1, -1},
      m_BadBlockInfo_p(nullptr),
      m_pPageBuf{},
      m_MaxErrBitsPerBlock(-1),
      m_NoErrBitsStart(0),
      m_NoErrBitsNum(0),
      m_table_built{} {
  dbgprintf("BBMgrLexmarkRBA: ctor\n");
}

void BBMgrLexmarkRBA::Initialize() {
  BadBlockMgr::Initialize();
  FlashProgAPI* api = m_flash_api_p;
  m_ManufactoryID = 0xFF;
  if (!api->SFValueGet("Lex: Manufactory ID", &m_ManufactoryID)) {
    ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "Missed Special Feature 'Lex: Manufactory ID'");
  }
  m_DeviceID = 0xFF;
  if (!api->SFValueGet("Lex: Device ID", &m_DeviceID)) {
    ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "Missed Special Feature 'Lex: Device ID'");
  }
  m_NumReservedBlks = m_blk_bad_max;
  if (!api->SFValueGet("Lex: Number of Reserved blocks", &m_NumReservedBlks)) {
    ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "Missed Special Feature 'Lex: Number of Reserved blocks'");
  }
  if (m_NumReservedBlks > m_dev_blocks || m_NumReservedBlks > MAX_RESERVED) {
    ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "the value of 'Lex: Number of Reserved blocks' is over range!");
  }
  api->SFValueGet("Lex: Next Block of Reserved Area", &m_NextReservedBlk);
  api->SFValueGet("Lex: Data Swap Mode", &m_DataSwapMode);
  u32 v = 0;
  m_MaxErrBitsPerBlock = -1;
  if (api->SFValueGet("Max Error Bits Per Block", &v)) m_MaxErrBitsPerBlock = static_cast<int>(v);
  char text[100];
  std::snprintf(text, sizeof text, "Only #%d error-bits allowed at maximum per block\n", m_MaxErrBitsPerBlock);
  MgrLogMsg(text, static_cast<int>(std::strlen(text)));
  m_NoErrBitsStart = 0;
  if (api->SFValueGet("No Error Bits Area: Start Block", &v)) m_NoErrBitsStart = static_cast<int>(v);
  m_NoErrBitsNum = 0;
  if (api->SFValueGet("No Error Bits Area: Num Blocks", &v)) m_NoErrBitsNum = static_cast<int>(v);
  std::snprintf(text, sizeof text, "#%d Block(s) from #%d DO NOT allow error-bits\n", m_NoErrBitsNum, m_NoErrBitsStart);
  MgrLogMsg(text, static_cast<int>(std::strlen(text)));

  // Only two page layouts carry the table; the spare group and the table page
  // must lie inside the page and the block.
  if (m_mainarea_sz_bytes == 512) {
    m_TableOffset = 30 * 512;
  } else if (m_mainarea_sz_bytes == 2048) {
    m_TableOffset = 63 * 2048 + 1024;
  } else {
    ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "Only 512 or 2048 bytes per page supported by this BBM\n");
  }
  if (m_spare_sz_bytes < (m_mainarea_sz_bytes == 512 ? 16u : 48u) || TablePage() >= m_pages_per_blk) {
    ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "No Enough space for the BB table\n");
  }
  RefusePoolInLogicalRange(*this, static_cast<long long>(m_NextReservedBlk) - m_NumReservedBlks, NumBlocksProgGet(),
                           "Lex: Next Block of Reserved Area", __LINE__, SOURCE_FILE);

  for (u32 b = m_dev_blocks - m_NumReservedBlks; b < m_dev_blocks; ++b) {
    api->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b, 0);
  }
  api->BlockFlagsApply();
  GiveBuffersBack();
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    m_pReplacementBlk[s] = static_cast<u32*>(TakeBuffer(*this, 4 * m_NumReservedBlks, __LINE__, SOURCE_FILE));
    m_pTableBuf[s] = static_cast<uchar*>(TakeBuffer(*this, m_page_sz_bytes, __LINE__, SOURCE_FILE));
    std::memset(m_pTableBuf[s], 0xFF, m_page_sz_bytes);
    m_pPageBuf[s] = static_cast<uchar*>(TakeBuffer(*this, m_page_sz_bytes, __LINE__, SOURCE_FILE));
  }
  m_BadBlockInfo_p = static_cast<uchar*>(TakeBuffer(*this, m_dev_blocks, __LINE__, SOURCE_FILE));
  std::memset(m_BadBlockInfo_p, 0, m_dev_blocks);
}

u32 BBMgrLexmarkRBA::TablePage() const { return m_mainarea_sz_bytes == 512 ? 30 : 63; }

u32 BBMgrLexmarkRBA::EntryOffset() const { return m_mainarea_sz_bytes == 512 ? 0 : 1024; }

void BBMgrLexmarkRBA::PutWord(uchar* p, u32 v) const {
  if (m_DataSwapMode == 2) {
    skip_family::PutLe32(p, v);
  } else if (m_DataSwapMode == 1) {
    skip_family::PutLe32(p, v >> 16 | v << 16);
  } else {
    skip_family::PutBe32(p, v);
  }
}

u32 BBMgrLexmarkRBA::GetWord(const uchar* p) const {
  const u32 le = skip_family::GetLe32(p);
  if (m_DataSwapMode == 2) return le;
  if (m_DataSwapMode == 1) return le >> 16 | le << 16;
  return static_cast<u32>(p[0]) << 24 | static_cast<u32>(p[1]) << 16 | static_cast<u32>(p[2]) << 8 | p[3];
}

u32 BBMgrLexmarkRBA::NumBlocksProgGet() {
  const u32 avail = m_dev_blocks - m_NumReservedBlks;
  return m_img_blocks < avail ? m_img_blocks : avail;
}

u32 BBMgrLexmarkRBA::NumBlocksReadGet() { return NumBlocksProgGet(); }

int BBMgrLexmarkRBA::BadBlocksReadNotify() {
  const int base = BadBlockMgr::BadBlocksReadNotify();
  if (base != 0) return base;
  int result = 0;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    m_table_built[s] = 0;
    uchar* t = m_pTableBuf[s];
    std::memset(t, 0xFF, m_page_sz_bytes);
    const u32 n = m_usBadBlkFound[s];
    if (n > m_NumReservedBlks) {
      if (!FailTooMany(m_flash_api_p, s, n, m_NumReservedBlks)) result = 1;
      continue;
    }
    const BadBlkTable* list = m_pBadBlkTable[s];
    for (u32 j = 0; j < n; ++j) m_pReplacementBlk[s][j] = m_NextReservedBlk - RankOf(list, n, list[j].BadBlkNum);
    PutWord(t + 68, (m_ManufactoryID & 0xFF) | (m_DeviceID & 0xFF) << 8);
    PutWord(t + 72, m_mainarea_sz * m_pages_per_blk);
    PutWord(t + 76, m_dev_blocks * m_mainarea_sz * m_pages_per_blk);
    PutWord(t + 104, m_blk_bad_max);
    PutWord(t + 108, m_TableOffset);
    PutWord(t + 132, m_mainarea_sz_bytes);
    for (u32 j = 0; j < n; ++j) {
      PutWord(t + kStagedEntries + 4 * j, (list[j].BadBlkNum & 0xFFFF) << 16 | (m_pReplacementBlk[s][j] & 0xFFFF));
    }
    m_table_built[s] = 1;
  }
  return result;
}

void BBMgrLexmarkRBA::BlockNumTranslate(u32 logical, u32* phys) { BlockNumTranslate(logical, phys, 0); }

void BBMgrLexmarkRBA::BlockNumTranslate(u32 logical, u32* phys, u32) {
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    u32 b = logical;
    if (m_table_built[s]) {
      const u32 n = m_usBadBlkFound[s];
      for (u32 step = 0; step < n; ++step) {
        u32 j = 0;
        while (j < n && m_pBadBlkTable[s][j].BadBlkNum != b) ++j;
        if (j == n) break;
        b = m_pReplacementBlk[s][j];
      }
    }
    phys[s] = b;
    if (b >= m_dev_blocks && Active(s)) ExceptionThrow(ERR_RANGE, __LINE__, SOURCE_FILE, nullptr);
  }
}

void BBMgrLexmarkRBA::StoreSectorCode(const uchar* sector, uchar* group) const {
  uchar reversed[512];
  for (u32 i = 0; i < 512; ++i) reversed[i] = sector[(i & ~3u) + 3 - (i & 3u)];
  unsigned int code = 0;
  unsigned char crc = 0;
  GenerateECCandCRC_512(reversed, &code, &crc);
  group[0] = 0x00;
  for (u32 i = 1; i < 4; ++i) group[i] = crc;
  for (u32 r = 0; r < 3; ++r) skip_family::PutLe32(group + 4 + 4 * r, code);
}

int BBMgrLexmarkRBA::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) {
  if (block >= NumBlocksProgGet() || page >= m_pages_per_blk) ExceptionThrow(ERR_RANGE, __LINE__, SOURCE_FILE, nullptr);
  mode = DATA_MODE_SHARED;
  const int r = BadBlockMgr::PageDataGet(block, page, mode, data, info);
  if (block != 0 || (page != 0 && page != TablePage())) return r;
  mode = DATA_MODE_PER_SOCKET;
  const uchar* image = data[0];
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    uchar* out = m_pPageBuf[s];
    const uchar* staged = m_pTableBuf[s];
    std::memcpy(out, image, m_page_sz_bytes);
    if (page == 0) {
      for (const auto& range : kHeaderRanges) std::memcpy(out + range[0], staged + range[0], range[1]);
      StoreSectorCode(out, out + m_mainarea_sz_bytes);
    } else {
      const u32 n = m_table_built[s] ? m_usBadBlkFound[s] : 0;
      std::memcpy(out + EntryOffset(), staged + kStagedEntries, 4 * static_cast<std::size_t>(n));
      StoreSectorCode(out + EntryOffset(), out + m_mainarea_sz_bytes + (m_mainarea_sz_bytes == 512 ? 0 : 32));
    }
    data[s] = out;
  }
  return r;
}

// The framework's read-back source: the image page, never a table page.
int BBMgrLexmarkRBA::PageDataGetRead(u32 block, u32 page, uchar*& data, ImagePageInfo& info) {
  return BadBlockMgr::PageDataGetRead(block, page, data, info);
}

int BBMgrLexmarkRBA::BB_QueryStyle() { return BBMARK_TABLE; }

int BBMgrLexmarkRBA::BB_InitialHandleBBMark() {
  for (int& t : m_TableRead) t = -1;
  if (m_BadBlockInfo_p) std::memset(m_BadBlockInfo_p, 0, m_dev_blocks);
  return 1;
}

int BBMgrLexmarkRBA::BB_TableQueryPage(int i, int& block, int& page) {
  if (i != 0) return 0;
  block = 0;
  page = static_cast<int>(TablePage());
  return 1;
}

int BBMgrLexmarkRBA::BB_TableGetNumPages() { return 1; }

int BBMgrLexmarkRBA::BB_TableAnalyzeResult(int i, u16** pages) {
  if (i != 0) return 0;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    if (!Active(s) || !pages[s] || !m_pTableBuf[s] || !m_BadBlockInfo_p) continue;
    uchar* t = m_pTableBuf[s];
    std::memset(t, 0xFF, m_page_sz_bytes);
    // The copy holds the page's bytes as they were sent, on either bus width:
    // no further pair exchange, or a 16-bit bus would read other entries.
    BBTable_Flexmemcpy(t, reinterpret_cast<uchar*>(pages[s]), m_page_size + m_spare_sz, 0);
    // The groups in the order they were written; an erased group, or one
    // naming no block of the device, lists nothing.
    for (u32 g = 0; g < kReadGroups; ++g) {
      const u32 bad = GetWord(t + EntryOffset() + 4 * g) >> 16;
      if (bad == 0xFFFF || bad >= m_dev_blocks) continue;
      m_BadBlockInfo_p[bad] |= static_cast<uchar>(1u << s);
    }
    m_TableRead[s] = 0;
  }
  return 1;
}

int BBMgrLexmarkRBA::BB_GetBadBlockInfo(uchar* info) {
  if (!info || !m_BadBlockInfo_p) return 0;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    if (Active(s) && m_TableRead[s] == -1) return 0;
  }
  std::memcpy(info, m_BadBlockInfo_p, m_dev_blocks);
  return 1;
}

u32 BBMgrLexmarkRBA::ErrorBitsAllowedPerSector(int block) {
  const long long b = block, start = m_NoErrBitsStart;
  return (b >= start && b < start + m_NoErrBitsNum) ? 0 : 0xFFFFFFFFu;
}

u32 BBMgrLexmarkRBA::TotallyErrorBitsAllowedInBlock(int) { return static_cast<u32>(m_MaxErrBitsPerBlock); }

void BBMgrLexmarkRBA::GiveBuffersBack() {
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    GiveBuffer(m_flash_api_p, m_pReplacementBlk[s]);
    GiveBuffer(m_flash_api_p, m_pTableBuf[s]);
    GiveBuffer(m_flash_api_p, m_pPageBuf[s]);
    m_table_built[s] = 0;
  }
  GiveBuffer(m_flash_api_p, m_BadBlockInfo_p);
}

BBMgrLexmarkRBA::~BBMgrLexmarkRBA() {
  dbgprintf("BBMgrLexmarkRBA: dtor\n");
  GiveBuffersBack();
}

BB_SCHEME_REGISTER(BBMgrLexmarkRBA, 222, "Lexmark RBA style", BBMgrLexmarkRBA::SOURCE_FILE);
