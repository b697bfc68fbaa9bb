// The SG bad-block table pages and their 16-bit chunk code.
#include "bbm/bbt/SgBbt.h"

#include <cstring>

#include "bbm/SkipFamily.h"

namespace sg_bbt {

// XORing bit numbers gathers the chunk's parities in one 11-bit value: flipping data bit a changes
// x by exactly a. An all-0xFF chunk gives code 0x0000, since the numbers 0..2047 cancel out and
// their count is even. Bytes after the last whole chunk are ignored. With only bit 0 of byte 1
// set, a = 8, so x = 8, p = 1 and the code is 0x3008.
void NAND_m_Ecc1Calculate(const u8* data, u16* code, u32 length) {
  for (u32 c = 0; c < length / CHUNK_BYTES; ++c) {
    const u8* d = data + c * CHUNK_BYTES;
    // x: XOR of the numbers a = 8i + j of every set data bit; p: their parity.
    u32 x = 0;
    u32 p = 0;
    for (u32 i = 0; i < CHUNK_BYTES; ++i) {
      for (u32 j = 0; j < 8; ++j) {
        if (!((d[i] >> j) & 1)) continue;
        x ^= 8 * i + j;
        p ^= 1;
      }
    }
    u32 e = x & 0x7FF;
    // Bits 12 and 13: the bits whose number has bit 0 (1) clear.
    e |= (p ^ (x & 1)) << 12;
    e |= (p ^ ((x >> 1) & 1)) << 13;
    // Bit 15 makes the parity over bits 1-10, 13 and 15 even; bits 11 and 14 stay 0.
    u32 q = (e >> 13) & 1;
    for (u32 k = 1; k <= 10; ++k) q ^= (e >> k) & 1;
    e |= q << 15;
    code[c] = static_cast<u16>(e);
  }
}

void Tables::Attach(const BadBlockMgr& m, const char* sourceFile) {
  main_bytes = m.m_dev_word_size * m.m_page_size;
  page_bytes = m.m_dev_word_size * (m.m_page_size + m.m_spare_sz);
  void* ws = nullptr;
  const u32 size = m.m_flash_api_p->WorkspaceGet(&ws);
  if (!ws || u64(size) < u64(MAX_SOCKET_NUM) * PAGES_PER_SOCKET * page_bytes)
    m.ExceptionThrow(ERR_DATABASE, __LINE__, sourceFile, kWorkspaceText);
  // Set only after the size check; Reset and Build do nothing while it is null.
  base = static_cast<u8*>(ws);
  Reset();
}

u8* Tables::Page(int s, u32 copy, u32 page) const {
  return base + (std::size_t(PAGES_PER_SOCKET) * s + 2 * copy + page) * page_bytes;
}

// Build only clears map bits, so this must run before another device's tables are built, or the
// old bad blocks would stay marked.
void Tables::Reset() {
  if (!base) return;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    for (u32 copy = 0; copy < 2; ++copy) {
      u8* p = Page(s, copy, 0);
      std::memset(p, 0xFF, 2 * std::size_t(page_bytes));
      std::memset(p, 0x00, 31);
    }
  }
}

void Tables::Build(const BadBlockMgr& m, int s) {
  if (!base) return;
  const u32 count = m.m_usBadBlkFound[s];
  for (u32 copy = 0; copy < 2; ++copy) {
    u8* header = Page(s, copy, 0);
    u8* map = Page(s, copy, 1);
    std::memcpy(header, "BBT", 4);
    skip_family::PutLe32(header + 4, 0);
    skip_family::PutLe32(header + 8, copy);
    skip_family::PutLe32(header + 12, 0x200);
    skip_family::PutLe32(header + 16, count);
    for (u32 k = 0; m.m_pBadBlkTable[s] && k < count && k <= m.m_blk_bad_max; ++k) {
      const u32 b = m.m_pBadBlkTable[s][k].BadBlkNum;
      // Block 5 clears bits 2-3 of byte 1, turning 0xFF into 0xF3.
      if (b / 4 < main_bytes) map[b / 4] = static_cast<u8>(map[b / 4] & ~(3u << (2 * (b % 4))));
    }
    for (u8* page : {header, map}) {
      u16 code[MAIN_WORDS / CHUNK_BYTES * 4];
      const u32 chunks = main_bytes / CHUNK_BYTES;
      // A page whose codes would overrun the array or the spare area gets none.
      if (chunks > sizeof code / sizeof code[0] || 2 * chunks > page_bytes - main_bytes) continue;
      NAND_m_Ecc1Calculate(page, code, main_bytes);
      for (u32 c = 0; c < chunks; ++c) {
        page[main_bytes + 2 * c] = static_cast<u8>(code[c]);
        page[main_bytes + 2 * c + 1] = static_cast<u8>(code[c] >> 8);
      }
    }
  }
}

u32 TableBlock(const BadBlockMgr& m, int s, u32 t) { return skip_family::DownwardSkip(m, s, t); }

void CheckGeometry(const BadBlockMgr::BB_SCHEME_PARAMS& p, const char* sourceFile) {
  if (p.MainSize != MAIN_WORDS) LM_Phapi::ExcErrorMsg(ERR_CONFIG, __LINE__, sourceFile, kGeometryText);
}

}  // namespace sg_bbt
