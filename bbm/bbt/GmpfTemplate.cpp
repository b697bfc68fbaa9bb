// The GMPF template and its named steps.
#include "bbm/bbt/GmpfTemplate.h"

#include <cstdio>
#include <cstring>

#include "AlgorithmTypes.h"
#include "bbm/bbt/ImxNfcRs.h"
#include "frame/LM_Phapi.h"
#include "ose.h"

namespace {
constexpr const char* kWidthText = "device data width specified nither 16 nor 8!?";
constexpr const char* kDebugFeature = "Debug Messages in Eventlog";
}  // namespace

GmpfTemplate::GmpfTemplate(const BB_SCHEME_PARAMS& p, const GmpfForm& form)
    : QmpPartitions(p, form.qmp), m_gform(form) {}

// Frees the per-socket page buffers and the bad-block array, both taken in PartitionsRead. The
// null tests cover an object whose PartitionsRead did not run or stopped halfway.
GmpfTemplate::~GmpfTemplate() {
  for (auto& buf : m_pPageBuf) {
    if (buf) m_flash_api_p->MemBufFree(buf);
    buf = nullptr;
  }
  if (m_BadBlockInfo_p) m_flash_api_p->MemBufFree(m_BadBlockInfo_p);
  m_BadBlockInfo_p = nullptr;
}

// With BY_FIELD a value of 0 in m_BbtEnabled turns the table on, and any other value turns it off.
bool GmpfTemplate::TableOn() const {
  switch (m_gform.table) {
    case GmpfTableRule::NONE: return false;
    case GmpfTableRule::BY_FIELD: return m_BbtEnabled == 0;
    case GmpfTableRule::ALWAYS: return true;
  }
  return false;
}

bool GmpfTemplate::SocketActive(int s) const { return (::ActiveDUTMaskGet() >> s) & 1u; }

// Reports a miscompare for socket s alone, through a mask with only its bit set. MapTablePartition
// hands the answer on as its own result, so false there makes MapBlocks return 1.
bool GmpfTemplate::FailWith(int s, u32 address, u16 expected) {
  return m_flash_api_p->MisCompare(AlgorithmTypes::READ, static_cast<u8>(1u << s), address, expected) != 0;
}

// ---- Initialize ------------------------------------------------------------------

void GmpfTemplate::ReadFeatures() {
  auto read_field = [this] {
    if (!m_gform.field_feature) return;
    // The preset goes in before the query, so it stands unless SFValueGet writes another value.
    // The debug level starts at 1 in the same way.
    m_BbtEnabled = m_gform.field_preset;
    m_flash_api_p->SFValueGet(m_gform.field_feature, &m_BbtEnabled);
  };
  auto read_debug = [this] {
    if (!m_gform.debug_feature) return;
    m_DebugLevel = 1;
    m_flash_api_p->SFValueGet(kDebugFeature, &m_DebugLevel);
  };
  if (m_gform.debug_first) {
    read_debug();
    read_field();
  } else {
    read_field();
    read_debug();
  }
  // Posted after both reads, because the line shows both values.
  if (m_gform.stamp) {
    Say(false, m_gform.stamp, m_gform.stamp_date, m_gform.stamp_time, static_cast<int>(m_BbtEnabled),
        static_cast<int>(m_DebugLevel));
  }
}

void GmpfTemplate::Initialize() {
  // Comes first because TableOn may depend on m_BbtEnabled, and the program flags and the maps are
  // decided by TableOn.
  ReadFeatures();
  // Sampled before the base call, after which the maps exist. A repeated Initialize thus keeps the
  // maps built at the last power-up instead of resetting them to identity.
  const bool fresh_maps = m_pBlockMap[0] == nullptr;
  QmpPartitions::Initialize();
  // Before the first power-up every logical block is its own physical block.
  if (fresh_maps) {
    for (u32* map : m_pBlockMap) {
      for (u32 b = 0; b < m_dev_blocks; ++b) map[b] = b;
    }
  }
}

