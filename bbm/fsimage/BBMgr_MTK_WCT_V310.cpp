// Scheme 232 "MTK WCT/SE2/CS5 Style V310".
#include "bbm/fsimage/BBMgr_MTK_WCT_V310.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "bbm/SkipFamily.h"
#include "bbm/fsimage/MtkCodes.h"
#include "bbm/fsimage/MtkSectorBch.h"
#include "frame/LM_Phapi.h"
#include "ose.h"

using namespace skip_family;

namespace {
const char* const kImFileError = "IM File Error.\n";
const char* const kGeometryText = "Page size not supported by the V310 sector layout.";

u32 Le16(const u8* p) { return p[0] | p[1] << 8; }
}  // namespace

u16 BBMgr_MTK_WCT_V310::GOOD_BI[2] = {0xFFFF, 0x1234};
const u32 BBMgr_MTK_WCT_V310::BI_OFFSET[2] = {512, 512};

BadBlockMgr* BBMgr_MTK_WCT_V310::Construct(BB_SCHEME_PARAMS* params) {
  return new (ALIGNED_BUF_ARENA) BBMgr_MTK_WCT_V310(*params);
}

BBMgr_MTK_WCT_V310::BBMgr_MTK_WCT_V310(const BB_SCHEME_PARAMS& p) : BBMgr_Qualcomm(p, 0) {
  dbgprintf("BBMgr_MTK_WCT_V310: ctor\n");
}

BBMgr_MTK_WCT_V310::~BBMgr_MTK_WCT_V310() {
  dbgprintf("BBMgr_MTK_WCT_V310: dtor\n");
  FlashProgAPI* api = m_flash_api_p;
  for (Socket& k : m_skt) {
    GiveHostBuffer(api, k.map);
    GiveHostBuffer(api, k.index);
    GiveHostBuffer(api, k.taken);
    GiveHostBuffer(api, k.boot);
    GiveHostBuffer(api, k.code);
    GiveHostBuffer(api, k.modified);
    GiveHostBuffer(api, k.page);
    for (u8*& t : k.tables) GiveHostBuffer(api, t);
  }
  for (u8*& c : m_check) GiveHostBuffer(api, c);
  GiveHostBuffer(api, m_work);
  GiveHostBuffer(api, m_converted);
  GiveHostBuffer(api, m_remark);
  GiveHostBuffer(api, m_pattern);
}

void BBMgr_MTK_WCT_V310::ImFileError(u16 line) const { ExceptionThrow(ERR_CONFIG, line, SOURCE_FILE, kImFileError); }

// ---- image access -----------------------------------------------------------------

void BBMgr_MTK_WCT_V310::GetImageData(u32 offset, u8* dest, u32 size, bool mainOnly) {
  const u64 limit = u64(m_dev_blocks) * m_pages_per_blk * m_page_sz_bytes;
  if (offset >= limit || !dest || size == 0) {
    dbgprintf("offset %d pbuf 0x%X size %d\n", offset, static_cast<unsigned>(reinterpret_cast<uintptr_t>(dest)), size);
    ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "Invalid parameter for GetImageData.\n");
  }
  u64 at = offset;
  u32 done = 0;
  while (done < size) {
    u32 chunk = size - done;
    if (mainOnly) {
      const u32 in = static_cast<u32>(at % m_page_sz_bytes);
      if (in >= m_mainarea_sz_bytes) {  // inside a spare area: on to the next page's main bytes
        at += m_page_sz_bytes - in;
        continue;
      }
      chunk = std::min(chunk, m_mainarea_sz_bytes - in);
    }
    if (at + chunk > 0xFFFFFFFFull) ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "Size unmatch.\n");
    u8* p = dest + done;
    const u32 got = m_flash_api_p->ImageDataRead(static_cast<u32>(at), &p, chunk);
    if (got < chunk) ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "Size unmatch.\n");
    if (p != dest + done) std::memcpy(dest + done, p, chunk);
    done += chunk;
    at += chunk;
  }
  if (m_dev_word_size == 2) {
    for (u32 i = 0; i + 1 < size; i += 2) std::swap(dest[i], dest[i + 1]);
  }
}

void BBMgr_MTK_WCT_V310::ConvertFormat(u8* dst, const u8* src) const {
  const u32 sectors = m_page_sz_bytes / mtk::kSectorBytes;
  for (u32 k = 0; k < sectors; ++k) {
    std::memcpy(dst + mtk::kSectorBytes * k, src + 512 * k, 512);
    std::memcpy(dst + mtk::kSectorBytes * k + 512, src + m_mainarea_sz_bytes + 16 * k, 16);
  }
}

// ---- Initialize -------------------------------------------------------------------

