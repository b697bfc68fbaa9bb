// Scheme 16 "Samsung Windows CE style": the top m_blk_bad_max blocks are kept
// back; the highest good block is the table block, every bad block gets a
// replacement counted down from below it, and a BBFI table (a count, then one
// 16-bit entry per device block: FFFF good, else the replacement) fills the
// table block behind the image's header page. The rest of the image is
// programmed one page later than it lies in the image.
#include <cstdio>
#include <cstring>

#include "bbm/EccGen.h"
#include "bbm/SkipFamily.h"
#include "bbm/remap/RemapScheme.h"
#include "frame/LM_Phapi.h"
#include "ose.h"

using namespace skip_family;

class BBMgr_SamMS : public RemapScheme {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_SamMS.cpp";
  // The device's bad-block mark is spare byte 2.
  static constexpr u32 kMarkOffset = 2;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return new (ALIGNED_BUF_ARENA) BBMgr_SamMS(*params); }
  explicit BBMgr_SamMS(const BB_SCHEME_PARAMS& p)
      : RemapScheme(p, kMarkOffset) {}
  ~BBMgr_SamMS() override;

  void Initialize() override;
  void BlockNumTranslate(u32 logical, u32* phys) override;
  // min(m_img_blocks, m_dev_blocks - m_blk_bad_max).
  u32 NumBlocksProgGet() override;
  u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
  int PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) override;
  int BadBlocksReadNotify() override;

  // Byte address of block b's entry in a table.
  u8* GetPointerToBlockInBBFI(u8* table, u32 b) const;

  u32 m_BBFIBlk[MAX_SOCKET_NUM] = {};
  u32 m_BBFICount[MAX_SOCKET_NUM] = {};
  u32 m_NextReplacement[MAX_SOCKET_NUM] = {};
  u8* m_pBBFI[MAX_SOCKET_NUM] = {};
  u8* m_pHeaderPage = nullptr;
  u8* m_pNextPage = nullptr;
  u8* m_pHeaderSpare = nullptr;
  u32 m_BBFISize = 0;
  u32 m_SpareBytes = 0;

 private:
  // The table block's logical number.
  u32 TableLogical() const { return m_dev_blocks - m_blk_bad_max - 1; }
  // One page of the image from `offset` into `buffer`; less than a page is error 40.
  u8* ReadImagePage(u64 offset, u8* buffer, u16 line);
  // Main and spare 16-bit units per page: the entry stream counts the page's
  // bytes in 16-bit units on either bus width.
  u32 MainUnits() const { return m_mainarea_sz_bytes / 2; }
  u32 SpareUnits() const { return m_spare_sz_bytes / 2; }
};

BBMgr_SamMS::~BBMgr_SamMS() {
  dbgprintf("BBMgr_SamMS: dtor\n");
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) GiveHostBuffer(m_flash_api_p, m_pBBFI[s]);
  GiveHostBuffer(m_flash_api_p, m_pHeaderPage);
  GiveHostBuffer(m_flash_api_p, m_pNextPage);
  GiveHostBuffer(m_flash_api_p, m_pHeaderSpare);
}

u8* BBMgr_SamMS::ReadImagePage(u64 offset, u8* buffer, u16 line) {
  u8* at = buffer;
  if (offset > 0xFFFFFFFFu || m_flash_api_p->ImageDataRead(u32(offset), &at, m_page_sz_bytes) < m_page_sz_bytes ||
      !at) {
    ExceptionThrow(ERR_RANGE, line, SOURCE_FILE, nullptr);
  }
  return at;
}

void BBMgr_SamMS::Initialize() {
  m_SpareBytes = m_spare_sz * m_dev_word_size;
  m_BBFISize = (m_pages_per_blk - 1) * m_page_sz_bytes;
  // The table holds the count and one entry per block, and each page's code
  // covers its first 512 main bytes.
  const u64 entries = u64(m_pages_per_blk > 0 ? m_pages_per_blk - 1 : 0) * MainUnits();
  if (m_mainarea_sz_bytes < 512 || entries < u64(m_dev_blocks) + 1) {
    ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, kListTooLongText);
  }
  if (m_blk_bad_max >= m_dev_blocks) ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "RBA area exceeds device size.");
  auto take = [&](u8*& p, u32 bytes) {
    if (!p) p = static_cast<u8*>(TakeHostBuffer(*this, bytes, __LINE__, SOURCE_FILE));
    std::memset(p, 0xFF, bytes);
  };
  take(m_pHeaderPage, m_page_sz_bytes);
  take(m_pNextPage, m_page_sz_bytes);
  take(m_pHeaderSpare, m_SpareBytes);
  const u8* header = ReadImagePage(0, m_pHeaderPage, __LINE__);
  if (header != m_pHeaderPage) std::memcpy(m_pHeaderPage, header, m_page_sz_bytes);
  std::memcpy(m_pHeaderSpare, m_pHeaderPage + m_page_size * m_dev_word_size, m_SpareBytes);
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) take(m_pBBFI[s], m_BBFISize);
  BadBlockMgr::Initialize();
}

