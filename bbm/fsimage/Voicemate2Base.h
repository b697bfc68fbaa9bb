// What schemes 51 and 65 ("Voicemate2") share: the management block (one page,
// page 0 of logical blocks 0 and 65, per socket), the 3-byte check word, the
// run search, the language regions and the address blocks staged in the
// host's work space and rewritten per socket. Each scheme adds its fixed
// entries, runs and translation.
//
// Management block: "Voicemate2" at 0; entry n (a big-endian byte address
// b x BM, BM = main bytes of a block) at 10 + 4n (n < 100), 128 + 4(n - 100)
// (n < 200); check words at 124 (over 0..127) and 252 (over 128..255), each
// computed with FF in its own place; the socket's bad blocks as addresses from
// 256 (200 at most); FF elsewhere. A language region at L holds two relocated
// pairs at L..L+3, skip areas at L+4..L+67 and L+68..L+397; image blocks L,
// L+1 and L+68 are address blocks whose check blocks are L+2, L+3 and L+69.
#pragma once

#include <array>
#include <vector>

#include "bbm/SkipFamily.h"

class Voicemate2Base : public BBMgr_Skip {
 public:
  static constexpr u32 REGION = 398;
  static constexpr u32 MAX_REGIONS = 5;
  static constexpr u32 LIST_ENTRIES = 200;
  static constexpr u32 EMPTY = 0xFFFFFFFFu;

  // One address block and its check block, with the block its words must
  // point into (fixed pairs), or none (language pairs: the translation).
  struct StagedPair {
    u32 address, check;
  };

  Voicemate2Base(const BB_SCHEME_PARAMS& p, const char* sourceFile, const char* dtorText);
  ~Voicemate2Base() override;

  // Page buffers, the scheme's features, the work space (refused when too
  // small), the staged image blocks, block 65 into the program set, the base
  // Initialize. Refused (553): a device the layout does not fit, addresses
  // beyond 32 bits, more than 200 allowed bad blocks or pages under 1,056 bytes.
  void Initialize() override;
  u32 NumBlocksProgGet() override { return m_dev_blocks; }
  u32 NumBlocksReadGet() override { return m_dev_blocks; }
  // Empty management blocks with the fixed entries; copies back to the image.
  void NewDevicesNotify() override;
  // The base checks, then every socket's management block and address copies,
  // and the blocks each socket gets no data for.
  int BadBlocksReadNotify() override;
  using BBMgr_Skip::BlockNumTranslate;
  void BlockNumTranslate(u32 logical, u32* out) override;
  int PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) override;

  // ---- shared pieces
  // The check word 00 C RH RL of `n` bytes.
  static u32 tools_calculate_ecc(const uchar* bytes, u32 n);
  static uchar SwapByte(uchar b);
  void Store_Address_Into_Managment_Block(int s, u32 entry, u32 block);
  void Store_ECC_Into_Managment_Block(int s, int half, u32 word);
  // The first run of `count` blocks good on socket s at or after `block`.
  u32 Assign_Dynamic_Region(int s, u32 block, u32 count) const;
  u32 Search_Valid_Block(int s, u32 block) const { return Assign_Dynamic_Region(s, block, 1); }
  // The skip translation of `logical` from `start` on socket s, then capped at
  // `cap`; never raises (a result past the device becomes the cap).
  u32 SkipCapped(int s, u32 logical, u32 start, u32 cap) const;

 protected:
  // ---- the scheme's differences
  // Reads its features (65: the language count); sets m_Regions and m_L.
  virtual void ReadLayout() = 0;
  // Smallest device the fixed layout fits.
  virtual u32 MinimumBlocks() const = 0;
  // Image slot of each staged block, in the order they are read; the copy
  // slot of socket s of the k-th staged block.
  virtual u32 Staged(u32 k, u32* block) const = 0;  // answers the image slot
  virtual u32 StagedCount() const = 0;
  virtual u32 CopySlot(u32 k, int s) const = 0;
  virtual u32 SlotCount() const = 0;
  // The fixed entries of an empty management block.
  virtual void FixedEntries(int s) = 0;
  // The entries of the first half (runs from 65 up), keeping the starts.
  virtual void FirstHalfEntries(int s) = 0;
  // The fixed address pairs and the block each must point into on socket s.
  virtual u32 FixedPairCount() const = 0;
  virtual StagedPair FixedPair(u32 i) const = 0;
  virtual u32 FixedTarget(u32 i, int s) const = 0;
  // The translation below the first language region; `handled` false leaves
  // it to the language rule (or the tail).
  virtual u32 TranslateFixed(int s, u32 l, bool& handled) const = 0;

  bool InList(int s, u32 block) const {
    for (u32 k = 0; k < m_usBadBlkFound[s]; ++k)
      if (m_pBadBlkTable[s][k].BadBlkNum == block) return true;
    return false;
  }
  // The language rule of region i for logical l.
  u32 LanguageBlock(int s, u32 i, u32 l) const;
  // Staged index of `block`, or -1.
  int StagedIndex(u32 block) const;
  u8* Slot(u32 j) const { return m_pWork + u64(j) * m_BlockBytes; }

  const char* m_SourceFile;
  const char* m_DtorText;
  u32 m_M = 0, m_S = 0, m_P = 0;
  u32 m_BlockBytes = 0;      // B: main + spare bytes of a block
  u32 m_BlockMainBytes = 0;  // BM
  u8* m_pWork = nullptr;
  u8* m_pPage[4] = {};
  u32 m_Regions = 0;
  u32 m_L[MAX_REGIONS] = {};
  u32 m_A[4][MAX_REGIONS] = {}, m_B[4][MAX_REGIONS] = {};

 private:
  // A region that overflows piles its last logical blocks on its cap block,
  // which may also be bad: per socket, the programmed logical blocks whose
  // physical block is bad there or already held by a lower programmed block.
  // They get no data on that socket, so every block holds one image block.
  void MarkUnplaced();
  std::vector<bool> m_Unplaced[4];
  void RewriteBlock(u32 address, u32 check, const std::array<u32, 4>* target);
};
