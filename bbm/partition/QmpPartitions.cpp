// The QMP partition template and its named steps.
#include "bbm/partition/QmpPartitions.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "AlgorithmTypes.h"
#include "frame/LM_Phapi.h"
#include "ose.h"

namespace {
// Codes of the special mark array, which is indexed by position in the spare area. On an 8-bit bus
// the marks use CODE_LOW_AND; on a 16-bit bus they use CODE_WORD_AND, unless "Bad Block Mark
// Masks" picks one half of the word. CODE_END must stay behind the last mark.
constexpr u16 CODE_SKIP = 0;
constexpr u16 CODE_WORD_AND = 1;
constexpr u16 CODE_LOW_AND = 3;
constexpr u16 CODE_HIGH_AND = 5;
constexpr u16 CODE_END = 15;
constexpr const char* kWidthText = "device data width specified niether 16 nor 8!?";
constexpr const char* kPageSizeText = "Page Size is not supported";
}  // namespace

// Keeps a reference to `form`, not a copy, so the form must outlive the object; MarvellMPF passes
// a static constexpr one.
QmpPartitions::QmpPartitions(const BB_SCHEME_PARAMS& p, const QmpForm& form)
    : BBMgr_Qualcomm(p, 0), m_form(form) {}

// Two kinds of memory are released here: maps and mark array go back to the host through
// m_flash_api_p, which must therefore still be usable, while the partition tables and names come
// from the heap and go through FreeTables.
QmpPartitions::~QmpPartitions() {
  for (auto& map : m_pBlockMap) {
    if (map) m_flash_api_p->MemBufFree(map);
    map = nullptr;
  }
  if (m_pSpecialBBMark) m_flash_api_p->MemBufFree(m_pSpecialBBMark);
  m_pSpecialBBMark = nullptr;
  FreeTables();
}

// The error names the scheme's file from the form, but `line` is the caller's __LINE__, so for
// calls made in the template the number counts in this source. Callers rely on it not returning
// and go on without a check of their own.
void QmpPartitions::Fail(u32 code, u16 line, const char* text) const {
  ExceptionThrow(code, line, m_form.source_file, text);
}

// ---- contract ---------------------------------------------------------------

void QmpPartitions::Initialize() {
  // The qualified call runs the base set-up directly and bypasses an override in a class between.
  // It comes first because the steps below use the host interface and the device geometry.
  BadBlockMgr::Initialize();
  // Each branch ends in AllocateTables, because the reads below store straight into the tables. A
  // slot count of 0 is tested first, so such a form takes its count from ReadDataOffset even if it
  // also names a count_feature.
  if (m_form.partitions == 0) {
    ReadDataOffset();
  } else if (m_form.count_feature) {
    ReadPartitionCount();
  } else {
    AllocateTables(m_form.partitions);
  }
  // The sized read does its own overlap and range checks and does not go through ValidateLayout.
  if (m_form.sized) {
    ReadSizedPartitions();
  } else {
    ReadPartitions(m_form.partitions == 0 || m_form.count_feature || m_form.own_checks);
    if (!m_form.own_checks) ValidateLayout();
  }
  // The hook sees complete tables and runs before the program set is edited, so a scheme that
  // checks or changes the layout itself must do it here.
  PartitionsRead();
  switch (m_form.gap) {
    case QmpGapRule::TEMPLATE: ClearGaps(true, true); break;
    case QmpGapRule::NO_TAIL: ClearGaps(false, false); break;
    case QmpGapRule::REBUILD: RebuildProgramSet(); break;
    case QmpGapRule::DATA_RANGES: KeepDataRanges(); break;
    case QmpGapRule::NONE: break;
  }
  AllocateMaps();
  BuildMarkArray();
}

// `out` needs room for MAX_SOCKET_NUM entries. A socket without a map and a logical block beyond
// the device both answer UNMAPPED rather than fail.
void QmpPartitions::BlockNumTranslate(u32 logical, u32* out) {
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    out[s] = (m_pBlockMap[s] && logical < m_dev_blocks) ? m_pBlockMap[s][logical] : UNMAPPED;
  }
}

u32 QmpPartitions::NumBlocksProgGet() { return m_dev_blocks; }

int QmpPartitions::BadBlocksReadNotify() {
  int result = BadBlockMgr::BadBlocksReadNotify();
  // Maps are rebuilt only when the shared checks answer 0; otherwise the maps of the previous
  // power-up stay as they were.
  if (result == 0) result = MapBlocks();
  return result;
}