u32 BBMgr_SamMS::NumBlocksProgGet() {
  const u32 avail = m_dev_blocks - m_blk_bad_max;
  return m_img_blocks < avail ? m_img_blocks : avail;
}

u8* BBMgr_SamMS::GetPointerToBlockInBBFI(u8* table, u32 b) const {
  const u32 w = MainUnits();
  if (b < w - 1) return table + 2 + 2 * b;
  const u32 q = (b + 1) / w;
  return table + 2 + 2 * (b + q * SpareUnits());
}

int BBMgr_SamMS::BadBlocksReadNotify() {
  const int r = BadBlockMgr::BadBlocksReadNotify();
  if (r != 0) return r;
  int result = 0;
  const u32 D = m_dev_blocks - 1;
  const u32 M = m_blk_bad_max;
  const u32 mainBytes = m_page_size * m_dev_word_size;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    u8* table = m_pBBFI[s];
    std::memset(table, 0xFF, m_BBFISize);
    char text[64];
    std::snprintf(text, sizeof text, "Number of bad blocks exceeds maximum on dut%u", SocketNumChange(s + 1));
    u32 count = 0;
    u32 t = D;
    while (Listed(s, t) && t > D - M) {
      ++count;
      --t;
    }
    m_BBFIBlk[s] = t;
    if (count >= M) {
      m_BBFICount[s] = count;
      if (!FailSocket(m_flash_api_p, s, text)) result = 1;
      continue;
    }
    u16 c = static_cast<u16>(t - 1);
    for (u32 b = 0; b <= D; ++b) {
      u16 entry = 0xFFFF;
      if (Listed(s, b)) {
        ++count;
        while (Listed(s, c) && count <= M) {
          --c;
          ++count;
        }
        entry = c--;
      }
      u8* e = GetPointerToBlockInBBFI(table, b);
      e[0] = static_cast<u8>(entry);
      e[1] = static_cast<u8>(entry >> 8);
    }
    m_NextReplacement[s] = c;
    m_BBFICount[s] = count;
    table[0] = static_cast<u8>(count);
    table[1] = static_cast<u8>(count >> 8);
    // Every page that holds entries lends the header's spare bytes, with the
    // code of its first 512 main bytes at spare bytes 8-10.
    const u32 lastPage = static_cast<u32>((GetPointerToBlockInBBFI(table, D) - table) / m_page_sz_bytes);
    for (u32 pg = 0; pg <= lastPage; ++pg) {
      u8* page = table + std::size_t(pg) * m_page_sz_bytes;
      std::memcpy(page + mainBytes, m_pHeaderSpare, m_SpareBytes);
      make_ecc_512(page);
      std::memcpy(page + mainBytes + 8, ecc_gen, 3);
    }
    if (count >= M && !FailSocket(m_flash_api_p, s, text)) result = 1;
  }
  return result;
}

void BBMgr_SamMS::BlockNumTranslate(u32 logical, u32* phys) {
  if (logical >= m_dev_blocks) ExceptionThrow(ERR_RANGE, __LINE__, SOURCE_FILE, nullptr);
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    if (logical == TableLogical()) {
      phys[s] = m_BBFIBlk[s];
      continue;
    }
    const u8* e = GetPointerToBlockInBBFI(m_pBBFI[s], logical);
    const u32 entry = u32(e[0]) | u32(e[1]) << 8;
    phys[s] = entry == 0xFFFF ? logical : entry;
  }
}

int BBMgr_SamMS::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) {
  if (page >= m_pages_per_blk) ExceptionThrow(ERR_RANGE, __LINE__, SOURCE_FILE, nullptr);
  if (block == TableLogical()) {
    mode = DATA_MODE_PER_SOCKET;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
      data[s] = page == 0 ? m_pHeaderPage : m_pBBFI[s] + std::size_t(page - 1) * m_page_sz_bytes;
    }
    return 0;
  }
  if (page < m_pages_per_blk - 1) return BadBlockMgr::PageDataGet(block, page + 1, mode, data, info);
  // The last page carries the next block's first image page, which lies
  // outside the window when this block is the window's last.
  if (block == info.start_sector + info.num_sectors - 1) {
    const u64 offset = u64(block + 1) * m_pages_per_blk * m_page_sz_bytes;
    u8* next = ReadImagePage(offset, m_pNextPage, __LINE__);
    mode = DATA_MODE_SHARED;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = next;
    return 0;
  }
  return BadBlockMgr::PageDataGet(block + 1, 0, mode, data, info);
}

BB_SCHEME_REGISTER(BBMgr_SamMS, 16, "Samsung Windows CE style", BBMgr_SamMS::SOURCE_FILE);
