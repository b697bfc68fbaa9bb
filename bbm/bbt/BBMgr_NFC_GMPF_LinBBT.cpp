// Scheme 160 "Multi-Partition w NFC an BBT": the QMP partitions with the
// program set rebuilt from the partitions' data, and page 0 of every block
// from the last partition's Start on carrying the socket's "Bbt0" table with
// the i.MX NFC Reed-Solomon parity of chunk 0. It never reads a table back.
#include <cstdio>
#include <cstring>

#include "AlgorithmTypes.h"
#include "bbm/bbt/FlashBbtPage.h"
#include "bbm/bbt/ImxNfcRs.h"
#include "bbm/partition/QmpPartitions.h"
#include "ose.h"

class BBMgr_NFC_GMPF_LinBBT : public QmpPartitions {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_NFC_GMPF_LinBBT.cpp";
  static constexpr QmpForm kForm = {
      .source_file = SOURCE_FILE,
      .short_text = kNotEnoughDut,
      .gap = QmpGapRule::REBUILD,
      .mark = QmpMarkRule::FIXED64_NFC,
  };
  static constexpr const char* kNoBuffer = "No Enough memory allocated\n";

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
    return new (ALIGNED_BUF_ARENA) BBMgr_NFC_GMPF_LinBBT(*params);
  }
  explicit BBMgr_NFC_GMPF_LinBBT(const BB_SCHEME_PARAMS& p) : QmpPartitions(p, kForm) {
    if (m_dev_word_size != 1 && m_dev_word_size != 2)
      ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "device data width specified niether 16 nor 8!?");
  }
  ~BBMgr_NFC_GMPF_LinBBT() override {
    dbgprintf("BBMgr_NFC_GMPF_LinBBT: dtor\n");
    for (auto& page : m_pTablePage) {
      if (page) m_flash_api_p->MemBufFree(page);
      page = nullptr;
    }
  }

  void Initialize() override {
    QmpPartitions::Initialize();
    // The table goes into the last used partition; with one partition, nowhere.
    m_BBTStartBlock = m_dev_blocks;
    for (u32 i = 0; i < m_NumPartitions; ++i) {
      if (IsPartitionUsed(i)) m_BBTStartBlock = m_PartStart[i];
    }
    if (m_BBTStartBlock == m_PartStart[0]) m_BBTStartBlock = m_dev_blocks;
    for (auto& page : m_pTablePage) {
      if (page) continue;
      page = static_cast<uchar*>(m_flash_api_p->MemBufGet(PageBytes()));
      if (!page) ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, kNoBuffer);
      std::memset(page, 0xFF, PageBytes());
    }
  }

  // An unmapped block has no physical block (error 40).
  void BlockNumTranslate(u32 logical, u32* out) override {
    QmpPartitions::BlockNumTranslate(logical, out);
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
      if (out[s] >= m_dev_blocks) ExceptionThrow(ERR_RANGE, __LINE__, SOURCE_FILE, nullptr);
    }
  }
  using BBMgr_Skip::BlockNumTranslate;

  int FillBadBlocksWithZeros() override { return 1; }

  // The table pages of the sockets within the bad-block limit, then the maps.
  int BadBlocksReadNotify() override {
    dbgprintf("\nBBMgr_NFC_GMPF_LinBBT::BadBlocksReadNotify()\n");
    const int checked = BadBlockMgr::BadBlocksReadNotify();
    if (checked != 0) return checked;
    dbgprintf("\nBBMgr_NFC_GMPF_LinBBT::BadBlocksReadNotify(); Build BBT\n");
    int result = 0;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
      if (m_usBadBlkFound[s] > m_blk_bad_max) {
        char line[100];
        std::snprintf(line, sizeof line, "Found too many bad blocks: %d, on DUT%d, max allowed is %d \n",
                      static_cast<int>(m_usBadBlkFound[s]), static_cast<int>(SocketNumChange(s + 1)),
                      static_cast<int>(m_blk_bad_max));
        m_flash_api_p->EvtLogPost(line);
        if (m_flash_api_p->MisCompare(AlgorithmTypes::READ, static_cast<u8>(1u << s), 0, 1) == 0) result = 1;
        continue;
      }
      BuildTable(s);
    }
    dbgprintf("\nCall:  BBMgr_NFC_GMPF_LinBBT::MapBlocks()\n");
    dbgprintf("BBMgr_NFC_GMPF_LinBBT::MapBlocks()\n");
    if (MapBlocks() != 0) result = 1;
    return result;
  }

  int PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) override {
    if (block >= NumBlocksProgGet() || page >= m_pages_per_blk) ExceptionThrow(ERR_RANGE, __LINE__, SOURCE_FILE, nullptr);
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    if (page != 0 || block < m_BBTStartBlock) return 0;
    dbgprintf("\n Location of BBT is Block# %d; page %d\n", static_cast<int>(block), static_cast<int>(page));
    mode = DATA_MODE_PER_SOCKET;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = m_pTablePage[s];
    return 0;
  }

  u32 m_BBTStartBlock = 0;
  uchar* m_pTablePage[4] = {};

 private:
  u32 PageBytes() const { return m_page_sz_bytes > FLASH_BBT_PAGE_BYTES ? m_page_sz_bytes : FLASH_BBT_PAGE_BYTES; }

  // 0xFF, the marker in chunk 0's spare (pair-swapped on a 16-bit bus, the
  // entries not), the entries of the socket's bad blocks, chunk 0's parity.
  void BuildTable(int s) {
    uchar* page = m_pTablePage[s];
    std::memset(page, 0xFF, PageBytes());
    if (m_dev_width != 8 && m_dev_width != 16) {
      dbgprintf("Not Supportted !!! \n");
      return;
    }
    FlashBbtPageInit(page, FlashBbtCopy::MAIN, FlashBbtParity::RS_CHUNK0);
    u32* list = nullptr;
    const u32 n = GetBadBlockTable(static_cast<u32>(s), &list);
    FlashBbtPageFill(page, list, n, m_dev_blocks, static_cast<u8>(m_dev_width), FlashBbtParity::RS_CHUNK0,
                     FlashBbtSwap::MARKER_ONLY);
    dbgprintf("\n ECC for Socket# %d: ", static_cast<int>(SocketNumChange(s + 1)));
    for (u32 k = 0; k < IMX_NFC_PARITY_BYTES; ++k) dbgprintf("%02X ", page[IMX_NFC_COVERED_BYTES + k]);
    dbgprintf("\n");
  }
};

BB_SCHEME_REGISTER(BBMgr_NFC_GMPF_LinBBT, 160, "Multi-Partition w NFC an BBT", "BBMgr_NFC_GMPF_LinBBT.cpp");
