// Scheme 237 "Skip MPF BTSS": QMP partitions that skip bad blocks, and in the
// first four pages of block 0, per socket, the socket's bad-block list for the
// target's boot loader: three copies of a BTSS list record (pages 0-2) and a
// STAT record (page 3), each sector protected by a t = 8 BCH code in the spare
// area. The pages are built in the host's work space at every power-up.
#include <cstdio>
#include <cstring>
#include <new>

#include "bbm/bbt/BinaryBch.h"
#include "bbm/partition/QmpPartitions.h"
#include "frame/LM_Phapi.h"
#include "ose.h"

class BBMgr_MPF_BTTS : public QmpPartitions {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_Skip_MPF_BTSS.cpp";
  static const QmpForm kForm;
  static constexpr u32 LIST_PAGES = 3;  // pages 0-2 of block 0; page 3 is the STAT page
  static constexpr u16 CRC_POLY = 0x8005;
  static constexpr u16 CRC_INIT = 0x4F4E;
  static constexpr u32 STAT_CRC = 2020;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return new (ALIGNED_BUF_ARENA) BBMgr_MPF_BTTS(*params); }

  explicit BBMgr_MPF_BTTS(const BB_SCHEME_PARAMS& p)
      : QmpPartitions(p, kForm),
        m_MainBytes(m_mainarea_sz_bytes),
        m_SpareBytes(m_spare_sz_bytes),
        m_PageBytes(m_MainBytes + m_SpareBytes),
        m_BlockBytes(m_pages_per_blk * m_PageBytes) {}

  ~BBMgr_MPF_BTTS() override { dbgprintf("BBMgr_MPF_BTTS: dtor\n"); }

  void Initialize() override {
    // The STAT record and four 512-byte sectors need a 2,048-byte main area;
    // the list record must hold the whole bad-block list.
    if (m_MainBytes < 2048 || m_SpareBytes < 4 + 14 * 4 || m_blk_bad_max + 1 > (m_MainBytes - 8) / 2)
      Fail(ERR_CONFIG, __LINE__, "BTSS records need a 2048-byte page and a bad block list that fits one page.");
    QmpPartitions::Initialize();
    // Block 0 carries the records whatever the partitions say.
    m_flash_api_p->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, 0, true);
    m_flash_api_p->BlockFlagsApply();
    void* base = nullptr;
    m_WorkspaceSize = m_flash_api_p->WorkspaceGet(&base);
    m_pWorkspace = static_cast<uchar*>(base);
    if (m_WorkspaceSize < 8 * m_PageBytes || !m_pWorkspace)
      Fail(ERR_DATABASE, __LINE__, "Work Space not large enough, check Database !!!");
  }

  int BadBlocksReadNotify() override {
    const int result = QmpPartitions::BadBlocksReadNotify();
    SetWorkSpace_FF();
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
      WriteListRecord(s);
      WriteStatRecord(s);
      CalcECC(ListPage(s), ListPage(s) + m_MainBytes);
      CalcECC(StatPage(s), StatPage(s) + m_MainBytes);
    }
    return result;
  }

  int PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) override {
    if (block != 0 || page > LIST_PAGES) return BadBlockMgr::PageDataGet(block, page, mode, data, info);
    mode = DATA_MODE_PER_SOCKET;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = page < LIST_PAGES ? ListPage(s) : StatPage(s);
    return 0;
  }

  // CRC-16 over 0x8005 from 0x4F4E, most significant bit first.
  static u16 Crc16(const uchar* data, u32 length) {
    u16 crc = CRC_INIT;
    for (u32 i = 0; i < length; ++i) {
      crc = static_cast<u16>(crc ^ (data[i] << 8));
      for (int b = 0; b < 8; ++b) crc = static_cast<u16>(crc & 0x8000 ? (crc << 1) ^ CRC_POLY : crc << 1);
    }
    return crc;
  }
  // The CRC with its two bytes swapped (the order the records store it in).
  static u16 CalcCRC(const uchar* data, u32 length) {
    const u16 crc = Crc16(data, length);
    return static_cast<u16>((crc >> 8) | (crc << 8));
  }

  // The four sector parities of a page into spare + 4 + 14s.
  static void CalcECC(const uchar* page, uchar* spare) {
    for (u32 s = 0; s < 4; ++s) Compute512_ECC_TYPE_18(page + 512 * s, spare + 4 + 14 * s);
  }
  static void Compute512_ECC_TYPE_18(const uchar* sector, uchar* parity) {
    static const codeparams* const cp = [] {
      static codeparams record;
      build_bch_encoder(&record);
      return &record;
    }();
    bch_compute_checks(cp, sector, parity);
  }

  void PutWordIntoWorkspace(u16 value, u32 offset) {
    m_pWorkspace[offset] = static_cast<uchar>(value >> 8);
    m_pWorkspace[offset + 1] = static_cast<uchar>(value);
  }
  void SetWorkSpace_FF() { std::memset(m_pWorkspace, 0xFF, m_WorkspaceSize); }

  u32 m_MainBytes, m_SpareBytes, m_PageBytes, m_BlockBytes;
  u32 m_PartAttribute[16] = {};
  u32 m_WorkspaceSize = 0;
  uchar* m_pWorkspace = nullptr;

 protected:
  // Each partition's Attribute follows its Length.
  void ReadPartitionAttribute(u32 i) override {
    if (i >= 16) return;
    char name[NAME_LEN];
    std::snprintf(name, sizeof name, "QMP Partition %u Attribute", i + 1);
    SFValueGetPrivate(name, &m_PartAttribute[i], __LINE__, SOURCE_FILE);
  }

 private:
  uchar* ListPage(int s) const { return m_pWorkspace + 2 * m_PageBytes * s; }
  uchar* StatPage(int s) const { return ListPage(s) + m_PageBytes; }

  static void PutCrc(uchar* p, u16 crc) {
    p[0] = static_cast<uchar>(crc);  // least significant byte first
    p[1] = static_cast<uchar>(crc >> 8);
  }

  void WriteListRecord(int s) {
    static constexpr uchar kMagic[4] = {0xBA, 0xDD, 0xB1, 0x0C};
    const u32 offset = 2 * m_PageBytes * s;
    const u32 n = BadCount(s);
    std::memcpy(m_pWorkspace + offset, kMagic, 4);
    PutWordIntoWorkspace(static_cast<u16>(n), offset + 4);
    for (u32 k = 0; k < n; ++k) PutWordIntoWorkspace(static_cast<u16>(BadEntry(s, k)), offset + 6 + 2 * k);
    PutCrc(m_pWorkspace + offset + 6 + 2 * n, Crc16(m_pWorkspace + offset, 6 + 2 * n));
  }

  void WriteStatRecord(int s) {
    static constexpr uchar kMagic[4] = {'S', 'T', 'A', 'T'};
    const u32 offset = 2 * m_PageBytes * s + m_PageBytes;
    uchar* p = m_pWorkspace + offset;
    std::memcpy(p, kMagic, 4);
    PutWordIntoWorkspace(static_cast<u16>(BadCount(s)), offset + 4);
    PutWordIntoWorkspace(1, offset + 6);
    PutWordIntoWorkspace(1, offset + 8);
    std::memset(p + 10, 0x00, 6);
    std::memset(p + 1266, 0x00, 4);
    PutCrc(p + STAT_CRC, Crc16(p, STAT_CRC));
  }
};

const QmpForm BBMgr_MPF_BTTS::kForm = {
    .source_file = SOURCE_FILE,
    .short_text = QmpPartitions::kNotEnoughDut,
    .gap = QmpGapRule::REBUILD,
    .mark = QmpMarkRule::NONE,
    .has_mark = QmpHasMark::NEVER,
};

BB_SCHEME_REGISTER(BBMgr_MPF_BTTS, 237, "Skip MPF BTSS", "BBMgr_Skip_MPF_BTSS.cpp");
