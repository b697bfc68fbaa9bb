// The FlashFX 3.0 block-map family (schemes 76, 141, 142, 210, 212): the user
// block area from block 0 programmed in place, a reserved block area (RBA) at
// the device top from which bad user blocks get replacements, and two copies
// of the block-map page (BMP) in page 0 of two adjacent RBA blocks, programmed
// as the two logical blocks after the user data. The layout, the page builder,
// the parity bit, the map walk and the page hand-over live here once; each
// scheme adds how it chooses its map and what its BMP spare area carries.
//
// Block-map page (little-endian fields; on a 16-bit bus every byte pair of
// the page buffer exchanged):
//   0..7     DB C0 95 77 7A 5C F7 2C
//   8..11    RBA start with odd parity in bit 31    16..19 the same
//   12..13   block-size code, odd parity in bit 15  20..21 the same
//   14..15   copy flag 00 00 / FF FF
//   22..23   page-size class 512 or 2048
//   24..25   FF FF
//   26..27   RBA block count, odd parity in bit 15  28..29 the same
//   30..31   FF FF
//   32..M-1  map words: word k describes block D - 1 - k
//   M..      spare area, 0xFF unless the scheme writes codes there
#pragma once

#include "bbm/BadBlockMgr.h"

namespace flashfx {

// Map words.
constexpr u32 kFree = 0xFFFFFFFFu;
constexpr u32 kRbaBad = 0x7FFFFFFEu;
constexpr u32 kBmpPair = 0x7FFFFFFFu;
constexpr u32 kReplaces = 0x80000000u;

// Texts of the family.
extern const char* const kReserveTooSmallFormat;  // "Reserved block array too small, need:%d blocks on DUT%d \n"
extern const char* const kMapTooSmallFormat;      // "Map table is too small for %d blocks on DUT%d \n"

// The odd-parity bit of a field: set when the other bits hold an even number
// of ones (type 1); other types give even parity.
u32 WithParity(u32 field, int type, int bit);

// The header fields of a block-map page.
struct BmpHeader {
  u32 rba_start;   // stored with its parity bit
  u16 block_code;  // stored with its parity bit
  u16 rba_count;   // stored with its parity bit
};

// Writes one BMP copy into `page` (`pageBytes`, main and spare): header,
// `words` map words (at most (mainBytes - 32) / 4 are written), 0xFF spare.
// `wordSize` 2 exchanges every byte pair of the page.
void BuildBmpPage(u8* page, u32 pageBytes, u32 mainBytes, const BmpHeader& h, const u32* map, u32 words, int copy,
                  u32 wordSize);

// The map walk from the device top (schemes 141 and 142): bad top blocks, the
// BMP pair below them, then replacements one after another below the pair.
// Entries below `skipBelow` are passed over (141's boot images); a replaced
// block's word is `wordOf(block)`. Answers false, with the map and
// replacements cut short, when the pair or a replacement would fall below
// D - R; else true and `*pairLow` = the block of BMP copy 0.
struct WalkParams {
  u32 dev_blocks;  // D
  u32 reserve;     // R
  u32 skip_below;  // entries below this block get no replacement
  u32 (*word_of)(u32 block, u32 skipBelow);
};
bool TopWalk(const WalkParams& p, BadBlockMgr::BadBlkTable* list, u32 n, u32* map, u32 mapWords, u32* pairLow);

}  // namespace flashfx

// The shared part of the family's schemes (not registered).
class FlashFxBmpMgr : public BadBlockMgr {
 public:
  FlashFxBmpMgr(const BB_SCHEME_PARAMS& p, const char* sourceFile);

  // Layout, buffers, checks and the BMP pair in the program set (steps shared
  // by every member); the special BB mark array and the size line when
  // `markAndSizeLine`.
  void InitializeLayout(bool markAndSizeLine);
  // BMP copies L and L + 1 at the socket's pair; other blocks in place or at
  // their replacement.
  void BlockNumTranslate(u32 logical, u32* phys) override;
  u32 NumBlocksProgGet() override { return m_usUBABlkAmount + 2; }
  u32 NumBlocksReadGet() override { return m_usUBABlkAmount; }
  u32 NumWordsProgPerPageGet(u32 block, u32 page) override;
  u32 NumWordsReadPerPageGet(u32 block, u32 page) override;
  // Image pages below L; page 0 of a BMP block the socket's copy, its other
  // pages the shared 0xFF page.
  int PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) override;
  // The framework checks, then BMPBufferGenerate.
  int BadBlocksReadNotify() override;
  void NewImageDataNotify() override {}
  int HasSpecialBBmark() override { return m_dev_word_size == 2; }
  u16* GetSpecialBBmark() override { return m_pSpecialBBmark; }
  ~FlashFxBmpMgr() override;
  // Builds the replacements and both BMP copies of every socket; 1 when a
  // failed socket left none remaining.
  virtual int BMPBufferGenerate() = 0;

  // Main bytes per page.
  u32 MainBytes() const { return m_mainarea_sz_bytes; }
  // Map words of one page: (M - 32) / 4.
  u32 MapWords() const { return (m_mainarea_sz_bytes - 32) / 4; }
  // The header of the log2 block-size code and the RBA fields.
  flashfx::BmpHeader Header() const;
  // Fills socket s's two copies with 0x50 + 2s + c.
  void PrefillCopies(int s);
  // Posts the text and fails socket s once; false (and m_refused) when no
  // socket remains.
  bool FailOnce(int s, const char* text);
  // The two limit checks of a socket with n bad blocks (reserve and map size).
  void LimitChecks(int s, u32 n);
  // One socket of a walking member's BMPBufferGenerate before its pages are
  // built: copies prefilled, `map` (`words`) cleared, the walk (failing the
  // socket when it leaves the RBA) and the limit checks.
  void WalkSocket(int s, const flashfx::WalkParams& walk, u32* map, u32 words);

  // ---- members
  u32 m_usRBAStartNo = 0;
  u32 m_usRBABlkAmount = 0;
  u32 m_usUBAStartNo = 0;
  u32 m_usUBABlkAmount = 0;
  u32 m_BMPBufSize = 0;
  uchar* m_pBMPBuf[4][2] = {};
  uchar* m_pBlankPage = nullptr;
  u16* m_pSpecialBBmark = nullptr;
  u32 m_BMPPhyBlk[4] = {};
  // Sockets failed at the last BadBlocksReadNotify: no replacements.
  u8 m_failed = 0;
  // The host answered that no socket remains.
  bool m_refused = false;
  const char* m_source_file;

 private:
  void FreePages();
};
