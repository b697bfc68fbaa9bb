// Scheme 208 "FlashFX Pro 3.3 with BCM5892".
#include "bbm/fsimage/BBMgrDatalight_v33_BCM5892.h"

#include <cstdio>
#include <cstring>

#include "frame/LM_Phapi.h"
#include "ose.h"

using namespace flashfx;

const FlashFxHeaderMgr::Variant BBMgrDatalight_v33_BCM5892::kVariant = {
    .source_file = SOURCE_FILE,
    .reserve_per_1024 = 24,
    .header_back = 2,
    .header_first = false,
};

BadBlockMgr* BBMgrDatalight_v33_BCM5892::Construct(BB_SCHEME_PARAMS* params) {
  return new (ALIGNED_BUF_ARENA) BBMgrDatalight_v33_BCM5892(*params);
}

BBMgrDatalight_v33_BCM5892::BBMgrDatalight_v33_BCM5892(const BB_SCHEME_PARAMS& p) : BBMgrDatalight_v33(p, kVariant) {
  dbgprintf("BBMgrDatalight_v33_BCM5892 construct\n");
}

void BBMgrDatalight_v33_BCM5892::Initialize() {
  dbgprintf("BBMgrDatalight_v33_BCM5892 Initialize()\n");
  BBMgrDatalight_v33::Initialize();
  const u32 M = MainBytes();
  const long long maxFrom = static_cast<long long>(m_spare_sz_bytes) - 3 * (M / 512) - 2;
  m_ECCStoreFrom_Byte = M == 512 ? 8 : 32;
  if (m_ECCStoreFrom_Byte > maxFrom)
    ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "ECC store from exceeds the spare area");
  char text[96];
  u32 v = 0;
  if (m_flash_api_p->SFValueGet("ECC store from", &v)) {
    if (v <= maxFrom) {
      m_ECCStoreFrom_Byte = static_cast<u16>(v);
    } else {
      std::snprintf(text, sizeof text, "WARNNING! The value %d of [ECC store from] is invalid, max #%d allowed\n",
                    static_cast<int>(v), static_cast<int>(maxFrom));
      m_flash_api_p->EvtLogPost(text);
    }
  }
  std::snprintf(text, sizeof text, "ECC result store from #%d byte of spare area, 0 based.\n", m_ECCStoreFrom_Byte);
  m_flash_api_p->EvtLogPost(text);
}

void BBMgrDatalight_v33_BCM5892::HeaderSpare(uchar* page) {
  const u32 M = MainBytes();
  const u32 n = M / 512;
  const u32 F = m_ECCStoreFrom_Byte;
  BBMgr_SwapEndian(page, 0, nullptr, 0);
  uchar* spare = page + M;
  static constexpr u8 kTag[4] = {0x42, 0x64, 0xD9, 0x12};
  u32 tagArea = 0;
  if (M == 512) {
    std::memcpy(spare, kTag, 4);
    spare[4] = 0x0F;
    tagArea = 8;
  } else if (M == 2048) {
    spare[1] = 0x0F;
    std::memcpy(spare + 2, kTag, 4);
    tagArea = 32;
  } else {
    ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "Page size note supported yet!\n");
  }
  for (u32 k = 0; k < n; ++k) SwEccGroup(page + 512 * k, spare + F + 3 * k);
  uchar area[512];
  std::memset(area, 0xFF, sizeof area);
  std::memcpy(area, spare, tagArea < m_spare_sz_bytes ? tagArea : m_spare_sz_bytes);
  uchar g[3];
  SwEccGroup(area, g);
  spare[F + 3 * n] = g[0];
  spare[F + 3 * n + 1] = static_cast<uchar>((g[1] >> 4) | ((g[2] & 0x0F) << 4));
  BBMgr_SwapEndian(page, 0, nullptr, 0);
}

BBMgrDatalight_v33_BCM5892::~BBMgrDatalight_v33_BCM5892() { dbgprintf("BBMgrDatalight_v33_BCM5892 Destruct()\n"); }

BB_SCHEME_REGISTER(BBMgrDatalight_v33_BCM5892, 208, "FlashFX Pro 3.3 with BCM5892",
                   BBMgrDatalight_v33_BCM5892::SOURCE_FILE);
