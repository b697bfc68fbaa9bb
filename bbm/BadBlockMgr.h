// BadBlockMgr: the base class of every bad-block handling scheme and the whole
// contract between the NAND engine and the scheme a job selects. The engine
// owns one scheme object, built in the frame's arena by the registry; from then
// on it calls the virtual operations below at fixed points of the job. Every
// operation but three has a base behaviour; a scheme overrides only what it
// changes.
//
// Register a scheme with one line at the end of its source file:
//   BB_SCHEME_REGISTER(BBMgr_Skip, 1, "Skip Bad Blocks", "BBMgr_Skip.cpp");
#pragma once

#include <cstddef>

#include "FlashProgAPI.h"
#include "lmtypes.h"

class BadBlockMgr {
 public:
  // The construction record the engine fills once; every scheme's static
  // Construct receives it and passes the fields to the base constructor.
  struct BB_SCHEME_PARAMS {
    u32 DevBlocks;       // blocks of the device
    u32 ImgBlocks;       // blocks the image may cover
    u32 PagesPerBlock;   // pages per block
    u32 BlkBadMax;       // bad blocks accepted per socket (list capacity)
    u32 MainSize;        // main area of a page in bus words
    u32 SpareSize;       // spare area of a page in bus words
    FlashProgAPI* FlashApi;  // the host services object
    u8 DataWidth;        // bus width in bits, 8 or 16
    u32 DieAreaStart;    // start (bytes) of the user-data area on the die
    u32 DieImageStart;   // start (bytes) of the die's part of the image
    u32 DieAreaEnd;      // end (bytes) of the area available on the die
    u32 DieImageEnd;     // end (bytes) of the die's part of the image
    u32 MaxUserSize;     // maximum user-data size of the device; 0 = not set
  };

  // One entry of a per-socket bad-block list.
  struct BadBlkTable {
    u32 BadBlkNum;  // physical block number
    u32 BadBlkAux;  // the scheme's own word; the base never writes it
  };

  // Selector of a scheme file's registration function.
  enum BB_SUPPORT_QUERY_E {
    BB_QUERY_NAME = 0,  // display name (const char*)
    BB_QUERY_ID = 1,    // unique id (the id itself in the pointer slot)
    BB_QUERY_FILE = 2,  // source file name (const char*)
    BB_QUERY_CTOR = 3,  // the scheme's static Construct
  };

  // How PageDataGet delivers a page.
  enum DATA_MODE_E {
    DATA_MODE_SHARED = 0,      // data[0] for all sockets; null skips the page everywhere
    DATA_MODE_PER_SOCKET = 1,  // data[s] for socket s; null leaves that socket's page alone
  };

  // The engine's placeholder windows (image_source PLACEHOLDER_SOURCE, filled
  // with PLACEHOLDER_FILL), which hold no image: on the stream path, for a
  // per-socket page the engine asks the scheme once more with a one-page
  // window of its own to see whether the scheme builds the page into the
  // window it is given; the blank check asks through one which sockets of a
  // block to check.
  static constexpr u8 PLACEHOLDER_FILL = 0xDE;
  static constexpr u32 PLACEHOLDER_SOURCE = 1;
  // True when `page` (`bytes` long) of `info` is that placeholder, untouched:
  // it holds no image data to judge.
  static bool IsStreamPlaceholder(const ImagePageInfo& info, const uchar* page, u32 bytes);
  // Gives the sockets of `mask` (bit s = socket index s) no data for this
  // page, so it is neither programmed nor verified there: a shared page
  // becomes per socket, every other socket keeping it.
  static void NoDataOn(u32 mask, DATA_MODE_E& mode, uchar** data);

  // Tag of the arena form of operator new.
  enum ALIGNED_BUF_E { ALIGNED_BUF_ARENA = 1 };

  // Result of BB_QueryStyle.
  enum BB_MARK_STYLE_E { BBMARK_DEFAULT = 0, BBMARK_PAGECHECK = 1, BBMARK_TABLE = 2 };

  // Results of GetBlocksToMarkBad.
  enum { BB_MARKBAD_WRITE = 0, BB_MARKBAD_LIST_ONLY = 1, BB_MARKBAD_NONE = 2 };

  // A scheme file's registration function and a scheme's static Construct.
  using BB_QUERY_FN = bool (*)(BB_SUPPORT_QUERY_E what, void** out);
  using BB_CTOR_FN = BadBlockMgr* (*)(BB_SCHEME_PARAMS* params);

  static constexpr int BBQ_MAX_ENTRIES = 256;
  static constexpr u32 EVTLOG_LINE_MAX = 85;
  // Source file name the framework's errors carry.
  static constexpr const char* SOURCE_FILE = "BadBlockMgr.cpp";

