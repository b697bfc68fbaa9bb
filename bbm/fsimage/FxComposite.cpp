// The composite FlashFX schemes 236 and 279.
#include "bbm/fsimage/FxComposite.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "frame/LM_Phapi.h"
#include "ose.h"

namespace {
const char* const kNotBuiltText = "Error, BBM not contructed";
const char* const kPageSizeText = "Only 2048 page devices supportted by this BBM now";
const char* const kFxMissingText = "FX41 not contructed";
const char* const kTranslateRangeText = "BlockNumTranslate() blk over range!";
const char* const kPageRangeText = "PageDataGet() block_num over range!";
const char* const kRangeText = "FlashFX range outside the device or the image.";
const char* const kDataOffsetText = "QMP Data Offset beyond the FlashFX user blocks.";

bool SameRecord(const BadBlockMgr::BB_SCHEME_PARAMS& a, const BadBlockMgr::BB_SCHEME_PARAMS& b) {
  return a.DevBlocks == b.DevBlocks && a.ImgBlocks == b.ImgBlocks && a.PagesPerBlock == b.PagesPerBlock &&
         a.BlkBadMax == b.BlkBadMax && a.MainSize == b.MainSize && a.SpareSize == b.SpareSize &&
         a.FlashApi == b.FlashApi && a.DataWidth == b.DataWidth && a.DieAreaStart == b.DieAreaStart &&
         a.DieImageStart == b.DieImageStart && a.DieAreaEnd == b.DieAreaEnd && a.DieImageEnd == b.DieImageEnd &&
         a.MaxUserSize == b.MaxUserSize;
}
}  // namespace

FxComposite::FxComposite(const BB_SCHEME_PARAMS& p, const Variant& v)
    : BadBlockMgr(p, 0),
      m_v(v) {}

FxComposite::~FxComposite() {
  dbgprintf("%s: dtor\n", m_v.class_name);
  if (m_pFXBBM) m_pFXBBM->DeleteObj();
  if (m_pFrontBBM) m_pFrontBBM->DeleteObj();
}

BadBlockMgr* FxComposite::Construct(BB_SCHEME_PARAMS* params, int id) {
  BB_QUERY_FN query = nullptr;
  if (!GetBBSchemeCallBack(id, &query)) {
    char text[48];
    std::snprintf(text, sizeof text, "%s ID=0x%2X", "Unsupported ", static_cast<unsigned>(id));
    ExceptionThrow(ERR_CONFIG, __LINE__, m_v.source_file, text);
  }
  const char* name = nullptr;
  if (!BBSchemeGetName(query, &name) || !name) ExceptionThrow(ERR_CONFIG, __LINE__, m_v.source_file, kNotBuiltText);
  char line[96];
  std::snprintf(line, sizeof line, "Bad blocking scheme = %s", name);
  m_flash_api_p->EvtLogPost(line);
  BadBlockMgr* scheme = nullptr;
  if (!BBSchemeContruct(query, params, &scheme) || !scheme) {
    ExceptionThrow(ERR_CONFIG, __LINE__, m_v.source_file, kNotBuiltText);
  }
  scheme->m_built_by_composite = true;
  return scheme;
}

BadBlockMgr::BB_SCHEME_PARAMS FxComposite::Record(u32 devBlocks, u32 imgBlocks) const {
  BB_SCHEME_PARAMS r{};
  r.DevBlocks = devBlocks;
  r.ImgBlocks = imgBlocks;
  r.PagesPerBlock = m_pages_per_blk;
  r.BlkBadMax = m_blk_bad_max;
  r.MainSize = m_page_size;
  r.SpareSize = m_spare_sz;
  r.FlashApi = m_flash_api_p;
  r.DataWidth = static_cast<u8>(m_dev_width);
  r.DieAreaStart = m_die_area_start;
  r.DieImageStart = m_die_image_start;
  r.DieAreaEnd = m_die_area_end;
  r.DieImageEnd = m_die_image_end;
  r.MaxUserSize = m_max_user_size;
  return r;
}

void FxComposite::Rebuild(BadBlockMgr*& scheme, const BB_SCHEME_PARAMS& record, BB_SCHEME_PARAMS& built, int id) {
  // A later Initialize with another range builds the scheme again.
  if (scheme && SameRecord(record, built)) return;
  if (scheme) {
    scheme->DeleteObj();
    scheme = nullptr;
  }
  BB_SCHEME_PARAMS r = record;
  scheme = Construct(&r, id);
  built = record;
}