int QmpPartitions::HasSpecialBBmark() {
  switch (m_form.has_mark) {
    case QmpHasMark::ALWAYS: return 1;
    case QmpHasMark::NEVER: return 0;
    // The limit is in bus words, not bytes: a 2048-byte page on a 16-bit bus has 1024 words and
    // answers 1, a 512-byte page has 512 or 256 words and answers 0.
    case QmpHasMark::MAIN_ABOVE_512_WORDS: return m_page_size > 512 ? 1 : 0;
    case QmpHasMark::MAIN_AT_MOST_512_WORDS: return m_page_size <= 512 ? 1 : 0;
  }
  return 0;
}

u16* QmpPartitions::GetSpecialBBmark() { return m_pSpecialBBMark; }

bool QmpPartitions::IsPartitionUsed(u32 index) const {
  // The index is tested before the table is read, so a slot past the count is simply unused, also
  // while no tables exist.
  return index < m_NumPartitions && m_PartStart[index] != UNUSED;
}

// ---- partition tables ---------------------------------------------------------

void QmpPartitions::AllocateTables(u32 n) {
  // A repeated Initialize with the same count keeps tables and names, and the reads that follow
  // overwrite the values. Another count frees everything and starts again.
  if (m_PartStart && n == m_NumPartitions) return;
  FreeTables();
  // Start, End, Length, Size, Gap and four bad counts per partition, and the
  // three feature names: on the heap, so even 256 partitions leave the
  // object small enough for the arena.
  m_PartStart = new (std::nothrow) u32[9 * u64(n)]();
  m_pNames = new (std::nothrow) char[3 * u64(n) * NAME_LEN]();
  // Either allocation may have failed alone, so FreeTables drops both before the error is raised
  // and no half-built table remains.
  if (!m_PartStart || !m_pNames) {
    FreeTables();
    Fail(ERR_CONFIG, __LINE__, kNoMemory);
  }
  m_NumPartitions = n;
  m_PartEnd = m_PartStart + n;
  m_PartLength = m_PartStart + 2 * n;
  m_PartSize = m_PartStart + 3 * n;
  m_PartGap = m_PartStart + 4 * n;
  // The bad counts are the sixth to ninth array of the one allocation. With n = 16 it holds 144
  // entries, and socket 3 owns entries 128 to 143, the last ones. Another per-partition array
  // needs a larger factor in the allocation.
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) m_PartBadCount[s] = m_PartStart + (5 + s) * n;
  for (u32 i = 0; i < n; ++i) {
    // Feature numbers start at first_number while slots start at 0: with first_number 1, slot 0
    // reads "QMP Partition 1 Start".
    const u32 number = i + m_form.first_number;
    std::snprintf(m_pNames + (3 * i + 0) * NAME_LEN, NAME_LEN, "%s Partition %u Start", m_form.prefix, number);
    std::snprintf(m_pNames + (3 * i + 1) * NAME_LEN, NAME_LEN, "%s Partition %u End", m_form.prefix, number);
    std::snprintf(m_pNames + (3 * i + 2) * NAME_LEN, NAME_LEN, "%s Partition %u Length", m_form.prefix, number);
  }
}

// Only m_PartStart and m_pNames own memory; the other table pointers point into the m_PartStart
// block and must be cleared with it. The count drops to 0 so that IsPartitionUsed answers false.
void QmpPartitions::FreeTables() {
  delete[] m_PartStart;
  delete[] m_pNames;
  m_PartStart = m_PartEnd = m_PartLength = m_PartSize = m_PartGap = nullptr;
  for (auto& c : m_PartBadCount) c = nullptr;
  m_pNames = nullptr;
  m_NumPartitions = 0;
}

// v2.1: the partition count, the data offset and the header blocks.
void QmpPartitions::ReadDataOffset() {
  u32 count = 0;
  SFValueGetPrivate("QMP Max Partitions", &count, __LINE__, m_form.source_file);
  if (count == 0) Fail(ERR_CONFIG, __LINE__, "Image Error: Number of Partitions set to 0.");
  // Bounds the count before it sizes the tables.
  if (count > m_dev_blocks) Fail(ERR_CONFIG, __LINE__, "Unexpected setting for QMP Max Partitions");
  SFValueGetPrivate("QMP Data Offset", &m_DataOffset, __LINE__, m_form.source_file);
  AllocateTables(count);
  // The offset counts main and spare words together. With 64 pages of 2048 + 64 words a block is
  // 135168 words, so an offset of 270336 gives 2 blocks, while 135169 is refused. The zero test
  // stands first because the remainder would otherwise divide by zero.
  const u64 block_words = u64(m_pages_per_blk) * (m_page_size + m_spare_sz);
  if (block_words == 0 || m_DataOffset % block_words != 0)
    Fail(ERR_CONFIG, __LINE__, "This algorithm only supports data beginning at a block offset.");
  const u64 blocks = m_DataOffset / block_words;
  // Compared in 64 bits, before the cast below could cut the value.
  if (blocks >= m_dev_blocks) Fail(ERR_CONFIG, __LINE__, "Unexpected setting for QMP Data Offset");
  m_DataOffsetBlocks = static_cast<u32>(blocks);
  for (u32 b = 0; b < m_DataOffsetBlocks; ++b)
    m_flash_api_p->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b, false);
}

