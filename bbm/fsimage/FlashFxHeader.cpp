// Shared part of the FlashFX 3.3 header family.
#include "bbm/fsimage/FlashFxHeader.h"

#include <bit>
#include <cstdio>
#include <cstring>

#include "bbm/SkipFamily.h"
#include "bbm/bbt/Crc32.h"
#include "frame/LM_Phapi.h"
#include "ose.h"

namespace flashfx {

namespace {

u32 Parity(u32 x) { return static_cast<u32>(std::popcount(x) & 1); }

}  // namespace

u32 HeaderCrc32(const u8* data, u32 length) { return ~crc32_reflected(0xFFFFFFFFu, data, length); }

u32 NANDCalcSwEcc(const uchar* data, u32 count) {
  u32 r = 0;
  for (u32 i = 0; i < count; ++i) {
    const u32 x = data[i];
    r ^= Parity(x & 0xAA) | Parity(x & 0xCC) << 1 | Parity(x & 0xF0) << 2;
    r ^= Parity(x & 0x55) << 12 | Parity(x & 0x33) << 13 | Parity(x & 0x0F) << 14;
    if (!Parity(x)) continue;
    for (u32 k = 0; k <= 8; ++k)
      if ((i >> k) & 1) r ^= 1u << (3 + k);
    if (!(i & 1)) r ^= 1u << 15;
    for (u32 k = 1; k <= 8; ++k)
      if (!((i >> k) & 1)) r ^= 1u << (15 + k);
  }
  return r;
}

void SwEccGroup(const uchar* chunk, uchar* out) {
  const u32 e = NANDCalcSwEcc(chunk, 512);
  for (int b = 0; b < 3; ++b) out[b] = static_cast<uchar>(~(e >> (8 * b)));
}

}  // namespace flashfx

using namespace flashfx;

namespace {
const char* const kNoMemoryText = "NO enough memory gotten\n";
const char* const kNoNextText = "FAILED to found m_HeaderPhyBlockNext at dut%d";
const char* const kNoHeaderText = "FAILED to found m_HeaderPhyBlock at dut%d";
const char* const kNoReplacementText = "FAILED to found a replacement block at dut%d";
}  // namespace

FlashFxHeaderMgr::FlashFxHeaderMgr(const BB_SCHEME_PARAMS& p, const Variant& v)
    : BadBlockMgr(p, 0),
      m_variant(v) {
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    m_HeaderPhyBlock[s] = m_dev_blocks - (v.header_first ? 1 : 2);
    m_HeaderPhyBlockNext[s] = m_dev_blocks - (v.header_first ? 2 : 1);
  }
}

void FlashFxHeaderMgr::Initialize() {
  FlashProgAPI* api = m_flash_api_p;
  const u32 D = m_dev_blocks;
  u32 R = D * m_variant.reserve_per_1024 / 1024;
  u32 v = 0;
  if (api->SFValueGet("BB: max allowed", &v) && v < D) R = v;
  m_blk_bad_max = R;
  m_ReservedAreaBlocks = R + 2;
  dbgprintf("m_blk_bad_max = 0x%X m_ReservedAreaBlocks = 0x%X\n", static_cast<unsigned>(R),
            static_cast<unsigned>(m_ReservedAreaBlocks));
  m_SerialNumber = 0;
  api->SFValueGet("Serial Number", &m_SerialNumber);
  dbgprintf("Serial Number = 0x%X\n", static_cast<unsigned>(m_SerialNumber));
  BadBlockMgr::Initialize();

  // The header needs a page-sized tail of 0xFF bytes; a larger reserve at a
  // later Initialize takes larger buffers.
  m_HeaderSize = 4 * m_ReservedAreaBlocks + 48;
  const u32 bytes = m_HeaderSize + m_page_size_bytes;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    if (m_buf_bytes < bytes) skip_family::GiveHostBuffer(api, m_pHeaderBuf[s]);
    if (!m_pHeaderBuf[s]) m_pHeaderBuf[s] = static_cast<uchar*>(api->MemBufGet(bytes));
    if (!m_pHeaderPage[s]) m_pHeaderPage[s] = static_cast<uchar*>(api->MemBufGet(m_page_size_bytes));
    if (!m_pHeaderBuf[s] || !m_pHeaderPage[s]) ExceptionThrow(ERR_CONFIG, __LINE__, m_variant.source_file, kNoMemoryText);
    std::memset(m_pHeaderBuf[s], 0xFF, bytes);
    std::memset(m_pHeaderPage[s], 0xFF, m_page_size_bytes);
  }
  if (m_buf_bytes < bytes) m_buf_bytes = bytes;

  const u32 I = m_img_blocks;
  // The header's logical block must be a block of the image and the device.
  if (I > D) ExceptionThrow(ERR_CONFIG, __LINE__, m_variant.source_file, "Image blks exceed device blks");
  if (I < m_variant.header_back)
    ExceptionThrow(ERR_CONFIG, __LINE__, m_variant.source_file, "Image blks too few for the header");
  const u32 H = HeaderLogical();
  char text[256];
  if (I < D) {
    std::snprintf(text, sizeof text,
                  "WARNNING!!!!Only #%d blocks had been supported by the algo while this chips has #%d blocks, Please "
                  "note the block#%dth within your data file have to be empty, otherwise this BBM CANNOT work "
                  "properly!\n",
                  static_cast<int>(I), static_cast<int>(D), static_cast<int>(H));
    api->EvtLogPost(text);
  }
  std::snprintf(text, sizeof text,
                "Please note the blocks from #%d to #%d of data file will be truncated as this is bad block reserved "
                "area!\n",
                static_cast<int>(D - R), static_cast<int>(D - 1));
  api->EvtLogPost(text);
  for (u32 i = 0; i < R; ++i) {
    const u32 b = D - 1 - i;
    if (b < I && b != H) api->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b, 0);
  }
  api->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, H, 1);
  api->BlockFlagsApply();
  api->EvtLogPost("Please NOTE that LOAD FROM MASTER with this BBM might cannot work!\n");
}