void BBMgr_MTK_WCT_V310::ReadHeader(u32& bootOffset, u32& imageOffset, u32& ctrlOffset, u32& bootCount,
                                    u32& imageCount) {
  u8 h[kHeaderBytes];
  GetImageData(0, h, kHeaderBytes, true);
  m_pageSize = Le16(h + 0);
  m_blockSize = Le16(h + 2);
  m_ioWidth = h[8];
  const u32 featureSet = h[9] | h[10] << 8 | h[11] << 16;
  const u32 fdmVer = Le16(h + 12);
  const u32 eccVer = Le16(h + 14);
  const u32 imexVer = GetLe32(h + 16);
  bootOffset = GetLe32(h + 32);
  imageOffset = GetLe32(h + 36);
  ctrlOffset = GetLe32(h + 40);
  bootCount = Le16(h + 44);
  imageCount = Le16(h + 46);
  dbgprintf("BBMgr_MTK_WCT_V310::Initialize() pageSize %d fdmVer %d \n", m_pageSize, fdmVer);
  if (featureSet != 0 || fdmVer != 0x500 || eccVer != 3 || imexVer != 1) {
    dbgprintf("IM File is not supported. FeatureSet 0x%X FDMVer 0x%X ECCVer 0x%X IMEXVer 0x%X\n", featureSet, fdmVer,
              eccVer, imexVer);
    ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "IM File is not supported");
  }
  if (m_blockSize != (m_pages_per_blk * m_mainarea_sz_bytes) >> 10 || m_pageSize != m_mainarea_sz_bytes ||
      m_ioWidth != m_dev_width) {
    dbgprintf("IM File is unmatch with device. blockSize 0x%X pageSize 0x%X ioWidth 0x%X\n", m_blockSize, m_pageSize,
              m_ioWidth);
    ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "IM File is unmatch with device");
  }
}

void BBMgr_MTK_WCT_V310::Initialize() {
  BadBlockMgr::Initialize();
  // Sectors of 512 main and 16 spare bytes; the page builders write up to
  // main byte 271.
  if (m_mainarea_sz_bytes % 512 != 0 || m_mainarea_sz_bytes < 512 || m_spare_sz_bytes * 32 != m_mainarea_sz_bytes) {
    ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, kGeometryText);
  }
  for (u8*& c : m_check) {
    if (!c) c = static_cast<u8*>(TakeHostBuffer(*this, m_dev_blocks, __LINE__, SOURCE_FILE));
    std::memset(c, 0, m_dev_blocks);
  }
  // The re-mark value of an earlier job does not carry over.
  GOOD_BI[1] = 0x1234;
  FlashProgAPI* api = m_flash_api_p;
  for (u32 b = 0; b < NumBlocksProgGet(); ++b) api->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b, false);

  u32 bootOffset = 0, imageOffset = 0, ctrlOffset = 0, bootCount = 0, imageCount = 0;
  ReadHeader(bootOffset, imageOffset, ctrlOffset, bootCount, imageCount);
  auto readTable = [&](u32 offset, u32 count, std::vector<tImage>& out) {
    std::vector<u8> raw(static_cast<size_t>(count) * kEntryBytes);
    GetImageData(offset, raw.data(), static_cast<u32>(raw.size()), true);
    out.assign(count, {});
    for (u32 i = 0; i < count; ++i) {
      const u8* e = raw.data() + kEntryBytes * i;
      out[i] = {GetLe32(e), GetLe32(e + 4), GetLe32(e + 8), GetLe32(e + 12)};
      // Every entry's blocks lie on the device.
      if (u64(out[i].first) + out[i].count > m_dev_blocks) ImFileError(__LINE__);
    }
  };
  readTable(bootOffset, bootCount, m_boot);
  readTable(imageOffset, imageCount, mImage);
  m_codeImageCnt = imageCount;
  for (u32 i = 0; i < imageCount; ++i) {
    if (mImage[i].flags & FLAG_FS) {
      m_codeImageCnt = i;
      break;
    }
  }
  m_fsImageCnt = imageCount - m_codeImageCnt;
  dbgprintf("BBMgr_MTK_WCT_V310::Initialize() m_codeImageCnt %d m_fsImageCnt %d \n", m_codeImageCnt, m_fsImageCnt);
  // The boot layout page and the list page hold one record per entry.
  if (bootCount >= 2 && 28 + 20 * (bootCount - 2) + 8 > m_mainarea_sz_bytes) ImFileError(__LINE__);
  if (m_codeImageCnt >= 2 && 16 * (m_codeImageCnt - 1) + 44 > m_mainarea_sz_bytes) ImFileError(__LINE__);

  u8 word[4];
  GetImageData(ctrlOffset, word, 4, true);
  const u32 size = GetLe32(word);
  dbgprintf("BBMgr_MTK_WCT_V310::Initialize() m_ctrlInfo.size %d \n", size);
  if (size > m_dev_blocks) ImFileError(__LINE__);
  m_phyBlkIdx.assign(size, 0);
  if (size > 0) {
    std::vector<u8> raw(4 * (size + 1));
    GetImageData(ctrlOffset, raw.data(), static_cast<u32>(raw.size()), true);
    for (u32 i = 0; i < size; ++i) {
      m_phyBlkIdx[i] = GetLe32(raw.data() + 4 * (i + 1));
      if (m_phyBlkIdx[i] >= m_dev_blocks) ImFileError(__LINE__);
    }
  }
  dbgprintf("BBMgr_MTK_WCT_V310::Initialize() m_ctrlInfo.phyBlkIdx[0] 0x%X m_ctrlInfo.phyBlkIdx[461] 0x%X \n",
            size > 0 ? m_phyBlkIdx[0] : 0xFFFFFFFFu, size > 461 ? m_phyBlkIdx[461] : 0xFFFFFFFFu);

  if (m_codeImageCnt) InitCodeData(m_codeImageCnt);
  m_regions.clear();
  if (m_fsImageCnt) InitFSData(m_fsImageCnt);
  TakeSocketBuffers();

  for (const tImage& e : m_boot) EnableBlocks(e.first, e.first + e.count);
  for (u32 j = 0; j < m_codeImageCnt; ++j) EnableBlocks(mImage[j].first, mImage[j].first + mImage[j].count);
  if (api->BlockFlagGet(FlashProgAPI::BLOCK_FLAG_PROGRAM, 0)) {
    ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "DummyBlk shouldn't be programmed!");
  }
  api->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, 0, true);
  api->BlockFlagsApply();

  for (u8** b : {&m_work, &m_converted, &m_remark}) {
    if (!*b) *b = static_cast<u8*>(TakeHostBuffer(*this, m_page_sz_bytes, __LINE__, SOURCE_FILE));
    std::memset(*b, 0xFF, m_page_sz_bytes);
  }
  ReadRemarkSettings();
}

