// Scheme 93 "Palm MultiPartition": three fixed partitions (boot code [0, T),
// tokens [T, O), OS image [O, device end)), each skipping its own bad blocks.
// The last B blocks of the boot code and the last K of the tokens are a
// reserve: out of the program set, and a reserve block that is translated goes
// to the highest block good on every socket.
#include <cstdio>

#include "bbm/BadBlockMgr.h"
#include "bbm/SkipFamily.h"
#include "frame/LM_Phapi.h"
#include "ose.h"

using namespace skip_family;

namespace {

class BBMgr_PalmMP : public BadBlockMgr {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_PalmMP.cpp";

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
    return new (ALIGNED_BUF_ARENA) BBMgr_PalmMP(*params);
  }

  explicit BBMgr_PalmMP(const BB_SCHEME_PARAMS& p)
      : BadBlockMgr(p, 0) {
    dbgprintf("BBMgr_PalmMP: contruct\n");
  }
  ~BBMgr_PalmMP() override { dbgprintf("BBMgr_PalmMP: dtor\n"); }

  void Initialize() override;
  void BlockNumTranslate(u32 logical, u32* phys) override;
  // min(m_img_blocks, m_dev_blocks - m_blk_bad_max + K + B).
  u32 NumBlocksProgGet() override;
  u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
  // The base checks, then each socket's partitions against their reserves.
  int BadBlocksReadNotify() override;

  u32 m_dwBootCodeMaxBB = 0;
  u32 m_dwTokensMaxBB = 0;
  u32 m_dwTokensPhyStartBlock = 0;
  u32 m_dwOSImagePhyStartBlock = 0;

 private:
  bool InReserve(u32 l) const;
  u32 PartitionStart(u32 l) const;
  // Stored bad blocks of socket s in [lo, hi).
  u32 BadIn(int s, u64 lo, u64 hi) const;
  void Read(const char* name, u32* value, const char* missing);

  // Sockets failed at power-up: their translation never raises.
  u8 m_unfit = 0;
};

void BBMgr_PalmMP::Read(const char* name, u32* value, const char* missing) {
  if (!m_flash_api_p->SFValueGet(name, value)) ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, missing);
}

void BBMgr_PalmMP::Initialize() {
  BadBlockMgr::Initialize();
  Read("PMP: BootCode Parition MaxBB", &m_dwBootCodeMaxBB, "Missed Special Feature 'PMP: BootCode Parition MaxBB'");
  Read("PMP: Tokens Parition MaxBB", &m_dwTokensMaxBB, "Missed Special Feature 'PMP: Tokens Parition MaxBB'");
  Read("PMP: Tokens Parition Physical Block starts", &m_dwTokensPhyStartBlock,
       "Missed PMP: Tokens Parition Physical Block starts'");
  Read("PMP: OS Image Parition Physical Block starts", &m_dwOSImagePhyStartBlock,
       "Missed PMP: OS Image Parition Physical Block starts'");
  const u32 B = m_dwBootCodeMaxBB, K = m_dwTokensMaxBB, T = m_dwTokensPhyStartBlock, O = m_dwOSImagePhyStartBlock;
  if (B > T) ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "ERROR: m_dwBootCodeMaxBB>m_dwTokensPhyStartBlock");
  // The tokens must follow the boot code and the OS image start inside the device.
  if (T >= O)
    ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "ERROR: m_dwTokensPhyStartBlock>=m_dwOSImagePhyStartBlock");
  if (K >= O - T) {
    ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE,
                   "ERROR: m_dwTokensMaxBB>=m_dwOSImagePhyStartBlock-m_dwTokensPhyStartBlock");
  }
  if (O > m_dev_blocks) ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "ERROR: m_dwOSImagePhyStartBlock>m_dev_blocks");
  for (u32 b = T - B; b < T; ++b) m_flash_api_p->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b, false);
  for (u32 b = O - K; b < O; ++b) m_flash_api_p->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b, false);
  m_flash_api_p->BlockFlagsApply();
  m_unfit = 0;
  dbgprintf("BBMgr_PalmMP::Initialize ()\n");
  dbgprintf("BCPMAXBB=#%d, TPMAXBB=#%d,TPBS=#%d,OPBS=#%d\n", static_cast<int>(B), static_cast<int>(K),
            static_cast<int>(T), static_cast<int>(O));
}