// Takes the buffers once and reuses them on later calls, but clears the bad-block array each time.
// CheckLayout must come before SetProgramFlags, which uses m_UsedPartitions - 1 as an index and so
// needs at least one used partition.
void GmpfTemplate::PartitionsRead() {
  for (auto& buf : m_pPageBuf) {
    if (!buf) buf = static_cast<uchar*>(m_flash_api_p->MemBufGet(PageBufBytes()));
    if (!buf) Fail(ERR_CONFIG, __LINE__, kMallocText);
  }
  if (!m_BadBlockInfo_p) m_BadBlockInfo_p = static_cast<u8*>(m_flash_api_p->MemBufGet(m_dev_blocks));
  if (!m_BadBlockInfo_p) Fail(ERR_CONFIG, __LINE__, kMallocText);
  std::memset(m_BadBlockInfo_p, 0, m_dev_blocks);
  CheckLayout();
  SetProgramFlags();
  if (m_dev_word_size != 1 && m_dev_word_size != 2) Fail(ERR_CONFIG, __LINE__, kWidthText);
}

void GmpfTemplate::CheckLayout() {
  const char* length_text = m_gform.checks == GmpfCheckRule::PART_SIZE_TEXT ? "Partition length exceeds part size."
                                                                            : "Partition length exceeds partition size.";
  // The End check against the device followed each partition's reads.
  for (u32 i = 0; i < m_NumPartitions; ++i) {
    if (m_PartEnd[i] == UNUSED) continue;
    if (m_PartEnd[i] < m_PartStart[i]) Fail(ERR_CONFIG, __LINE__, "Partition Start address exceeds end address.");
    if (m_PartSize[i] < m_PartLength[i]) Fail(ERR_CONFIG, __LINE__, length_text);
    const bool test_overlap = m_gform.checks != GmpfCheckRule::OVERLAP_WITH_START || IsPartitionUsed(i);
    // Ends are inclusive: after a partition ending at block 99 the next may start at 100, but not
    // at 99. Only direct neighbours are compared, so partitions have to be listed in ascending
    // order.
    if (i > 0 && test_overlap && m_PartStart[i] <= m_PartEnd[i - 1]) Fail(ERR_CONFIG, __LINE__, "Partition overlap.");
  }
  // This is the highest used index plus one, not a number of used partitions. With only 0 and 2 in
  // use it becomes 3, and the loop after it then rejects the gap at 1.
  m_UsedPartitions = 0;
  for (u32 i = 0; i < m_NumPartitions; ++i) {
    if (IsPartitionUsed(i)) m_UsedPartitions = i + 1;
  }
  // The flags and the maps walk every partition below the used count: none
  // may be missing among them.
  for (u32 i = 0; i < m_UsedPartitions; ++i) {
    if (!IsPartitionUsed(i) || m_PartEnd[i] == UNUSED) Fail(ERR_CONFIG, __LINE__, kStartInvalid);
  }
  if (m_UsedPartitions == 0) Fail(ERR_CONFIG, __LINE__, kStartInvalid);
}

// Rebuilds the program set from the partitions. Each partition is flagged from its Start for its
// Length, except that under some rules the last one is flagged from its End downwards. The map in
// MapTablePartition follows the same choice for BY_FIELD, so change the two together.
void GmpfTemplate::SetProgramFlags() {
  FlashProgAPI* api = m_flash_api_p;
  // Takes 64 bits and drops numbers outside the device, so a Start plus Length past the last block
  // cannot wrap round to a low block.
  auto set = [&](u64 b) {
    if (b < m_dev_blocks) api->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, static_cast<u32>(b), true);
  };
  // Clears what an earlier selection left, since the code below only ever sets flags.
  for (u32 b = 0; b < m_dev_blocks; ++b) api->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b, false);
  const u32 last = m_UsedPartitions - 1;
  u32 from_start = m_UsedPartitions;  // partitions flagged from their Start
  if (m_gform.flags == GmpfFlagRule::BY_FIELD && TableOn()) from_start = last;
  if (m_gform.flags == GmpfFlagRule::TOP_FOUR) from_start = last;
  for (u32 i = 0; i < from_start; ++i) {
    for (u64 b = m_PartStart[i]; b < u64(m_PartStart[i]) + m_PartLength[i]; ++b) set(b);
  }
  const u64 end = m_PartEnd[last];
  if (from_start == last) {
    // The last partition's data sits at its top.
    const u64 n = m_gform.flags == GmpfFlagRule::TOP_FOUR ? 4 : m_PartLength[last];
    // The test on k stops at block 0, before end - k could wrap.
    for (u64 k = 0; k < n && k <= end; ++k) set(end - k);
  }
  // These are the blocks for which PageContents builds the main and the mirror table, added to the
  // partitions' own ranges.
  if (m_gform.flags == GmpfFlagRule::FROM_START_TOP2) {
    set(m_dev_blocks - 1);
    set(m_dev_blocks - 2);
  }
  api->BlockFlagsApply();
}

