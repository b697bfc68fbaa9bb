// The reserved-block-area family's shared steps.
#include "bbm/remap/RbaFamily.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "bbm/SkipFamily.h"
#include "frame/LM_Phapi.h"
#include "ose.h"

using namespace skip_family;

// Redirects blocks through a map per socket and serves generated table pages in place of image
// pages where TableSource says so. InitializeBuffers allocates the maps and pages, and
// BadBlocksReadNotify then checks the lists, builds the map and generates the table page, in that
// order. ReplaceTopDown records replacements and counts in the list entries and m_stBadBlkInfo;
// MapThroughReplacements turns the list into dwBlockMap, MapConflict tests the result, and
// BuildBigEndianPage writes the same records into the page. The destructor gives the buffers back
// to the host.
RbaMember::RbaMember(const BB_SCHEME_PARAMS& p, const char* sourceFile, const char* dtorText)
    : RemapScheme(p, 0),
      m_source_file(sourceFile),
      m_dtor_text(dtorText) {}

RbaMember::~RbaMember() {
  dbgprintf("%s", m_dtor_text);
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    GiveHostBuffer(m_flash_api_p, m_pBBTPage[s]);
    GiveHostBuffer(m_flash_api_p, dwBlockMap[s]);
  }
  GiveHostBuffer(m_flash_api_p, m_PBankpage);
}

// A missing map or a logical block past the device end answers NO_BLOCK and raises no error here.
void RbaMember::BlockNumTranslate(u32 logical, u32* phys) {
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    phys[s] = (dwBlockMap[s] && logical < m_dev_blocks) ? dwBlockMap[s][logical] : NO_BLOCK;
  }
}

int RbaMember::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) {
  mode = DATA_MODE_SHARED;
  // The base is asked for table and blank pages too, so info and the return value come from it in
  // each case.
  const int r = BadBlockMgr::PageDataGet(block, page, mode, data, info);
  switch (TableSource(block, page)) {
    case PAGE_IMAGE:
      break;
    case PAGE_TABLE:
      dbgprintf("Map Block = %u\n", static_cast<unsigned>(block));
      mode = DATA_MODE_PER_SOCKET;
      for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = m_pBBTPage[s];
      break;
    case PAGE_BLANK:
      mode = DATA_MODE_SHARED;
      // m_PBankpage must be set before TableSource answers PAGE_BLANK; InitializeBuffers does not
      // allocate it.
      for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = m_PBankpage;
      break;
  }
  return r;
}

int RbaMember::BadBlocksReadNotify() {
  const int r = CheckLists();
  // Returning here leaves the map and table page as they were.
  if (r != 0) return r;
  const int mapped = MapBlocks();
  BMPBufferGenerate();
  return mapped;
}

void RbaMember::TracePageView(const uchar* page, const char* byteFormat) const {
  dbgprintf("=========== Bad Block Information Page View ===================\n");
  for (u32 line = 0; line < 10 && 16 * (line + 1) <= m_mainarea_sz_bytes; ++line) {
    dbgprintf("0x%8Xh : ", static_cast<unsigned>(16 * line));
    // byteFormat has to take exactly one integer argument.
    for (u32 i = 0; i < 16; ++i) dbgprintf(byteFormat, page[16 * line + i]);
    dbgprintf("\n");
  }
}

void RbaMember::TraceMapBegin() const {
  dbgprintf("MapBlocks()\n");
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    dbgprintf("BadBlockNum[%d] = %d\n", s, static_cast<int>(m_usBadBlkFound[s]));
  }
  dbgprintf("m_usRBAStart#%d\n", static_cast<int>(m_usRBAStart));
}

void RbaMember::TraceReallocation() const {
  dbgprintf("============Bad Block ReAlocate Debug Log============\n");
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    dbgprintf("SOCKET = %d\n", s);
    for (u32 m = 0; m < m_dev_blocks; ++m) {
      if (dwBlockMap[s][m] == m) continue;
      dbgprintf("Log Block#%u\t Phy Block#%u\n", static_cast<unsigned>(m), static_cast<unsigned>(dwBlockMap[s][m]));
    }
    dbgprintf("-------------------------\n");
  }
  dbgprintf("============Bad Block ReAlocate Debug Log============\n");
}

