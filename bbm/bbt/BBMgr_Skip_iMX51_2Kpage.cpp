// Scheme 197 "Skip_iMX51_2Kpage": scheme 1's skipping over the whole device
// for logical blocks 0 .. D - m - 1 (m the bad-block reserve); the SMP
// partition features, given in bytes, only decide which blocks are
// programmed. The last two blocks carry each socket's flash bad-block table
// in the i.MX51 controller's layout, on page 0:
//   0..511     2 bits per block b in byte b / 4, bits 2(b mod 4), +1; 11 good, 00 bad
//   512..519   "1tbB" (block D - 2, mirror) or "Bbt0" (block D - 1, main), 01 FF FF FF
//   520..527   the 8-byte BCH parity of bytes 0..519 (bch_imx51_8byte)
//   528..2111  0xFF
// Logical blocks D - m .. D - 3 are not mapped and leave the program set; a
// socket whose data would reach block D - 2, or whose block D - 2 or D - 1 is
// bad, is failed alone.
#include <cstdio>
#include <cstring>

#include "bbm/SkipFamily.h"
#include "bbm/bbt/BinaryBch.h"
#include "frame/LM_Phapi.h"
#include "ose.h"

class BBMgr_Skip_iMX51_2Kpage : public ReserveCheckedSkip {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_Skip_iMX51_2Kpage.cpp";
  static constexpr u32 MAX_PARTITIONS = 16;
  static constexpr u32 TABLE_BYTES = 512;
  static constexpr u32 SECTOR_BYTES = 520;
  static constexpr u32 PARITY_BYTES = 8;
  static constexpr u32 TABLE_BUF_BYTES = 16896;
  static constexpr u32 UNMAPPED = 0xFFFFFFFFu;
  static constexpr const char* kEndText = "Partition End Address exceeds device size.";
  static constexpr const char* kNoMemory = "No Enough memory allocated\n";
  static constexpr const char* kCountText = "SMP Partition Number exceeds 16.";
  static constexpr const char* kTableBlockText = "Bad block table block %d is bad on DUT%d\n";

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
    return new (ALIGNED_BUF_ARENA) BBMgr_Skip_iMX51_2Kpage(*params);
  }

  explicit BBMgr_Skip_iMX51_2Kpage(const BB_SCHEME_PARAMS& p) : ReserveCheckedSkip(p, SOURCE_FILE) {
    m_MainBytes = m_dev_word_size * m_page_size;
    m_SpareBytes = m_dev_word_size * m_spare_sz;
    m_PageBytes = m_MainBytes + m_SpareBytes;
    m_BlockBytes = m_pages_per_blk * m_PageBytes;
    u32 offset = 0;
    if (m_flash_api_p && m_flash_api_p->SFValueGet("Bad Block Marker Offset", &offset)) m_bb_mark_offset = offset;
  }

  ~BBMgr_Skip_iMX51_2Kpage() override {
    dbgprintf("BBMgr_Skip_iMX51_2Kpage: dtor\n");
    for (auto& map : m_pBlockMap) skip_family::GiveHostBuffer(m_flash_api_p, map);
    for (auto& page : m_pPageBuf) skip_family::GiveHostBuffer(m_flash_api_p, page);
    skip_family::GiveHostBuffer(m_flash_api_p, m_pTableBuf);
  }

  void Initialize() override {
    BadBlockMgr::Initialize();
    ReadPartitions();
    if (m_MainBytes != 2048) {
      dbgprintf("BBM Skip_iMX51_2Kpage only support device with 2048 bytes page size.\n");
      ExceptionThrow(ERR_RANGE, __LINE__, SOURCE_FILE, nullptr);
    }
    for (auto& map : m_pBlockMap)
      if (!map) map = static_cast<u32*>(skip_family::TakeHostBuffer(*this, 4 * m_dev_blocks, __LINE__, SOURCE_FILE));
    ProgramSet();
    if (!m_pTableBuf) {
      m_pTableBuf = static_cast<u8*>(m_flash_api_p->MemBufGet(TABLE_BUF_BYTES));
      if (!m_pTableBuf) ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, kNoMemory);
      std::memset(m_pTableBuf, 0xFF, TABLE_BUF_BYTES);
    }
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
      InitTablePage(TablePage(s, false), "1tbB");
      InitTablePage(TablePage(s, true), "Bbt0");
    }
    for (auto& page : m_pPageBuf) {
      if (!page) page = static_cast<u8*>(m_flash_api_p->MemBufGet(m_PageBytes));
      if (!page) ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, kNoMemory);
    }
  }

  u32 NumBlocksProgGet() override { return m_dev_blocks; }
  u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }

  void BlockNumTranslate(u32 logical, u32* out) override {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
      out[s] = (m_pBlockMap[s] && logical < m_dev_blocks) ? m_pBlockMap[s][logical] : UNMAPPED;
  }
  using ReserveCheckedSkip::BlockNumTranslate;

  // The shared checks; the sockets that cannot carry the data and the tables
  // are failed; the maps and both table pages of every socket.
  int BadBlocksReadNotify() override {
    int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0) return result;
    const u32 data = DataBlocks();
    if (data > 0) result = FailSocketsReaching(data - 1, m_dev_blocks - 2);
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
      const u32 bad = m_dev_blocks >= 2 ? BadIn(s, m_dev_blocks - 2) + BadIn(s, m_dev_blocks - 1) : 0;
      if (bad == 0 || (m_unfit & (1u << s)) || !skip_family::SocketEnabled(m_flash_api_p, s)) continue;
      m_unfit |= static_cast<u8>(1u << s);
      char text[96];
      const u32 table = BadIn(s, m_dev_blocks - 1) ? m_dev_blocks - 1 : m_dev_blocks - 2;
      std::snprintf(text, sizeof text, kTableBlockText, static_cast<int>(table), skip_family::Shown(s));
      if (!skip_family::FailSocket(m_flash_api_p, s, text)) result = 1;
    }
    u32 phys[MAX_SOCKET_NUM];
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
      for (u32 b = 0; b < m_dev_blocks; ++b) m_pBlockMap[s][b] = UNMAPPED;
    for (u32 l = 0; l < data; ++l) {
      BBMgr_Skip::BlockNumTranslate(l, phys, 0);
      for (int s = 0; s < MAX_SOCKET_NUM; ++s) m_pBlockMap[s][l] = phys[s];
    }
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
      // The table blocks at their own block numbers.
      for (u32 b = m_dev_blocks >= 2 ? m_dev_blocks - 2 : 0; b < m_dev_blocks; ++b) m_pBlockMap[s][b] = b;
      BuildTables(s);
    }
    return result;
  }

  int PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) override {
    const int r = BadBlockMgr::PageDataGet(block, page, mode, data, info);
    mode = DATA_MODE_SHARED;
    if (page != 0 || block + 2 < m_dev_blocks || block >= m_dev_blocks || !m_pTableBuf) return r;
    mode = DATA_MODE_PER_SOCKET;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = TablePage(s, block == m_dev_blocks - 1);
    return r;
  }

  // Byte and keep-mask of block b's two bits in the table.
  static void ParseBlockNum(u32 block, u32& byte, u32& mask) {
    static constexpr u32 kMasks[4] = {0xFC, 0xF3, 0xCF, 0x3F};
    byte = block / 4;
    mask = kMasks[block % 4];
  }

  u32 m_MainBytes = 0, m_SpareBytes = 0, m_PageBytes = 0, m_BlockBytes = 0;
  u32* m_pBlockMap[4] = {};
  u32 m_NumPartitions = 0;
  u32 m_PartStart[MAX_PARTITIONS] = {}, m_PartEnd[MAX_PARTITIONS] = {};
  u32 m_PartLength[MAX_PARTITIONS] = {}, m_PartSize[MAX_PARTITIONS] = {};
  u8* m_pPageBuf[4] = {};
  u8* m_pTableBuf = nullptr;

 private:
  u32 DataBlocks() const { return m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0; }

  u8* TablePage(int s, bool main) const { return m_pTableBuf + 4224 * s + (main ? m_PageBytes : 0); }

  u32 BadIn(int s, u32 block) const {
    for (u32 k = 0; m_pBadBlkTable[s] && k < m_usBadBlkFound[s] && k <= m_blk_bad_max; ++k)
      if (m_pBadBlkTable[s][k].BadBlkNum == block) return 1;
    return 0;
  }

  // The byte features of every partition in blocks.
  void ReadPartitions() {
    SFValueGetPrivate("SMP Partition Number", &m_NumPartitions, __LINE__, SOURCE_FILE);
    if (m_NumPartitions > MAX_PARTITIONS) ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, kCountText);
    const u64 unit = u64(m_pages_per_blk) * m_MainBytes;
    for (u32 n = 0; n < m_NumPartitions; ++n) {
      char name[48];
      u32 start = 0, end = 0, length = 0;
      std::snprintf(name, sizeof name, "SMP Partition %u Start", n + 1);
      SFValueGetPrivate(name, &start, __LINE__, SOURCE_FILE);
      std::snprintf(name, sizeof name, "SMP Partition %u End", n + 1);
      SFValueGetPrivate(name, &end, __LINE__, SOURCE_FILE);
      std::snprintf(name, sizeof name, "SMP Partition %u Length", n + 1);
      SFValueGetPrivate(name, &length, __LINE__, SOURCE_FILE);
      if (unit == 0) {
        m_PartStart[n] = m_PartEnd[n] = m_PartLength[n] = UNMAPPED;
      } else {
        m_PartStart[n] = static_cast<u32>(start / unit);
        m_PartEnd[n] = static_cast<u32>((u64(end) + 1) / unit) - 1;
        m_PartLength[n] = static_cast<u32>((u64(length) + unit - 1) / unit);
      }
      m_PartSize[n] = m_PartEnd[n] - m_PartStart[n] + 1;
      if (m_PartEnd[n] > m_dev_blocks && m_PartEnd[n] != UNMAPPED)
        ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, kEndText);
    }
  }

  // Each partition's data blocks in, its spare blocks out; after the last
  // End only the two table blocks stay; the unmapped blocks below them out.
  void ProgramSet() {
    FlashProgAPI* api = m_flash_api_p;
    const auto set = [&](u64 b, bool on) {
      if (b < m_dev_blocks) api->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, static_cast<u32>(b), on);
    };
    for (u32 n = 0; n < m_NumPartitions; ++n) {
      const u64 start = m_PartStart[n];
      for (u64 b = start; b < start + m_PartLength[n]; ++b) set(b, true);
      for (u64 b = start + m_PartLength[n]; b <= m_PartEnd[n] && b < m_dev_blocks; ++b) set(b, false);
    }
    if (m_NumPartitions > 0) {
      for (u64 b = u64(m_PartEnd[m_NumPartitions - 1]) + 1; b < m_dev_blocks; ++b) set(b, b + 2 >= m_dev_blocks);
    }
    for (u64 b = DataBlocks(); b + 2 < m_dev_blocks; ++b) set(b, false);
    api->BlockFlagsApply();
  }

  void InitTablePage(u8* page, const char* marker) {
    std::memset(page, 0xFF, m_PageBytes);
    std::memcpy(page + TABLE_BYTES, marker, 4);
    page[TABLE_BYTES + 4] = 0x01;
    bch_imx51_8byte(page, page + SECTOR_BYTES);
  }

  void BuildTables(int s) {
    for (const bool main : {false, true}) {
      u8* page = TablePage(s, main);
      std::memset(page, 0xFF, TABLE_BYTES);
      for (u32 k = 0; m_pBadBlkTable[s] && k < m_usBadBlkFound[s] && k <= m_blk_bad_max; ++k) {
        u32 byte = 0, mask = 0;
        ParseBlockNum(m_pBadBlkTable[s][k].BadBlkNum, byte, mask);
        if (byte < TABLE_BYTES) page[byte] = static_cast<u8>(page[byte] & mask);
      }
      bch_imx51_8byte(page, page + SECTOR_BYTES);
    }
  }
};

BB_SCHEME_REGISTER(BBMgr_Skip_iMX51_2Kpage, 197, "Skip_iMX51_2Kpage", BBMgr_Skip_iMX51_2Kpage::SOURCE_FILE);
