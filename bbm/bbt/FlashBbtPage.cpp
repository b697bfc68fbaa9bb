/*
 * Builds, checks and reads the 2,112-byte bad-block table page. A build lays down an erased page
 * with its pattern, clears a bit pair for each bad block, swaps byte pairs for a 16-bit bus and
 * computes the parity last, because the parity covers the swapped bytes. Builder and reader share
 * one offset function, so an entry is looked up where the same variant wrote it. Reading expects
 * the bytes already swapped back and only adds bad marks to the caller's array.
 */
#include "bbm/bbt/FlashBbtPage.h"

#include <cstring>

#include "bbm/EccGen.h"
#include "bbm/bbt/ImxNfcRs.h"
#include "frame/LM_Phapi.h"

namespace {

constexpr const char* kSourceFile = "bbm/bbt/FlashBbtPage.cpp";
constexpr uchar kPatternMain[4] = {'B', 'b', 't', '0'};
constexpr uchar kPatternMirror[4] = {'1', 't', 'b', 'B'};
constexpr uchar kVersion = 0x01;
// Chunk 0 parity of an erased chunk 0 that carries only the pattern.
constexpr uchar kParityMain[9] = {0xC8, 0x7C, 0xA1, 0xAC, 0xF5, 0xD9, 0x62, 0xB7, 0xEB};
constexpr uchar kParityMirror[9] = {0xC8, 0x2B, 0x8B, 0xC6, 0x30, 0x9A, 0xEB, 0x9B, 0x35};
// Table bytes per chunk and the largest table byte index of a page.
constexpr u32 kChunkTableBytes = 512;
constexpr u32 kMaxTableBytes = 4 * kChunkTableBytes;

// Turns a table byte index into a page offset by stepping over spare areas. Index 1024 becomes
// 1056 with RS_ALL_CHUNKS, two gaps of 16 further on; RS_CHUNK0 steps over one gap only.
u32 table_byte_offset(u32 j, FlashBbtParity variant) {
  switch (variant) {
    case FlashBbtParity::RS_ALL_CHUNKS: return j + 16 * (j / kChunkTableBytes);
    case FlashBbtParity::RS_CHUNK0: return j + (j >= kChunkTableBytes ? 16 : 0);
    case FlashBbtParity::HAMMING_3_2: break;
  }
  return j;
}

// Four blocks share a table byte, so the limits are 8,192, 4,096 and 2,048 blocks.
u32 block_capacity(FlashBbtParity variant) {
  switch (variant) {
    case FlashBbtParity::RS_ALL_CHUNKS: return 4 * 4 * kChunkTableBytes;
    case FlashBbtParity::RS_CHUNK0: return 2 * 4 * kChunkTableBytes;
    case FlashBbtParity::HAMMING_3_2: break;
  }
  return 4 * kChunkTableBytes;
}

void store_rs_parity(uchar* page, u32 chunk) {
  const u32 off = chunk * IMX_NFC_CHUNK_BYTES;
  ImxNfcRsParity(page, off, page + off + IMX_NFC_COVERED_BYTES);
}

}  // namespace

u32 FlashBbtEntryOffset(u32 block, FlashBbtParity variant) { return table_byte_offset(block / 4, variant); }

void FlashBbtPageInit(uchar* page, FlashBbtCopy copy, FlashBbtParity variant) {
  std::memset(page, 0xFF, FLASH_BBT_PAGE_BYTES);
  const bool main = copy == FlashBbtCopy::MAIN;
  std::memcpy(page + FLASH_BBT_PATTERN_OFFSET, main ? kPatternMain : kPatternMirror, 4);
  page[FLASH_BBT_PATTERN_OFFSET + 4] = kVersion;
  if (variant != FlashBbtParity::HAMMING_3_2) {
    std::memcpy(page + IMX_NFC_COVERED_BYTES, main ? kParityMain : kParityMirror, IMX_NFC_PARITY_BYTES);
  }
}

int FlashBbtSelfTest(const uchar* page, uchar* computed) {
  ImxNfcRsParity(page, 0, computed);
  for (u32 i = 0; i < IMX_NFC_PARITY_BYTES; ++i) {
    if (computed[i] != page[IMX_NFC_COVERED_BYTES + i]) return static_cast<int>(i);
  }
  return -1;
}