// sizeText must take two integers, the device blocks and then the RBA size. Both lines are posted
// before the checks, so the log shows the values behind a refusal.
void RbaMember::PostAndCheckLayout(const char* sizeText) {
  char text[96];
  std::snprintf(text, sizeof text, sizeText, static_cast<int>(m_dev_blocks), static_cast<int>(m_usRBASize));
  m_flash_api_p->EvtLogPost(text);
  std::snprintf(text, sizeof text, "User Block Start=%d", static_cast<int>(m_usUBAStart));
  m_flash_api_p->EvtLogPost(text);
  if (m_img_blocks > m_dev_blocks) ExceptionThrow(ERR_CONFIG, __LINE__, m_source_file, "Image blks exceed device blks");
  if (m_usUBAStart >= m_dev_blocks) ExceptionThrow(ERR_CONFIG, __LINE__, m_source_file, "UBA area exceeds device size.");
  // The sum is 64-bit so that it cannot wrap. An area ending exactly at the device end passes:
  // start 1000 and size 24 on 1024 blocks.
  if (m_dev_blocks < m_usRBAStart || static_cast<u64>(m_usRBAStart) + m_usRBASize > m_dev_blocks) {
    ExceptionThrow(ERR_CONFIG, __LINE__, m_source_file, "RBA area exceeds device size.");
  }
  if (m_usRBAStart <= m_usUBAStart && m_usUBAStart <= m_usRBAStart + m_usRBASize) {
    ExceptionThrow(ERR_CONFIG, __LINE__, m_source_file, "UBA start block is in RBA area.");
  }
}

void RbaMember::InitializeBuffers(u8 pageFill) {
  // Lowered before the base initialises: the RBA cannot replace more blocks than it holds.
  if (m_blk_bad_max > m_usRBASize) m_blk_bad_max = m_usRBASize;
  BadBlockMgr::Initialize();
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    // A repeated Initialize keeps the buffers: the geometry does not change.
    if (!dwBlockMap[s]) dwBlockMap[s] = static_cast<u32*>(m_flash_api_p->MemBufGet(4 * m_dev_blocks));
    if (!dwBlockMap[s]) ExceptionThrow(ERR_CONFIG, __LINE__, m_source_file, kNoMemoryText);
    // Until the map is built, its entries read 0xFFFFFFFF and not a usable block number.
    std::memset(dwBlockMap[s], 0xFF, 4 * m_dev_blocks);
    if (!m_pBBTPage[s]) m_pBBTPage[s] = static_cast<uchar*>(m_flash_api_p->MemBufGet(m_page_sz_bytes));
    if (!m_pBBTPage[s]) ExceptionThrow(ERR_CONFIG, __LINE__, m_source_file, kNoMemoryText);
    std::memset(m_pBBTPage[s], pageFill, m_page_sz_bytes);
  }
}

u32 RbaMember::ReplaceTopDown(int s, const RbaWalk& w) {
  BadBlkTable* list = m_pBadBlkTable[s];
  const u32 f = m_usBadBlkFound[s];
  u32 c = 0;
  for (u32 k = 0; k < f; ++k) {
    if (list[k].BadBlkNum < w.countBelow) ++c;
  }
  u32 j = w.top;
  u32 unreplaced = 0;
  for (u32 k = 0; k < f; ++k) {
    BadBlkTable& e = list[k];
    // Clears what an earlier run may have left, so 0 marks an entry without a replacement.
    e.BadBlkAux = 0;
    if (e.BadBlkNum >= w.replaceBelow) continue;
    // The walk never goes below its lowest block: an entry it cannot serve
    // keeps no replacement.
    while (j >= w.lowest && Listed(s, j)) {
      --j;
      ++c;
    }
    if (j < w.lowest) {
      // Subtracting m_usUBAStart gives the logical block; a bad block that the image does not use
      // is no loss.
      if (Programmed(e.BadBlkNum - m_usUBAStart)) ++unreplaced;
      continue;
    }
    e.BadBlkAux = j;
    dbgprintf("Skt#%d: fill a Replace Block of Invalid Block:: InvalidBlock#%u, RelocatedBlock#%u\n", s,
              static_cast<unsigned>(e.BadBlkNum), static_cast<unsigned>(j));
    --j;
    if (w.countGiven) ++c;
  }
  m_stBadBlkInfo[s].dwBadBlkCnt = c;
  m_stBadBlkInfo[s].dwReDirectBlkIdx = j;
  dbgprintf("m_stBadBlkInfo[skt].dwBadBlkCnt : %4X (%4X)\n", static_cast<unsigned>(c), static_cast<unsigned>(c));
  dbgprintf("m_stBadBlkInfo[skt].dwReDirectBlkIdx : %4X (%4X)\n", static_cast<unsigned>(j), static_cast<unsigned>(j));
  return unreplaced;
}

