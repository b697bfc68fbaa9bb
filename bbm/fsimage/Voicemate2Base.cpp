// The shared steps of schemes 51 and 65.
#include "bbm/fsimage/Voicemate2Base.h"

#include <bit>
#include <cstring>

#include "frame/LM_Phapi.h"
#include "ose.h"

using namespace skip_family;

namespace {
constexpr u8 SIGNATURE[10] = {'V', 'o', 'i', 'c', 'e', 'm', 'a', 't', 'e', '2'};
constexpr u32 CHECK_OFFSET[2] = {124, 252};
constexpr u32 LIST_OFFSET = 256;
constexpr u32 PAGE_NEEDED = LIST_OFFSET + 4 * Voicemate2Base::LIST_ENTRIES;  // 1,056
}  // namespace

Voicemate2Base::Voicemate2Base(const BB_SCHEME_PARAMS& p, const char* sourceFile, const char* dtorText)
    : BBMgr_Skip(p, 0), m_SourceFile(sourceFile), m_DtorText(dtorText) {
  m_M = m_mainarea_sz_bytes;
  m_S = m_spare_sz_bytes;
  m_P = m_M + m_S;
  m_BlockBytes = m_P * m_pages_per_blk;
  m_BlockMainBytes = m_M * m_pages_per_blk;
}

Voicemate2Base::~Voicemate2Base() {
  dbgprintf("%s", m_DtorText);
  for (auto& page : m_pPage) GiveHostBuffer(m_flash_api_p, page);
}

// ---- the check word ------------------------------------------------------------------

u32 Voicemate2Base::tools_calculate_ecc(const uchar* d, u32 n) {
  u32 x = 0;
  u32 lp1[7] = {}, lp0[7] = {};
  const u32 bits = n <= 4 ? 2 : 7;
  for (u32 i = 0; i < n; ++i) {
    x ^= d[i];
    const u32 parity = static_cast<u32>(std::popcount(static_cast<unsigned>(d[i])) & 1);
    for (u32 b = 0; b < bits; ++b) ((i & 0xFF) >> b & 1u ? lp1 : lp0)[b] ^= parity;
  }
  const auto xb = [x](int b) { return (x >> b) & 1u; };
  const u32 c = (xb(0) ^ xb(2) ^ xb(4) ^ xb(6)) | (xb(1) ^ xb(3) ^ xb(5) ^ xb(7)) << 1 |
                (xb(0) ^ xb(1) ^ xb(4) ^ xb(5)) << 2 | (xb(2) ^ xb(3) ^ xb(6) ^ xb(7)) << 3 |
                (xb(0) ^ xb(1) ^ xb(2) ^ xb(3)) << 4 | (xb(4) ^ xb(5) ^ xb(6) ^ xb(7)) << 5;
  u32 rl = 0, rh = 0;
  for (u32 b = 0; b < 4; ++b) rl |= lp0[b] << (2 * b) | lp1[b] << (2 * b + 1);
  for (u32 b = 4; b < 7; ++b) rh |= lp0[b] << (2 * (b - 4)) | lp1[b] << (2 * (b - 4) + 1);
  return c << 16 | rh << 8 | rl;
}

uchar Voicemate2Base::SwapByte(uchar b) {
  uchar r = 0;
  for (int i = 0; i < 8; ++i) r = static_cast<uchar>(r | ((b >> i) & 1u) << (7 - i));
  return r;
}

void Voicemate2Base::Store_Address_Into_Managment_Block(int s, u32 entry, u32 block) {
  const u32 at = entry <= 99 ? 10 + 4 * entry : entry <= 199 ? 128 + 4 * (entry % 100) : LIST_OFFSET + 4 * (entry % 200);
  PutBe32(m_pPage[s] + at, block * m_BlockMainBytes);
}

void Voicemate2Base::Store_ECC_Into_Managment_Block(int s, int half, u32 word) {
  PutBe32(m_pPage[s] + CHECK_OFFSET[half], word);
}

// ---- runs and translation ----------------------------------------------------------------

u32 Voicemate2Base::Assign_Dynamic_Region(int s, u32 block, u32 count) const {
  u32 n = block;
  for (;;) {
    int bad = -1;
    for (u32 j = 0; j < count; ++j)
      if (InList(s, n + j)) bad = static_cast<int>(j);
    if (bad < 0) return n;
    n += static_cast<u32>(bad) + 1;
  }
}

u32 Voicemate2Base::SkipCapped(int s, u32 logical, u32 start, u32 cap) const {
  u64 p = logical;
  for (;;) {
    u64 q = logical;
    for (u32 k = 0; k < m_usBadBlkFound[s]; ++k) {
      const u32 b = m_pBadBlkTable[s][k].BadBlkNum;
      if (b >= start && b <= p) ++q;
    }
    if (q == p || q > cap) {
      p = q;
      break;
    }
    p = q;
  }
  return p > cap ? cap : static_cast<u32>(p);
}

