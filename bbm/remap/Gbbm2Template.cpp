// The Samsung GBBM2 layout shared by schemes 33, 28 and 262.
#include "bbm/remap/Gbbm2Template.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "bbm/SkipFamily.h"
#include "ose.h"

using namespace gbbm2;

namespace {
const char* const kUnlockedStart = "Unlocked area: Start block";
const char* const kOsStart = "OS: Start block";
const char* const kOsBlocks = "OS: Number of blocks";
}  // namespace

Gbbm2Template::Gbbm2Template(const BB_SCHEME_PARAMS& p, const Gbbm2Variant& variant)
    : RemapScheme(p, 0),
      m_DataWidthBits(p.DataWidth),
      m_variant(variant) {}

Gbbm2Template::~Gbbm2Template() = default;

void Gbbm2Template::Post(const char* format, ...) const {
  char line[160];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  m_flash_api_p->EvtLogPost(line);
}

void Gbbm2Template::Initialize() {
  const char* file = m_variant.source_file;
  SFValueGetPrivate(kUnlockedStart, &m_UnlockedAreaStartBlk, __LINE__, file);
  u32 rbaBlocks = 0;
  SFValueGetPrivate(m_spec_func_RBA_size, &rbaBlocks, __LINE__, file);
  // Some RBA blocks are PCB blocks; fewer would leave a negative capacity.
  if (rbaBlocks < PcbBlocks()) {
    char text[64];
    std::snprintf(text, sizeof text, "RBA area is smaller than the %u PCB blocks", PcbBlocks());
    ExceptionThrow(ERR_CONFIG, __LINE__, file, text);
  }
  // The 2,048-byte assembly of 1,024- and 2,048-word pages and the 512 + 16-byte
  // layout of 512-word pages must fit the device page.
  const u64 pageBytes = (u64(m_page_size) + m_spare_sz) * m_dev_word_size;
  const bool large = m_page_size == 1024 || m_page_size == 2048;
  if ((large && (pageBytes < ASSEMBLED_BYTES || u64(m_page_size) * m_dev_word_size < SPARE_PIECE_AT)) ||
      (m_page_size == 512 && m_spare_sz * m_dev_word_size < 16)) {
    ExceptionThrow(ERR_CONFIG, __LINE__, file, "PCB page layout does not fit the device page");
  }
  m_blk_bad_max = rbaBlocks - PcbBlocks();
  BadBlockMgr::Initialize();

  m_PCBPageSize = static_cast<u32>(pageBytes);
  TakePageBuffers();
  ReadLayout();
  FlagPcbBlocks();
}

void Gbbm2Template::TakePageBuffers() { TakeHeapBuffers(true); }

void Gbbm2Template::TakeHeapBuffers(bool pcbPages) {
  const u32 pages = pcbPages ? m_variant.pcb_pages : 0;
  m_store.assign(std::size_t(MAX_SOCKET_NUM * (pages + 1) + 1) * m_PCBPageSize, 0xFF);
  u8* at = m_store.data();
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    for (u32 k = 0; k < pages; ++k, at += m_PCBPageSize) m_pPCBPage[s][k] = at;
    m_pPageAssembly[s] = at;
    at += m_PCBPageSize;
  }
  m_pBlankPage = at;
}

void Gbbm2Template::ReadLayout() {
  const char* file = m_variant.source_file;
  SFValueGetPrivate(m_spec_func_RBA_start, &m_usRBAStartNo, __LINE__, file);
  SFValueGetPrivate(m_spec_func_RBA_size, &m_usRBABlkAmount, __LINE__, file);
  Post("m_usRBAStartNo=%u, m_usRBABlkAmount=%u", m_usRBAStartNo, m_usRBABlkAmount);
  SFValueGetPrivate(m_spec_func_UBA_start, &m_usUBAStartNo, __LINE__, file);
  Post("m_usUBAStartNo=%u", m_usUBAStartNo);
  if (m_variant.reads_os_features) {
    u32 unused = 0;
    SFValueGetPrivate(kOsStart, &unused, __LINE__, file);
    SFValueGetPrivate(kOsBlocks, &unused, __LINE__, file);
  }
  Post("m_UnlockedAreaStartBlk=%u", m_UnlockedAreaStartBlk);
  ReadVariantFeatures();
  CheckLayout();
  CountDataBlocks();
}

