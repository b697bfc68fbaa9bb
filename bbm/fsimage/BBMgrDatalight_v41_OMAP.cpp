// Scheme 212 "FlashFX Pro 4.1 with OMAP".
#include "bbm/fsimage/BBMgrDatalight_v41_OMAP.h"

#include <cstdio>

#include "frame/LM_Phapi.h"
#include "ose.h"

BadBlockMgr* BBMgrDatalight_v41_OMAP::Construct(BB_SCHEME_PARAMS* params) {
  return new (ALIGNED_BUF_ARENA) BBMgrDatalight_v41_OMAP(*params);
}

BBMgrDatalight_v41_OMAP::BBMgrDatalight_v41_OMAP(const BB_SCHEME_PARAMS& p) : BBMgrDatalight_v3(p, SOURCE_FILE) {
  dbgprintf("BBMgrDatalight_v41_OMAP construct\n");
}

void BBMgrDatalight_v41_OMAP::Initialize() {
  dbgprintf("BBMgrDatalight_v41_OMAP Initialize()\n");
  BBMgrDatalight_v3::Initialize();
  FlashProgAPI* api = m_flash_api_p;
  m_OMAPECCBlockCnt = 4;
  api->SFValueGet("OMAP ECC Block Cnt", &m_OMAPECCBlockCnt);
  m_ECCStoreFrom_Byte = 2;
  char text[96];
  u32 v = 0;
  if (api->SFValueGet("ECC store from", &v)) {
    const long long limit = static_cast<long long>(m_spare_sz_bytes) - 3 * (m_mainarea_sz_bytes / 512);
    if (v < limit) {
      m_ECCStoreFrom_Byte = static_cast<u16>(v);
    } else {
      std::snprintf(text, sizeof text, "WARNNING! The value %d of [ECC store from] is invalid, max #%d allowed\n",
                    static_cast<int>(v), static_cast<int>(limit) - 1);
      api->EvtLogPost(text);
    }
  }
  std::snprintf(text, sizeof text, "OMAP ECC result store from #%d byte of spare area, 0 based.\n",
                m_ECCStoreFrom_Byte);
  api->EvtLogPost(text);
}

int BBMgrDatalight_v41_OMAP::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data,
                                         ImagePageInfo& info) {
  const int r = BBMgrDatalight_v3::PageDataGet(block, page, mode, data, info);
  if (block < m_usUBABlkAmount || page != 0) return r;
  mode = DATA_MODE_PER_SOCKET;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    uchar* buf = m_pBMPBuf[s][block - m_usUBABlkAmount];
    data[s] = buf;
    BBMgr_SwapEndian(buf, 0, nullptr, 0);
    if (m_spare_sz_bytes > 3) buf[MainBytes() + 3] = 0x00;
    BBMgr_SwapEndian(buf, 0, nullptr, 0);
  }
  return r;
}

int BBMgrDatalight_v41_OMAP::BadBlocksReadNotify() { return BBMgrDatalight_v3::BadBlocksReadNotify(); }

int BBMgrDatalight_v41_OMAP::QueryExpOnChipECCState(int block) {
  return block < static_cast<int>(m_OMAPECCBlockCnt) ? 0 : 0x0F;
}

BBMgrDatalight_v41_OMAP::~BBMgrDatalight_v41_OMAP() { dbgprintf("BBMgrDatalight_v41_OMAP Destruct()\n"); }

BB_SCHEME_REGISTER(BBMgrDatalight_v41_OMAP, 212, "FlashFX Pro 4.1 with OMAP", BBMgrDatalight_v41_OMAP::SOURCE_FILE);
