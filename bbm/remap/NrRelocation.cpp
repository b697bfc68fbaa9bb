// The NR relocation family's shared steps.
#include "bbm/remap/NrRelocation.h"

#include <cstdio>
#include <cstring>

#include "bbm/EccGen.h"
#include "bbm/SkipFamily.h"
#include "frame/LM_Phapi.h"
#include "ose.h"

namespace nr_family {

// Turns the bad block list of a socket into a replacement list and a table page, then redirects
// block numbers and page data through them. Initialize reads the settings and allocates both
// buffers, so it has to run before BadBlocksReadNotify fills them. m_pReplacementBlk[s][j] belongs
// to entry j of m_pBadBlkTable[s]; BuildTable and BlockNumTranslate both rely on that pairing.
// m_table_built[s] tells the translation whether the list may be used. PageDataGet completes the
// table page with image bytes and spare code when the last page of block 0 is requested.
const char* const kNoMemoryText = "No Enough memory allocated\n";
const char* const kNoTableSpaceText = "No Enough space for the BB table\n";
const char* const kLargePageText = "Only Large page devices supportted by this BBM now";
const char* const kTooManyFormat = "Found too many bad blocks: %d, on DUT%d, max allowed is %d \n";

namespace {
const char* const kNoCodeSpaceText = "No Enough space for the ECC in the spare area\n";
const char* const kNoParitySpaceText = "No Enough space in the page for the BCH parity\n";
}  // namespace

void* TakeBuffer(const BadBlockMgr& m, u32 bytes, u16 line, const char* file) {
  // With R = 0 the replacement list asks for 0 bytes; the floor of 4 keeps the request from being
  // empty.
  void* p = m.m_flash_api_p->MemBufGet(bytes < 4 ? 4 : bytes);
  if (!p) m.ExceptionThrow(ERR_CONFIG, line, file, kNoMemoryText);
  return p;
}

// The list need not be sorted, because the count looks at all n entries: in {7, 3, 9} block 7 has
// rank 2. A listed block counts itself, so its rank is at least 1, as NthFreeDown and NthFreeUp
// expect.
u32 RankOf(const BadBlockMgr::BadBlkTable* list, u32 n, u32 block) {
  u32 k = 0;
  for (u32 i = 0; i < n; ++i) k += list[i].BadBlkNum <= block ? 1 : 0;
  return k;
}

bool FailTooMany(FlashProgAPI* api, int s, u32 n, u32 reserve) {
  char text[100];
  std::snprintf(text, sizeof text, kTooManyFormat, static_cast<int>(n),
                static_cast<int>(BadBlockMgr::SocketNumChange(static_cast<u32>(s) + 1)), static_cast<int>(reserve));
  return skip_family::FailSocket(api, s, text);
}

void RefusePoolInLogicalRange(const BadBlockMgr& m, long long lowest, u32 logicalBlocks, const char* feature, u16 line,
                              const char* file) {
  // The comparison is signed, so a pool that would start below block 0 is refused too: an end of
  // 10 with 16 blocks gives -6, which as an unsigned number would pass as a huge block.
  if (lowest >= static_cast<long long>(logicalBlocks)) return;
  char text[100];
  std::snprintf(text, sizeof text, "the value of '%s' is over range!", feature);
  m.ExceptionThrow(ERR_CONFIG, line, file, text);
}

bool Active(int s) { return (::ActiveDUTMaskGet() & (1u << s)) != 0; }

}  // namespace nr_family

using namespace nr_family;

namespace {
constexpr u32 kSector = 512;

// A 16-bit table field: little-endian on an 8-bit bus, big-endian on a 16-bit bus.
void Put16(uchar* p, u32 v, u32 wordSize) {
  const uchar lo = static_cast<uchar>(v), hi = static_cast<uchar>(v >> 8);
  p[0] = wordSize == 1 ? lo : hi;
  p[1] = wordSize == 1 ? hi : lo;
}
}  // namespace

// Until the features are read, the pool is the 16 blocks below the device end. v is kept by
// reference and the destructor still reads it, so it must outlive the object.
NrRelocationMgr::NrRelocationMgr(const BB_SCHEME_PARAMS& p, const Variant& v)
    : BadBlockMgr(p, 0),
      m_NumReservedBlks(16),
      m_NextReservedBlk(m_dev_blocks),
      m_bUpdateECC(0),
      m_bForceFillFF(0),
      m_pReplacementBlk{},
      m_pNRTablePage{},
      m_variant(v),
      m_table_built{} {}