void BBMgr_MTK_WCT_V310::InitCodeData(u32 codeImages) {
  m_uImage = -1;
  for (u32 j = 0; j < codeImages; ++j) {
    const u32 flags = mImage[j].flags;
    const bool last = j + 1 == codeImages;
    if ((flags & FLAG_B_IMAGE) && !last) {
      ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "B-Image is not the last code image");
    }
    if (flags & FLAG_U_IMAGE) {
      if (!(mImage[codeImages - 1].flags & FLAG_B_IMAGE) || last) {
        ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "U-Image is not the last code image");
      }
      m_uImage = static_cast<int>(j);
    }
  }
  u8 word[4];
  const u64 at = u64(mImage[0].first) * m_pages_per_blk * m_page_size_bytes + 20;
  if (at > 0xFFFFFFFFull) ImFileError(__LINE__);
  GetImageData(static_cast<u32>(at), word, 4, true);
  m_normalCBRBlockCount = GetLe32(word);
  dbgprintf("BBMgr_MTK_WCT_V310::InitCodeData() m_normalCBRBlockCount %d\n", m_normalCBRBlockCount);
  // The CBR area (twice the normal count) must lie on the device.
  if (u64(mImage[0].first) + 2ull * m_normalCBRBlockCount > m_dev_blocks) ImFileError(__LINE__);
  mImage[0].reserve = mImage[0].count;
  mImage[0].count = 2 * m_normalCBRBlockCount;
}

void BBMgr_MTK_WCT_V310::InitFSData(u32 fsImages) {
  dbgprintf("BBMgr_MTK_WCT_V310::InitFSData() Start\n");
  if (fsImages == 0) ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "There is no need to make FS.\n");
  const u64 blockBytes = u64(m_pages_per_blk) * m_page_sz_bytes;
  const u32 blockMain = m_pages_per_blk * m_mainarea_sz_bytes;
  for (u32 i = m_codeImageCnt; i < m_codeImageCnt + fsImages; ++i) {
    const tImage& img = mImage[i];
    const u32 end = img.first + img.count;
    for (u32 pos = img.first; pos < end;) {
      Region r{};
      r.image = i;
      r.first = pos;
      std::vector<u8> raw(m_mainarea_sz_bytes);
      GetImageData(static_cast<u32>(pos * blockBytes), raw.data(), m_mainarea_sz_bytes, false);
      r.rec = mtk::RegionRecord::Parse(raw.data());
      const mtk::RegionRecord& rec = r.rec;
      // Every count, index and patch offset must stay inside its table, page and image.
      if (rec.GroupNum == 0 || rec.GroupNum > 8 || rec.DataBlknum > rec.PhysicalBlkNum ||
          48 + 4ull * rec.PhysicalBlkNum > m_mainarea_sz_bytes || rec.mapping_table_size < 16 ||
          2ull * rec.DataBlknum > rec.mapping_table_size) {
        ImFileError(__LINE__);
      }
      r.M = (rec.mapping_table_size + blockMain - 1) / blockMain;
      r.table_pages = (rec.mapping_table_size + m_mainarea_sz_bytes - 1) / m_mainarea_sz_bytes;
      const u64 next = u64(pos) + rec.map_block_offset + r.M + rec.DataBlknum;
      if (next > end || next == pos) ImFileError(__LINE__);
      r.entries.resize(rec.PhysicalBlkNum);
      for (u32 e = 0; e < rec.PhysicalBlkNum; ++e) {
        r.entries[e] = GetLe32(raw.data() + 48 + 4 * e);
        if (mtk::EntryBlock(r.entries[e]) >= m_dev_blocks || mtk::EntryGroup(r.entries[e]) >= rec.GroupNum) {
          ImFileError(__LINE__);
        }
      }
      EnableBlocks(r.MapBlock(), static_cast<u32>(next));
      m_regions.push_back(std::move(r));
      pos = static_cast<u32>(next);
    }
  }
}

