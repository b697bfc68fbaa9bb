// StdNand factory bad-block scan: the engine's own mark test, the scheme's
// page checks and on-device tables, special mark arrays, and the check that
// image data carries no bad-block marks.
#include <bit>
#include <cstdio>
#include <cstring>

#include "engine/stdnand.h"
#include "frame/LM_Phapi.h"
#include "ose.h"

namespace {

enum : u16 {
  BBMARK_CODE_SKIP = 0,
  BBMARK_CODE_WORD_AND = 1,
  BBMARK_CODE_WORD_OR = 2,
  BBMARK_CODE_LOW_AND = 3,
  BBMARK_CODE_LOW_OR = 4,
  BBMARK_CODE_HIGH_AND = 5,
  BBMARK_CODE_HIGH_OR = 6,
  BBMARK_CODE_END = 15,
};

bool IsCompareCode(u16 c) { return c >= BBMARK_CODE_WORD_AND && c <= BBMARK_CODE_HIGH_OR; }
bool IsAndCode(u16 c) { return c == BBMARK_CODE_WORD_AND || c == BBMARK_CODE_LOW_AND || c == BBMARK_CODE_HIGH_AND; }

// Compare mask of a code: bits set are ignored.
u16 CodeMask(u16 c) {
  switch (c) {
    case BBMARK_CODE_LOW_AND: case BBMARK_CODE_LOW_OR: return 0xFF00;
    case BBMARK_CODE_HIGH_AND: case BBMARK_CODE_HIGH_OR: return 0x00FF;
    default: return 0x0000;
  }
}

}  // namespace

// Ends a scan on every exit, failures and raised errors included: the compare
// mask goes back to the default and the host hears BB_SCAN_END.
class StdNand::ScanBracket {
 public:
  explicit ScanBracket(StdNand& e) : e_(e) { e_.Host()->BadBlockScanNotify(0); }
  ~ScanBracket() {
    e_.CmpMaskSet(e_.m_DefaultCompMask);
    e_.Host()->BadBlockScanNotify(1);
  }
  ScanBracket(const ScanBracket&) = delete;
  ScanBracket& operator=(const ScanBracket&) = delete;

 private:
  StdNand& e_;
};

// Host buffers of one scan, given back on every exit.
class StdNand::ScanBuffers {
 public:
  explicit ScanBuffers(FlashProgAPI* host) : host_(host) {}
  ~ScanBuffers() {
    for (u16* b : bufs_)
      if (b != nullptr) host_->MemBufFree(b);
  }
  ScanBuffers(const ScanBuffers&) = delete;
  ScanBuffers& operator=(const ScanBuffers&) = delete;
  u16* Take(int i, u32 words) {
    bufs_[i] = static_cast<u16*>(host_->MemBufGet(words * 2));
    if (bufs_[i] != nullptr) std::memset(bufs_[i], 0, words * 2);
    return bufs_[i];
  }
  u16** All() { return bufs_; }

 private:
  FlashProgAPI* host_;
  u16* bufs_[MAX_SOCKET_NUM] = {};
};

u32 StdNand::BadBlockMemUpdate(uchar* info) {
  FlashProgAPI* host = Host();
  m_ScanByteOrder = host->ByteOrderGet(8);
  ScanBracket bracket(*this);
  bus_delay_loop(5000);
  if (ResetDevice() != 0) return 1;
  SetChipECC(0);
  m_bb_mgr_p->BB_InitialHandleBBMark();
  m_SkipNextSafetyId = false;

  if (m_BBDetection != 0 && m_BBMarkStyle != BadBlockMgr::BBMARK_DEFAULT) {
    CeSet(0);
    const u32 r = m_BBMarkStyle == BadBlockMgr::BBMARK_TABLE ? TableScan() : PageCheckScan();
    if (r != 0) return 1;
    if (ActiveMask() == 0) {
      dbgprintf("No active sockets left!\n");
      return 1;
    }
    if (m_bb_mgr_p->BB_GetBadBlockInfo(info) != 0) {
      dbgprintf("m_bb_mgr_p->BB_GetBadBlockInfo(BadBlockInfo_p) return TRUE\n");
      return ResetDevice() != 0 ? 1 : 0;
    }
    if (m_BBDetection < 2) {
      Post("BB mark style As error met\n");
      MisCompare(AlgorithmTypes::BAD_BLOCK_CHECK, static_cast<uchar>(ActiveMask()), 0, 0);
      return 1;
    }
    Post("Use BBMARK_DEFAULT BB mark style As error met\n");
    if (ResetDevice() != 0) return 1;
  }
  if (DefaultScan(info) != 0) return 1;
  return ResetDevice() != 0 ? 1 : 0;
}

