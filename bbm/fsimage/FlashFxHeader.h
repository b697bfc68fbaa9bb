// The FlashFX 3.3 bad-block-manager header family (schemes 206, 208, 263):
// the image programmed in place, the top R blocks kept out of the program set
// except the header's logical block, a header block and a next header block
// searched from the top of each socket, bad blocks below the reserved area
// replaced downward from the top past them, and the "dBBM5.00" header with
// its CRC-32 written into the header block's first pages. The members differ
// in the default reserve, the header's logical block, the search order and
// what the header pages carry in their spare area.
//
// Header (little-endian; on a 16-bit bus every byte pair exchanged):
//   0..7   "dBBM5.00"            8..11  serial number       12..15 12
//   16..17 pages per block       18     log2 of main bytes  19     0
//   20..21 R + 2                 22..23 0                   24..27 D - (R + 2)
//   28..31 R + 2                 32..35 1                   36..38 next header block
//   39..43 0                     44..47 CRC-32 (computed with these bytes 0)
//   44 + 4k, k = 1..R + 2: slot of block D - k: FFFFFFFF free, the block it
//   replaces, its own number when bad, its own number | 0x10000000 for the
//   two header blocks.
#pragma once

#include "bbm/BadBlockMgr.h"

namespace flashfx {

// IEEE 802.3 CRC-32 (reflected 0xEDB88320, initial and final complement).
u32 HeaderCrc32(const u8* data, u32 length);

// The 24-bit software Hamming code of `count` bytes (512 in every use).
u32 NANDCalcSwEcc(const uchar* data, u32 count);
// The stored group of a 512-byte chunk: the complement of the code's three
// low bytes, lowest first.
void SwEccGroup(const uchar* chunk, uchar* out);

}  // namespace flashfx

// The shared part of the family's schemes (not registered).
class FlashFxHeaderMgr : public BadBlockMgr {
 public:
  struct Variant {
    const char* source_file;
    u32 reserve_per_1024;  // default R = D x this / 1024
    u32 header_back;       // the header's logical block is I - this
    bool header_first;     // the header block is searched first, from the top
  };

  FlashFxHeaderMgr(const BB_SCHEME_PARAMS& p, const Variant& v);

  // Reserve, serial number, the framework's initialisation, the host buffers
  // (kept across calls, larger ones taken when the header grows; none
  // raises 553 "NO enough memory gotten\n"), the notes and the program set.
  void Initialize() override;
  // Blocks in place or at their replacement; the header's logical block on
  // each socket's header block.
  void BlockNumTranslate(u32 logical, u32* phys) override;
  u32 NumBlocksProgGet() override { return m_img_blocks; }
  u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
  // The image page; the header pages per socket with their main area from the
  // header and the member's spare bytes.
  int PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) override;
  // The framework checks, the header blocks and replacements per socket, then
  // BMPBufferGenerate.
  int BadBlocksReadNotify() override;
  void NewImageDataNotify() override {}
  ~FlashFxHeaderMgr() override;
  // Builds every socket's header; answers 0.
  virtual int BMPBufferGenerate();

  // The header's logical block.
  u32 HeaderLogical() const { return m_img_blocks - m_variant.header_back; }
  // Main bytes per page.
  u32 MainBytes() const { return m_mainarea_sz_bytes; }

  u32 m_HeaderSize = 0;
  uchar* m_pHeaderBuf[4] = {};
  uchar* m_pHeaderPage[4] = {};
  u32 m_ReservedAreaBlocks = 0;
  u32 m_SerialNumber = 0;
  u32 m_HeaderPhyBlock[4];
  u32 m_HeaderPhyBlockNext[4];
  // Sockets failed at the last BadBlocksReadNotify: no replacements.
  u8 m_failed = 0;

 protected:
  // Writes the member's spare bytes into a header page (buffer order); none
  // by default.
  virtual void HeaderSpare(uchar* page);

  const Variant& m_variant;

 private:
  // The highest unlisted block from `start` down by the walks over socket s's
  // list; false when a walk lowered it to the boundary (`inclusive`) or below.
  bool SearchDown(int s, u32 start, bool inclusive, u32* found) const;
  // Replacements of socket s's entries at or below D - R; false when one
  // would fall below D - R.
  bool Replace(int s);
  u32 m_buf_bytes = 0;
};
