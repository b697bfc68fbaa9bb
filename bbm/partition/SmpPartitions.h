// The SMP partition family: the QMP partition template with partitions given
// in pages ("SMP Partition n Start/End/Length", n from 1) and their count
// from "SMP Partition Number". Each partition's reserve (the blocks after its
// data) leaves the program set; the four schemes differ in data: the slots
// (28 or 16), which partitions give up their reserve, whether blocks outside
// every partition leave the program set, partition 1 holding copies of image
// block 0, and a special range of blocks mapped in pairs.
#pragma once

#include "bbm/partition/QmpPartitions.h"

struct SmpVariant {
  u32 first_reserved;  // the reserve step runs from the last partition down to this index
  bool clear_outside;  // blocks before, between and after the partitions leave the program set
  bool boot_copies;    // partition 1 gets image block 0 in every block but its last
  bool pair_range;     // "SWP: Special Range" blocks mapped two at a time
};

class SmpPartitions : public QmpPartitions {
 public:
  static constexpr const char* kCountFeature = "SMP Partition Number";

  SmpPartitions(const BB_SCHEME_PARAMS& p, const QmpForm& form, const SmpVariant& variant);

  // (V21: the special range first), the template's steps; with boot copies
  // the work area then holds image block 0.
  void Initialize() override;
  // Boot copies: every block up to partition 1's End gets the work area's
  // page (mode 1, one pointer for all sockets); other blocks the image page.
  // A kept gap block gets no data on a socket where it is bad.
  int PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) override;
  // Kept gaps are written one to one, bad blocks included: the blank check
  // asks per block which sockets to check.
  int BBMDisturbBlankCheck() override { return m_variant.clear_outside ? 0 : 1; }

  u32 m_SpecialRangeStart = 509;
  u32 m_SpecialRangeEnd = 3708;
  uchar* m_pBootBlockBuf = nullptr;

 protected:
  // Pages to blocks: Start and End rounded down, Length up (boot copies:
  // partition 1's Length is its size less one block).
  void ConvertPartition(u32 i) override;
  // The reserves (last partition first), the blocks outside the partitions,
  // one BlockFlagsApply.
  void PartitionsRead() override;
  // V21: a partition enclosing the special range walks it in pairs and fails
  // the socket when the lost pairs push its data past End.
  bool MapPartition(int s, u32 i) override;

 private:
  void ReadSpecialRange();
  void ReadBootBlock();
  void PairWalk(int s, u32 i);
  bool InPartition(u32 block) const;

  const SmpVariant& m_variant;
};
