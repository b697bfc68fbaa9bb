// Scheme 163 "ADI With HiFFS System": an 8-block boot area with its own
// remapping, and a reserve of m_blk_bad_max + N blocks at the device end
// whose first N good blocks are map blocks; each map copy carries as many
// BBM map sectors as the reserve needs, one per page, with a code in the
// spare area.
#include <cstdio>
#include <cstring>
#include <vector>

#include "bbm/EccGen.h"
#include "bbm/SkipFamily.h"
#include "bbm/remap/RemapScheme.h"
#include "bbm/remap/HiffsMapSector.h"
#include "frame/LM_Phapi.h"
#include "ose.h"

using namespace skip_family;

class BBMgr_ADI_HiFFS : public RemapScheme {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_ADI_HiFFS.cpp";
  static constexpr u32 kBootBlocks = 8;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
    return new (ALIGNED_BUF_ARENA) BBMgr_ADI_HiFFS(*params);
  }
  explicit BBMgr_ADI_HiFFS(const BB_SCHEME_PARAMS& p)
      : RemapScheme(p, 0) {
    dbgprintf("BBMgr_ADI_HiFFS::ctor\n");
  }
  ~BBMgr_ADI_HiFFS() override { dbgprintf("BBMgr_ADI_HiFFS: dtor\n"); }

  void Initialize() override;
  void BlockNumTranslate(u32 logical, u32* phys) override;
  // D + N: the data blocks, then the map copies.
  u32 NumBlocksProgGet() override { return m_data_blocks + m_map_blocks; }
  u32 NumBlocksReadGet() override { return m_data_blocks + m_map_blocks; }
  u32 NumWordsProgPerPageGet(u32 block, u32 page) override;
  int PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) override;
  int BadBlocksReadNotify() override;
  void NewImageDataNotify() override {}
  // The map words and map blocks of every socket; answers 0.
  virtual int BMPBufferGenerate();

  // The boot map: logical boot block i on the i-th good block from block 0.
  void BootLoaderBlockMapGenerate();
  // Spare bytes 0-15 of a map page: FF x 8, MakeECC of the sector, FF FF FF, 00, FF.
  void SetSpareAreaValues(u8* page, u8* spare);
  // EccGen3 of 512 bytes as a 24-bit value, rotated right by 6 bits,
  // complemented, low byte first.
  static void MakeECC(const u8* data, u8* code);

  u32 m_map_blocks = 0;    // N (MAP_TABLE_NUM_BLOCKS)
  u32 m_boot_code = 0;     // B, "BootCode SizeBlock"
  u32 m_entries = 0;       // E = m_blk_bad_max + N
  u32 m_reserve_start = 0; // R = m_dev_blocks - E
  u32 m_data_blocks = 0;   // D = m_img_blocks - E
  u32 m_sectors = 0;       // S = ceil(E / 120)

 private:

  std::vector<u32> m_words[MAX_SOCKET_NUM];
  std::vector<u32> m_map_list[MAX_SOCKET_NUM];
  u32 m_boot_map[MAX_SOCKET_NUM][kBootBlocks] = {};
  std::vector<u8> m_page[MAX_SOCKET_NUM];
  std::vector<u8> m_blank;
};

