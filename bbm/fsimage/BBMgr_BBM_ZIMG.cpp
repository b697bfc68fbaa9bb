// Scheme 75 "BBM ZIMG".
#include "bbm/fsimage/BBMgr_BBM_ZIMG.h"

#include <cstdio>
#include <cstring>

#include "AlgorithmTypes.h"
#include "bbm/EccGen.h"
#include "bbm/SkipFamily.h"
#include "frame/LM_Phapi.h"
#include "ose.h"

using namespace skip_family;

namespace {

constexpr u8 MAIN_SIGNATURE[5] = {'B', 'b', 't', '0', 0x01};
constexpr u8 MIRROR_SIGNATURE[5] = {'1', 't', 'b', 'B', 0x01};
constexpr u8 AFM[3] = {0x41, 0x46, 0x4D};
constexpr u32 SIGNATURE_OFFSET = 8;  // in the spare area
constexpr u32 CHUNK = 512;

}  // namespace

BadBlockMgr* BBMgr_BBM_ZIMG::Construct(BB_SCHEME_PARAMS* params) {
  return new (ALIGNED_BUF_ARENA) BBMgr_BBM_ZIMG(*params);
}

void BBMgr_BBM_ZIMG::TakeBuffer(u8*& p, u32 bytes, int fill) {
  if (!p) p = static_cast<u8*>(TakeHostBuffer(*this, bytes, __LINE__, SOURCE_FILE));
  std::memset(p, fill, bytes);
}

// ---- Initialize ---------------------------------------------------------------

void BBMgr_BBM_ZIMG::Initialize() {
  dbgprintf("Build ALGO data and time : %s  %s\n", "Jul 03 2013", "08:29:10");
  const u32 D = m_dev_blocks;
  // The table holds 2,048 bytes of 2-bit entries, each chunk's spare slot the
  // code and the signature, each head one block of 64 pages.
  if (m_mainarea_sz_bytes != TABLE_MAIN_BYTES || m_spare_sz_bytes / (TABLE_MAIN_BYTES / CHUNK) < 13 ||
      u64(m_pages_per_blk) * m_mainarea_sz_bytes != HEAD_BYTES || D > 4 * TABLE_MAIN_BYTES || D < 8)
    ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE,
                   "BBM ZIMG needs 2048 + 52 or more byte pages, 64 per block, 8 to 8192 blocks");
  QmpPartitions::Initialize();
  for (u32 i = 0; i < m_NumPartitions; ++i)
    if (IsPartitionUsed(i) && m_PartEnd[i] >= D - 2)
      ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "Partition reaches the bad block table blocks.");

  m_flash_api_p->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, D - 1, true);
  m_flash_api_p->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, D - 2, true);
  m_flash_api_p->BlockFlagsApply();

  // The block heads.
  m_SwVersion = 0;
  m_TotalBlocks = 0;
  m_BlockHeadStartPartition = 2;
  if (m_flash_api_p->SFValueGet("ZIMG: SwVersion", &m_SwVersion)) dbgprintf("ZIMG: SwVersion = 0x%X\n", m_SwVersion);
  if (m_flash_api_p->SFValueGet("ZIMG: TotalBlocks", &m_TotalBlocks))
    dbgprintf("ZIMG: TotalBlocks = 0x%X\n", m_TotalBlocks);
  const bool headFeature = m_flash_api_p->SFValueGet("ZIMG: BlockHeadStartPartition", &m_BlockHeadStartPartition);
  const u32 P = m_BlockHeadStartPartition;
  if (P < 1 || P > 15 || !IsPartitionUsed(P - 1) || !IsPartitionUsed(P))
    ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "ZIMG: BlockHeadStartPartition names no two used partitions");
  if (headFeature) {
    dbgprintf("ZIMG: BlockHeadStartPartition = 0x%X\n", P);
    dbgprintf("m_dwDevicePartitionStartBlock[m_BlockHeadStartPartition] = 0x%X\n", HeadStart(0));
    dbgprintf("BLOCKHEADTOTAL = 0x%X\n", HEAD_COPIES);
  }
  if (m_TotalBlocks > MAX_HEAD_ENTRIES || u64(HeadStart(1)) + HEAD_COPIES + m_TotalBlocks > D)
    ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "ZIMG: TotalBlocks reaches past the device");
  for (u32 h = 0; h < 2; ++h)
    for (u32 k = 0; k < HEAD_COPIES; ++k)
      m_flash_api_p->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, HeadStart(h) + k, true);
  m_flash_api_p->BlockFlagsApply();

  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    TakeBuffer(m_pTable[s], TABLE_MAIN_BYTES, 0xFF);
    TakeBuffer(m_pPage[s], m_page_sz_bytes + 100, 0xFF);
    TakeBuffer(m_pHead[s][0], HEAD_BYTES, 0x00);
    TakeBuffer(m_pHead[s][1], HEAD_BYTES, 0x00);
    TakeBuffer(m_pRead[s], m_page_sz_bytes, 0xFF);
  }
  if (!m_pMasks) TakeBuffer(m_pMasks, D, 0);
}