// ---- translation and pre-program ------------------------------------------------------

void GmpfTemplate::BlockNumTranslate(u32 logical, u32* out) {
  // Must come before the lookup, because the maps have just m_dev_blocks entries.
  if (logical > m_dev_blocks - 1) Fail(ERR_INIT_FAILED, __LINE__, kWrongBlock);
  // A socket without a map answers with the logical number itself. An UNMAPPED entry is passed on
  // as it stands.
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) out[s] = m_pBlockMap[s] ? m_pBlockMap[s][logical] : logical;
}

int GmpfTemplate::GetNumBlocksPreProg() { return static_cast<int>(m_gform.preprog); }

// Counts down from the top of the device: with 1,024 blocks index 0 is block 1023 and index 1 is
// block 1022. The return value is the logical block, while phys receives each socket's mapped one.
// Indexes beyond the form's count go to the base class.
u32 GmpfTemplate::GetPreProgBlock(u32 index, u32* phys) {
  if (m_gform.preprog == 0 || index >= m_gform.preprog) return BadBlockMgr::GetPreProgBlock(index, phys);
  const u32 block = m_dev_blocks - 1 - index;
  BlockNumTranslate(block, phys);
  if (m_gform.preprog_text) {
    Say(false, m_gform.preprog_text, static_cast<int>(block));
  } else {
    dbgprintf("PreProgram (BB-table) Block # %d \n", static_cast<int>(block));
  }
  return block;
}

// ---- map building -----------------------------------------------------------------------

int GmpfTemplate::MapBlocks() {
  RefreshDebugLevel();
  // One failure makes the result 1, but the loops go on, so the remaining sockets and partitions
  // are still mapped and reported.
  int result = 0;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    // Starting from identity removes the previous devices' map and leaves blocks outside the
    // partitions on themselves.
    for (u32 b = 0; b < m_dev_blocks; ++b) m_pBlockMap[s][b] = b;
    for (u32 i = 0; i < m_NumPartitions; ++i) m_PartBadCount[s][i] = 0;
    for (u32 i = 0; i < m_UsedPartitions; ++i) {
      if (IsPartitionUsed(i) && !MapPartition(s, i)) result = 1;
    }
    if (!MapSocketDone(s)) result = 1;
  }
  return result;
}

bool GmpfTemplate::MapPartition(int s, u32 i) {
  const bool alive = CheckPartition(s, i);
  // MapTablePartition stands left of the && so that it runs even when CheckPartition has already
  // failed the socket. Only the last used partition can hold the table.
  if (TableOn() && i == m_UsedPartitions - 1) return MapTablePartition(s, i) && alive;
  AssertPartition(i);
  WalkPartition(s, i, false);
  return alive;
}