// Near the device end m + offset can pass the last block; MapConflict reports that if the block is
// programmed. traceText must take the socket, the logical block and the mapped block.
void RbaMember::MapThroughReplacements(int s, u32 offset, u32 replaceBelow, const char* traceText) {
  for (u32 m = 0; m < m_dev_blocks; ++m) {
    const u32 n = m + offset;
    dwBlockMap[s][m] = n;
    if (n >= replaceBelow || !Listed(s, n)) continue;
    dwBlockMap[s][m] = ReplacementOr(s, n, n);
    dbgprintf(traceText, s, static_cast<unsigned>(m), static_cast<unsigned>(dwBlockMap[s][m]));
  }
}

// Answers the first programmed logical block whose target is past the device end, already taken by
// another block, or listed as bad; NO_BLOCK means the map holds none.
u32 RbaMember::MapConflict(int s) {
  std::vector<bool> used(m_dev_blocks, false);
  for (u32 l = 0; l < NumBlocksProgGet() && l < m_dev_blocks; ++l) {
    if (!Programmed(l)) continue;
    const u32 p = dwBlockMap[s][l];
    // The range test comes first because it guards the index into used.
    if (p >= m_dev_blocks || used[p] || Listed(s, p)) return l;
    used[p] = true;
  }
  return NO_BLOCK;
}

int RbaMember::RejectSocket(int s, const char* text) { return FailSocket(m_flash_api_p, s, text) ? 0 : 1; }

// 12 header bytes and 8 per pair: 2048 bytes hold 254 pairs (2044 bytes). The whole list is
// counted, including entries that BuildBigEndianPage leaves out.
bool RbaMember::PairsFit(int s, u32 bytes) const { return 12 + 8ull * m_usBadBlkFound[s] <= bytes; }

// Needs the counts and BadBlkAux values from ReplaceTopDown, and dwSignature set beforehand. A
// pair 5 to 1023 is stored as 00 00 00 05 00 00 03 FF.
void RbaMember::BuildBigEndianPage(int s, u32 pairBelow, void (*code)(const uchar*, uchar*)) {
  dbgprintf("BBMgrRBA4LGE::Make BadBlock Table Data\n");
  uchar* page = m_pBBTPage[s];
  std::memset(page, 0, m_mainarea_sz_bytes);
  PutBe32(page, m_stBadBlkInfo[s].dwSignature);
  PutBe32(page + 4, m_stBadBlkInfo[s].dwBadBlkCnt);
  PutBe32(page + 8, m_stBadBlkInfo[s].dwReDirectBlkIdx);
  // Pairs of the entries below pairBelow in list order; the zero pairs of the
  // others follow them. A socket whose pairs pass the main area was failed.
  if (PairsFit(s, m_mainarea_sz_bytes)) {
    uchar* pair = page + 12;
    for (u32 k = 0; k < m_usBadBlkFound[s]; ++k) {
      const BadBlkTable& e = m_pBadBlkTable[s][k];
      if (e.BadBlkNum >= pairBelow) continue;
      PutBe32(pair, e.BadBlkNum);
      PutBe32(pair + 4, e.BadBlkAux);
      pair += 8;
    }
  }
  // The spare is reset before the codes are made, because they cover its first 9 bytes of each
  // chunk.
  std::memset(page + m_mainarea_sz_bytes, 0xFF, m_spare_sz_bytes);
  SetSectorCodes(page, code);
}

// The code input is one sector of main data followed by the first 9 bytes of its spare chunk, and
// the result goes right behind those 9 bytes. A short last sector is padded with zeros. code must
// stay within the chunk, or it would change bytes that the next sector's code covers.
void RbaMember::SetSectorCodes(uchar* page, void (*code)(const uchar*, uchar*)) const {
  uchar* spare = page + m_mainarea_sz_bytes;
  const u32 sectors = (m_mainarea_sz_bytes + SECTOR - 1) / SECTOR;
  for (u32 i = 0; i < sectors && SPARE_CHUNK * (i + 1) <= m_spare_sz_bytes; ++i) {
    uchar message[SECTOR + 9] = {};
    const u32 have = m_mainarea_sz_bytes - SECTOR * i < SECTOR ? m_mainarea_sz_bytes - SECTOR * i : SECTOR;
    std::memcpy(message, page + SECTOR * i, have);
    std::memcpy(message + SECTOR, spare + SPARE_CHUNK * i, 9);
    code(message, spare + SPARE_CHUNK * i + 9);
  }
}
