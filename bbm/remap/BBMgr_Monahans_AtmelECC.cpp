// Scheme 201 "Monahans with AtmelECC".
#include "bbm/remap/BBMgr_Monahans_AtmelECC.h"

#include <cstring>

namespace {
// Supplies the spare-area code of the relocation table page and leaves the rest of the scheme to
// NrRelocationMgr. StoreSpareCode walks the page's 512-byte sectors, has ECC_Monahans_2_3BByte
// turn each into six bytes, and hands them to StoreSix. The byte order there depends on the bus
// width and on the flag that ReadPoolFeatures sets, so the features must be read first.
const NrRelocationMgr::Variant kVariant = {
    .trace_name = "BBMgr_Monahans_AtmelECC",
    .source_file = BBMgr_Monahans_AtmelECC::SOURCE_FILE,
};
}  // namespace

void Compute256(const unsigned char* data, unsigned char* code) {
  // par[p][v]: parity of the bits whose address has bit p equal to v.
  u32 par[11][2] = {};
  for (u32 i = 0; i < 256; ++i) {
    for (u32 c = 0; c < 8; ++c) {
      if (!((data[i] >> c) & 1)) continue;
      const u32 a = 8 * i + c;
      // Each set bit toggles one parity of each of the 11 pairs. Byte 1, bit 0 gives a = 8, which
      // flips par[3][1] and par[p][0] for the other ten p.
      for (u32 p = 0; p < 11; ++p) par[p][(a >> p) & 1] ^= 1;
    }
  }
  // Four parity pairs, from p = `top` down, in bits 7..0.
  auto pairs = [&](int top, int count) {
    u32 v = 0;
    for (int q = 0; q < count; ++q) v = v << 2 | par[top - q][1] << 1 | par[top - q][0];
    return v;
  };
  code[0] = static_cast<unsigned char>(~pairs(10, 4));
  code[1] = static_cast<unsigned char>(~pairs(6, 4));
  // The shift leaves bits 1 and 0 clear, so the inversion stores them as ones.
  code[2] = static_cast<unsigned char>(~(pairs(2, 3) << 2));
}

void Byte256Swap(unsigned char* block) {
  for (u32 i = 0; i < 256; i += 2) {
    const unsigned char a = block[i];
    block[i] = block[i + 1];
    block[i + 1] = a;
  }
}

void ECC_Monahans_2_3BByte(const unsigned char* sector, unsigned char* code) {
  for (u32 h = 0; h < 2; ++h) {
    unsigned char half[256];
    // The swap works on a copy, so the page keeps its byte order.
    std::memcpy(half, sector + 256 * h, 256);
    Byte256Swap(half);
    Compute256(half, code + 3 * h);
  }
}

BadBlockMgr* BBMgr_Monahans_AtmelECC::Construct(BB_SCHEME_PARAMS* params) {
  return new (ALIGNED_BUF_ARENA) BBMgr_Monahans_AtmelECC(*params);
}

BBMgr_Monahans_AtmelECC::BBMgr_Monahans_AtmelECC(const BB_SCHEME_PARAMS& p)
    : NrRelocationMgr(p, kVariant), m_bEccByteSwap(0) {}

void BBMgr_Monahans_AtmelECC::ReadPoolFeatures() {
  NrRelocationMgr::ReadPoolFeatures();
  u32 swap = 0;
  // A feature that is absent or zero leaves the flag 0.
  m_bEccByteSwap = m_flash_api_p->SFValueGet("ECC Byte Swap Enable", &swap) && swap != 0;
}

void BBMgr_Monahans_AtmelECC::StoreSpareCode(uchar* page) {
  // Only whole sectors get a code: 2,048 main bytes give k = 0 to 3 and fill spare bytes 40 to 63.
  for (u32 k = 0; 512 * (k + 1) <= MainBytes(); ++k) {
    uchar code[6];
    ECC_Monahans_2_3BByte(page + 512 * k, code);
    StoreSix(page, MainBytes() + 40 + 6 * k, code, m_dev_word_size == 2 && !m_bEccByteSwap);
  }
}

BB_SCHEME_REGISTER(BBMgr_Monahans_AtmelECC, 201, "Monahans with AtmelECC", BBMgr_Monahans_AtmelECC::SOURCE_FILE);
