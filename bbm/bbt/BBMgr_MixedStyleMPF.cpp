// Scheme 156 "Mixed style Multiple Partition": up to 16 partitions from
// optional "QMP Partition n ..." features, each with its own bad-block style:
//   0 none            every socket gets the block itself; a bad block gets no data
//   1 skip bb         skipping upwards from Start
//   2 BB map skip     the data at the top of the partition, skipping downwards
//                     from End, first page of every block a table page
//   3 BB map none     as style 0, first page of every block a table page
// A table page holds the socket's bad blocks (two bits per block) in 528-byte
// fragments with a Reed-Solomon parity; a re-programmed device gives its bad
// blocks from these pages instead of its factory marks. While a job programs,
// the last block of a BB-map partition (the BBMAP block) is written first and
// block 0 last.
#include <cstdio>
#include <cstring>
#include <new>

#include "AlgorithmTypes.h"
#include "bbm/BadBlockMgr.h"
#include "bbm/bbt/Gf1024Rs.h"
#include "frame/LM_Phapi.h"
#include "ose.h"

// Serves a job through three stages that share the partition arrays and each socket's bad-block
// list. Initialize reads and completes the partitions, then sizes the table pages and sets the
// program flags from them, so it must run before the other methods. While programming,
// BlockNumTranslate picks each socket's target block and PageDataGet the matching data; both pass
// the block through Exchanged first and must keep doing so in step, or data lands on the wrong
// block. For a device that already carries tables, the BB_Table methods name the pages to read,
// check and decode them into one byte per block, and BB_GetBadBlockInfo hands out the result once
// every active socket has delivered.
class BBMgr_MixedStyleMPF : public BadBlockMgr {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_MixedStyleMPF.cpp";
  static constexpr u32 PARTS = 16;
  static constexpr u32 NONE = 0xFFFFFFFFu;
  static constexpr u32 FRAGMENT = 528;
  static constexpr u32 ENTRY_BYTES = 512;
  static constexpr u32 MARKER = 514;   // "Bbt0" / "1tbB" in fragment 0
  static constexpr u32 PARITY = 518;   // 10 parity bytes
  // Two bits per block make four blocks a byte, so the 512 entry bytes cover 2048 blocks.
  static constexpr u32 FRAGMENT_BLOCKS = 2048;
  static constexpr u32 CODE_SYMBOLS = 520;   // Reed-Solomon code word of a fragment
  static constexpr u32 FIRST_ROOT = 1;       // g(x) = (x + a)(x + a^2) .. (x + a^8)
  // Eight parity symbols of 10 bits are 80 bits, which fill the 10 parity bytes at 518 to 527 and
  // end the 528-byte fragment exactly.
  static constexpr u32 PARITY_SYMBOLS = 8;
  static constexpr u32 PARITY_BYTES = 10;
  enum Style : u32 { STYLE_NONE = 0, STYLE_SKIP = 1, STYLE_MAP_SKIP = 2, STYLE_MAP_NONE = 3 };

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
    return new (ALIGNED_BUF_ARENA) BBMgr_MixedStyleMPF(*params);
  }

  explicit BBMgr_MixedStyleMPF(const BB_SCHEME_PARAMS& p)
      : BadBlockMgr(p, 0),
        m_RsLengths{CODE_SYMBOLS, ENTRY_BYTES, 4} {
    dbgprintf("BBMgr_MixedStyleMPF: construct\n");
    // Page numbers start at 0, so -1 is the mark for a socket without any verified table page.
    for (auto& seen : m_TablePageSeen) seen = -1;
  }

  ~BBMgr_MixedStyleMPF() override {
    dbgprintf("BBMgr_MixedStyleMPF: dtor\n");
    for (auto& page : m_pTablePage) Free(page);
    Free(m_BadBlockInfo_p);
    Free(m_pSwapPage);
  }

  void Initialize() override {
    dbgprintf("*******StdNand was built at %s*******************\n", "22:30:35");
    BadBlockMgr::Initialize();
    // SetProgramSet sets this again only if it finds a BB-map block; without the reset, a second
    // Initialize could keep the exchange partner of the earlier partitions.
    m_BBMapBlock = -1;
    for (auto& page : m_pTablePage) NewBuffer(page, m_page_size_bytes);
    NewBuffer(m_pSwapPage, m_page_size_bytes);
    // The partitions come before all that follows: the log, the program flags, the table page
    // count and the blank-check answer are derived from these arrays.
    ReadPartitions();
    LogPartitions();
    SetProgramSet();
    if (!m_BadBlockInfo_p) m_BadBlockInfo_p = static_cast<uchar*>(m_flash_api_p->MemBufGet(m_dev_blocks));
    if (!m_BadBlockInfo_p) LM_Phapi::ExcErrorMsg(ERR_ASSERT, __LINE__, SOURCE_FILE, "assert failed: m_BadBlockInfo_p");
    m_bbmarkmask = 0xFF00;
    // Counts back from the end of the last whole fragment: a page of 2112 bytes holds 4 fragments,
    // so the location is 4 * 528 - 15 = 2097.
    m_bbmarklocation = (m_page_size_bytes / FRAGMENT) * FRAGMENT - 15;
    if (m_dev_word_size == 2)
      m_flash_api_p->EvtLogPost(
          "Warning: Mixed style for 16bit device has not been implemented yet. Only support remapping function under "
          "16bit mode.\n");
    // Rounds up the pages needed for one entry per device block. With 2048 main bytes a page
    // covers 8192 blocks, so 8192 blocks take one page and 8193 take two.
    m_BBTablepagesPerBlock = (m_dev_blocks + 4 * m_mainarea_sz_bytes - 1) / (4 * m_mainarea_sz_bytes);
    const u32 j = FirstMapPartition();
    // Without a BB-map partition the count is not set here, and BB_TableQueryPage and
    // BB_TableAnalyzeResult turn down every index from the count on.
    if (j < PARTS) m_BBTablepages = m_BBTablepagesPerBlock * m_PartLength[j];
    dbgprintf("m_BBTablepagesPerBlock = #%d, m_BBTablepages = #%d\n", static_cast<int>(m_BBTablepagesPerBlock),
              static_cast<int>(m_BBTablepages));
    char line[80];
    std::snprintf(line, sizeof line, "BB Mark Location = #%d, m_bbmarkmask = 0x%X\n",
                  static_cast<int>((m_bbmarklocation - m_mainarea_sz) / m_dev_word_size), m_bbmarkmask);
    m_flash_api_p->EvtLogPost(line);
    // Worked out for this object's partitions (a later job's scheme has its own).
    m_DisturbBlankCheck = 0;
    // One used partition that leaves bad blocks at their own numbers is enough to set the answer
    // for the whole device.
    for (u32 i = 0; i < PARTS; ++i)
      if (IsPartitionUsed(i) && (m_PartStyle[i] == STYLE_NONE || m_PartStyle[i] == STYLE_MAP_NONE))
        m_DisturbBlankCheck = 1;
  }

  void BlockNumTranslate(u32 l, u32* out) override {
    // PageDataGet makes the same exchange, so the target found here and the data supplied there
    // belong to the same block. Partition and style are then those of the exchanged block, not of
    // the one asked for.
    l = Exchanged(l);
    const u32 j = FindPartition(l);
    if (j >= PARTS) ExceptionThrow(ERR_RANGE, __LINE__, SOURCE_FILE, nullptr);
    // Moves from the block's place in the image to its place on the device. The two differ only
    // when a NO PADDING partition lies below this one.
    const u32 e = l + m_PartStart[j] - m_PartDataStart[j];
    switch (m_PartStyle[j]) {
      case STYLE_NONE:
      case STYLE_MAP_NONE:
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) out[s] = e;
        return;
      case STYLE_SKIP: BlockNumTranslate_Skip(e, out, m_PartStart[j]); return;
      // The search runs down from the partition's End, so End itself is the first block to be
      // filled and the spare blocks are at the low end.
      case STYLE_MAP_SKIP: Skip_Rev(e, out, m_PartEnd[j]); return;
      default: ExceptionThrow(ERR_RANGE, __LINE__, SOURCE_FILE, nullptr);
    }
  }

  // Blocks past the end of the image or of the device are left out, whichever comes first.
  u32 NumBlocksProgGet() override { return m_dev_blocks < m_img_blocks ? m_dev_blocks : m_img_blocks; }
  u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }

  int PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) override {
    const u32 other = Exchanged(block);
    if (other != block) {
      // The exchanged block's image page, so that each block's data still
      // lands at its own place; only the order of programming changes.
      mode = DATA_MODE_SHARED;
      // Worked out in 64 bits because page number times page size can pass 4 GB. An offset that
      // does not fit the 32-bit read argument counts as nothing read and gives a page of 0xFF.
      const u64 offset = (u64(page) + u64(other) * m_pages_per_blk) * m_page_sz_bytes;
      uchar* dst = m_pSwapPage;
      const u32 got = offset >> 32 ? 0 : m_flash_api_p->ImageDataRead(static_cast<u32>(offset), &dst, m_page_sz_bytes);
      // A short read at the end of the image is filled up with 0xFF, the erased state, so no bytes
      // of the previous page remain in the reused buffer.
      if (got < m_page_sz_bytes) std::memset(m_pSwapPage + got, 0xFF, m_page_sz_bytes - got);
      // Every socket gets the pointer although the mode is shared, because the steps below may
      // change to per-socket mode and then use each entry by itself.
      for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = m_pSwapPage;
      // From here on the partition, style and bad-block tests must see the block whose data was
      // fetched, as BlockNumTranslate does.
      block = other;
    } else {
      BadBlockMgr::PageDataGet(block, page, mode, data, info);
    }
    const u32 j = FindPartition(block);
    if (j >= PARTS) return 0;
    const u32 e = block + m_PartStart[j] - m_PartDataStart[j];
    const u32 style = m_PartStyle[j];
    if (style == STYLE_NONE || style == STYLE_MAP_NONE) {
      // One bad socket turns the whole page to per-socket mode; the other sockets keep the
      // pointers they had. This has to come before the table step, which goes by the null
      // pointers.
      for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (InBadList(s, e)) {
          mode = DATA_MODE_PER_SOCKET;
          data[s] = nullptr;
        }
      }
    }
    if ((style == STYLE_MAP_SKIP || style == STYLE_MAP_NONE) && IsTablePage(page)) {
      mode = DATA_MODE_PER_SOCKET;
      for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        // A socket whose block is bad has no data here and must not get a table page in its place.
        if (!data[s]) continue;
        // The builder copies from data[s], so the pointer may be replaced only afterwards.
        BuildTablePage(s, page, e, data[s]);
        data[s] = m_pTablePage[s];
      }
    }
    return 0;
  }

  int BadBlocksReadNotify() override {
    // The base class's verdict comes first; a nonzero result ends the check before any partition
    // is counted.
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0) return result;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
      u32 count[PARTS] = {};
      const u32 n = BadCount(s);
      for (u32 k = 0; k < n; ++k) {
        const u32 b = m_pBadBlkTable[s][k].BadBlkNum;
        for (u32 j = 0; j < PARTS; ++j) {
          // Start and End are both inclusive. A bad block outside all used partitions counts for
          // none, and one in overlapping partitions counts for the first only.
          if (IsPartitionUsed(j) && m_PartStart[j] <= b && b <= m_PartEnd[j]) {
            ++count[j];
            break;
          }
        }
      }
      for (u32 j = 0; j < PARTS; ++j) {
        // A limit of NONE is the largest u32, so no count exceeds it and the partition is
        // unlimited.
        if (!IsPartitionUsed(j) || count[j] <= m_PartMaxBB[j]) continue;
        char line[120];
        std::snprintf(line, sizeof line,
                      "There are too many bad blocks(%d) in partition#%d on DUT%d, only #%d BB allowed\n",
                      static_cast<int>(count[j]), static_cast<int>(j), s, static_cast<int>(m_PartMaxBB[j]));
        m_flash_api_p->EvtLogPost(line);
        // Only a return of 0 from MisCompare ends the check with 1; otherwise the remaining
        // partitions and sockets are still examined.
        if (m_flash_api_p->MisCompare(AlgorithmTypes::BAD_BLOCK_CHECK, static_cast<u8>(1u << s), 0, 1) == 0)
          return 1;
      }
    }
    return 0;
  }

  int BBMDisturbBlankCheck() override { return m_DisturbBlankCheck; }

  int BB_QueryStyle() override { return FirstMapPartition() < PARTS ? BBMARK_TABLE : BBMARK_DEFAULT; }

  int BB_InitialHandleBBMark() override {
    // Forgets the previous device. Decoding only ever adds bad bits and raises the seen page, so
    // old results would otherwise mix with the new ones.
    for (auto& seen : m_TablePageSeen) seen = -1;
    if (m_BadBlockInfo_p) std::memset(m_BadBlockInfo_p, 0, m_dev_blocks);
    return 1;
  }

  int BB_TableGetNumPages() override { return static_cast<int>(m_BBTablepages); }

  int BB_TableQueryPage(int i, int& block, int& page) override {
    if (i < 0 || static_cast<u32>(i) >= m_BBTablepages) return 0;
    const u32 j = FirstMapPartition();
    if (j >= PARTS) return 0;
    // The index runs through all table pages of one block before the next block. With 2 pages per
    // block, index 5 is page 1 of the third block (q = 2).
    const u32 q = static_cast<u32>(i) / m_BBTablepagesPerBlock;
    page = static_cast<int>(static_cast<u32>(i) % m_BBTablepagesPerBlock);
    // Style 3 data begins at Start, while style 2 data fills the top of the range: End 199 and
    // Length 90 give 110 as the first block. These are device block numbers, with no skipping
    // applied.
    block = static_cast<int>(m_PartStyle[j] == STYLE_MAP_NONE ? m_PartStart[j] + q
                                                               : m_PartEnd[j] - m_PartLength[j] + 1 + q);
    dbgprintf("BBMgr_MixedStyleMPF::BB_TableQueryPage check blk#%d, page#%d(0 based)\n", block, page);
    return 1;
  }

  int BB_TableAnalyzeResult(int i, u16** pages) override {
    if (i < 0 || static_cast<u32>(i) >= m_BBTablepages || !pages) return 0;
    const u32 p = static_cast<u32>(i) % m_BBTablepagesPerBlock;
    const u16 active = ::ActiveDUTMaskGet();
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
      if (!(active & (1u << s)) || !pages[s]) continue;
      uchar* page = m_pTablePage[s];
      std::memset(page, 0xFF, m_page_size_bytes);
      BBTable_Flexmemcpy(page, reinterpret_cast<uchar*>(pages[s]), 0, 0);
      // BuildTablePage works out the parity before its final swap, so the swap has to come before
      // the marker and parity are compared.
      BBMgr_SwapEndian(page, 0, nullptr, 0);
      // A failed marker or parity check leaves this loop and so drops the rest of the page for
      // this socket; entries already taken from earlier fragments stay.
      for (u32 k = 0; k < Fragments() && FirstBlock(p, k) <= m_dev_blocks; ++k) {
        const uchar* f = page + FRAGMENT * k;
        // The writer puts the marker into fragment 0 only.
        if (k == 0 && std::memcmp(f + MARKER, "Bbt0", 4) != 0 && std::memcmp(f + MARKER, "1tbB", 4) != 0) {
          dbgprintf("BBMgr_MixedStyleMPF::BB_TableAnalyzeResult signature check error\n");
          break;
        }
        uchar parity[PARITY_BYTES];
        // The parity is computed again and compared, so it serves to detect errors; a fragment
        // that differs is rejected, not corrected.
        FragmentParity(f, parity);
        if (std::memcmp(parity, f + PARITY, sizeof parity) != 0) {
          dbgprintf("BBMgr_MixedStyleMPF::BB_TableAnalyzeResult ECC check error\n");
          break;
        }
        for (u32 j = 0; j < ENTRY_BYTES; ++j) {
          if (f[j] == 0xFF) continue;
          for (u32 q = 0; q < 4; ++q) {
            const u32 b = FirstBlock(p, k) + 4 * j + q;
            // Any pair other than binary 11 means bad. In fragment 0 of page 0, f[1] = 0xF3 has
            // its second pair cleared, which is block 4 * 1 + 1 = 5. The range test keeps entries
            // past the device's last block from writing beyond the array.
            if (((f[j] >> (2 * q)) & 3) != 3 && b < m_dev_blocks)
              m_BadBlockInfo_p[b] = static_cast<uchar>(m_BadBlockInfo_p[b] | (1u << s));
          }
        }
        // Reached only after a fragment has passed its checks, so a page whose first fragment
        // fails does not count as seen.
        if (static_cast<i32>(p) > m_TablePageSeen[s]) m_TablePageSeen[s] = static_cast<i32>(p);
      }
    }
    return 1;
  }

  int BB_GetBadBlockInfo(uchar* info) override {
    if (!info) return 0;
    const u16 active = ::ActiveDUTMaskGet();
    // The highest table page of a block must have been verified on every active socket. With one
    // page per block that is page 0, and a socket still at -1 makes the call return 0 with info
    // untouched.
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
      if ((active & (1u << s)) && m_TablePageSeen[s] < static_cast<i32>(m_BBTablepagesPerBlock) - 1) return 0;
    std::memcpy(info, m_BadBlockInfo_p, m_dev_blocks);
    return 1;
  }

  // Per socket: the (end - e + 1)-th good block counted downwards from end.
  // A result below block 0 on an active socket raises 40.
  virtual void Skip_Rev(u32 e, u32* out, u32 end) {
    const u16 active = ::ActiveDUTMaskGet();
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
      // Signed 64-bit numbers let c fall below block 0 without wrapping.
      i64 c = e, upper = end;
      for (;;) {
        u32 n = 0;
        const u32 count = BadCount(s);
        for (u32 k = 0; k < count; ++k) {
          const i64 b = m_pBadBlkTable[s][k].BadBlkNum;
          if (c <= b && b <= upper) ++n;
        }
        if (n == 0) break;
        // Each bad block in the range pushes the target one lower, and the next pass looks only at
        // the newly entered blocks, so none is counted twice. With End 99, e 97 and bad blocks 98
        // and 96, the first pass gives 96, the second 95, and the third finds nothing; the good
        // blocks from the top are indeed 99, 97, 95.
        upper = c - 1;
        c -= n;
      }
      out[s] = c < 0 ? NONE : static_cast<u32>(c);
      // Inactive sockets may keep an out-of-range number; only an active one stops the job.
      if (out[s] >= m_dev_blocks && (active & (1u << s))) ExceptionThrow(ERR_RANGE, __LINE__, SOURCE_FILE, nullptr);
    }
  }

  bool IsPartitionUsed(u32 j) const {
    return m_PartStart[j] != NONE && m_PartLength[j] != 0 && m_PartLength[j] != NONE;
  }

  u32 FindPartition(u32 block) const {
    for (u32 j = 0; j < PARTS; ++j) {
      if (!IsPartitionUsed(j) || block < m_PartStart[j] || block > m_PartEnd[j]) continue;
      // Only blocks that carry data match; spare blocks do not. For style 2 with End 199 and
      // Length 90 these are 110 to 199. The other styles count from the data start, in 64 bits so
      // that a large Length cannot wrap.
      const bool data = m_PartStyle[j] == STYLE_MAP_SKIP
                            ? block > m_PartEnd[j] - m_PartLength[j]
                            : block >= m_PartDataStart[j] && u64(block) < u64(m_PartDataStart[j]) + m_PartLength[j];
      if (data) return j;
    }
    return PARTS;
  }

  // First block of the partition in the image's numbering; equal to m_PartStart until
  // ReadPartitions applies NO PADDING.
  u32 m_PartDataStart[PARTS] = {};
  u32 m_PartStart[PARTS] = {};
  u32 m_PartEnd[PARTS] = {};
  // Number of data blocks; what is left of Start to End is the spare area.
  u32 m_PartLength[PARTS] = {};
  u32 m_PartStyle[PARTS] = {};
  u32 m_PartMaxBB[PARTS] = {};
  bool m_NoPadding[PARTS] = {};
  uchar* m_pTablePage[4] = {};
  u32 m_BBTablepages = 0;
  u32 m_BBTablepagesPerBlock = 1;
  i32 m_TablePageSeen[4] = {};
  // One byte per device block, with bit s set when the block is bad on socket s.
  uchar* m_BadBlockInfo_p = nullptr;
  u32 m_RsLengths[3];  // code word symbols, message symbols, correctable symbols
  u32 m_bbmarklocation = 0;
  u16 m_bbmarkmask = 0;
  i32 m_BBMapBlock = -1;
  // Kept apart from the table pages because BuildTablePage copies from this buffer into them with
  // memcpy, which does not allow overlap.
  uchar* m_pSwapPage = nullptr;
  int m_DisturbBlankCheck = 0;

 private:
  void Free(uchar*& p) {
    if (p) m_flash_api_p->MemBufFree(p);
    p = nullptr;
  }
  void NewBuffer(uchar*& p, u32 size) {
    // An existing buffer is kept, so calling Initialize again neither leaks nor replaces it.
    if (!p) p = static_cast<uchar*>(m_flash_api_p->MemBufGet(size));
    if (!p) ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "No Enough Memory!");
  }

  u32 BadCount(int s) const {
    const u32 n = m_usBadBlkFound[s];
    // When more bad blocks were found than allowed, the count stops at the maximum plus one: a
    // maximum of 40 and 55 found give 41. The list must therefore have that many readable entries.
    return m_pBadBlkTable[s] ? (n <= m_blk_bad_max ? n : m_blk_bad_max + 1) : 0;
  }
  bool InBadList(int s, u32 block) const {
    const u32 n = BadCount(s);
    for (u32 k = 0; k < n; ++k)
      if (m_pBadBlkTable[s][k].BadBlkNum == block) return true;
    return false;
  }

  // Reed-Solomon parity of a fragment's 512 entry bytes, packed into 10 bytes.
  static void FragmentParity(const uchar* entries, uchar* out) {
    Gf1024RsParityPacked(entries, ENTRY_BYTES, FIRST_ROOT, PARITY_SYMBOLS, out);
  }

  u32 Fragments() const { return m_page_size_bytes / FRAGMENT; }
  // With 2048 main bytes, fragment 2 of page 1 starts at 1 * 8192 + 2 * 2048 = 12288. Writer and
  // reader both use this, so their entries agree.
  u32 FirstBlock(u32 page, u32 k) const { return page * 4 * m_mainarea_sz_bytes + FRAGMENT_BLOCKS * k; }
  bool IsTablePage(u32 page) const { return u64(page) * 4 * m_mainarea_sz_bytes <= m_dev_blocks; }

  // The first used partition of a BB-map style; PARTS when there is none.
  u32 FirstMapPartition() const {
    for (u32 j = 0; j < PARTS; ++j)
      if (IsPartitionUsed(j) && (m_PartStyle[j] == STYLE_MAP_SKIP || m_PartStyle[j] == STYLE_MAP_NONE)) return j;
    return PARTS;
  }

  // Block 0 and the BBMAP block change places while the job programs; both
  // must be partition data for the exchange to keep every block's data.
  u32 Exchanged(u32 block) const {
    if (m_BBMapBlock < 0 || FindPartition(0) >= PARTS) return block;
    // The operation is looked up on each call, so outside the two programming operations every
    // block keeps its own number.
    const u32* op = m_flash_api_p->CurrentOpGet();
    if (!op || (*op != AlgorithmTypes::PROGRAM && *op != AlgorithmTypes::PROGRAM_VERIFY)) return block;
    const u32 bbmap = static_cast<u32>(m_BBMapBlock);
    // The exchange is its own inverse: if the BBMAP block is 4095, then 0 gives 4095, 4095 gives
    // 0, and other blocks are unchanged.
    return block == 0 ? bbmap : block == bbmap ? 0 : block;
  }

  void ReadPartitions() {
    FlashProgAPI* api = m_flash_api_p;
    char name[48];
    auto read = [&](u32 n, const char* what, u32* value) {
      std::snprintf(name, sizeof name, "QMP Partition %u %s", n, what);
      return api->SFValueGet(name, value);
    };
    for (u32 j = 0; j < PARTS; ++j) {
      // The feature names count from 1, the arrays from 0.
      const u32 n = j + 1;
      m_PartStart[j] = NONE;
      m_PartEnd[j] = NONE;
      m_PartLength[j] = 0;
      read(n, "Start", &m_PartStart[j]);
      m_PartDataStart[j] = m_PartStart[j];
      read(n, "End", &m_PartEnd[j]);
      read(n, "Length", &m_PartLength[j]);
      u32 attribute = NONE;
      const bool has_attribute = read(n, "Attribute", &attribute);
      u32 style = 0;
      m_NoPadding[j] = false;
      if (read(n, "Style", &style) && style == NONE) {
        m_PartStyle[j] = NONE;
      } else if (has_attribute && (attribute & 0xFF) != 0xFF) {
        // The low 7 bits hold the style, bit 7 NO PADDING and the upper 16 bits the bad-block
        // limit. An attribute of 0x00050082 means style 2, no padding and a limit of 5; a low byte
        // of 0xFF counts as not given and leads to style 1.
        m_PartStyle[j] = attribute & 0x7F;
        m_NoPadding[j] = (attribute & 0x80) != 0;
      } else {
        m_PartStyle[j] = STYLE_SKIP;
      }
      u32 max_bb = 0;
      const u32 start = m_PartStart[j], end = m_PartEnd[j];
      if (read(n, "maxBB", &max_bb) && max_bb == NONE) {
        m_PartMaxBB[j] = NONE;
      } else if (has_attribute && (attribute >> 16) != 0xFFFF) {
        m_PartMaxBB[j] = attribute >> 16;
      } else if (m_PartStyle[j] == STYLE_NONE) {
        m_PartMaxBB[j] = end - start;
      } else if (m_PartStyle[j] == STYLE_MAP_NONE) {
        // A partition of a single block would give -1, which wraps to a huge limit, hence the
        // separate case.
        m_PartMaxBB[j] = end == start ? 0 : end - start - 1;
      } else {
        // The default limit is the spare area: Start 100, End 199 and Length 90 allow 10 bad
        // blocks. A socket within that limit still has room for all its data inside the partition.
        m_PartMaxBB[j] = end - start - m_PartLength[j] + 1;
      }
    }
    // NO PADDING: the image holds no blocks for the partition's spare area.
    for (u32 j = 0; j < PARTS; ++j) {
      if (!IsPartitionUsed(j) || !m_NoPadding[j]) continue;
      // Every partition further up moves down by the size of this spare area, and the shifts of
      // several such partitions add up. With 10 spare blocks in 100 to 199, a partition at Start
      // 200 has its data from image block 190.
      for (u32 k = 0; k < PARTS; ++k)
        if (IsPartitionUsed(k) && m_PartStart[k] > m_PartStart[j])
          m_PartDataStart[k] -= m_PartEnd[j] - m_PartStart[j] - m_PartLength[j] + 1;
    }
  }

  void LogPartitions() {
    for (u32 j = 0; j < PARTS; ++j) {
      if (!IsPartitionUsed(j)) continue;
      if (m_PartEnd[j] > m_dev_blocks && m_PartEnd[j] != NONE)
        ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "Partition End Address exceeds device size.");
      char line[240];
      int len = std::snprintf(line, sizeof line, "Partition#%d: ", static_cast<int>(j));
      len += std::snprintf(line + len, sizeof line - len,
                           "start = 0x%X, end = 0x%X, length = 0x%X, (datafile start = #%d) ", m_PartStart[j],
                           m_PartEnd[j], m_PartLength[j], static_cast<int>(m_PartDataStart[j]));
      if (m_NoPadding[j]) len += std::snprintf(line + len, sizeof line - len, "NO PADDING ");
      std::snprintf(line + len, sizeof line - len, "style = 0x%X, maxBB = #%d [IN BLOCK]\n", m_PartStyle[j],
                    static_cast<int>(m_PartMaxBB[j]));
      m_flash_api_p->EvtLogPost(line);
    }
    m_flash_api_p->EvtLogPost(
        "style: 0x00, None; 0x01, skip bb; 0x02, BB map skip; 0x03, BB map none; other, not supportted!\n");
  }

  void SetProgramSet() {
    FlashProgAPI* api = m_flash_api_p;
    const u32 blocks = NumBlocksProgGet();
    for (u32 b = 0; b < blocks; ++b) {
      const u32 j = FindPartition(b);
      // Gaps between partitions and spare blocks hold no data, so their program flag is cleared.
      // Styles 0 and 1 leave the flag as it was.
      if (j >= PARTS) {
        api->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b, false);
        api->BlockFlagsApply();
      } else if (m_PartStyle[j] == STYLE_MAP_SKIP || m_PartStyle[j] == STYLE_MAP_NONE) {
        // Overwritten at each hit, so the highest BB-map block within the programmed range
        // remains.
        m_BBMapBlock = static_cast<i32>(b);
        dbgprintf("Found BBMAP block, setting program flag for block #%d\n", static_cast<int>(b));
        api->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b, true);
        api->BlockFlagsApply();
      }
    }
  }

  // Socket s's table page from the image page `image` of table page `page`
  // of block e: the entries and parity in every fragment, the marker in
  // fragment 0 and 0x01 at byte 512 of fragment 1.
  void BuildTablePage(int s, u32 page, u32 e, const uchar* image) {
    uchar* t = m_pTablePage[s];
    // Starts from the image page so that bytes outside the entries, marker and parity keep the
    // image's contents.
    std::memcpy(t, image, m_page_size_bytes);
    BBMgr_SwapEndian(t, 0, nullptr, 0);
    // The block number before skipping decides, so the marker is the same on every socket. The
    // reader accepts either one.
    std::memcpy(t + MARKER, e == m_dev_blocks - 1 ? "Bbt0" : "1tbB", 4);
    const u32 n = BadCount(s);
    for (u32 k = 0; k < Fragments(); ++k) {
      uchar* f = t + FRAGMENT * k;
      // All ones mean every block is good; this also removes any entries the image brought along.
      std::memset(f, 0xFF, ENTRY_BYTES);
      if (k == 1) f[ENTRY_BYTES] = 0x01;
      const u32 first = FirstBlock(page, k);
      if (first <= m_dev_blocks) {
        for (u32 i = 0; i < n; ++i) {
          const u32 b = m_pBadBlkTable[s][i].BadBlkNum;
          // The first test also keeps the unsigned subtraction in the second from wrapping.
          if (b < first || b - first >= FRAGMENT_BLOCKS) continue;
          const u32 j = b - first;
          // Clears both bits of the block's pair: block 5 in fragment 0 turns byte 1 from 0xFF
          // into 0xF3.
          f[j / 4] = static_cast<uchar>(f[j / 4] & ~(3u << (2 * (j % 4))));
        }
      }
      // Has to follow the last change to the entries, since the parity covers those 512 bytes.
      // Fragments beyond the device's blocks get one too, over all 0xFF.
      FragmentParity(f, f + PARITY);
    }
    BBMgr_SwapEndian(t, 0, nullptr, 0);
  }
};

BB_SCHEME_REGISTER(BBMgr_MixedStyleMPF, 156, "Mixed style Multiple Partition", "BBMgr_MixedStyleMPF.cpp");
