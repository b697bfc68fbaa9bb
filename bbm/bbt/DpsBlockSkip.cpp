// The DPS-block plan shared by schemes 134 and 177.
#include "bbm/bbt/DpsBlockSkip.h"

#include <cstring>

#include "bbm/BBMgr_Skip_DPS.h"
#include "bbm/SkipFamily.h"
#include "frame/LM_Phapi.h"
#include "ose.h"

using skip_family::GetLe32;
using skip_family::PutLe32;

DpsBlockSkip::DpsBlockSkip(const BB_SCHEME_PARAMS& p, const DpsForm& form) : BBMgr_Skip(p), m_form(form) {
  m_main_bytes = m_dev_word_size * m_page_size;
  m_spare_bytes = m_dev_word_size * m_spare_sz;
  m_page_bytes = m_main_bytes + m_spare_bytes;
  m_block_bytes = m_pages_per_blk * m_page_bytes;
}

// Gives back only the block maps. The work space came from WorkspaceGet and is not released here.
DpsBlockSkip::~DpsBlockSkip() {
  dbgprintf("%s: dtor\n", m_form.class_name);
  for (auto& map : m_pBlockMap) skip_family::GiveHostBuffer(m_flash_api_p, map);
}

u32 DpsBlockSkip::EntryOffset(u32 j) const { return BBMgr_Skip_DPS::EntryOffset(j, m_form.entry_gap); }

// Clamps the count to one past the reserve: with m_blk_bad_max 20, a found count of 35 gives 21. A
// socket without a table has 0.
u32 DpsBlockSkip::StoredBad(int s) const {
  if (!m_pBadBlkTable[s]) return 0;
  return m_usBadBlkFound[s] <= m_blk_bad_max ? m_usBadBlkFound[s] : m_blk_bad_max + 1;
}

void DpsBlockSkip::WrongSignature(u32) { ExceptionThrow(ERR_RANGE, __LINE__, m_form.source_file, nullptr); }

void DpsBlockSkip::Initialize() {
  BadBlockMgr::Initialize();
  CheckPageSize();
  // A map that is already there is kept, so a repeated Initialize takes no second buffer.
  for (auto& map : m_pBlockMap)
    if (!map)
      map = static_cast<u32*>(skip_family::TakeHostBuffer(*this, 4 * m_dev_blocks, __LINE__, m_form.source_file));
  const u32 d = m_dev_blocks, m = m_blk_bad_max;
  // The reserve [d - m - 4, d - 4) out, the DPS blocks in.
  const u64 reserve = u64(m) + DPS_BLOCKS <= d ? d - m - DPS_BLOCKS : 0;
  for (u32 i = 0; i < d; ++i) {
    const bool dps = u64(i) + DPS_BLOCKS >= d;
    // Without program_below the flags under the reserve stay as they are. With 1,024 blocks and m
    // = 20, blocks 1000 to 1019 are cleared and 1020 to 1023 set.
    if (i < reserve && !m_form.program_below) continue;
    m_flash_api_p->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, i, i < reserve || dps);
  }
  m_flash_api_p->BlockFlagsApply();

  void* ws = nullptr;
  // Room is needed for the image's DPS area plus one copy per socket, hence MAX_SOCKET_NUM + 1.
  const u32 size = m_flash_api_p->WorkspaceGet(&ws);
  if (!ws || u64(size) < u64(DpsBytes()) * (MAX_SOCKET_NUM + 1))
    ExceptionThrow(ERR_DATABASE, __LINE__, m_form.source_file, kWorkspaceText);
  m_pWorkspace = static_cast<uchar*>(ws);
  uchar* at = m_pWorkspace;
  // Computed in 64 bits so that a product beyond the 32-bit image offset is noticed. With fewer
  // than four blocks the subtraction wraps, so the test below looks at d first.
  const u64 offset = u64(m_block_bytes) * (d - DPS_BLOCKS);
  // The DPS area must lie whole in the image.
  if (d < DPS_BLOCKS || offset > 0xFFFFFFFFu ||
      m_flash_api_p->ImageDataRead(static_cast<u32>(offset), &at, DpsBytes()) < DpsBytes())
    ExceptionThrow(ERR_RANGE, __LINE__, m_form.source_file, nullptr);
  const u8 signature[4] = {0xB1, 0xB1, 0x0D, 0x40};
  for (u32 i = 0; i < 4; ++i)
    if (m_pWorkspace[i] != signature[i]) WrongSignature(i);
  // Kept apart from the copies, because the copies get physical block numbers while these stay the
  // image's logical ones.
  for (u32 j = 0; j < ENTRIES; ++j) {
    m_DPSEntries[j].kind = GetLe32(m_pWorkspace + EntryOffset(j) + BBMgr_Skip_DPS::ENTRY_KIND);
    m_DPSEntries[j].block = GetLe32(m_pWorkspace + EntryOffset(j) + BBMgr_Skip_DPS::ENTRY_BLOCK);
  }
  EntriesRead();
}