// Places the table block and the partition's data blocks on good blocks, going down from the
// partition's End. It gives up when the search passes Start; entries not reached by then keep the
// identity value from MapBlocks.
bool GmpfTemplate::MapTablePartition(int s, u32 i) {
  const u32 start = m_PartStart[i];
  const u32 end = m_PartEnd[i];
  const u32 bad = m_PartBadCount[s][i];
  auto too_many = [&] {
    Say(false, kTooManyBad, static_cast<int>(bad), static_cast<int>(i), static_cast<int>(ShownSocket(s)));
    return FailWith(s, bad, FAIL_VALUE_PARTITION_BAD);
  };
  // A partition of a single block, or one whose End is not above its Start, is treated like one
  // with too many bad blocks. The comparison is signed, so an End with its top bit set counts as
  // negative.
  if (static_cast<i32>(end) <= static_cast<i32>(start)) return too_many();
  AssertPartition(i);
  // The table block first, then the partition's other program-set blocks
  // from the top, each on the next good block below the one before.
  u32 lo = start, hi = start + m_PartLength[i] - 1;
  // Under BY_FIELD the data sits at the top, as in SetProgramFlags: End 2047 and length 3 give
  // logical blocks 2045 to 2047. Otherwise the range begins at Start.
  if (m_gform.flags == GmpfFlagRule::BY_FIELD) {
    lo = end + 1 - m_PartLength[i];
    hi = end;
  }
  const u32 table = m_dev_blocks - 1;
  // Signed and 64 bits wide, so that it can drop below a Start of 0 and end the search.
  i64 c = end;
  // Step -1 is the table block, which gets the highest good block. With 2,048 blocks, logical
  // range 2045 to 2047 and block 2046 bad, 2047 stays on 2047, 2046 goes to 2045 and 2045 to 2044.
  for (i64 k = -1; k <= i64(hi) - i64(lo); ++k) {
    const u32 logical = k < 0 ? table : static_cast<u32>(hi - k);
    // The table block was placed in step -1; mapping it again would move it down and use up a
    // second good block.
    if (k >= 0 && logical == table) continue;
    while (c >= i64(start) && InBadList(s, static_cast<u32>(c))) --c;
    if (c < i64(start)) return too_many();
    m_pBlockMap[s][logical] = static_cast<u32>(c);
    if (logical == table && c != table) {
      Say(false, "Mapped socket: %d  BB/PP-table blocks to: %d ", static_cast<int>(ShownSocket(s)), static_cast<int>(c));
    }
    // Steps below the block just given out, so no two logical blocks of this loop share one.
    --c;
  }
  return true;
}

int GmpfTemplate::BadBlocksReadNotify() {
  RefreshDebugLevel();
  int result = BadBlockMgr::BadBlocksReadNotify();
  // A non-zero base result ends the power-up here, and the maps keep their earlier contents.
  if (result != 0) return result;
  result = MapBlocks();
  // Comes after MapBlocks because it prints the new counts and targets. It also runs when the
  // mapping failed.
  ListPartitions();
  return result;
}

void GmpfTemplate::ListPartitions() {
  if (m_gform.list_when_debug && m_DebugLevel == 0) return;
  if (m_gform.list_partitions) {
    for (int s = MAX_SOCKET_NUM - 1; s >= 0; --s) {
      if (!SocketActive(s)) continue;
      for (u32 i = 0; i < m_UsedPartitions; ++i) {
        // The heading is posted once per active socket, ahead of its first partition.
        if (i == 0) m_flash_api_p->EvtLogPost("Skt P StartB EndB Size BB");
        if (!IsPartitionUsed(i)) continue;
        Say(false, "%3X %1X %4d %4d %4d %4d", static_cast<unsigned>(ShownSocket(s)), static_cast<unsigned>(i),
            static_cast<int>(m_PartStart[i]), static_cast<int>(m_PartEnd[i]), static_cast<int>(m_PartLength[i]),
            static_cast<int>(m_PartBadCount[s][i]));
      }
    }
  }
  if (m_gform.mapped == GmpfMapped::NONE) return;
  for (int s = MAX_SOCKET_NUM - 1; s >= 0; --s) {
    const u32 n = BadCount(s);
    for (u32 k = 0; k < n; ++k) {
      const u32 b = BadEntry(s, k);
      // An entry outside the device would index past the end of the map.
      if (b >= m_dev_blocks) continue;
      const u32 to = m_pBlockMap[s][b];
      // A bad block that still maps to itself was given no replacement, so it is shown as not
      // used. The NUMBERS form prints the target number even then.
      const bool self = to == b && m_gform.mapped != GmpfMapped::NUMBERS;
      if (self) {
        // This form holds the line back until the debug level is 2 or more.
        if (m_gform.mapped == GmpfMapped::NOT_USED_LEVEL2 && m_DebugLevel <= 1) continue;
        Say(false, "SKT:%d, Blocks mapped %d --> Not used", static_cast<int>(ShownSocket(s)), static_cast<int>(b));
      } else {
        Say(false, "SKT:%d, Blocks mapped %d --> %d", static_cast<int>(ShownSocket(s)), static_cast<int>(b),
            static_cast<int>(to));
      }
    }
  }
}

