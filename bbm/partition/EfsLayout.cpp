// The EFS layout of schemes 9, 56 and 43.
#include "bbm/partition/EfsLayout.h"

#include <cstdio>

#include "AlgorithmTypes.h"

// Maps image blocks to device blocks in two runs, the code from block 0 and the EFS part from the
// device's FS start, each stepping over bad blocks. Initialize reads the settings and allocates
// one map per socket. BadBlocksReadNotify needs both and the bad block lists; it checks the
// sockets, then fills the maps that BlockNumTranslate reads.
EfsLayout::EfsLayout(const BB_SCHEME_PARAMS& p, const char* source_file)
    : BBMgr_Qualcomm(p, 0), m_source_file(source_file) {}

EfsLayout::~EfsLayout() {
  for (auto& map : m_pBlockMap) {
    if (map) m_flash_api_p->MemBufFree(map);
    map = nullptr;
  }
}

void EfsLayout::Initialize() {
  BadBlockMgr::Initialize();
  // The presets at every Initialize, so one job's settings never reach the next.
  m_DeviceFSStart = 1023;
  m_ImageFSStart = 1023;
  m_CodeSize = 900;
  m_flash_api_p->SFValueGet(m_DeviceFSStartName, &m_DeviceFSStart);
  m_flash_api_p->SFValueGet(m_ImageFSStartName, &m_ImageFSStart);
  m_flash_api_p->SFValueGet(m_CodeSizeName, &m_CodeSize);
  if (m_DeviceFSStart < m_ImageFSStart)
    ExceptionThrow(ERR_CONFIG, __LINE__, m_source_file, "Device FS start is less than the Image FS start.");
  // A code part beyond the device's EFS start would leave a negative padding.
  if (m_CodeSize > m_DeviceFSStart)
    ExceptionThrow(ERR_CONFIG, __LINE__, m_source_file, "Unexpected setting for EFS: Boot/Code Partition Size");
  // Spare blocks that absorb bad blocks ahead of the EFS part; the presets give 1023 - 900 = 123.
  m_Padding = m_DeviceFSStart - m_CodeSize;
  for (auto& map : m_pBlockMap) {
    if (!map) map = static_cast<u32*>(m_flash_api_p->MemBufGet(4 * m_dev_blocks));
    if (!map) ExceptionThrow(ERR_CONFIG, __LINE__, m_source_file, "No Enough Memory!");
  }
  // Image blocks between the code and the EFS part are not programmed; with the presets, 900 to
  // 1022.
  for (u32 b = m_CodeSize; b < m_ImageFSStart; ++b)
    m_flash_api_p->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b, false);
}

void EfsLayout::BlockNumTranslate(u32 logical, u32* phys) {
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    const u32* map = m_pBlockMap[s];
    u32 v = (map && logical < m_dev_blocks) ? map[logical] : UNMAPPED;
    // An unmapped block borrows the entry of the last block before the image's EFS part, which may
    // itself be UNMAPPED.
    if (v == UNMAPPED && map && m_ImageFSStart >= 1 && m_ImageFSStart - 1 < m_dev_blocks)
      v = map[m_ImageFSStart - 1];
    phys[s] = v;
  }
}

u32 EfsLayout::BadCount(int s) const {
  const u32 n = m_usBadBlkFound[s];
  return m_pBadBlkTable[s] ? (n <= m_blk_bad_max ? n : m_blk_bad_max + 1) : 0;
}

int EfsLayout::BadBlocksReadNotify() {
  int result = BadBlockMgr::BadBlocksReadNotify();
  if (result != 0) return result;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    char line[132];
    bool rejected = SocketRejected(s, m_usBadBlkFound[s], line, sizeof line);
    // A socket whose EFS part would run past the last block is failed alone.
    if (!rejected && MapEfs(s, nullptr, 0) > m_dev_blocks) {
      std::snprintf(line, sizeof line, "EFS part exceeds device size on DUT%d \n", Dut(s));
      rejected = true;
    }
    if (!rejected) continue;
    m_flash_api_p->EvtLogPost(line);
    // A zero return ends the job with 1, and then no socket's map is filled.
    if (m_flash_api_p->MisCompare(AlgorithmTypes::READ, static_cast<u8>(1u << s), 0, 1) == 0) result = 1;
  }
  if (result == 0) MapBlocks();
  return result;
}

// Returns one past the last device block used, or 0 if the image has no EFS blocks. With start
// 1023 and bad blocks 1023 and 1024, image block 1023 lands on 1025. The bad list must ascend,
// since u only moves forward.
u64 EfsLayout::MapEfs(int s, u32* map, u32 u) {
  const u32 n = BadCount(s);
  u64 m = m_DeviceFSStart;
  u64 after = 0;
  const u32 blocks = NumBlocksProgGet();
  for (u32 k = m_ImageFSStart; k < blocks && k < m_dev_blocks; ++k, ++m) {
    // Bad blocks before the EFS part are passed; a run of bad blocks is skipped whole.
    while (u < n && Bad(s, u) < m) ++u;
    while (u < n && Bad(s, u) == m) {
      ++m;
      ++u;
    }
    if (map) map[k] = m < m_dev_blocks ? static_cast<u32>(m) : UNMAPPED;
    after = m + 1;
  }
  return after;
}

bool EfsLayout::TooManyBadBlocks(int s, u32 n, char* line, u32 size) const {
  if (n <= m_blk_bad_max) return false;
  std::snprintf(line, size, "Found too many bad blocks: %d, on DUT%d, max allowed is %d \n", static_cast<int>(n),
                Dut(s), static_cast<int>(m_blk_bad_max));
  return true;
}

bool EfsLayout::PaddingExceeded(int s, char* line, u32 size) const {
  u32 before = 0;
  // A bad block at the FS start itself counts too, so 123 pass with the presets and 124 reject the
  // socket.
  for (u32 k = 0; k < BadCount(s); ++k) before += Bad(s, k) <= m_DeviceFSStart ? 1 : 0;
  if (before <= m_Padding) return false;
  std::snprintf(line, size,
                "There are too many bad blocks before the FS start on the device need:%d blocks of padding on DUT%d \n",
                static_cast<int>(m_Padding), Dut(s));
  return true;
}

// The gap stays UNMAPPED here; p and u are where the code run stopped on the device and in the bad
// list.
void EfsLayout::MapGap(int, u32*, u32, u32) {}

void EfsLayout::MapBlocks() {
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    u32* map = m_pBlockMap[s];
    for (u32 b = 0; b < m_dev_blocks; ++b) map[b] = UNMAPPED;
    const u32 n = BadCount(s);
    u32 p = 0, u = 0;
    // With block 2 bad, logical 0, 1, 2 map to 0, 1, 3.
    for (u32 k = 0; k < m_CodeSize && k < m_dev_blocks; ++k, ++p) {
      while (u < n && Bad(s, u) == p) {
        ++p;
        ++u;
      }
      map[k] = p;
    }
    MapGap(s, map, p, u);
    MapEfs(s, map, u);
  }
}
