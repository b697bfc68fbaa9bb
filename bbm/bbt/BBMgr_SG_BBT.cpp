// Scheme 227 "Skip_SG_BBT": scheme 1's skipping of the data blocks over the
// whole device (logical blocks 0 .. D - m - 1, m the bad-block reserve) and
// the SG table (bbm/bbt/SgBbt.h) on each socket's two highest good blocks.
// Logical blocks D - m .. D - 3 are not mapped and leave the program set.
#include <cstdio>

#include "bbm/BBMgr_Skip.h"
#include "bbm/SkipFamily.h"
#include "bbm/bbt/SgBbt.h"
#include "ose.h"

namespace {

// Scheme 1 with a per-socket block map for the table mixin.
class SgSkipMap : public BBMgr_Skip {
 public:
  explicit SgSkipMap(const BB_SCHEME_PARAMS& p) : BBMgr_Skip(p, sg_bbt::MARK_OFFSET) {}
  u32* m_pBlockMap[4] = {};
};

}  // namespace

class BBMgr_SG_BBT : public SgBbt<SgSkipMap> {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_SG_BBT.cpp";

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
    sg_bbt::CheckGeometry(*params, SOURCE_FILE);
    return new (ALIGNED_BUF_ARENA) BBMgr_SG_BBT(*params);
  }
  explicit BBMgr_SG_BBT(const BB_SCHEME_PARAMS& p) : SgBbt<SgSkipMap>(p) {}
  ~BBMgr_SG_BBT() override {
    dbgprintf("BBMgr_SG_BBT: dtor\n");
    for (auto& map : m_pBlockMap) skip_family::GiveHostBuffer(m_flash_api_p, map);
  }

  void Initialize() override {
    BadBlockMgr::Initialize();
    for (auto& map : m_pBlockMap)
      if (!map) map = static_cast<u32*>(skip_family::TakeHostBuffer(*this, 4 * m_dev_blocks, __LINE__, SOURCE_FILE));
    // The blocks between the data and the tables carry nothing.
    for (u32 b = DataBlocks(); b + 2 < m_dev_blocks; ++b)
      m_flash_api_p->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b, false);
    FinishInitialize(SOURCE_FILE);
  }

 protected:
  u32 DataBlocks() const { return m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0; }

  int MapData() override {
    u32 phys[MAX_SOCKET_NUM];
    for (u32 l = 0; l < DataBlocks(); ++l) {
      BBMgr_Skip::BlockNumTranslate(l, phys, 0);
      for (int s = 0; s < MAX_SOCKET_NUM; ++s) m_pBlockMap[s][l] = phys[s];
    }
    return 0;
  }

  // A socket whose last data block reaches its BBT1 block is failed alone
  // (its data and a table copy would share a block).
  int FailCollidingSockets() override {
    const u32 n = DataBlocks();
    if (n == 0) return 0;
    int result = 0;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
      if (m_pBlockMap[s][n - 1] < m_pBlockMap[s][m_dev_blocks - 2]) continue;
      if (!skip_family::SocketEnabled(m_flash_api_p, s)) continue;
      char text[96];
      std::snprintf(text, sizeof text, skip_family::kReserveText, skip_family::Shown(s),
                    static_cast<int>(m_usBadBlkFound[s] + 1));
      if (!skip_family::FailSocket(m_flash_api_p, s, text)) result = 1;
    }
    return result;
  }
};

BB_SCHEME_REGISTER(BBMgr_SG_BBT, 227, "Skip_SG_BBT", BBMgr_SG_BBT::SOURCE_FILE);