namespace {

// Answers false after raising the error, so the callers stop before they touch the page even if
// ExceptionThrow returns.
bool check_geometry(u32 dev_blocks, u8 bus_width, FlashBbtParity variant) {
  if (dev_blocks > block_capacity(variant)) {
    LM_Phapi::ExceptionThrow(ERR_ASSERT, __LINE__, kSourceFile, "assert failed: dev_blocks fit the table page");
    return false;
  }
  if (bus_width != 8 && bus_width != 16) {
    LM_Phapi::ExceptionThrow(ERR_ASSERT, __LINE__, kSourceFile, "assert failed: bus width 8 or 16");
    return false;
  }
  return true;
}

// Clears the entries of the blocks that for_each_bad names, swaps a 16-bit
// page and writes the variant's parity.
template <typename ForEachBad>
void fill(uchar* page, u32 dev_blocks, u8 bus_width, FlashBbtParity variant, ForEachBad for_each_bad,
          FlashBbtSwap swap = FlashBbtSwap::WHOLE_PAGE) {
  // Block 5 lies in table byte 1, bits 2-3, so 0xFF becomes 0xF3. The AND makes a block that is
  // listed twice harmless.
  for_each_bad([&](u32 b) { page[FlashBbtEntryOffset(b, variant)] &= static_cast<uchar>(~(3u << (2 * (b % 4)))); });
  // A 16-bit bus swaps the whole page before any parity is computed; the
  // parity is stored as computed.
  if (bus_width == 16) {
    const bool whole = swap == FlashBbtSwap::WHOLE_PAGE;
    for (u32 i = whole ? 0 : FLASH_BBT_PATTERN_OFFSET; i < (whole ? FLASH_BBT_PAGE_BYTES : FLASH_BBT_PATTERN_OFFSET + 6);
         i += 2) {
      const uchar t = page[i];
      page[i] = page[i + 1];
      page[i + 1] = t;
    }
  }
  switch (variant) {
    case FlashBbtParity::RS_ALL_CHUNKS:
      for (u32 c = 0; c < 4; ++c) store_rs_parity(page, c);
      break;
    // Block 2,048 has table byte 512, which lands on page offset 528, the first byte of chunk 1.
    // With 2,048 blocks or fewer that chunk stays erased and gets no parity.
    case FlashBbtParity::RS_CHUNK0:
      store_rs_parity(page, 0);
      // Entries from block 2,048 on lie in chunk 1.
      if (dev_blocks > 4 * kChunkTableBytes) store_rs_parity(page, 1);
      break;
    case FlashBbtParity::HAMMING_3_2: {
      const u32 code24 = make_ecc_512byte(page);
      const u16 code10 = make_ecc_3byte(page + FLASH_BBT_PATTERN_OFFSET);
      page[518] = static_cast<uchar>(code24);
      page[519] = static_cast<uchar>(code24 >> 8);
      page[520] = static_cast<uchar>(code24 >> 16);
      page[521] = static_cast<uchar>(code10);
      page[522] = static_cast<uchar>(code10 >> 8);
      break;
    }
  }
}

}  // namespace

// An empty list is valid, and then `bad` is not read: the page is still swapped and given its
// parity. Call it once per page, since a second WHOLE_PAGE call on a 16-bit bus would swap the
// bytes back.
void FlashBbtPageFill(uchar* page, const u32* bad, u32 count, u32 dev_blocks, u8 bus_width,
                      FlashBbtParity variant, FlashBbtSwap swap) {
  if (!check_geometry(dev_blocks, bus_width, variant)) return;
  // The whole list is tested before the first entry is cleared; otherwise a rejected list would
  // leave a half-changed page.
  for (u32 i = 0; i < count; ++i) {
    if (bad[i] >= dev_blocks) {
      LM_Phapi::ExceptionThrow(ERR_ASSERT, __LINE__, kSourceFile, "assert failed: bad block < dev_blocks");
      return;
    }
  }
  fill(
      page, dev_blocks, bus_width, variant,
      [&](auto clear) {
        for (u32 i = 0; i < count; ++i) clear(bad[i]);
      },
      swap);
}

void FlashBbtPageBuild(uchar* page, FlashBbtCopy copy, const u8* bb_info, u32 dev_blocks, int socket,
                       u8 bus_width, FlashBbtParity variant) {
  if (socket < 0 || socket >= MAX_SOCKET_NUM) {
    LM_Phapi::ExceptionThrow(ERR_ASSERT, __LINE__, kSourceFile, "assert failed: socket < MAX_SOCKET_NUM");
    return;
  }
  if (!check_geometry(dev_blocks, bus_width, variant)) return;
  FlashBbtPageInit(page, copy, variant);
  fill(page, dev_blocks, bus_width, variant, [&](auto clear) {
    for (u32 b = 0; b < dev_blocks; ++b) {
      if (bb_info[b] & (1u << socket)) clear(b);
    }
  });
}

bool FlashBbtPageRead(const uchar* page, u32 main_bytes, u32 dev_blocks, int socket, FlashBbtParity variant,
                      u8* bb_info, bool accept_mirror) {
  const uchar* spare = page + FLASH_BBT_PATTERN_OFFSET;
  const bool pattern = std::memcmp(spare, kPatternMain, 4) == 0 ||
                       (accept_mirror && std::memcmp(spare, kPatternMirror, 4) == 0);
  // Refused before bb_info is touched, so a page that is no table leaves no marks.
  if (!pattern || spare[4] != kVersion || spare[5] != 0xFF) return false;
  if (socket < 0 || socket >= MAX_SOCKET_NUM) return false;
  const u8 bit = static_cast<u8>(1u << socket);
  // Eight bits per table byte against two per block: 2,048 blocks need bytes 0 to 511.
  for (u32 j = 0; j < main_bytes && j < kMaxTableBytes && 8 * j < 2 * dev_blocks; ++j) {
    const uchar v = page[table_byte_offset(j, variant)];
    if (v == 0xFF) continue;
    for (u32 pair = 0; pair < 4; ++pair) {
      // Byte 1, pair 1 is block 5. Only 00 marks it bad; 01 and 10 count as good. The range test
      // matters when the block count is no multiple of four.
      const u32 block = 4 * j + pair;
      if (block < dev_blocks && ((v >> (2 * pair)) & 3u) == 0) bb_info[block] |= bit;
    }
  }
  return true;
}
