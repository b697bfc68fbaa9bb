// Scheme 172 "XSR with ADI solution": the GBBM 2.2 layout of scheme 77 for a
// device whose blocks 0-7 hold a boot loader. The boot-loader blocks go to
// the good blocks of that area in order (bad blocks skipped, never
// replaced), the user area starts at block 0, the RBA need not end at the
// device end, the locked map starts at block 8, PCB page 5 is an empty map
// sector, and large pages carry the rotated code of scheme 163.
#include <cstdio>
#include <cstring>

#include "bbm/EccGen.h"
#include "bbm/SkipFamily.h"
#include "bbm/remap/Gbbm22Template.h"
#include "ose.h"

using namespace gbbm2;
using gbbm22::B;
using gbbm22::F;

namespace {

constexpr u32 kBootArea = 8;

// The same on 1,024- and 2,048-word pages; the spare pieces are copied.
constexpr gbbm22::AssembledPage kPages[] = {
    {2, 0, {F(0), F(0), B, B}},
    {2, 1, {F(3), F(3), F(5), F(5)}},
    {4, 0, {F(2), F(2), F(1), F(1)}},
    {4, 1, {F(4), F(4), F(5), F(5)}},
};

}  // namespace

class BBMgr_ADI_XSR : public Gbbm22XsrTemplate {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_ADI_XSR.cpp";
  // No UBA, the locked area from block 8, every PCB page number taken.
  static constexpr Gbbm2Variant kVariant = [] {
    Gbbm2Variant v = Variant22(SOURCE_FILE, true, 6, 0);
    v.has_uba = false;
    v.locked_area_start = kBootArea;
    return v;
  }();
  static constexpr Gbbm22Variant kVariant22 = {
      .pages_1024 = {.rows = kPages, .count = 4},
      .pages_2048 = {.rows = kPages, .count = 4},
      .lock_signature_names_second = true,
      .page5 = Gbbm22Variant::PAGE5_EMPTY_MAP,
      .sector_codes = false,
      .partition_version = 0x00010000,
  };

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
    return new (ALIGNED_BUF_ARENA) BBMgr_ADI_XSR(*params);
  }
  explicit BBMgr_ADI_XSR(const BB_SCHEME_PARAMS& p) : Gbbm22XsrTemplate(p, kVariant, kVariant22) {}
  ~BBMgr_ADI_XSR() override { dbgprintf("BBMgr_ADI_XSR: dtor\n"); }

  void Initialize() override {
    dbgprintf("BBMgr_ADI_XSR::Initialize\n");
    Gbbm22XsrTemplate::Initialize();
  }
  int BadBlocksReadNotify() override {
    dbgprintf("BBMgr_ADI_XSR::Initialize\n");
    return Gbbm22XsrTemplate::BadBlocksReadNotify();
  }
  // Logical blocks 0-7: the (n + 1)-th good block from block 0; the others
  // as the template numbers them.
  void BlockNumTranslate(u32 logical, u32* phys) override;

  // The rotated, inverted EccGen3 code of 512 bytes.
  static void GetECC(const unsigned char* data, unsigned char* code) { EccGen3_Rotated(data, code); }

  u32 m_dwBootLoaderBlks = 0;
  u8* m_pEmptyMapPage = nullptr;

 protected:
  // One empty map page for every socket.
  void TakePageBuffers() override {
    TakeHeapBuffers(true);
    m_pEmptyMapPage = m_pPCBPage[0][PCB_PAGE_5];
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) m_pPCBPage[s][PCB_PAGE_5] = m_pEmptyMapPage;
  }
  void ReadLayout() override;
  // Boot-loader blocks m_dwBootLoaderBlks to 7 and the RBA past the PCB
  // blocks out of the program set, the six PCB blocks in; the erase set is
  // left alone.
  void FlagPcbBlocks() override;
  // Fails the sockets with more bad blocks in blocks 0-7 than the boot
  // loader leaves spare.
  int CheckSockets() override;
  u32 PartitionRecords() const override { return m_parts.m_read; }
  void LargePageCode(const uchar* page, uchar* spare) override { GetECC(page, spare + 8); }
};

void BBMgr_ADI_XSR::ReadLayout() {
  SFValueGetPrivate(m_spec_func_RBA_start, &m_usRBAStartNo, __LINE__, SOURCE_FILE);
  SFValueGetPrivate(m_spec_func_RBA_size, &m_usRBABlkAmount, __LINE__, SOURCE_FILE);
  SFValueGetPrivate("BootCode SizeBlock", &m_dwBootLoaderBlks, __LINE__, SOURCE_FILE);
  Post("m_usRBAStartNo=%u, m_usRBABlkAmount=%u m_dwBootLoaderBlks = %u", m_usRBAStartNo, m_usRBABlkAmount,
       m_dwBootLoaderBlks);
  Post("m_UnlockedAreaStartBlk=%u", m_UnlockedAreaStartBlk);
  CheckLayout();
  if (m_dwBootLoaderBlks >= kBootArea) {
    ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "bootloader block size overlaps with XSR area");
  }
  // The PCB blocks are numbered from the RBA start when translated and from
  // the end of the data blocks when programmed: both must be the same block.
  if (u64(m_usRBAStartNo) + m_usRBABlkAmount != m_img_blocks) {
    ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "Image blks must end at the end of the RBA area");
  }
  CountDataBlocks();
}

void BBMgr_ADI_XSR::FlagPcbBlocks() {
  for (u32 b = m_dwBootLoaderBlks; b < kBootArea; ++b)
    m_flash_api_p->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b, false);
  for (u32 b = m_usRBAStartNo; b < m_usRBAStartNo + PcbBlocks(); ++b)
    m_flash_api_p->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b, true);
  for (u32 b = m_usRBAStartNo + PcbBlocks(); b < m_dev_blocks; ++b)
    m_flash_api_p->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b, false);
  m_flash_api_p->BlockFlagsApply();
}

int BBMgr_ADI_XSR::CheckSockets() {
  int result = 0;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    u32 inBoot = 0;
    for (u32 k = 0; k < m_usBadBlkFound[s]; ++k) inBoot += m_pBadBlkTable[s][k].BadBlkNum < kBootArea ? 1 : 0;
    if (inBoot <= kBootArea - m_dwBootLoaderBlks) continue;
    char text[112];
    std::snprintf(text, sizeof text,
                  "There are too many bad blocks in BootLoader Area on the device need:%d blocks of padding on "
                  "DUT%d \n",
                  2, int(SocketNumChange(u32(s) + 1)));
    if (!skip_family::FailSocket(m_flash_api_p, s, text)) result = 1;
  }
  return result;
}

void BBMgr_ADI_XSR::BlockNumTranslate(u32 logical, u32* phys) {
  if (logical >= kBootArea) return Gbbm22XsrTemplate::BlockNumTranslate(logical, phys);
  if (logical >= NumBlocksProgGet()) ExceptionThrow(ERR_RANGE, __LINE__, SOURCE_FILE, nullptr);
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    u32 p = logical;
    u32 low = 0;
    for (;;) {
      u32 k = 0;
      for (u32 e = 0; e < m_usBadBlkFound[s]; ++e) {
        const u32 b = m_pBadBlkTable[s][e].BadBlkNum;
        k += b >= low && b <= p && b != 0 ? 1 : 0;
      }
      if (k == 0) break;
      low = p + 1;
      p += k;
    }
    phys[s] = p;
  }
}

BB_SCHEME_REGISTER(BBMgr_ADI_XSR, 172, "XSR with ADI solution", BBMgr_ADI_XSR::SOURCE_FILE);
