// Scheme 86 "BroadCom XOR Remapping": the QMP template in the block space of a
// Broadcom boot loader. Partition features and image blocks are remap numbers;
// each socket's bad blocks are taken into that space, skipped there, and every
// remap number is turned back into its physical block. No mark array.
#include <algorithm>

#include "bbm/partition/QmpPartitions.h"
#include "ose.h"

class BBMgr_BH200_Broadcom : public QmpPartitions {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_BH200_Broadcom.cpp";
  static constexpr QmpForm kForm = {
      .source_file = SOURCE_FILE,
      .short_text = kNotEnoughDut,
      .gap = QmpGapRule::TEMPLATE,
      .mark = QmpMarkRule::NONE,
      .has_mark = QmpHasMark::NEVER,
  };
  static constexpr u32 XOR_BASE = 0x1FC00000u;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
    return new (ALIGNED_BUF_ARENA) BBMgr_BH200_Broadcom(*params);
  }
  explicit BBMgr_BH200_Broadcom(const BB_SCHEME_PARAMS& p) : QmpPartitions(p, kForm) {}

  ~BBMgr_BH200_Broadcom() override {
    dbgprintf("BBMgr_BH200_Broadcom: dtor\n");
    for (auto& list : m_pRemapBadList) {
      if (list) m_flash_api_p->MemBufFree(list);
      list = nullptr;
    }
  }

  void Initialize() override {
    QmpPartitions::Initialize();
    m_dwStartOffset = 0;
    UpdateStartOffset();
    dbgprintf("m_dev_blocks = %u, m_dwStartOffset = 0x%4X\n", m_dev_blocks, m_dwStartOffset);
    for (auto& list : m_pRemapBadList) {
      if (!list) list = static_cast<u32*>(m_flash_api_p->MemBufGet(4 * m_blk_bad_max));
      if (!list && m_blk_bad_max) ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, kNoMemory);
    }
  }

  int BadBlocksReadNotify() override {
    int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0) return result;
    UpdateStartOffset();
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
      const u32 n = std::min(m_usBadBlkFound[s], m_blk_bad_max);
      for (u32 i = 0; i < n; ++i) m_pRemapBadList[s][i] = Remap(m_pBadBlkTable[s][i].BadBlkNum);
      std::sort(m_pRemapBadList[s], m_pRemapBadList[s] + n);
      m_RemapCount[s] = n;
    }
    return MapBlocks();
  }

  // Remap number of physical block b, and the physical block of remap number x.
  u32 Remap(u32 b) const { return (((BlockBytes() * b) ^ XOR_BASE) - m_dwStartOffset) / BlockBytes(); }
  u32 Unmap(u32 x) const { return ((BlockBytes() * x + m_dwStartOffset) ^ XOR_BASE) / BlockBytes(); }

  u32* m_pRemapBadList[4] = {};
  u32 m_RemapCount[4] = {};
  u32 m_dwStartOffset = 0;

 protected:
  u32 BadCount(int s) const override { return m_RemapCount[s]; }
  u32 BadEntry(int s, u32 k) const override { return m_pRemapBadList[s][k]; }
  u32 PhysicalOf(u32 p) const override { return Unmap(p); }

 private:
  u32 BlockBytes() const { return m_mainarea_sz_bytes * m_pages_per_blk; }
  // By the device's main-area size; a larger device keeps the earlier value.
  void UpdateStartOffset() {
    const u64 main_bytes = u64(BlockBytes()) * m_dev_blocks;
    if (main_bytes <= 0x8000000u) {
      m_dwStartOffset = 0x18000000u;
    } else if (main_bytes <= 0x10000000u) {
      m_dwStartOffset = 0x10000000u;
    }
  }
};

BB_SCHEME_REGISTER(BBMgr_BH200_Broadcom, 86, "BroadCom XOR Remapping", "BBMgr_BH200_Broadcom.cpp");