// ---- the scheme's table style ----------------------------------------------

u32 StdNand::ReadPageSetUp(u32 block, u32* dieBlock, u32 page, const char* scanName) {
  const u32 address = DeviceAddrCompute(block, page);
  const int polls = static_cast<int>(m_read_timeout);
  if (LargePage()) {
    if (BlkAddSet(0x00, false, block, dieBlock, page, polls, false) != 0) {
      dbgprintf("%s BlkAddSet(READ_MAIN_ARRAY, false, usBlkCnt, dieblocks, checkpageindex, m_read_timeout) != 0\n",
                scanName);
      return 1;
    }
    Command(0x30);
    if (BusyWait(polls, AlgorithmTypes::READ, address, true) != 0) {
      dbgprintf("BusyWait(m_read_timeout, READ, addr) != 0\n");
      return 1;
    }
    Command(0x00);
    return 0;
  }
  if (BlkAddSet(0x00, true, block, dieBlock, page, polls, false) != 0) {
    dbgprintf("BlkAddSet(READ_MAIN_ARRAY, true, usBlkCnt, dieblocks, checkpage, m_read_timeout) != 0\n");
    return 1;
  }
  return 0;
}

u32 StdNand::TableScan() {
  ScanBuffers bufs(Host());
  for (int s = 0; s < MAX_SOCKET_NUM; ++s)
    if (bufs.Take(s, m_PageWords) == nullptr) Raise(ERR_CONFIG, 1611, "No enough memory allocated\n");
  const int pages = m_bb_mgr_p->BB_TableGetNumPages();
  const u32 limit = m_PagesPerBlock * m_DevBlocks;
  for (int i = 0; i < pages && static_cast<u32>(i) < limit; ++i) {
    int block = 0, page = 0;
    m_bb_mgr_p->BB_TableQueryPage(i, block, page);
    u32 dieBlock[MAX_SOCKET_NUM], die[MAX_SOCKET_NUM];
    BlockNumTranslate(static_cast<u32>(block), nullptr, dieBlock, die);
    SwitchToDie(die[0], nullptr);
    if (!SafetyIdCheck(block, false)) return 1;
    if (ReadPageSetUp(static_cast<u32>(block), dieBlock, static_cast<u32>(page), "BBMARK_TABLE") != 0) break;
    for (u32 w = 0; w < m_PageWords; ++w) {
      DataPinsDrive(0xFFFF);
      GangRead();
      for (int s = 0; s < MAX_SOCKET_NUM; ++s) bufs.All()[s][w] = m_DutDataReg[s].get();
    }
    if (m_bb_mgr_p->BB_TableAnalyzeResult(i, bufs.All()) == 0) break;
  }
  return 0;
}

// ---- the scheme's page-check style ---------------------------------------

