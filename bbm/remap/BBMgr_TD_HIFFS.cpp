// Scheme 214 "MTK_MTD_MP" (HiFFS with two BBM map blocks): a reserve of
// m_blk_bad_max + 2 blocks at the device end; its first two good blocks are
// the map blocks, whose page 0 carries one BBM map sector each (sequence 1
// and 0); bad blocks below the reserve get replacements from the device end
// down.
#include <cstdio>
#include <cstring>

#include "bbm/SkipFamily.h"
#include "bbm/remap/RemapScheme.h"
#include "bbm/remap/HiffsMapSector.h"
#include "frame/LM_Phapi.h"
#include "ose.h"

using namespace skip_family;

class BBMgr_TD_HIFFS : public RemapScheme {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_TD_HIFFS.cpp";
  // Reserve entries one sector holds: the reserve has m_blk_bad_max + 2 blocks.
  static constexpr u32 kBadMaxLimit = hiffs::ENTRIES - 2;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
    return new (ALIGNED_BUF_ARENA) BBMgr_TD_HIFFS(*params);
  }
  explicit BBMgr_TD_HIFFS(const BB_SCHEME_PARAMS& p)
      : RemapScheme(p, 0) {
    dbgprintf("BBMgr_TD_HIFFS: ctor\n");
  }
  ~BBMgr_TD_HIFFS() override;

  void Initialize() override;
  void BlockNumTranslate(u32 logical, u32* phys) override;
  // min(m_img_blocks, m_dev_blocks).
  u32 NumBlocksProgGet() override { return m_img_blocks < m_dev_blocks ? m_img_blocks : m_dev_blocks; }
  u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
  int PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) override;
  int BadBlocksReadNotify() override;

  u32 m_Map_PhyBlk_1[MAX_SOCKET_NUM] = {};
  u32 m_Map_PhyBlk_2[MAX_SOCKET_NUM] = {};
  u8* m_pSector0[MAX_SOCKET_NUM] = {};  // sequence 0, for m_Map_PhyBlk_1
  u8* m_pSector1[MAX_SOCKET_NUM] = {};  // sequence 1, for m_Map_PhyBlk_2

 private:
  u32 ReserveStart() const { return m_dev_blocks - m_blk_bad_max - 2; }
  u32 MapLogical1() { return NumBlocksProgGet() - m_blk_bad_max - 1; }
  u32 MapLogical2() { return NumBlocksProgGet() - m_blk_bad_max - 2; }
};

BBMgr_TD_HIFFS::~BBMgr_TD_HIFFS() {
  dbgprintf("BBMgr_TD_HIFFS: dtor\n");
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    GiveHostBuffer(m_flash_api_p, m_pSector0[s]);
    GiveHostBuffer(m_flash_api_p, m_pSector1[s]);
  }
}

void BBMgr_TD_HIFFS::Initialize() {
  BadBlockMgr::Initialize();
  dbgprintf("BBMgr_TD_HIFFS::Initialize()\n");
  if (m_mainarea_sz_bytes < hiffs::SECTOR_BYTES) ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, kListTooLongText);
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    for (u8** p : {&m_pSector0[s], &m_pSector1[s]}) {
      if (!*p) *p = static_cast<u8*>(TakeHostBuffer(*this, m_page_size_bytes, __LINE__, SOURCE_FILE));
      std::memset(*p, 0xFF, m_page_size_bytes);
    }
  }
  char line[160];
  // Every reserve block needs an entry of the one sector.
  if (m_blk_bad_max > kBadMaxLimit) {
    std::snprintf(line, sizeof line,
                  "ERROR: ONLY 120 bad blocks at maximum supported!, but currently m_blk_bad_max = #%u\n",
                  m_blk_bad_max);
    m_flash_api_p->EvtLogPost(line);
    ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "Too many bad block allowed");
  }
  if (u64(m_blk_bad_max) + 2 > NumBlocksProgGet()) {
    ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "RBA area exceeds device size.");
  }
  const u32 map1 = MapLogical1(), map2 = MapLogical2();
  std::snprintf(line, sizeof line,
                "The two sectors(#%u, #%u) of sector table are reserved as 'BBM map blocks' and there should be "
                "empty in your data file\n",
                map1, map2);
  m_flash_api_p->EvtLogPost(line);
  FlashProgAPI* api = m_flash_api_p;
  // Blocks above the map blocks are replacement blocks: they never receive
  // image blocks of their own.
  for (u32 b = ReserveStart() + 2; b < NumBlocksProgGet(); ++b) api->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b, false);
  api->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, map1, true);
  api->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, map2, true);
  api->BlockFlagsApply();
}