// ---- table pages ------------------------------------------------------------------------

void GmpfTemplate::SelfTest(const uchar* page) {
  uchar computed[IMX_NFC_PARITY_BYTES];
  // Compares freshly computed parity with the constants that FlashBbtPageInit stored. That only
  // works while chunk 0 holds nothing but the pattern, so it has to run before an entry is
  // cleared.
  const int at = FlashBbtSelfTest(page, computed);
  if (m_DebugLevel != 0) {
    Say(false, "ecc-SanityChk %X %X %X %X %X %X %X %X %X", computed[0], computed[1], computed[2], computed[3], computed[4], computed[5], computed[6], computed[7],
        computed[8]);
  }
  if (at < 0) return;
  Say(false, "BB-TABLE ECC Calculation Error! %X %X %X ", at, page[IMX_NFC_COVERED_BYTES + at], computed[at]);
  Fail(ERR_INIT_FAILED, __LINE__, "Bbt0 Signature has wrong ECC value.");
}

// Only prints the finished parity and leaves the page alone. TRACED forms print at every debug
// level, the others from level 1.
void GmpfTemplate::ParityDone(uchar* page) {
  const bool traced = m_gform.posts == GmpfPosts::TRACED;
  if (!traced && m_DebugLevel == 0) return;
  // Follows the chunks that get parity in the page builder: RS_CHUNK0 has a second one only above
  // 2,048 blocks.
  const u32 chunks = m_gform.layout == FlashBbtParity::RS_ALL_CHUNKS ? 4 : (m_dev_blocks > 2048 ? 2 : 1);
  for (u32 c = 0; c < chunks; ++c) {
    const uchar* p = page + c * IMX_NFC_CHUNK_BYTES + IMX_NFC_COVERED_BYTES;
    if (traced) {
      dbgprintf("ECC : ");
      for (u32 k = 0; k < IMX_NFC_PARITY_BYTES; ++k) dbgprintf("%2X ", p[k]);
      dbgprintf("\n");
    } else {
      static constexpr const char* kCheck[4] = {
          "ecc-tbl0Check %X %X %X %X %X %X %X %X %X", "ecc-tbl1Check %X %X %X %X %X %X %X %X %X",
          "ecc-tbl2Check %X %X %X %X %X %X %X %X %X", "ecc-tbl3Check %X %X %X %X %X %X %X %X %X"};
      Say(false, kCheck[c], p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8]);
    }
  }
}

// Builds one socket's page in a fixed order: erased page with pattern, self-test, bad-block
// entries, then byte swap and parity. Entries cleared after the last step would miss the parity
// and, on a 16-bit bus, hit the wrong byte of a pair.
void GmpfTemplate::BuildTablePage(int s, FlashBbtCopy copy, uchar* page) {
  FlashBbtPageInit(page, copy, m_gform.layout);
  SelfTest(page);
  const bool traced = m_gform.posts == GmpfPosts::TRACED;
  const u32 table = copy == FlashBbtCopy::MAIN ? 1 : 2;  // device blocks - the block
  const u32 n = BadCount(s);
  for (u32 k = 0; k < n; ++k) {
    const u32 b = BadEntry(s, k);
    if (b >= m_dev_blocks) Fail(ERR_ASSERT, __LINE__, "assert failed: bad block < dev_blocks");
    const u32 at = FlashBbtEntryOffset(b, m_gform.layout);
    // Block 2049 belongs to table byte 512, so its pair is bits 2-3 at page offset 528 in both
    // Reed-Solomon layouts.
    page[at] &= static_cast<uchar>(~(3u << (2 * (b % 4))));
    if (traced || m_DebugLevel > 1) {
      Say(traced,
          traced ? "skt: %x Tbl:%x: Adding B.Blk# %4d loc:%4x dat:%2x %2x\n"
                 : "Dut: %x Tbl:%x: Adding B.Blk# %4d loc:%4x dat:%2x %2x",
          static_cast<unsigned>(ShownSocket(s)), static_cast<unsigned>(table), static_cast<int>(b),
          static_cast<unsigned>(at), page[at], static_cast<unsigned>(b % 4));
    }
  }
  // The empty list means that only the swap and the parity are left to do; the entries were
  // cleared above.
  FlashBbtPageFill(page, nullptr, 0, m_dev_blocks, static_cast<u8>(m_dev_width), m_gform.layout);
  ParityDone(page);
}

