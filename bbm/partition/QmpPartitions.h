// The QMP partition template: the image laid out in partitions taken from
// special features, each partition [Start, End] holding Length image blocks at
// its own block numbers and absorbing its bad blocks in its spare blocks. One
// implementation serves every scheme built on the template; a scheme's
// differences are the data of its QmpForm (feature names, partition count,
// program-set rule, mark array, texts) and a few small overrides.
//
// Named steps (called by Initialize and BadBlocksReadNotify in this order):
//   ReadPartitions   - the Start, End and Length features of every partition
//   ValidateLayout   - refuses layouts the mapping cannot serve
//   ClearGaps / RebuildProgramSet / KeepDataRanges - the program-set rule
//   AllocateMaps     - the four per-socket maps
//   BuildMarkArray   - the special bad-block mark array (the mark rule)
//   MapBlocks        - per socket and partition: count, check, walk
#pragma once

#include "bbm/partition/BBMgr_Qualcomm.h"
#include "frame/LM_Phapi.h"

// How a form edits the host's program set at Initialize.
enum class QmpGapRule {
  TEMPLATE,     // gaps highest partition first, one BlockFlagsApply per partition slot
  NO_TAIL,      // the same without the tail after a used last partition, no apply
  REBUILD,      // every block out, then the partitions' data ranges in; no apply
  DATA_RANGES,  // v2.1: header blocks out, every block outside a data range out, one apply
  NONE,
};

// How a form builds its special bad-block mark array.
enum class QmpMarkRule {
  TEMPLATE,        // page sizes 512..8192, one entry per spare byte, mark features
  FIXED64_RULE,    // 64 entries, then the template's mark features, no page-size check
  PAGE_TABLE_217,  // 16, 64 or 224 entries for 512, 2048, 4096-byte pages, mark features
  SPARE_154,       // one entry per spare byte for 512, 2048, 4096-byte pages, mark features
  FIXED9,          // codes at entries 0 and 5, end at 6; no features
  FIXED55,         // codes at spare bytes 0, 52, 53 (words 0, 26, 27); no features
  MARVELL225,      // codes at spare bytes 0 and 90 (words 0, 45); no features
  V21,             // 64 entries, "BB Mark position"
  OFFSET64,        // as V21 with "Bad Block Marker Offset"
  FIXED64_NFC,     // 64 entries: codes at spare bytes 0 and 53 (words 0 and 5); no features
  NONE,            // no array reaches the engine
};

// When HasSpecialBBmark answers 1.
enum class QmpHasMark { ALWAYS, NEVER, MAIN_ABOVE_512_WORDS, MAIN_AT_MOST_512_WORDS };

// A scheme's form; the defaults are the common choices, so a form names what
// differs.
struct QmpForm {
  const char* source_file;  // file named in the form's errors
  const char* prefix = "QMP";  // feature prefix: "QMP", "IMP", "MMP"
  u32 partitions = 16;         // partition slots; 0 = from "QMP Max Partitions" (v2.1)
  u32 first_number = 1;        // feature number of the first partition (1, or 0 in v2.1)
  const char* short_text;   // event-log line of a partition without enough good blocks
  QmpGapRule gap;
  QmpMarkRule mark;
  QmpHasMark has_mark = QmpHasMark::ALWAYS;
  bool trace_gaps = false;  // debug lines of every gap (scheme 265)
  // FIXED64_RULE on an 8-bit bus with 512-byte pages: the mark at position 5
  // alone (not at 0 as well).
  bool mark_pos5_alone = false;
  // The scheme checks the layout itself (PartitionsRead) in place of
  // ValidateLayout; the End check then follows each partition's reads.
  bool own_checks = false;
  // The partition count from this feature (mandatory; at most `partitions`),
  // the partitions read and checked one after another; null = `partitions`.
  const char* count_feature = nullptr;
  // Partitions read optionally by Start, Length and "Size" (End = Start +
  // Size - 1); a partition missing one of them is unused. Refuses Size below
  // Length and a partition starting inside the used partition before it.
  bool sized = false;
};

