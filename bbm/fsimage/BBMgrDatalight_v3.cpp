// Scheme 76 "Datalight FlashFX Pro 3.0".
#include "bbm/fsimage/BBMgrDatalight_v3.h"

#include <array>
#include <bit>
#include <cstdio>
#include <cstring>

#include "frame/LM_Phapi.h"
#include "ose.h"

using namespace flashfx;

namespace {

// Bit j (0-5) = parity of the bits under 0x55, 0xAA, 0x33, 0xCC, 0x0F, 0xF0;
// bit 6 = parity of the whole byte.
constexpr std::array<u8, 256> MakeCpTable() {
  std::array<u8, 256> t{};
  constexpr u8 masks[6] = {0x55, 0xAA, 0x33, 0xCC, 0x0F, 0xF0};
  for (u32 x = 0; x < 256; ++x) {
    u8 v = 0;
    // Byte 0x01 lies under 0x55, 0x33 and 0x0F and has odd parity, so its entry is 0x01 + 0x04 +
    // 0x10 + 0x40 = 0x55.
    for (int j = 0; j < 6; ++j) v = static_cast<u8>(v | ((std::popcount(x & masks[j]) & 1) << j));
    v = static_cast<u8>(v | ((std::popcount(x) & 1) << 6));
    t[x] = v;
  }
  return t;
}
constexpr std::array<u8, 256> ECC_CP_TABLE = MakeCpTable();

}  // namespace

BadBlockMgr* BBMgrDatalight_v3::Construct(BB_SCHEME_PARAMS* params) {
  return new (ALIGNED_BUF_ARENA) BBMgrDatalight_v3(*params);
}

BBMgrDatalight_v3::BBMgrDatalight_v3(const BB_SCHEME_PARAMS& p, const char* sourceFile)
    : FlashFxBmpMgr(p, sourceFile) {}

void BBMgrDatalight_v3::Initialize() {
  // Rounds down; 1,024 blocks give 24. BlockMapGenerate takes this as R, the size of the reserve
  // at the device's top.
  m_blk_bad_max = m_dev_blocks * 24 / 1024;
  BadBlockMgr::Initialize();
  InitializeLayout(true);
}

// Map word i stands for block D - 1 - i. The pair for the two table copies is taken before any
// replacement, so that it gets adjacent good blocks; its upper block is returned. With D = 1024, R
// = 24 and bad blocks 100, 200 and 1022, word 1 is bad, words 2 and 3 become the pair (result
// 1021), and from the top block 100 goes to 1023 and block 200 to 1019.
u32 BBMgrDatalight_v3::BlockMapGenerate(int s, u32* map, bool fromTop) {
  const u32 D = m_dev_blocks;
  const u32 R = m_blk_bad_max;
  const u32 last = D - 1;
  const u32 n = m_usBadBlkFound[s];
  BadBlkTable* list = m_pBadBlkTable[s];
  for (u32 k = 0; k < MapWords(); ++k) map[k] = kFree;

  char text[96];
  // Stops at the first entry below the reserve, so the list must be in ascending order.
  for (u32 j = n; j-- > 0 && list[j].BadBlkNum >= D - R;) {
    map[last - list[j].BadBlkNum] = kRbaBad;
    std::snprintf(text, sizeof text, "RBA area bad blocks - Skt:%X Index:%X", static_cast<unsigned>(s),
                  static_cast<unsigned>(last - list[j].BadBlkNum));
    m_flash_api_p->EvtLogPost(text);
  }
  u32 result = last;
  bool paired = false;
  for (u32 i = 0; i + 3 <= R; ++i)
    if (map[i] == kFree && map[i + 1] == kFree) {
      map[i] = map[i + 1] = kBmpPair;
      result = last - i;
      paired = true;
      break;
    }
  // Without a pair the copies would share blocks with replacements.
  if (!paired) {
    std::snprintf(text, sizeof text, kReserveTooSmallFormat, static_cast<int>(n), s + 1);
    FailOnce(s, text);
  }
  // A failed socket gets no replacements, and its BadBlkAux entries are left alone.
  if (m_failed & (1u << s)) return result;

  u32 search = fromTop ? last : result - 2;
  for (u32 j = 0; j < n; ++j) {
    if (list[j].BadBlkNum >= D - R) continue;
    while (search >= D - R && map[last - search] != kFree) --search;
    // Running out of reserve blocks throws instead of failing just this socket.
    if (search < D - R || search > last)
      ExceptionThrow(ERR_CONFIG, __LINE__, m_source_file, "BlockMapGenerate found too many blocks!\n");
    list[j].BadBlkAux = search;
    map[last - search] = list[j].BadBlkNum | kReplaces;
    --search;
  }
  return result;
}

