// Scheme 118 "Pantech Bad Block Management".
#include "bbm/fsimage/BBMgr_PantechH9_Skip.h"

#include <cstdio>
#include <cstring>

#include "AlgorithmTypes.h"
#include "bbm/SkipFamily.h"
#include "bbm/bbt/Gf1024Rs.h"
#include "frame/LM_Phapi.h"
#include "ose.h"

using namespace skip_family;

const char* const BBMgr_PantechH9_Skip::m_sBootDMSSSize = "Pantech_Skip: Boot and DMSS Size (in blocks)";
const char* const BBMgr_PantechH9_Skip::m_sData1Size = "Pantech_Skip: Data 1 Size (in blocks)";
const char* const BBMgr_PantechH9_Skip::m_sData2Size = "Pantech_Skip: Data 2 Size (in blocks)";

namespace {

constexpr char SYS_NAME[] = "OKNFS_SYS_FAT_100S";  // stored with its 00
constexpr char RECORD_TAG[] = "OKNFS1S0";          // stored without
constexpr u32 RECORD = 0x0A00, RECORD_STEP = 0x800, RECORD_CLOSE = 0x11F8;
constexpr u32 DRIVE = 0x0210, DRIVE_STEP = 0xA4;
constexpr u32 DRIVE_VALUES[3][3] = {{0x00010001, 16, 6128}, {0x00010001, 6144, 10240}, {0x00010001, 16384, 16384}};
constexpr u32 MOVED = 2000;  // page bytes 2000-2003 of pages 0 and 1 go to sector 0

u8 reverse8(u8 b) {
  u8 r = 0;
  for (int i = 0; i < 8; ++i) r = static_cast<u8>(r | ((b >> i) & 1u) << (7 - i));
  return r;
}

}  // namespace

BadBlockMgr* BBMgr_PantechH9_Skip::Construct(BB_SCHEME_PARAMS* params) {
  return new (ALIGNED_BUF_ARENA) BBMgr_PantechH9_Skip(*params);
}

void BBMgr_PantechH9_Skip::Initialize() {
  if (m_dev_blocks != DEVICE_BLOCKS || m_pages_per_blk < SYSTEM_PAGES || m_mainarea_sz_bytes != 2048 ||
      m_spare_sz_bytes != 64)
    ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "Pantech layout needs 2048 blocks of 2048 + 64-byte pages");
  SFValueGetPrivate(m_sBootDMSSSize, &m_Boot, __LINE__, SOURCE_FILE);
  SFValueGetPrivate(m_sData1Size, &m_Data1, __LINE__, SOURCE_FILE);
  SFValueGetPrivate(m_sData2Size, &m_Data2, __LINE__, SOURCE_FILE);
  if (m_Boot > 384) ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "Too many bytes in Boot and DMSS Code");
  // Logical block 0 carries the system block.
  if (m_Boot == 0) ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "Boot and DMSS Size must be at least 1 block");
  if (m_Data1 > 640) ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "Data 1 Size too large");
  if (m_Data2 > 1023) ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "Data 2 Size too large");
  if (m_blk_bad_max > RECORD_ENTRIES)
    ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "Pantech drive records hold at most 507 bad blocks");
  m_Area1Start = 384;
  m_Area2Start = 1024;
  m_AreaEnd = 2047;
  for (auto& map : m_pBlockMap)
    if (!map) map = static_cast<u32*>(TakeHostBuffer(*this, 4 * m_dev_blocks, __LINE__, SOURCE_FILE));

  FlashProgAPI* api = m_flash_api_p;
  for (u32 b = m_Boot; b < m_Area1Start; ++b) api->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b, false);
  for (u32 b = m_Area1Start + m_Data1; b < m_Area2Start; ++b)
    api->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b, false);
  for (u32 b = m_Area2Start + m_Data2; b < m_AreaEnd; ++b)
    api->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b, false);
  api->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, 0, true);
  api->BlockFlagsApply();

  BadBlockMgr::Initialize();
  dbgprintf("Initialize Function Out\n");
}

u32 BBMgr_PantechH9_Skip::NumBlocksProgGet() {
  const u32 limit = m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0;
  return m_img_blocks < limit ? m_img_blocks : limit;
}

void BBMgr_PantechH9_Skip::BlockNumTranslate(u32 logical, u32* out) {
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    out[s] = m_pBlockMap[s] && logical < m_dev_blocks ? m_pBlockMap[s][logical] : PADDING;
    // A failed socket has no map to translate through.
    if (out[s] == PADDING && SocketEnabled(m_flash_api_p, s))
      ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "A bad block (unused) padding sector is being translated.");
  }
}

