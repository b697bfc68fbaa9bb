// Scheme 11 "File System style": the last m_blk_bad_max blocks of every
// device are a reserved block area (RBA); each bad block of a socket gets the
// next good RBA block as its replacement, and the list of {bad block,
// replacement} pairs is laid over page 0 of block 0 (the FS map page) from
// byte 8 to the end of the spare area.
#include <cstdio>
#include <cstring>

#include "bbm/SkipFamily.h"
#include "bbm/remap/RemapScheme.h"
#include "frame/LM_Phapi.h"
#include "ose.h"

using namespace skip_family;

class BBMgrFS : public RemapScheme {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_FS.cpp";
  // Bytes 0-7 of the map page are the image's.
  static constexpr u32 kMapStart = 8;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return new (ALIGNED_BUF_ARENA) BBMgrFS(*params); }
  explicit BBMgrFS(const BB_SCHEME_PARAMS& p)
      : RemapScheme(p, 0) {}
  ~BBMgrFS() override;

  void Initialize() override;
  void BlockNumTranslate(u32 logical, u32* phys) override;
  // min(m_img_blocks, m_usRBAStartNo).
  u32 NumBlocksProgGet() override;
  u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
  // The image page; block 0 page 0 with each socket's map from byte 8 on.
  int PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) override;
  // The image page, never the map.
  int PageDataGetRead(u32 block, u32 page, uchar*& data, ImagePageInfo& info) override;
  int BadBlocksReadNotify() override;
  // Replacements and FS map pages of all four sockets; 1 when a failed socket
  // left none.
  int BMPBufferGenerate();

  u32 m_usRBAStartNo = 0;
  u32 m_usRBABlkAmount = 0;
  u32 m_FSMapSize = 0;
  u8* m_pFSMap[MAX_SOCKET_NUM] = {};
  u8* m_pFSMapPage0[MAX_SOCKET_NUM] = {};
};

BBMgrFS::~BBMgrFS() {
  dbgprintf("BBMgrFS: dtor\n");
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    GiveHostBuffer(m_flash_api_p, m_pFSMap[s]);
    GiveHostBuffer(m_flash_api_p, m_pFSMapPage0[s]);
  }
}

void BBMgrFS::Initialize() {
  FlashProgAPI* api = m_flash_api_p;
  api->EvtLogPost("No image page get.\n");
  m_usRBABlkAmount = m_blk_bad_max;
  m_FSMapSize = (m_page_size + m_spare_sz) * m_dev_word_size;
  // Every entry of a full list must fit behind byte 8 of the page.
  if (m_FSMapSize < kMapStart || m_blk_bad_max > (m_FSMapSize - kMapStart) / 4) {
    ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, kListTooLongText);
  }
  BadBlockMgr::Initialize();
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    if (!m_pFSMap[s]) {
      m_pFSMap[s] = static_cast<u8*>(api->MemBufGet(m_FSMapSize));
      if (!m_pFSMap[s]) ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "Allocation of FS map Failed.");
      std::memset(m_pFSMap[s], 0xFF, m_FSMapSize);
    }
    if (!m_pFSMapPage0[s]) {
      m_pFSMapPage0[s] = static_cast<u8*>(api->MemBufGet(m_FSMapSize));
      if (!m_pFSMapPage0[s]) ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "Allocation of FS map page 0 Failed.");
    }
  }
  // Block 0 holds the map: it must be good whatever the job says.
  m_req_good_start = 0;
  m_req_good_blocks = 1;
  for (u32& n : m_usBadBlkFound) n = 0;
  m_usRBAStartNo = m_dev_blocks - m_usRBABlkAmount;
  char line[96];
  std::snprintf(line, sizeof line, "m_usRBAStartNo=%u, m_usRBABlkAmount=%u", m_usRBAStartNo, m_usRBABlkAmount);
  api->EvtLogPost(line);
  std::snprintf(line, sizeof line, "m_usUBAStartNo=%d", 0);
  api->EvtLogPost(line);
  if (m_img_blocks > m_dev_blocks) ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "Image blks exceed device blks");
  if (m_dev_blocks == 0) ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "UBA area exceeds device size.");
  if (m_blk_bad_max > m_dev_blocks) ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "RBA area exceeds device size.");
  if (m_usRBAStartNo == 0) ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "UBA start block is in RBA area.");
  const u64 maxUser = u64(m_FSMapSize) * (m_dev_blocks - m_usRBABlkAmount) * m_pages_per_blk;
  std::snprintf(line, sizeof line, "Max user data size = %llu bytes", static_cast<unsigned long long>(maxUser));
  api->EvtLogPost(line);
  UserDataSizeCheck(maxUser > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(maxUser));
}