void NrRelocationMgr::Initialize() {
  dbgprintf("%s::Initialize () m_dev_word_size = #%dByte\n", m_variant.trace_name, static_cast<int>(m_dev_word_size));
  BadBlockMgr::Initialize();
  if (m_spare_sz * m_dev_word_size != 64) ExceptionThrow(ERR_CONFIG, __LINE__, m_variant.source_file, kLargePageText);
  // R must be settled here, since it bounds the loop below and sizes the replacement buffers.
  ReadPoolFeatures();
  FlashProgAPI* api = m_flash_api_p;
  for (u32 b = m_dev_blocks - m_NumReservedBlks; b < m_dev_blocks; ++b) {
    api->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b, 0);
  }
  api->BlockFlagsApply();
  GiveBuffersBack();
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    m_pReplacementBlk[s] = static_cast<u32*>(TakeBuffer(*this, 4 * m_NumReservedBlks, __LINE__, m_variant.source_file));
    m_pNRTablePage[s] = static_cast<uchar*>(TakeBuffer(*this, TablePageBytes(), __LINE__, m_variant.source_file));
    std::memset(m_pNRTablePage[s], 0xFF, TablePageBytes());
    m_table_built[s] = 0;
  }
}

void NrRelocationMgr::ReadPoolFeatures() {
  const char* file = m_variant.source_file;
  FlashProgAPI* api = m_flash_api_p;
  m_NumReservedBlks = 16;
  if (!api->SFValueGet("MON: Number of Reserved blocks", &m_NumReservedBlks)) {
    ExceptionThrow(ERR_CONFIG, __LINE__, file, "Missed Special Feature 'MON: Number of Reserved blocks'");
  }
  // Keeps m_dev_blocks - m_NumReservedBlks from wrapping in Initialize and NumBlocksProgGet.
  if (m_NumReservedBlks > m_dev_blocks) {
    ExceptionThrow(ERR_CONFIG, __LINE__, file, "the value of 'MON: Number of Reserved blocks' is over range!");
  }
  CheckTableSpace();
  dbgprintf("Number of Reserved blocks=#%d\n", static_cast<int>(m_NumReservedBlks));
  m_bUpdateECC = 0;
  u32 spare = 0;
  if (api->SFValueGet(m_spec_func_spare_area_type, &spare) && spare != 0) {
    m_bUpdateECC = 1;
    dbgprintf("Need to Update ECC field\n");
  }
  // Tests m_bUpdateECC, so it has to follow the spare area setting.
  CheckCodeRoom();
  u32 force = 0;
  m_bForceFillFF = api->SFValueGet("MON: Force filling FF to reserved bad block tables", &force) && force == 1;
  api->SFValueGet("MON: Next Block of Reserved Area", &m_NextReservedBlk);
  // With 1024 blocks, R = 16 and a 1000-block image, a pool ending below 1024 starts at 1008 and
  // passes; one ending below 1010 starts at 994 and is refused.
  RefusePoolInLogicalRange(*this, static_cast<long long>(m_NextReservedBlk) - m_NumReservedBlks, NumBlocksProgGet(),
                           "MON: Next Block of Reserved Area", __LINE__, file);
}

void NrRelocationMgr::CheckTableSpace() const {
  // An exact fit is refused as well: with 2048 main bytes, R = 510 needs 2044 and passes, while R
  // = 511 needs 2048 and does not. The 64-bit product cannot wrap.
  if (4 * static_cast<u64>(m_NumReservedBlks) + 4 >= MainBytes()) {
    ExceptionThrow(ERR_CONFIG, __LINE__, m_variant.source_file, kNoTableSpaceText);
  }
}

void NrRelocationMgr::CheckCodeRoom() const {
  if (m_bUpdateECC && MainBytes() > 4 * kSector) {
    ExceptionThrow(ERR_CONFIG, __LINE__, m_variant.source_file, kNoCodeSpaceText);
  }
}

void NrRelocationMgr::CheckParityRoom() const {
  if (TablePageBytes() < 2080) ExceptionThrow(ERR_CONFIG, __LINE__, m_variant.source_file, kNoParitySpaceText);
}

u32 NrRelocationMgr::NumBlocksProgGet() {
  const u32 avail = m_dev_blocks - m_NumReservedBlks;
  return m_img_blocks < avail ? m_img_blocks : avail;
}

u32 NrRelocationMgr::NumBlocksReadGet() { return NumBlocksProgGet(); }

void NrRelocationMgr::SocketStart(int) {}

u32 NrRelocationMgr::Replacement(int s, u32 rank) { return NthFreeDown(s, rank); }