void Gbbm2Template::CheckLayout() const {
  const char* file = m_variant.source_file;
  const bool uba = m_variant.has_uba;
  const u64 rbaEnd = u64(m_usRBAStartNo) + m_usRBABlkAmount;
  if (m_img_blocks > m_dev_blocks) ExceptionThrow(ERR_CONFIG, __LINE__, file, "Image blks exceed device blks");
  if (uba && m_usUBAStartNo >= m_dev_blocks) ExceptionThrow(ERR_CONFIG, __LINE__, file, "UBA area exceeds device size.");
  if (rbaEnd > m_dev_blocks) ExceptionThrow(ERR_CONFIG, __LINE__, file, "RBA area exceeds device size.");
  if (uba && rbaEnd != m_dev_blocks) {
    ExceptionThrow(ERR_CONFIG, __LINE__, file, "RBA area is not at the end of the device");
  }
  if (uba && m_usRBAStartNo <= m_usUBAStartNo && m_usUBAStartNo <= rbaEnd) {
    ExceptionThrow(ERR_CONFIG, __LINE__, file, "UBA start block is in RBA area.");
  }
  if (m_UnlockedAreaStartBlk < (uba ? m_usUBAStartNo : m_variant.locked_area_start)) {
    ExceptionThrow(ERR_CONFIG, __LINE__, file, "Start of second partition is below UBA start");
  }
  if (m_UnlockedAreaStartBlk >= m_usRBAStartNo) {
    ExceptionThrow(ERR_CONFIG, __LINE__, file, "Start of second partition overlaps with RBA area");
  }
}

void Gbbm2Template::CountDataBlocks() {
  // An image shorter than the UBA start and the RBA leaves no data blocks.
  if (u64(m_usUBAStartNo) + m_usRBABlkAmount > m_img_blocks) {
    ExceptionThrow(ERR_CONFIG, __LINE__, m_variant.source_file, "Image blks below UBA start and RBA area");
  }
  m_DataBlkCount = m_img_blocks - m_usUBAStartNo - m_usRBABlkAmount;
}

void Gbbm2Template::FlagPcbBlocks() {
  for (u32 b = NumBlocksReadGet(); b < NumBlocksProgGet(); ++b) {
    m_flash_api_p->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b, true);
    m_flash_api_p->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_ERASE, b, true);
  }
  m_flash_api_p->BlockFlagsApply();
}

void Gbbm2Template::NewImageDataNotify() {}

u32 Gbbm2Template::NumBlocksProgGet() { return m_DataBlkCount + PcbBlocks(); }

u32 Gbbm2Template::NumBlocksReadGet() {
  return m_variant.reads_pcb_blocks ? m_DataBlkCount + PcbBlocks() : m_DataBlkCount;
}

u32 Gbbm2Template::NumWordsProgPerPageGet(u32 block, u32) {
  if (block < m_DataBlkCount && m_spare_area_used == 0) return m_page_size;
  return m_page_size + m_spare_sz;
}

u32 Gbbm2Template::NumWordsReadPerPageGet(u32, u32) {
  return m_spare_area_used == 1 ? m_page_size + m_spare_sz : m_page_size;
}

u32 Gbbm2Template::PcbBlock(int s, u32 i) const {
  return i == 0 ? m_RBAGoodBlk1[s] : i == 1 ? m_RBAGoodBlk2[s] : m_TopGoodBlk[s];
}

void Gbbm2Template::BlockNumTranslate(u32 logical, u32* phys) {
  if (logical >= NumBlocksProgGet()) ExceptionThrow(ERR_RANGE, __LINE__, m_variant.source_file, nullptr);
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    phys[s] = logical >= m_DataBlkCount ? PcbBlock(s, logical - m_DataBlkCount)
                                        : ReplacementOr(s, m_usUBAStartNo + logical, m_usUBAStartNo + logical);
  }
}

int Gbbm2Template::BadBlocksReadNotify() {
  int r = BadBlockMgr::BadBlocksReadNotify();
  if (r == 0) r = CheckSockets();
  if (r != 0) return r;
  return PCBBufferGenerate();
}

void Gbbm2Template::StorePcbBlocks(int s, const u32* fromRba, const u32* fromTop) {
  m_RBAGoodBlk1[s] = fromRba[0];
  m_RBAGoodBlk2[s] = fromRba[1];
  m_TopGoodBlk[s] = fromTop[0];
}

