// The SMP partition family.
#include "bbm/partition/SmpPartitions.h"

#include <cstdio>
#include <cstring>

#include "frame/LM_Phapi.h"

SmpPartitions::SmpPartitions(const BB_SCHEME_PARAMS& p, const QmpForm& form, const SmpVariant& variant)
    : QmpPartitions(p, form), m_variant(variant) {}

void SmpPartitions::Initialize() {
  if (m_variant.pair_range) ReadSpecialRange();
  QmpPartitions::Initialize();
  if (m_variant.boot_copies) ReadBootBlock();
}

void SmpPartitions::ReadSpecialRange() {
  m_SpecialRangeStart = 509;
  m_SpecialRangeEnd = 3708;
  m_flash_api_p->SFValueGet("SWP: Special Range Start Block", &m_SpecialRangeStart);
  m_flash_api_p->SFValueGet("SWP: Special Range End Block", &m_SpecialRangeEnd);
  if (((u64(m_SpecialRangeEnd) - m_SpecialRangeStart + 1) & 1) != 0)
    Fail(ERR_CONFIG, __LINE__, "The special Range must have even number of blocks!");
}

void SmpPartitions::ReadBootBlock() {
  void* base = nullptr;
  const u32 size = m_flash_api_p->WorkspaceGet(&base);
  const u32 bytes = m_page_sz_bytes * m_pages_per_blk;
  if (!base || size < bytes) Fail(ERR_CONFIG, __LINE__, kNoMemory);
  m_pBootBlockBuf = static_cast<uchar*>(base);
  // An image shorter than one block reads as erased beyond its end.
  std::memset(m_pBootBlockBuf, 0xFF, bytes);
  uchar* dst = m_pBootBlockBuf;
  m_flash_api_p->ImageDataRead(0, &dst, bytes);
}

void SmpPartitions::ConvertPartition(u32 i) {
  const u32 pages = m_pages_per_blk;
  m_PartStart[i] /= pages;
  m_PartEnd[i] /= pages;
  m_PartLength[i] = m_PartLength[i] / pages + (m_PartLength[i] % pages != 0 ? 1 : 0);
  // The boot partition keeps exactly one reserve block.
  if (m_variant.boot_copies && i == 0) m_PartLength[0] = m_PartEnd[0] - m_PartStart[0];
}

void SmpPartitions::PartitionsRead() {
  FlashProgAPI* api = m_flash_api_p;
  auto program = [&](u64 b, bool on) {
    if (b < m_dev_blocks) api->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, static_cast<u32>(b), on);
  };
  if (m_variant.boot_copies) {
    if (m_NumPartitions == 0) Fail(ERR_CONFIG, __LINE__, "Unexpected setting for SMP Partition Number");
    for (u64 b = m_PartStart[0]; b < m_PartEnd[0]; ++b) program(b, true);
    program(m_PartEnd[0], false);
  }
  // Reserves, last partition first, each from its End down.
  for (u32 j = m_NumPartitions; j-- > m_variant.first_reserved;) {
    for (u64 b = u64(m_PartEnd[j]) + 1; b-- > u64(m_PartStart[j]) + m_PartLength[j];) program(b, false);
  }
  if (m_variant.clear_outside) {
    u32 j = 0;
    for (u64 k = 0; k < m_dev_blocks; ++k) {
      if (j == m_NumPartitions || k < m_PartStart[j]) {
        program(k, false);
      } else {
        k = m_PartEnd[j];
        ++j;
      }
    }
  }
  api->BlockFlagsApply();
}

bool SmpPartitions::MapPartition(int s, u32 i) {
  const bool encloses = m_variant.pair_range && m_PartStart[i] <= m_SpecialRangeStart &&
                        m_SpecialRangeEnd <= m_PartEnd[i] && m_SpecialRangeStart <= m_SpecialRangeEnd;
  if (!encloses) return QmpPartitions::MapPartition(s, i);
  bool alive = CheckPartition(s, i);
  const bool counted_out = u64(m_PartBadCount[s][i]) + m_PartLength[i] > m_PartSize[i];
  AssertPartition(i);
  PairWalk(s, i);
  // A lost pair costs two blocks, a single bad block counts one: the data may
  // not fit although the count check passed.
  if (!counted_out && m_PartLength[i] != 0) {
    const u32 last = m_pBlockMap[s][m_PartStart[i] + m_PartLength[i] - 1];
    if (last == UNMAPPED || last > m_PartEnd[i]) {
      char line[132];
      std::snprintf(line, sizeof line, m_form.short_text, static_cast<int>(i),
                    static_cast<int>(SocketNumChange(s + 1)));
      alive = FailSocket(s, line);
    }
  }
  return alive;
}

void SmpPartitions::PairWalk(int s, u32 i) {
  u32* map = m_pBlockMap[s];
  const u32 start = m_PartStart[i];
  const u32 end = m_PartEnd[i];
  const u32 n = BadCount(s);
  auto store = [&](u64 l, u64 p) { map[l] = p < m_dev_blocks ? static_cast<u32>(p) : UNMAPPED; };
  u32 k = 0;
  while (k < n && BadEntry(s, k) < start) ++k;
  // From here on every entry at k or beyond lies at or above p.
  u64 p = start;
  for (u64 l = start; l <= end;) {
    if (l >= m_SpecialRangeStart && l <= m_SpecialRangeEnd) {
      while (k < n && BadEntry(s, k) <= p + 1) {
        p += 2;
        while (k < n && BadEntry(s, k) < p) ++k;
      }
      store(l, p);
      store(l + 1, p + 1);
      l += 2;
      p += 2;
      continue;
    }
    while (k < n && BadEntry(s, k) == p) {
      ++p;
      ++k;
    }
    store(l, p);
    ++l;
    ++p;
  }
}

bool SmpPartitions::InPartition(u32 block) const {
  for (u32 i = 0; i < m_NumPartitions; ++i) {
    if (m_PartStart[i] <= block && block <= m_PartEnd[i]) return true;
  }
  return false;
}

int SmpPartitions::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) {
  if (m_variant.boot_copies && m_pBootBlockBuf && m_NumPartitions != 0 && block <= m_PartEnd[0]) {
    if (page >= m_pages_per_blk) Fail(ERR_RANGE, __LINE__, nullptr);
    mode = DATA_MODE_PER_SOCKET;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = m_pBootBlockBuf + u64(page) * m_page_sz_bytes;
  } else {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
  }
  // Blocks outside the partitions have no map: a kept gap block lands on
  // its own number, so a socket where it is bad gets nothing.
  if (!m_variant.clear_outside && !InPartition(block)) DropBadSockets(block, mode, data);
  return 0;
}
