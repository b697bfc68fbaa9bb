// BadBlockMgr: construction, arena placement, the bad-block lists and the
// default behaviour of the virtual operations.
#include "bbm/BadBlockMgr.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "frame/LM_Phapi.h"
#include "ose.h"

const char* const BadBlockMgr::m_spec_func_needed_good_blk_start = "Required good block area: Start block";
const char* const BadBlockMgr::m_spec_func_needed_good_blk_size = "Required good block area: Number of blocks";
const char* const BadBlockMgr::m_spec_func_spare_area_type = "Spare area";
const char* const BadBlockMgr::m_spec_func_BB_type = "Bad block handling type";
const char* const BadBlockMgr::m_spec_func_RBA_start = "RBA area: Start block";
const char* const BadBlockMgr::m_spec_func_RBA_size = "RBA area: Number of blocks";
const char* const BadBlockMgr::m_spec_func_UBA_start = "UBA area: Start block";
const char* const BadBlockMgr::ErrMsgQueryBBScheme = "Error querying BadBlocking Scheme";
const char* const BadBlockMgr::ErrMsgConBBScheme = "Error constructing BadBlocking Scheme";

namespace {

// Event-log texts of the "Spare area" values.
const char* SpareAreaText(u32 value) {
  switch (value) {
    case 0: return "unused";
    case 1: return "enabled";
    case 2: return "ecc";
    case 3: return "ecc linux";
    case 4: return "update ecc field";
    case 5: return "ecc imx31";
    default: return "unkonw option";
  }
}

}  // namespace

BadBlockMgr::BadBlockMgr(u32 DevBlocks, u32 ImgBlocks, u32 PagesPerBlock, u32 BlkBadMax,
                         u32 MainSize, u32 SpareSize, FlashProgAPI* FlashApi, u8 DataWidth,
                         u32 DieAreaStart, u32 DieImageStart, u32 DieAreaEnd, u32 DieImageEnd,
                         u32 MaxUserSize, u32 BBMarkOffset)
    : m_dev_blocks(DevBlocks),
      m_img_blocks(ImgBlocks),
      m_die_area_start(DieAreaStart),
      m_die_image_start(DieImageStart),
      m_max_user_size(MaxUserSize),
      m_die_area_end(DieAreaEnd),
      m_die_image_end(DieImageEnd),
      m_pages_per_blk(PagesPerBlock),
      m_page_size(MainSize),
      m_mainarea_sz(MainSize),
      m_spare_sz(SpareSize),
      m_page_sz(MainSize + SpareSize),
      m_mainarea_sz_bytes(MainSize * DataWidth / 8),
      m_spare_sz_bytes(SpareSize * DataWidth / 8),
      m_page_size_bytes((DataWidth / 8u) * (MainSize + SpareSize)),
      m_page_sz_bytes((DataWidth / 8u) * (MainSize + SpareSize)),
      m_dev_word_size(DataWidth / 8u),
      m_dev_width(DataWidth),
      m_spare_area_used(0),
      m_blk_bad_max(BlkBadMax),
      m_req_good_start(0),
      m_req_good_blocks(0),
      m_InitDone(0),
      m_flash_api_p(FlashApi),
      m_pBadBlkTable{nullptr, nullptr, nullptr, nullptr},
      m_pBadBlkList(nullptr),
      m_usBadBlkFound{0, 0, 0, 0},
      m_usBadBlkReported{0, 0, 0, 0},
      m_bb_mark_offset(BBMarkOffset),
      m_post_count(0) {}

BadBlockMgr::BadBlockMgr(const BB_SCHEME_PARAMS& p, u32 BBMarkOffset)
    : BadBlockMgr(p.DevBlocks, p.ImgBlocks, p.PagesPerBlock, p.BlkBadMax, p.MainSize, p.SpareSize, p.FlashApi,
                  p.DataWidth, p.DieAreaStart, p.DieImageStart, p.DieAreaEnd, p.DieImageEnd, p.MaxUserSize,
                  BBMarkOffset) {}

BadBlockMgr::~BadBlockMgr() {
  dbgprintf("BadBlockMgr: dtor\n");
  FreeLists();
}

void BadBlockMgr::FreeLists() {
  for (auto& list : m_pBadBlkTable) {
    delete[] list;
    list = nullptr;
  }
  delete[] m_pBadBlkList;
  m_pBadBlkList = nullptr;
}

void* BadBlockMgr::operator new(std::size_t size, ALIGNED_BUF_E) noexcept {
  // A scheme object holds pointers and may hold 64-bit members; where arena
  // blocks are less aligned than those (a 32-bit target), the object sits on
  // the next such boundary inside a block with that much slack.
  constexpr std::size_t align = alignof(void*) > alignof(u64) ? alignof(void*) : alignof(u64);
  constexpr std::size_t slack = align > LM_Phapi::ARENA_ALIGN ? align - LM_Phapi::ARENA_ALIGN : 0;
  void* block = LM_Phapi::AlignedBufGet(static_cast<u32>(size + slack));
  if (!block) return nullptr;
  const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(block);
  return reinterpret_cast<void*>((at + align - 1) & ~static_cast<std::uintptr_t>(align - 1));
}

