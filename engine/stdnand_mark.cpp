// StdNand socket failure reporting and the writes into bad blocks: the
// scheme's newly marked blocks, the zero fill of initial bad blocks and the
// fixed mark pattern, each written one socket at a time.
#include <cstring>
#include <functional>

#include "engine/stdnand.h"
#include "frame/LM_Phapi.h"
#include "ose.h"

u32 StdNand::MisCompare(AlgorithmTypes::DEV_OP_E op, uchar mask, u32 address, u16 expected) {
  // Sockets the engine switched off itself still count as remaining.
  const bool engineHeldOff = m_DisabledDuts != 0 || m_SingleSocketOff != 0;
  const u8 sockets = static_cast<u8>(mask & 0xF);
  if (sockets == 0) return engineHeldOff ? 1 : 0;
  theLM_Phapi.SocketFailStatusSet(op, sockets, address);
  const u32 answer = Host()->MisCompare(op, sockets, address, expected);
  return engineHeldOff ? 1 : (answer & 0xFF);
}

// The other sockets switched off at the host for one single-socket write;
// switched back on when the window closes, on every exit.
class StdNand::SingleSocketWindow {
 public:
  SingleSocketWindow(StdNand& e, int keep) : e_(e), keep_(keep) {
    e_.DisableAllDutsExcept(keep_, off_);
    for (int i = 0; i < MAX_SOCKET_NUM; ++i)
      if (off_[i]) e_.m_SingleSocketOff |= 1u << i;
  }
  ~SingleSocketWindow() {
    e_.EnableDutsExcept(keep_, off_);
    for (int i = 0; i < MAX_SOCKET_NUM; ++i)
      if (off_[i]) e_.m_SingleSocketOff &= ~(1u << i);
  }
  SingleSocketWindow(const SingleSocketWindow&) = delete;
  SingleSocketWindow& operator=(const SingleSocketWindow&) = delete;

 private:
  StdNand& e_;
  int keep_;
  bool off_[MAX_SOCKET_NUM] = {};
};

u32 StdNand::PageProgramDut(int socket, u32 block, u32* dieBlock, u32 page, const uchar* data, u32 words) {
  const int polls = static_cast<int>(Dev().ProgramTimeout);
  CeSet(1);
  u32 result = 0;
  {
    SingleSocketWindow window(*this, socket);
    CePulse();
    if (BlkAddSet(0x80, false, block, dieBlock, page, polls, false) != 0) {
      result = 2;
    } else if (Host()->SysEvtChk() != 0) {
      result = 1;
    } else {
      PageProgramGang(data, words);
      Command(0x10);
      bus_delay_loop(10);
      // The status of a bad block's page is not judged.
      BusyWait(polls, AlgorithmTypes::PROGRAM, DeviceAddrCompute(block, page), false);
    }
  }
  CePulse();
  return result;
}

void StdNand::PageProgramGang(const uchar* buf, u32 words) {
  if (m_DataWidth == 8) {
    // FlagsA 0x10 masks external interrupts around the transfer; nothing
    // interrupts the bus here.
    m_nand_api_p->DataWriteBuff8(const_cast<uchar*>(buf), words);
  } else {
    // 16-bit page data: bus words built from the buffer's bytes, first byte high.
    for (u32 w = 0; w < words; ++w) GangWrite(static_cast<u16>(buf[2 * w] << 8 | buf[2 * w + 1]));
  }
}

void StdNand::WriteNewBadBlocks() {
  dbgprintf("StdNand::WriteNewBadBlocks(): Marking New Bad Blocks:");
  if (ResetDevice() != 0) Raise(ERR_CONFIG, 1950, "Unknown error calling ResetDie");
  const int polls = static_cast<int>(Dev().ProgramTimeout);
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    if (m_MarkBadLists[s] == nullptr) continue;
    for (int k = 0; k < m_MarkBadCounts[s]; ++k) {
      if (!(ActiveMask() & (1u << s))) break;
      const u32 block = m_MarkBadLists[s][k];
      if (block >= m_DevBlocks) continue;
      // Blocks the factory scan found bad on this socket are left alone.
      if (m_BadBlockSnapshot != nullptr && (m_BadBlockSnapshot[block] & (1u << s))) continue;
      dbgprintf("DUT%d-%d, ", s, static_cast<int>(block));
      u32 dieBlock[MAX_SOCKET_NUM], die[MAX_SOCKET_NUM];
      BlockNumTranslate(block, nullptr, dieBlock, die);
      for (u32 d = 0; d < NumDies(); ++d) {
        if (!CheckDieExist(d, die) || !SwitchToDie(d, die)) continue;
        for (int p = 0; p < m_MarkPageCount && static_cast<u32>(p) < m_PagesPerBlock; ++p) {
          SingleSocketWindow window(*this, s);
          if (BlkAddSet(0x80, false, block, dieBlock, static_cast<u32>(p), polls, false) != 0) continue;
          PageProgramGang(m_MarkPageBuf, m_PageWords);
          Command(0x10);
          bus_delay_loop(10);
          BusyWait(polls, AlgorithmTypes::PROGRAM, block << 12 | static_cast<u32>(p), true);
        }
      }
    }
  }
  dbgprintf("\n");
  if (ResetDevice() != 0) Raise(ERR_CONFIG, 1975, "Unknown error calling ResetDie");
}