int GmpfTemplate::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) {
  const int result = PageContents(block, page, mode, data, info);
  // Past this point the block number indexes the maps.
  if (block >= m_dev_blocks) return result;
  // Collects the sockets on which this logical block has no physical block. NoDataOn comes after
  // PageContents, so it also applies to table pages.
  u32 unmapped = 0;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s)
    if (m_pBlockMap[s] && m_pBlockMap[s][block] == UNMAPPED) unmapped |= 1u << s;
  NoDataOn(unmapped, mode, data);
  return result;
}

// Drops the data for each page of the block, but posts the line at page 0 only, once per affected
// socket instead of once per page.
void GmpfTemplate::DropBadBlockData(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, const char* line) {
  const u32 dropped = DropBadSockets(block, mode, data);
  if (page != 0 || m_DebugLevel == 0) return;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s)
    if ((dropped >> s) & 1u) Say(false, line, static_cast<unsigned>(ShownSocket(s)), static_cast<unsigned>(block));
}

int GmpfTemplate::PageContents(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) {
  BadBlockMgr::PageDataGet(block, page, mode, data, info);
  // Image data is shared by the sockets unless a table page is built below.
  mode = DATA_MODE_SHARED;
  // Table pages exist only in page 0 of the last two blocks.
  if (page != 0 || block < m_dev_blocks - 2) return 0;
  Say(false, "PageDataGet Blk:%d P:%d S:%d BBT-enabled? %X", static_cast<int>(block), static_cast<int>(page),
      static_cast<int>(m_page_sz_bytes), static_cast<unsigned>(m_BbtEnabled));
  if (!TableOn()) return 0;
  mode = DATA_MODE_PER_SOCKET;
  for (uchar* buf : m_pPageBuf) std::memset(buf, 0xFF, PageBufBytes());
  // The last block carries the main copy and the one below it the mirror.
  const FlashBbtCopy copy = block == m_dev_blocks - 1 ? FlashBbtCopy::MAIN : FlashBbtCopy::MIRROR;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    // An inactive socket keeps the data pointer it had after the base call.
    if (!SocketActive(s)) continue;
    BuildTablePage(s, copy, m_pPageBuf[s]);
    data[s] = m_pPageBuf[s];
  }
  if (m_DebugLevel != 0) {
    Say(false, "Added BB-TABLE in image.bin %d %d %x %x", static_cast<int>(block), static_cast<int>(page),
        data[0][512], data[0][513]);
  }
  return 0;
}

// ---- table read-back ----------------------------------------------------------------------

int GmpfTemplate::BB_InitialHandleBBMark() {
  if (!m_gform.readback) return BadBlockMgr::BB_InitialHandleBBMark();
  // Index -1 means that no table was seen on any socket, and a table block of 0 means none on that
  // socket. BB_GetBadBlockInfo tells the two cases apart.
  m_TableFoundIndex = -1;
  if (m_BadBlockInfo_p) std::memset(m_BadBlockInfo_p, 0, m_dev_blocks);
  for (auto& t : m_TableBlock) t = 0;
  return 1;
}

int GmpfTemplate::BB_TableGetNumPages() {
  return m_gform.readback ? static_cast<int>(TABLE_PAGES) : BadBlockMgr::BB_TableGetNumPages();
}

