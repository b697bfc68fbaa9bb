// The multi-bad-block-style partition layout shared by schemes 243 and 249:
// up to 16 partitions "ALG_MBBS: Partition n Start/Length/Size" (numbered
// from 0), whose bad-block handling depends on their rank against the "BBS"
// boundaries:
//   partitions 0 .. BBS 0          identity with holes: every block keeps its
//                                  number, a bad block gets no data on that
//                                  socket (in groups of `m_HoleGroup` blocks,
//                                  0 = the whole partition as one group)
//   BBS 0 + 1 .. BBS 1 (if used)   identity by aligned good pairs
//   after the last boundary        the template's skip mapping
// The differences of the two schemes are the number of boundaries, the group
// size and what the derived class adds (the table blocks of scheme 249).
#pragma once

#include "bbm/partition/QmpPartitions.h"

class MbbsPartitions : public QmpPartitions {
 public:
  MbbsPartitions(const BB_SCHEME_PARAMS& p, const QmpForm& form, u32 boundaries);
  ~MbbsPartitions() override;

  // The shared image page; per socket when a socket's map leaves `block`
  // unmapped: that socket gets no data (null pointer).
  int PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) override;
  // Blank check asks the page data which sockets to check.
  int BBMDisturbBlankCheck() override { return 1; }

  bool IsBad(int s, u32 block) const { return m_pBadFlags[s][block] != 0; }

  u32 m_BBS[2] = {0, 1};
  u32 m_Boundaries;      // BBS features read: 2 (scheme 243) or 1 (scheme 249)
  u32 m_HoleGroup = 0;   // blocks per hole group; 0 = the whole partition
  uchar* m_pBadFlags[4] = {};

 protected:
  // "ALG_MBBS: BBS n partition" for each boundary, each followed by
  // BlockFlagsApply, and the checks of the ranks. `trace`: a debug line each.
  void ReadBoundaries(bool trace);
  // The four bad-flag arrays (kept by a second Initialize).
  void AllocateFlags();
  // Rebuilds the socket's bad flags from its list.
  void SocketMapBegin(int s) override;
  bool MapPartition(int s, u32 i) override;

 private:
  bool MapHoles(int s, u32 i);
  bool MapPairs(int s, u32 i);
  bool NotEnough(int s, u32 i);
  bool m_RangeEnded[4][2] = {};  // per socket: the hole / pair step ended
};
