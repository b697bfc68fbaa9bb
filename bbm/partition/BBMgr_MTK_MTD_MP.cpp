// Scheme 213 "MTK_MTD_MP": an image of up to 32 partitions packed one after
// another without padding; each image block moves to its partition's physical
// start ("Partition n Physical Start", bytes) and is then placed by the
// whole-device skip rule. Image blocks of no partition are not programmed.
#include <cstdio>

#include "bbm/BadBlockMgr.h"
#include "bbm/SkipFamily.h"
#include "frame/LM_Phapi.h"
#include "ose.h"

using namespace skip_family;

namespace {

class BBMgr_MTK_MTD_MP : public BadBlockMgr {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_MTK_MTD_MP.cpp";
  static constexpr u32 PARTITIONS = 32;
  static constexpr u32 UNUSED = 0xFFFFFFFFu;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
    return new (ALIGNED_BUF_ARENA) BBMgr_MTK_MTD_MP(*params);
  }

  explicit BBMgr_MTK_MTD_MP(const BB_SCHEME_PARAMS& p)
      : BadBlockMgr(p, 0) {
    dbgprintf("BBMgr_MTK_MTD_MP: ctor\n");
  }
  ~BBMgr_MTK_MTD_MP() override { dbgprintf("BBMgr_MTK_MTD_MP: dtor\n"); }

  void Initialize() override;
  void BlockNumTranslate(u32 logical, u32* out) override;
  u32 NumBlocksProgGet() override { return m_dev_blocks < m_img_blocks ? m_dev_blocks : m_img_blocks; }
  u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
  // The base checks, then each socket whose last data block would lie past
  // the device end is failed alone.
  int BadBlocksReadNotify() override;

  bool IsPartitionUsed(u32 n) const { return m_PartPhyStart[n] != UNUSED; }

  u32 m_PartPhyStart[PARTITIONS] = {};
  u32 m_PartDataStart[PARTITIONS] = {};
  u32 m_PartDataBlocks[PARTITIONS] = {};

 private:
  // The used partition holding image block b, or PARTITIONS.
  u32 PartitionOf(u32 b) const;
  void ValidatePartitions() const;

  u8 m_unfit = 0;
};

void BBMgr_MTK_MTD_MP::Initialize() {
  BadBlockMgr::Initialize();
  dbgprintf("BBMgr_MTK_MTD_MP::Initialize()\n");
  const u32 block_bytes = m_mainarea_sz_bytes * m_pages_per_blk;
  for (u32 n = 0; n < PARTITIONS; ++n) {
    char name[48];
    u32 start = UNUSED, size = 0;
    std::snprintf(name, sizeof name, "Partition %u Physical Start", n);
    if (m_flash_api_p->SFValueGet(name, &start)) start = block_bytes ? start / block_bytes : 0;
    else start = UNUSED;
    std::snprintf(name, sizeof name, "Partition %u Data Size", n);
    if (m_flash_api_p->SFValueGet(name, &size)) size = block_bytes ? size / block_bytes : 0;
    else size = 0;
    m_PartPhyStart[n] = start;
    m_PartDataBlocks[n] = size;
    m_PartDataStart[n] = n == 0 ? 0 : m_PartDataStart[n - 1] + m_PartDataBlocks[n - 1];
    if (!IsPartitionUsed(n)) continue;
    char line[100];
    std::snprintf(line, sizeof line, "Partition #%d: PhyStartBlock#%d, DataStartBlock#%d, DataBlocks#%d\n",
                  static_cast<int>(n), static_cast<int>(m_PartPhyStart[n]), static_cast<int>(m_PartDataStart[n]),
                  static_cast<int>(m_PartDataBlocks[n]));
    m_flash_api_p->EvtLogPost(line);
  }
  ValidatePartitions();
  const u32 blocks = NumBlocksProgGet();
  for (u32 b = 0; b < blocks; ++b) {
    if (m_flash_api_p->BlockFlagGet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b) && PartitionOf(b) == PARTITIONS)
      m_flash_api_p->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b, false);
  }
  m_flash_api_p->BlockFlagsApply();
  m_flash_api_p->EvtLogPost("Please note data blocks should be continuously allocated, NO padding data!!!!\n");
  m_flash_api_p->EvtLogPost("Please note FW >= 5.35.00 required!!!!\n");
  m_unfit = 0;
}

