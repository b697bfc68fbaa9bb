// Scheme 174 "Motorola NAND".
#include "bbm/remap/BBMgr_Motorola_NAND.h"

#include <cstring>
#include <new>

#include "bbm/SkipFamily.h"
#include "frame/LM_Phapi.h"
#include "ose.h"

using skip_family::GiveHostBuffer;

// Builds two bad block tables per socket and serves them as the contents of five logical blocks
// just below B, while other blocks go through the base class. Initialize sizes and allocates the
// buffers, BadBlocksReadNotify fills them once the bad block lists are accepted, and PageDataGet
// adds codes and markers when a page is requested. Replacements are counted up from the pool's
// start and table blocks down from the device's end, both skipping listed blocks. Translation and
// page data therefore depend on the same lists and must follow the notification.
const char BBMgr_Motorola_NAND::NFI_MARKER[5] = "fN0i";
const char BBMgr_Motorola_NAND::BBT0_MARKER[5] = "bB0t";
const char BBMgr_Motorola_NAND::BBT1_MARKER[5] = "t1Bb";
const char BBMgr_Motorola_NAND::BBM0_MARKER[5] = "bB0m";
const char BBMgr_Motorola_NAND::BBM1_MARKER[5] = "m1Bb";

BadBlockMgr* BBMgr_Motorola_NAND::Construct(BB_SCHEME_PARAMS* params) {
  return new (ALIGNED_BUF_ARENA) BBMgr_Motorola_NAND(*params);
}

void BBMgr_Motorola_NAND::Initialize() {
  BadBlockMgr::Initialize();
  const u32 main = m_mainarea_sz_bytes;
  if (main == 0) ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "Bad BBT table");
  // One main byte covers four blocks, and the division rounds up: 4,096 blocks with 2,048 main
  // bytes need one page.
  m_bbt_pages = (m_dev_blocks + 4 * main - 1) / (4 * main);
  m_bbm_pages = 2 * m_dev_blocks / main;
  // With 4,096 blocks and 2,048 main bytes the quotient is 4 and becomes 5. The fifth page then
  // holds no entries, but is still served from the table buffer and so gets Hamming codes.
  if (m_bbm_pages < 1024 && m_page_size > 512) ++m_bbm_pages;
  // Every block's 16-bit entry must lie inside the BBM pages.
  if (m_bbm_pages < (2ull * m_dev_blocks + main - 1) / main) m_bbm_pages = (2 * m_dev_blocks + main - 1) / main;

  // Buffers are allocated only when absent, so a second Initialize reuses them and just refills
  // them with 0xFF.
  if (!m_pBlankPage) m_pBlankPage = new (std::nothrow) uchar[m_page_sz_bytes];
  if (!m_pBlankPage) ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "Unable to allocate Blank Page memory");
  std::memset(m_pBlankPage, 0xFF, m_page_sz_bytes);
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    if (!m_pBBM[s]) m_pBBM[s] = new (std::nothrow) uchar[static_cast<std::size_t>(m_bbm_pages) * m_page_sz_bytes];
    if (!m_pBBM[s]) ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "Unable to allocate BBM table memory");
    if (!m_pBBT[s]) m_pBBT[s] = new (std::nothrow) uchar[static_cast<std::size_t>(m_bbt_pages) * m_page_sz_bytes];
    if (!m_pBBT[s]) ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "Unable to allocate BBT table memory");
    std::memset(m_pBBM[s], 0xFF, static_cast<std::size_t>(m_bbm_pages) * m_page_sz_bytes);
    std::memset(m_pBBT[s], 0xFF, static_cast<std::size_t>(m_bbt_pages) * m_page_sz_bytes);
  }
  // B and the pool start are unsigned differences. This check and the next keep them from wrapping
  // and keep B at or below D - M.
  if (m_img_blocks > m_dev_blocks) ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "Image blks exceed device blks");
  // The five table blocks lie below B: the image must hold them.
  if (m_img_blocks < m_blk_bad_max + TABLE_BLOCKS || m_dev_blocks < m_blk_bad_max + TABLE_BLOCKS) {
    ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "Image blks too few for the bad block tables");
  }

  // The mark array is filled only when first allocated; later calls keep its contents.
  if (!m_pSpecialBBmark) {
    m_pSpecialBBmark = static_cast<u16*>(m_flash_api_p->MemBufGet(2 * MARK_CODES));
    if (!m_pSpecialBBmark) ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "No Enough memory allocated\n");
    for (u32 i = 0; i < MARK_CODES; ++i) m_pSpecialBBmark[i] = 0;
    m_pSpecialBBmark[MARK_CODES - 1] = 15;
    u32 valid = 0;
    u32 offset = 0;
    u32 masks = 0;
    m_flash_api_p->SFValueGet("Special BB Mark Valid", &valid);
    m_flash_api_p->SFValueGet("Bad Block Marker Offset", &offset);
    m_flash_api_p->SFValueGet("Bad Block Mark Masks", &masks);
    // The end code stays at the array's last position.
    if (valid != 0 && offset >= MARK_CODES - 1) ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, kMarkOffsetText);
    u16* code = m_pSpecialBBmark;
    if (m_dev_word_size == 1) {
      code[0] = 3;
      if (m_page_size == 512) code[5] = 3;
      if (valid != 0) code[offset] = 3;
    } else if (m_dev_word_size == 2) {
      code[0] = 1;
      if (m_page_size == 256) code[5] = 1;
      if (valid != 0) {
        code[offset] = 1;
        // Mask settings 1 and 2 replace the default code 1 with 3 or 5, at the configured offset
        // and at position 0 alike. Another value keeps 1.
        if (masks == 1 || masks == 2) {
          const u16 v = masks == 1 ? 3 : 5;
          code[offset] = code[0] = v;
          if (m_page_size == 256) code[5] = v;
        }
      }
    } else {
      ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "device data width specified niether 16 nor 8!?");
    }
  }

  // Logical blocks from B on have no physical block: they are never programmed.
  const u32 n = NumBlocksProgGet();
  // Happens when the image is smaller than the device: with D = 1024, M = 20 and 1,000 image
  // blocks, B is 980 and n is 1,000, so 980 to 999 are dropped. A full-size image gives B = n and
  // nothing to drop.
  if (TableBase() < n) {
    for (u32 b = TableBase(); b < n; ++b) m_flash_api_p->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b, false);
    m_flash_api_p->BlockFlagsApply();
  }
}