// Puts the unpatched image data back into each copy, so no earlier device's block numbers remain.
// Nothing happens before Initialize has set the work space.
void DpsBlockSkip::NewDevicesNotify() {
  BadBlockMgr::NewDevicesNotify();
  if (!m_pWorkspace) return;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) std::memcpy(Copy(s), m_pWorkspace, DpsBytes());
}

void DpsBlockSkip::BlockNumTranslate(u32 logical, u32* out) {
  for (int s = 0; s < MAX_SOCKET_NUM; ++s)
    out[s] = (m_pBlockMap[s] && logical < m_dev_blocks) ? m_pBlockMap[s][logical] : UNMAPPED;
}

int DpsBlockSkip::BadBlocksReadNotify() {
  const int result = BadBlockMgr::BadBlocksReadNotify();
  if (result != 0) return result;
  const u32 d = m_dev_blocks, m = m_blk_bad_max;
  // Bytes of 0xFF make each entry UNMAPPED until a loop below fills it.
  for (auto* map : m_pBlockMap) std::memset(map, 0xFF, 4 * std::size_t(d));
  // With d = 1,024 and m = 20 this fills 0 to 1003, the next loop 1020 to 1023, and 1004 to 1019
  // stay UNMAPPED.
  for (u32 l = 0; l + m < d; ++l) {
    // The base translation is named explicitly, because this class's own one reads the map being
    // filled here.
    BBMgr_Skip::BlockNumTranslate(l, m_phys, 0);
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) m_pBlockMap[s][l] = m_phys[s];
  }
  for (int s = 0; s < MAX_SOCKET_NUM; ++s)
    for (u32 i = d >= DPS_BLOCKS ? d - DPS_BLOCKS : 0; i < d; ++i) m_pBlockMap[s][i] = skip_family::DownwardSkip(*this, s, i);
  if (!m_pWorkspace) return 0;
  // In the example above this is block 1000, which the first loop has mapped.
  const u32 first_after = u64(m) + DPS_BLOCKS <= d ? d - m - DPS_BLOCKS : 0;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    uchar* copy = Copy(s);
    std::memcpy(copy, m_pWorkspace, DpsBytes());
    PutLe32(copy + BBMgr_Skip_DPS::BLOCK_FIELD, m_pBlockMap[s][first_after]);
    PutLe32(copy + BBMgr_Skip_DPS::COUNT_FIELD, m_usBadBlkFound[s]);
    for (u32 j = 0; j < ENTRIES; ++j) {
      // Unused entries and block numbers that are none of this device's stay.
      if (m_DPSEntries[j].kind == UNUSED_KIND || m_DPSEntries[j].block >= d) continue;
      PutLe32(copy + EntryOffset(j) + BBMgr_Skip_DPS::ENTRY_BLOCK, m_pBlockMap[s][m_DPSEntries[j].block]);
    }
    // Runs last, so the scheme finds the common fields and entries already rewritten.
    PatchCopy(s, copy);
  }
  return 0;
}

int DpsBlockSkip::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) {
  const int r = BadBlockMgr::PageDataGet(block, page, mode, data, info);
  mode = DATA_MODE_SHARED;
  if (u64(block) + DPS_BLOCKS < m_dev_blocks || page >= m_form.dps_pages || !m_pWorkspace) return r;
  mode = DATA_MODE_PER_SOCKET;
  // The block number plays no part: the last four blocks all carry the same DPS pages.
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = Copy(s) + std::size_t(page) * m_page_bytes;
  return r;
}