// Guesses next - rank, counts the listed blocks between the guess and next, and moves the guess
// down by that count until it stays put. With next = 1024, rank 2 and 1023 listed, the guess goes
// from 1022 to 1021 and settles there. The loop ends because the count can only grow as x falls
// and is at most n.
u32 NrRelocationMgr::NthFreeDown(int s, u32 rank) const {
  const BadBlkTable* list = m_pBadBlkTable[s];
  const u32 n = m_usBadBlkFound[s];
  const long long next = m_NextReservedBlk;
  long long x = next - rank;
  for (;;) {
    long long inside = 0;
    for (u32 i = 0; i < n; ++i) {
      const long long b = list[i].BadBlkNum;
      inside += (b >= x && b < next) ? 1 : 0;
    }
    const long long x2 = next - (rank + inside);
    if (x2 == x) break;
    x = x2;
  }
  // Below block 0 there is no block; such an entry is never translated.
  return x < 0 ? 0xFFFFFFFFu : static_cast<u32>(x);
}

// The same search as NthFreeDown, going up. From start 1000 with rank 2 and 1001 listed, it goes
// from 1001 to 1002 and stops. rank must be at least 1, since rank 0 would place the first guess
// below start.
u32 NrRelocationMgr::NthFreeUp(int s, u32 rank, u32 start) const {
  const BadBlkTable* list = m_pBadBlkTable[s];
  const u32 n = m_usBadBlkFound[s];
  u64 x = static_cast<u64>(start) + rank - 1;
  for (;;) {
    u64 inside = 0;
    for (u32 i = 0; i < n; ++i) {
      const u64 b = list[i].BadBlkNum;
      inside += (b >= start && b <= x) ? 1 : 0;
    }
    const u64 x2 = static_cast<u64>(start) + rank - 1 + inside;
    if (x2 == x) break;
    x = x2;
  }
  // Clamped so that a result too large for 32 bits is not cut down to a plausible block number.
  return x > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(x);
}

int NrRelocationMgr::BadBlocksReadNotify() {
  const int base = BadBlockMgr::BadBlocksReadNotify();
  if (base != 0) return base;
  int result = 0;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    SocketStart(s);
    // Cleared before the check below, so a socket that fails it translates each block to itself
    // and not through an earlier list.
    m_table_built[s] = 0;
    const u32 n = m_usBadBlkFound[s];
    // This limit also protects the replacement buffer, which has room for R entries. Passing it is
    // what lets the loop below write n of them.
    if (n > m_NumReservedBlks) {
      if (!FailTooMany(m_flash_api_p, s, n, m_NumReservedBlks)) result = 1;
      continue;
    }
    const BadBlkTable* list = m_pBadBlkTable[s];
    // The replacements must be complete before BuildTable, which copies them into the page.
    for (u32 j = 0; j < n; ++j) m_pReplacementBlk[s][j] = Replacement(s, RankOf(list, n, list[j].BadBlkNum));
    BuildTable(s);
    m_table_built[s] = 1;
  }
  return result;
}

// The 0xFF fill leaves the space after the last pair looking erased. On an 8-bit bus, a single bad
// block 5 replaced by 1023 gives 'N' 'R' 01 00 05 00 FF 03.
void NrRelocationMgr::BuildTable(int s) {
  uchar* t = m_pNRTablePage[s];
  std::memset(t, 0xFF, TablePageBytes());
  const u32 ws = m_dev_word_size;
  if (ws != 1 && ws != 2) {
    dbgprintf("Not Supportted A\n");
    return;
  }
  const u32 n = m_usBadBlkFound[s];
  t[0] = ws == 1 ? 'N' : 'R';
  t[1] = ws == 1 ? 'R' : 'N';
  Put16(t + 2, n, ws);
  const u32 poolLow = m_NextReservedBlk - m_NumReservedBlks;
  for (u32 j = 0; j < n; ++j) {
    const u32 bad = m_pBadBlkTable[s][j].BadBlkNum;
    Put16(t + 4 + 4 * j, bad, ws);
    // A bad block in the pool or above it is listed with 0xFFFF in place of a replacement.
    Put16(t + 6 + 4 * j, bad >= poolLow ? 0xFFFF : m_pReplacementBlk[s][j], ws);
  }
}

void NrRelocationMgr::BlockNumTranslate(u32 logical, u32* phys) { BlockNumTranslate(logical, phys, 0); }