void BadBlockMgr::operator delete(void* p, ALIGNED_BUF_E) {
  if (p) LM_Phapi::AlignedBufFree(p);
}

void BadBlockMgr::operator delete(void* p) {
  if (p) LM_Phapi::AlignedBufFree(p);
}

void BadBlockMgr::DeleteObj() {
  // The destructor runs in place; the storage is the arena's newest block.
  this->~BadBlockMgr();
  LM_Phapi::AlignedBufFree(this);
}

void BadBlockMgr::ExceptionThrow(u32 code, u16 line, const char* file, const char* text) const {
  if (m_flash_api_p) m_flash_api_p->ExceptionThrow(code, line, file, text);
  // No host object: the facade's form (through the registered host, if any).
  LM_Phapi::ExceptionThrow(code, line, file, text);
  dbgprintf("BadBlockMgr: error %u raised without a host\n", static_cast<unsigned>(code));
  std::abort();
}

// ---- 1. Initialize ---------------------------------------------------------

void BadBlockMgr::Initialize() {
  FlashProgAPI* api = m_flash_api_p;
  // The reads have no default: an absent feature means no required area.
  m_req_good_start = 0;
  m_req_good_blocks = 0;
  api->SFValueGet(m_spec_func_needed_good_blk_start, &m_req_good_start);
  api->SFValueGet(m_spec_func_needed_good_blk_size, &m_req_good_blocks);
  // Summed in 64 bits so a huge setting cannot wrap past the check.
  if (static_cast<u64>(m_dev_blocks) <
      static_cast<u64>(m_req_good_start) + static_cast<u64>(m_req_good_blocks)) {
    ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "NeededGoodBlock area exceeds device size.");
  }
  m_spare_area_used = 1;

  u32 spare = 0;
  if (api->SFValueGet(m_spec_func_spare_area_type, &spare)) {
    std::string text = "Spare Area settings = ";
    text += SpareAreaText(spare);
    api->EvtLogPost(text.c_str());
    dbgprintf("Please note spare area will normally programmed even set as DISABLED unless BBM has other handling\n");
  }
  dbgprintf("BadBlockMgr: _BB_DEBUG defined, parameterchecks are enabled\n");

  // A repeated Initialize starts from fresh lists rather than leaking the old.
  FreeLists();
  const u32 entries = m_blk_bad_max + 1;
  for (auto& list : m_pBadBlkTable) {
    list = new (std::nothrow) BadBlkTable[entries]();
    if (!list) ExceptionThrow(ERR_OUT_OF_MEMORY, __LINE__, SOURCE_FILE, nullptr);
  }
  m_pBadBlkList = new (std::nothrow) u32[entries]();
  if (!m_pBadBlkList) ExceptionThrow(ERR_OUT_OF_MEMORY, __LINE__, SOURCE_FILE, nullptr);
  for (auto& n : m_usBadBlkFound) n = 0;
  for (auto& n : m_usBadBlkReported) n = 0;

  m_post_count = 0;
  m_InitDone = 1;
  if (!LM_Phapi::m_initialized) theLM_Phapi.Initialize();
  LM_Phapi::m_BBMgr_p = this;
}

// ---- word counts -----------------------------------------------------------

u32 BadBlockMgr::NumWordsProgPerPageGet(u32, u32) {
  return m_page_size + (m_spare_area_used ? m_spare_sz : 0);
}

u32 BadBlockMgr::NumWordsReadPerPageGet(u32 block, u32 page) {
  return NumWordsProgPerPageGet(block, page);
}

// ---- reporting sequence ----------------------------------------------------

int BadBlockMgr::ReportBadBlock(u16 socketMask, u32 block) {
  if (!m_InitDone) ExceptionThrow(ERR_ASSERT, __LINE__, SOURCE_FILE, "not intialized");
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    if (!(socketMask & (1u << s))) continue;
    // Up to m_blk_bad_max + 1 entries are stored; the last marks an overflow.
    if (m_usBadBlkFound[s] <= m_blk_bad_max) {
      m_pBadBlkTable[s][m_usBadBlkFound[s]].BadBlkNum = block;
      ++m_usBadBlkFound[s];
    }
    ++m_usBadBlkReported[s];
  }
  return 0;
}

int BadBlockMgr::ReportBackBadBlock(uchar*) { return 0; }

void BadBlockMgr::NewDevicesNotify() {
  if (!m_InitDone) ExceptionThrow(ERR_ASSERT, __LINE__, SOURCE_FILE, "not intialized");
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    std::memset(m_pBadBlkTable[s], 0, sizeof(BadBlkTable) * (m_blk_bad_max + 1));
    m_usBadBlkFound[s] = 0;
    m_usBadBlkReported[s] = 0;
  }
}

int BadBlockMgr::BadBlocksReadNotify() { return CheckBadBlockLists(false); }

