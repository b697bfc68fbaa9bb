// Shared pieces of the whole-device skip schemes.
#include "bbm/SkipFamily.h"

#include <cstdio>
#include <cstring>

#include "frame/LM_Phapi.h"

namespace skip_family {

const char* const kReserveText = "To many bad blocks on Skt%d, need:%d blocks";
const char* const kListTooLongText = "Bad block list does not fit its page";
const char* const kNoHostMemoryText = "No enough memory allocated";

bool FailSocket(FlashProgAPI* api, int s, const char* text, u16 expected) {
  api->EvtLogPost(text);
  return api->MisCompare(AlgorithmTypes::READ, static_cast<u8>(1u << s), 0, expected) != 0;
}

bool SocketEnabled(FlashProgAPI* api, int s) {
  return api->SocketStateGet(static_cast<u16>(Shown(s))) == FlashProgAPI::SOCKET_STATE_ENABLE;
}

void* TakeHostBuffer(const BadBlockMgr& m, u32 bytes, u16 line, const char* file) {
  void* p = m.m_flash_api_p->MemBufGet(bytes);
  if (!p) m.ExceptionThrow(ERR_CONFIG, line, file, kNoHostMemoryText);
  return p;
}

u16* TakeMarkArray(const BadBlockMgr& m, u32 entries, u16 line, const char* file) {
  auto* codes = static_cast<u16*>(TakeHostBuffer(m, 2 * entries, line, file));
  for (u32 i = 0; i < entries; ++i) codes[i] = 0;
  return codes;
}

u32 DownwardSkip(const BadBlockMgr& m, int s, u32 t) {
  const BadBlockMgr::BadBlkTable* list = m.m_pBadBlkTable[s];
  const u32 n = m.m_usBadBlkFound[s] <= m.m_blk_bad_max ? m.m_usBadBlkFound[s] : m.m_blk_bad_max + 1;
  // Each round counts the bad blocks in [r, c] and moves r down by as many.
  u32 r = t;
  u32 c = m.m_dev_blocks - 1;
  for (;;) {
    u32 k = 0;
    for (u32 i = 0; list && i < n; ++i) k += list[i].BadBlkNum >= r && list[i].BadBlkNum <= c;
    if (k == 0) return r;
    if (k > r) return 0;
    c = r - 1;
    r -= k;
  }
}

}  // namespace skip_family

using namespace skip_family;

// ---- SkipBase, SkipCopyBase --------------------------------------------------

SkipBase::SkipBase(const BB_SCHEME_PARAMS& p, u32 markOffset, const char* sourceFile)
    : BadBlockMgr(p, markOffset),
      m_source_file(sourceFile) {}

void SkipBase::SkipAll(u32 value, u32* phys, u32 lower) {
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    phys[s] = SkipTranslate(s, value, lower);
    if (phys[s] >= m_dev_blocks) ExceptionThrow(ERR_RANGE, __LINE__, m_source_file, nullptr);
  }
}

void SkipBase::BlockNumTranslate(u32 logical, u32* phys) { SkipAll(logical, phys, 0); }

u32 SkipBase::NumBlocksProgGet() {
  const u32 avail = m_dev_blocks - m_blk_bad_max;
  return m_img_blocks < avail ? m_img_blocks : avail;
}

u32 SkipBase::NumBlocksReadGet() { return NumBlocksProgGet(); }

void SkipCopyBase::BlockNumTranslate(u32 logical, u32* phys) { BlockNumTranslate(logical, phys, 0); }

void SkipCopyBase::BlockNumTranslate(u32 logical, u32* phys, u32 start) { SkipAll(logical, phys, start); }

// ---- ReserveCheckedSkip --------------------------------------------------------

ReserveCheckedSkip::ReserveCheckedSkip(const BB_SCHEME_PARAMS& p, const char* sourceFile)
    : BBMgr_Skip(p), m_source_file(sourceFile) {}

void ReserveCheckedSkip::BlockNumTranslate(u32 logical, u32* phys, u32 start) {
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    phys[s] = SkipTranslate(s, logical, start);
    if (phys[s] < m_dev_blocks) continue;
    // A socket failed at power-up for its reserve takes no part in the job.
    if (m_unfit & (1u << s)) {
      phys[s] = m_dev_blocks - 1;
      continue;
    }
    ExceptionThrow(ERR_RANGE, __LINE__, m_source_file, nullptr);
  }
}