u32 BBMgr_Motorola_NAND::NumBlocksProgGet() {
  const u32 limit = m_dev_blocks - m_blk_bad_max;
  return m_img_blocks < limit ? m_img_blocks : limit;
}

u32 BBMgr_Motorola_NAND::TableBlock(int s, u32 t) const {
  u32 found = 0;
  for (u32 b = m_dev_blocks; b-- > 0;) {
    // found advances only on unlisted blocks. If 1023 is the last block and is listed, t = 0
    // yields 1022 and t = 1 yields 1021, provided those are good.
    if (!Listed(s, b) && found++ == t) return b;
  }
  return 0xFFFFFFFF;
}

void BBMgr_Motorola_NAND::BlockNumTranslate(u32 logical, u32* phys) {
  const u32 B = TableBase();
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    // Adding on the left avoids subtracting from B. Logical B - 5 is t = 0, the highest good
    // block, and B - 1 is t = 4.
    if (logical + TABLE_BLOCKS < B) {
      phys[s] = ReplacementOr(s, logical, logical);
    } else if (logical < B) {
      phys[s] = TableBlock(s, logical - (B - TABLE_BLOCKS));
    } else {
      phys[s] = 0xFFFFFFFF;  // outside the program set
    }
  }
}

int BBMgr_Motorola_NAND::BadBlocksReadNotify() {
  const int r = BadBlockMgr::BadBlocksReadNotify();
  // A failed base check skips the tables and set changes, but the flags are still applied below.
  if (r == 0) {
    const u32 B = TableBase();
    for (u32 b = B - TABLE_BLOCKS; b < B; ++b) m_flash_api_p->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b, true);
    for (u32 b = m_dev_blocks - m_blk_bad_max; b < m_dev_blocks; ++b) {
      m_flash_api_p->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_ERASE, b, true);
      m_flash_api_p->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b, false);
    }
    MapTableGenerate();
  }
  m_flash_api_p->BlockFlagsApply();
  return r;
}