int Gbbm2Template::CalculateReplacementBlks() {
  const u32 nRba = m_variant.pcb_from_rba;
  const u32 nTop = m_variant.pcb_from_top;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    // PCB blocks: the first good blocks up from the RBA start, the last good
    // blocks down from the device end.
    u32 fromRba[4] = {};
    u32 fromTop[2] = {};
    u32 low = m_usRBAStartNo;
    for (u32 i = 0; i < nRba; ++i, ++low) {
      while (low < m_dev_blocks && Listed(s, low)) ++low;
      fromRba[i] = low;
    }
    i64 top = i64(m_dev_blocks) - 1;
    for (u32 i = 0; i < nTop; ++i, --top) {
      while (top > 0 && Listed(s, u32(top))) --top;
      fromTop[i] = top > 0 ? u32(top) : 0;
    }
    StorePcbBlocks(s, fromRba, fromTop);

    // Locked-area blocks take replacements from the top down, unlocked-area
    // blocks from above the last bottom PCB block up; RBA blocks keep their
    // own number.
    i64 down = i64(fromTop[nTop - 1]) - 1;
    i64 up = i64(fromRba[nRba - 1]) + 1;
    for (u32 k = 0; k < m_usBadBlkFound[s]; ++k) {
      BadBlkTable& e = m_pBadBlkTable[s][k];
      if (e.BadBlkNum < m_variant.locked_area_start) continue;
      if (e.BadBlkNum < m_UnlockedAreaStartBlk) {
        while (down >= 0 && Listed(s, u32(down))) --down;
        e.BadBlkAux = down >= 0 ? u32(down) : 0;
        --down;
      } else if (e.BadBlkNum < m_usRBAStartNo) {
        while (up < m_dev_blocks && Listed(s, u32(up))) ++up;
        e.BadBlkAux = u32(up);
        ++up;
      } else {
        e.BadBlkAux = e.BadBlkNum;
      }
    }
    if (up - 1 >= down + 1) ExceptionThrow(ERR_INIT_FAILED, __LINE__, m_variant.source_file, "RBA table overflow");
    ReplacementsDone(s);
  }
  return 0;
}

void Gbbm2Template::BuildPcbPage(int s, u32 k) {
  u8* page = m_pPCBPage[s][k];
  const u32 n = m_usBadBlkFound[s];
  switch (k) {
    case PCB_UNLOCK_SIGNATURE: WriteSignature(page, kUnlockSignature, m_RBAGoodBlk2[s]); break;
    case PCB_PAGE_1: BuildPcbPage1(s); break;
    case PCB_LOCK_SIGNATURE: WriteSignature(page, kLockSignature, m_TopGoodBlk[s]); break;
    case PCB_UNLOCKED_MAP:
      WriteMap(page, m_PCBPageSize, 0x01, m_pBadBlkTable[s], n, m_UnlockedAreaStartBlk, m_usRBAStartNo,
               m_usRBAStartNo);
      break;
    default:
      WriteMap(page, m_PCBPageSize, m_variant.locked_map_flag, m_pBadBlkTable[s], n, 0, m_UnlockedAreaStartBlk,
               m_usRBAStartNo);
      break;
  }
}

int Gbbm2Template::PCBBufferGenerate() {
  const int r = CalculateReplacementBlks();
  if (r != 0) return r;
  int result = 0;
  const u32 mainBytes = m_page_size * m_dev_word_size;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    std::memset(m_pPCBPage[s][PCB_UNLOCKED_MAP], 0xFF, m_PCBPageSize);
    std::memset(m_pPCBPage[s][PCB_LOCKED_MAP], 0xFF, m_PCBPageSize);
    const u32 n = m_usBadBlkFound[s];
    if (n > MapEntriesMax()) {
      char text[96];
      std::snprintf(text, sizeof text, "Map table is too small for %u blocks on DUT%d \n", n, s + 1);
      if (!skip_family::FailSocket(m_flash_api_p, s, text)) result = 1;
      continue;
    }
    const bool swap = m_dev_word_size == 2 && !m_flash_api_p->ByteOrderGet(8);
    for (u32 k = 0; k < m_variant.pcb_pages; ++k) {
      u8* page = m_pPCBPage[s][k];
      BuildPcbPage(s, k);
      SetSpareAreaValues(page, page + mainBytes, static_cast<uchar>(k));
      if (swap) SwapPairs(page, m_PCBPageSize);
    }
  }
  return result;
}

void Gbbm2Template::PageSizeError(u16 line) const {
  if (m_page_size == 256) ExceptionThrow(ERR_INIT_FAILED, line, m_variant.source_file, kUnderDevelopment);
  dbgprintf("m_page_size = %u\n", m_page_size);
  ExceptionThrow(ERR_INIT_FAILED, line, m_variant.source_file, kNotDefinedSpare);
}

void Gbbm2Template::SetSpareAreaValues(uchar* page, uchar* spare, uchar pcbPage) {
  const u32 spareBytes = m_spare_sz * m_dev_word_size;
  switch (m_page_size) {
    case 512:
      if (m_dev_word_size == 1 || m_variant.spare_512x16 == Gbbm2Variant::SPARE_SMALL_PAGE) {
        SetSmallPageSpare(page, spare, pcbPage, {m_usRBAStartNo, m_dev_blocks, m_pages_per_blk});
      } else {
        std::memset(spare, 0xFF, spareBytes);
        if (m_variant.spare_512x16 == Gbbm2Variant::SPARE_FE_MARKS) {
          spare[5] = 0xFE;
          if (spareBytes > 21) spare[21] = 0xFE;
        }
      }
      return;
    case 1024:
    case 2048: SetSpareAreaValuesLargeDW(page, spare, pcbPage); return;
    default: PageSizeError(__LINE__);
  }
}

