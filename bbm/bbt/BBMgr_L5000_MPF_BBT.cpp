// Scheme 117 "L5000 Multiple Partition style": the QMP partition layout with
// "SMP Partition n ..." features, plus a bad-block table in the highest good
// block of every socket: page 0 a signature page shared by all sockets, page 1
// the socket's table page with one 16-bit entry per block. Both pages use the
// L5000 controller's layout: four 512-byte sectors each followed by a 7-byte
// BCH parity, then a 29-byte extra field with its own parity.
#include <cstdio>
#include <cstring>
#include <new>

#include "AlgorithmTypes.h"
#include "bbm/bbt/BinaryBch.h"
#include "bbm/partition/QmpPartitions.h"
#include "ose.h"

class BBMgr_L5000_MPF_BBT : public QmpPartitions {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_L5000_MPF_BBT.cpp";
  static const QmpForm kForm;

  // Page layout (byte offsets).
  static constexpr u32 SECTOR_STEP = 519;  // 512 data bytes + 7 parity bytes
  static constexpr u32 SECTOR_BYTES = 512;
  static constexpr u32 EXTRA = 2076;       // the 29-byte extra field
  static constexpr u32 EXTRA_BYTES = 29;
  static constexpr u32 EXTRA_PARITY = 2105;
  static constexpr u32 LAYOUT_BYTES = 2112;
  static constexpr u32 MAX_BLOCKS = 1024;  // entries the four sectors hold
  static constexpr uchar BAD_ENTRY = 0x3F;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
    return new (ALIGNED_BUF_ARENA) BBMgr_L5000_MPF_BBT(*params);
  }

  explicit BBMgr_L5000_MPF_BBT(const BB_SCHEME_PARAMS& p) : QmpPartitions(p, kForm) {
    dbgprintf("BBMgr_L5000_MPF_BBT: ctor\n");
  }

  ~BBMgr_L5000_MPF_BBT() override {
    dbgprintf("BBMgr_L5000_MPF_BBT: dtor\n");
    for (auto& page : m_pTablePage) {
      delete[] page;
      page = nullptr;
    }
    delete[] m_pSignaturePage;
    m_pSignaturePage = nullptr;
  }

  void Initialize() override {
    // The layout covers 2,112 bytes and 1,024 entries; anything else would
    // write past the page or lose entries.
    const u32 main_bytes = m_dev_word_size * m_page_size;
    if ((main_bytes != 2048 && main_bytes != 4096) || m_page_sz_bytes < LAYOUT_BYTES || m_dev_blocks > MAX_BLOCKS)
      Fail(ERR_CONFIG, __LINE__, "The bad block table needs a 2048 or 4096-byte page and at most 1024 blocks.");
    dbgprintf("BBMgr_L5000_MPF_BBT: Initialize\n");
    if (!m_pSignaturePage) {
      dbgprintf("Write the signature in the 1st page of the last block.\n");
      m_pSignaturePage = NewPage();
      m_pSignaturePage[3] = 0x00;
      Signature(m_pSignaturePage + 28);
      MakeSpare(m_pSignaturePage);
      if (m_dev_word_size == 2) SwapEndianBuff(m_pSignaturePage, m_page_sz_bytes);
    }
    bool allocated = false;
    for (auto& page : m_pTablePage) {
      if (page) continue;
      page = NewPage();
      Signature(page + EXTRA + 8);
      CalculateECC(page + EXTRA_PARITY, page + EXTRA, EXTRA_BYTES);
      allocated = true;
    }
    if (allocated) dbgprintf("Write the signature in the 2nd page of the last block.\n");
    QmpPartitions::Initialize();
    // The table block is written whatever the partitions leave out.
    m_flash_api_p->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, m_dev_blocks - 1, true);
    m_flash_api_p->BlockFlagsApply();
  }

  int BadBlocksReadNotify() override {
    dbgprintf("BBMgr_L5000_MPF_BBT: BadBlocksReadNotify\n");
    int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0) return result;
    if (!CheckAdjacent()) return 1;
    dbgprintf("BBMgr_L5000_MPF_BBT: MapBlocks\n");
    return MapBlocks();
  }

  int PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) override {
    if (block == m_dev_blocks - 1 && page == 0) {
      dbgprintf("BBMgr_L5000_MPF_BBT: PageDataGet : 1st page\n");
      mode = DATA_MODE_SHARED;
      for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = m_pSignaturePage;
      return 0;
    }
    if (block == m_dev_blocks - 1 && page == 1) {
      dbgprintf("BBMgr_L5000_MPF_BBT: PageDataGet : 2nd page\n");
      mode = DATA_MODE_PER_SOCKET;
      // A refused table page is not written (nor checked for its mark).
      for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = m_TableRefused[s] ? nullptr : m_pTablePage[s];
      return 0;
    }
    return BadBlockMgr::PageDataGet(block, page, mode, data, info);
  }

  // The five parity fields of a page in the layout above.
  void MakeSpare(uchar* page) {
    dbgprintf("BBMgr_L5000_MPF_BBT: PageDataGet : MakeSpare\n");
    for (u32 s = 0; s < 4; ++s)
      CalculateECC(page + SECTOR_STEP * s + SECTOR_BYTES, page + SECTOR_STEP * s, SECTOR_BYTES);
    CalculateECC(page + EXTRA_PARITY, page + EXTRA, EXTRA_BYTES);
  }

  // MSB-first t = 4 BCH parity of at most 512 bytes into 7 bytes.
  static void CalculateECC(uchar* parity, const uchar* data, int length) { bch_l5000_parity(parity, data, length); }

  // Swaps the two bytes of each 16-bit unit.
  static void SwapEndianBuff(uchar* buffer, u32 length) {
    for (u32 i = 0; i + 1 < length; i += 2) {
      const uchar a = buffer[i];
      buffer[i] = buffer[i + 1];
      buffer[i + 1] = a;
    }
  }
  // Reverses the four bytes of a word.
  static u32 SwapEndian(u32 v) { return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24); }

  uchar* m_pSignaturePage = nullptr;
  uchar* m_pTablePage[4] = {};
  bool m_TableRefused[4] = {};

 protected:
  // Rebuilds the socket's table page and places its table block, the highest
  // good block, at logical block m_dev_blocks - 1.
  bool SocketMapEnd(int s) override {
    bool alive = true;
    uchar* page = m_pTablePage[s];
    std::memset(page, 0xFF, m_page_sz_bytes);
    Signature(page + EXTRA + 8);
    const u32 n = BadCount(s);
    for (u32 k = 0; k < n; ++k) {
      const u32 b = BadEntry(s, k);
      if (b < MAX_BLOCKS) page[SECTOR_STEP * (b / 256) + 2 * (b % 256) + 1] = BAD_ENTRY;
    }
    MakeSpare(page);
    if (m_dev_word_size == 2) SwapEndianBuff(page, m_page_sz_bytes);

    const u32 last = m_dev_blocks - 1;
    u32* map = m_pBlockMap[s];
    u32 c = last;
    map[last] = c;
    for (u32 k = n; k-- > 0 && BadEntry(s, k) == c && c > 0;) {
      --c;
      map[last] = c;
      if (c < m_dev_blocks - 4 && !Failed(s, "There is no block for the bad block table on SKT %d. \n")) alive = false;
    }
    // The table block must lie above every block that holds partition data,
    // and its table page must not read as a bad-block mark.
    if (HoldsData(s, c) && !Failed(s, "Bad block table block of SKT %d holds partition data \n")) alive = false;
    m_TableRefused[s] = MarkedBad(page);
    if (m_TableRefused[s] && !Failed(s, "Bad block table page of SKT %d reads as a bad block mark \n")) alive = false;
    return alive;
  }

 private:
  uchar* NewPage() {
    auto* page = new (std::nothrow) uchar[m_page_sz_bytes];
    if (!page) Fail(ERR_CONFIG, __LINE__, kNoMemory);
    std::memset(page, 0xFF, m_page_sz_bytes);
    return page;
  }

  static void Signature(uchar* p) {
    static constexpr uchar kSig[4] = {0xBB, 0xBB, 0xAC, 0xAC};
    std::memcpy(p, kSig, sizeof kSig);
  }

  // Posts `format` with the operator's socket number and fails the socket;
  // false when no socket is left.
  bool Failed(int s, const char* format) {
    char line[100];
    std::snprintf(line, sizeof line, format, static_cast<int>(SocketNumChange(s + 1)));
    return FailSocket(s, line);
  }

  // Four adjacent bad blocks on a socket fail it. False when no socket is left.
  bool CheckAdjacent() {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
      const u32 n = BadCount(s);
      if (n < 2) continue;
      u32 run = 0;
      for (u32 k = 1; k < n; ++k) {
        run = BadEntry(s, k) == BadEntry(s, k - 1) + 1 ? run + 1 : 0;
        if (run == 3) {
          if (!Failed(s, "There are 4 bad blocks straight on SKT %d \n")) return false;
          break;
        }
      }
    }
    return true;
  }

  // True when a data block of a partition other than the table's own logical
  // block maps to `table` or above on socket s.
  bool HoldsData(int s, u32 table) const {
    for (u32 i = 0; i < m_NumPartitions; ++i) {
      if (!IsPartitionUsed(i)) continue;
      for (u64 b = m_PartStart[i]; b < u64(m_PartStart[i]) + m_PartLength[i] && b < m_dev_blocks - 1; ++b) {
        const u32 p = m_pBlockMap[s][b];
        if (p != UNMAPPED && p >= table) return true;
      }
    }
    return false;
  }

  // True when every spare position the mark array tests carries a mark, as
  // the factory scan and the engine's image check read it.
  bool MarkedBad(const uchar* page) const {
    const u16* marks = m_pSpecialBBMark;
    if (!marks) return false;
    const uchar* spare = page + m_dev_word_size * m_page_size;
    bool tested = false;
    for (u32 e = 0; e < m_MarkEntries && marks[e] != 15; ++e) {
      const u16 c = marks[e];
      if (c != 1 && c != 3 && c != 5) continue;
      tested = true;
      bool erased;
      if (m_dev_word_size == 1) {
        erased = spare[e] == 0xFF;
      } else {
        const bool low = spare[2 * e + 1] == 0xFF, high = spare[2 * e] == 0xFF;
        erased = c == 3 ? low : c == 5 ? high : low && high;
      }
      if (erased) return false;
    }
    return tested;
  }
};

const QmpForm BBMgr_L5000_MPF_BBT::kForm = {
    SOURCE_FILE, "SMP", 16, 1, QmpPartitions::kNotEnoughSkt,
    QmpGapRule::TEMPLATE, QmpMarkRule::SPARE_154, QmpHasMark::ALWAYS, false,
};

BB_SCHEME_REGISTER(BBMgr_L5000_MPF_BBT, 117, "L5000 Multiple Partition style", "BBMgr_L5000_MPF_BBT.cpp");