  // ---- construction and destruction --------------------------------------

  // The 13 record fields in order, then the mark position the scheme proposes.
  BadBlockMgr(u32 DevBlocks, u32 ImgBlocks, u32 PagesPerBlock, u32 BlkBadMax, u32 MainSize,
              u32 SpareSize, FlashProgAPI* FlashApi, u8 DataWidth, u32 DieAreaStart,
              u32 DieImageStart, u32 DieAreaEnd, u32 DieImageEnd, u32 MaxUserSize,
              u32 BBMarkOffset);
  // The same from the record: what every scheme constructor passes on.
  BadBlockMgr(const BB_SCHEME_PARAMS& p, u32 BBMarkOffset);
  BadBlockMgr(const BadBlockMgr&) = delete;
  BadBlockMgr& operator=(const BadBlockMgr&) = delete;

  // Storage from the frame's arena (LM_Phapi::AlignedBufGet), not cleared,
  // aligned for the object's pointers and 64-bit members.
  static void* operator new(std::size_t size, ALIGNED_BUF_E tag) noexcept;
  // Gives the arena block back when a scheme constructor raises an error.
  static void operator delete(void* p, ALIGNED_BUF_E tag);
  // Used only by the deleting destructor: gives the arena block back.
  static void operator delete(void* p);

  // Destroys the object in place and gives its arena block back.
  void DeleteObj();

  // ---- the 42 virtual operations, in slot order --------------------------