// A partition table as the layout steps below see it: `count` slots, unused
// slots with Start 0xFFFFFFFF. Schemes that keep their own table outside the
// template (a BBMgr_Skip subclass) call the steps through it.
struct QmpTable {
  u32 count;
  const u32* start;
  const u32* end;
  const u32* length;
  u32* gap;  // the gap cleared before each slot
};

namespace qmp {
// Refuses (553, errors naming `file`) a first partition unused, a used
// partition after an unused one, Start > End, used partitions out of order or
// overlapping, and a Length above End - Start + 1.
void ValidateLayout(const BadBlockMgr& m, const QmpTable& t, const char* file);
// Template gap clearing over `t` (see QmpPartitions::ClearGaps); `trace`: a
// debug line per gap.
void ClearGaps(const BadBlockMgr& m, const QmpTable& t, bool tail, bool apply, bool trace);
}  // namespace qmp

class QmpPartitions : public BBMgr_Qualcomm {
 public:
  static constexpr u32 UNMAPPED = 0xFFFFFFFFu;
  static constexpr u32 UNUSED = 0xFFFFFFFFu;
  static constexpr u32 NAME_LEN = 40;
  static constexpr const char* kNotEnoughSkt = "Not enough blocks in partition %d on SKT %d \n";
  static constexpr const char* kNotEnoughDut = "Not enough blocks in partition %d on DUT%d \n";
  static constexpr const char* kStartInvalid = "Partition Start Address is invalid value.";
  static constexpr const char* kLengthInvalid = "Partition Length is invalid value.";
  static constexpr const char* kNoMemory = "No Enough Memory!";

  QmpPartitions(const BB_SCHEME_PARAMS& p, const QmpForm& form);
  ~QmpPartitions() override;

  // ---- contract
  // Shared set-up, then the named steps of the form.
  void Initialize() override;
  // out[s] = the socket's map at `logical`; UNMAPPED outside every partition.
  void BlockNumTranslate(u32 logical, u32* out) override;
  using BBMgr_Skip::BlockNumTranslate;
  // m_dev_blocks (NumBlocksReadGet answers the same through BBMgr_Skip).
  u32 NumBlocksProgGet() override;
  // The shared checks; when they pass, MapBlocks. 1 when no socket is left.
  int BadBlocksReadNotify() override;
  int HasSpecialBBmark() override;
  u16* GetSpecialBBmark() override;

  // ---- named steps
  // Reads the three features of every partition (mandatory), sets the sizes and
  // refuses an End beyond the device. `check_each`: the End check right after
  // each partition's reads (v2.1), else after all reads.
  void ReadPartitions(bool check_each);
  // Refuses (553) a first partition unused, a used partition after an unused
  // one, Start > End, used partitions out of order or overlapping, and a
  // Length above End - Start + 1.
  void ValidateLayout();
  // The sized form's read (QmpForm::sized) with its two checks.
  void ReadSizedPartitions();
  // Template gap clearing: for each slot from the last down, the blocks between
  // the previous partition's data and this partition (highest first) leave the
  // program set. `tail`: also the blocks after a used last partition's data;
  // `apply`: BlockFlagsApply after every slot.
  void ClearGaps(bool tail, bool apply);
  // Every block out of the program set, then each used partition's data range in.
  void RebuildProgramSet();
  // v2.1: every block that is no partition's data block (shifted by the data
  // offset) leaves the program set; one BlockFlagsApply.
  void KeepDataRanges();
  // The four maps of m_dev_blocks entries (kept by a second Initialize).
  void AllocateMaps();
  // The mark array of the form (kept by a second Initialize).
  void BuildMarkArray();
  // All four maps from the current bad-block lists. 1 when a partition check
  // failed the last remaining socket.
  int MapBlocks();