void FxComposite::Initialize() {
  FlashProgAPI* api = m_flash_api_p;
  if (!m_v.qmp) dbgprintf("BBMgr_Monahans_FX41_MIX::Initialize () m_dev_word_size = #%dByte\n", m_dev_word_size);
  BadBlockMgr::Initialize();
  if (m_mainarea_sz_bytes != 2048) ExceptionThrow(ERR_CONFIG, __LINE__, m_v.source_file, kPageSizeText);
  const u32 D = m_dev_blocks;
  const u32 I = m_img_blocks;
  u32 fxImg = 0;
  if (m_v.qmp) {
    u32 n = 0;
    SFValueGetPrivate("QMP Max Partitions", &n, __LINE__, m_v.source_file);
    char name[48];
    std::snprintf(name, sizeof name, "QMP Partition %d Start", static_cast<int>(n) - 1);
    SFValueGetPrivate(name, &m_FXstartBlock, __LINE__, m_v.source_file);
    SFValueGetPrivate("QMP Data Offset", &m_QMPDataOffset, __LINE__, m_v.source_file);
    m_DataOffsetBlocks = m_QMPDataOffset / ((m_page_size + m_spare_sz) * m_pages_per_blk);
    char line[48];
    std::snprintf(line, sizeof line, "m_FXstartBlock= #%d \n", m_FXstartBlock);
    api->EvtLogPost(line);
    dbgprintf("m_dev_blocks= %d\n", D);
    // The range and the data offset inside the device and the image.
    if (m_FXstartBlock >= D || m_FXstartBlock >= I || m_DataOffsetBlocks >= I - m_FXstartBlock) {
      ExceptionThrow(ERR_CONFIG, __LINE__, m_v.source_file, m_FXstartBlock >= D || m_FXstartBlock >= I ? kRangeText
                                                                                                 : kDataOffsetText);
    }
    // With a data offset the FlashFX scheme holds the image blocks behind it.
    fxImg = I - m_FXstartBlock - m_DataOffsetBlocks;
  } else {
    m_MonBlocks = 6;
    api->SFValueGet("MONFX41_MIX: Monahans blocks", &m_MonBlocks);
    m_MonReservedBlocks = m_MonBlocks - 1;
    api->SFValueGet("MON: Number of Reserved blocks", &m_MonReservedBlocks);
    char line[160];
    std::snprintf(line, sizeof line,
                  "Monahans Managed Area takes #%d blocks(in the front of the chip) and reserved #%d blocks for "
                  "BB(at the end of the chip)\n",
                  m_MonBlocks, m_MonReservedBlocks);
    api->EvtLogPost(line);
    if (u64(m_MonBlocks) + m_MonReservedBlocks >= D || u64(m_MonBlocks) + m_MonReservedBlocks >= I) {
      ExceptionThrow(ERR_CONFIG, __LINE__, m_v.source_file, kRangeText);
    }
    fxImg = I - m_MonBlocks - m_MonReservedBlocks;
  }
  Rebuild(m_pFrontBBM, Record(D, I), m_front_record, m_v.front_id);
  Rebuild(m_pFXBBM, Record(End() - Start(), fxImg), m_fx_record, m_v.fx_id);
  if (!m_pFrontBBM) ExceptionThrow(ERR_CONFIG, __LINE__, m_v.source_file, m_v.front_missing);
  m_pFrontBBM->Initialize();
  m_pFrontBBM->NewImageDataNotify();
  if (!m_pFXBBM) ExceptionThrow(ERR_CONFIG, __LINE__, m_v.source_file, kFxMissingText);
  m_pFXBBM->Initialize();
  m_pFXBBM->NewImageDataNotify();
  const u32 bmp = BmpFirst();
  api->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, bmp, true);
  api->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, bmp + 1, true);
  api->BlockFlagsApply();
}

void FxComposite::RequireInner() const {
  if (!m_pFrontBBM || !m_pFXBBM) ExceptionThrow(ERR_ASSERT, __LINE__, m_v.source_file, "assert failed: m_pFXBBM");
}

u32 FxComposite::NumBlocksProgGet() {
  RequireInner();
  return std::min({m_pFXBBM->NumBlocksProgGet() + Start(), m_dev_blocks, m_img_blocks});
}