u32 StdNand::PageCheckScan() {
  ScanBuffers bufs(Host());
  u16* data = bufs.Take(0, m_PageWords);
  if (data == nullptr) Raise(ERR_CONFIG, 1637, "NO enough memory for pcompdata\n");
  u16* mask = bufs.Take(1, m_PageWords);
  if (mask == nullptr) Raise(ERR_CONFIG, 1639, "NO enough memory for pcompmask\n");
  u16* result = bufs.Take(2, m_PageWords);
  if (result == nullptr) Raise(ERR_CONFIG, 1641, "NO enough memory for pcompresult\n");
  for (u32 d = 0; d < NumDies(); ++d) {
    SwitchToDie(d, nullptr);
    for (u32 b = m_pDieInfo[d].FirstBlock; b <= m_pDieInfo[d].LastBlock && b < m_DevBlocks; ++b) {
      if (!SafetyIdCheck(static_cast<int>(b), true)) return 1;
      u32 dieBlock[MAX_SOCKET_NUM];
      BlockNumTranslate(b, nullptr, dieBlock, nullptr);
      const int checks = m_bb_mgr_p->BB_MarkGetNumPages(static_cast<int>(b));
      for (int j = 0; j < checks && static_cast<u32>(j) < m_PagesPerBlock; ++j) {
        int page = 0;
        m_bb_mgr_p->BB_MarkQueryPage(j, static_cast<int>(b), page, data, mask);
        if (ReadPageSetUp(b, dieBlock, static_cast<u32>(page), "BBMARK_PAGECHECK") != 0) break;
        for (u32 w = 0; w < m_PageWords; ++w) {
          CmpMaskSet(mask[w]);
          GangCmpSet(data[w]);
          DataPinsDrive(0xFFFF);
          result[w] = GangRead();
        }
        const int verdict = m_bb_mgr_p->BB_MarkAnalyzePageResult(j, static_cast<int>(b), result);
        // The high byte names the sockets whose checks of this block stop.
        if ((static_cast<u32>(verdict) >> 8) & ActiveMask()) break;
      }
    }
    SetDutsState(0xFF);
  }
  return 0;
}

// ---- the engine's own style ---------------------------------------------

bool StdNand::SafetyIdCheck(int block, bool pageCheck) {
  if (m_bSafetyIdCheckOff) return true;
  if (m_SkipNextSafetyId) {
    m_SkipNextSafetyId = false;
    return true;
  }
  if (pageCheck && (Dev().FlagsA & FLAGSA_CE_PULSE_BEFORE_SAFETY_ID)) CePulse();
  ReadIdCommand();
  CmpMaskSet(m_DefaultCompMask);
  u16 expected = 0;
  const u16 bits = ReadIdMismatch(expected);
  if (bits == 0) return true;
  char head[96];
  std::snprintf(head, sizeof head, "StdNand::BadBlockMemUpdate(): ID read failed at blk=%d on socket(s): ", block);
  PostSocketList(head, bits);
  return MisCompare(AlgorithmTypes::ID_CHECK, static_cast<uchar>(bits), 0, expected) != 0;
}

u32 StdNand::ReadMarkPage(u32 block, u32* dieBlock, u32 page, bool special) {
  if (Dev().FlagsB & FLAGSB_RESET_BEFORE_MARK_READ) {
    CePulse();
    Command(0xFF);
    if (BusyWait(static_cast<int>(m_reset_timeout), AlgorithmTypes::READ, 0, true) != 0) return 1;
  }
  u32 column = special ? 0 : m_BadBlkmarkOffset;
  const u32 address = DeviceAddrCompute(block, page);
  const int polls = static_cast<int>(m_read_timeout);
  if (!LargePage()) {
    Command(0x50);
    SendAddress(column, dieBlock, page, false);
    if (BusyWait(polls, AlgorithmTypes::READ, address, true) != 0) return 1;
    bus_delay_loop(10);
    Command(0x50);
    return 0;
  }
  column += m_MainSize;
  Command(0x00);
  SendAddress(column, dieBlock, page, false);
  Command(0x30);
  if (BusyWait(polls, AlgorithmTypes::READ, address, true) != 0) return 1;
  Command(0x00);
  if (Dev().FlagsA & FLAGSA_LARGE_PAGE_CONFIRM) Command(0x30);
  return 0;
}