void BBMgr_MTK_WCT_V310::TakeSocketBuffers() {
  const u32 D = m_dev_blocks;
  auto take = [&](u32 bytes) { return TakeHostBuffer(*this, std::max<u32>(bytes, 1), __LINE__, SOURCE_FILE); };
  for (Socket& k : m_skt) {
    if (!k.map) k.map = static_cast<u32*>(take(4 * D));
    if (!k.index) k.index = static_cast<u32*>(take(4 * D));
    if (!k.page) k.page = static_cast<u8*>(take(m_page_sz_bytes));
    if (!k.taken) k.taken = static_cast<u8*>(take(D));
    if (!k.modified) k.modified = static_cast<u32*>(take(4 * D));
    // The tables follow the image: taken anew at every Initialize.
    GiveHostBuffer(m_flash_api_p, k.boot);
    GiveHostBuffer(m_flash_api_p, k.code);
    k.boot = static_cast<RemapEntry*>(take(kRemapEntryBytes * static_cast<u32>(m_boot.size())));
    k.code = static_cast<RemapEntry*>(take(kRemapEntryBytes * std::max<u32>(m_codeImageCnt, 1)));
    for (u8*& t : k.tables) GiveHostBuffer(m_flash_api_p, t);
    k.tables.assign(m_regions.size(), nullptr);
    for (size_t r = 0; r < m_regions.size(); ++r) {
      const u32 bytes = m_regions[r].table_pages * m_page_sz_bytes;
      k.tables[r] = static_cast<u8*>(take(bytes));
      std::memset(k.tables[r], 0, bytes);
    }
    std::memset(k.map, 0xFF, 4 * D);
    std::memset(k.index, 0xFF, 4 * D);
    std::memset(k.page, 0xFF, m_page_sz_bytes);
    std::memset(k.taken, 0, D);
    std::memset(k.modified, 0, 4 * D);
  }
}

void BBMgr_MTK_WCT_V310::ReadRemarkSettings() {
  FlashProgAPI* api = m_flash_api_p;
  if (!m_pattern) {
    u8* p = nullptr;
    if (api->SFBufferGet(kPatternFeature, &p) && p) {
      m_pattern = p;
      m_pattern_from_host = true;
      // The host copy ends with a zero; at most 512 bytes fit before the indicator.
      m_pattern_len = static_cast<u32>(strnlen(reinterpret_cast<const char*>(p), kPatternMax));
      dbgprintf("MTK: Rmark pattern: %.*s\n", static_cast<int>(m_pattern_len), reinterpret_cast<const char*>(p));
    } else {
      m_pattern = static_cast<u8*>(TakeHostBuffer(*this, 15, __LINE__, SOURCE_FILE));
      std::memcpy(m_pattern, REMARK_PATTERN, 15);
      m_pattern_len = 14;
    }
  }
  u32 bi = 0;
  if (api->SFValueGet(kPatternBiFeature, &bi)) {
    dbgprintf("MTK: Rmark pattern BI: 0x%X\n", bi);
    GOOD_BI[1] = static_cast<u16>(bi);
  }
}

void BBMgr_MTK_WCT_V310::EnableBlocks(u32 first, u32 end) {
  for (u32 b = first; b < end; ++b) m_flash_api_p->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b, true);
}

void BBMgr_MTK_WCT_V310::DisableBlocks(u32 first, u32 end) {
  for (u32 b = first; b < end; ++b) m_flash_api_p->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b, false);
}

// ---- translation and power-up ---------------------------------------------------------

void BBMgr_MTK_WCT_V310::BlockNumTranslate(u32 logical, u32* phys) {
  if (!m_skt[0].map) ExceptionThrow(ERR_ASSERT, __LINE__, SOURCE_FILE, "assert failed: m_dwBlockMap");
  if (logical >= m_dev_blocks) ExceptionThrow(ERR_RANGE, __LINE__, SOURCE_FILE, nullptr);
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    phys[s] = m_skt[s].map[logical];
    if (phys[s] == mtk::kUnmapped) {
      dbgprintf("unused %d blk has called\n", logical);
      phys[s] = m_dev_blocks - 1;
    }
  }
}

u32 BBMgr_MTK_WCT_V310::NumBlocksProgGet() { return m_dev_blocks - m_blk_bad_max; }

void BBMgr_MTK_WCT_V310::NewDevicesNotify() {
  BadBlockMgr::NewDevicesNotify();
  for (Socket& k : m_skt) {
    if (!k.map) continue;
    std::memset(k.map, 0xFF, 4 * m_dev_blocks);
    std::memset(k.index, 0xFF, 4 * m_dev_blocks);
    std::memset(k.page, 0xFF, m_page_sz_bytes);
    std::memset(k.taken, 0, m_dev_blocks);
    // A new device's tables start unpatched.
    std::memset(k.modified, 0, 4 * m_dev_blocks);
  }
}

int BBMgr_MTK_WCT_V310::NotEnough(int s) {
  char text[48];
  std::snprintf(text, sizeof text, "Not enough blocks on SKT %d \n", static_cast<int>(SocketNumChange(s + 1)));
  m_failed |= static_cast<u8>(1u << s);
  return FailSocket(m_flash_api_p, s, text) ? 1 : 0;
}