u32 FxComposite::NumBlocksReadGet() { return NumBlocksProgGet(); }

void FxComposite::NewDevicesNotify() {
  RequireInner();
  BadBlockMgr::NewDevicesNotify();
  m_pFrontBBM->NewDevicesNotify();
  m_pFXBBM->NewDevicesNotify();
}

int FxComposite::ReportBadBlock(u16 socketMask, u32 block) {
  RequireInner();
  int result = BadBlockMgr::ReportBadBlock(socketMask, block);
  if (result) return result;
  if (m_v.qmp) {
    if (block < m_FXstartBlock) return m_pFrontBBM->ReportBadBlock(socketMask, block);
    return block < m_dev_blocks ? m_pFXBBM->ReportBadBlock(socketMask, block - m_FXstartBlock) : 0;
  }
  result = m_pFrontBBM->ReportBadBlock(socketMask, block);
  if (block >= m_MonBlocks && block < End()) result = m_pFXBBM->ReportBadBlock(socketMask, block - m_MonBlocks);
  return result;
}

int FxComposite::BadBlocksReadNotify() {
  RequireInner();
  int result = BadBlockMgr::BadBlocksReadNotify();
  if (!result) result = m_pFrontBBM->BadBlocksReadNotify();
  if (!result) result = m_pFXBBM->BadBlocksReadNotify();
  if (result || !m_v.qmp) return result;
  for (u32 b : {1792u, 2048u}) {
    if (b >= m_dev_blocks) continue;
    u32 phys[4];
    BlockNumTranslate(b, phys);
    dbgprintf("blk %d, translated_block_nums[3] %d\n", b, phys[3]);
  }
  return result;
}

void FxComposite::BlockNumTranslate(u32 logical, u32* phys) {
  RequireInner();
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = logical;
  const u32 start = Start();
  const u32 front = m_v.qmp ? start + m_DataOffsetBlocks : start;
  if (logical < front) {
    m_pFrontBBM->BlockNumTranslate(logical, phys);
    return;
  }
  if (logical >= End()) ExceptionThrow(ERR_CONFIG, __LINE__, m_v.source_file, kTranslateRangeText);
  const u32 bmp = BmpFirst();
  const bool isBmp = logical >= bmp;
  const u32 inner = isBmp || !m_v.qmp ? logical - start : logical - m_DataOffsetBlocks - start;
  m_pFXBBM->BlockNumTranslate(inner, phys);
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] += start;
  if (isBmp) dbgprintf("BlockNumTranslate blk = %d translated_block_nums[0] = %d\n", logical, phys[0]);
}

int FxComposite::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) {
  if (block >= NumBlocksProgGet() || page >= m_pages_per_blk) ExceptionThrow(ERR_RANGE, __LINE__, m_v.source_file, nullptr);
  mode = DATA_MODE_SHARED;
  int result = BadBlockMgr::PageDataGet(block, page, mode, data, info);
  const u32 bmp = BmpFirst();
  if (block < bmp || page != 0) return m_pFrontBBM->PageDataGet(block, page, mode, data, info);
  if (!m_v.qmp && block >= End()) ExceptionThrow(ERR_CONFIG, __LINE__, m_v.source_file, kPageRangeText);
  result = m_pFXBBM->PageDataGet(block - Start(), 0, mode, data, info);
  // The tagged page in the composite's own buffers: the image window (a
  // shared answer) is never written.
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    if (!data[s]) continue;
    m_bmp_page[s].assign(data[s], data[s] + m_page_sz_bytes);
    std::memcpy(m_bmp_page[s].data() + m_mainarea_sz_bytes, kFxTag, sizeof kFxTag);
    data[s] = m_bmp_page[s].data();
  }
  mode = DATA_MODE_PER_SOCKET;
  return result;
}

int FxComposite::PageDataGetRead(u32 block, u32 page, uchar*& data, ImagePageInfo& info) {
  DATA_MODE_E mode = DATA_MODE_SHARED;
  uchar* pages[4] = {};
  const int result = BadBlockMgr::PageDataGet(block, page, mode, pages, info);
  data = pages[0];
  return result;
}

int FxComposite::QueryExpOnChipECCState(int block) {
  if (m_v.qmp) return 0;
  return static_cast<u32>(block) < m_MonBlocks ? 0 : 0x0F;
}
