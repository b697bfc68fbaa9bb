// Scheme 183 "Skip in Partitions with Table": the device used in block pairs,
// bad pairs skipped inside two partitions; the first eight blocks of the
// second partition carry per-socket tables (the socket's physical blocks and
// block counts patched into the image's pages) with a 13-byte BCH code per
// sector for the target's boot code.
#include <cstdio>
#include <cstring>

#include "bbm/BadBlockMgr.h"
#include "bbm/SkipFamily.h"
#include "bbm/bbt/BinaryBch.h"
#include "frame/LM_Phapi.h"
#include "ose.h"

using namespace skip_family;

namespace {

class BBMgr_Skip_Partition_Table : public BadBlockMgr {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_Skip_Partition_Table.cpp";
  static constexpr u32 UNMAPPED = 0xFFFFFFFFu;
  static constexpr u32 TABLE_BLOCKS = 8;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
    return new (ALIGNED_BUF_ARENA) BBMgr_Skip_Partition_Table(*params);
  }

  explicit BBMgr_Skip_Partition_Table(const BB_SCHEME_PARAMS& p)
      : BadBlockMgr(p, 0) {}
  ~BBMgr_Skip_Partition_Table() override {
    dbgprintf("BBMgr_Skip_Partition_Table: dtor\n");
    for (auto& map : m_pBlockMap) GiveHostBuffer(m_flash_api_p, map);
    for (auto& buf : m_pPageBuf) GiveHostBuffer(m_flash_api_p, buf);
  }

  void Initialize() override;
  void BlockNumTranslate(u32 logical, u32* out) override;
  // min(m_img_blocks, m_dev_blocks - m_FreeBlockNum).
  u32 NumBlocksProgGet() override;
  u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
  // Table blocks: each socket's patched copy of the image page (mode 1).
  int PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) override;
  // The base checks, the maps, then each socket's lost and available blocks.
  int BadBlocksReadNotify() override;

  u32 m_dwDevPartitionSt[2] = {0, 64};
  u32 m_dwDevPartitionLen[2] = {0, 3776};
  u32 m_DataStartBlock = 112;
  u32 m_FreeBlockNum = 208;
  u32* m_pBlockMap[4] = {};
  uchar* m_pPageBuf[4] = {};
  u32 m_AvailBlocks[4] = {};
  u32 m_LostBlocks[4] = {};

 private:
  // All four maps; 1 when a socket failure left no socket.
  int MapBlocks();
  void MapPairs(int s, u32 start, u32 end);
  // The socket's physical block of logical l; UNMAPPED outside the map.
  u32 Phys(int s, u64 l) const;
  void PatchTablePage(int s, u32 block, u32 page, uchar* buf) const;
  u32 BadCount(int s) const { return m_usBadBlkFound[s] < m_blk_bad_max ? m_usBadBlkFound[s] : m_blk_bad_max; }
  u32 Bad(int s, u32 k) const { return m_pBadBlkTable[s][k].BadBlkNum; }

  // A field: the low 16 bits of the value, little-endian, then two zero bytes.
  static void UpdateInfo(uchar* field, u32 value) {
    field[0] = static_cast<uchar>(value);
    field[1] = static_cast<uchar>(value >> 8);
    field[2] = 0;
    field[3] = 0;
  }
  // The sector's 13-byte code at spare 16k + 3: pair-swapped sector, then
  // spare bytes 16k + 2, + 1, + 0.
  void Ecc_13B_BCH(uchar* page, u32 k) const;
};