u32 BBMgr_PalmMP::NumBlocksProgGet() {
  const u64 avail = u64(m_dev_blocks) - m_blk_bad_max + m_dwTokensMaxBB + m_dwBootCodeMaxBB;
  return m_img_blocks < avail ? m_img_blocks : static_cast<u32>(avail);
}

bool BBMgr_PalmMP::InReserve(u32 l) const {
  const u32 B = m_dwBootCodeMaxBB, K = m_dwTokensMaxBB, T = m_dwTokensPhyStartBlock, O = m_dwOSImagePhyStartBlock;
  return (T - B <= l && l < T) || (O - K <= l && l < O);
}

u32 BBMgr_PalmMP::PartitionStart(u32 l) const {
  if (l < m_dwTokensPhyStartBlock) return 0;
  return l < m_dwOSImagePhyStartBlock ? m_dwTokensPhyStartBlock : m_dwOSImagePhyStartBlock;
}

u32 BBMgr_PalmMP::BadIn(int s, u64 lo, u64 hi) const {
  const u32 n = m_usBadBlkFound[s] < m_blk_bad_max ? m_usBadBlkFound[s] : m_blk_bad_max;
  u32 count = 0;
  for (u32 k = 0; m_pBadBlkTable[s] && k < n; ++k) {
    const u32 b = m_pBadBlkTable[s][k].BadBlkNum;
    if (b >= lo && b < hi) ++count;
  }
  return count;
}

void BBMgr_PalmMP::BlockNumTranslate(u32 l, u32* phys) {
  if (InReserve(l)) {
    // The highest block that is good on every socket.
    i64 c = i64(m_dev_blocks) - 1;
    for (bool bad = true; bad && c >= 0;) {
      bad = false;
      for (int s = 0; s < MAX_SOCKET_NUM && !bad; ++s) bad = BadIn(s, u64(c), u64(c) + 1) != 0;
      if (bad) --c;
    }
    if (c < 0 || NumBlocksProgGet() > u64(c))
      ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "Too many BadBlocks ERROR: Please use another chip to load!");
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = static_cast<u32>(c);
    return;
  }
  const u32 start = PartitionStart(l);
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    phys[s] = SkipTranslate(s, l, start);
    if (phys[s] < m_dev_blocks) continue;
    if (!(m_unfit & (1u << s))) ExceptionThrow(ERR_RANGE, __LINE__, SOURCE_FILE, nullptr);
    phys[s] = m_dev_blocks - 1;
  }
}

int BBMgr_PalmMP::BadBlocksReadNotify() {
  int result = BadBlockMgr::BadBlocksReadNotify();
  if (result != 0) return result;
  const u32 B = m_dwBootCodeMaxBB, K = m_dwTokensMaxBB, T = m_dwTokensPhyStartBlock, O = m_dwOSImagePhyStartBlock;
  const u32 last = NumBlocksProgGet();
  m_unfit = 0;
  for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
    // A bad block counts for the partition whose translation skips it.
    const u32 nb = BadIn(i, 0, T);
    const u32 nk = BadIn(i, T, O);
    char text[100] = {};
    if (nb > B) {
      std::snprintf(text, sizeof text, "There are too many bad blocks#%d in bootcode partition on DUT%d \n",
                    static_cast<int>(nb), i);
    } else if (nk > K) {
      std::snprintf(text, sizeof text, "There are too many bad blocks#%d in tokens partition on DUT%d \n",
                    static_cast<int>(nk), i);
    } else if (last > O && SkipTranslate(i, last - 1, O) >= m_dev_blocks) {
      // The OS image has no reserve: its last block must still lie on the device.
      std::snprintf(text, sizeof text, "There are too many bad blocks#%d in OS image partition on DUT%d \n",
                    static_cast<int>(BadIn(i, O, m_dev_blocks)), i);
    }
    if (text[0] == 0) continue;
    m_unfit |= static_cast<u8>(1u << i);
    if (!FailSocket(m_flash_api_p, i, text)) result = 1;
  }
  return result;
}

}  // namespace

BB_SCHEME_REGISTER(BBMgr_PalmMP, 93, "Palm MultiPartition", "BBMgr_PalmMP.cpp");
