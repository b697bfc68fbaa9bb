// Helpers shared by the engine's job operations (erase, program, verify,
// read, blank check): the CPU read set-up, the program status poll, the
// per-socket data strobe and the die loop. Engine-internal.
#pragma once

#include "engine/stdnand.h"

namespace stdnand_job {

using DevOp = AlgorithmTypes::DEV_OP_E;

// Bytes per bus word (1 on an 8-bit bus, 2 on a 16-bit bus).
inline u32 BusBytes(const StdNand& n) { return n.m_DataWidth / 8u; }

// Status compare of program and erase: ready bit and bit 7 (not protected)
// expected set, bit 0 (fail) expected clear; every other bit ignored.
inline u16 StatusExpected(const StdNand& n) { return static_cast<u16>(n.m_ReadyBit | 0x80); }
inline u16 StatusMask(const StdNand& n) { return static_cast<u16>(~(n.m_ReadyBit | 0x81)); }

// CPU read set-up of `page` of logical block `block` (the per-socket die
// blocks given). With a large-page device the engine confirms the read
// itself; `secondConfirm` allows the extra 0x30 of FlagsA bit 0x10 (the
// blank check never sends it). 0 ok, nonzero failed (no socket left).
u32 ReadSetup(StdNand& n, u32 block, u32* dieBlocks, u32 page, bool secondConfirm);

// Up to `polls` reads of the gang data register after a status command,
// with the compare registers set for the program/erase status. Answers the
// last mismatch mask (0 = all sockets ready and passed). `repeatCommand`
// reissues the status command between polls on devices that need it.
u16 PollStatus(StdNand& n, u32 polls, u32 delayTurns, bool repeatCommand);

// One bus write strobe that gives socket i the value values[i].
void PerSocketStrobe(StdNand& n, const u16 values[MAX_SOCKET_NUM]);

// Bus word k of a page buffer (16-bit words are stored high byte first, as
// the target's memory holds them).
inline u16 PageWord(const StdNand& n, const uchar* buf, u32 k) {
  if (n.m_DataWidth == 16) return static_cast<u16>(buf[2 * k] << 8 | buf[2 * k + 1]);
  return buf[k];
}

// Reads `words` bus words from the single-socket data register into `dest`,
// stored as PageWord reads them back.
inline void ReadSingleSocketWords(const StdNand& n, const BusPtr<u16>& single, uchar* dest, u32 words) {
  for (u32 w = 0; w < words; ++w) {
    const u16 v = single.get();
    if (n.m_DataWidth == 16) {
      dest[2 * w] = static_cast<uchar>(v >> 8);
      dest[2 * w + 1] = static_cast<uchar>(v);
    } else {
      dest[w] = static_cast<uchar>(v);
    }
  }
}

// Runs fn(die) for every die the per-socket die numbers use and that can be
// selected; stops at and answers the first nonzero result.
template <class Fn>
u32 ForEachDie(StdNand& n, u32* dies, Fn fn) {
  for (u32 d = 0; d < n.NumDies(); ++d) {
    if (n.CheckDieExist(d, dies) && n.SwitchToDie(d, dies)) {
      const u32 r = fn(d);
      if (r != 0) return r;
    }
  }
  return 0;
}

// Number of differing bits of two bus words.
inline u32 BitDiff(u32 a, u32 b) {
  u32 x = a ^ b;
  u32 c = 0;
  while (x != 0) {
    x &= x - 1;
    ++c;
  }
  return c;
}

// The host's current operation code (0 when the host gives none).
u32 CurrentOp(StdNand& n);

}  // namespace stdnand_job