u32 BBMgrFS::NumBlocksProgGet() { return m_img_blocks < m_usRBAStartNo ? m_img_blocks : m_usRBAStartNo; }

void BBMgrFS::BlockNumTranslate(u32 logical, u32* phys) {
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    phys[s] = ReplacementOr(s, logical, logical < m_usRBAStartNo ? logical : logical + m_usRBABlkAmount);
  }
}

int BBMgrFS::BadBlocksReadNotify() {
  const int r = BadBlockMgr::BadBlocksReadNotify();
  if (r != 0) return r;
  return BMPBufferGenerate();
}

int BBMgrFS::BMPBufferGenerate() {
  int result = 0;
  const bool bigEndian = m_dev_word_size == 2;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    BadBlkTable* list = m_pBadBlkTable[s];
    const u32 n = m_usBadBlkFound[s];
    for (u32 k = 0; k < n; ++k) {
      if (list[k].BadBlkNum != 0) continue;
      char text[64];
      std::snprintf(text, sizeof text, "Block 0 for map table is bad on DUT%d.", s + 1);
      if (!FailSocket(m_flash_api_p, s, text, 0)) result = 1;
      break;
    }
    // The k-th entry gets the (k + 1)-th RBA block not in the list.
    u32 skipped = 0;
    for (u32 k = 0; k < n; ++k) {
      const u32 r = m_usRBAStartNo + k;
      for (u32 j = 0; j < n; ++j)
        if (list[j].BadBlkNum == r + skipped) ++skipped;
      list[k].BadBlkAux = r + skipped;
    }
    u8* map = m_pFSMap[s];
    std::memset(map + kMapStart, 0xFF, m_FSMapSize - kMapStart);
    for (u32 k = 0; k < n; ++k) {
      u8* e = map + kMapStart + 4 * k;
      const bool swap = bigEndian && !m_flash_api_p->ByteOrderGet(8);
      const u32 fields[2] = {list[k].BadBlkNum, list[k].BadBlkAux};
      for (int f = 0; f < 2; ++f) {
        e[2 * f + (swap ? 1 : 0)] = static_cast<u8>(fields[f]);
        e[2 * f + (swap ? 0 : 1)] = static_cast<u8>(fields[f] >> 8);
      }
    }
  }
  return result;
}

int BBMgrFS::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) {
  const int r = BadBlockMgr::PageDataGet(block, page, mode, data, info);
  if (block != 0 || page != 0) {
    mode = DATA_MODE_SHARED;
    return r;
  }
  const u32 bytes = (m_page_size + m_spare_sz) * m_dev_word_size;
  const uchar* image = data[0];
  mode = DATA_MODE_PER_SOCKET;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    std::memcpy(m_pFSMapPage0[s], image, bytes);
    std::memcpy(m_pFSMapPage0[s] + kMapStart, m_pFSMap[s] + kMapStart, bytes - kMapStart);
    data[s] = m_pFSMapPage0[s];
  }
  return r;
}

int BBMgrFS::PageDataGetRead(u32 block, u32 page, uchar*& data, ImagePageInfo& info) {
  DATA_MODE_E mode = DATA_MODE_SHARED;
  uchar* pages[MAX_SOCKET_NUM] = {};
  const int r = BadBlockMgr::PageDataGet(block, page, mode, pages, info);
  data = pages[0];
  return r;
}

BB_SCHEME_REGISTER(BBMgrFS, 11, "File System style", BBMgrFS::SOURCE_FILE);