int BBMgr_MTK_WCT_V310::BadBlocksReadNotify() {
  const int base = BadBlockMgr::BadBlocksReadNotify();
  if (base) return base;
  m_failed = 0;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    Socket& k = m_skt[s];
    std::memset(k.map, 0xFF, 4 * m_dev_blocks);
    std::memset(k.index, 0xFF, 4 * m_dev_blocks);
    std::memset(k.taken, 0, m_dev_blocks);
    std::memset(k.modified, 0, 4 * m_dev_blocks);
    for (u32 i = 0; i < m_usBadBlkFound[s]; ++i) {
      const u32 b = m_pBadBlkTable[s][i].BadBlkNum;
      if (b < m_dev_blocks) k.taken[b] = 1;
    }
    using Step = int (BBMgr_MTK_WCT_V310::*)(int);
    for (Step step : {&BBMgr_MTK_WCT_V310::MakeLastGoodBlockTable, &BBMgr_MTK_WCT_V310::MakeBootRemapTable,
                      &BBMgr_MTK_WCT_V310::MakeCodeRemapTable, &BBMgr_MTK_WCT_V310::MakeFSRemapTable}) {
      if ((this->*step)(s) == 0) return 1;
      // A failed socket takes no further steps.
      if (m_failed & (1u << s)) break;
    }
  }
  return 0;
}

int BBMgr_MTK_WCT_V310::MakeLastGoodBlockTable(int s) {
  Socket& k = m_skt[s];
  for (u32 b = m_dev_blocks; b-- > 0;) {
    if (k.taken[b]) continue;
    k.taken[b] = 1;
    k.map[0] = b;
    return 1;
  }
  return FailNow(s);
}

int BBMgr_MTK_WCT_V310::FailNow(int s) {
  m_failed |= static_cast<u8>(1u << s);
  return m_flash_api_p->MisCompare(AlgorithmTypes::READ, static_cast<u8>(1u << s), 0, 1) ? 1 : 0;
}

bool BBMgr_MTK_WCT_V310::SkipTakenPositions(int s, u32& c) const {
  while (c < m_phyBlkIdx.size() && m_skt[s].taken[m_phyBlkIdx[c]]) ++c;
  return c < m_phyBlkIdx.size();
}

int BBMgr_MTK_WCT_V310::BadBlockOverNum(int s, const tImage& e) {
  if (e.reserve == 0) return 1;
  u32 count = 0;
  for (u32 b = e.first; b < e.first + e.count && b < m_dev_blocks; ++b) count += m_skt[s].taken[b];
  if (count <= e.reserve) return 1;
  char text[48];
  std::snprintf(text, sizeof text, "Not enough blocks on SKT %d \n", static_cast<int>(SocketNumChange(s + 1)));
  m_flash_api_p->EvtLogPost(text);
  return 0;
}

int BBMgr_MTK_WCT_V310::MakeBootRemapTable(int s) {
  Socket& k = m_skt[s];
  const u32 P = m_pages_per_blk;
  const u32 n = static_cast<u32>(m_phyBlkIdx.size());
  u32 c = 0;
  for (u32 b = 0; b < m_boot.size(); ++b) {
    const tImage& e = m_boot[b];
    if (!BadBlockOverNum(s, e)) return FailNow(s);
    for (u32 l = e.first; l < e.first + e.count; ++l) {
      if (b == 0) {
        while (c < m_dev_blocks && k.taken[c]) ++c;
        if (c >= m_dev_blocks) return NotEnough(s);
        k.map[l] = c;
      } else {
        if (!SkipTakenPositions(s, c)) return NotEnough(s);
        k.map[l] = m_phyBlkIdx[c];
      }
      k.index[l] = c;
      ++c;
    }
    if (b == 0 && e.count > 0) {
      const u32 last = k.map[e.first + e.count - 1];
      for (u32 i = 0; i < n; ++i) {
        if (m_phyBlkIdx[i] == last) {
          c = i + 1;
          break;
        }
      }
    }
    RemapEntry& r = k.boot[b];
    r.first_page = (b == 0 ? e.first : (e.count ? k.index[e.first] : c)) * P;
    r.last_page = c * P - 1;
    r.reserve_end_page = e.reserve ? r.first_page + e.reserve * P : c * P;
    c = r.reserve_end_page / P;
  }
  k.second_boot_first = m_boot.size() > 1 ? k.boot[1].first_page : 0xFFFFFFFFu;
  k.last_boot_reserve_end = m_boot.empty() ? 0 : k.boot[m_boot.size() - 1].reserve_end_page;
  return 1;
}

int BBMgr_MTK_WCT_V310::MakeCodeRemapTable(int s) {
  if (m_codeImageCnt == 0) return 1;
  Socket& k = m_skt[s];
  const u32 P = m_pages_per_blk;
  const u32 n = static_cast<u32>(m_phyBlkIdx.size());
  const u32 L = k.last_boot_reserve_end / P;
  k.code_first = L;
  u32 c = L;
  if (mImage[0].reserve == 0 || mImage[0].count == 0) {
    ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "Invalid mImage[0] blocks");
  }
  for (u32 j = 0; j < m_codeImageCnt; ++j) {
    const tImage& e = mImage[j];
    if (!BadBlockOverNum(s, e)) return FailNow(s);
    u32 spare = c + 2 * m_normalCBRBlockCount;
    for (u32 l = e.first; l < e.first + e.count; ++l) {
      if (j == 0) {
        if (c >= n) return NotEnough(s);
        u32 at = c;
        if (k.taken[m_phyBlkIdx[c]]) {
          if (!SkipTakenPositions(s, spare)) return NotEnough(s);
          at = spare++;
        }
        k.map[l] = m_phyBlkIdx[at];
        k.index[l] = at;
      } else {
        if (!SkipTakenPositions(s, c)) return NotEnough(s);
        k.map[l] = m_phyBlkIdx[c];
        k.index[l] = c;
      }
      ++c;
      // Rotated placement: the first logical block ends on the last position.
      if ((e.flags & FLAG_ROTATED) && l > e.first) {
        std::swap(k.map[l], k.map[e.first]);
        std::swap(k.index[l], k.index[e.first]);
      }
    }
    RemapEntry& r = k.code[j];
    if (j == 0) {
      r.first_page = L * P;
      c = spare;
    } else {
      r.first_page = k.code[j - 1].reserve_end_page + 1;
    }
    r.last_page = c * P - 1;
    r.reserve_end_page = e.reserve ? r.first_page + e.reserve * P - 1 : r.last_page;
    c = (r.reserve_end_page + 1) / P;
  }
  return 1;
}

