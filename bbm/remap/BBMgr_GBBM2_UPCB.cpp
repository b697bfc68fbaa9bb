// Scheme 28 "Samsung GBBM2_UPCB": the GBBM2 layout for images that carry the
// PCB blocks themselves. On 2,048-byte pages the signature sectors are laid
// over the image's pages, each UPCB block names the other one, the LPCB
// block's page 0 may come from the image's last block, and the PCB blocks are
// verified like data.
#include <cstdio>
#include <vector>

#include "bbm/remap/Gbbm2Template.h"
#include "ose.h"

using namespace gbbm2;

class BBMgr_GBBM2_UPCB : public Gbbm2Template {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_GBBM2_UPCB.cpp";
  static constexpr Gbbm2Variant kVariant = {
      .source_file = SOURCE_FILE,
      .reads_os_features = true,
      .reads_pcb_blocks = true,
      .locked_map_flag = 0x01,
      .spare_512x16 = Gbbm2Variant::SPARE_SMALL_PAGE,
  };

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
    return new (ALIGNED_BUF_ARENA) BBMgr_GBBM2_UPCB(*params);
  }
  explicit BBMgr_GBBM2_UPCB(const BB_SCHEME_PARAMS& p) : Gbbm2Template(p, kVariant) {}
  ~BBMgr_GBBM2_UPCB() override { dbgprintf("BBMgr_GBBM2_UPCB: dtor\n"); }

  int PageDataGetRead(u32 block, u32 page, uchar*& data, ImagePageInfo& info) override;
  // A page of the image by its place in the whole image: from the window when
  // it lies inside, else fetched with ImageDataRead into the scheme's buffer.
  // Error 40 for a page outside the image or a fetch of less than a page.
  virtual int PageDataGetExtra(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info);

  u32 m_LPCB_Location = 0;

 protected:
  void ReadVariantFeatures() override;
  void PcbPageData(u32 pcb, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) override;

 private:
  // The image page of the LPCB block's page 0 when programming.
  const u8* LpcbImagePage(DATA_MODE_E& mode, uchar** data, ImagePageInfo& info);

  std::vector<u8> m_extra_page;
};

void BBMgr_GBBM2_UPCB::ReadVariantFeatures() {
  SFValueGetPrivate("LPCB location in image file", &m_LPCB_Location, __LINE__, SOURCE_FILE);
  switch (m_LPCB_Location) {
    case 0: m_flash_api_p->EvtLogPost("m_LPCB_Location=0, Next block after UPCB#2"); break;
    case 1: m_flash_api_p->EvtLogPost("m_LPCB_Location=1, Last block of device image"); break;
    case 2: m_flash_api_p->EvtLogPost("m_LPCB_Location=2, Last block of device image (DLL handle)"); break;
    default:
      Post("Error: m_LPCB_Location = %u is larger than 2", m_LPCB_Location);
      m_LPCB_Location = 0;
      break;
  }
  m_extra_page.assign(m_page_sz_bytes, 0xFF);
}

int BBMgr_GBBM2_UPCB::PageDataGetExtra(u32 block, u32 page, DATA_MODE_E& mode, uchar** data,
                                       ImagePageInfo& info) {
  mode = DATA_MODE_SHARED;
  const u64 pageBytes = m_page_sz_bytes;
  const u64 offset = (u64(block) * m_pages_per_blk + page) * pageBytes;
  if (offset >= u64(m_img_blocks) * m_pages_per_blk * pageBytes || page >= m_pages_per_blk) {
    ExceptionThrow(ERR_RANGE, __LINE__, SOURCE_FILE, nullptr);
  }
  const u64 windowStart = u64(info.beg_offset_hi) << 32 | info.beg_offset_lo;
  const u64 windowBytes = info.end_data_p >= info.beg_data_p ? u64(info.end_data_p - info.beg_data_p) + 1 : 0;
  u8* at = nullptr;
  if (info.beg_data_p && offset >= windowStart && offset + pageBytes <= windowStart + windowBytes) {
    at = info.beg_data_p + (offset - windowStart);
  } else {
    if (offset > 0xFFFFFFFFu || m_extra_page.size() < pageBytes) ExceptionThrow(ERR_RANGE, __LINE__, SOURCE_FILE, nullptr);
    at = m_extra_page.data();
    if (m_flash_api_p->ImageDataRead(u32(offset), &at, m_page_sz_bytes) < m_page_sz_bytes || !at) {
      ExceptionThrow(ERR_RANGE, __LINE__, SOURCE_FILE, nullptr);
    }
  }
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = at;
  return 0;
}

int BBMgr_GBBM2_UPCB::PageDataGetRead(u32 block, u32 page, uchar*& data, ImagePageInfo& info) {
  DATA_MODE_E mode = DATA_MODE_SHARED;
  uchar* pages[MAX_SOCKET_NUM] = {};
  if (m_LPCB_Location == 1 && block == m_DataBlkCount + 2) {
    PageDataGetExtra(m_dev_blocks - 1, page, mode, pages, info);
  } else {
    BadBlockMgr::PageDataGet(block, page, mode, pages, info);
  }
  data = pages[0];
  return 0;
}

const u8* BBMgr_GBBM2_UPCB::LpcbImagePage(DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) {
  if (m_LPCB_Location == 0) {
    BadBlockMgr::PageDataGet(m_DataBlkCount + 2, 0, mode, data, info);
  } else {
    PageDataGetExtra(m_dev_blocks - 1, 0, mode, data, info);
  }
  return data[0];
}

void BBMgr_GBBM2_UPCB::PcbPageData(u32 pcb, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) {
  if (m_page_size != 1024 && m_page_size != 2048) return Gbbm2Template::PcbPageData(pcb, page, mode, data, info);
  if (page >= 2) return AllSockets(mode, data, m_pBlankPage);
  const bool lpcb = pcb == 2;
  if (page == 1) {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) AssembleMap(s, lpcb ? PCB_LOCKED_MAP : PCB_UNLOCKED_MAP);
    return Assembled(mode, data);
  }
  if (lpcb) {
    const u8* image = LpcbImagePage(mode, data, info);
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) AssembleOverImage(s, image, PCB_LOCK_SIGNATURE);
    return Assembled(mode, data);
  }
  BadBlockMgr::PageDataGet(m_DataBlkCount + pcb, 0, mode, data, info);
  const u8* image = data[0];
  const bool swap = m_dev_word_size == 2 && !m_flash_api_p->ByteOrderGet(8);
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    AssembleOverImage(s, image, PCB_UNLOCK_SIGNATURE);
    if (pcb != 1) continue;
    // The second UPCB block names the first one.
    for (u32 q = 0; q < 2; ++q) {
      u8* field = m_pPageAssembly[s] + q * SECTOR_BYTES + 10;
      PutLe16(field, m_RBAGoodBlk1[s]);
      if (swap) SwapPairs(field, 2);
    }
  }
  Assembled(mode, data);
}

BB_SCHEME_REGISTER(BBMgr_GBBM2_UPCB, 28, "Samsung GBBM2_UPCB", BBMgr_GBBM2_UPCB::SOURCE_FILE);
