// The GMPF template: QMP partitions (up to 16, skip mapping inside each) whose
// last partition may hold a flash bad-block table block ("Bbt0" page, and the
// "1tbB" mirror below it) that the scheme builds per socket, and the read-back
// of such a table from devices programmed earlier, so that a re-programmed
// device keeps its first bad blocks. One implementation serves every member;
// a member's differences are the data of its GmpfForm and a few overrides.
//
// Named steps (Initialize, then BadBlocksReadNotify):
//   ReadFeatures    - the form's features and the build stamp
//   PartitionsRead  - page buffers, CheckLayout, used count, SetProgramFlags
//   MapBlocks       - identity, then per socket and partition: count, check,
//                     skip walk or the table-block step (MapTablePartition)
//   ListPartitions  - the listings after MapBlocks
// Table pages: BuildTablePage (init, self-test, entries, swap and parity).
// Read-back (BBMARK_TABLE, members with a read-back): page 0 of the last four
// blocks per socket.
#pragma once

#include <cstdio>

#include "bbm/bbt/FlashBbtPage.h"
#include "bbm/partition/QmpPartitions.h"
#include "ose.h"

// When the last used partition holds the table block.
enum class GmpfTableRule {
  NONE,      // never: every partition mapped by skipping
  BY_FIELD,  // when "BBT Enabled" is 0
  ALWAYS,
};

// Which blocks Initialize puts into the program set (all others out).
enum class GmpfFlagRule {
  BY_FIELD,        // data ranges from Start; with the table on the last partition's from its End down
  FROM_START,      // every used partition's data range from its Start
  TOP_FOUR,        // partitions before the last from Start; the last one's End down to End - 3
  FROM_START_TOP2, // FROM_START and logical blocks device blocks - 1 and - 2
};

// The layout check of Initialize.
enum class GmpfCheckRule {
  REFERENCE,          // End, Start, Length, overlap
  PART_SIZE_TEXT,     // the same with "Partition length exceeds part size."
  OVERLAP_WITH_START, // the overlap test only for a used partition
};

// Where the messages of the table pages and the read-back go.
enum class GmpfPosts {
  REFERENCE,  // event log, gated by the debug level
  TRACED,     // debug channel, always (no debug level)
  IMX_ECC,    // the search line always, the signature line above level 1
};

// What a table that lists its own block does with the host's block sets.
enum class GmpfOwnBlock {
  BY_LEVEL,          // 0 nothing, 1 device blocks - 1 out of both sets, 2+ into both
  ENABLE_IF_DEBUG,   // device blocks - 1 into both sets when the level is not 0
  READ_BLOCK_ALWAYS, // the block read into both sets, traced
};

// The listings after MapBlocks.
enum class GmpfMapped {
  NONE,
  REFERENCE,        // "--> Not used" for a block mapped to itself
  NUMBERS,          // "--> %d" for every listed bad block
  NOT_USED_LEVEL2,  // "--> Not used" only above debug level 1
};

// A member's form: the defaults are the family's common choices, so a member
// names only what it does differently.
struct GmpfForm {
  QmpForm qmp;
  // Build stamp: format, date and time; its two numbers are the field and
  // the debug level. Null = no stamp.
  const char* stamp = nullptr;
  const char* stamp_date = nullptr;
  const char* stamp_time = nullptr;
  // The feature held in m_BbtEnabled ("BBT Enabled" or what the member reads
  // in its place), its preset, and whether the debug level is read before it.
  const char* field_feature = nullptr;
  u32 field_preset = 0;
  bool debug_first = false;
  // "Debug Messages in Eventlog" (preset 1) read at Initialize.
  bool debug_feature = true;
  GmpfCheckRule checks = GmpfCheckRule::REFERENCE;
  GmpfFlagRule flags;
  GmpfTableRule table;
  // Entry positions and parity of the table page.
  FlashBbtParity layout;
  // Table read-back; false = the base operations (no table pages).
  bool readback = true;
  GmpfPosts posts = GmpfPosts::REFERENCE;
  GmpfOwnBlock own_block = GmpfOwnBlock::BY_LEVEL;
  // The read-back also takes "1tbB" pages while the socket has no table, and
  // stops once every active socket has one.
  bool mirror_tables = false;
  // Pre-program blocks (logical device blocks - 1 - i) and their line; null
  // line = traced on the debug channel.
  u32 preprog = 0;
  const char* preprog_text = nullptr;
  // Listings: only when the debug level is not 0; the partition table; the
  // mapped bad blocks.
  bool list_when_debug = false;
  bool list_partitions = true;
  GmpfMapped mapped;
};

class GmpfTemplate : public QmpPartitions {
 public:
  static constexpr u32 FAIL_VALUE_PARTITION_BAD = 0x4444;
  static constexpr u32 FAIL_ADDR_MIXED_DEVICES = 0x4242;
  static constexpr u32 FAIL_VALUE_BBT_AREA_BAD = 0x5555;
  static constexpr u32 TABLE_PAGES = 4;
  static constexpr const char* kMallocText = "Malloc is not successful.";
  static constexpr const char* kWrongBlock = "Wrong Block # Passed In";
  static constexpr const char* kTooManyBad = "Too many bad (%d) blocks in partition %d on DUT%d";

