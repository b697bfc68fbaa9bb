// Scheme 210 "Datalight FlashFX Pro 4.1".
#include "bbm/fsimage/BBMgrDatalight_v41.h"

#include <cstdio>
#include <cstdlib>

#include "frame/LM_Phapi.h"
#include "ose.h"

BadBlockMgr* BBMgrDatalight_v41::Construct(BB_SCHEME_PARAMS* params) {
  return new (ALIGNED_BUF_ARENA) BBMgrDatalight_v41(*params);
}

BBMgrDatalight_v41::BBMgrDatalight_v41(const BB_SCHEME_PARAMS& p) : BBMgrDatalight_v3(p, SOURCE_FILE) {
  dbgprintf("BBMgrDatalight_v41 construct\n");
  m_HardwareECC = 0;
  m_HeaderECC = 1;
}

void BBMgrDatalight_v41::Initialize() {
  dbgprintf("BBMgrDatalight_v41 Initialize()\n");
  BBMgrDatalight_v3::Initialize();
  FlashProgAPI* api = m_flash_api_p;
  m_ECC1StoreFrom = 12;
  m_ECC2StoreFrom = 8;
  u32 v = 0;
  if (api->SFValueGet("ECC1 store from", &v) && v + 3 <= m_spare_sz_bytes) m_ECC1StoreFrom = static_cast<u16>(v);
  if (api->SFValueGet("ECC2 store from", &v) && v + 3 <= m_spare_sz_bytes) m_ECC2StoreFrom = static_cast<u16>(v);
  m_BlockStatusPos = static_cast<u16>(m_ECC2StoreFrom - 1);
  if (api->SFValueGet("Hardware ECC", &v) && v == 1) {
    m_HardwareECC = 1;
    m_BlockStatusPos = 3;
  }
  if (api->SFValueGet("Block Status Position", &v)) m_BlockStatusPos = static_cast<u16>(v);
  char text[96];
  if (m_HardwareECC) {
    api->EvtLogPost("HW ECC will be used for the header.");
  } else {
    std::snprintf(text, sizeof text, "Two copies of ECC result stored from #%d and #%d of spare area, 0 based.",
                  m_ECC1StoreFrom, m_ECC2StoreFrom);
    api->EvtLogPost(text);
  }
  if (m_BlockStatusPos < m_spare_sz_bytes) {
    std::snprintf(text, sizeof text,
                  "Block Status is stored at #%dth byte of spare area, 0 based. will be updated", m_BlockStatusPos);
    api->EvtLogPost(text);
  }
  if (api->SFValueGet("FlashFX: Header ECC", &v) && v == 0) m_HeaderECC = 0;
}

void BBMgrDatalight_v41::Group(const uchar* chunk, uchar* out) {
  const u32 e = DclEccGenerate(chunk, 512);
  out[0] = static_cast<uchar>(e >> 14);
  out[1] = static_cast<uchar>(e >> 6);
  out[2] = static_cast<uchar>(((e & 0x3F) << 2) | 3);
}

int BBMgrDatalight_v41::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) {
  const int r = BBMgrDatalight_v3::PageDataGet(block, page, mode, data, info);
  if (block < m_usUBABlkAmount || page != 0) return r;
  const u32 copy = block - m_usUBABlkAmount;
  if (copy >= 2) LM_Phapi::ExcErrorMsg(ERR_ASSERT, __LINE__, m_source_file, "assert failed: bmp_copy<2 && bmp_copy>=0");
  mode = DATA_MODE_PER_SOCKET;
  const u32 M = MainBytes();
  const u32 S = m_spare_sz_bytes;
  const u32 apart = static_cast<u32>(std::abs(int(m_ECC1StoreFrom) - int(m_ECC2StoreFrom)));
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    uchar* buf = m_pBMPBuf[s][copy];
    data[s] = buf;
    if (!m_HeaderECC) continue;
    // Placed in buffer order: on a 16-bit bus it lands in the word's other byte.
    if (m_BlockStatusPos < S) buf[M + m_BlockStatusPos] = 0x0F;
    if (m_HardwareECC) continue;
    BBMgr_SwapEndian(buf, 0, nullptr, 0);
    for (u32 k = 0; k < M / 512 && 3 * k + 3 <= apart; ++k) {
      uchar g[3];
      Group(buf + 512 * k, g);
      for (const u32 from : {u32(m_ECC1StoreFrom), u32(m_ECC2StoreFrom)})
        if (from + 3 * k + 3 <= S)
          for (int b = 0; b < 3; ++b) buf[M + from + 3 * k + b] = g[b];
    }
    BBMgr_SwapEndian(buf, 0, nullptr, 0);
  }
  return r;
}

int BBMgrDatalight_v41::BadBlocksReadNotify() { return BBMgrDatalight_v3::BadBlocksReadNotify(); }

BBMgrDatalight_v41::~BBMgrDatalight_v41() { dbgprintf("BBMgrDatalight_v41 Destruct()\n"); }

BB_SCHEME_REGISTER(BBMgrDatalight_v41, 210, "Datalight FlashFX Pro 4.1", BBMgrDatalight_v41::SOURCE_FILE);
