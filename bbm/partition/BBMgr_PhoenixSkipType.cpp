// Scheme 203 "Mixed style Multiple Partition": two fixed partitions, four
// logical blocks in physical blocks 0..7 and a file system from block 8 to the
// device end, each skipping its own bad blocks through a per-socket map.
#include <cstdio>

#include "bbm/BBMgr_Skip.h"
#include "bbm/SkipFamily.h"
#include "frame/LM_Phapi.h"
#include "ose.h"

using namespace skip_family;

namespace {

class BBMgr_PhoenixSkipType : public BBMgr_Skip {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_PhoenixSkipType.cpp";
  static constexpr u32 UNMAPPED = 0xFFFFFFFFu;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
    return new (ALIGNED_BUF_ARENA) BBMgr_PhoenixSkipType(*params);
  }

  explicit BBMgr_PhoenixSkipType(const BB_SCHEME_PARAMS& p) : BBMgr_Skip(p, 0) {
    dbgprintf("BBMgr_PhoenixSkipType: construct\n");
  }
  ~BBMgr_PhoenixSkipType() override {
    for (auto& map : m_pBlockMap) GiveHostBuffer(m_flash_api_p, map);
    dbgprintf("BBMgr_PhoenixSkipType: dtor\n");
  }

  void Initialize() override;
  // out[s] = the socket's map at `logical` (unmapped outside the device).
  void BlockNumTranslate(u32 logical, u32* out) override;
  using BBMgr_Skip::BlockNumTranslate;
  u32 NumBlocksProgGet() override { return m_dev_blocks < m_img_blocks ? m_dev_blocks : m_img_blocks; }
  u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
  // The base checks, then both partitions of every socket: count, check, walk.
  int BadBlocksReadNotify() override;

  u32 m_PartStart[2] = {0, 8};
  u32 m_PartEnd[2] = {7, 0};
  u32 m_PartLength[2] = {4, 0};
  u32 m_PartMaxBad[2] = {4, 0};
  u32 m_PartBadCount[4][2] = {};
  u32* m_pBlockMap[4] = {};

 private:
  // Partition i of socket a; false when its check left no socket.
  bool MapPartition(int a, u32 i);
};

void BBMgr_PhoenixSkipType::Initialize() {
  dbgprintf("*******StdNand was built at %s*******************\n", __DATE__ " " __TIME__);
  BadBlockMgr::Initialize();
  m_PartEnd[1] = m_dev_blocks - 1;
  m_PartLength[1] = m_dev_blocks - m_blk_bad_max - 8;
  m_flash_api_p->SFValueGet("Phoenix FileSystem Partition Length", &m_PartLength[1]);
  // The file system must fit between block 8 and the device end.
  if (m_dev_blocks < 8 || m_PartLength[1] > m_dev_blocks - 8)
    ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "Phoenix FileSystem Partition Length exceeds device size.");
  const u32 spare = m_PartEnd[1] - m_PartStart[1] - m_PartLength[1] + 1;
  m_PartMaxBad[1] = spare < 20 ? spare : m_blk_bad_max;
  for (u32 b = 0; b <= m_PartLength[1] + 3; ++b)
    m_flash_api_p->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b, true);
  for (u32 b = m_PartLength[1] + 4; b < m_dev_blocks; ++b)
    m_flash_api_p->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b, false);
  m_flash_api_p->BlockFlagsApply();
  for (auto& map : m_pBlockMap) {
    if (map) continue;
    map = static_cast<u32*>(TakeHostBuffer(*this, 4 * m_dev_blocks, __LINE__, SOURCE_FILE));
    for (u32 b = 0; b < m_dev_blocks; ++b) map[b] = UNMAPPED;
  }
  if (m_dev_word_size == 2) {
    m_flash_api_p->EvtLogPost(
        "Warning: Mixed style for 16bit device has not been implemented yet. Only support remapping function under "
        "16bit mode.\n");
  }
}

void BBMgr_PhoenixSkipType::BlockNumTranslate(u32 logical, u32* out) {
  for (int s = 0; s < MAX_SOCKET_NUM; ++s)
    out[s] = m_pBlockMap[s] && logical < m_dev_blocks ? m_pBlockMap[s][logical] : UNMAPPED;
}

bool BBMgr_PhoenixSkipType::MapPartition(int a, u32 i) {
  const u32 n = m_usBadBlkFound[a] < m_blk_bad_max ? m_usBadBlkFound[a] : m_blk_bad_max;
  const BadBlkTable* bad = m_pBadBlkTable[a];
  u32 count = 0;
  for (u32 k = 0; k < n; ++k) count += bad[k].BadBlkNum >= m_PartStart[i] && bad[k].BadBlkNum <= m_PartEnd[i];
  m_PartBadCount[a][i] = count;
  if (m_PartEnd[i] >= m_dev_blocks)
    LM_Phapi::ExcErrorMsg(ERR_ASSERT, __LINE__, SOURCE_FILE, "assert failed: endPart < m_dev_blocks");
  const i64 first = i64(m_PartStart[i]) - (i == 1 ? 4 : 0);
  if (first < 0) LM_Phapi::ExcErrorMsg(ERR_ASSERT, __LINE__, SOURCE_FILE, "assert failed: logBlock >= 0");
  u32* map = m_pBlockMap[a];
  u32 k = 0;
  while (k < n && bad[k].BadBlkNum < m_PartStart[i]) ++k;
  u64 p = m_PartStart[i];
  for (u64 l = u64(first); l <= m_PartEnd[i]; ++l, ++p) {
    while (k < n && bad[k].BadBlkNum == p) {
      ++p;
      ++k;
    }
    map[l] = p < m_dev_blocks ? static_cast<u32>(p) : UNMAPPED;
  }
  // A spare of 20 or more is bounded by the list capacity only: the data's
  // last block must still be on the device.
  const u64 last_data = u64(first) + m_PartLength[i] - 1;
  const bool fits = m_PartLength[i] == 0 || (last_data < m_dev_blocks && map[last_data] != UNMAPPED);
  if (count <= m_PartMaxBad[i] && fits) return true;
  char line[80];
  std::snprintf(line, sizeof line, "Not enough blocks in partition %d on skt %d \n", static_cast<int>(i),
                static_cast<int>(SocketNumChange(a + 1)));
  return FailSocket(m_flash_api_p, a, line);
}

int BBMgr_PhoenixSkipType::BadBlocksReadNotify() {
  int result = BadBlockMgr::BadBlocksReadNotify();
  if (result != 0) return result;
  for (int a = 0; a < MAX_SOCKET_NUM; ++a) {
    for (u32 b = 0; b < m_dev_blocks; ++b) m_pBlockMap[a][b] = UNMAPPED;
    for (u32 i = 0; i < 2; ++i) {
      if (!MapPartition(a, i)) result = 1;
    }
  }
  return result;
}

}  // namespace

BB_SCHEME_REGISTER(BBMgr_PhoenixSkipType, 203, "Mixed style Multiple Partition", "BBMgr_PhoenixSkipType.cpp");