int GmpfTemplate::BB_TableQueryPage(int i, int& block, int& page) {
  if (!m_gform.readback) return BadBlockMgr::BB_TableQueryPage(i, block, page);
  if (i < 0 || static_cast<u32>(i) >= TABLE_PAGES) return 0;
  // The search goes upwards through the last TABLE_PAGES blocks, so the device's last block is
  // read last. BB_TableAnalyzeResult derives the block from the index with the same formula; keep
  // the two equal.
  block = static_cast<int>(m_dev_blocks - TABLE_PAGES + i);
  page = 0;
  return 1;
}

// Handles a table that lists its own block as bad. The form's rule decides whether erase and
// program flags change, and for which block: READ_BLOCK_ALWAYS uses the block just read, the other
// rules the last block of the device.
void GmpfTemplate::OwnBlockFound(int s, int i, u32 block) {
  FlashProgAPI* api = m_flash_api_p;
  // Used in the messages only. Block 4096 gives 32.
  const u32 ofst = 16 * (block / 4 / 512);
  auto both = [&](u32 b, bool on) {
    api->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_ERASE, b, on);
    api->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b, on);
    api->BlockFlagsApply();
  };
  const u32 table = m_dev_blocks - 1;
  switch (m_gform.own_block) {
    // Level 0 leaves the flags alone, level 1 switches them off, and level 2 or more switches them
    // on.
    case GmpfOwnBlock::BY_LEVEL:
      if (m_DebugLevel > 1) {
        Say(false, "BBmark found: s:%d b:%d i:%d ofst:%x, Enabling Erase & Program for BBTABLE block.", s,
            static_cast<int>(block), i, static_cast<unsigned>(ofst));
        both(table, true);
      } else if (m_DebugLevel == 1) {
        Say(false, "BBmark found: s:%d b:%d i:%d ofst:%x, Disabling Erase & Program for BBTABLE block.", s,
            static_cast<int>(block), i, static_cast<unsigned>(ofst));
        both(table, false);
      }
      break;
    case GmpfOwnBlock::ENABLE_IF_DEBUG:
      if (m_DebugLevel != 0) {
        Say(false, "BBmark found: s:%d b:%d i:%d ofst:%x, Enabling Erase & Program for BBTABLE block.", s,
            static_cast<int>(block), i, static_cast<unsigned>(ofst));
        both(table, true);
      }
      break;
    case GmpfOwnBlock::READ_BLOCK_ALWAYS:
      dbgprintf("BBmark found: s:%d b:%d i:%d, Enabling Erase & Program for BBTABLE block.\n", s,
                static_cast<int>(block), i);
      both(block, true);
      break;
  }
}