u32 StdNand::DefaultScan(uchar* info) {
  FlashProgAPI* host = Host();
  const bool special = m_bb_mgr_p->HasSpecialBBmark() != 0;
  const bool smallPage16 = m_DataWidth == 16 && m_MainSize < 1024;
  CeSet(0);
  for (u32 d = 0; d < NumDies(); ++d) {
    SwitchToDie(d, nullptr);
    for (u32 b = m_pDieInfo[d].FirstBlock; b <= m_pDieInfo[d].LastBlock && b < m_DevBlocks; ++b) {
      if (!SafetyIdCheck(static_cast<int>(b), false)) return 1;
      u32 m = 0;
      u32 dieBlock[MAX_SOCKET_NUM];
      BlockNumTranslate(b, nullptr, dieBlock, nullptr);
      const int markPages = GetBBMarkPages(static_cast<int>(b));
      for (int j = 0; j < markPages; ++j) {
        const u32 page = static_cast<u32>(GetRealBBMarkPage(static_cast<int>(b), j));
        if (ReadMarkPage(b, dieBlock, page, special) != 0) return 1;
        GangCmpSet(0xFFFF);
        u16 cmpMask = m_BBMarkCompMask;
        if (m_DataWidth == 16 && m_bUse8BitBadBlockMarking) cmpMask = m_ScanByteOrder ? 0xFF00 : 0x00FF;
        CmpMaskSet(cmpMask);
        DataPinsDrive(0xFFFF);
        u32 hits;
        if (special) hits = SpecialBBmarkCompare(m_bb_mgr_p->GetSpecialBBmark());
        else if (smallPage16) hits = SpecialBBmarkCompare(default_BBmark_16bitsmallpage);
        else hits = GangRead() & 0xF;
        m |= hits;
        CmpMaskSet(m_DefaultCompMask);
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
          if (!(hits & (1u << s))) continue;
          u32 value = m_DutDataReg[s].get();
          if (m_DataWidth == 8) value &= 0xFF;
          if (value != 0)
            dbgprintf("StdNand::BadBlockMemUpdate(): read 0x%X on blk %d, page %d on DUT%d\n", value,
                      static_cast<int>(b), static_cast<int>(page), s + 1);
        }
      }
      if (m_bFill00InitialBB && m != 0) {
        uchar* zero = static_cast<uchar*>(host->MemBufGet(m_PageBytes));
        if (zero == nullptr) Raise(ERR_CONFIG, 1745, "No enough memory for the zero page");
        std::memset(zero, 0, m_PageBytes);
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
          if (!(m & (1u << s))) continue;
          for (int j = 0; j < markPages; ++j)
            PageProgramDut(s, b, dieBlock, static_cast<u32>(GetRealBBMarkPage(static_cast<int>(b), j)), zero,
                           m_PageWords);
        }
        host->MemBufFree(zero);
      }
      info[b] = static_cast<uchar>(m);
      if (m != 0 && (Dev().FlagsC & FLAGSC_DOUBLE_COMMANDS)) m_SkipNextSafetyId = true;
    }
    SetDutsState(0xFF);
  }
  return 0;
}

// ---- special mark arrays ---------------------------------------------------

