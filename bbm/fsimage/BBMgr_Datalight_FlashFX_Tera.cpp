// Scheme 263 "Datalight FlashFX Tera".
#include "bbm/fsimage/BBMgr_Datalight_FlashFX_Tera.h"

#include <cstring>

#include "frame/LM_Phapi.h"
#include "ose.h"

using namespace flashfx;

const FlashFxHeaderMgr::Variant BBMgr_Datalight_FlashFX_Tera::kVariant = {
    .source_file = SOURCE_FILE,
    .reserve_per_1024 = 20,
    .header_back = 1,
    .header_first = true,
};

BadBlockMgr* BBMgr_Datalight_FlashFX_Tera::Construct(BB_SCHEME_PARAMS* params) {
  return new (ALIGNED_BUF_ARENA) BBMgr_Datalight_FlashFX_Tera(*params);
}

BBMgr_Datalight_FlashFX_Tera::BBMgr_Datalight_FlashFX_Tera(const BB_SCHEME_PARAMS& p)
    : FlashFxHeaderMgr(p, kVariant) {}

void BBMgr_Datalight_FlashFX_Tera::Initialize() {
  FlashFxHeaderMgr::Initialize();
  if (!m_flash_api_p->SFValueGet("ECC store from", &m_ECCStoreFrom_Byte))
    ExceptionThrow(ERR_DATABASE, __LINE__, SOURCE_FILE, "<<ECC store from>> missed, check Database !!!");
  dbgprintf("m_ECCStoreFrom_Byte = %x\n", static_cast<unsigned>(m_ECCStoreFrom_Byte));
  // The groups, and the fixed C2 C2 bytes, must stay inside the spare area.
  const u32 fixedEnd = MainBytes() == 512 ? 13 : 46;
  if (static_cast<unsigned long long>(m_ECCStoreFrom_Byte) + 3 * (MainBytes() / 512) > m_spare_sz_bytes ||
      fixedEnd > m_spare_sz_bytes)
    ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "ECC store from exceeds the spare area");
}

void BBMgr_Datalight_FlashFX_Tera::HeaderSpare(uchar* page) {
  const u32 M = MainBytes();
  BBMgr_SwapEndian(page, 0, nullptr, 0);
  uchar* spare = page + M;
  static constexpr u8 kTag512[6] = {0x42, 0x64, 0xD9, 0x12, 0x0F, 0xFF};
  static constexpr u8 kTag2048[6] = {0xFF, 0x0F, 0x42, 0x64, 0xD9, 0x12};
  if (M == 512) {
    std::memcpy(spare, kTag512, 6);
    spare[11] = spare[12] = 0xC2;
  } else if (M == 2048) {
    std::memcpy(spare, kTag2048, 6);
    spare[44] = spare[45] = 0xC2;
  } else {
    ExceptionThrow(ERR_DATABASE, __LINE__, SOURCE_FILE, nullptr);
  }
  for (u32 k = 0; k < M / 512; ++k) SwEccGroup(page + 512 * k, spare + m_ECCStoreFrom_Byte + 3 * k);
  BBMgr_SwapEndian(page, 0, nullptr, 0);
}

BBMgr_Datalight_FlashFX_Tera::~BBMgr_Datalight_FlashFX_Tera() { dbgprintf("BBMgr_Datalight_FlashFX_Tera: dtor\n"); }

BB_SCHEME_REGISTER(BBMgr_Datalight_FlashFX_Tera, 263, "Datalight FlashFX Tera", BBMgr_Datalight_FlashFX_Tera::SOURCE_FILE);