// Examines one page read from each active socket and merges the bad blocks of a valid table into
// m_BadBlockInfo_p. With mirror_tables it answers 0 as soon as each active socket has a table;
// otherwise it answers 1 for each index in range, so later tables are merged as well.
int GmpfTemplate::BB_TableAnalyzeResult(int i, u16** pages) {
  if (!m_gform.readback) return BadBlockMgr::BB_TableAnalyzeResult(i, pages);
  RefreshDebugLevel();
  const u32 block = m_dev_blocks - TABLE_PAGES + static_cast<u32>(i);
  const bool traced = m_gform.posts == GmpfPosts::TRACED;
  if (m_gform.posts == GmpfPosts::IMX_ECC) {
    if (i == 0) Say(false, "GMPF_NFC_IMX_ECC- Searching BBTABLE pageindex:#%d %x", i, static_cast<unsigned>(m_page_size));
  } else if (!traced) {
    // Two separate conditions share one message, so at level 3 the line for index 0 is posted
    // twice.
    for (int twice = 0; twice < 2; ++twice) {
      if (twice == 0 ? (m_DebugLevel != 0 && i == 0) : (m_DebugLevel > 2 && i < 10)) {
        Say(false, "GMPF_NFC_BBT_ECC- Searching BB-tbl pageindex:#%d Blk#:%x Psize:%X", i,
            static_cast<unsigned>(block), static_cast<unsigned>(m_page_size));
      }
    }
  }
  if (i < 0 || static_cast<u32>(i) >= TABLE_PAGES) return 0;
  const u16 active = ::ActiveDUTMaskGet();
  const u32 main_bytes = m_page_size * m_dev_word_size;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    if (!((active >> s) & 1u) || !pages[s]) continue;
    uchar* buf = m_pPageBuf[s];
    // Works in the same per-socket buffers as PageContents, so a page built there earlier is
    // overwritten.
    BBTable_Flexmemcpy(buf, reinterpret_cast<uchar*>(pages[s]), 0, 0);
    // Undoes the 16-bit byte swap, because the pattern and entry positions are defined in
    // unswapped order.
    if (m_dev_word_size == 2) BBMgr_SwapEndian(buf, m_page_sz_bytes, nullptr, 16);
    if (traced || m_DebugLevel > 1) {
      Say(traced,
          traced ? "GMPF_NFC_BBT_ECC- Hello=>Dut:%d Page:%x indx:%d p_size:%x A_dut:%x dut:%x,%X %x\n"
                 : "GMPF_NFC_BBT_ECC- Hello=>Dut:%d Page:%x indx:%d p_size:%x A_dut:%x dut:%x,%X %x",
          s, static_cast<unsigned>(block), i, static_cast<unsigned>(m_page_size), static_cast<unsigned>(active), s,
          buf[512], buf[513]);
    }
    const u8 bit = static_cast<u8>(1u << s);
    // Remembered before the read adds marks, so that a mark already present for this block
    // survives the removal below.
    const bool had_own = m_BadBlockInfo_p[block] & bit;
    // A mirror page counts only while the socket has no table; a main page is accepted at any
    // time.
    const bool mirror = m_gform.mirror_tables && m_TableBlock[s] == 0;
    if (!FlashBbtPageRead(buf, main_bytes, m_dev_blocks, s, m_gform.layout, m_BadBlockInfo_p, mirror)) continue;
    const bool found_line = traced || (m_gform.posts == GmpfPosts::IMX_ECC ? m_DebugLevel > 1 : m_DebugLevel != 0);
    if (found_line) {
      Say(traced, traced ? "BB-Signature found in device: %d  block: %d  index: %d\n"
                         : "BB-Signature found in device: %d  block: %d  index: %d",
          static_cast<int>(ShownSocket(s)), static_cast<int>(block), i);
    }
    // The table's entry of its own block is not a bad block of the device.
    const u32 at = FlashBbtEntryOffset(block, m_gform.layout);
    // The first test keeps to the table bytes that lie within the main area, the same limit
    // FlashBbtPageRead uses.
    if (block / 4 < main_bytes && ((buf[at] >> (2 * (block % 4))) & 3u) == 0) {
      if (!had_own) m_BadBlockInfo_p[block] &= static_cast<u8>(~bit);
      OwnBlockFound(s, i, block);
    }
    // A later table replaces the block noted here, while the marks of the earlier one stay merged.
    m_TableBlock[s] = block;
    m_TableFoundIndex = i;
  }
  if (m_gform.mirror_tables) {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
      if (((active >> s) & 1u) && m_TableBlock[s] == 0) return 1;
    }
    return 0;
  }
  return 1;
}

int GmpfTemplate::BB_GetBadBlockInfo(uchar* info) {
  if (!m_gform.readback) return BadBlockMgr::BB_GetBadBlockInfo(info);
  // No table on any socket: nothing is copied and the answer is 0.
  if (!info || m_TableFoundIndex < 0) return 0;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    // Reached only if at least one table was found, so an active socket without one differs from
    // the rest and is failed. The merged information is still handed over afterwards.
    if (!SocketActive(s) || m_TableBlock[s] != 0) continue;
    PostMixed(s);
    FailWith(s, FAIL_ADDR_MIXED_DEVICES, 1);
  }
  // Copies one byte per device block, so the caller's array must hold m_dev_blocks bytes.
  std::memcpy(info, m_BadBlockInfo_p, m_dev_blocks);
  return 1;
}
