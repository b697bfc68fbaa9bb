// Scheme 252 "Generic MPF NFC IMX25 BBT": the GMPF template with the table
// always on, four table blocks at the top of the last partition, the
// Reed-Solomon parity of chunk 0 only, no features of its own and debug-channel
// traces in place of event-log lines.
#include <cstring>

#include "bbm/bbt/GmpfTemplate.h"
#include "ose.h"

class BBMgr_GMPF_NFC_IMX25_BBT : public GmpfTemplate {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_GMPF_NFC_IMX25_BBT.cpp";
  static constexpr GmpfForm kForm = {
      .qmp = {
          .source_file = SOURCE_FILE,
          .short_text = kNotEnoughDut,
          .gap = QmpGapRule::NONE,
          .mark = QmpMarkRule::OFFSET64,
          .own_checks = true,
      },
      .debug_feature = false,
      .checks = GmpfCheckRule::PART_SIZE_TEXT,
      .flags = GmpfFlagRule::TOP_FOUR,
      .table = GmpfTableRule::ALWAYS,
      .layout = FlashBbtParity::RS_CHUNK0,
      .posts = GmpfPosts::TRACED,
      .own_block = GmpfOwnBlock::READ_BLOCK_ALWAYS,
      .list_partitions = false,
      .mapped = GmpfMapped::NONE,
  };
  static constexpr u32 TABLE_BLOCKS = 4;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
    return new (ALIGNED_BUF_ARENA) BBMgr_GMPF_NFC_IMX25_BBT(*params);
  }
  explicit BBMgr_GMPF_NFC_IMX25_BBT(const BB_SCHEME_PARAMS& p) : GmpfTemplate(p, kForm) {}
  ~BBMgr_GMPF_NFC_IMX25_BBT() override {
    if (m_pBlankPage) m_flash_api_p->MemBufFree(m_pBlankPage);
  }

  void PartitionsRead() override {
    GmpfTemplate::PartitionsRead();
    if (!m_pBlankPage) m_pBlankPage = static_cast<uchar*>(m_flash_api_p->MemBufGet(PageBufBytes()));
    if (!m_pBlankPage) Fail(ERR_CONFIG, __LINE__, kMallocText);
    std::memset(m_pBlankPage, 0xFF, PageBufBytes());
  }

  // Logical blocks device blocks - 1 .. - 4 on the socket's four highest good
  // blocks; a socket whose four would leave the partition, or reach more than
  // four blocks down, fails.
  bool MapTablePartition(int s, u32 i) override {
    const i64 start = m_PartStart[i];
    const u32 bad = m_PartBadCount[s][i];
    auto too_many = [&] {
      Say(false, "Too many bad (%d) blocks in part %d on DUT%d", static_cast<int>(bad), static_cast<int>(i),
          static_cast<int>(ShownSocket(s)));
      return FailWith(s, bad, FAIL_VALUE_PARTITION_BAD);
    };
    AssertPartition(i);
    i64 c = i64(m_dev_blocks) - 1;
    for (u32 k = 0; k < TABLE_BLOCKS; ++k) {
      const i64 b = i64(m_dev_blocks) - 1 - k;
      if (b < start) return too_many();
      while (c >= start && InBadList(s, static_cast<u32>(c))) --c;
      if (c < start) return too_many();
      m_pBlockMap[s][b] = static_cast<u32>(c);
      if (b != c) {
        dbgprintf("Mapped socket: %d  BB/PP-table %d blocks to: %d \n", static_cast<int>(ShownSocket(s)),
                  static_cast<int>(b), static_cast<int>(c));
      }
      if (b - c > 4) return too_many();
      --c;
    }
    return true;
  }

  // Page 0 of the last two logical blocks is the socket's table page; their
  // other pages are erased pages.
  int PageContents(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) override {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    mode = DATA_MODE_SHARED;
    if (block < m_dev_blocks - 2) return 0;
    if (page != 0) {
      for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = m_pBlankPage;
      return 0;
    }
    dbgprintf("PageDataGet Blk:%d P:%d S:%d\n", static_cast<int>(block), static_cast<int>(page),
              static_cast<int>(m_page_sz_bytes));
    mode = DATA_MODE_PER_SOCKET;
    const FlashBbtCopy copy = block == m_dev_blocks - 1 ? FlashBbtCopy::MAIN : FlashBbtCopy::MIRROR;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
      std::memset(m_pPageBuf[s], 0xFF, PageBufBytes());
      if (!SocketActive(s)) continue;
      BuildTablePage(s, copy, m_pPageBuf[s]);
      data[s] = m_pPageBuf[s];
    }
    dbgprintf("Added BB-TABLE in image.bin %d %d %x %x\n", static_cast<int>(block), static_cast<int>(page),
              data[0][512], data[0][513]);
    return 0;
  }

  uchar* m_pBlankPage = nullptr;
};

BB_SCHEME_REGISTER(BBMgr_GMPF_NFC_IMX25_BBT, 252, "Generic MPF NFC IMX25 BBT", "BBMgr_GMPF_NFC_IMX25_BBT.cpp");
