// Scheme 142 "FlashFX Pro 3.0 with MarvelECC".
#include "bbm/fsimage/BBMgrDatalight_v3MVECC.h"

#include <vector>

#include "bbm/EccGen.h"
#include "frame/LM_Phapi.h"
#include "ose.h"

using namespace flashfx;

namespace {
u32 ReplacedWord(u32 block, u32) { return block | kReplaces; }
}  // namespace

BadBlockMgr* BBMgrDatalight_v3MVECC::Construct(BB_SCHEME_PARAMS* params) {
  return new (ALIGNED_BUF_ARENA) BBMgrDatalight_v3MVECC(*params);
}

BBMgrDatalight_v3MVECC::BBMgrDatalight_v3MVECC(const BB_SCHEME_PARAMS& p)
    : FlashFxBmpMgr(p, SOURCE_FILE), m_LastBlk(p.DevBlocks - 1) {}

void BBMgrDatalight_v3MVECC::Initialize() {
  m_blk_bad_max = m_dev_blocks * 24 / 1024;
  BadBlockMgr::Initialize();
  InitializeLayout(true);
}

void BBMgrDatalight_v3MVECC::ECC_Monahans_6BYTE(const uchar* sector, uchar* code, uchar wordSize) {
  ::ECC_Monahans_6BYTE(sector, code, wordSize);
}

int BBMgrDatalight_v3MVECC::BMPBufferGenerate() {
  std::vector<u32> map(MapWords());
  const WalkParams walk = {
      .dev_blocks = m_dev_blocks,
      .reserve = m_blk_bad_max,
      .skip_below = 0,
      .word_of = &ReplacedWord,
  };
  const BmpHeader header = Header();
  const u32 M = MainBytes();
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    WalkSocket(s, walk, map.data(), MapWords());
    for (int c = 0; c < 2; ++c) {
      uchar* buf = m_pBMPBuf[s][c];
      BuildBmpPage(buf, m_BMPBufSize, M, header, map.data(), MapWords(), c, m_dev_word_size);
      // Codes in device byte order: byte pairs exchanged in a 16-bit buffer.
      const u32 swap = m_dev_word_size == 2 ? 1 : 0;
      for (u32 k = 0; k < M / 512 && 40 + 6 * k + 6 <= m_spare_sz_bytes; ++k) {
        uchar code[6];
        ECC_Monahans_6BYTE(buf + 512 * k, code, static_cast<uchar>(m_dev_word_size));
        for (u32 i = 0; i < 6; ++i) buf[M + 40 + 6 * k + (i ^ swap)] = code[i];
      }
    }
  }
  return m_refused ? 1 : 0;
}

BBMgrDatalight_v3MVECC::~BBMgrDatalight_v3MVECC() { dbgprintf("BBMgrDatalight_v3MVECC: dtor\n"); }

BB_SCHEME_REGISTER(BBMgrDatalight_v3MVECC, 142, "FlashFX Pro 3.0 with MarvelECC", BBMgrDatalight_v3MVECC::SOURCE_FILE);
