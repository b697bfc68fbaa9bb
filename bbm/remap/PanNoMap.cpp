// The boot-area schemes' shared steps.
#include "bbm/remap/PanNoMap.h"

#include <cstdio>
#include <new>

#include "bbm/SkipFamily.h"
#include "frame/LM_Phapi.h"

namespace {

// Keeps the image inside a boot area at the device start and gives each socket its own
// logical-to-physical map of that area. The constructor sizes the maps from the geometry table and
// fills them with the identity, so translation works before any bad block list is read.
// BadBlocksReadNotify rebuilds the maps from the lists, and BlockNumTranslate just looks them up.
constexpr PanBootGeometry kBootGeometry[] = {
    {512, 32, 1024, 32},
    {2048, 64, 512, 32},
    {4096, 64, 256, 16},
};

}  // namespace

const PanBootGeometry* findNumBootBlocks(u32 mainWords, u32 pagesPerBlock) {
  for (const auto& row : kBootGeometry) {
    if (row.main_words == mainWords && row.pages_per_block == pagesPerBlock) return &row;
  }
  return nullptr;
}

PanNoMapBase::PanNoMapBase(const BB_SCHEME_PARAMS& p, const char* sourceFile)
    : BadBlockMgr(p, 0),
      m_BootAreaBlks(0),
      m_BootReserveBlks(0),
      m_pBlockMap{},
      m_source_file(sourceFile) {
  const PanBootGeometry* row = findNumBootBlocks(p.MainSize, p.PagesPerBlock);
  if (!row) ExceptionThrow(ERR_RANGE, __LINE__, sourceFile, "Device with these parameters is not found in table");
  m_BootAreaBlks = row->boot_blocks;
  m_BootReserveBlks = row->reserve_blocks;
  for (auto& map : m_pBlockMap) {
    map = new u32[m_BootAreaBlks];
    for (u32 j = 0; j < m_BootAreaBlks; ++j) map[j] = j;
  }
}

PanNoMapBase::~PanNoMapBase() {
  for (auto& map : m_pBlockMap) {
    delete[] map;
    map = nullptr;
  }
}

void PanNoMapBase::ReadFeatures() {}

void PanNoMapBase::Initialize() {
  BadBlockMgr::Initialize();
  ReadFeatures();
  // For the 2048-word, 64-page row this clears blocks 480 and up: the reserve 480 to 511 and the
  // rest of the device.
  for (u32 b = m_BootAreaBlks - m_BootReserveBlks; b < m_dev_blocks; ++b) {
    m_flash_api_p->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b, 0);
  }
}

u32 PanNoMapBase::NumBlocksProgGet() {
  const u32 avail = m_BootAreaBlks - m_BootReserveBlks;
  return m_img_blocks < avail ? m_img_blocks : avail;
}

u32 PanNoMapBase::NumBlocksReadGet() { return NumBlocksProgGet(); }

void PanNoMapBase::BlockNumTranslate(u32 logical, u32* phys) {
  if (logical >= m_BootAreaBlks) ExceptionThrow(ERR_RANGE, __LINE__, m_source_file, nullptr);
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = m_pBlockMap[s][logical];
}

u32 PanNoMapBase::BootAreaBadBlocks(int s) const {
  u32 c = 0;
  for (u32 i = 0; i < m_usBadBlkFound[s]; ++i) c += m_pBadBlkTable[s][i].BadBlkNum < m_BootAreaBlks ? 1 : 0;
  return c;
}

int PanNoMapBase::BadBlocksReadNotify() {
  int result = BadBlockMgr::BadBlocksReadNotify();
  const u32 n = m_BootAreaBlks, r = m_BootReserveBlks;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    u32* map = m_pBlockMap[s];
    for (u32 j = 0; j < n; ++j) map[j] = j;
    char text[100];
    if (TooMany(s, text, sizeof text)) {
      // A failed socket keeps the identity map: its replacements could not be
      // found, and it is never programmed.
      if (!skip_family::FailSocket(m_flash_api_p, s, text)) result = 1;
      continue;
    }
    const BadBlkTable* list = m_pBadBlkTable[s];
    const u32 count = m_usBadBlkFound[s];
    // Stopping at the first block in the reserve relies on an ascending list; bad blocks there
    // hold no image data and need no replacement.
    for (u32 k = 0; k < count && list[k].BadBlkNum < n - r; ++k) {
      // The k-th bad block starts at the k-th block from the top, and each listed block at or
      // above f pushes it down by one. With N = 512 and 5, 9 and 510 listed, 5 goes to 511, while
      // 9 starts at 510 and ends at 509.
      long long f = static_cast<long long>(n) - 1 - k;
      for (u32 i = count; i-- > 0;) {
        const long long b = list[i].BadBlkNum;
        if (b < n && b >= f) --f;
      }
      // Below N - R the replacement would fall among the image blocks.
      if (f < static_cast<long long>(n - r)) {
        ExceptionThrow(ERR_RANGE, __LINE__, m_source_file, "Too many bad blocks in Device");
      }
      map[list[k].BadBlkNum] = static_cast<u32>(f);
    }
  }
  return result;
}