// ---- power-up ----------------------------------------------------------------------

void BBMgr_BBM_ZIMG::NewDevicesNotify() {
  BadBlockMgr::NewDevicesNotify();
  for (auto& found : m_TableFound) found = 0;
}

int BBMgr_BBM_ZIMG::BadBlocksReadNotify() {
  int result = BadBlockMgr::BadBlocksReadNotify();
  if (result == 0) {
    result = MapBlocks();
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) MapTableBlocks(s);
    for (int s = 0; s < MAX_SOCKET_NUM && result == 0; ++s) {
      // A table block the partitions also program would be overwritten.
      for (u32 i = 0; i < m_NumPartitions && result == 0; ++i) {
        if (!IsPartitionUsed(i) || !SocketEnabled(m_flash_api_p, s)) continue;
        for (u32 l = m_PartStart[i]; l < m_PartStart[i] + m_PartLength[i]; ++l) {
          const u32 p = m_pBlockMap[s][l];
          if (p != m_pBlockMap[s][m_dev_blocks - 1] && p != m_pBlockMap[s][m_dev_blocks - 2]) continue;
          char line[96];
          std::snprintf(line, sizeof line, "Bad block table block %u is a partition %u block on SKT %d \n", p, i,
                        Shown(s));
          if (!FailSocket(s, line)) result = 1;
          break;
        }
      }
    }
  }
  mapBBT();
  GenerateBlockHead();
  return result;
}

void BBMgr_BBM_ZIMG::MapTableBlocks(int s) {
  m_pBlockMap[s][m_dev_blocks - 1] = GETBBTBLOCK(s, m_dev_blocks - 1);
  m_pBlockMap[s][m_dev_blocks - 2] = GETBBTBLOCK(s, m_dev_blocks - 2);
}

u32 BBMgr_BBM_ZIMG::GETBBTBLOCK(int s, u32 logical) const {
  if (logical != m_dev_blocks - 1 && logical != m_dev_blocks - 2)
    ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "Paremeter Out of range only could be 2 choices");
  // The highest block not in the list, walking the list from its top.
  const auto below = [this, s](u32 b) {
    for (u32 k = BadCount(s); k-- > 0;)
      if (BadEntry(s, k) == b && b > 0) --b;
    return b;
  };
  const u32 first = below(m_dev_blocks - 1);
  return logical == m_dev_blocks - 1 ? first : below(first - 1);
}

void BBMgr_BBM_ZIMG::mapBBT() {
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    u8* table = m_pTable[s];
    std::memset(table, 0xFF, TABLE_MAIN_BYTES);
    for (u32 k = 0; k < BadCount(s); ++k) {
      const u32 b = BadEntry(s, k);
      if (b < 4 * TABLE_MAIN_BYTES) table[b / 4] = static_cast<u8>(table[b / 4] & ~(3u << (2 * (b % 4))));
    }
  }
}

void BBMgr_BBM_ZIMG::GenerateBlockHead() {
  dbgprintf("m_TotalBlocks = %d\n", static_cast<int>(m_TotalBlocks));
  for (u32 h = 0; h < 2; ++h) {
    const u32 H = HeadStart(h);
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
      u8* head = m_pHead[s][h];
      std::memset(head, 0, HEAD_BYTES);
      PutLe32(head, m_SwVersion);
      const u32* map = m_pBlockMap[s];
      for (u32 j = 0; j < m_TotalBlocks; ++j) PutLe32(head + 4 + 4 * j, map[H + HEAD_COPIES + j] - map[H]);
      auto* tmp = static_cast<u8*>(m_flash_api_p->MemBufGet(HEAD_BYTES));
      if (!tmp) ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "Error while malloc for tmp_buff: no memory\n");
      std::memcpy(tmp, head, HEAD_BYTES);
      const u32 crc = crc32word(tmp);
      dbgprintf("KFS%u tmp_CRC = 0x%X\n", h, crc);
      m_flash_api_p->MemBufFree(tmp);
      PutLe32(head + HEAD_BYTES - 4, crc);
    }
  }
}