// The count feature's partitions; more than the form's slots is refused.
void QmpPartitions::ReadPartitionCount() {
  u32 count = 0;
  SFValueGetPrivate(m_form.count_feature, &count, __LINE__, m_form.source_file);
  // The form's slot number is the upper limit. A count of 0 passes here and gives empty tables,
  // whereas ReadDataOffset refuses it.
  if (count > m_form.partitions) {
    char text[80];
    std::snprintf(text, sizeof text, "Unexpected setting for %s", m_form.count_feature);
    Fail(ERR_CONFIG, __LINE__, text);
  }
  AllocateTables(count);
}

void QmpPartitions::ReadPartitions(bool check_each) {
  auto end_check = [this](u32 i) {
    // Size includes both ends: Start 10 and End 19 give 10 blocks. It is computed after
    // ConvertPartition, so it is in blocks even when the features are given in another unit.
    m_PartSize[i] = m_PartEnd[i] - m_PartStart[i] + 1;
    // An End of 0xFFFFFFFF is let through because unused slots carry that value.
    if (m_PartEnd[i] > m_dev_blocks && m_PartEnd[i] != UNUSED)
      Fail(ERR_CONFIG, __LINE__, "Partition End Address exceeds device size.");
  };
  for (u32 i = 0; i < m_NumPartitions; ++i) {
    SFValueGetPrivate(PartStartName(i), &m_PartStart[i], __LINE__, m_form.source_file);
    SFValueGetPrivate(PartEndName(i), &m_PartEnd[i], __LINE__, m_form.source_file);
    SFValueGetPrivate(PartLengthName(i), &m_PartLength[i], __LINE__, m_form.source_file);
    // The order matters: the attribute hook may read settings that the conversion needs, and the
    // End check must see converted values.
    ReadPartitionAttribute(i);
    ConvertPartition(i);
    if (check_each) end_check(i);
  }
  if (!check_each) {
    for (u32 i = 0; i < m_NumPartitions; ++i) end_check(i);
  }
}

void QmpPartitions::ReadSizedPartitions() {
  u32 prev = UNUSED;
  for (u32 i = 0; i < m_NumPartitions; ++i) {
    char size_name[NAME_LEN];
    std::snprintf(size_name, sizeof size_name, "%s Partition %u Size", m_form.prefix, i + m_form.first_number);
    u32 start = UNUSED, length = UNUSED, size = UNUSED;
    FlashProgAPI* api = m_flash_api_p;
    // These reads are optional, unlike those in ReadPartitions: one missing feature makes the slot
    // unused instead of raising an error.
    const bool all = api->SFValueGet(PartStartName(i), &start) && api->SFValueGet(PartLengthName(i), &length) &&
                     api->SFValueGet(size_name, &size);
    if (!all || start == UNUSED) {
      m_PartStart[i] = m_PartEnd[i] = m_PartLength[i] = m_PartSize[i] = UNUSED;
      continue;
    }
    if (size < length) Fail(ERR_CONFIG, __LINE__, "Partition size too small for data.");
    // Checked against the used partition before it (the first two included),
    // so that no two partitions share a block.
    if (prev != UNUSED && u64(start) < u64(m_PartStart[prev]) + m_PartSize[prev])
      Fail(ERR_CONFIG, __LINE__, "Partition overlap.");
    if (u64(start) + size > m_dev_blocks)
      Fail(ERR_CONFIG, __LINE__, "Partition End Address exceeds device size.");
    m_PartStart[i] = start;
    m_PartLength[i] = length;
    m_PartSize[i] = size;
    m_PartEnd[i] = start + size - 1;
    prev = i;
  }
}

void QmpPartitions::ValidateLayout() { qmp::ValidateLayout(*this, Table(), m_form.source_file); }