void BBMgr_MTK_WCT_V310::PutTable16(u8* table, u32 byte, u16 value) const {
  u8* at = table + (byte / m_mainarea_sz_bytes) * m_page_sz_bytes + byte % m_mainarea_sz_bytes;
  if (m_dev_word_size == 1) {
    at[0] = static_cast<u8>(value);
    at[1] = static_cast<u8>(value >> 8);
  } else if (m_dev_word_size == 2) {
    std::memcpy(at, &value, 2);
  } else {
    ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "Unsupported data width.\n");
  }
}

int BBMgr_MTK_WCT_V310::MakeFSRemapTable(int s) {
  if (m_regions.empty()) return 1;
  dbgprintf("BBMgr_MTK_WCT_V310::MakeFSRemapTable() dut %d Start...\n", s);
  Socket& k = m_skt[s];
  const u64 blockBytes = u64(m_pages_per_blk) * m_page_sz_bytes;
  const u32 blockMain = m_pages_per_blk * m_mainarea_sz_bytes;
  for (size_t ri = 0; ri < m_regions.size(); ++ri) {
    const Region& rg = m_regions[ri];
    const mtk::RegionRecord& rec = rg.rec;
    std::vector<u32> cursor(rec.GroupNum, rec.RvdBlkStartAddr);
    u8* table = k.tables[ri];
    GetImageData(static_cast<u32>(rg.MapBlock() * blockBytes), table, rg.table_pages * m_page_sz_bytes, false);
    bool replaced = false;
    const u32 dataFirst = rg.MapBlock() + rg.M;
    for (u32 j = 0; j < rec.DataBlknum; ++j) {
      const u32 entry = rg.entries[j];
      if (!k.taken[mtk::EntryBlock(entry)]) {
        k.map[dataFirst + j] = mtk::EntryBlock(entry);
        continue;
      }
      const u32 g = mtk::EntryGroup(entry);
      u32& c = cursor[g];
      while (c < rec.PhysicalBlkNum &&
             (mtk::EntryGroup(rg.entries[c]) != g || k.taken[mtk::EntryBlock(rg.entries[c])])) {
        ++c;
      }
      if (c >= rec.PhysicalBlkNum) return NotEnough(s);
      k.map[dataFirst + j] = mtk::EntryBlock(rg.entries[c]);
      PutTable16(table, 2 * j, static_cast<u16>(c / rec.GroupNum));
      PutTable16(table, rec.mapping_table_size - 16 + 2 * g, static_cast<u16>(c / rec.GroupNum + 1));
      ++c;
      replaced = true;
    }
    if (replaced) {
      for (u32 i = 0; i < rg.M; ++i) {
        const bool last = i + 1 == rg.M;
        k.modified[rg.MapBlock() + i] = last ? rec.mapping_table_size - i * blockMain : blockMain;
      }
    }
    // The FS map blocks on the highest free group-0 entries above the reserve in use.
    u32 t = rec.PhysicalBlkNum;
    for (u32 i = 0; i < rg.M; ++i) {
      for (;;) {
        if (t == 0 || t - 1 < cursor[0]) return NotEnough(s);
        --t;
        if (mtk::EntryGroup(rg.entries[t]) == 0 && !k.taken[mtk::EntryBlock(rg.entries[t])]) break;
      }
      k.map[rg.MapBlock() + i] = mtk::EntryBlock(rg.entries[t]);
    }
  }
  return 1;
}

// ---- pages ---------------------------------------------------------------------------

void BBMgr_MTK_WCT_V310::MakeBRLYTPage(u8* page, int s) const {
  const Socket& k = m_skt[s];
  // With a single boot entry there is no second entry to name.
  if (m_boot.size() > 1) PutLe32(page + 12, k.second_boot_first);
  PutLe32(page + 16, k.last_boot_reserve_end);
  for (u32 b = 1; b < m_boot.size(); ++b) {
    PutLe32(page + 28 + 20 * (b - 1), k.boot[b].first_page);
    PutLe32(page + 32 + 20 * (b - 1), k.boot[b].reserve_end_page);
  }
}

void BBMgr_MTK_WCT_V310::MakeCBRPage(u8* page, int s) const { PutLe32(page + 64, m_skt[s].code_first); }

