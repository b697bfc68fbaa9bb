// Scheme 184 "Multiple Partition Uboot": scheme 116 with the boot loader's
// flash bad-block table in the last two blocks ("Bbt0" in the last, "1tbB"
// in the one before), each socket's page in the i.MX NFC layout of four
// 512 + 16-byte chunks with the Reed-Solomon parity of every chunk; a bad
// block among the last four fails its socket, and the factory scan is a
// page check of the controller's bad-block marks.
#include <cstring>
#include <new>

#include "AlgorithmTypes.h"
#include "bbm/bbt/FlashBbtPage.h"
#include "bbm/bbt/ImxNfcRs.h"
#include "bbm/partition/BBMgr_GenericMPF.h"
#include "ose.h"

class BBMgr_MPF_Uboot : public BBMgr_GenericMPF {
 public:
  static constexpr u32 CHUNK_MAIN = 512;
  static constexpr u32 CHUNK_SPARE = 16;
  static constexpr u32 TABLE_AREA = 4;  // the top blocks that must be good
  static constexpr u32 MARK_WORDS[3] = {512, 517, 2048};

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return new (ALIGNED_BUF_ARENA) BBMgr_MPF_Uboot(*params); }

  explicit BBMgr_MPF_Uboot(const BB_SCHEME_PARAMS& p) : BBMgr_GenericMPF(p) {
    const u32 bytes = PageBytes();
    const u32 words = (m_page_size + m_spare_sz) * m_dev_width / 8;
    m_pBlankPage = new (std::nothrow) uchar[bytes];
    m_pTablePage = new (std::nothrow) uchar*[MAX_SOCKET_NUM]();
    m_pMarkData = new (std::nothrow) u16[words];
    m_pMarkMask = new (std::nothrow) u16[words];
    m_BBInfo = new (std::nothrow) uchar[m_dev_blocks]();
    for (int s = 0; m_pTablePage && s < MAX_SOCKET_NUM; ++s) m_pTablePage[s] = new (std::nothrow) uchar[bytes];
    bool ok = m_pBlankPage && m_pTablePage && m_pMarkData && m_pMarkMask && m_BBInfo;
    for (int s = 0; ok && s < MAX_SOCKET_NUM; ++s) ok = m_pTablePage[s] != nullptr;
    if (!ok) {
      Release();
      ExceptionThrow(ERR_CONFIG, __LINE__, "Not Enough Available memory.", nullptr);
    }
    m_MarkWords = words;
    std::memset(m_pBlankPage, 0xFF, bytes);
    for (u32 w = 0; w < words; ++w) {
      m_pMarkData[w] = 0x00FF;
      m_pMarkMask[w] = 0x00FF;
    }
    for (u32 w : MARK_WORDS) {
      if (w < words) m_pMarkMask[w] = 0;
    }
  }
  ~BBMgr_MPF_Uboot() override { Release(); }

  void Initialize() override {
    BBMgr_GenericMPF::Initialize();
    if (m_page_size * m_dev_word_size < m_dev_blocks / 4)
      ExceptionThrow(ERR_CONFIG, __LINE__, "Bad block manager does not support creating tables larger than 1 page.",
                     nullptr);
    // The partitions must leave the two table blocks to the table.
    for (u32 i = 0; i < m_NumPartitions; ++i) {
      if (IsPartitionUsed(i) && m_PartEnd[i] >= m_dev_blocks - 2)
        ExceptionThrow(ERR_CONFIG, __LINE__, "BBMgr_MPF_Uboot.cpp", "Partition reaches the bad-block table blocks.");
    }
    for (u32 b = m_dev_blocks - 2; b < m_dev_blocks; ++b) {
      m_flash_api_p->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b, true);
      m_flash_api_p->BlockFlagsApply();
    }
  }

  // The last two blocks stay at their own numbers on every socket.
  void BlockNumTranslate(u32 logical, u32* out) override {
    if (logical < m_dev_blocks - 2) {
      BBMgr_GenericMPF::BlockNumTranslate(logical, out);
      return;
    }
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) out[s] = logical;
  }
  using BBMgr_Skip::BlockNumTranslate;

  int PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) override {
    if (block < m_dev_blocks - 2) return BadBlockMgr::PageDataGet(block, page, mode, data, info);
    if (page != 0) return GetBlankPage(mode, data);
    GetBBTable(static_cast<int>(m_dev_blocks - block), mode, data);
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) InsertECCInPage(m_pTablePage[s]);
    return 0;
  }

  // A bad block among the last four fails its socket.
  int BadBlocksReadNotify() override {
    int result = BBMgr_GenericMPF::BadBlocksReadNotify();
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
      const u32 n = BadCount(s);
      for (u32 k = 0; k < n; ++k) {
        const u32 b = BadEntry(s, k);
        if (b < m_dev_blocks - TABLE_AREA) continue;
        char line[100];
        std::snprintf(line, sizeof line, "Device failed due to bad block in table area: skt:%d blkNum:%d", s,
                      static_cast<int>(b));
        m_flash_api_p->EvtLogPost(line);
        if (m_flash_api_p->MisCompare(AlgorithmTypes::BAD_BLOCK_CHECK, static_cast<u8>(1u << s), 0, 0) == 0)
          result = 1;
        break;
      }
    }
    return result;
  }

  // ---- page check of the controller's marks
  int BB_QueryStyle() override { return BBMARK_PAGECHECK; }
  int BB_InitialHandleBBMark() override {
    std::memset(m_BBInfo, 0, m_dev_blocks);
    return 1;
  }
  int BB_MarkGetNumPages(int) override { return 1; }
  int BB_MarkQueryPage(int j, int, int& page, u16* compData, u16* compMask) override {
    page = j;
    std::memcpy(compData, m_pMarkData, m_MarkWords * sizeof(u16));
    std::memcpy(compMask, m_pMarkMask, m_MarkWords * sizeof(u16));
    return 1;
  }
  // Bad on the sockets where all three mark bytes differ from 0xFF.
  int BB_MarkAnalyzePageResult(int, int block, u16* result) override {
    if (m_MarkWords <= MARK_WORDS[2] || block < 0 || static_cast<u32>(block) >= m_dev_blocks) return 0;
    const u16 a = result[MARK_WORDS[0]] & result[MARK_WORDS[1]] & result[MARK_WORDS[2]];
    if (a != 0) m_BBInfo[block] = static_cast<uchar>(a);
    return 0;
  }
  int BB_GetBadBlockInfo(uchar* info) override {
    if (!info) return 0;
    std::memcpy(info, m_BBInfo, m_dev_blocks);
    return 1;
  }

  // ---- its own operations
  virtual int GetBlankPage(DATA_MODE_E& mode, uchar** data) {
    mode = DATA_MODE_SHARED;
    data[0] = m_pBlankPage;
    return 0;
  }
  virtual int GetBBTable(int type, DATA_MODE_E& mode, uchar** data) {
    mode = DATA_MODE_PER_SOCKET;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
      GenerateBBTable(type, m_pTablePage[s], m_pBadBlkTable[s], static_cast<int>(BadCount(s)));
      data[s] = m_pTablePage[s];
    }
    return 0;
  }
  // The linear page: entries in the main area, the marker at the start of the spare area.
  virtual void GenerateBBTable(int type, uchar* page, BadBlockMgr::BadBlkTable* list, int count) {
    static constexpr uchar kMarker[2][8] = {{'B', 'b', 't', '0', 0x01, 0xFF, 0xFF, 0x00},
                                            {'1', 't', 'b', 'B', 0x01, 0xFF, 0xFF, 0x00}};
    std::memset(page, 0xFF, PageBytes());
    if (type == 1 || type == 2) std::memcpy(page + MainBytes(), kMarker[type - 1], sizeof kMarker[0]);
    for (int k = 0; list && k < count; ++k) {
      const u32 b = list[k].BadBlkNum;
      if (b / 4 < MainBytes()) page[b / 4] &= static_cast<uchar>(~(3u << (2 * (b % 4))));
    }
  }
  virtual void InsertECCInPage(uchar* page) {
    uchar buffer[IMX_NFC_COVERED_BYTES];
    uchar parity[IMX_NFC_PARITY_BYTES];
    for (u32 c = 0; c < Chunks(); ++c) {
      PopulateSubPageBuffer(static_cast<int>(c), page, buffer);
      ImxNfcRsParity(buffer, 0, parity);
      CopyECCToPageBuffer(static_cast<int>(c), page, parity);
    }
    RearrangePageBuffer(page);
  }
  virtual void PopulateSubPageBuffer(int c, uchar* page, uchar* buffer) {
    std::memcpy(buffer, page + CHUNK_MAIN * c, CHUNK_MAIN);
    std::memcpy(buffer + CHUNK_MAIN, page + MainBytes() + CHUNK_SPARE * c, IMX_NFC_COVERED_BYTES - CHUNK_MAIN);
  }
  virtual void CopyECCToPageBuffer(int c, uchar* page, uchar* parity) {
    std::memcpy(page + MainBytes() + CHUNK_SPARE * c + (IMX_NFC_COVERED_BYTES - CHUNK_MAIN), parity,
                IMX_NFC_PARITY_BYTES);
  }
  // Linear (main, then spare) to chunk c at 528c: its main bytes, then its spare bytes.
  virtual void RearrangePageBuffer(uchar* page) {
    uchar spare[4 * CHUNK_SPARE];
    const u32 n = Chunks();
    std::memcpy(spare, page + MainBytes(), n * CHUNK_SPARE);
    for (u32 c = n; c-- > 0;) {
      std::memmove(page + c * IMX_NFC_CHUNK_BYTES, page + c * CHUNK_MAIN, CHUNK_MAIN);
      std::memcpy(page + c * IMX_NFC_CHUNK_BYTES + CHUNK_MAIN, spare + c * CHUNK_SPARE, CHUNK_SPARE);
    }
  }

  uchar* m_pBlankPage = nullptr;
  uchar** m_pTablePage = nullptr;
  u16* m_pMarkData = nullptr;
  u16* m_pMarkMask = nullptr;
  uchar* m_BBInfo = nullptr;
  u32 m_MarkWords = 0;

 private:
  u32 MainBytes() const { return m_page_size * m_dev_word_size; }
  // Whole chunks of the page, at most four (the spare area's 64 bytes).
  u32 Chunks() const {
    const u32 n = MainBytes() / CHUNK_MAIN;
    return n < 4 ? n : 4;
  }
  u32 PageBytes() const { return m_page_sz_bytes; }
  void Release() {
    delete[] m_pBlankPage;
    if (m_pTablePage) {
      for (int s = 0; s < MAX_SOCKET_NUM; ++s) delete[] m_pTablePage[s];
    }
    delete[] m_pTablePage;
    delete[] m_pMarkData;
    delete[] m_pMarkMask;
    delete[] m_BBInfo;
    m_pBlankPage = nullptr;
    m_pTablePage = nullptr;
    m_pMarkData = m_pMarkMask = nullptr;
    m_BBInfo = nullptr;
  }
};

BB_SCHEME_REGISTER(BBMgr_MPF_Uboot, 184, "Multiple Partition Uboot", "BBMgr_MPF_Uboot.cpp");