void qmp::ValidateLayout(const BadBlockMgr& m, const QmpTable& t, const char* file) {
  auto used = [&t](u32 i) { return i < t.count && t.start[i] != QmpPartitions::UNUSED; };
  auto fail = [&](u16 line, const char* text) { m.ExceptionThrow(ERR_CONFIG, line, file, text); };
  bool seen_unused = false;
  u32 prev = QmpPartitions::UNUSED;
  for (u32 i = 0; i < t.count; ++i) {
    // Unused slots are accepted only behind the last used one. The used slots thus form an
    // unbroken run from slot 0, which ClearGaps relies on when it takes slot i - 1 as the
    // neighbour below slot i.
    if (!used(i)) {
      if (i == 0) fail(__LINE__, QmpPartitions::kStartInvalid);
      seen_unused = true;
      continue;
    }
    const u32 start = t.start[i];
    const u32 end = t.end[i];
    if (seen_unused || start > end) fail(__LINE__, QmpPartitions::kStartInvalid);
    // End is inclusive, so a partition may start at the previous End + 1 at the earliest.
    if (prev != QmpPartitions::UNUSED && start <= t.end[prev]) fail(__LINE__, QmpPartitions::kStartInvalid);
    // Start 10 and End 19 allow a Length up to 10. The 64-bit arithmetic keeps the + 1 from
    // wrapping to 0 for a range of the full 32 bits.
    if (u64(t.length[i]) > u64(end) - start + 1) fail(__LINE__, QmpPartitions::kLengthInvalid);
    prev = i;
  }
}

// ---- program set ------------------------------------------------------------------

void QmpPartitions::ClearGaps(bool tail, bool apply) { qmp::ClearGaps(*this, Table(), tail, apply, m_form.trace_gaps); }

// Worked example: slot 0 has Start 0 and Length 8, slot 1 has Start 10 and Length 5, on 100
// blocks. Slot 1 is the last slot, so `tail` takes out 99 down to 15, then its gap takes out 9 and
// 8. Slot 0 starts at 0 and has no gap. Blocks are only ever taken out, so one that was not in the
// set stays out.
void qmp::ClearGaps(const BadBlockMgr& m, const QmpTable& t, bool tail, bool apply, bool trace) {
  FlashProgAPI* api = m.m_flash_api_p;
  const u64 dev = m.m_dev_blocks;
  auto used = [&t](u32 i) { return i < t.count && t.start[i] != QmpPartitions::UNUSED; };
  auto data_end = [&t](u32 i) { return u64(t.start[i]) + t.length[i]; };
  for (u32 i = t.count; i-- > 0;) {
    u64 gap = 0;
    u64 top = 0;  // the gap's blocks are top - 1, top - 2, ...
    if (!used(i)) {
      // The first unused slot behind the used ones owns all blocks from the last data block to the
      // device's end, whatever `tail` says. Later unused slots have an unused neighbour below and
      // get a gap of 0.
      if (i > 0 && used(i - 1)) {
        top = dev;
        gap = dev > data_end(i - 1) ? dev - data_end(i - 1) : 0;
      }
    } else {
      if (tail && i == t.count - 1) {
        // The test sees b before the decrement and the body after it, so the loop covers dev - 1
        // down to data_end(i) and also ends properly at block 0.
        for (u64 b = dev; b-- > data_end(i);)
          api->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, static_cast<u32>(b), false);
      }
      const u64 before = i == 0 ? 0 : data_end(i - 1);
      top = t.start[i];
      gap = top > before ? top - before : 0;
    }
    t.gap[i] = static_cast<u32>(gap);
    if (trace) dbgprintf("m_dwPad[%u]=%x\n", i, t.gap[i]);
    for (u64 j = 1; j <= gap; ++j)
      api->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, static_cast<u32>(top - j), false);
    if (apply) api->BlockFlagsApply();
  }
  if (trace) dbgprintf("PassCCCCC\n");
}

void QmpPartitions::RebuildProgramSet() {
  FlashProgAPI* api = m_flash_api_p;
  // Starts from an empty set, so blocks the host had left out inside a data range come back in,
  // unlike with ClearGaps and KeepDataRanges.
  for (u32 b = 0; b < m_dev_blocks; ++b) api->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b, false);
  for (u32 i = 0; i < m_NumPartitions; ++i) {
    if (!IsPartitionUsed(i)) continue;
    const u32 start = m_PartStart[i];
    // These range checks run even for forms with own_checks, which skip ValidateLayout; they keep
    // the flag loop below inside the device.
    if (static_cast<i32>(start) < 0 || start >= m_dev_blocks) Fail(ERR_CONFIG, __LINE__, kStartInvalid);
    const u64 end = u64(start) + m_PartLength[i];
    if (end > m_dev_blocks) Fail(ERR_CONFIG, __LINE__, kLengthInvalid);
    for (u64 b = start; b < end; ++b)
      api->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, static_cast<u32>(b), true);
  }
}