int BBMgrDatalight_v3::BMPBufferGenerate() {
  const u32 mapBytes = (m_page_size * m_dev_word_size - 32) / 4 * 4;
  u32* map = static_cast<u32*>(m_flash_api_p->MemBufGet(mapBytes));
  if (!map) ExceptionThrow(ERR_CONFIG, __LINE__, m_source_file, "Malloc is not successful.");
  const BmpHeader header = Header();
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    PrefillCopies(s);
    // The buffer is reused for each socket; words past MapWords() keep 0xFF.
    std::memset(map, 0xFF, mapBytes);
    LimitChecks(s, m_usBadBlkFound[s]);
    // The result is the pair's upper block, so this stores the lower one.
    m_BMPPhyBlk[s] = BlockMapGenerate(s, map, true) - 1;
    for (int c = 0; c < 2; ++c)
      BuildBmpPage(m_pBMPBuf[s][c], m_BMPBufSize, MainBytes(), header, map, MapWords(), c, m_dev_word_size);
  }
  m_flash_api_p->MemBufFree(map);
  return m_refused ? 1 : 0;
}

void BBMgrDatalight_v3::InsertParityBit(u16& field, int type, int bit) const {
  if (bit < 0 || bit > 15) ExceptionThrow(ERR_CONFIG, __LINE__, m_source_file, "parity bit location invalid");
  field = static_cast<u16>(WithParity(field, type, bit));
}

void BBMgrDatalight_v3::InsertParityBit(u32& field, int type, int bit) const {
  if (bit < 0 || bit > 31) ExceptionThrow(ERR_CONFIG, __LINE__, m_source_file, "parity bit location invalid");
  field = WithParity(field, type, bit);
}

// Column parities fill bits 0-5; line parities of byte index bit k fill bits 6 + 2k and 7 + 2k.
// Thirteen index bits tell 8,192 bytes apart. The inverted start values make erased data give
// 0xFFFFFFFF. If byte 1 is 0x01 and the others are 0, the result is 0xAAAAAA6A.
u32 BBMgrDatalight_v3::DclEccGenerate(const uchar* data, u32 count) {
  u8 cp = 0xFF;
  u32 lpOdd = 0xFFFFFFFFu;
  u32 lpEven = 0xFFFFFFFFu;
  for (u32 i = 0; i < count; ++i) {
    const u8 t = ECC_CP_TABLE[data[i]];
    cp ^= t;
    // Bytes of even parity cancel out in every line parity.
    if (t & 0x40) {
      lpOdd ^= i;
      lpEven ^= ~i;
    }
  }
  u32 result = cp & 0x3Fu;
  for (int k = 0; k <= 12; ++k) {
    result |= ((lpEven >> k) & 1u) << (6 + 2 * k);
    result |= ((lpOdd >> k) & 1u) << (7 + 2 * k);
  }
  return result;
}

BBMgrDatalight_v3::~BBMgrDatalight_v3() { dbgprintf("BBMgrDatalight_v3: dtor\n"); }

BB_SCHEME_REGISTER(BBMgrDatalight_v3, 76, "Datalight FlashFX Pro 3.0", BBMgrDatalight_v3::SOURCE_FILE);