// Used partitions lie inside the device and do not overlap.
void BBMgr_MTK_MTD_MP::ValidatePartitions() const {
  char text[100];
  for (u32 n = 0; n < PARTITIONS; ++n) {
    if (!IsPartitionUsed(n)) continue;
    const u64 end = u64(m_PartPhyStart[n]) + m_PartDataBlocks[n];
    if (end > m_dev_blocks) {
      std::snprintf(text, sizeof text, "Partition #%d does not fit into the device", static_cast<int>(n));
      ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, text);
    }
    for (u32 m = 0; m < n; ++m) {
      if (!IsPartitionUsed(m)) continue;
      const u64 m_end = u64(m_PartPhyStart[m]) + m_PartDataBlocks[m];
      if (m_PartPhyStart[n] < m_end && m_PartPhyStart[m] < end) {
        std::snprintf(text, sizeof text, "Partition #%d overlaps partition #%d", static_cast<int>(n),
                      static_cast<int>(m));
        ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, text);
      }
    }
  }
}

u32 BBMgr_MTK_MTD_MP::PartitionOf(u32 b) const {
  for (u32 n = 0; n < PARTITIONS; ++n) {
    if (IsPartitionUsed(n) && m_PartDataStart[n] <= b && u64(b) < u64(m_PartDataStart[n]) + m_PartDataBlocks[n])
      return n;
  }
  return PARTITIONS;
}

void BBMgr_MTK_MTD_MP::BlockNumTranslate(u32 b, u32* out) {
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) out[s] = b;
  const u32 n = PartitionOf(b);
  if (n == PARTITIONS) {
    dbgprintf("blk = #%d, doesn't belongs to any partition!\n", static_cast<int>(b));
    ExceptionThrow(ERR_RANGE, __LINE__, SOURCE_FILE, nullptr);
  }
  BlockNumTranslate_Skip(b - m_PartDataStart[n] + m_PartPhyStart[n], out, 0);
  for (int k = 0; k < MAX_SOCKET_NUM; ++k) {
    if (out[k] < m_dev_blocks) continue;
    // A socket failed at power-up for its bad blocks takes no part.
    if (m_unfit & (1u << k)) {
      out[k] = m_dev_blocks - 1;
      continue;
    }
    dbgprintf("blk = #%d, dut = #%d, translated_block_nums#%d OVER RANGE as >= #%d blcks\n", static_cast<int>(b), k,
              static_cast<int>(out[k]), static_cast<int>(m_dev_blocks));
    ExceptionThrow(ERR_RANGE, __LINE__, SOURCE_FILE, nullptr);
  }
}

int BBMgr_MTK_MTD_MP::BadBlocksReadNotify() {
  int result = BadBlockMgr::BadBlocksReadNotify();
  if (result != 0) return result;
  m_unfit = 0;
  // The highest data block before skipping: the skip rule keeps the order.
  u64 last = 0;
  bool any = false;
  for (u32 n = 0; n < PARTITIONS; ++n) {
    if (!IsPartitionUsed(n) || m_PartDataBlocks[n] == 0) continue;
    const u64 end = u64(m_PartPhyStart[n]) + m_PartDataBlocks[n] - 1;
    if (!any || end > last) last = end;
    any = true;
  }
  if (!any) return 0;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    const u32 phys = SkipTranslate(s, static_cast<u32>(last), 0);
    if (phys < m_dev_blocks) continue;
    char text[100];
    std::snprintf(text, sizeof text, "Partition data ends beyond the device on DUT%d (block #%d)\n", Shown(s),
                  static_cast<int>(phys));
    m_unfit |= static_cast<u8>(1u << s);
    if (!FailSocket(m_flash_api_p, s, text)) result = 1;
  }
  return result;
}

}  // namespace

BB_SCHEME_REGISTER(BBMgr_MTK_MTD_MP, 213, "MTK_MTD_MP", "BBMgr_MTK_MTD_MP.cpp");