// With a data offset of 2 blocks, a partition with Start 10 and Length 5 keeps blocks 12 to 16.
// WalkPartition takes the same offset off again, so block 12 lands on physical block 10 when
// nothing is bad. The two must change together.
void QmpPartitions::KeepDataRanges() {
  const u64 o = m_DataOffsetBlocks;
  for (u32 b = 0; b < m_dev_blocks; ++b) {
    bool keep = false;
    // Blocks below the offset never enter the loop, so the header blocks stay out even if a
    // partition starts at 0.
    for (u32 i = 0; b >= o && !keep && i < m_NumPartitions; ++i) {
      if (!IsPartitionUsed(i)) continue;
      const u64 lo = u64(m_PartStart[i]) + o;
      keep = b >= lo && b < lo + m_PartLength[i];
    }
    if (!keep) m_flash_api_p->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b, false);
  }
  m_flash_api_p->BlockFlagsApply();
}

// ---- maps and mark array ---------------------------------------------------------

void QmpPartitions::AllocateMaps() {
  for (auto& map : m_pBlockMap) {
    // A map that exists keeps its contents too, so a repeated Initialize leaves the last
    // power-up's mapping in force until MapBlocks runs again.
    if (map) continue;
    map = static_cast<u32*>(m_flash_api_p->MemBufGet(4 * m_dev_blocks));
    if (!map) Fail(ERR_CONFIG, __LINE__, kNoMemory);
    // Nothing is mapped before the first power-up.
    for (u32 b = 0; b < m_dev_blocks; ++b) map[b] = UNMAPPED;
  }
}

// The array is registered at once but not filled; the caller has to write the codes and the end
// code. Because 0 entries are refused, clear_marks can write to entries - 1.
u16* QmpPartitions::NewMarkArray(u32 entries) {
  if (entries == 0) Fail(ERR_CONFIG, __LINE__, kPageSizeText);
  auto* marks = static_cast<u16*>(m_flash_api_p->MemBufGet(2 * entries));
  if (!marks) Fail(ERR_CONFIG, __LINE__, kNoMemory);
  m_pSpecialBBMark = marks;
  m_MarkEntries = entries;
  return marks;
}

// Entries 0 .. entries - 2 skip, the last ends the array.
static void clear_marks(u16* marks, u32 entries) {
  for (u32 e = 0; e + 1 < entries; ++e) marks[e] = CODE_SKIP;
  marks[entries - 1] = CODE_END;
}

// The template's mark features over an array of `entries` (its end code last).
void QmpPartitions::TemplateMarkFeatures(u32 entries) {
  u16* marks = NewMarkArray(entries);
  clear_marks(marks, entries);
  u32 valid = 0, offset = 0, masks = 0;
  m_flash_api_p->SFValueGet("Special BB Mark Valid", &valid);
  m_flash_api_p->SFValueGet("Bad Block Marker Offset", &offset);
  m_flash_api_p->SFValueGet("Bad Block Mark Masks", &masks);
  // The last entry holds the end code and must not be overwritten: with 64 entries, offsets 0 to
  // 62 are accepted.
  if (valid && offset >= entries - 1)
    Fail(ERR_CONFIG, __LINE__, "Invalid setting for \"Bad Block Marker Offset\"");
  // True for 512-byte pages on either bus, 512 words of one byte or 256 words of two. These pages
  // also get a mark at entry 5, provided the array is long enough to keep it in front of the end
  // code.
  const bool small_page = m_dev_word_size * m_page_size == 512;
  if (m_dev_word_size == 1) {
    marks[0] = CODE_LOW_AND;
    if (small_page && entries > 6) marks[5] = CODE_LOW_AND;
    if (small_page && entries > 6 && m_form.mark_pos5_alone) marks[0] = CODE_SKIP;
    // The feature adds a mark to the defaults and does not replace them. It comes after the
    // mark_pos5_alone line, so an offset of 0 sets entry 0 again.
    if (valid) marks[offset] = CODE_LOW_AND;
  } else if (m_dev_word_size == 2) {
    marks[0] = CODE_WORD_AND;
    if (small_page && entries > 6) marks[5] = CODE_WORD_AND;
    if (valid) {
      // Masks 1 and 2 select the low or the high half of the word and any other value the whole
      // word. The choice applies to the default positions as well, but only when "Special BB Mark
      // Valid" is set.
      const u16 code = masks == 1 ? CODE_LOW_AND : masks == 2 ? CODE_HIGH_AND : CODE_WORD_AND;
      marks[offset] = code;
      marks[0] = code;
      if (small_page && entries > 6) marks[5] = code;
    }
  } else {
    Fail(ERR_CONFIG, __LINE__, kWidthText);
  }
}