bool FlashFxHeaderMgr::SearchDown(int s, u32 start, bool inclusive, u32* found) const {
  const u32 n = m_usBadBlkFound[s];
  const BadBlkTable* list = m_pBadBlkTable[s];
  const long long boundary = static_cast<long long>(m_dev_blocks) - m_blk_bad_max;
  long long x = start;
  bool ok = true;
  while (n > 0) {
    bool lowered = false;
    for (u32 j = 0; j < n; ++j)
      if (list[j].BadBlkNum == x) {
        --x;
        lowered = true;
      }
    if (!lowered) break;
    if (inclusive ? x <= boundary : x < boundary) {
      ok = false;
      break;
    }
  }
  *found = x < 0 ? 0 : static_cast<u32>(x);
  return ok;
}

bool FlashFxHeaderMgr::Replace(int s) {
  const u32 n = m_usBadBlkFound[s];
  BadBlkTable* list = m_pBadBlkTable[s];
  const u32 boundary = m_dev_blocks - m_blk_bad_max;
  u32 c = m_dev_blocks;
  for (u32 j = 0; j < n; ++j) {
    if (list[j].BadBlkNum > boundary) {
      list[j].BadBlkAux = list[j].BadBlkNum;
      continue;
    }
    --c;
    for (u32 before = c + 1; before != c;) {
      before = c;
      if (c == m_HeaderPhyBlockNext[s]) --c;
      if (c == m_HeaderPhyBlock[s]) --c;
      for (u32 k = n; k-- > 0;)
        if (list[k].BadBlkNum == c) --c;
    }
    // A replacement below the reserved area would also receive image data.
    if (c < boundary) return false;
    list[j].BadBlkAux = c;
  }
  return true;
}

int FlashFxHeaderMgr::BadBlocksReadNotify() {
  int result = BadBlockMgr::BadBlocksReadNotify();
  if (result != 0) return result;
  m_failed = 0;
  char text[96];
  // Each failed search posts its line and fails the socket, the second one
  // too when the first already did.
  const auto fail = [&](int s, const char* format) {
    std::snprintf(text, sizeof text, format, s);
    if (!skip_family::FailSocket(m_flash_api_p, s, text)) result = 1;
    m_failed = static_cast<u8>(m_failed | (1u << s));
  };
  const u32 D = m_dev_blocks;
  for (int s = 0; s < MAX_SOCKET_NUM && result == 0; ++s) {
    u32* first = m_variant.header_first ? m_HeaderPhyBlock : m_HeaderPhyBlockNext;
    u32* second = m_variant.header_first ? m_HeaderPhyBlockNext : m_HeaderPhyBlock;
    const char* firstText = m_variant.header_first ? kNoHeaderText : kNoNextText;
    const char* secondText = m_variant.header_first ? kNoNextText : kNoHeaderText;
    if (!SearchDown(s, D - 1, true, &first[s])) fail(s, firstText);
    if (!SearchDown(s, first[s] - 1, false, &second[s])) fail(s, secondText);
    if (m_usBadBlkFound[s] > 0 && result == 0 && !(m_failed & (1u << s)) && !Replace(s)) fail(s, kNoReplacementText);
  }
  if (result != 0) return result;
  return BMPBufferGenerate();
}