  // 1. Reads the required-good area and "Spare area", allocates the lists.
  virtual void Initialize();
  // 2. phys[s] = the physical block of `logical` on socket s.
  virtual void BlockNumTranslate(u32 logical, u32* phys) = 0;
  // 3. Logical blocks that program, scheme-style erase, blank check and verify walk.
  virtual u32 NumBlocksProgGet() = 0;
  // 4. Logical blocks that read walks.
  virtual u32 NumBlocksReadGet() = 0;
  // 5. Bus words to program or verify in a page: main, plus spare once enabled.
  virtual u32 NumWordsProgPerPageGet(u32 block, u32 page);
  // 6. Bus words to read in a page: the program count.
  virtual u32 NumWordsReadPerPageGet(u32 block, u32 page);
  // 7. The page data of logical `block`: the image-window position of the page.
  //    Out-of-range requests raise error 40. The result is not used.
  virtual int PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data,
                          ImagePageInfo& info);
  // 8. Destination of a page that read fetches; null = page not read.
  virtual int PageDataGetRead(u32 block, u32 page, uchar*& data, ImagePageInfo& info);
  // 9. Stores `block` in the lists of the sockets in the mask; answers 0.
  virtual int ReportBadBlock(u16 socketMask, u32 block);
  // 10. The whole bad-block information array (one mask per block); answers 0.
  virtual int ReportBackBadBlock(uchar* info);
  // 11. New devices: clears the lists and both counters.
  virtual void NewDevicesNotify();
  // 12. All bad blocks reported: checks the lists and fails sockets; 1 when a
  //     socket failure left no socket.
  virtual int BadBlocksReadNotify();
  // 13. After Initialize and after every successful read; nothing.
  virtual void NewImageDataNotify();
  // 14. The proposed bad-block mark position (0 = the engine's own).
  virtual u32 GetBadBlockMarkOffset();
  // 15. Writes the lists to the event log.
  virtual void PostBadBlockInfo();
  // 16. Extra blocks to mark bad; BB_MARKBAD_NONE.
  virtual int GetBlocksToMarkBad(int* counts, u32** lists, uchar* markPage, int* numPages);
  // 17. Gives back what GetBlocksToMarkBad handed out; nothing.
  virtual void CleanUpGetBlocksToMarkBad(int* counts, u32** lists);
  // 18. 1 = the engine fills the initial bad blocks with zeros; 0.
  virtual int FillBadBlocksWithZeros();
  // 19. 1 = erase each such block before the zero fill; 0.
  virtual int EraseBadBlockBeforeFillWithZeros();
  // 20. Nonzero = GetSpecialBBmark replaces the one-word mark test; 0.
  virtual int HasSpecialBBmark();
  // 21. The special bad-block mark array; null.
  virtual u16* GetSpecialBBmark();
  // 22. Blocks the engine programs itself at the start of Program; 0.
  virtual int GetNumBlocksPreProg();
  // 23. Logical block of the index-th pre-programmed block, phys filled; all ones.
  virtual u32 GetPreProgBlock(u32 index, u32* phys);
  // 24. The n-th good block of each socket counted from `start`; error 40 past
  //     the device end on an active socket.
  virtual void BlockNumTranslate_Skip(u32 logical, u32* phys, u32 start);
  // 25. Swaps 16- or 32-bit units (dst null = in place; count 0 = one page;
  //     width 0 = the bus width); misuse raises 553.
  virtual void BBMgr_SwapEndian(uchar* src, u32 count, uchar* dst, uchar width);
  // 26. Nonzero = blank check asks PageDataGet which sockets to check; 0.
  virtual int BBMDisturbBlankCheck();
  // 27. Copies a table page read from the device into bytes by bus width.
  virtual void BBTable_Flexmemcpy(uchar* dst, uchar* src, u32 n, uchar width);
  // 28. Factory-scan style (BB_MARK_STYLE_E); BBMARK_DEFAULT.
  virtual int BB_QueryStyle();
  // 29. Start of a page-check or table scan; 1.
  virtual int BB_InitialHandleBBMark();
  // 30. Page, expected values and masks of the j-th check of a block; 0.
  virtual int BB_MarkQueryPage(int j, int block, int& page, u16* compData, u16* compMask);
  // 31. Verdict of a page check: low byte hit sockets, high byte stop; 0xFF00.
  virtual int BB_MarkAnalyzePageResult(int j, int block, u16* result);
  // 32. Number of checks of a block; 0.
  virtual int BB_MarkGetNumPages(int block);
  // 33. Physical location of the i-th table page; 0.
  virtual int BB_TableQueryPage(int i, int& block, int& page);
  // 34. Analyses the i-th table page of the four sockets; 0 = stop.
  virtual int BB_TableAnalyzeResult(int i, u16** pages);
  // 35. Number of table pages; 0.
  virtual int BB_TableGetNumPages();
  // 36. Fills one socket mask per block after a scheme scan; 0 = failed.
  virtual int BB_GetBadBlockInfo(uchar* info);
  // 37. Never called; answers 0 and changes nothing.
  virtual int GetPIValue(u32* value, u32 index);
  // 38. Expected on-chip ECC state of a block as a socket mask; 0.
  virtual int QueryExpOnChipECCState(int block);
  // 39. Nonzero = erase walks the scheme's logical blocks; 0.
  virtual int NeedBBMStyleErase();
  // 40. Bit errors accepted per page of the block; all ones.
  virtual u32 ErrorBitsAllowedPerSector(int block);
  // 41. Bit errors accepted per socket in the whole block; all ones.
  virtual u32 TotallyErrorBitsAllowedInBlock(int block);
  // 42. Frees the lists; writes "BadBlockMgr: dtor\n" to the debug channel.
  virtual ~BadBlockMgr();

  // ---- shared services (not virtual) -------------------------------------

  // Posts `text` (at most `length` characters) to the event log in pieces of
  // at most 85 characters, each cut after the last comma it holds.
  void MgrLogMsg(const char* text, int length);
  // Checks the job's image size (job information 18) against the scheme's
  // usable size and the die limits; error 41 on failure. Answers the size.
  u32 UserDataSizeCheck(u32 maxSize);
  // Reads a mandatory special feature; missing raises 553 "Missing parameter: %s"
  // at the caller's line and file. Answers the host's answer.
  int SFValueGetPrivate(const char* name, u32* value, u16 line, const char* file);
  // 5 - n: called with socket index + 1 it gives the operator's socket number.
  static u32 SocketNumChange(u32 n);
  // Copies the socket's stored block numbers into the scratch list; answers
  // the number of entries.
  u32 GetBadBlockTable(u32 socket, u32** list);

  // Raises an error through the host's ExceptionThrow; does not return.
  [[noreturn]] void ExceptionThrow(u32 code, u16 line, const char* file, const char* text) const;

  // ---- registry -----------------------------------------------------------

  // Appends a scheme file's registration function; answers the new count, or
  // -1 (with a debug line) when the 256 entries are used.
  static int AddBBScheme(BB_QUERY_FN query);
  // Lists every registered scheme on the debug channel; answers the count.
  static int GetAllBBSchemes();
  // Reads the scheme id from the special feature `name` (null = "Bad block
  // handling type"), announces and constructs the scheme. Errors raise 553.
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params, const char* name);
  // 1 and *out = the first registration function answering `id`; else 0 and null.
  static int GetBBSchemeCallBack(int id, BB_QUERY_FN* out);
  // *name = the scheme's display name; answers 0 when it gives none.
  static int BBSchemeGetName(BB_QUERY_FN q, const char** name);
  // *out = the scheme built from `params`; answers 0 when it gives no constructor.
  static int BBSchemeContruct(BB_QUERY_FN q, BB_SCHEME_PARAMS* params, BadBlockMgr** out);

  // Registry state: filled by static initialisers, never changed afterwards.
  // Both are constant-initialised, so a registration may run before or after
  // any other file's initialisers.
  static BB_QUERY_FN BBQ_Ptrs[BBQ_MAX_ENTRIES];
  static int iNumBBQEntries;
  // Default name of the feature that carries the scheme id.
  static char m_BBTypeFeatureName[100];

  // Feature names and texts shared by the schemes.
  static const char* const m_spec_func_needed_good_blk_start;
  static const char* const m_spec_func_needed_good_blk_size;
  static const char* const m_spec_func_spare_area_type;
  static const char* const m_spec_func_BB_type;
  static const char* const m_spec_func_RBA_start;
  static const char* const m_spec_func_RBA_size;
  static const char* const m_spec_func_UBA_start;
  static const char* const ErrMsgQueryBBScheme;
  static const char* const ErrMsgConBBScheme;

  // ---- members, in declaration order --------------------------------------
  u32 m_dev_blocks;
  u32 m_img_blocks;
  u32 m_die_area_start;
  u32 m_die_image_start;
  u32 m_max_user_size;
  u32 m_die_area_end;
  u32 m_die_image_end;
  u32 m_pages_per_blk;
  u32 m_page_size;          // main words per page
  u32 m_mainarea_sz;
  u32 m_spare_sz;
  u32 m_page_sz;            // main + spare words
  u32 m_mainarea_sz_bytes;
  u32 m_spare_sz_bytes;
  u32 m_page_size_bytes;    // main + spare bytes
  u32 m_page_sz_bytes;      // the same value
  u32 m_dev_word_size;      // bytes per bus word
  u32 m_dev_width;          // bits
  u32 m_spare_area_used;
  u32 m_blk_bad_max;
  u32 m_req_good_start;
  u32 m_req_good_blocks;
  u8 m_InitDone;
  FlashProgAPI* m_flash_api_p;
  BadBlkTable* m_pBadBlkTable[4];
  u32* m_pBadBlkList;
  u32 m_usBadBlkFound[4];
  u32 m_usBadBlkReported[4];
  u32 m_bb_mark_offset;
  u32 m_post_count;
  // Set by a composite scheme on the schemes it builds: their block numbers
  // may be shifted, so the block-0 and required-good tests are the composite's.
  bool m_built_by_composite = false;

 protected:
  // The skip counting of one socket: the block p >= logical with p = logical
  // plus the socket's stored bad blocks in [start, p], repeated until stable.
  // No range check.
  u32 SkipTranslate(int socket, u32 logical, u32 start) const;
  // The power-up list checks (too many bad blocks, block 0 bad, a bad block in
  // the required-good area); schemes whose block 0 may be bad leave out that
  // test. Fails each rejected socket; 1 when no socket remains.
  int CheckBadBlockLists(bool block0MayBeBad);

 private:
  void FreeLists();
};