u32 BBMgr_PantechH9_Skip::getLogicalPartion(u32 block) const {
  return block < m_Area1Start ? 0 : block < m_Area2Start ? 1 : 2;
}

bool BBMgr_PantechH9_Skip::Fail(int s, const char* text) { return FailSocket(m_flash_api_p, s, text); }

// ---- power-up ------------------------------------------------------------------

int BBMgr_PantechH9_Skip::BadBlocksReadNotify() {
  if (BadBlockMgr::BadBlocksReadNotify() != 0) return 1;
  bool left = true;
  for (int s = 0; s < MAX_SOCKET_NUM && left; ++s) {
    if (m_usBadBlkFound[s] <= m_blk_bad_max) continue;
    char line[96];
    std::snprintf(line, sizeof line, "Reserved block array too small, need:%d blocks on DUT%d \n",
                  static_cast<int>(m_usBadBlkFound[s]), Shown(s));
    left = Fail(s, line);
  }
  if (!left) return 1;
  // The system blocks of all four sockets, refused ones included.
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    init_system_block(s);
    fill_h9_system_parameters(s);
    const bool mapped = MapBlocks(s);
    gen_nand_system_block_image(s);
    if (!mapped && SocketEnabled(m_flash_api_p, s) && !Fail(s, "Device Block in block map exceeds device FS start."))
      left = false;
  }
  return left ? 0 : 1;
}

void BBMgr_PantechH9_Skip::init_system_block(int s) {
  if (!m_pSystem[s]) m_pSystem[s] = static_cast<u8*>(TakeHostBuffer(*this, SYSTEM_BYTES, __LINE__, SOURCE_FILE));
  if (!m_pPages[s])
    m_pPages[s] = static_cast<u8*>(TakeHostBuffer(*this, SYSTEM_PAGES * m_page_sz_bytes, __LINE__, SOURCE_FILE));
  std::memset(m_pSystem[s], 0xFF, SYSTEM_BYTES);
  std::memset(m_pPages[s], 0xFF, SYSTEM_PAGES * m_page_sz_bytes);
}

void BBMgr_PantechH9_Skip::fill_h9_system_parameters(int s) {
  u8* img = m_pSystem[s];
  std::memcpy(img, SYS_NAME, sizeof SYS_NAME);
  std::memcpy(img + 0x3E00, SYS_NAME, sizeof SYS_NAME);
  PutLe32(img + 0x200, 3);
  PutLe32(img + 0x204, 13);
  PutLe32(img + 0x208, 11);
  for (u32 m = 0; m < 3; ++m) {
    for (u32 v = 0; v < 3; ++v) PutLe32(img + DRIVE + DRIVE_STEP * m + 4 * v, DRIVE_VALUES[m][v]);
    std::memcpy(img + RECORD + RECORD_STEP * m, RECORD_TAG, 8);
    PutLe32(img + RECORD + RECORD_STEP * m + 8, 0);
    std::memcpy(img + RECORD_CLOSE + RECORD_STEP * m, RECORD_TAG, 8);
  }
}

bool BBMgr_PantechH9_Skip::add_bad_block(int s, u32 drive, u32 block) {
  dbgprintf("add_bad_block drive = %d, bad_block = %d\n", static_cast<int>(drive), static_cast<int>(block));
  u8* record = m_pSystem[s] + RECORD + RECORD_STEP * drive;
  const u32 count = GetLe32(record + 8);
  // The record holds 507 entries before its closing tag.
  if (count >= RECORD_ENTRIES) return false;
  PutLe32(record + 12 + 4 * count, block * 16);
  PutLe32(record + 8, count + 1);
  return true;
}