u32 BBMgr_BBM_ZIMG::crc32word(const uchar* head) {
  const u32* table = crc32_msb_table();
  u32 c = ~GetLe32(head);
  for (u32 w = 1; w < (HEAD_BYTES - 4) / 4; ++w) {
    for (int k = 0; k < 4; ++k) c = table[c & 0xFF] ^ (c >> 8);
    c ^= GetLe32(head + 4 * w);
  }
  return ~c;
}

// ---- translation and pages --------------------------------------------------------

void BBMgr_BBM_ZIMG::BlockNumTranslate(u32 logical, u32* out) {
  QmpPartitions::BlockNumTranslate(logical, out);
  if (logical + 2 < m_dev_blocks) return;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s)
    dbgprintf("blk %d, translated_block_nums[%d] %d\n", static_cast<int>(logical), s, static_cast<int>(out[s]));
}

int BBMgr_BBM_ZIMG::HeadOf(u32 block) const {
  for (u32 h = 0; h < 2; ++h)
    if (block >= HeadStart(h) && block < HeadStart(h) + HEAD_COPIES) return static_cast<int>(h);
  return -1;
}

int BBMgr_BBM_ZIMG::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) {
  const int r = BadBlockMgr::PageDataGet(block, page, mode, data, info);
  mode = DATA_MODE_SHARED;
  const bool table = block + 2 >= m_dev_blocks && page == 0;
  const int head = HeadOf(block);
  if (!table && head < 0) return r;
  mode = DATA_MODE_PER_SOCKET;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    u8* buf = m_pPage[s];
    std::memset(buf, 0xFF, m_page_sz_bytes);
    if (table) {
      std::memcpy(buf, m_pTable[s], TABLE_MAIN_BYTES);
      SetSpareECC(buf, true);
      SetSpareBBTSignature(buf, block);
    } else {
      std::memcpy(buf, m_pHead[s][head] + u64(page) * m_mainarea_sz_bytes, m_mainarea_sz_bytes);
      SetSpareECC(buf, false);
    }
    data[s] = buf;
  }
  return r;
}

void BBMgr_BBM_ZIMG::SetSpareECC(uchar* page, bool big_endian_words) const {
  const u32 chunks = m_mainarea_sz_bytes / CHUNK;
  const u32 slot = m_spare_sz_bytes / chunks;
  for (u32 i = 0; i < chunks; ++i) {
    const uchar* chunk = page + CHUNK * i;
    uchar* spare = page + m_mainarea_sz_bytes + slot * i;
    stm_ecc_gen(chunk, big_endian_words, spare);
    std::memcpy(spare + 3, AFM, sizeof AFM);
    spare[6] = stm_afm_lp1617(chunk);
  }
}

void BBMgr_BBM_ZIMG::SetSpareBBTSignature(uchar* page, u32 logical) const {
  const u8* sig = logical == m_dev_blocks - 1 ? MAIN_SIGNATURE : logical == m_dev_blocks - 2 ? MIRROR_SIGNATURE : nullptr;
  if (!sig)
    ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE,
                   "Paremeter Out of range int SetSpareBBTSignature :only could be 2 choices");
  std::memcpy(page + m_mainarea_sz_bytes + SIGNATURE_OFFSET, sig, sizeof MAIN_SIGNATURE);
}

// ---- read-back ----------------------------------------------------------------------

void BBMgr_BBM_ZIMG::Flexmemcpy(uchar* dst, uchar* src, u32 words, uchar width) {
  if (width != 0 && width != 8 && width != 16) ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "Flexmemcpy Error\n");
  BBTable_Flexmemcpy(dst, src, words, width);
}

int BBMgr_BBM_ZIMG::BB_InitialHandleBBMark() {
  m_LastTable = -1;
  std::memset(m_pMasks, 0, m_dev_blocks);
  return 1;
}

int BBMgr_BBM_ZIMG::BB_TableQueryPage(int i, int& block, int& page) {
  if (i < 0 || i >= 2) return 0;
  block = static_cast<int>(m_dev_blocks) - 1 - i;
  page = 0;
  return 1;
}