int BadBlockMgr::CheckBadBlockLists(bool block0MayBeBad) {
  int result = 0;
  char text[96];
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    const int shown = 4 - s;
    text[0] = '\0';
    if (m_usBadBlkFound[s] > m_blk_bad_max) {
      std::snprintf(text, sizeof text, "To many bad blocks on Skt%d, need:%u blocks", shown,
                    static_cast<unsigned>(m_usBadBlkFound[s] + 1));
      m_usBadBlkFound[s] = m_blk_bad_max;
    } else {
      for (u32 i = 0; i < m_usBadBlkFound[s] && !m_built_by_composite; ++i) {
        const u32 b = m_pBadBlkTable[s][i].BadBlkNum;
        if (b == 0 && block0MayBeBad) continue;
        if (b == 0) {
          std::snprintf(text, sizeof text, "Block 0 is bad on Skt%d", shown);
          break;
        }
        if (b >= m_req_good_start && b - m_req_good_start < m_req_good_blocks) {
          std::snprintf(text, sizeof text, "Bad block in Required good block area on Skt%d", shown);
          break;
        }
      }
    }
    if (text[0] != '\0') {
      m_flash_api_p->EvtLogPost(text);
      if (m_flash_api_p->MisCompare(AlgorithmTypes::READ, static_cast<u8>(1u << s), 0, 1) == 0) {
        result = 1;
      }
    }
  }
  return result;
}

// ---- defaults --------------------------------------------------------------

void BadBlockMgr::NewImageDataNotify() {}
u32 BadBlockMgr::GetBadBlockMarkOffset() { return m_bb_mark_offset; }
int BadBlockMgr::GetBlocksToMarkBad(int*, u32**, uchar*, int*) { return BB_MARKBAD_NONE; }
void BadBlockMgr::CleanUpGetBlocksToMarkBad(int*, u32**) {}
int BadBlockMgr::FillBadBlocksWithZeros() { return 0; }
int BadBlockMgr::EraseBadBlockBeforeFillWithZeros() { return 0; }
int BadBlockMgr::HasSpecialBBmark() { return 0; }
u16* BadBlockMgr::GetSpecialBBmark() { return nullptr; }
int BadBlockMgr::GetNumBlocksPreProg() { return 0; }
u32 BadBlockMgr::GetPreProgBlock(u32, u32*) { return 0xFFFFFFFFu; }
int BadBlockMgr::BBMDisturbBlankCheck() { return 0; }
int BadBlockMgr::BB_QueryStyle() { return BBMARK_DEFAULT; }
int BadBlockMgr::BB_InitialHandleBBMark() { return 1; }
int BadBlockMgr::BB_MarkQueryPage(int, int, int&, u16*, u16*) { return 0; }
int BadBlockMgr::BB_MarkAnalyzePageResult(int, int, u16*) { return 0xFF00; }
int BadBlockMgr::BB_MarkGetNumPages(int) { return 0; }
int BadBlockMgr::BB_TableQueryPage(int, int&, int&) { return 0; }
int BadBlockMgr::BB_TableAnalyzeResult(int, u16**) { return 0; }
int BadBlockMgr::BB_TableGetNumPages() { return 0; }
int BadBlockMgr::BB_GetBadBlockInfo(uchar*) { return 0; }
int BadBlockMgr::GetPIValue(u32*, u32) { return 0; }
int BadBlockMgr::QueryExpOnChipECCState(int) { return 0; }
int BadBlockMgr::NeedBBMStyleErase() { return 0; }
u32 BadBlockMgr::ErrorBitsAllowedPerSector(int) { return 0xFFFFFFFFu; }
u32 BadBlockMgr::TotallyErrorBitsAllowedInBlock(int) { return 0xFFFFFFFFu; }

// ---- small services --------------------------------------------------------

u32 BadBlockMgr::SocketNumChange(u32 n) { return 5 - n; }

int BadBlockMgr::SFValueGetPrivate(const char* name, u32* value, u16 line, const char* file) {
  const bool found = m_flash_api_p->SFValueGet(name, value);
  if (!found) {
    std::string text = "Missing parameter: ";
    text += name ? name : "";
    ExceptionThrow(ERR_CONFIG, line, file, text.c_str());
  }
  return found ? 1 : 0;
}

u32 BadBlockMgr::GetBadBlockTable(u32 socket, u32** list) {
  if (!list) ExceptionThrow(ERR_ASSERT, __LINE__, SOURCE_FILE, "assert failed: pBBTable != NULL");
  if (socket >= MAX_SOCKET_NUM) {
    ExceptionThrow(ERR_ASSERT, __LINE__, SOURCE_FILE, "assert failed: nDUT < MAX_SOCKET_NUM");
  }
  if (!m_pBadBlkList) {
    *list = nullptr;
    return 0;
  }
  std::memset(m_pBadBlkList, 0, sizeof(u32) * (m_blk_bad_max + 1));
  const u32 n = m_usBadBlkFound[socket];
  for (u32 i = 0; i < n; ++i) m_pBadBlkList[i] = m_pBadBlkTable[socket][i].BadBlkNum;
  *list = m_pBadBlkList;
  return n;
}