void BBMgr_MTK_WCT_V310::MakeListPage(u8* page, int s) const {
  const Socket& k = m_skt[s];
  const u32 L = k.code_first;
  PutLe32(page + 20, L - 1);
  PutLe32(page + 24, L);
  PutLe32(page + 28, L + mImage[0].reserve - 1);
  u32 n = m_codeImageCnt;
  if (n > 0 && (mImage[n - 1].flags & FLAG_B_IMAGE)) --n;
  for (u32 j = 1; j < n; ++j) {
    if (mImage[j].flags & FLAG_U_IMAGE) continue;
    PutLe32(page + 16 * j + 36, k.code[j].first_page);
    PutLe32(page + 16 * j + 40, k.code[j].reserve_end_page);
  }
}

void BBMgr_MTK_WCT_V310::MakeSpacePage(u8* page, int s) const {
  const Socket& k = m_skt[s];
  const u32 P = m_pages_per_blk;
  for (u32 slot = 0; slot < 20; ++slot) {
    const u32 j = slot + 1;
    if (j >= m_codeImageCnt || (mImage[j].flags & (FLAG_U_IMAGE | FLAG_B_IMAGE))) continue;
    u8* at = page + (slot < 10 ? 8 + 12 * slot : 144 + 12 * (slot - 10));
    const u32 first = k.code[j].first_page / P;
    const u32 last = k.code[j].last_page / P;
    PutLe32(at, first);
    PutLe32(at + 4, last);
    PutLe32(at + 8, mImage[j].reserve ? first + mImage[j].reserve - 1 : last);
  }
  auto record = [&](u8* at, int j) {
    if (j < 0) {
      std::memset(at, 0xFF, 8);
      return;
    }
    PutLe32(at, k.code[j].first_page / P);
    PutLe32(at + 4, k.code[j].last_page / P);
  };
  record(page + 128, m_uImage);
  const int last = static_cast<int>(m_codeImageCnt) - 1;
  record(page + 136, last >= 0 && (mImage[last].flags & FLAG_B_IMAGE) ? last : -1);
  PutLe32(page + 268, mtk::SumLe32(page, 67));
}

int BBMgr_MTK_WCT_V310::MakeMappingTablePage(u8* page, int s, u32 image, u32 pageNo) const {
  const tImage& e = mImage[image];
  const u32 E = m_mainarea_sz_bytes / 4;
  u32 p = pageNo;
  if (e.flags & FLAG_TABLE_PAGE1) {
    if (pageNo == 0) return 1;
    p = pageNo - 1;
  }
  const u64 from = u64(p) * E;
  if (from >= e.count) return 1;
  for (u32 i = 0; i < E && from + i < e.count; ++i) {
    const u64 l = e.first + 1 + from + i;
    PutLe32(page + 4 * i, l < m_dev_blocks ? m_skt[s].index[l] : mtk::kUnmapped);
  }
  return 0;
}

int BBMgr_MTK_WCT_V310::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) {
  const int result = BadBlockMgr::PageDataGet(block, page, mode, data, info);
  const u8* image = data[0];
  if (block == 0) {
    // The re-mark page, built in the scheme's buffer.
    std::memset(m_remark, 0xFF, m_page_sz_bytes);
    if (page == 0) {
      std::memcpy(m_remark, m_pattern, m_pattern_len);
      if (m_dev_word_size == 2) {
        // The text's bytes go out in 16-bit words.
        for (u32 i = 0; i < m_pattern_len && i + 1 < kPatternMax; i += 2) std::swap(m_remark[i], m_remark[i + 1]);
        std::memcpy(m_remark + 512, &GOOD_BI[1], 2);
      } else {
        m_remark[512] = static_cast<u8>(GOOD_BI[1]);
        m_remark[513] = static_cast<u8>(GOOD_BI[1] >> 8);
      }
    }
    mode = DATA_MODE_SHARED;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = m_remark;
    return result;
  }
  ConvertFormat(m_converted, image);
  bool any = false;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    Socket& k = m_skt[s];
    bool built = false;
    auto load = [&] {
      if (!built) std::memcpy(m_work, image, m_page_sz_bytes);
      built = true;
    };
    if (!m_boot.empty() && m_boot[0].count && block == m_boot[0].first && page == 1) {
      load();
      MakeBRLYTPage(m_work, s);
    } else if (m_codeImageCnt && mImage[0].count && block == mImage[0].first) {
      if (page == 0 || page == 2 || page == 3) {
        load();
        if (page == 0) MakeCBRPage(m_work, s);
        if (page == 2) MakeListPage(m_work, s);
        if (page == 3) MakeSpacePage(m_work, s);
      }
    }
    for (u32 j = 1; j < m_codeImageCnt && !built; ++j) {
      const tImage& e = mImage[j];
      if (!(e.flags & (FLAG_TABLE | FLAG_ROTATED)) || e.first != block) continue;
      if ((e.flags & FLAG_TABLE_PAGE1) && page == 0) continue;
      std::memcpy(m_work, image, m_page_sz_bytes);
      built = MakeMappingTablePage(m_work, s, j, page) == 0;
    }
    const u32 count = k.modified[block];
    if (!built && count && page < (count + m_mainarea_sz_bytes - 1) / m_mainarea_sz_bytes) {
      const Region* found = nullptr;
      size_t ri = 0;
      for (; ri < m_regions.size(); ++ri) {
        const Region& rg = m_regions[ri];
        if (block >= rg.MapBlock() && block < rg.MapBlock() + rg.M) {
          found = &rg;
          break;
        }
      }
      if (page == 0 && found) dbgprintf("PageDataGet disk %d region %d\n", found->image, static_cast<int>(ri));
      if (!found || ri >= k.tables.size() || !k.tables[ri]) {
        ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "Algo logic error!.\n");
      }
      const u32 tablePage = (block - found->MapBlock()) * m_pages_per_blk + page;
      if (tablePage >= found->table_pages) ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "Algo logic error!.\n");
      std::memcpy(m_work, k.tables[ri] + u64(tablePage) * m_page_sz_bytes, m_page_sz_bytes);
      built = true;
    }
    if (!built) {
      data[s] = m_converted;
      continue;
    }
    ConvertFormat(k.page, m_work);
    if (m_dev_word_size == 2) BBMgr_SwapEndian(k.page, m_page_sz_bytes, nullptr, 16);
    for (u32 sec = 0; sec < m_page_sz_bytes / mtk::kSectorBytes; ++sec) {
      mtk::make_ecc_512_4bit_v31(k.page + mtk::kSectorBytes * sec);
    }
    if (m_dev_word_size == 2) BBMgr_SwapEndian(k.page, m_page_sz_bytes, nullptr, 16);
    data[s] = k.page;
    any = true;
  }
  mode = any ? DATA_MODE_PER_SOCKET : DATA_MODE_SHARED;
  if (!any)
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = m_converted;
  return result;
}

