// Shared pieces of the whole-device skip schemes. Most of them are the skip
// rule of scheme 1 with one or two decisions changed; the rule, the block
// counts and the common variants live here once, and each scheme's file holds
// only what makes it different (its data, texts and the overrides that differ).
#pragma once

#include <cstddef>

#include "bbm/BBMgr_Skip.h"
#include "bbm/BadBlockMgr.h"

namespace skip_family {

// The operator's socket number of socket index s.
constexpr int Shown(int s) { return 4 - s; }

// Posts `text` to the event log, then fails socket index s through the host
// (MisCompare(READ, 1 << s, 0, expected)). Answers true while sockets remain.
bool FailSocket(FlashProgAPI* api, int s, const char* text, u16 expected = 1);

// True when the host still has socket index s enabled.
bool SocketEnabled(FlashProgAPI* api, int s);

// `bytes` bytes of host memory; a null answer raises 553 at `line` of `file`.
void* TakeHostBuffer(const BadBlockMgr& m, u32 bytes, u16 line, const char* file);

// A special bad-block mark array of `entries` codes, all 0 (position skipped),
// from host memory; a null answer raises 553.
u16* TakeMarkArray(const BadBlockMgr& m, u32 entries, u16 line, const char* file);

// Gives host memory back (null is ignored) and clears the pointer.
template <class T>
void GiveHostBuffer(FlashProgAPI* api, T*& p) {
  if (p && api) api->MemBufFree(p);
  p = nullptr;
}

// Big- and little-endian stores into a page buffer.
inline void PutBe32(u8* p, u32 v) {
  p[0] = static_cast<u8>(v >> 24);
  p[1] = static_cast<u8>(v >> 16);
  p[2] = static_cast<u8>(v >> 8);
  p[3] = static_cast<u8>(v);
}
inline void PutLe32(u8* p, u32 v) {
  p[0] = static_cast<u8>(v);
  p[1] = static_cast<u8>(v >> 8);
  p[2] = static_cast<u8>(v >> 16);
  p[3] = static_cast<u8>(v >> 24);
}
inline u32 GetBe32(const u8* p) {
  return static_cast<u32>(p[0]) << 24 | static_cast<u32>(p[1]) << 16 | static_cast<u32>(p[2]) << 8 | p[3];
}
inline u32 GetLe32(const u8* p) {
  return static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
         static_cast<u32>(p[3]) << 24;
}

// The physical block of the t-th block from the top (t = D - 1 the highest)
// on socket s: t pushed downwards past the socket's stored bad blocks, so
// D - 1 lands on the highest good block, D - 2 on the next lower one.
u32 DownwardSkip(const BadBlockMgr& m, int s, u32 t);

// Text and message of a socket whose good blocks cannot hold the logical range.
extern const char* const kReserveText;  // "To many bad blocks on Skt%d, need:%d blocks"
// A list or table that cannot fit its page with the scheme's bad-block capacity.
extern const char* const kListTooLongText;
// Host memory refused.
extern const char* const kNoHostMemoryText;

}  // namespace skip_family

// ---- skip rule computed in the class itself ---------------------------------

// A skip scheme derived from the base class directly that computes scheme 1's
// rule itself (no translation slot of its own): logical block l of each socket
// on that socket's l-th good block, min(image, device - reserve) blocks.
class SkipBase : public BadBlockMgr {
 public:
  SkipBase(const BB_SCHEME_PARAMS& p, u32 markOffset, const char* sourceFile);

  // The skip rule from block 0; a result past the device end on any socket,
  // active or not, raises error 40.
  void BlockNumTranslate(u32 logical, u32* phys) override;
  // min(m_img_blocks, m_dev_blocks - m_blk_bad_max), unsigned.
  u32 NumBlocksProgGet() override;
  // The scheme's NumBlocksProgGet.
  u32 NumBlocksReadGet() override;

  // The source file name this scheme's errors carry.
  const char* m_source_file;

 protected:
  // phys[s] = `value` pushed past socket s's bad blocks from `lower` on; error
  // 40 when a result reaches the device end.
  void SkipAll(u32 value, u32* phys, u32 lower);
};