bool BBMgr_PantechH9_Skip::MapBlocks(int s) {
  dbgprintf("MapBlocks Function In Socket Count = %d\n", s);
  u32* map = m_pBlockMap[s];
  for (u32 b = 0; b < m_dev_blocks; ++b) map[b] = PADDING;
  u32 k = 0;  // next list entry
  const u32 n = m_usBadBlkFound[s];
  const BadBlkTable* list = m_pBadBlkTable[s];
  // One area: logical first .. first + count - 1 from physical `first`, up to `bound`.
  const auto area = [&](u32 first, u32 count, u32 bound) {
    u32 p = first;
    while (k < n && list[k].BadBlkNum < first) ++k;
    for (u32 l = first; l < first + count; ++l) {
      while (k < n && list[k].BadBlkNum == p) {
        if (!add_bad_block(s, getLogicalPartion(p), p)) return false;
        ++p;
        ++k;
      }
      if (p >= bound) return false;
      map[l] = p++;
    }
    return p <= bound;
  };
  const u32 top = NumBlocksProgGet();
  const bool ok = area(0, m_Boot, m_Area1Start) && area(m_Area1Start, m_Data1, m_Area2Start) &&
                  area(m_Area2Start, top > m_Area2Start ? top - m_Area2Start : 0, m_dev_blocks);
  if (!ok) {
    // A socket that cannot be laid out keeps no half-built map.
    for (u32 b = 0; b < m_dev_blocks; ++b) map[b] = PADDING;
  }
  return ok;
}

void BBMgr_PantechH9_Skip::gen_nand_system_block_image(int s) {
  u8 message[520];
  for (u32 i = 0; i < SYSTEM_PAGES; ++i) {
    const u8* page = m_pSystem[s] + 2048 * i;
    for (u32 k = 0; k < 4; ++k) {
      std::memcpy(message, page + 512 * k, 512);
      std::memset(message + 512, 0xFF, 8);
      if (i < 2 && k == 0) std::memcpy(message + 512, page + MOVED, 4);
      if (i < 2 && k == 3) std::memset(message + 464, 0xFF, 4);
      shm_gen_ecc520(message, m_pPages[s] + i * m_page_sz_bytes + SECTOR_BYTES * k);
    }
  }
}

void BBMgr_PantechH9_Skip::shm_gen_ecc520(const uchar* message, uchar* sector) {
  for (u32 g = 0; g < 520; g += 4)
    for (u32 b = 0; b < 4; ++b) sector[g + b] = message[g + 3 - b];
  ecc_gen_ecc(sector, sector + 520);
}

void BBMgr_PantechH9_Skip::ecc_gen_ecc(const uchar* stored, uchar* parity) {
  u16 symbols[520];
  for (u32 i = 0; i < 520; ++i) symbols[i] = static_cast<u16>(reverse8(stored[i]) << 2);
  u16 r[6];
  Gf1024RsParity(symbols, 520, 0, 6, r);
  u64 stream = 0;  // four 0 bits, then each symbol from its bit 0
  for (u16 sym : r)
    for (int b = 0; b < 10; ++b) stream = stream << 1 | ((sym >> b) & 1u);
  for (int i = 0; i < 8; ++i) parity[i] = static_cast<uchar>(stream >> (56 - 8 * i));
}

int BBMgr_PantechH9_Skip::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) {
  dbgprintf("PageDataGet Function Out BlockNum = %d, PageNum = %d\n", static_cast<int>(block), static_cast<int>(page));
  const int r = BadBlockMgr::PageDataGet(block, page, mode, data, info);
  if (block != 0 || page >= SYSTEM_PAGES) return r;
  mode = DATA_MODE_PER_SOCKET;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    data[s] = m_pPages[s] ? m_pPages[s] + page * m_page_sz_bytes : nullptr;
    if (!data[s]) continue;
    dbgprintf("\n\n\n SKT num = %d\n\n", s);
    for (u32 i = 0; i < m_page_sz_bytes; i += 16) {
      char line[16 * 3 + 16];
      int at = std::snprintf(line, sizeof line, "%08X :", static_cast<unsigned>(i));
      for (u32 j = i; j < i + 16 && j < m_page_sz_bytes; ++j)
        at += std::snprintf(line + at, sizeof line - static_cast<std::size_t>(at), "%02X ", data[s][j]);
      dbgprintf("%s\n", line);
    }
  }
  return r;
}

BBMgr_PantechH9_Skip::~BBMgr_PantechH9_Skip() {
  dbgprintf("BBMgr_PantechH9_Skip: dtor\n");
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    GiveHostBuffer(m_flash_api_p, m_pSystem[s]);
    GiveHostBuffer(m_flash_api_p, m_pPages[s]);
    GiveHostBuffer(m_flash_api_p, m_pBlockMap[s]);
  }
}

BB_SCHEME_REGISTER(BBMgr_PantechH9_Skip, 118, "Pantech Bad Block Management", BBMgr_PantechH9_Skip::SOURCE_FILE);