void BBMgr_Motorola_NAND::MapTableGenerate() {
  if (m_dev_blocks > 8192) ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "BBM table is larger than one block");
  const u32 P = PoolStart();
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    std::memset(m_pBBM[s], 0xFF, static_cast<std::size_t>(m_bbm_pages) * m_page_sz_bytes);
    std::memset(m_pBBT[s], 0xFF, static_cast<std::size_t>(m_bbt_pages) * m_page_sz_bytes);
    // Each listed block is marked bad in the BBT, those in the pool included. Only blocks below P
    // get a replacement, because the pool itself is not remapped. The list position j selects the
    // replacement, so two entries never share one.
    for (u32 j = 0; j < m_usBadBlkFound[s]; ++j) {
      BadBlkTable& e = m_pBadBlkTable[s][j];
      UPDATE_BBT(e.BadBlkNum, m_pBBT[s]);
      if (e.BadBlkNum >= P) continue;
      e.BadBlkAux = FindReplacement(e.BadBlkNum, static_cast<u16>(j), s);
      UPDATE_BBM(e.BadBlkNum, m_pBBM[s], e.BadBlkAux);
    }
  }
}

u32 BBMgr_Motorola_NAND::FindReplacement(u32 block, u16 index, int socket) {
  (void)block;
  u32 count = 0;
  for (u32 c = PoolStart(); c < m_dev_blocks; ++c) {
    // Returns the (index + 1)-th unlisted pool block. With the pool starting at 999 and 1000
    // listed, index 0 gives 999 and index 1 gives 1001.
    if (!Listed(socket, c) && ++count == static_cast<u32>(index) + 1) return c;
  }
  // The framework's limit leaves more good pool blocks than list entries.
  ExceptionThrow(ERR_ASSERT, __LINE__, SOURCE_FILE, "assert failed: replacement in the pool");
}

void BBMgr_Motorola_NAND::UPDATE_BBT(u32 block, uchar* table) {
  const u32 main = m_mainarea_sz_bytes;
  const u32 page = block / (4 * main);
  if (page >= m_bbt_pages) ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "Bad BBT table");
  // Pages are stored with their spare area, so the stride is the full page size although entries
  // fill main bytes only.
  uchar* p = table + static_cast<std::size_t>(page) * m_page_sz_bytes;
  const u32 byte = (block / 4) % main;
  if (m_dev_word_size == 2) {
    // The big-endian word of eight blocks: block b mod 8 at bits 2 (b mod 8).
    const u32 bit = 2 * (block % 8);
    // Block 13 has byte 3 and bit 10, so it clears bits 2 and 3 of p[2], the high byte of its
    // word. On an 8-bit bus it clears the same bits of p[3]. Marking a block twice changes
    // nothing.
    const u32 at = 2 * (byte / 2) + (bit < 8 ? 1 : 0);
    p[at] = static_cast<uchar>(p[at] & ~(3u << (bit % 8)));
  } else {
    p[byte] = static_cast<uchar>(p[byte] & ~(3u << (2 * (block % 4))));
  }
}

void BBMgr_Motorola_NAND::UPDATE_BBM(u32 block, uchar* table, u32 replacement) {
  const u32 main = m_mainarea_sz_bytes;
  const u32 page = block / (main / 2);
  if (page >= m_bbm_pages) ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "Bad BBM table");
  uchar* p = table + static_cast<std::size_t>(page) * m_page_sz_bytes + (2 * block) % main;
  // The entry is relative to the pool, so the replacement must not lie below PoolStart. For block
  // 1500 and 2,048 main bytes the entry is at byte 952 of page 1; pool index 3 is stored as 03 00,
  // or 00 03 on a 16-bit bus.
  const u32 v = replacement - PoolStart();
  if (m_dev_word_size == 2) {
    p[0] = static_cast<uchar>(v >> 8);
    p[1] = static_cast<uchar>(v);
  } else {
    p[0] = static_cast<uchar>(v);
    p[1] = static_cast<uchar>(v >> 8);
  }
}

void BBMgr_Motorola_NAND::InsertTableMarker(u32 logical, uchar* page) {
  const u32 B = TableBase();
  const char* marker = logical == B - 1   ? BBM1_MARKER
                       : logical == B - 2 ? BBM0_MARKER
                       : logical == B - 3 ? BBT1_MARKER
                       : logical == B - 4 ? BBT0_MARKER
                                          : NFI_MARKER;
  page[m_mainarea_sz_bytes + 1] = 0x00;
  // The copy length of four leaves out the string's terminating zero.
  std::memcpy(page + m_page_sz_bytes - m_marker_len, marker, m_marker_len);
}