// A fixed array: `byte_codes` on an 8-bit bus, `word_codes` on a 16-bit bus,
// each a list of (entry, code) pairs ended by the end code's entry.
void QmpPartitions::FixedMarks(u32 entries, const u16* byte_codes, const u16* word_codes) {
  const u16* codes = m_dev_word_size == 1 ? byte_codes : m_dev_word_size == 2 ? word_codes : nullptr;
  if (!codes) Fail(ERR_CONFIG, __LINE__, kWidthText);
  u16* marks = NewMarkArray(entries);
  u32 i = 0;
  // Stops at the pair that carries CODE_END, so each list must contain one. For the word list of
  // FIXED55, i ends at 6 and end_entry is 28: entries 0 to 27 are set to skip, 28 ends the array,
  // then 0, 26 and 27 get their codes. Entries behind the end code are not written.
  for (; codes[i + 1] != CODE_END; i += 2) {}
  const u32 end_entry = codes[i];
  for (u32 e = 0; e < end_entry; ++e) marks[e] = CODE_SKIP;
  marks[end_entry] = CODE_END;
  for (u32 j = 0; j < i; j += 2) marks[codes[j]] = codes[j + 1];
}

void QmpPartitions::BuildMarkArray() {
  const u32 main_bytes = m_dev_word_size * m_page_size;
  const u32 spare_bytes = m_dev_word_size * m_spare_sz;
  switch (m_form.mark) {
    case QmpMarkRule::TEMPLATE:
      // The page size is checked at every Initialize, even when an existing mark array is kept.
      if (main_bytes != 512 && main_bytes != 2048 && main_bytes != 4096 && main_bytes != 8192)
        Fail(ERR_CONFIG, __LINE__, kPageSizeText);
      if (!m_pSpecialBBMark) TemplateMarkFeatures(spare_bytes);
      break;
    case QmpMarkRule::SPARE_154:
      if (main_bytes != 512 && main_bytes != 2048 && main_bytes != 4096)
        Fail(ERR_CONFIG, __LINE__, kPageSizeText);
      if (!m_pSpecialBBMark) TemplateMarkFeatures(spare_bytes);
      break;
    case QmpMarkRule::PAGE_TABLE_217: {
      // The entry count follows the page size alone, not the device's spare size; 0 stands for an
      // unsupported page and is refused.
      const u32 entries = main_bytes == 512 ? 16 : main_bytes == 2048 ? 64 : main_bytes == 4096 ? 224 : 0;
      if (entries == 0) Fail(ERR_CONFIG, __LINE__, kPageSizeText);
      if (!m_pSpecialBBMark) TemplateMarkFeatures(entries);
      break;
    }
    case QmpMarkRule::FIXED64_RULE:
      if (!m_pSpecialBBMark) TemplateMarkFeatures(64);
      break;
    case QmpMarkRule::FIXED9: {
      static constexpr u16 kByte[] = {0, CODE_LOW_AND, 5, CODE_LOW_AND, 6, CODE_END};
      static constexpr u16 kWord[] = {0, CODE_WORD_AND, 5, CODE_WORD_AND, 6, CODE_END};
      if (!m_pSpecialBBMark) FixedMarks(9, kByte, kWord);
      break;
    }
    case QmpMarkRule::FIXED55: {
      static constexpr u16 kByte[] = {0, CODE_LOW_AND, 52, CODE_LOW_AND, 53, CODE_LOW_AND, 54, CODE_END};
      static constexpr u16 kWord[] = {0, CODE_WORD_AND, 26, CODE_WORD_AND, 27, CODE_WORD_AND, 28, CODE_END};
      if (!m_pSpecialBBMark) FixedMarks(55, kByte, kWord);
      break;
    }
    case QmpMarkRule::MARVELL225: {
      static constexpr u16 kByte[] = {0, CODE_LOW_AND, 90, CODE_LOW_AND, 224, CODE_END};
      // The word list holds the byte positions halved: byte 90 is word 45, and the end at byte 224
      // is word 112.
      static constexpr u16 kWord[] = {0, CODE_WORD_AND, 45, CODE_WORD_AND, 112, CODE_END};
      if (!m_pSpecialBBMark) FixedMarks(225, kByte, kWord);
      break;
    }
    case QmpMarkRule::FIXED64_NFC: {
      static constexpr u16 kByte[] = {0, CODE_LOW_AND, 53, CODE_LOW_AND, 54, CODE_END};
      static constexpr u16 kWord[] = {0, CODE_WORD_AND, 5, CODE_WORD_AND, 6, CODE_END};
      if (!m_pSpecialBBMark) FixedMarks(64, kByte, kWord);
      break;
    }
    case QmpMarkRule::V21:
    case QmpMarkRule::OFFSET64: {
      if (m_pSpecialBBMark) break;
      u16* marks = NewMarkArray(64);
      clear_marks(marks, 64);
      // Default position, also the start value of p, so it holds when the feature does not set p.
      // It is 5 only on an 8-bit bus, so it serves as an entry without the halving below.
      const u32 p0 = (m_dev_word_size == 1 && m_page_size == 512) ? 5 : 0;
      u32 p = p0;
      const bool v21 = m_form.mark == QmpMarkRule::V21;
      m_flash_api_p->SFValueGet(v21 ? "BB Mark position" : "Bad Block Marker Offset", &p);
      if (m_dev_word_size != 1 && m_dev_word_size != 2) Fail(ERR_CONFIG, __LINE__, kWidthText);
      // The feature is a byte position: 10 is entry 10 on an 8-bit bus and entry 5 on a 16-bit
      // bus. Entry 63 is reserved for the end code.
      const u32 entry = m_dev_word_size == 1 ? p : p / 2;
      if (entry >= 63)
        Fail(ERR_CONFIG, __LINE__,
             v21 ? "Invalid setting for \"BB Mark position\"" : "Invalid setting for \"Bad Block Marker Offset\"");
      const u16 code = m_dev_word_size == 1 ? CODE_LOW_AND : CODE_WORD_AND;
      // The default position stays marked even when the feature names another one.
      marks[p0] = code;
      marks[entry] = code;
      break;
    }
    case QmpMarkRule::NONE:
      break;
  }
}