  GmpfTemplate(const BB_SCHEME_PARAMS& p, const GmpfForm& form);
  ~GmpfTemplate() override;

  // ---- contract
  void Initialize() override;
  // 552 above device blocks - 1; else the four maps.
  void BlockNumTranslate(u32 logical, u32* out) override;
  using BBMgr_Skip::BlockNumTranslate;
  // The page the scheme writes (PageContents), then no data on a socket
  // where the block has no physical block: it is neither programmed nor
  // verified there (the engine would keep the logical number).
  int PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) final;
  // The image page; page 0 of logical blocks device blocks - 2 and - 1 is the
  // socket's table page while the table is on. Members write their own here.
  virtual int PageContents(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info);
  // The shared checks; then MapBlocks and the listings. 1 when no socket is left.
  int BadBlocksReadNotify() override;
  int GetNumBlocksPreProg() override;
  // Logical block device blocks - 1 - index (its physical blocks in phys).
  u32 GetPreProgBlock(u32 index, u32* phys) override;
  // The table style only for members with a read-back: the others have no
  // table page to read, so a re-program keeps the engine's own mark scan.
  int BB_QueryStyle() override { return m_gform.readback ? BBMARK_TABLE : BBMARK_DEFAULT; }
  int BB_InitialHandleBBMark() override;
  int BB_TableGetNumPages() override;
  int BB_TableQueryPage(int i, int& block, int& page) override;
  int BB_TableAnalyzeResult(int i, u16** pages) override;
  int BB_GetBadBlockInfo(uchar* info) override;

  // ---- named steps
  virtual void ReadFeatures();
  // Page buffers and information array, layout check, used count, program set.
  void PartitionsRead() override;
  virtual void CheckLayout();
  virtual void SetProgramFlags();
  // Identity maps, then every used partition of every socket. 1 when a socket
  // failure left no socket.
  virtual int MapBlocks();
  // After MapBlocks: partition tables and mapped bad blocks.
  virtual void ListPartitions();
  // Builds the socket's table page in `page`: pattern, self-test, entries of
  // the socket's bad blocks, pair swap on a 16-bit bus, parity.
  void BuildTablePage(int s, FlashBbtCopy copy, uchar* page);

  bool TableOn() const;
  // The debug level, read again where a member does so.
  virtual void RefreshDebugLevel() {}

  // ---- state
  const GmpfForm& m_gform;
  uchar* m_pPageBuf[4] = {};
  i32 m_TableFoundIndex = -1;
  u8* m_BadBlockInfo_p = nullptr;
  u32 m_TableBlock[4] = {};
  u32 m_UsedPartitions = 0;
  u32 m_BbtEnabled = 1;
  u32 m_DebugLevel = 0;
  char m_MsgBuf[100] = {};

 protected:
  bool MapPartition(int s, u32 i) override;
  // The last used partition with the table on: the table block and the
  // partition's program-set blocks top-down onto the socket's good blocks.
  virtual bool MapTablePartition(int s, u32 i);
  // After all partitions of socket s are mapped; true.
  virtual bool MapSocketDone(int s) { (void)s; return true; }
  // The line for an active socket without a table among re-programmed ones.
  virtual void PostMixed(int s) {
    (void)s;
    Say(false, "Fresh and Reprogram devices are mixed %x", static_cast<unsigned>(m_TableFoundIndex));
  }
  // A block written one to one gets no data on the sockets where it is bad;
  // on page 0, with a debug level, `line` (socket, block) for each of them.
  void DropBadBlockData(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, const char* line);
  // The RS self-test of a freshly initialised page (552 on a mismatch).
  virtual void SelfTest(const uchar* page);
  // After the swap and the parity of the form: the parity posts.
  virtual void ParityDone(uchar* page);
  // Posts a formatted line (bounded) to the event log or, traced, to the debug channel.
  template <class... Args>
  void Say(bool traced, const char* format, Args... args) {
    std::snprintf(m_MsgBuf, sizeof m_MsgBuf, format, args...);
    if (traced) {
      dbgprintf("%s", m_MsgBuf);
    } else {
      m_flash_api_p->EvtLogPost(m_MsgBuf);
    }
  }
  // The block-set edits of a table that lists its own block.
  void OwnBlockFound(int s, int i, u32 block);
  bool FailWith(int s, u32 address, u16 expected);
  bool SocketActive(int s) const;
  u32 ShownSocket(int s) const { return SocketNumChange(static_cast<u32>(s) + 1); }
  u32 PageBufBytes() const { return m_page_sz_bytes > FLASH_BBT_PAGE_BYTES ? m_page_sz_bytes : FLASH_BBT_PAGE_BYTES; }
};