void BBMgr_Skip_Partition_Table::Initialize() {
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    if (!m_pPageBuf[s]) m_pPageBuf[s] = static_cast<uchar*>(TakeHostBuffer(*this, m_page_sz_bytes, __LINE__, SOURCE_FILE));
    if (!m_pBlockMap[s]) {
      m_pBlockMap[s] = static_cast<u32*>(TakeHostBuffer(*this, 4 * m_dev_blocks, __LINE__, SOURCE_FILE));
      for (u32 b = 0; b < m_dev_blocks; ++b) m_pBlockMap[s][b] = UNMAPPED;
    }
  }
  m_dwDevPartitionSt[0] = 0;
  m_dwDevPartitionLen[0] = 0;
  m_dwDevPartitionSt[1] = 64;
  m_dwDevPartitionLen[1] = 3776;
  m_DataStartBlock = 112;
  m_FreeBlockNum = 208;
  m_flash_api_p->SFValueGet("SPWT:Table Partition Start Block", &m_dwDevPartitionSt[1]);
  m_flash_api_p->SFValueGet("SPWT:Table Partition Block Number", &m_dwDevPartitionLen[1]);
  m_flash_api_p->SFValueGet("SPWT:Data Partition Start Block", &m_DataStartBlock);
  m_flash_api_p->SFValueGet("SPWT:Free Block Numer", &m_FreeBlockNum);
  for (int i = 0; i < 2; ++i) {
    char line[120];
    std::snprintf(line, sizeof line,
                  "Partition %d nStart Block = 0x%x, Length = 0x%x, Free Block Num = 0x%X, Data Start block = 0x%X\n",
                  i, m_dwDevPartitionSt[i], m_dwDevPartitionLen[i], m_FreeBlockNum, m_DataStartBlock);
    m_flash_api_p->EvtLogPost(line);
  }
  // The table partition must lie on the device, start a pair and leave room
  // for its eight table blocks inside the mapped logical space.
  const u32 s1 = m_dwDevPartitionSt[1];
  if (u64(s1) + m_dwDevPartitionLen[1] > m_dev_blocks)
    ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "Table partition exceeds device size.");
  if (s1 % 2 != 0) ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "Table partition must start on an even block.");
  if (m_FreeBlockNum >= m_dev_blocks || m_dev_blocks - m_FreeBlockNum <= u64(s1) + TABLE_BLOCKS)
    ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "Free Block Number leaves no room for the table blocks.");
  for (u32 b = m_dwDevPartitionSt[0] + m_dwDevPartitionLen[0]; b < s1; ++b)
    m_flash_api_p->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b, false);
  m_flash_api_p->BlockFlagsApply();
  BadBlockMgr::Initialize();
}

u32 BBMgr_Skip_Partition_Table::NumBlocksProgGet() {
  const u32 avail = m_dev_blocks - m_FreeBlockNum;
  return m_img_blocks < avail ? m_img_blocks : avail;
}

u32 BBMgr_Skip_Partition_Table::Phys(int s, u64 l) const {
  return m_pBlockMap[s] && l < m_dev_blocks ? m_pBlockMap[s][l] : UNMAPPED;
}

void BBMgr_Skip_Partition_Table::BlockNumTranslate(u32 logical, u32* out) {
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) out[s] = Phys(s, logical);
}

void BBMgr_Skip_Partition_Table::MapPairs(int s, u32 start, u32 end) {
  u32* map = m_pBlockMap[s];
  const u32 n = BadCount(s);
  u32 k = 0;
  u64 p = start;
  auto store = [&](u64 l, u64 v) {
    if (l < m_dev_blocks) map[l] = v < m_dev_blocks ? static_cast<u32>(v) : UNMAPPED;
  };
  for (u64 l = start; l < end; l += 2, p += 2) {
    // Bad blocks below the pair are passed; one in the pair skips it.
    while (k < n && Bad(s, k) <= p + 1) {
      if (Bad(s, k) == p || Bad(s, k) == p + 1) p += 2;
      ++k;
    }
    store(l, p);
    store(l + 1, p + 1);
  }
}

int BBMgr_Skip_Partition_Table::MapBlocks() {
  int result = 0;
  const u32 s1 = m_dwDevPartitionSt[1];
  const u32 end1 = m_dev_blocks - m_FreeBlockNum;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    for (u32 b = 0; b < m_dev_blocks; ++b) m_pBlockMap[s][b] = UNMAPPED;
    MapPairs(s, m_dwDevPartitionSt[0], s1);
    MapPairs(s, s1, end1);
    if (m_dwDevPartitionLen[1] == 0) continue;
    // The table partition's last block and the last logical block must
    // both lie on the device.
    const u64 last = u64(s1) + m_dwDevPartitionLen[1] - 1;
    const u32 phys = Phys(s, last);
    if (phys < m_dev_blocks && Phys(s, end1 - 1) < m_dev_blocks) continue;
    dbgprintf("endBlock = %d, m_dev_blocks = %d, map = %d\n", static_cast<int>(last), static_cast<int>(m_dev_blocks),
              static_cast<int>(phys));
    dbgprintf("m_dwDevPartitionSt[i] + m_dwDevPartitionLen[i] = %d\n", static_cast<int>(last + 1));
    char line[80];
    std::snprintf(line, sizeof line, "Not enough blocks in partition %d on DUT%d \n", 1, Shown(s));
    if (!FailSocket(m_flash_api_p, s, line)) result = 1;
  }
  return result;
}