int FlashFxHeaderMgr::BMPBufferGenerate() {
  const u32 D = m_dev_blocks;
  const u32 R2 = m_ReservedAreaBlocks;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    u8* h = m_pHeaderBuf[s];
    if (!h) ExceptionThrow(ERR_CONFIG, __LINE__, m_variant.source_file, kNoMemoryText);
    std::memset(h, 0xFF, m_HeaderSize);
    std::memcpy(h, "dBBM5.00", 8);
    skip_family::PutLe32(h + 8, m_SerialNumber);
    skip_family::PutLe32(h + 12, 12);
    h[16] = static_cast<u8>(m_pages_per_blk);
    h[17] = static_cast<u8>(m_pages_per_blk >> 8);
    u8 log2 = 1;
    while ((1u << log2) < MainBytes() && log2 < 31) ++log2;
    h[18] = log2;
    h[19] = 0;
    h[20] = static_cast<u8>(R2);
    h[21] = static_cast<u8>(R2 >> 8);
    h[22] = h[23] = 0;
    skip_family::PutLe32(h + 24, D - R2);
    skip_family::PutLe32(h + 28, R2);
    skip_family::PutLe32(h + 32, 1);
    skip_family::PutLe32(h + 36, m_HeaderPhyBlockNext[s] & 0xFFFFFF);
    skip_family::PutLe32(h + 40, 0);
    skip_family::PutLe32(h + 44, 0);
    const auto slot = [&](u32 block, u32 value) {
      const u32 k = D - block;
      if (block < D && k >= 1 && k <= R2) skip_family::PutLe32(h + 44 + 4 * k, value);
    };
    // A failed socket's entries have no replacement: only listed top blocks
    // and the header blocks are described.
    const bool replaced = !(m_failed & (1u << s));
    for (u32 j = 0; j < m_usBadBlkFound[s]; ++j) {
      const BadBlkTable& e = m_pBadBlkTable[s][j];
      if (replaced || e.BadBlkAux == e.BadBlkNum) slot(e.BadBlkAux, e.BadBlkNum & 0x0FFFFFFF);
    }
    for (u32 b : {m_HeaderPhyBlock[s], m_HeaderPhyBlockNext[s]}) slot(b, (b & 0x0FFFFFFF) | 0x10000000);
    skip_family::PutLe32(h + 44, HeaderCrc32(h, m_HeaderSize));
    BBMgr_SwapEndian(h, m_HeaderSize, nullptr, 0);
  }
  return 0;
}

void FlashFxHeaderMgr::BlockNumTranslate(u32 logical, u32* phys) {
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = logical;
  if (logical == HeaderLogical()) {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = m_HeaderPhyBlock[s];
    dbgprintf("HEADER was programmed to phical block for [0~3]: #%d, #%d, #%d, #%d\n", static_cast<int>(phys[0]),
              static_cast<int>(phys[1]), static_cast<int>(phys[2]), static_cast<int>(phys[3]));
    return;
  }
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    if (m_failed & (1u << s)) continue;
    for (u32 j = 0; j < m_usBadBlkFound[s]; ++j)
      if (m_pBadBlkTable[s][j].BadBlkNum == logical) {
        phys[s] = m_pBadBlkTable[s][j].BadBlkAux;
        break;
      }
  }
}

int FlashFxHeaderMgr::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) {
  const int r = BadBlockMgr::PageDataGet(block, page, mode, data, info);
  const u32 M = MainBytes();
  if (block != HeaderLogical() || page > m_HeaderSize / M) return r;
  const uchar* image = data[0];
  mode = DATA_MODE_PER_SOCKET;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    std::memcpy(m_pHeaderPage[s], image, m_page_size_bytes);
    std::memcpy(m_pHeaderPage[s], m_pHeaderBuf[s] + page * M, M);
    HeaderSpare(m_pHeaderPage[s]);
    data[s] = m_pHeaderPage[s];
  }
  return r;
}

void FlashFxHeaderMgr::HeaderSpare(uchar*) {}

FlashFxHeaderMgr::~FlashFxHeaderMgr() {
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    skip_family::GiveHostBuffer(m_flash_api_p, m_pHeaderBuf[s]);
    skip_family::GiveHostBuffer(m_flash_api_p, m_pHeaderPage[s]);
  }
}