u16 StdNand::SpecialBBmarkCompare(const u16* codes) {
  FlashProgAPI* host = Host();
  bool inverted = false;
  u32 flagType = 0;
  if (host->SFValueGet("Bad Block Flag Type", &flagType) && flagType != 0) {
    u32 flag = 0;
    if (host->SFValueGet("Special BB flag", &flag)) {
      inverted = true;
      GangCmpSet(static_cast<u16>(flag));
    } else {
      Raise(ERR_INIT_FAILED, 1781, "Cannot find Special BB mark");
    }
  }
  auto enabled = [&]() {
    u16 m = 0;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
      if (host->SocketStateGet(static_cast<u16>(MAX_SOCKET_NUM - s)) == FlashProgAPI::SOCKET_STATE_ENABLE)
        m |= static_cast<u16>(1u << s);
    return m;
  };
  // A hit: the word differs from the window (normal) or equals it (inverted).
  auto read_hits = [&](u16 code) {
    CmpMaskSet(CodeMask(code));
    const u16 mismatch = GangRead() & 0xF;
    return inverted ? static_cast<u16>(~mismatch & ActiveMask() & 0xF) : mismatch;
  };
  // Never walk past a page, whatever the array holds.
  const u32 limit = m_PageWords;
  u32 i = 0;
  while (i < limit && codes[i] != BBMARK_CODE_END && !IsCompareCode(codes[i])) {
    GangRead();
    ++i;
  }
  if (i >= limit || codes[i] == BBMARK_CODE_END) return 0;

  u16 result = read_hits(codes[i]);
  bool done = IsAndCode(codes[i]) && result == 0;
  for (++i; !done && i < limit && codes[i] != BBMARK_CODE_END; ++i) {
    const u16 c = codes[i];
    if (IsCompareCode(c)) {
      const u16 hits = read_hits(c);
      result = IsAndCode(c) ? (result & hits) : (result | hits);
    } else {
      GangRead();
    }
    if (inverted) result &= enabled();
    if (IsAndCode(c) && result == 0) done = true;
  }
  CmpMaskSet(m_DefaultCompMask);
  GangCmpSet(0xFFFF);
  return result;
}

void StdNand::CheckImageBadBlkmark(u32 words, uchar* data[MAX_SOCKET_NUM], BadBlockMgr::DATA_MODE_E mode,
                                   u32 block, u32 page, const u16* codes) {
  if (m_bProgramPassed || words <= m_MainSize) return;
  const u32 wordBytes = m_DataWidth / 8;
  const u32 spareWords = words - m_MainSize;
  const int buffers = mode == BadBlockMgr::DATA_MODE_PER_SOCKET ? MAX_SOCKET_NUM : 1;
  for (int s = 0; s < buffers; ++s) {
    const uchar* page_p = data[s];
    if (page_p == nullptr) continue;
    const uchar* spare = page_p + m_MainSize * wordBytes;
    if (codes != nullptr) {
      // Walk the codes over the spare words: a pass or a failure ends the walk.
      bool passed = false, failed = false, orMet = false;
      u32 i = 0;
      for (; i < spareWords && codes[i] != BBMARK_CODE_END; ++i) {
        const u16 c = codes[i];
        if (!IsCompareCode(c)) continue;
        u16 value, erased;
        if (c == BBMARK_CODE_WORD_AND || c == BBMARK_CODE_WORD_OR) {
          value = wordBytes == 2 ? static_cast<u16>(spare[2 * i] << 8 | spare[2 * i + 1])
                                 : static_cast<u16>(0xFF00 | spare[i]);
          erased = 0xFFFF;
        } else if (c == BBMARK_CODE_LOW_AND || c == BBMARK_CODE_LOW_OR) {
          value = wordBytes == 2 ? spare[2 * i + 1] : spare[i];
          erased = 0xFF;
        } else {
          value = wordBytes == 2 ? spare[2 * i] : spare[i];
          erased = 0xFF;
        }
        if (IsAndCode(c)) {
          if (value == erased) {
            passed = true;
            break;
          }
        } else {
          orMet = true;
          if (value != erased) {
            failed = true;
            break;
          }
        }
      }
      if (passed || (orMet && !failed)) continue;
      char text[200];
      if (mode == BadBlockMgr::DATA_MODE_PER_SOCKET)
        std::snprintf(text, sizeof text,
                      "Datafile has invalid bad block mark: blk=%d, page=%d skt=%d BBmark != NULL i =  %d\n",
                      static_cast<int>(block), static_cast<int>(page), s, static_cast<int>(i));
      else
        std::snprintf(text, sizeof text, "Datafile has invalid bad block mark: blk=%d, page=%d BBmark != NULL i =  %d\n",
                      static_cast<int>(block), static_cast<int>(page), static_cast<int>(i));
      Post(text);
      Raise(ERR_CONFIG, 1862, text);
    }
    bool bad = false;
    u32 adjusted = m_BadBlkmarkOffset;
    if (m_DataWidth == 8) {
      bad = adjusted < spareWords && spare[adjusted] != 0xFF;
    } else if (m_bUse8BitBadBlockMarking) {
      adjusted = 2 * m_BadBlkmarkOffset + (Host()->ByteOrderGet(8) ? 1 : 0);
      bad = adjusted < spareWords * 2 && spare[adjusted] != 0xFF;
    } else if (m_BadBlkmarkOffset < spareWords) {
      const u16 w = static_cast<u16>(spare[2 * adjusted] << 8 | spare[2 * adjusted + 1]);
      bad = static_cast<u16>(w | m_BBMarkCompMask) != 0xFFFF;
    }
    if (!bad) continue;
    Postf("Datafile has invalid bad block mark: blk=%d, page=%d\n", static_cast<int>(block), static_cast<int>(page));
    char text[200];
    std::snprintf(text, sizeof text,
                  "m_DataWidth = %d, m_bUse8BitBadBlockMarking = %d, adjustedBBMarkOffset = %d, m_BadBlkmarkOffset = "
                  "%d\n",
                  m_DataWidth, m_bUse8BitBadBlockMarking ? 1 : 0, static_cast<int>(adjusted),
                  static_cast<int>(m_BadBlkmarkOffset));
    Post(text);
    Raise(ERR_CONFIG, 1885, text);
  }
}

