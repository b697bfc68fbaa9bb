// The multi-bad-block-style partition layout of schemes 243 and 249.
#include "bbm/bbt/MbbsPartitions.h"

#include <cstdio>
#include <cstring>

#include "AlgorithmTypes.h"
#include "ose.h"

MbbsPartitions::MbbsPartitions(const BB_SCHEME_PARAMS& p, const QmpForm& form, u32 boundaries)
    : QmpPartitions(p, form), m_Boundaries(boundaries) {}

MbbsPartitions::~MbbsPartitions() {
  for (auto& flags : m_pBadFlags) {
    if (flags) m_flash_api_p->MemBufFree(flags);
    flags = nullptr;
  }
}

void MbbsPartitions::ReadBoundaries(bool trace) {
  static constexpr u32 kDefaults[2] = {0, 1};
  for (u32 n = 0; n < m_Boundaries; ++n) {
    char name[40];
    std::snprintf(name, sizeof name, "ALG_MBBS: BBS %u partition", n);
    m_BBS[n] = kDefaults[n];
    m_flash_api_p->SFValueGet(name, &m_BBS[n]);
    if (trace) dbgprintf("BBS %d End block 0x%X\n", static_cast<int>(n), m_BBS[n]);
    m_flash_api_p->BlockFlagsApply();
  }
  // The ranks must follow each other, and pairs must not reach past their
  // partition.
  if (m_Boundaries == 2) {
    if (m_BBS[0] > m_BBS[1]) Fail(ERR_CONFIG, __LINE__, "BBS Partition index error.");
    for (u32 i = m_BBS[0] + 1; i <= m_BBS[1] && i < m_NumPartitions; ++i) {
      if (IsPartitionUsed(i) && m_PartSize[i] % 2 != 0) Fail(ERR_CONFIG, __LINE__, "BBS 2 must be aligned to 2.");
    }
  }
}

void MbbsPartitions::AllocateFlags() {
  for (auto& flags : m_pBadFlags) {
    if (flags) continue;
    flags = static_cast<uchar*>(m_flash_api_p->MemBufGet(m_dev_blocks));
    if (!flags) Fail(ERR_CONFIG, __LINE__, kNoMemory);
    std::memset(flags, 0, m_dev_blocks);
  }
}

void MbbsPartitions::SocketMapBegin(int s) {
  std::memset(m_pBadFlags[s], 0, m_dev_blocks);
  const u32 n = BadCount(s);
  for (u32 k = 0; k < n; ++k) {
    const u32 b = BadEntry(s, k);
    if (b < m_dev_blocks) m_pBadFlags[s][b] = 1;
  }
  m_RangeEnded[s][0] = m_RangeEnded[s][1] = false;
}

bool MbbsPartitions::NotEnough(int s, u32 i) {
  char line[100];
  std::snprintf(line, sizeof line, m_form.short_text, static_cast<int>(i), static_cast<int>(SocketNumChange(s + 1)));
  return FailSocket(s, line);
}

// Groups from Start (the last one cut at End): each good block keeps its
// number; a group without a good block, or an empty partition, fails the
// socket and ends the step.
bool MbbsPartitions::MapHoles(int s, u32 i) {
  u32* map = m_pBlockMap[s];
  const u32 start = m_PartStart[i], end = m_PartEnd[i];
  const u64 group = m_HoleGroup == 0 ? u64(end) - start + 1 : m_HoleGroup;
  bool ok = end >= start && end != UNUSED;
  for (u64 first = start; ok && first <= end; first += group) {
    bool good = false;
    for (u64 b = first; b < first + group && b <= end; ++b) {
      map[b] = IsBad(s, static_cast<u32>(b)) ? UNMAPPED : static_cast<u32>(b);
      good = good || map[b] != UNMAPPED;
    }
    ok = good;
  }
  if (ok) return true;
  m_RangeEnded[s][0] = true;
  return NotEnough(s, i);
}

// Pairs (b, b + 1) from Start: both good keep their numbers, else neither
// gets data. A partition without a good pair fails the socket.
bool MbbsPartitions::MapPairs(int s, u32 i) {
  u32* map = m_pBlockMap[s];
  const u32 start = m_PartStart[i], end = m_PartEnd[i];
  bool any = false;
  for (u64 b = start; end != UNUSED && b + 1 <= end; b += 2) {
    const bool good = !IsBad(s, static_cast<u32>(b)) && !IsBad(s, static_cast<u32>(b + 1));
    map[b] = good ? static_cast<u32>(b) : UNMAPPED;
    map[b + 1] = good ? static_cast<u32>(b + 1) : UNMAPPED;
    any = any || good;
  }
  if (any) return true;
  m_RangeEnded[s][1] = true;
  return NotEnough(s, i);
}

bool MbbsPartitions::MapPartition(int s, u32 i) {
  if (i <= m_BBS[0]) return m_RangeEnded[s][0] || MapHoles(s, i);
  if (m_Boundaries == 2 && i <= m_BBS[1]) return m_RangeEnded[s][1] || MapPairs(s, i);
  return QmpPartitions::MapPartition(s, i);
}

int MbbsPartitions::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) {
  PageDataPerSocket(block, page, mode, data, info);
  // Per socket only where a socket has a hole.
  bool hole = false;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) hole = hole || data[s] == nullptr;
  if (!hole) mode = DATA_MODE_SHARED;
  return 0;
}