int BBMgr_BBM_ZIMG::BB_TableAnalyzeResult(int i, u16** pages) {
  m_flash_api_p->SFValueGet("Debug Messages in Eventlog", &m_DebugLevel);
  const u32 active = LM_Phapi::ActiveDUTMaskGet();
  if (i < 0 || i >= 2) return 0;
  const u32 D = m_dev_blocks;
  const u32 here = D - 1 - static_cast<u32>(i);
  char line[128];
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    if (!(active & (1u << s)) || !pages[s]) continue;
    u8* page = m_pRead[s];
    Flexmemcpy(page, reinterpret_cast<uchar*>(pages[s]), m_page_size + m_spare_sz, 0);
    BBMgr_SwapEndian(page, m_page_sz_bytes, nullptr, 0);
    const u8* sig = page + m_mainarea_sz_bytes + SIGNATURE_OFFSET;
    const bool table = std::memcmp(sig, MAIN_SIGNATURE, sizeof MAIN_SIGNATURE) == 0 ||
                       (std::memcmp(sig, MIRROR_SIGNATURE, sizeof MIRROR_SIGNATURE) == 0 && m_TableFound[s] == 0);
    if (!table) continue;
    if (m_DebugLevel >= 2) {
      std::snprintf(line, sizeof line, "BB-Signature found in device: %d  block: %d  index: %d", Shown(s),
                    static_cast<int>(here), i);
      m_flash_api_p->EvtLogPost(line);
    }
    for (u32 u = 0; u * 8 < 2 * D; ++u) {
      for (u32 k = 0; k < 4; ++k) {
        const u32 b = 4 * u + k;
        if (b >= D || ((page[u] >> (2 * k)) & 3u) != 0) continue;
        if (b != here) {
          m_pMasks[b] = static_cast<u8>(m_pMasks[b] | 1u << s);
          continue;
        }
        if (m_DebugLevel == 0) continue;
        const bool enable = m_DebugLevel >= 2;
        std::snprintf(line, sizeof line, "BBmark found: s:%d b:%d i:%d, %s Erase & Program for BBTABLE block.", s,
                      static_cast<int>(b), i, enable ? "Enabling" : "Disabling");
        m_flash_api_p->EvtLogPost(line);
        m_flash_api_p->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_ERASE, b, enable);
        m_flash_api_p->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b, enable);
        m_flash_api_p->BlockFlagsApply();
      }
    }
    m_TableFound[s] = here;
    m_LastTable = i;
  }
  for (int s = 0; s < MAX_SOCKET_NUM; ++s)
    if ((active & (1u << s)) && m_TableFound[s] == 0) return 1;
  return 0;
}

int BBMgr_BBM_ZIMG::BB_GetBadBlockInfo(uchar* info) {
  bool any = false;
  for (u32 found : m_TableFound) any = any || found != 0;
  if (!info || !any) return 0;
  const u32 active = LM_Phapi::ActiveDUTMaskGet();
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    if (!(active & (1u << s)) || m_TableFound[s] != 0) continue;
    char line[64];
    std::snprintf(line, sizeof line, "Fresh and Reprogram devices are mixed %x", static_cast<unsigned>(m_LastTable));
    m_flash_api_p->EvtLogPost(line);
    m_flash_api_p->MisCompare(AlgorithmTypes::READ, static_cast<u8>(1u << s), MIXED_ADDRESS, 1);
  }
  std::memcpy(info, m_pMasks, m_dev_blocks);
  return 1;
}

BBMgr_BBM_ZIMG::~BBMgr_BBM_ZIMG() {
  dbgprintf("BBMgr_BBM_ZIMG: dtor\n");
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    GiveHostBuffer(m_flash_api_p, m_pTable[s]);
    GiveHostBuffer(m_flash_api_p, m_pPage[s]);
    GiveHostBuffer(m_flash_api_p, m_pRead[s]);
    GiveHostBuffer(m_flash_api_p, m_pHead[s][0]);
    GiveHostBuffer(m_flash_api_p, m_pHead[s][1]);
  }
  GiveHostBuffer(m_flash_api_p, m_pMasks);
}

BB_SCHEME_REGISTER(BBMgr_BBM_ZIMG, 75, "BBM ZIMG", BBMgr_BBM_ZIMG::SOURCE_FILE);