int ReserveCheckedSkip::FailSocketsReaching(u32 value, u32 limit) {
  int result = 0;
  m_unfit = 0;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    if (SkipTranslate(s, value, 0) < limit) continue;
    m_unfit |= static_cast<u8>(1u << s);
    // Sockets the base checks failed already (or never enabled) stay quiet.
    if (!SocketEnabled(m_flash_api_p, s)) continue;
    char text[96];
    std::snprintf(text, sizeof text, kReserveText, Shown(s), static_cast<int>(m_usBadBlkFound[s] + 1));
    if (!FailSocket(m_flash_api_p, s, text)) result = 1;
  }
  return result;
}

// ---- PinnedBlock0Skip ----------------------------------------------------------

void PinnedBlock0Skip::BlockNumTranslate(u32 logical, u32* phys, u32 start) {
  if (logical == 0) {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = 0;
    return;
  }
  BBMgr_Skip::BlockNumTranslate(logical, phys, start);
}

// ---- FixedPageSkip -------------------------------------------------------------

FixedPageSkip::FixedPageSkip(const BB_SCHEME_PARAMS& p, const char* sourceFile, const u32* pages,
                             u32 count)
    : SkipCopyBase(p, 0, sourceFile), m_skip_pages(pages), m_skip_count(count) {}

int FixedPageSkip::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data,
                               ImagePageInfo& info) {
  const int r = BadBlockMgr::PageDataGet(block, page, mode, data, info);
  mode = DATA_MODE_SHARED;
  if (block != 0) return r;
  for (u32 i = 0; i < m_skip_count; ++i) {
    if (m_skip_pages[i] == page) {
      for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = nullptr;
      break;
    }
  }
  return r;
}

// ---- ZonedSkip -----------------------------------------------------------------

ZonedSkip::ZonedSkip(const BB_SCHEME_PARAMS& p, u32 zone0Extra, const char* sourceFile)
    : BadBlockMgr(p, 0),
      m_num_zones(static_cast<u16>(p.DevBlocks / ZONE_BLOCKS)),
      m_source_file(sourceFile),
      m_zone0_extra(zone0Extra) {}

void ZonedSkip::Initialize() {
  m_num_zones = static_cast<u16>(m_dev_blocks / ZONE_BLOCKS);
  if (m_num_zones == 0) {
    ExceptionThrow(ERR_CONFIG, __LINE__, m_source_file,
                   "Device does not contain the correct number of blocks for this method");
  }
  BadBlockMgr::Initialize();
}

u32 ZonedSkip::ZoneOf(u32 logical) const {
  if (logical < ZONE_LOGICAL + m_zone0_extra) return 0;
  return (logical - m_zone0_extra) / ZONE_LOGICAL;
}

u32 ZonedSkip::FirstCandidate(u32 logical) const {
  const u32 z = ZoneOf(logical);
  if (z == 0) return logical;
  return logical + ZONE_SPARE * z - m_zone0_extra;
}

u32 ZonedSkip::BadInZone(int s, u32 zone) const {
  u32 n = 0;
  const u64 lo = static_cast<u64>(zone) * ZONE_BLOCKS;
  for (u32 i = 0; i < m_usBadBlkFound[s]; ++i) {
    const u64 b = m_pBadBlkTable[s][i].BadBlkNum;
    if (b >= lo && b < lo + ZONE_BLOCKS) ++n;
  }
  return n;
}

void ZonedSkip::BlockNumTranslate(u32 logical, u32* phys) {
  const u32 lower = ZoneOf(logical) * ZONE_BLOCKS;
  const u32 first = FirstCandidate(logical);
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    phys[s] = SkipTranslate(s, first, lower);
    if (phys[s] < m_dev_blocks) continue;
    if (m_unfit & (1u << s)) {
      phys[s] = m_dev_blocks - 1;
      continue;
    }
    ExceptionThrow(ERR_RANGE, __LINE__, m_source_file, nullptr);
  }
}

u32 ZonedSkip::NumBlocksProgGet() {
  const u32 avail = m_dev_blocks - ZONE_SPARE * m_num_zones + m_zone0_extra;
  return m_img_blocks < avail ? m_img_blocks : avail;
}

u32 ZonedSkip::NumBlocksReadGet() { return NumBlocksProgGet(); }