int BBMgr_Skip_Partition_Table::BadBlocksReadNotify() {
  int result = BadBlockMgr::BadBlocksReadNotify();
  if (result != 0) return result;
  result = MapBlocks();
  const u32 s1 = m_dwDevPartitionSt[1];
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    const u32 n = BadCount(s);
    u32 lost = 0;
    for (u32 k = 0; k < n; ++k) {
      const u32 b = Bad(s, k);
      if (b < s1) continue;
      lost += 2;
      // The pair's second block lost nothing more.
      if (b % 2 == 0 && k + 1 < n && Bad(s, k + 1) == b + 1) ++k;
    }
    m_LostBlocks[s] = lost;
    m_AvailBlocks[s] = m_dev_blocks - s1 - lost;
  }
  return result;
}

void BBMgr_Skip_Partition_Table::Ecc_13B_BCH(uchar* page, u32 k) const {
  uchar message[515];
  const uchar* sector = page + 512 * k;
  for (u32 j = 0; j < 512; j += 2) {
    message[j] = sector[j + 1];
    message[j + 1] = sector[j];
  }
  uchar* spare = page + m_mainarea_sz_bytes + 16 * k;
  message[512] = spare[2];
  message[513] = spare[1];
  message[514] = spare[0];
  bch_m13_t8_lsb_le(message, sizeof message, spare + 3);
}

void BBMgr_Skip_Partition_Table::PatchTablePage(int s, u32 block, u32 page, uchar* buf) const {
  const u32 e = m_dwDevPartitionSt[1];
  const u64 g = page / 2;
  const u64 pair = (block - e) / 2;
  auto data_block = [&](u32 i) { return m_DataStartBlock + 16 * (g + pair * m_pages_per_blk / 2) + 2 * i; };
  auto field = [&](u32 offset, u64 logical) {
    if (offset + 4 <= m_mainarea_sz_bytes) UpdateInfo(buf + offset, Phys(s, logical));
  };
  if (page % 2 == 0) {
    for (u32 i = 0; i < 24; ++i) field(12 + 4 * i, 64 + 2 * i);
    for (u32 i = 0; i < 8; ++i) field(1208 + 4 * i, data_block(i));
    field(1804, 2 * (block / 2));
    if (m_mainarea_sz_bytes >= 4096) {
      UpdateInfo(buf + 3284, m_AvailBlocks[s]);
      UpdateInfo(buf + 3288, m_LostBlocks[s]);
    }
  } else {
    for (u32 i = 0; i < 8; ++i) field(16 + 4 * i, data_block(i));
  }
  static constexpr u32 kEvenSectors[] = {0, 2, 3, 6};
  for (u32 k : kEvenSectors) {
    if (page % 2 != 0 && k != 0) break;
    if (512 * (k + 1) <= m_mainarea_sz_bytes && 16 * (k + 1) <= m_spare_sz_bytes) Ecc_13B_BCH(buf, k);
  }
}

int BBMgr_Skip_Partition_Table::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data,
                                            ImagePageInfo& info) {
  const int result = BadBlockMgr::PageDataGet(block, page, mode, data, info);
  const u32 e = m_dwDevPartitionSt[1];
  if (block < e || block >= u64(e) + TABLE_BLOCKS) return result;
  const uchar* image = data[0];
  mode = DATA_MODE_PER_SOCKET;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    std::memcpy(m_pPageBuf[s], image, m_page_sz_bytes);
    PatchTablePage(s, block, page, m_pPageBuf[s]);
    data[s] = m_pPageBuf[s];
  }
  return result;
}

}  // namespace

BB_SCHEME_REGISTER(BBMgr_Skip_Partition_Table, 183, "Skip in Partitions with Table", "BBMgr_Skip_Partition_Table.cpp");
