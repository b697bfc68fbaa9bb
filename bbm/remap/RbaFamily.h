// The reserved-block-area family (schemes 275, 280, 277, 193 and 218): a user
// block area holds the image, a reserved block area (RBA) near the device end
// gives each bad user block a replacement from the top down, and page 0 of one
// or two table blocks per socket carries the socket's bad-block information
// page: a small header and {bad block, replacement} pairs.
//
// The shared steps live here once: the top-down replacement walk, the block
// map (dwBlockMap, 0xFFFFFFFF before MapBlocks), the big-endian information
// page with its per-sector spare code, the page hand-over and the check that
// no two programmed logical blocks of a socket share a physical block. Each
// member's file holds its layout numbers, its walk record and the steps that
// really differ.
#pragma once

#include "bbm/remap/RemapScheme.h"

class RbaMember : public RemapScheme {
 public:
  // The replacement walk of one member.
  struct RbaWalk {
    u32 top;           // first candidate block
    u32 lowest;        // lowest block that may become a replacement
    u32 replaceBelow;  // list entries below this block receive a replacement
    u32 countBelow;    // dwBadBlkCnt starts with the listed blocks below this
    bool countGiven;   // each replacement given counts in dwBadBlkCnt too
  };

  // The page header of one socket.
  struct BadBlkInfo {
    u32 dwSignature;
    u32 dwBadBlkCnt;
    u32 dwReDirectBlkIdx;
  };

  // Where a page of the table blocks comes from.
  enum PageSource { PAGE_IMAGE, PAGE_TABLE, PAGE_BLANK };

  static constexpr u32 NO_BLOCK = 0xFFFFFFFF;
  static constexpr u32 SECTOR = 512;
  static constexpr u32 SPARE_CHUNK = 16;
  static constexpr const char* kTableAreaText = "Not enough blocks for bad block table area %d on DUT%d \n";
  static constexpr const char* kBlock0Text = "0 block is bad block on DUT%d \n";
  static constexpr const char* kNoMemoryText = "No Enough memory allocated\n";

  RbaMember(const BB_SCHEME_PARAMS& p, const char* sourceFile, const char* dtorText);

  // physical[s] = dwBlockMap[s][logical]; 0xFFFFFFFF before the first map.
  void BlockNumTranslate(u32 logical, u32* phys) override;
  u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
  // The image page, or the member's table or blank page (TableSource).
  int PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) override;
  // CheckLists; when it answers 0, MapBlocks and BMPBufferGenerate. Answers
  // 1 when a socket fail left no socket.
  int BadBlocksReadNotify() override;
  ~RbaMember() override;

  // ---- shared steps (each member calls those it uses) ----------------------

  // Posts the layout lines and runs the layout checks (553 with the family's
  // texts); `sizeText` is the first line's format with D and the RBA size.
  void PostAndCheckLayout(const char* sizeText);
  // Lowers m_blk_bad_max to the RBA size, runs BadBlockMgr::Initialize and
  // takes the per-socket maps (0xFF) and pages (`pageFill`), keeping those of
  // an earlier Initialize. A null buffer raises 553 "No Enough memory allocated\n".
  void InitializeBuffers(u8 pageFill);
  // The top-down walk of socket s: sets BadBlkAux of the entries below
  // replaceBelow, dwBadBlkCnt and dwReDirectBlkIdx. Answers the entries below
  // replaceBelow left without a replacement, counting only those whose block
  // Programmed() holds.
  u32 ReplaceTopDown(int s, const RbaWalk& w);
  // dwBlockMap[s][m] = m + offset, or the replacement of block m + offset
  // when it is listed and below replaceBelow.
  void MapThroughReplacements(int s, u32 offset, u32 replaceBelow, const char* traceText);
  // The first programmed logical block of socket s that shares its physical
  // block with a lower one or sits on a listed or missing block; NO_BLOCK
  // when there is none.
  u32 MapConflict(int s);
  // Fails socket s with `text` (event log, MisCompare(6, 1 << s, 0, 1));
  // answers 1 when no socket remains.
  int RejectSocket(int s, const char* text);
  // The pairs of socket s fit behind the 12-byte header in `bytes`.
  bool PairsFit(int s, u32 bytes) const;
  // The big-endian information page of socket s in m_pBBTPage[s]: header,
  // the pairs of the entries below pairBelow, zero pairs for the rest, main
  // area zero behind them, spare 0xFF, then each sector's code.
  void BuildBigEndianPage(int s, u32 pairBelow, void (*code)(const uchar* message, uchar* parity));
  // Per 512-byte sector i: the 7 parity bytes of the sector (a partial sector
  // padded with zeros) followed by spare bytes 16i to 16i + 8 go to spare bytes
  // 16i + 9 to 16i + 15. Sectors whose chunk lies past the spare area get none.
  void SetSectorCodes(uchar* page, void (*code)(const uchar* message, uchar* parity)) const;

  // The page banner and the first 160 bytes of `page` in lines of sixteen
  // `byteFormat` values on the debug channel.
  void TracePageView(const uchar* page, const char* byteFormat) const;
  // The reallocation log on the debug channel: every block whose map differs from itself.
  void TraceReallocation() const;
  // MapBlocks' opening lines on the debug channel: its name, each socket's
  // bad-block count and the RBA start.
  void TraceMapBegin() const;

  // ---- hooks ---------------------------------------------------------------

  // The power-up list checks: the framework's unless a member has its own.
  virtual int CheckLists() { return BadBlockMgr::BadBlocksReadNotify(); }
  // Replacements, counts, block map and table blocks of every socket; answers
  // 1 when a socket fail left no socket.
  virtual int MapBlocks() = 0;
  // The table page of every socket.
  virtual void BMPBufferGenerate() = 0;

  // The source of page `page` of logical `block`.
  virtual PageSource TableSource(u32 block, u32 page) = 0;
  // True when the job's program set holds logical block l.
  virtual bool Programmed(u32 l) const = 0;

  // ---- members -------------------------------------------------------------
  u32 m_usRBAStart = 0;
  u32 m_usRBASize = 0;
  u32 m_usUBAStart = 0;
  u32 m_usUserBlkCnt = 0;
  u32 m_usBBTBlk = 0;
  u32 m_usBBTDupBlk = 0;
  uchar* m_pBBTPage[4] = {};
  BadBlkInfo m_stBadBlkInfo[4] = {};
  u32* dwBlockMap[4] = {};
  uchar* m_PBankpage = nullptr;
  const char* m_source_file;
  const char* m_dtor_text;
};
