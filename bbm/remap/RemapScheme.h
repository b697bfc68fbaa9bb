// What the reserved-area schemes share: construction from the record with a
// mark offset of their own, and lookups in a socket's bad-block list.
#pragma once

#include "bbm/BadBlockMgr.h"

class RemapScheme : public BadBlockMgr {
 public:
  // The record, then the bad-block mark offset.
  RemapScheme(const BB_SCHEME_PARAMS& p, u32 markOffset)
      : BadBlockMgr(p, markOffset) {}

  // True when `block` is among the first m_usBadBlkFound[s] entries of socket s.
  bool Listed(int s, u32 block) const {
    for (u32 k = 0; k < m_usBadBlkFound[s]; ++k)
      if (m_pBadBlkTable[s][k].BadBlkNum == block) return true;
    return false;
  }
  // BadBlkAux of the first entry of `block` on socket s, or `otherwise`.
  u32 ReplacementOr(int s, u32 block, u32 otherwise) const {
    for (u32 k = 0; k < m_usBadBlkFound[s]; ++k)
      if (m_pBadBlkTable[s][k].BadBlkNum == block) return m_pBadBlkTable[s][k].BadBlkAux;
    return otherwise;
  }
};