  // ---- per-socket pieces of MapBlocks
  // Bad-block entries of socket s inside partition i.
  u32 CountBad(int s, u32 i) const;
  // Counts the partition's bad blocks; when they exceed its spare blocks posts
  // the form's line and fails the socket. False when no socket is left.
  bool CheckPartition(int s, u32 i);
  // The two assertions of map building (End inside the device, Start >= 0).
  void AssertPartition(u32 i);
  // Maps partition i of socket s to the socket's good blocks from Start.
  // `clip`: blocks past End stay unmapped.
  void WalkPartition(int s, u32 i, bool clip);
  // True when every block of partition i in the host's program set maps
  // inside [Start, End] on socket s.
  bool ProgrammedBlocksFit(int s, u32 i) const;

  bool IsPartitionUsed(u32 index) const;
  QmpTable Table() const { return {m_NumPartitions, m_PartStart, m_PartEnd, m_PartLength, m_PartGap}; }
  const char* PartStartName(u32 i) const { return m_pNames + (3 * i + 0) * NAME_LEN; }
  const char* PartEndName(u32 i) const { return m_pNames + (3 * i + 1) * NAME_LEN; }
  const char* PartLengthName(u32 i) const { return m_pNames + (3 * i + 2) * NAME_LEN; }

  // ---- state (partition tables on the heap, maps and mark array from the host)
  const QmpForm& m_form;
  u32 m_NumPartitions = 0;
  u32* m_PartStart = nullptr;
  u32* m_PartEnd = nullptr;
  u32* m_PartLength = nullptr;
  u32* m_PartSize = nullptr;
  u32* m_PartGap = nullptr;
  u32* m_PartBadCount[4] = {};
  u16* m_pSpecialBBMark = nullptr;
  u32 m_MarkEntries = 0;  // entries of the mark array, end code included
  u32* m_pBlockMap[4] = {};
  u32 m_DataOffset = 0;        // v2.1: "QMP Data Offset" in image bus words
  u32 m_DataOffsetBlocks = 0;  // v2.1: the offset in image blocks

 protected:
  // The socket's bad blocks in the walk's block space, ascending.
  virtual u32 BadCount(int s) const;
  virtual u32 BadEntry(int s, u32 k) const;
  // The physical block of a walk position (identity but in remap space).
  virtual u32 PhysicalOf(u32 p) const { return p; }
  // Called after the partition reads and their checks; nothing.
  virtual void PartitionsRead() {}
  // Called after partition i's Length read, before ConvertPartition: reads
  // the partition's further settings (its Attribute); nothing.
  virtual void ReadPartitionAttribute(u32 /*i*/) {}
  // Called after partition i's reads, before its End check: converts
  // the values to blocks; nothing.
  virtual void ConvertPartition(u32 /*i*/) {}
  // Count, check, assert and walk of one used partition. False when no socket
  // is left.
  virtual bool MapPartition(int s, u32 i);
  // Around each socket's partitions in MapBlocks: after its map was cleared,
  // and after its last partition (false when no socket is left).
  virtual void SocketMapBegin(int /*s*/) {}
  virtual bool SocketMapEnd(int /*s*/) { return true; }
  // Per-socket page data: the image page, null on a socket whose map leaves
  // the block unmapped.
  int PageDataPerSocket(u32 block, u32 page, DATA_MODE_E& mode, uchar** data,
                        ImagePageInfo& info);
  // Posts `line` and fails socket s (MisCompare(READ, 1 << s, 0, 1)); false
  // when no socket is left.
  bool FailSocket(int s, const char* line);
  bool InBadList(int s, u32 block) const;
  // A block written one to one gets no data on the sockets whose bad list
  // holds it (mode per socket then); answers the mask of those sockets.
  u32 DropBadSockets(u32 block, DATA_MODE_E& mode, uchar** data) const;

  [[noreturn]] void Fail(u32 code, u16 line, const char* text) const;

 private:
  void AllocateTables(u32 n);
  void FreeTables();
  void ReadDataOffset();
  void ReadPartitionCount();
  void TemplateMarkFeatures(u32 entries);
  u16* NewMarkArray(u32 entries);
  void FixedMarks(u32 entries, const u16* byte_codes, const u16* word_codes);

  char* m_pNames = nullptr;
};