void BBMgr_ADI_HiFFS::Initialize() {
  dbgprintf("BBMgr_ADI_HiFFS::Initialize\n");
  BadBlockMgr::Initialize();
  SFValueGetPrivate("HiFFS Version", &m_map_blocks, __LINE__, SOURCE_FILE);
  if (m_map_blocks == 0) m_map_blocks = 2;
  SFValueGetPrivate("BootCode SizeBlock", &m_boot_code, __LINE__, SOURCE_FILE);
  // The boot map holds 7 blocks; its eighth word is no block.
  if (m_boot_code >= kBootBlocks) {
    ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "BootCode SizeBlock exceeds the 7 boot blocks");
  }
  for (u32& n : m_usBadBlkFound) n = 0;
  if (m_mainarea_sz_bytes < hiffs::SECTOR_BYTES || m_spare_sz_bytes < 16) {
    ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, kListTooLongText);
  }

  const u64 entries = u64(m_blk_bad_max) + m_map_blocks;
  if (m_img_blocks > m_dev_blocks) ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "Image blks exceed device blks");
  if (entries > m_dev_blocks) ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "RBA area exceeds device size.");
  // The map copies follow the data blocks: the image must cover the reserve.
  if (entries > m_img_blocks) ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "Image blks below RBA area");
  m_entries = static_cast<u32>(entries);
  m_reserve_start = m_dev_blocks - m_entries;
  m_data_blocks = m_img_blocks - m_entries;
  m_sectors = (m_entries + hiffs::ENTRIES - 1) / hiffs::ENTRIES;
  if (m_sectors > m_pages_per_blk) ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, kListTooLongText);

  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    m_words[s].assign(m_entries, hiffs::ENTRY_NONE);
    m_map_list[s].assign(m_map_blocks, hiffs::ENTRY_NONE);
    for (u32& w : m_boot_map[s]) w = hiffs::ENTRY_NONE;
    m_page[s].assign(m_page_sz_bytes, 0xFF);
  }
  m_blank.assign(m_page_sz_bytes, 0xFF);

  FlashProgAPI* api = m_flash_api_p;
  for (u32 b = m_boot_code; b < kBootBlocks; ++b) api->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b, false);
  api->BlockFlagsApply();
  for (u32 b = m_reserve_start; b < m_reserve_start + m_map_blocks; ++b) {
    api->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b, true);
    api->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_ERASE, b, true);
    dbgprintf("%u block of Map Blocks sets enabled for program\n", b);
  }
  api->BlockFlagsApply();
}

u32 BBMgr_ADI_HiFFS::NumWordsProgPerPageGet(u32 block, u32) {
  if (block < m_data_blocks && m_spare_area_used == 0) return m_page_size;
  return m_page_size + m_spare_sz;
}

int BBMgr_ADI_HiFFS::BadBlocksReadNotify() {
  const int r = BadBlockMgr::BadBlocksReadNotify();
  if (r != 0) return r;
  const u32 padding = kBootBlocks - m_boot_code;
  int refused = 0;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    u32 count = 0;
    for (u32 b = 1; b < kBootBlocks; ++b) count += Listed(s, b) ? 1 : 0;
    if (count <= padding) continue;
    char text[128];
    std::snprintf(text, sizeof text,
                  "There are too many bad blocks in boot partition on the device need:%u blocks of padding on DUT%d \n",
                  padding, Shown(s));
    if (!FailSocket(m_flash_api_p, s, text)) refused = 1;
  }
  if (refused) return 1;
  BootLoaderBlockMapGenerate();
  return BMPBufferGenerate();
}

void BBMgr_ADI_HiFFS::BootLoaderBlockMapGenerate() {
  dbgprintf("BBMgr_ADI_HiFFS::BootLoaderBlockMapGenerate()\n");
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    u32 b = 0;
    for (u32 i = 0; i + 1 < kBootBlocks; ++i, ++b) {
      while (Listed(s, b)) ++b;
      m_boot_map[s][i] = b;
    }
    m_boot_map[s][kBootBlocks - 1] = hiffs::ENTRY_NONE;
  }
}

