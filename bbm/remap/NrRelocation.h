// The NR relocation family: schemes that program the image in place from
// block 0, give every bad block of a socket a replacement from a reserved pool
// of R blocks by rank, and write the list of {bad block, replacement} pairs as
// the "NR" table into the last page of block 0. The pool, the replacement
// rule, the table layout and the page hand-over live here once; each member
// (schemes 108, 201, 225, 230, 233, 248) adds its spare-area code, its
// features and its texts.
#pragma once

#include "bbm/BadBlockMgr.h"
#include "frame/LM_Phapi.h"

namespace nr_family {

// Texts the family and the Lexmark scheme share.
extern const char* const kNoMemoryText;      // "No Enough memory allocated\n"
extern const char* const kNoTableSpaceText;  // "No Enough space for the BB table\n"
extern const char* const kLargePageText;     // "Only Large page devices supportted by this BBM now"
extern const char* const kTooManyFormat;     // "Found too many bad blocks: %d, on DUT%d, max allowed is %d \n"

// `bytes` (at least 4) of host memory; null raises 553 kNoMemoryText.
void* TakeBuffer(const BadBlockMgr& m, u32 bytes, u16 line, const char* file);
// Gives host memory back (null is ignored) and clears the pointer.
template <class T>
void GiveBuffer(FlashProgAPI* api, T*& p) {
  if (p && api) api->MemBufFree(p);
  p = nullptr;
}

// The rank of `block` in a socket's list: the number of its first n entries
// at or below it (1 for the lowest).
u32 RankOf(const BadBlockMgr::BadBlkTable* list, u32 n, u32 block);

// Posts the family's too-many line for socket index s (n bad blocks, R
// allowed) and fails the socket; false when the host has no socket left.
bool FailTooMany(FlashProgAPI* api, int s, u32 n, u32 reserve);

// Refuses (553 "the value of '<feature>' is over range!") a pool whose lowest
// block `lowest` (may be negative) lies inside the logical range 0 ..
// logicalBlocks - 1: image blocks there would be replaced by image blocks.
void RefusePoolInLogicalRange(const BadBlockMgr& m, long long lowest, u32 logicalBlocks, const char* feature, u16 line,
                              const char* file);

// The socket is one the host still programs (the facade's active mask).
bool Active(int s);

}  // namespace nr_family

// The shared member and steps of the NR relocation family (not registered).
class NrRelocationMgr : public BadBlockMgr {
 public:
  // What tells the members apart beyond their overrides.
  struct Variant {
    const char* trace_name;   // class name in the Initialize and dtor traces
    const char* source_file;  // file the member's errors carry
  };

  NrRelocationMgr(const BB_SCHEME_PARAMS& p, const Variant& v);

  // Base initialisation, the 64-byte spare check, the member's features
  // (ReadPoolFeatures), the last R device blocks out of the program set and
  // the per-socket buffers (earlier ones given back first).
  void Initialize() override;
  // The three-argument form with start 0.
  void BlockNumTranslate(u32 logical, u32* phys) override;
  // min(m_img_blocks, m_dev_blocks - R).
  u32 NumBlocksProgGet() override;
  u32 NumBlocksReadGet() override;
  // The image page, except pages m_pages_per_blk - 24 .. - 1 of block 0: the
  // last holds the socket's table with the image's bytes from 4R + 4 and the
  // member's spare code; the others stay erased with force-fill.
  int PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) override;
  // The image page; the table is never substituted here.
  int PageDataGetRead(u32 block, u32 page, uchar*& data, ImagePageInfo& info) override;
  // Framework checks, then per socket the too-many check, the replacements
  // and the table area.
  int BadBlocksReadNotify() override;
  ~NrRelocationMgr() override;
  // Slot after the destructor: the replacement of a listed block on a socket
  // whose table was built, else the block itself; error 40 when the result
  // reaches the device end on an active socket. `start` is not used.
  virtual void BlockNumTranslate(u32 logical, u32* phys, u32 start);

  // ---- members, in the family's order
  u32 m_NumReservedBlks;  // R
  u32 m_NextReservedBlk;  // the block just above the pool
  u8 m_bUpdateECC;        // the table page carries the member's spare code
  u8 m_bForceFillFF;      // pages m_pages_per_blk - 24 .. - 2 of block 0 stay erased
  u32* m_pReplacementBlk[MAX_SOCKET_NUM];
  uchar* m_pNRTablePage[MAX_SOCKET_NUM];

  // The table page's byte count: (m_page_size + m_spare_sz) * m_dev_word_size.
  u32 TablePageBytes() const { return (m_page_size + m_spare_sz) * m_dev_word_size; }
  // Main bytes per page.
  u32 MainBytes() const { return m_page_size * m_dev_word_size; }
  // True when socket s's table was built at the last BadBlocksReadNotify.
  bool TableBuilt(int s) const { return m_table_built[s] != 0; }

 protected:
  // The member's settings, read after the spare check: R and its checks, the
  // spare-code setting, force-fill and the pool's end. The default reads the
  // "MON:" features and "Spare area".
  virtual void ReadPoolFeatures();
  // Called before each socket of BadBlocksReadNotify; nothing by default.
  virtual void SocketStart(int s);
  // The replacement of the list entry of rank k on socket s: by default the
  // k-th block counted downward from m_NextReservedBlk - 1 that is not listed.
  virtual u32 Replacement(int s, u32 rank);
  // Writes the member's spare code into a table page whose main and spare
  // bytes are final; by default the 6-byte code of each sector when the
  // code is on.
  virtual void StoreSpareCode(uchar* page);

  // The k-th block counted downward from m_NextReservedBlk - 1 / upward from
  // `start` that is not in socket s's list.
  u32 NthFreeDown(int s, u32 rank) const;
  u32 NthFreeUp(int s, u32 rank, u32 start) const;
  // Refuses R when the table area (4R + 4 bytes) does not fit the main area.
  void CheckTableSpace() const;
  // With the code on, refuses a page whose spare code cannot fit the spare
  // area: by default more than four 512-byte sectors (the codes of a fifth
  // sector would pass the page).
  virtual void CheckCodeRoom() const;
  // Refuses a page too small for the 2,080 bytes the boot-ROM parity reads.
  void CheckParityRoom() const;
  // Spare bytes 16k + 8 .. 16k + 15 of each sector k to 0xFF: the fields the
  // device's on-chip code fills.
  void LeaveOnChipFields(uchar* page) const;
  // Stores six code bytes at spare offset `at`, pair-swapped when `swap`.
  void StoreSix(uchar* page, u32 at, const uchar* code, bool swap) const;
  // The reversed 30-byte parity at spare 32..61; on a 16-bit bus each byte
  // pair swapped.
  void StoreBootRomParity(uchar* page, const uchar* parity) const;

  const Variant& m_variant;
  u8 m_table_built[MAX_SOCKET_NUM];

 private:
  void BuildTable(int s);
  void GiveBuffersBack();
};