// ---- map building ------------------------------------------------------------------

u32 QmpPartitions::BadCount(int s) const {
  // A count above the limit is cut to m_blk_bad_max + 1, which bounds every walk over the list yet
  // still shows that the limit was passed. Without a table the answer is 0, so the loops never
  // reach BadEntry.
  const u32 n = m_usBadBlkFound[s];
  return m_pBadBlkTable[s] ? (n <= m_blk_bad_max ? n : m_blk_bad_max + 1) : 0;
}

u32 QmpPartitions::BadEntry(int s, u32 k) const { return m_pBadBlkTable[s][k].BadBlkNum; }

bool QmpPartitions::InBadList(int s, u32 block) const {
  const u32 n = BadCount(s);
  for (u32 k = 0; k < n; ++k) {
    if (BadEntry(s, k) == block) return true;
  }
  return false;
}

u32 QmpPartitions::CountBad(int s, u32 i) const {
  const u32 n = BadCount(s);
  u32 count = 0;
  for (u32 k = 0; k < n; ++k) {
    const u32 b = BadEntry(s, k);
    // Both ends count, so bad blocks among the spare blocks use up room as well.
    if (b >= m_PartStart[i] && b <= m_PartEnd[i]) ++count;
  }
  return count;
}

bool QmpPartitions::FailSocket(int s, const char* line) {
  m_flash_api_p->EvtLogPost(line);
  return m_flash_api_p->MisCompare(AlgorithmTypes::READ, static_cast<u8>(1u << s), 0, 1) != 0;
}

bool QmpPartitions::CheckPartition(int s, u32 i) {
  const u32 count = CountBad(s, i);
  m_PartBadCount[s][i] = count;
  // The data blocks (behind the data offset in v2.1) and the bad blocks must
  // fit into the partition.
  if (u64(count) + m_PartLength[i] + m_DataOffsetBlocks <= m_PartSize[i]) return true;
  char line[132];
  std::snprintf(line, sizeof line, m_form.short_text, static_cast<int>(i),
                static_cast<int>(SocketNumChange(s + 1)));
  return FailSocket(s, line);
}