// ---- page check ------------------------------------------------------------------------

int BBMgr_MTK_WCT_V310::BB_MarkQueryPage(int j, int, int& page, u16* compData, u16* compMask) {
  page = j / 2;
  const u32 w = BI_OFFSET[j % 2] / m_dev_word_size;
  const u16 bi = GOOD_BI[j % 2];
  if (m_dev_word_size == 1) {
    compData[w] = bi & 0xFF;
    compData[w + 1] = bi >> 8;
    compMask[w] = 0xFF00;
    compMask[w + 1] = 0xFF00;
  } else if (m_dev_word_size == 2) {
    compData[w] = bi;
    compMask[w] = 0;
  } else {
    ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "Unsupported data width");
  }
  return 0;
}

int BBMgr_MTK_WCT_V310::BB_MarkAnalyzePageResult(int j, int block, u16* result) {
  if (block < 0 || static_cast<u32>(block) >= m_dev_blocks) {
    ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "Parament Error");
  }
  const u32 w = BI_OFFSET[j % 2] / m_dev_word_size;
  int verdict = 0;
  if (m_dev_word_size == 1) {
    // A socket counts only when both bytes of the word differ.
    verdict = result[w] & result[w + 1];
  } else if (m_dev_word_size == 2) {
    verdict = result[w];
  } else {
    ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "Unsupported data width");
  }
  m_check[j % 2][block] = static_cast<u8>(verdict);
  return verdict;
}

int BBMgr_MTK_WCT_V310::BB_GetBadBlockInfo(uchar* info) {
  u8 active = 0, remarked = 0, unmarked = 0;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    if (m_flash_api_p->SocketStateGet(static_cast<u16>(4 - s)) != FlashProgAPI::SOCKET_STATE_ENABLE) {
      dbgprintf("Socket %d is not active !\n", 4 - s);
      continue;
    }
    const u8 bit = static_cast<u8>(1u << s);
    active |= bit;
    bool ended = false;
    for (u32 b = m_dev_blocks; b-- > 0;) {
      if (!(m_check[0][b] & bit)) {
        unmarked |= bit;
        ended = true;
        break;
      }
      if (!(m_check[1][b] & bit)) {
        m_check[0][b] &= static_cast<u8>(~bit);
        remarked |= bit;
        ended = true;
        break;
      }
    }
    if (!ended) {
      char text[96];
      std::snprintf(text, sizeof text,
                    "BBMgr_MTK_WCT_V310::BB_GetBadBlockInfo BI != 0xFFFF && BI != 0x1234 on socket %d\n", 4 - s);
      m_flash_api_p->EvtLogPost(text);
    }
  }
  if (active && remarked == active) {
    std::memcpy(info, m_check[0], m_dev_blocks);
    return 1;
  }
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    const u8 bit = static_cast<u8>(1u << s);
    if ((active & bit) && !(remarked & bit) && !(unmarked & bit)) {
      dbgprintf("we are exception here,Exception of disable re-program socket %d\n", s);
    }
  }
  if (remarked && unmarked) {
    char text[64];
    std::snprintf(text, sizeof text, "BYTE %d will to disable re-program ones\n", remarked);
    m_flash_api_p->EvtLogPost(text);
    if (m_flash_api_p->MisCompare(AlgorithmTypes::PROGRAM, remarked, 0, 1) == 0) dbgprintf("Exception\n ");
  }
  return 0;
}

BB_SCHEME_REGISTER(BBMgr_MTK_WCT_V310, 232, "MTK WCT/SE2/CS5 Style V310", BBMgr_MTK_WCT_V310::SOURCE_FILE);