void Gbbm2Template::SetSpareAreaValuesLargeDW(uchar* page, uchar* spare, uchar pcbPage) {
  if (m_variant.large_spare_pages != 0 && pcbPage >= m_variant.large_spare_pages) {
    dbgprintf("special_block = %d\n", pcbPage);
    ExceptionThrow(ERR_INIT_FAILED, __LINE__, m_variant.source_file, "Not a special block.");
  }
  SetLargePageSpare(spare, m_spare_sz * m_dev_word_size);
  LargePageCode(page, spare);
}

void Gbbm2Template::AssembleDoubled(int s, u32 k) {
  u8* out = m_pPageAssembly[s];
  std::memcpy(out, m_pPCBPage[s][k], m_PCBPageSize);
  std::memcpy(out + SECTOR_BYTES, m_pPCBPage[s][k], SECTOR_BYTES);
}

void Gbbm2Template::AllSockets(DATA_MODE_E& mode, uchar** data, u8* page) const {
  mode = DATA_MODE_PER_SOCKET;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = page;
}

void Gbbm2Template::PcbPageAll(DATA_MODE_E& mode, uchar** data, u32 k) const {
  mode = DATA_MODE_PER_SOCKET;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = m_pPCBPage[s][k];
}

void Gbbm2Template::AssembleOverImage(int s, const u8* image, u32 k) {
  u8* out = m_pPageAssembly[s];
  std::memcpy(out, image, m_PCBPageSize);
  const u8* pcb = m_pPCBPage[s][k];
  PutSector(out, 0, pcb);
  PutSector(out, 1, pcb);
  PutSparePiece(out, 0, pcb);
  PutSparePiece(out, 1, pcb);
}

void Gbbm2Template::AssembleMap(int s, u32 k) {
  std::memset(m_pPageAssembly[s], 0xFF, m_PCBPageSize);
  PutMapSectors(m_pPageAssembly[s], m_pPCBPage[s][k]);
}

void Gbbm2Template::Assembled(DATA_MODE_E& mode, uchar** data) const {
  mode = DATA_MODE_PER_SOCKET;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = m_pPageAssembly[s];
}

int Gbbm2Template::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) {
  if (block >= NumBlocksProgGet() || page >= m_pages_per_blk) {
    ExceptionThrow(ERR_RANGE, __LINE__, m_variant.source_file, nullptr);
  }
  if (block < m_DataBlkCount) return BadBlockMgr::PageDataGet(block, page, mode, data, info);
  PcbPageData(block - m_DataBlkCount, page, mode, data, info);
  return 0;
}

void Gbbm2Template::PcbPageData(u32 pcb, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) {
  const u32 lpcbImageBlock = m_DataBlkCount + 2;
  switch (m_page_size) {
    case 512:
      if (pcb == 1 || (pcb == 0 && (page == 2 || page == 3))) return AllSockets(mode, data, m_pBlankPage);
      if (pcb == 2 && (page == 2 || page == 3)) {
        BadBlockMgr::PageDataGet(lpcbImageBlock, page, mode, data, info);
        return;
      }
      if (page < 2) return PcbPageAll(mode, data, pcb == 0 ? PCB_UNLOCK_SIGNATURE : PCB_LOCK_SIGNATURE);
      return PcbPageAll(mode, data, pcb == 0 ? PCB_UNLOCKED_MAP : PCB_LOCKED_MAP);
    case 1024:
      if (pcb == 1 || page >= 2) return AllSockets(mode, data, m_pBlankPage);
      if (page == 1) {
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) AssembleMap(s, pcb == 0 ? PCB_UNLOCKED_MAP : PCB_LOCKED_MAP);
      } else if (pcb == 0) {
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) AssembleOverImage(s, m_pBlankPage, PCB_UNLOCK_SIGNATURE);
      } else {
        BadBlockMgr::PageDataGet(lpcbImageBlock, 0, mode, data, info);
        const u8* image = data[0];
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) AssembleOverImage(s, image, PCB_LOCK_SIGNATURE);
      }
      return Assembled(mode, data);
    case 2048: ExceptionThrow(ERR_INIT_FAILED, __LINE__, m_variant.source_file, kUnderDevelopment);
    default: PageSizeError(__LINE__);
  }
}
