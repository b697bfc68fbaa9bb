// Scheme 261 "Skip ECC BL": the QMP template without a mark array; block 0
// page 0 carries, per socket, the low bytes of the physical blocks of logical
// blocks 1 to 32 (main bytes 8 to 39) and a SmartMedia code of each 256-byte
// piece of the main area in the spare area.
#include <cstring>

#include "bbm/partition/QmpPartitions.h"
#include "ose.h"

namespace {

// Column parities of a byte in bits 0-5 (CP00, CP01, CP10, CP11, CP20, CP21)
// and its parity in bit 6.
constexpr u8 column_parities(u32 t) {
  auto par = [](u32 v) {
    u32 p = 0;
    for (; v; v >>= 1) p ^= v & 1;
    return p;
  };
  return static_cast<u8>(par(t & 0x55) | par(t & 0xAA) << 1 | par(t & 0x33) << 2 | par(t & 0xCC) << 3 |
                         par(t & 0x0F) << 4 | par(t & 0xF0) << 5 | par(t) << 6);
}

struct ColumnTable {
  u8 v[256];
  constexpr ColumnTable() : v() {
    for (u32 t = 0; t < 256; ++t) v[t] = column_parities(t);
  }
};
constexpr ColumnTable kColumns;

// Interleaves two 4-bit line-parity halves: bit 2k = LPk0, bit 2k + 1 = LPk1.
u8 trans_result(u8 lp1, u8 lp0) {
  u8 out = 0;
  for (int k = 0; k < 4; ++k) {
    out |= static_cast<u8>(((lp0 >> k) & 1) << (2 * k));
    out |= static_cast<u8>(((lp1 >> k) & 1) << (2 * k + 1));
  }
  return out;
}

// The SmartMedia code of 256 bytes: three bytes, every parity bit inverted,
// bits 1 and 0 of the third byte set.
void SmartMediaEcc21(const u8* data, u8* code) {
  u8 columns = 0, lp0 = 0, lp1 = 0;
  for (u32 j = 0; j < 256; ++j) {
    const u8 e = kColumns.v[data[j]];
    columns ^= e & 0x3F;
    if (e & 0x40) {
      lp1 ^= static_cast<u8>(j);
      lp0 ^= static_cast<u8>(~j);
    }
  }
  code[0] = static_cast<u8>(~trans_result(lp1 & 0xF, lp0 & 0xF));
  code[1] = static_cast<u8>(~trans_result(lp1 >> 4, lp0 >> 4));
  code[2] = static_cast<u8>(~(columns << 2) | 0x03);
}

}  // namespace

class BBMgr_Skip_ECC_BL : public QmpPartitions {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_Skip_ECC_BL.cpp";
  static constexpr QmpForm kForm = {
      .source_file = SOURCE_FILE,
      .short_text = kNotEnoughSkt,
      .gap = QmpGapRule::TEMPLATE,
      .mark = QmpMarkRule::NONE,
      .has_mark = QmpHasMark::NEVER,
  };
  static constexpr u32 MAP_BYTES = 34;
  static constexpr u32 BOOT_MAIN = 2048;
  static constexpr u32 BOOT_SPARE = 32;  // 8 codes of 4 bytes

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
    return new (ALIGNED_BUF_ARENA) BBMgr_Skip_ECC_BL(*params);
  }
  explicit BBMgr_Skip_ECC_BL(const BB_SCHEME_PARAMS& p) : QmpPartitions(p, kForm) {}

  ~BBMgr_Skip_ECC_BL() override {
    dbgprintf("BBMgr_Skip_ECC_BL: dtor\n");
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
      if (m_pBootMapTable[s]) m_flash_api_p->MemBufFree(m_pBootMapTable[s]);
      if (m_pBootPage[s]) m_flash_api_p->MemBufFree(m_pBootPage[s]);
      m_pBootMapTable[s] = m_pBootPage[s] = nullptr;
    }
  }

  void Initialize() override {
    // The boot page holds a 2,048-byte main area and eight 4-byte codes.
    if (m_mainarea_sz_bytes != BOOT_MAIN || m_spare_sz_bytes < BOOT_SPARE)
      ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "Page Size is not supported");
    QmpPartitions::Initialize();
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
      if (!m_pBootMapTable[s]) m_pBootMapTable[s] = static_cast<u8*>(m_flash_api_p->MemBufGet(MAP_BYTES));
      if (!m_pBootPage[s]) m_pBootPage[s] = static_cast<u8*>(m_flash_api_p->MemBufGet(m_page_sz_bytes + 100));
      if (!m_pBootMapTable[s] || !m_pBootPage[s]) ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, kNoMemory);
      std::memset(m_pBootMapTable[s], 0xFF, MAP_BYTES);
      std::memset(m_pBootPage[s], 0xFF, m_page_sz_bytes + 100);
    }
  }

  int BadBlocksReadNotify() override {
    int result = BadBlockMgr::BadBlocksReadNotify();
    if (result == 0) result = MapBlocks();
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
      for (u32 i = 0; i <= 32; ++i)
        m_pBootMapTable[s][i] = i + 1 < m_dev_blocks ? static_cast<u8>(m_pBlockMap[s][i + 1] & 0xFF) : 0xFF;
    }
    return result;
  }

  int PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) override {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    if (block != 0 || page != 0) return 0;
    const u8* image = data[0];
    mode = DATA_MODE_PER_SOCKET;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
      u8* boot = m_pBootPage[s];
      std::memset(boot, 0xFF, m_page_sz_bytes);
      std::memcpy(boot, image, BOOT_MAIN);
      std::memcpy(boot + 8, m_pBootMapTable[s], 32);
      for (u32 j = 0; j < 8; ++j) SmartMediaEcc21(boot + 256 * j, boot + BOOT_MAIN + 4 * j);
      data[s] = boot;
    }
    return 0;
  }

  u8* m_pBootMapTable[4] = {};
  u8* m_pBootPage[4] = {};
};

BB_SCHEME_REGISTER(BBMgr_Skip_ECC_BL, 261, "Skip ECC BL", "BBMgr_Skip_ECC_BL.cpp");
