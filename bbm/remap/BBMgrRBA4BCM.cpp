// Scheme 193 "BCM Rererved Style".
#include "bbm/remap/BBMgrRBA4BCM.h"

#include <cstdio>
#include <cstring>

#include "bbm/SkipFamily.h"
#include "bbm/bbt/BinaryBch.h"
#include "frame/LM_Phapi.h"
#include "ose.h"

namespace {
// g(x) of the GF(2^13) t 4 code, bit i = coefficient of x^i (degree 52).
constexpr u64 kGenerator = 0x14523043AB86ABull;
}  // namespace

BadBlockMgr* BBMgrRBA4BCM::Construct(BB_SCHEME_PARAMS* params) {
  return new (ALIGNED_BUF_ARENA) BBMgrRBA4BCM(*params);
}

void BBMgrRBA4BCM::Initialize() {
  m_usUBAStart = 0;
  m_usRBASize = (m_dev_blocks / 1024) * 32;
  m_usRBAStart = m_usUserBlkCnt = m_dev_blocks - m_usRBASize;
  const u32 below = m_mainarea_sz_bytes <= 2048 ? 32 : 16;
  PostAndCheckLayout("Device Total Blocks=%d, Reserved Area Blocks");
  // A device too small for the table area below the RBA.
  if (m_usRBAStart < below) ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "RBA area exceeds device size.");
  m_usBBTBlk = m_usRBAStart - below;
  m_usBBTDupBlk = m_usRBAStart - 1;
  InitializeBuffers(0);
  m_flash_api_p->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, m_usBBTBlk, true);
  m_flash_api_p->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, m_usBBTDupBlk, true);
  dbgprintf("%u & %u devices set enabled for BBT program", static_cast<unsigned>(m_usBBTBlk),
            static_cast<unsigned>(m_usBBTDupBlk));
  m_flash_api_p->BlockFlagsApply();
  for (u32 b = m_usRBAStart; b < m_dev_blocks; ++b) m_flash_api_p->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b, false);
  m_flash_api_p->BlockFlagsApply();
}

int BBMgrRBA4BCM::MapBlocks() {
  int result = 0;
  const u32 R = m_usRBAStart;
  const u32 T = m_usBBTBlk;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    char text[96];
    const int dut = static_cast<int>(SocketNumChange(s + 1));
    m_stBadBlkInfo[s].dwSignature = SIGNATURE;
    // The RBA's first block is never a replacement.
    const u32 unreplaced = ReplaceTopDown(s, {m_dev_blocks - 1, R + 1, T + 1, 0, true});
    MapThroughReplacements(s, 0, NO_BLOCK, "Skt#%d: Rererved alloc Blk#%u to Blk#%u\n");
    u32 p = T;
    while (p < R - 1 && Listed(s, p)) ++p;
    u32 q = R - 1;
    while (q > p && Listed(s, q)) --q;
    dwBlockMap[s][T] = p;
    dwBlockMap[s][m_usBBTDupBlk] = q;
    bool rejected = false;
    if (q <= p) {
      std::snprintf(text, sizeof text, kTableAreaText, static_cast<int>(q), dut);
      result |= RejectSocket(s, text);
      rejected = true;
    }
    // A table block moved onto an image block's place, or a bad block left
    // without a replacement, would put two logical blocks on one block.
    const u32 conflict = rejected ? NO_BLOCK : MapConflict(s);
    if (conflict != NO_BLOCK) {
      if (unreplaced > 0) {
        std::snprintf(text, sizeof text, skip_family::kReserveText, dut, static_cast<int>(m_usBadBlkFound[s] + 1));
      } else {
        std::snprintf(text, sizeof text, kTableAreaText, static_cast<int>(conflict), dut);
      }
      result |= RejectSocket(s, text);
      rejected = true;
    }
    if (!rejected && !PairsFit(s, m_mainarea_sz_bytes)) result |= RejectSocket(s, skip_family::kListTooLongText);
  }
  TraceReallocation();
  return result;
}

void BBMgrRBA4BCM::BMPBufferGenerate() {
  dbgprintf("BBMgrRBA4LGE::BMPBufferGenerate()\n");
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    BuildBigEndianPage(s, m_usBBTBlk, &SectorParity);
    TracePageView(m_pBBTPage[s], "%3X");
    dbgprintf("================================================================\n");
  }
}

void BBMgrRBA4BCM::SetSpareAreaValues(uchar* main, uchar* spare) {
  // The message's nine bytes after the sector are 0xFF: the spare bytes of
  // every page this scheme builds.
  std::memset(spare, 0xFF, m_spare_sz_bytes);
  SetSectorCodes(main, &SectorParity);
}

void BBMgrRBA4BCM::CalculateECC(const uchar* message, uchar* parity, int codewordBits, int messageBits,
                                int correctableBits, int messageBytes, int parityBytes) {
  if (codewordBits != 4224 || messageBits != 4172 || correctableBits != 4 || messageBytes != 521 || parityBytes != 7) {
    ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "bit_errors: Number of spare bytes must be at least 7\n");
  }
  SectorParity(message, parity);
}

void BBMgrRBA4BCM::SectorParity(const uchar* message, uchar* parity) {
  // x^52 m(x) mod g(x), then four more zero message bits: x^4 times that, mod g.
  uchar packed[7];
  bch_m13_t4().Parity(message, 521, packed);
  u64 r = 0;
  for (uchar b : packed) r = r << 8 | b;
  r >>= 4;
  for (int i = 0; i < 4; ++i) {
    r <<= 1;
    if (r >> 52 & 1) r ^= kGenerator;
  }
  for (int i = 6; i >= 0; --i, r >>= 8) parity[i] = static_cast<uchar>(r);
}

RbaMember::PageSource BBMgrRBA4BCM::TableSource(u32 block, u32 page) {
  return page == 0 && (block == m_usBBTBlk || block == m_usBBTDupBlk) ? PAGE_TABLE : PAGE_IMAGE;
}

BB_SCHEME_REGISTER(BBMgrRBA4BCM, 193, "BCM Rererved Style", BBMgrRBA4BCM::SOURCE_FILE);