// As SkipBase, with the translation in its own slot after the destructor, as
// scheme 1 has it: BlockNumTranslate(l, phys) is BlockNumTranslate(l, phys, 0).
class SkipCopyBase : public SkipBase {
 public:
  using SkipBase::SkipBase;
  void BlockNumTranslate(u32 logical, u32* phys) override;
  // Slot 43: the skip rule from `start` (SkipAll).
  virtual void BlockNumTranslate(u32 logical, u32* phys, u32 start);
};

// ---- scheme 1 with a checked reserve -----------------------------------------

// Scheme 1 for schemes whose logical range needs one good block more than a
// socket with exactly the reserve of bad blocks has (a table block, one block
// more). Such a socket is failed alone at power-up, as the base checks fail a
// socket, instead of stopping the whole job with error 40 at its last block.
class ReserveCheckedSkip : public BBMgr_Skip {
 public:
  ReserveCheckedSkip(const BB_SCHEME_PARAMS& p, const char* sourceFile);

  using BBMgr_Skip::BlockNumTranslate;
  // The skip rule; a result past the device end raises error 40, except on a
  // socket failed by FailSocketsReaching, which gets the last block instead.
  void BlockNumTranslate(u32 logical, u32* phys, u32 start) override;

  const char* m_source_file;
  // Sockets whose good blocks cannot hold the logical range.
  u8 m_unfit = 0;

 protected:
  // Sockets on which `value` skipped from block 0 reaches `limit`: marked
  // unfit; the enabled ones are failed with the reserve text. Answers 1 when
  // no socket remains, else 0.
  int FailSocketsReaching(u32 value, u32 limit);
};

// ---- image block 0 pinned to physical block 0 --------------------------------

// Scheme 1 with logical block 0 on physical block 0 of every socket, bad or not.
class PinnedBlock0Skip : public BBMgr_Skip {
 public:
  using BBMgr_Skip::BBMgr_Skip;
  using BBMgr_Skip::BlockNumTranslate;
  void BlockNumTranslate(u32 logical, u32* phys, u32 start) override;
};

// ---- fixed pages of image block 0 left unprogrammed --------------------------

// The skip rule; PageDataGet hands out no data for the listed pages of image
// block 0, so the engine leaves them erased on every socket.
class FixedPageSkip : public SkipCopyBase {
 public:
  FixedPageSkip(const BB_SCHEME_PARAMS& p, const char* sourceFile, const u32* pages, u32 count);
  int PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data,
                  ImagePageInfo& info) override;

 private:
  const u32* m_skip_pages;
  u32 m_skip_count;
};

// ---- zones of 1,024 blocks with 1,000 logical blocks ---------------------------

// Zoned skipping: zone z holds physical blocks 1,024 z to 1,024 z + 1,023 and
// 1,000 logical blocks (zone 0 `zone0Extra` more); a bad block moves the
// following logical blocks of its own zone only.
class ZonedSkip : public BadBlockMgr {
 public:
  static constexpr u32 ZONE_BLOCKS = 1024;
  static constexpr u32 ZONE_LOGICAL = 1000;
  static constexpr u32 ZONE_SPARE = ZONE_BLOCKS - ZONE_LOGICAL;

  ZonedSkip(const BB_SCHEME_PARAMS& p, u32 zone0Extra, const char* sourceFile);

  // 553 on a device without a whole zone, then the base Initialize.
  void Initialize() override;
  // The skip rule inside the block's zone (lower bound 1,024 z); error 40 past
  // the device end on any socket not failed for its zones.
  void BlockNumTranslate(u32 logical, u32* phys) override;
  // min(m_img_blocks, m_dev_blocks - 24 zones + zone0Extra).
  u32 NumBlocksProgGet() override;
  u32 NumBlocksReadGet() override;

  // Zone of logical block l and its first candidate physical block.
  u32 ZoneOf(u32 logical) const;
  u32 FirstCandidate(u32 logical) const;
  // Stored bad blocks of socket s inside zone z.
  u32 BadInZone(int s, u32 zone) const;

  u16 m_num_zones = 0;
  const char* m_source_file;
  u32 m_zone0_extra;
  // Sockets failed for a zone that cannot hold its logical blocks.
  u8 m_unfit = 0;

 protected:
  static constexpr const char* kZoneText = "Too many bad blocks in DUT%d (Zone %d: %d blks)";
};