int BBMgr_TD_HIFFS::BadBlocksReadNotify() {
  const int r = BadBlockMgr::BadBlocksReadNotify();
  if (r != 0) return r;
  const u32 R = ReserveStart();
  BadBlockMgr::BlockNumTranslate_Skip(R + 1, m_Map_PhyBlk_1, R);
  BadBlockMgr::BlockNumTranslate_Skip(R, m_Map_PhyBlk_2, R);
  dbgprintf("m_Map_PhyBlk_1[dut 0 ~ 3] = 0x%X, 0x%X, 0x%X, 0x%X\n", m_Map_PhyBlk_1[0], m_Map_PhyBlk_1[1],
            m_Map_PhyBlk_1[2], m_Map_PhyBlk_1[3]);
  dbgprintf("m_Map_PhyBlk_2[dut 0 ~ 3] = 0x%X, 0x%X, 0x%X, 0x%X\n", m_Map_PhyBlk_2[0], m_Map_PhyBlk_2[1],
            m_Map_PhyBlk_2[2], m_Map_PhyBlk_2[3]);
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    u32 entries[hiffs::ENTRIES];
    for (u32 i = 0; i < hiffs::ENTRIES; ++i) entries[i] = i <= m_blk_bad_max + 1 ? hiffs::ENTRY_FREE : hiffs::ENTRY_NONE;
    auto set = [&](u32 block, u32 value) {
      if (block >= R && block - R < hiffs::ENTRIES) entries[block - R] = value;
    };
    set(m_Map_PhyBlk_1[s], hiffs::ENTRY_MAP_BLOCK);
    set(m_Map_PhyBlk_2[s], hiffs::ENTRY_MAP_BLOCK);
    BadBlkTable* list = m_pBadBlkTable[s];
    const u32 n = m_usBadBlkFound[s];
    bool first = true;
    u32 previous = 0;
    for (u32 k = 0; k < n; ++k) {
      const u32 b = list[k].BadBlkNum;
      if (b >= R) {
        list[k].BadBlkAux = b;
        set(b, hiffs::ENTRY_BAD);
        continue;
      }
      u32 candidate = first ? m_dev_blocks - 1 : previous - 1;
      for (u32 j = n; j-- > 0;)
        if (candidate == list[j].BadBlkNum) --candidate;
      first = false;
      previous = candidate;
      list[k].BadBlkAux = candidate;
      set(candidate, b);
    }
    const u32 sum = hiffs::WriteMapSector(m_pSector1[s], 1, 0, entries);
    std::memcpy(m_pSector0[s], m_pSector1[s], hiffs::SECTOR_BYTES);
    PutLe32(m_pSector0[s] + 4, 0);
    PutLe32(m_pSector0[s] + hiffs::SECTOR_BYTES - 4, sum - 1);
  }
  return 0;
}

void BBMgr_TD_HIFFS::BlockNumTranslate(u32 logical, u32* phys) {
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    if (logical == MapLogical1()) {
      phys[s] = m_Map_PhyBlk_1[s];
      continue;
    }
    if (logical == MapLogical2()) {
      phys[s] = m_Map_PhyBlk_2[s];
      continue;
    }
    phys[s] = ReplacementOr(s, logical, logical);
  }
}

int BBMgr_TD_HIFFS::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) {
  const int r = BadBlockMgr::PageDataGet(block, page, mode, data, info);
  if (page != 0 || (block != MapLogical1() && block != MapLogical2())) return r;
  mode = DATA_MODE_PER_SOCKET;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = block == MapLogical1() ? m_pSector0[s] : m_pSector1[s];
  return r;
}

BB_SCHEME_REGISTER(BBMgr_TD_HIFFS, 214, "MTK_MTD_MP", BBMgr_TD_HIFFS::SOURCE_FILE);
