// Scheme 166 "Skip HCC EFFS".
#include "bbm/fsimage/BBMgr_Skip_HCC_EFFS.h"

#include <cstring>

#include "frame/LM_Phapi.h"
#include "ose.h"

using namespace skip_family;

namespace {

constexpr u8 HEAD[4] = {0x42, 0x23, 0x1A, 0xBB};
constexpr u8 MARKER[4] = {0x53, 0x74, 0x98, 0x78};

void PutLe16(u8* p, u32 v) {
  p[0] = static_cast<u8>(v);
  p[1] = static_cast<u8>(v >> 8);
}

}  // namespace

BadBlockMgr* BBMgr_Skip_HCC_EFFS::Construct(BB_SCHEME_PARAMS* params) {
  return new (ALIGNED_BUF_ARENA) BBMgr_Skip_HCC_EFFS(*params);
}

void BBMgr_Skip_HCC_EFFS::Initialize() {
  BadBlockMgr::Initialize();
  // The page's offsets hold for 2,048 main bytes only; its list and block
  // numbers bound the bad blocks and the device size.
  if (m_mainarea_sz_bytes != MAIN_BYTES || m_spare_sz_bytes < SPARE_BYTES_MIN)
    ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "EFFS page needs 2048 main and at least 12 spare bytes");
  if (m_blk_bad_max > MAX_LISTED)
    ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "EFFS page lists at most 1019 bad blocks");
  if (m_dev_blocks > MAX_DEVICE_BLOCKS)
    ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "EFFS page numbers at most 65536 blocks");
  for (auto& page : m_page)
    if (!page) page = static_cast<u8*>(TakeHostBuffer(*this, m_page_sz_bytes, __LINE__, SOURCE_FILE));
}

int BBMgr_Skip_HCC_EFFS::BadBlocksReadNotify() {
  const int result = BadBlockMgr::BadBlocksReadNotify();
  for (int s = 0; s < MAX_SOCKET_NUM; ++s)
    BuildPage(m_page[s], m_page_sz_bytes, m_pBadBlkTable[s], m_usBadBlkFound[s]);
  return result;
}

int BBMgr_Skip_HCC_EFFS::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) {
  const int r = BadBlockMgr::PageDataGet(block, page, mode, data, info);
  if (block != 0 || page != m_pages_per_blk - 1) return r;
  mode = DATA_MODE_PER_SOCKET;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = m_page[s];
  return r;
}

void BBMgr_Skip_HCC_EFFS::BuildPage(u8* page, u32 pageBytes, const BadBlkTable* list, u32 count) {
  std::memset(page, 0xFF, pageBytes);
  std::memcpy(page, HEAD, sizeof HEAD);
  std::memcpy(page + MARKER_FIELD, MARKER, sizeof MARKER);
  PutLe16(page + COUNT_FIELD, count);
  for (u32 i = 0; i < count && i < MAX_LISTED; ++i) PutLe16(page + LIST_FIELD + 2 * i, list[i].BadBlkNum);
  PutLe32(page + CRC_FIELD, CalculateECC_Page63_CRC32(page + COUNT_FIELD, MAIN_BYTES - COUNT_FIELD));
  PutLe32(page + CODE_FIELD, CalculateECC_SpareArea(page, MAIN_BYTES));
}

u32 BBMgr_Skip_HCC_EFFS::CalculateECC_Page63_CRC32(const u8* data, u32 length) {
  u32 crc = 1;
  for (u32 n = 0; n < length; ++n)
    for (int b = 0; b < 8; ++b) {
      const u32 bit = (data[n] >> b) & 1u;
      crc = ((crc ^ bit) & 1u) ? (crc >> 1) ^ 0x84088000u : crc >> 1;
    }
  return crc;
}

u32 BBMgr_Skip_HCC_EFFS::CalculateECC_SpareArea(const u8* data, u32 length) {
  u32 code = 0;
  for (u32 n = 0; n < length; ++n)
    for (u32 b = 0; b < 8; ++b)
      if ((data[n] >> b) & 1u) code ^= 0xFFFFu * (8 * n + b + 1);
  return code;
}

BBMgr_Skip_HCC_EFFS::~BBMgr_Skip_HCC_EFFS() {
  dbgprintf("BBMgr_Skip_HCC_EFFS: dtor\n");
  for (auto& page : m_page) GiveHostBuffer(m_flash_api_p, page);
}

BB_SCHEME_REGISTER(BBMgr_Skip_HCC_EFFS, 166, "Skip HCC EFFS", BBMgr_Skip_HCC_EFFS::SOURCE_FILE);