void NrRelocationMgr::BlockNumTranslate(u32 logical, u32* phys, u32) {
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    phys[s] = logical;
    if (m_table_built[s]) {
      const u32 n = m_usBadBlkFound[s] < m_NumReservedBlks ? m_usBadBlkFound[s] : m_NumReservedBlks;
      for (u32 j = 0; j < n; ++j) {
        if (m_pBadBlkTable[s][j].BadBlkNum == logical) {
          phys[s] = m_pReplacementBlk[s][j];
          break;
        }
      }
    }
    // Also catches the 0xFFFFFFFF that NthFreeDown and NthFreeUp answer when they find no usable
    // block. An inactive socket may keep such a number.
    if (phys[s] >= m_dev_blocks && Active(s)) ExceptionThrow(ERR_RANGE, __LINE__, m_variant.source_file, nullptr);
  }
}

int NrRelocationMgr::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) {
  if (block >= NumBlocksProgGet() || page >= m_pages_per_blk) {
    ExceptionThrow(ERR_RANGE, __LINE__, m_variant.source_file, nullptr);
  }
  mode = DATA_MODE_SHARED;
  const int r = BadBlockMgr::PageDataGet(block, page, mode, data, info);
  // Adding 24 to page, and not subtracting it from the page count, avoids wrapping on small
  // blocks. With 64 pages, pages 40 to 63 go on from here and page 63 takes the table.
  if (block != 0 || page + 24 < m_pages_per_blk) return r;
  if (page == m_pages_per_blk - 1) {
    mode = DATA_MODE_PER_SOCKET;
    // Saved first, because the loop overwrites data[0] in its first pass while later sockets still
    // need the image.
    const uchar* image = data[0];
    const u32 from = 4 * m_NumReservedBlks + 4;
    const u32 bytes = TablePageBytes();
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
      uchar* t = m_pNRTablePage[s];
      std::memcpy(t + from, image + from, bytes - from);
      // The code covers table and image bytes alike, so it is computed after the copy.
      if (m_bUpdateECC) StoreSpareCode(t);
      data[s] = t;
    }
    return r;
  }
  if (m_bForceFillFF) {
    mode = DATA_MODE_SHARED;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = nullptr;
  }
  return r;
}

// The framework's read-back source: the image page, never a table page.
int NrRelocationMgr::PageDataGetRead(u32 block, u32 page, uchar*& data, ImagePageInfo& info) {
  return BadBlockMgr::PageDataGetRead(block, page, data, info);
}

// The codes start at spare byte 40 and take 6 bytes per full sector. With 2048 main bytes they lie
// at 40, 46, 52 and 58 and end exactly at the 64-byte spare's end.
void NrRelocationMgr::StoreSpareCode(uchar* page) {
  const u32 ws = m_dev_word_size;
  if (ws != 1 && ws != 2) return;
  for (u32 k = 0; kSector * (k + 1) <= MainBytes(); ++k) {
    uchar code[6];
    ECC_Monahans_6BYTE(page + kSector * k, code, static_cast<uchar>(ws));
    StoreSix(page, MainBytes() + 40 + 6 * k, code, ws == 2);
  }
}

void NrRelocationMgr::LeaveOnChipFields(uchar* page) const {
  for (u32 k = 0; kSector * (k + 1) <= MainBytes(); ++k) std::memset(page + MainBytes() + 16 * k + 8, 0xFF, 8);
}

// at counts from the start of the page, so the caller adds MainBytes(). i ^ 1 exchanges
// neighbours: with swap, the bytes are stored in the order 1, 0, 3, 2, 5, 4.
void NrRelocationMgr::StoreSix(uchar* page, u32 at, const uchar* code, bool swap) const {
  for (u32 i = 0; i < 6; ++i) page[at + i] = code[swap ? (i ^ 1) : i];
}

void NrRelocationMgr::StoreBootRomParity(uchar* page, const uchar* parity) const {
  const u32 ws = m_dev_word_size;
  if (ws != 1 && ws != 2) return;
  uchar* out = page + MainBytes() + 32;
  // On an 8-bit bus the first two bytes out are parity[29] and parity[28]; on a 16-bit bus they
  // are parity[28] and parity[29].
  for (u32 i = 0; i < 30; ++i) out[i] = parity[29 - (ws == 2 ? (i ^ 1) : i)];
}

void NrRelocationMgr::GiveBuffersBack() {
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    GiveBuffer(m_flash_api_p, m_pReplacementBlk[s]);
    GiveBuffer(m_flash_api_p, m_pNRTablePage[s]);
    // The flag falls with the buffers, because BlockNumTranslate reads the replacement list
    // whenever it is set.
    m_table_built[s] = 0;
  }
}

NrRelocationMgr::~NrRelocationMgr() {
  GiveBuffersBack();
  dbgprintf("%s: dtor\n", m_variant.trace_name);
}