void QmpPartitions::AssertPartition(u32 i) {
  // WalkPartition writes map entries up to End, and a map has m_dev_blocks entries, so End has to
  // lie inside the device before the walk starts.
  if (m_PartEnd[i] >= m_dev_blocks)
    LM_Phapi::ExcErrorMsg(ERR_ASSERT, __LINE__, m_form.source_file, "assert failed: endPart<m_dev_blocks");
  if (static_cast<i32>(m_PartStart[i]) < 0)
    LM_Phapi::ExcErrorMsg(ERR_ASSERT, __LINE__, m_form.source_file, "assert failed: logBlock>=0");
}

void QmpPartitions::WalkPartition(int s, u32 i, bool clip) {
  u32* map = m_pBlockMap[s];
  const u32 start = m_PartStart[i];
  const u32 end = m_PartEnd[i];
  const u32 n = BadCount(s);
  // Signed, because a Start below the data offset begins under 0: with Start 0 and offset 2,
  // blocks 0 and 1 stay unmapped and block 2 maps to 0.
  i64 p = i64(start) - m_DataOffsetBlocks;
  u32 k = 0;
  // One pass through partition and bad list, which works only while the list is ascending. With
  // Start 10, End 19 and bad blocks 12 and 13, block 11 maps to 11, 12 to 14 and 17 to 19. Blocks
  // 18 and 19 then point past End, at 20 and 21, unless `clip` leaves them unmapped.
  // CheckPartition limits the data to 8 blocks in this case, so it ends at 17.
  for (u64 b = start; b <= end; ++b, ++p) {
    while (k < n && BadEntry(s, k) < start) ++k;
    // A run of adjacent bad blocks is skipped whole.
    while (k < n && p >= 0 && BadEntry(s, k) == u64(p)) {
      ++p;
      ++k;
    }
    const bool off = p < 0 || u64(p) >= m_dev_blocks || (clip && u64(p) > end);
    map[b] = off ? UNMAPPED : PhysicalOf(static_cast<u32>(p));
  }
}

bool QmpPartitions::ProgrammedBlocksFit(int s, u32 i) const {
  for (u64 b = m_PartStart[i]; b <= m_PartEnd[i] && b < m_dev_blocks; ++b) {
    if (!m_flash_api_p->BlockFlagGet(FlashProgAPI::BLOCK_FLAG_PROGRAM, static_cast<u32>(b))) continue;
    const u32 p = m_pBlockMap[s][b];
    // Refuses both results of a walk that ran out of room: unmapped blocks with `clip`, and blocks
    // pushed past End without it.
    if (p == UNMAPPED || p < m_PartStart[i] || p > m_PartEnd[i]) return false;
  }
  return true;
}

u32 QmpPartitions::DropBadSockets(u32 block, DATA_MODE_E& mode, uchar** data) const {
  u32 dropped = 0;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s)
    if (InBadList(s, block)) dropped |= 1u << s;
  NoDataOn(dropped, mode, data);
  return dropped;
}

bool QmpPartitions::MapPartition(int s, u32 i) {
  // The check's result is kept while the walk still runs, so a socket that failed gets a filled
  // map too.
  const bool alive = CheckPartition(s, i);
  AssertPartition(i);
  WalkPartition(s, i, false);
  return alive;
}

int QmpPartitions::MapBlocks() {
  int result = 0;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    // Needs the maps from AllocateMaps. Clearing first removes the previous device's mapping and
    // leaves every block outside the used partitions unmapped.
    for (u32 b = 0; b < m_dev_blocks; ++b) m_pBlockMap[s][b] = UNMAPPED;
    for (u32 i = 0; i < m_NumPartitions; ++i) m_PartBadCount[s][i] = 0;
    SocketMapBegin(s);
    for (u32 i = 0; i < m_NumPartitions; ++i) {
      // A failure is only remembered; the remaining partitions and sockets are still mapped, and
      // the caller gets 1 at the end.
      if (IsPartitionUsed(i) && !MapPartition(s, i)) result = 1;
    }
    if (!SocketMapEnd(s)) result = 1;
  }
  return result;
}

int QmpPartitions::PageDataPerSocket(u32 block, u32 page, DATA_MODE_E& mode, uchar** data,
                                     ImagePageInfo& info) {
  BadBlockMgr::PageDataGet(block, page, mode, data, info);
  // Set after the shared call, which may choose a mode itself: the pointers can now differ between
  // sockets, since one whose map has no place for the block gets null.
  mode = DATA_MODE_PER_SOCKET;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    if (!m_pBlockMap[s] || block >= m_dev_blocks || m_pBlockMap[s][block] == UNMAPPED) data[s] = nullptr;
  }
  return 0;
}