// ---- registration record ---------------------------------------------------
// One line at the end of each scheme file registers the scheme:
//   BB_SCHEME_REGISTER(ClassName, id, "display name", "SourceFile.cpp");
// ClassName must have a static Construct(BadBlockMgr::BB_SCHEME_PARAMS*).
// It defines the file's registration record (_BBSchemeName, _BBFileName,
// _BBUniqueID, _fpBBSchemeCtr, _BBDummy) and its QueryBBScheme, all local to
// the file. The registry it appends to is constant-initialised, so the order
// in which the files' initialisers run does not matter.
#define BB_SCHEME_REGISTER(cls, id, name, file)                                        \
  namespace {                                                                          \
  const char* const _BBSchemeName = name;                                              \
  const char* const _BBFileName = file;                                                \
  const int _BBUniqueID = (id);                                                        \
  BadBlockMgr::BB_CTOR_FN const _fpBBSchemeCtr = &cls::Construct;                      \
  bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E what, void** out) {               \
    return bbm_detail::AnswerQuery(what, out, _BBSchemeName, _BBUniqueID, _BBFileName, \
                                   _fpBBSchemeCtr);                                    \
  }                                                                                    \
  [[maybe_unused]] const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);      \
  }                                                                                    \
  static_assert(true, "")

namespace bbm_detail {
// Answers one selector from a registration record: true when it filled *out.
bool AnswerQuery(BadBlockMgr::BB_SUPPORT_QUERY_E what, void** out, const char* name, int id,
                 const char* file, BadBlockMgr::BB_CTOR_FN ctor);
}  // namespace bbm_detail