// Host page buffer of one marking pass, given back on every exit.
class StdNand::PageBuffer {
 public:
  PageBuffer(StdNand& e, u8 fill) : e_(e) {
    p_ = static_cast<uchar*>(e_.Host()->MemBufGet(e_.m_PageBytes));
    if (p_ == nullptr) e_.Raise(ERR_CONFIG, 1983, "No enough memory for the mark page");
    std::memset(p_, fill, e_.m_PageBytes);
  }
  ~PageBuffer() { e_.Host()->MemBufFree(p_); }
  PageBuffer(const PageBuffer&) = delete;
  PageBuffer& operator=(const PageBuffer&) = delete;
  uchar* get() { return p_; }

 private:
  StdNand& e_;
  uchar* p_ = nullptr;
};

void StdNand::ForEachBadBlock(const std::function<void(u32 block, u32* dieBlock)>& write) {
  for (u32 d = 0; d < NumDies(); ++d) {
    SwitchToDie(d, nullptr);
    for (u32 b = m_pDieInfo[d].FirstBlock; b <= m_pDieInfo[d].LastBlock && b < m_DevBlocks; ++b) {
      if (m_PrimaryBadBlockInfo_p[b] == 0) continue;
      u32 dieBlock[MAX_SOCKET_NUM];
      BlockNumTranslate(b, nullptr, dieBlock, nullptr);
      write(b, dieBlock);
    }
  }
}

bool StdNand::BadOnActiveSocket(int socket, u32 block) {
  return (ActiveMask() & (1u << socket)) != 0 && IsBlockBad(static_cast<u32>(socket), block) != 0;
}

void StdNand::FillBadBlock() {
  PageBuffer zero(*this, 0x00);
  ForEachBadBlock([&](u32 b, u32* dieBlock) {
    if (m_bb_mgr_p->EraseBadBlockBeforeFillWithZeros() == 1) {
      BlkAddSet(0x60, false, b, dieBlock, 0, static_cast<int>(m_read_timeout), true);
      Command(0xD0);
      bus_delay_loop(100);
      // Let the erase finish before the fill; a bad block's erase may fail
      // without failing its socket.
      BusyWait(static_cast<int>(Dev().EraseTimeout), AlgorithmTypes::ERASE, DeviceAddrCompute(b, 0), false);
    }
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
      if (!BadOnActiveSocket(s, b)) continue;
      for (u32 p = 0; p < 2 && p < m_PagesPerBlock; ++p) {
        PageProgramDut(s, b, dieBlock, p, zero.get(), m_PageWords);
        CePulse();
      }
    }
  });
}

void StdNand::MarkBadBlock() {
  if (m_MainSize != 2048) {
    Raise(ERR_INIT_FAILED, 2021, "MarkBadBlock() can only run with large page device!");
    return;
  }
  PageBuffer mark(*this, 0xFF);
  // Byte 5 of each 16-byte quarter of the spare area.
  for (u32 at : {2053u, 2069u, 2085u, 2101u})
    if (at < m_PageBytes) mark.get()[at] = 0x00;
  ForEachBadBlock([&](u32 b, u32* dieBlock) {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
      if (!BadOnActiveSocket(s, b)) continue;
      for (u32 p = 0; p < m_PagesPerBlock; ++p) PageProgramDut(s, b, dieBlock, p, mark.get(), m_PageWords);
      CeSet(0);
    }
  });
  ResetDevice();
  CeSet(0);
}