u32 Voicemate2Base::LanguageBlock(int s, u32 i, u32 l) const {
  const u32 L = m_L[i], c = l - L, A = m_A[s][i], B = m_B[s][i];
  if (c == 0) return A;
  if (c == 1) return A + 1;
  if (c == 2) return B;
  if (c == 3) return B + 1;
  if (c <= 67) return SkipCapped(s, B + 2 + (c - 4), B + 2, L + 67);
  return SkipCapped(s, l, L + 68, L + REGION - 1);
}

void Voicemate2Base::BlockNumTranslate(u32 logical, u32* out) {
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    bool handled = false;
    const u32 v = TranslateFixed(s, logical, handled);
    if (handled) {
      out[s] = v;
      continue;
    }
    out[s] = m_dev_blocks - 1;
    for (u32 i = 0; i < m_Regions; ++i)
      if (logical >= m_L[i] && logical < m_L[i] + REGION) out[s] = LanguageBlock(s, i, logical);
    // The top region after the last language region; its cap is the last block.
    const u32 tail = m_L[m_Regions - 1] + REGION;
    if (logical >= tail) out[s] = SkipCapped(s, logical, tail, m_dev_blocks - 1);
  }
}

int Voicemate2Base::StagedIndex(u32 block) const {
  for (u32 k = 0; k < StagedCount(); ++k) {
    u32 b = 0;
    Staged(k, &b);
    if (b == block) return static_cast<int>(k);
  }
  return -1;
}

// ---- contract -----------------------------------------------------------------------------

void Voicemate2Base::Initialize() {
  for (auto& page : m_pPage)
    if (!page) page = static_cast<u8*>(TakeHostBuffer(*this, m_P, __LINE__, m_SourceFile));
  ReadLayout();
  if (m_dev_blocks < MinimumBlocks())
    ExceptionThrow(ERR_CONFIG, __LINE__, m_SourceFile, "Device too small for the Voicemate2 layout");
  // The layout stores D itself as an address (the end of the last region).
  if (u64(m_dev_blocks) * m_BlockMainBytes > 0xFFFFFFFFull)
    ExceptionThrow(ERR_CONFIG, __LINE__, m_SourceFile, "Voicemate2 block addresses exceed 32 bits");
  if (m_blk_bad_max > LIST_ENTRIES || m_P < PAGE_NEEDED)
    ExceptionThrow(ERR_CONFIG, __LINE__, m_SourceFile, "Voicemate2 bad block list does not fit the page");
  void* base = nullptr;
  const u32 size = m_flash_api_p->WorkspaceGet(&base);
  if (!base || u64(size) < u64(SlotCount()) * m_BlockBytes)
    ExceptionThrow(ERR_CONFIG, __LINE__, m_SourceFile, "Work space too small for Voicemate2");
  m_pWork = static_cast<u8*>(base);
  for (u32 k = 0; k < StagedCount(); ++k) {
    u32 block = 0;
    u8* slot = Slot(Staged(k, &block));
    u8* at = slot;
    const u32 got = m_flash_api_p->ImageDataRead(block * m_BlockBytes, &at, m_BlockBytes);
    if (got < m_BlockBytes || !at) ExceptionThrow(ERR_RANGE, __LINE__, m_SourceFile, nullptr);
    if (at != slot) std::memcpy(slot, at, m_BlockBytes);
  }
  m_flash_api_p->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, 65, true);
  m_flash_api_p->BlockFlagsApply();
  BadBlockMgr::Initialize();
}

void Voicemate2Base::NewDevicesNotify() {
  BadBlockMgr::NewDevicesNotify();
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    m_Unplaced[s].clear();
    if (m_pPage[s]) {
      std::memset(m_pPage[s], 0xFF, m_P);
      std::memcpy(m_pPage[s], SIGNATURE, sizeof SIGNATURE);
      FixedEntries(s);
    }
    if (!m_pWork) continue;
    for (u32 k = 0; k < StagedCount(); ++k) {
      u32 block = 0;
      std::memcpy(Slot(CopySlot(k, s)), Slot(Staged(k, &block)), m_BlockBytes);
    }
  }
}

