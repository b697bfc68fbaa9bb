// Scheme 249 "Multi bad block scheme multi partition style" with a flash
// bad-block table: partitions 0 .. BBS 0 keep their block numbers with holes
// inside U-Boot block groups, the later ones skip bad blocks. Each socket's
// table (two bits per block, BCH-4 parity per 512-byte sector) goes into the
// two highest good blocks of a reserved area, as logical blocks
// m_dev_blocks - 1 (main) and m_dev_blocks - 2 (mirror), and is read back at
// power-up instead of the factory marks.
#include <cstdio>
#include <cstring>
#include <new>

#include "AlgorithmTypes.h"
#include "bbm/bbt/BinaryBch.h"
#include "bbm/bbt/MbbsPartitions.h"
#include "ose.h"

class BBMgr_MBBS_MPF_BCH4 : public MbbsPartitions {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_MBBS_MPF_BCH4.cpp";
  static const QmpForm kForm;
  static const char* const m_sTableMagic[2];
  static const uchar m_saBBMark[4];

  // Logical page layout: 2,048 entry bytes, then the spare area.
  static constexpr u32 MAIN = 2048;
  static constexpr u32 MAGIC = MAIN + 56;
  static constexpr u32 VERSION = MAIN + 60;
  static constexpr u32 GOOD_LINES = 20;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
    return new (ALIGNED_BUF_ARENA) BBMgr_MBBS_MPF_BCH4(*params);
  }

  explicit BBMgr_MBBS_MPF_BCH4(const BB_SCHEME_PARAMS& p) : MbbsPartitions(p, kForm, 1) {}

  ~BBMgr_MBBS_MPF_BCH4() override {
    dbgprintf("BBMgr_MBBS_MPF_BCH4: dtor\n");
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
      Free(m_pTablePage[s]);
      Free(m_pPhysPage[s]);
    }
    Free(m_pGoodRequired);
  }

  void Initialize() override {
    if (m_mainarea_sz_bytes != MAIN) Fail(ERR_CONFIG, __LINE__, "This BBM only support large page device.");
    if (4 * m_mainarea_sz_bytes < m_dev_blocks) Fail(ERR_CONFIG, __LINE__, "BBTable format is wrong.");
    QmpPartitions::Initialize();
    ReadTableArea();
    AllocateFlags();
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
      NewPage(m_pTablePage[s]);
      NewPage(m_pPhysPage[s]);
    }
    ReadGoodBlocks();
  }

  int BadBlocksReadNotify() override {
    int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0) return result;
    if (!CheckRequiredGood()) return 1;
    result = MapBlocks();
    if (result == 0) CreateBBT();
    return result;
  }

  int PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) override {
    const u32 top = m_dev_blocks - 1;
    if (block != top && block != top - 1) return MbbsPartitions::PageDataGet(block, page, mode, data, info);
    if (page != 0) {
      mode = DATA_MODE_SHARED;
      for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = nullptr;
      return 0;
    }
    const u32 j = top - block;  // 0 main, 1 mirror
    mode = DATA_MODE_PER_SOCKET;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
      // A socket with no block for this copy gets nothing written.
      if (m_pBlockMap[s][block] == UNMAPPED) {
        data[s] = nullptr;
        continue;
      }
      uchar* logical = m_pTablePage[s];
      std::memcpy(logical + MAGIC, m_sTableMagic[j], 4);
      for (u32 k = 0; k < 4; ++k) BCH_4bits_m13(logical + 512 * k, logical + MAIN + 8 * k, 512, 8);
      ConvertLogicPageToPhysicalPage(m_pPhysPage[s], logical);
      BBMgr_SwapEndian(m_pPhysPage[s], 0, nullptr, 0);
      data[s] = m_pPhysPage[s];
    }
    return 0;
  }

  int BB_QueryStyle() override { return BBMARK_TABLE; }

  int BB_InitialHandleBBMark() override {
    dbgprintf("BBMgr_MBBS_MPF_BCH4::BB_InitialHandleBBMark\n");
    m_BBTExist = static_cast<uchar>(0xF0 | NotEnabledMask());
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
      if (m_pTablePage[s]) std::memset(m_pTablePage[s], 0xFF, m_page_sz_bytes);
      if (m_pPhysPage[s]) std::memset(m_pPhysPage[s], 0xFF, m_page_sz_bytes);
    }
    dbgprintf("BBMgr_MBBS_MPF_BCH4::BB_InitialHandleBBMark m_BBTExist 0x%X\n", m_BBTExist);
    return 1;
  }

  int BB_TableGetNumPages() override { return static_cast<int>(m_BBTReserved); }

  int BB_TableQueryPage(int i, int& block, int& page) override {
    block = static_cast<int>(m_BBTLocation) - i;
    page = 0;
    return 1;
  }

  int BB_TableAnalyzeResult(int i, u16** pages) override {
    dbgprintf("BBMgr_MBBS_MPF_BCH4::BB_TableAnalyzeResult pageindex %d\n", i);
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
      if ((m_BBTExist & (1u << s)) || !pages || !pages[s]) continue;
      BBTable_Flexmemcpy(m_pPhysPage[s], reinterpret_cast<uchar*>(pages[s]), 0, 0);
      ConvertPhysicalPageToLogicPage(m_pTablePage[s], m_pPhysPage[s]);
      BBMgr_SwapEndian(m_pTablePage[s], 0, nullptr, 0);
      const uchar* magic = m_pTablePage[s] + MAGIC;
      if (std::memcmp(magic, m_sTableMagic[0], 4) == 0 || std::memcmp(magic, m_sTableMagic[1], 4) == 0) {
        m_BBTExist = static_cast<uchar>(m_BBTExist | (1u << s));
        dbgprintf("BBMgr_MBBS_MPF_BCH4::BB_TableAnalyzeResult dut %d BB-Table found\n", s);
      }
    }
    return (m_BBTExist & 0x0F) == 0x0F ? 0 : 1;
  }

  int BB_GetBadBlockInfo(uchar* info) override {
    dbgprintf("BBMgr_MBBS_MPF_BCH4::BB_GetBadBlockInfo m_BBTExist 0x%X\n", m_BBTExist);
    if (!info || (m_BBTExist & 0x0F) != 0x0F) {
      // The engine falls back to the factory marks (or stops): every enabled
      // socket's table is then rebuilt from the scan the maps use.
      m_BBTExist = static_cast<uchar>(0xF0 | NotEnabledMask());
      return 0;
    }
    std::memset(info, 0, m_dev_blocks);
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
      if (m_flash_api_p->SocketStateGet(static_cast<u16>(4 - s)) != 1) continue;
      for (u32 b = 0; b < m_dev_blocks; ++b) {
        if (((m_pTablePage[s][b / 4] >> (2 * (b % 4))) & 3) == 0) info[b] = static_cast<uchar>(info[b] | (1u << s));
      }
    }
    return 1;
  }

  void ConvertLogicPageToPhysicalPage(uchar* phys, const uchar* logical) const {
    if (!phys || !logical) Fail(ERR_CONFIG, __LINE__, "ConvertLogicPageToPhysicalPage() Parameter error");
    for (u32 k = 0; k < 4; ++k) {
      std::memcpy(phys + 520 * k, logical + 512 * k, 512);
      std::memcpy(phys + 520 * k + 512, logical + MAIN + 8 * k, 8);
    }
    std::memcpy(phys + 2080, logical + MAIN + 32, 32);
  }

  void ConvertPhysicalPageToLogicPage(uchar* logical, const uchar* phys) const {
    if (!phys || !logical) Fail(ERR_CONFIG, __LINE__, "ConvertPhysicalPageToLogicPage() Parameter error");
    for (u32 k = 0; k < 4; ++k) {
      std::memcpy(logical + 512 * k, phys + 520 * k, 512);
      std::memcpy(logical + MAIN + 8 * k, phys + 520 * k + 512, 8);
    }
    std::memcpy(logical + MAIN + 32, phys + 2080, 32);
  }

  uchar* m_pGoodRequired = nullptr;
  u32 m_BBTLocation = 0;
  u32 m_BBTReserved = 4;
  u32 m_UBootGroup = 3;
  u32 m_BBTVersion = 0;
  uchar m_BBTResetVersion = 0;
  uchar* m_pTablePage[4] = {};
  uchar* m_pPhysPage[4] = {};
  uchar m_BBTExist = 0;

 protected:
  void PartitionsRead() override {
    for (u32 i = 0; i < m_NumPartitions; ++i)
      dbgprintf("Partition %d Start 0x%X Length 0x%X Size 0x%X\n", static_cast<int>(i), m_PartStart[i],
                m_PartLength[i], m_PartSize[i]);
    ReadBoundaries(true);
    m_UBootGroup = 3;
    m_flash_api_p->SFValueGet("MBBS BCH4: Blocks Group for U-Boot", &m_UBootGroup);
    const u32 uboot = m_BBS[0];
    if (m_UBootGroup == 0 ||
        (uboot < m_NumPartitions && IsPartitionUsed(uboot) && m_PartLength[uboot] % m_UBootGroup != 0))
      Fail(ERR_CONFIG, __LINE__, "U-Boot Size must be multiple of Blocks Group.");
    m_HoleGroup = m_UBootGroup;
    dbgprintf("MBBS BCH4: Blocks Group for U-Boot %d\n", static_cast<int>(m_UBootGroup));
    m_BBTVersion = 0;
    m_BBTResetVersion = m_flash_api_p->SFValueGet("MBBS BCH4: BB-Table Init Version", &m_BBTVersion) &&
                        m_BBTVersion != 0;
    dbgprintf("MBBS BCH4: BB-Table Init Version %d\n", static_cast<int>(m_BBTVersion));
    dbgprintf("MBBS BCH4: Reset BB-Table Version %d\n", static_cast<int>(m_BBTResetVersion));
  }

  // The table blocks: the first two good blocks from the top of the reserved
  // area, for logical m_dev_blocks - 1 and m_dev_blocks - 2.
  bool SocketMapEnd(int s) override {
    u32* map = m_pBlockMap[s];
    const u32 top = m_dev_blocks - 1;
    map[top] = map[top - 1] = UNMAPPED;
    u32 found = 0;
    for (u32 i = 0; i < m_BBTReserved && found < 2; ++i) {
      const u32 b = m_BBTLocation - i;
      if (!IsBad(s, b)) map[top - found++] = b;
    }
    if (found > 0) return true;
    char line[100];
    std::snprintf(line, sizeof line, "Not enough blocks to store BBTable on SKT %d \n",
                  static_cast<int>(SocketNumChange(s + 1)));
    return FailSocket(s, line);
  }

 private:
  void Free(uchar*& p) {
    if (p) m_flash_api_p->MemBufFree(p);
    p = nullptr;
  }

  void NewPage(uchar*& p) {
    if (p) return;
    p = static_cast<uchar*>(m_flash_api_p->MemBufGet(m_page_sz_bytes));
    if (!p) Fail(ERR_CONFIG, __LINE__, kNoMemory);
    std::memset(p, 0xFF, m_page_sz_bytes);
  }

  // Sockets the job does not run (their table is not to be read).
  u32 NotEnabledMask() const {
    u32 mask = 0;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
      if (m_flash_api_p->SocketStateGet(static_cast<u16>(4 - s)) != 1) mask |= 1u << s;
    return mask;
  }

  void ReadTableArea() {
    m_BBTLocation = m_dev_blocks - 1;
    m_BBTReserved = 4;
    m_flash_api_p->SFValueGet("BB-Table location", &m_BBTLocation);
    dbgprintf("BB-Table location %d\n", static_cast<int>(m_BBTLocation));
    m_flash_api_p->SFValueGet("BB-Table reserved block number", &m_BBTReserved);
    dbgprintf("BB-Table reserved block number %d\n", static_cast<int>(m_BBTReserved));
    if (m_BBTLocation >= m_dev_blocks || m_BBTReserved < 2 || m_BBTLocation < m_BBTReserved - 1)
      Fail(ERR_CONFIG, __LINE__, "BB-Table location or reserved block number error.");
    for (u32 b : {m_dev_blocks - 1, m_dev_blocks - 2}) {
      if (m_flash_api_p->BlockFlagGet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b)) {
        char line[100];
        std::snprintf(line, sizeof line, "Warning: BBT reserved block %d may be replaced with BBT information!\n",
                      static_cast<int>(b));
        m_flash_api_p->EvtLogPost(line);
      }
      m_flash_api_p->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b, true);
    }
    m_flash_api_p->BlockFlagsApply();
  }

  void ReadGoodBlocks() {
    if (!m_pGoodRequired) {
      m_pGoodRequired = static_cast<uchar*>(m_flash_api_p->MemBufGet(m_dev_blocks));
      if (!m_pGoodRequired) Fail(ERR_CONFIG, __LINE__, kNoMemory);
    }
    std::memset(m_pGoodRequired, 0, m_dev_blocks);
    FlashProgAPI* api = m_flash_api_p;
    api->EvtLogPost("Good block information start");
    u32 block = 0;
    char name[40];
    for (u32 u = 0;; ++u) {
      std::snprintf(name, sizeof name, "Good Block %u number", u);
      if (!api->SFValueGet(name, &block)) break;
      if (block < m_dev_blocks) {
        m_pGoodRequired[block] = 1;
        if (u < GOOD_LINES) {
          char line[60];
          std::snprintf(line, sizeof line, "%d. block %d must be good", static_cast<int>(u), static_cast<int>(block));
          api->EvtLogPost(line);
        }
      }
      if (u == GOOD_LINES) api->EvtLogPost("Only 20 items listed");
    }
    api->EvtLogPost("Good block information end");
  }

  // A socket with a bad block that must be good fails; all such sockets in one
  // report. False when no socket is left.
  bool CheckRequiredGood() {
    u32 mask = 0;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
      const u32 n = BadCount(s);
      for (u32 k = 0; k < n; ++k) {
        const u32 b = BadEntry(s, k);
        if (b < m_dev_blocks && m_pGoodRequired[b]) {
          char line[60];
          std::snprintf(line, sizeof line, "Dut %d found bad block at %d", s, static_cast<int>(b));
          m_flash_api_p->EvtLogPost(line);
          mask |= 1u << s;
          break;
        }
      }
    }
    return mask == 0 || m_flash_api_p->MisCompare(AlgorithmTypes::READ, static_cast<u8>(mask), 0, 0xFF) != 0;
  }

  // Each socket's table page for the next programming: a table read back keeps
  // its entries and gets its version + 1; a new one is built from the bad flags
  // and gets version 0xFF; "MBBS BCH4: BB-Table Init Version" overrides both.
  void CreateBBT() {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
      uchar* page = m_pTablePage[s];
      page[VERSION] = static_cast<uchar>(page[VERSION] + 1);
      dbgprintf("BBMgr_MBBS_MPF_BCH4::CreateBB dut %d BB-Table version %d\n", s, page[VERSION]);
      if (!(m_BBTExist & (1u << s))) {
        std::memset(page, 0xFF, m_page_sz_bytes);
        dbgprintf("BBMgr_MBBS_MPF_BCH4::CreateBB dut %d Update BB-Table\n", s);
        for (u32 b = 0; b < m_dev_blocks; ++b)
          if (IsBad(s, b)) page[b / 4] &= m_saBBMark[b % 4];
      }
      if (m_BBTResetVersion) page[VERSION] = static_cast<uchar>(m_BBTVersion);
    }
  }
};

const char* const BBMgr_MBBS_MPF_BCH4::m_sTableMagic[2] = {"Bbt0", "1tbB"};
const uchar BBMgr_MBBS_MPF_BCH4::m_saBBMark[4] = {0xFC, 0xF3, 0xCF, 0x3F};

// The sized partition read (Start, Length, Size) on top of the template's fields.
const QmpForm BBMgr_MBBS_MPF_BCH4::kForm = {
    .source_file = SOURCE_FILE,
    .prefix = "ALG_MBBS:",
    .first_number = 0,
    .short_text = QmpPartitions::kNotEnoughSkt,
    .gap = QmpGapRule::TEMPLATE,
    .mark = QmpMarkRule::NONE,
    .has_mark = QmpHasMark::NEVER,
    .sized = true,
};

BB_SCHEME_REGISTER(BBMgr_MBBS_MPF_BCH4, 249, "Multi bad block scheme multi partition style",
                   "BBMgr_MBBS_MPF_BCH4.cpp");