void BBMgr_Motorola_NAND::SetPageCodes(uchar* page) const {
  uchar* spare = page + m_mainarea_sz_bytes;
  const u32 sectors = m_mainarea_sz_bytes / 512;
  // Codes that would run past the spare area are not written; a 16-byte spare area gets none,
  // since they start at byte 40.
  auto fits = [&](u32 end) { return end <= m_spare_sz_bytes; };
  if (m_dev_word_size == 2) {
    for (u32 m = 0; 2 * m < sectors; ++m) {
      uchar c[3];
      uchar d[3] = {0, 0, 0};
      ECC_Hamming_3BYTE(page + 1024 * m, c, 2);
      if (2 * m + 1 < sectors) ECC_Hamming_3BYTE(page + 1024 * m + 512, d, 2);
      if (!fits(CODE_OFFSET + 6 * m + 6)) break;
      // This is the sequence c[0] c[1] c[2] d[0] d[1] d[2] with the bytes of each pair swapped for
      // the 16-bit bus. A missing second sector contributes zeros.
      const uchar out[6] = {c[1], c[0], d[0], c[2], d[2], d[1]};
      std::memcpy(spare + CODE_OFFSET + 6 * m, out, 6);
    }
  } else {
    for (u32 k = 0; k < sectors && fits(CODE_OFFSET + 3 * k + 3); ++k) {
      ECC_Hamming_3BYTE(page + 512 * k, spare + CODE_OFFSET + 3 * k, 1);
    }
  }
}

int BBMgr_Motorola_NAND::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) {
  const u32 B = TableBase();
  if (block + TABLE_BLOCKS < B || block >= B) return BadBlockMgr::PageDataGet(block, page, mode, data, info);
  if (page >= m_pages_per_blk) ExceptionThrow(ERR_RANGE, __LINE__, SOURCE_FILE, nullptr);
  mode = DATA_MODE_PER_SOCKET;
  // With B = 980, blocks 975 to 977 serve the BBT and 978 and 979 the BBM.
  const bool bbm = block >= B - 2;
  const u32 pages = bbm ? m_bbm_pages : m_bbt_pages;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    if (page >= pages) {
      data[s] = m_pBlankPage;
      continue;
    }
    uchar* p = (bbm ? m_pBBM[s] : m_pBBT[s]) + static_cast<std::size_t>(page) * m_page_sz_bytes;
    // The codes cover main bytes only, so recomputing them on a repeated request gives the same
    // result.
    SetPageCodes(p);
    // Blocks of one table share its buffer, so page 0 is re-marked on each request. The returned
    // data carries this block's marker only until page 0 of a sibling block is requested. The
    // marker goes in after the codes and would win any overlap.
    if (page == 0) InsertTableMarker(block, p);
    data[s] = p;
  }
  return 0;
}

void BBMgr_Motorola_NAND::ECC_Hamming_3BYTE(const uchar* data, uchar* out, uchar width) {
  out[0] = out[1] = out[2] = 0;
  for (u32 i = 0; i < 512; ++i) {
    // Width 2 reads the bytes of each pair in swapped order without touching the data.
    const u32 v = data[width == 2 ? (i ^ 1) : i];
    for (u32 b = 0; b < 8; ++b) {
      if (!((v >> b) & 1)) continue;
      const u32 A = 8 * i + b;
      out[0] ^= static_cast<uchar>(~A);
      out[1] ^= static_cast<uchar>(A);
      // Byte 256, bit 1 gives A = 0x801 and contributes FE 01 87. A sector of all 0xFF cancels out
      // and yields 00 00 00, as does one of all zeros.
      out[2] ^= static_cast<uchar>(((A >> 8) & 0xF) << 4 | (~(A >> 8) & 0xF));
    }
  }
}

BBMgr_Motorola_NAND::~BBMgr_Motorola_NAND() {
  delete[] m_pBlankPage;
  m_pBlankPage = nullptr;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    delete[] m_pBBT[s];
    delete[] m_pBBM[s];
    m_pBBT[s] = m_pBBM[s] = nullptr;
  }
  // The mark array came from MemBufGet, not from new[], so it is handed back through the API
  // rather than deleted.
  GiveHostBuffer(m_flash_api_p, m_pSpecialBBmark);
}

BB_SCHEME_REGISTER(BBMgr_Motorola_NAND, 174, "Motorola NAND", BBMgr_Motorola_NAND::SOURCE_FILE);