// ---- bad-block information -------------------------------------------------

u32 StdNand::IsBlockBad(u32 socket, u32 block) {
  if (block >= m_DevBlocks) Raise(ERR_ASSERT, 1892, "assert failed: nBlockNum<m_DevBlocks");
  return (m_PrimaryBadBlockInfo_p[block] >> socket) & 1;
}

void StdNand::AddNewBadBlocksToTable(uchar* info) {
  const u16 active = ActiveMask();
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    if (!(active & (1u << s)) || m_MarkBadLists[s] == nullptr) continue;
    for (int k = 0; k < m_MarkBadCounts[s]; ++k) {
      const u32 blk = m_MarkBadLists[s][k];
      if (blk < m_DevBlocks) info[blk] |= static_cast<uchar>(1u << s);
    }
  }
}

// ---- mark pages ------------------------------------------------------------

int StdNand::GetBBMarkPages(int /*block*/) {
  if (m_BBMarkPages < 0) {
    const u32 bits = Dev().FlagsC & (FLAGSC_MARK_PAGE_LAST | FLAGSC_MARK_PAGE_SECOND_LAST | FLAGSC_MARK_PAGE_FIRST);
    m_BBMarkPages = bits == 0 ? 2 : std::popcount(bits);
  }
  return m_BBMarkPages;
}

int StdNand::GetRealBBMarkPage(int block, int j) {
  const u32 flags = Dev().FlagsC;
  if (!(flags & (FLAGSC_MARK_PAGE_LAST | FLAGSC_MARK_PAGE_SECOND_LAST | FLAGSC_MARK_PAGE_FIRST))) return j;
  const int ppb = static_cast<int>(m_PagesPerBlock);
  if (j == 0 && (flags & FLAGSC_MARK_PAGE_FIRST)) return 0;
  if ((flags & FLAGSC_MARK_PAGE_LAST) && j == GetBBMarkPages(block) - 1) return ppb - 1;
  if (flags & FLAGSC_MARK_PAGE_SECOND_LAST) return ppb - 2;
  return j;
}
