// The flash bad-block table page ("Bbt0" main copy, "1tbB" mirror) that the
// GMPF-type schemes write into page 0 of their table blocks, per socket, and
// read back. The 2,048 + 64-byte page is handled as the NAND controller's
// four 528-byte chunks (512 data bytes, then 16 spare bytes). Block b has a
// 2-bit entry, 11 good and 00 bad; block 4j sits in bits 0-1 of table byte j.
#pragma once

#include "lmtypes.h"

constexpr u32 FLASH_BBT_PAGE_BYTES = 2112;
constexpr u32 FLASH_BBT_PATTERN_OFFSET = 512;

// Which copy a page is.
enum class FlashBbtCopy : u8 { MAIN, MIRROR };

// The parity variants of the family. They also fix where entries of blocks
// from 2,048 on lie.
enum class FlashBbtParity : u8 {
  // Reed-Solomon parity of all four chunks; entry bytes step over the spare
  // bytes of every earlier chunk (b / 4 + 16 * (b / 2,048)); up to 8,192 blocks.
  RS_ALL_CHUNKS,
  // Reed-Solomon parity of chunk 0 and, when it holds entries, chunk 1;
  // entries from block 2,048 on at b / 4 + 16; up to 4,096 blocks.
  RS_CHUNK0,
  // The i.MX 24-bit Hamming code of bytes 0-511 at 518-520 and the 10-bit
  // code of bytes 512-514 at 521-522 (least significant byte first);
  // entries at b / 4, chunk 0 only; up to 2,048 blocks.
  HAMMING_3_2,
};

// What a 16-bit bus swaps in pairs before the parity.
enum class FlashBbtSwap : u8 {
  WHOLE_PAGE,   // main and spare
  MARKER_ONLY,  // only the pattern, version and 0xFF at 512-517; entries stay
};

// Page offset of the table byte that holds block b's entry.
u32 FlashBbtEntryOffset(u32 block, FlashBbtParity variant);

// Steps 1 and 2 of a build: the whole page 0xFF, then the pattern, version
// 0x01 and 0xFF 0xFF at 512-518 and, for the Reed-Solomon forms, the nine
// constant parity bytes of an otherwise erased chunk 0 at 519-527.
void FlashBbtPageInit(uchar* page, FlashBbtCopy copy, FlashBbtParity variant);

// The self-test of an initialised Reed-Solomon page: computes chunk 0's
// parity into `computed` (9 bytes) and answers the first position where it
// differs from the stored bytes 519-527, or -1 when they agree.
int FlashBbtSelfTest(const uchar* page, uchar* computed);

// Steps 3 to 5: clears the entries of the `count` listed bad blocks, swaps
// byte pairs over the whole page on a 16-bit bus, then writes the variant's
// parity. A block at or beyond `dev_blocks`, more blocks than the variant
// holds, or a bus width other than 8 or 16 raise error 32 and leave the page
// as it was.
void FlashBbtPageFill(uchar* page, const u32* bad, u32 count, u32 dev_blocks, u8 bus_width,
                      FlashBbtParity variant, FlashBbtSwap swap = FlashBbtSwap::WHOLE_PAGE);

// Init and Fill for one socket from the per-block bad-block information (one
// mask byte per block, bit i = bad on socket index i).
void FlashBbtPageBuild(uchar* page, FlashBbtCopy copy, const u8* bb_info, u32 dev_blocks, int socket,
                       u8 bus_width, FlashBbtParity variant);

// Reads one table page back (as bytes, already swapped back on a 16-bit bus).
// The page is a table only if bytes 512-517 are "Bbt0", 0x01, 0xFF: a mirror
// page is not accepted. Then every entry with both bits 0 of a block below
// `dev_blocks` (and whose table byte lies below `main_bytes`) sets bit
// `socket` of bb_info[block]; each entry is read where `variant` writes it.
// Answers whether the page is a table. `accept_mirror`: a "1tbB" page is a
// table as well.
bool FlashBbtPageRead(const uchar* page, u32 main_bytes, u32 dev_blocks, int socket, FlashBbtParity variant,
                      u8* bb_info, bool accept_mirror = false);