int Voicemate2Base::BadBlocksReadNotify() {
  const int result = BadBlockMgr::BadBlocksReadNotify();
  if (result != 0) return result;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    u8* page = m_pPage[s];
    FirstHalfEntries(s);
    std::memset(page + CHECK_OFFSET[0], 0xFF, 4);
    Store_ECC_Into_Managment_Block(s, 0, tools_calculate_ecc(page, 128));
    for (u32 i = 0; i < m_Regions; ++i) {
      const u32 L = m_L[i];
      m_A[s][i] = Assign_Dynamic_Region(s, L, 2);
      m_B[s][i] = Assign_Dynamic_Region(s, m_A[s][i] + 2, 2);
      const u32 G = Search_Valid_Block(s, L + 68);
      Store_Address_Into_Managment_Block(s, 100 + 6 * i, m_A[s][i]);
      Store_Address_Into_Managment_Block(s, 101 + 6 * i, m_B[s][i]);
      Store_Address_Into_Managment_Block(s, 102 + 6 * i, L + 68);
      Store_Address_Into_Managment_Block(s, 103 + 6 * i, G);
      Store_Address_Into_Managment_Block(s, 104 + 6 * i, Search_Valid_Block(s, G + 1));
      Store_Address_Into_Managment_Block(s, 105 + 6 * i, L + REGION);
    }
    std::memset(page + CHECK_OFFSET[1], 0xFF, 4);
    Store_ECC_Into_Managment_Block(s, 1, tools_calculate_ecc(page + 128, 128));
    for (u32 k = 0; k < m_usBadBlkFound[s] && k < LIST_ENTRIES; ++k)
      PutBe32(page + LIST_OFFSET + 4 * k, m_pBadBlkTable[s][k].BadBlkNum * m_BlockMainBytes);
  }
  for (u32 i = 0; i < m_Regions; ++i)
    for (u32 off : {0u, 1u, 68u}) RewriteBlock(m_L[i] + off, m_L[i] + (off == 68 ? 69 : off + 2), nullptr);
  for (u32 i = 0; i < FixedPairCount(); ++i) {
    std::array<u32, 4> target{};
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) target[s] = FixedTarget(i, s);
    RewriteBlock(FixedPair(i).address, FixedPair(i).check, &target);
  }
  MarkUnplaced();
  return 0;
}

void Voicemate2Base::MarkUnplaced() {
  std::vector<bool> held[MAX_SOCKET_NUM];
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    held[s].assign(m_dev_blocks, false);
    m_Unplaced[s].assign(m_dev_blocks, false);
  }
  for (u32 l = 0; l < m_dev_blocks; ++l) {
    if (!m_flash_api_p->BlockFlagGet(FlashProgAPI::BLOCK_FLAG_PROGRAM, l)) continue;
    u32 phys[MAX_SOCKET_NUM];
    BlockNumTranslate(l, phys);
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
      if (phys[s] >= m_dev_blocks || held[s][phys[s]] || InList(s, phys[s])) {
        m_Unplaced[s][l] = true;
        continue;
      }
      held[s][phys[s]] = true;
    }
  }
}

void Voicemate2Base::RewriteBlock(u32 address, u32 check, const std::array<u32, 4>* target) {
  const int ka = StagedIndex(address), kc = StagedIndex(check);
  if (ka < 0 || kc < 0) return;
  const u8* source = Slot(CopySlot(static_cast<u32>(ka), 0));
  for (u32 o = 0; o + 4 <= m_BlockBytes; o += 4) {
    const u32 w = GetBe32(source + o);
    if (w == EMPTY) continue;
    const u32 b = w / m_BlockMainBytes;
    // A word naming no block of the device is no address.
    if (b >= m_dev_blocks) continue;
    u32 phys[4];
    if (target) {
      for (int s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = (*target)[s];
    } else {
      BlockNumTranslate(b, phys);
    }
    for (int t = 0; t < MAX_SOCKET_NUM; ++t) {
      if (phys[t] == b) continue;
      const u32 moved = w + m_BlockMainBytes * (phys[t] - b);
      u8 bytes[4];
      PutBe32(bytes, moved);
      PutBe32(Slot(CopySlot(static_cast<u32>(ka), t)) + o, moved);
      PutBe32(Slot(CopySlot(static_cast<u32>(kc), t)) + o, tools_calculate_ecc(bytes, 4));
    }
  }
}

int Voicemate2Base::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) {
  const int k = StagedIndex(block);
  if (page == 0 && (block == 0 || block == 65)) {
    mode = DATA_MODE_PER_SOCKET;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = m_pPage[s];
  } else if (k < 0 || !m_pWork) {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
  } else {
    if (page >= m_pages_per_blk) ExceptionThrow(ERR_RANGE, __LINE__, m_SourceFile, nullptr);
    mode = DATA_MODE_PER_SOCKET;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = Slot(CopySlot(static_cast<u32>(k), s)) + u64(page) * m_P;
  }
  u32 unplaced = 0;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s)
    if (block < m_Unplaced[s].size() && m_Unplaced[s][block]) unplaced |= 1u << s;
  NoDataOn(unplaced, mode, data);
  return 0;
}