int BBMgr_ADI_HiFFS::BMPBufferGenerate() {
  dbgprintf("BBMgr_ADI_HiFFS::BMPBufferGenerate()\n");
  const u32 R = m_reserve_start;
  const u32 M = m_blk_bad_max;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    std::vector<u32>& words = m_words[s];
    words.assign(m_entries, hiffs::ENTRY_FREE);
    // The first N good reserve blocks are the map blocks.
    u32 b = R;
    for (u32 c = 0; c < m_map_blocks; ++c, ++b) {
      while (b < m_dev_blocks && Listed(s, b)) words[b++ - R] = hiffs::ENTRY_BAD;
      m_map_list[s][c] = b;
    }
    for (u32 block : m_map_list[s])
      if (block >= R && block < m_dev_blocks) words[block - R] = hiffs::ENTRY_MAP_BLOCK;

    // Replacements from the device end down; boot-area blocks have their own map.
    BadBlkTable* list = m_pBadBlkTable[s];
    const u32 n = m_usBadBlkFound[s];
    i64 t = i64(m_entries) - 1;
    u32 skipped = 0, boot = 0;
    for (u32 j = 0; j < n && list[j].BadBlkNum <= m_dev_blocks - M; ++j) {
      const u32 bad = list[j].BadBlkNum;
      if (bad < kBootBlocks) {
        ++boot;
        continue;
      }
      auto candidate = [&] { return m_dev_blocks - 1 - (j - boot) - skipped; };
      u32 c = candidate();
      for (u32 i = n; i-- > 0;) {
        if (c != list[i].BadBlkNum) continue;
        ++skipped;
        if (t >= 0) words[std::size_t(t)] = hiffs::ENTRY_BAD;
        --t;
        c = candidate();
      }
      list[j].BadBlkAux = c;
      if (bad < m_dev_blocks - M) {
        if (t >= 0) words[std::size_t(t)] = bad;
        --t;
      }
    }
  }
  return 0;
}

void BBMgr_ADI_HiFFS::BlockNumTranslate(u32 logical, u32* phys) {
  const u32 R = m_reserve_start;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    if (logical < kBootBlocks) {
      phys[s] = m_boot_map[s][logical];
      continue;
    }
    if (logical >= R && logical < R + m_map_blocks) {
      phys[s] = m_map_list[s][logical - R];
      dbgprintf("map blk = %u, translated_block_nums = %u\n", logical, phys[s]);
      continue;
    }
    phys[s] = ReplacementOr(s, logical, logical);
    if (Listed(s, logical)) dbgprintf("skt : %d bad blk = %u, translated_block_nums = %u\n", s, logical, phys[s]);
  }
}

void BBMgr_ADI_HiFFS::MakeECC(const u8* data, u8* code) { EccGen3_Rotated(data, code); }

void BBMgr_ADI_HiFFS::SetSpareAreaValues(u8* page, u8* spare) {
  std::memset(spare, 0xFF, 8);
  MakeECC(page, spare + 8);
  spare[11] = spare[12] = spare[13] = 0xFF;
  spare[14] = 0x00;
  spare[15] = 0xFF;
}

int BBMgr_ADI_HiFFS::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) {
  if (block < m_data_blocks) return BadBlockMgr::PageDataGet(block, page, mode, data, info);
  const u32 copy = block - m_data_blocks;
  if (copy >= m_map_blocks) {
    ExceptionThrow(ERR_ASSERT, __LINE__, SOURCE_FILE, "assert failed: bmp_copy < MAP_TABLE_NUM_BLOCKS && bmp_copy >= 0");
  }
  if (page >= m_pages_per_blk) ExceptionThrow(ERR_RANGE, __LINE__, SOURCE_FILE, nullptr);
  if (page >= m_sectors) {
    mode = DATA_MODE_SHARED;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = m_blank.data();
    return 0;
  }
  const u32 sequence = page + copy * m_sectors;
  dbgprintf("map blk = %u, dwSequence = %u\n", block, sequence);
  mode = DATA_MODE_PER_SOCKET;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    u8* out = m_page[s].data();
    std::memset(out, 0xFF, m_page_sz_bytes);
    u32 entries[hiffs::ENTRIES];
    for (u32 i = 0; i < hiffs::ENTRIES; ++i) {
      const u32 w = hiffs::ENTRIES * page + i;
      entries[i] = w < m_entries ? m_words[s][w] : hiffs::ENTRY_NONE;
    }
    hiffs::WriteMapSector(out, sequence, page, entries);
    SetSpareAreaValues(out, out + m_mainarea_sz_bytes);
    if (m_dev_word_size == 2 && !m_flash_api_p->ByteOrderGet(8)) BBMgr_SwapEndian(out, m_page_sz_bytes, nullptr, 16);
    data[s] = out;
  }
  return 0;
}

BB_SCHEME_REGISTER(BBMgr_ADI_HiFFS, 163, "ADI With HiFFS System", BBMgr_ADI_HiFFS::SOURCE_FILE);
