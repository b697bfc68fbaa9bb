// The partition list of the XSR partition pages (schemes 262, 77 and 172):
// up to 31 partitions from the features "Partition %d ID", "... Attribute",
// "... Start" and "... Length", read until the first missing one, and their
// 16-byte records {ID, Attribute, Start, Length} as the page carries them.
#pragma once

#include "bbm/BadBlockMgr.h"

namespace gbbm2 {

constexpr u32 PARTITIONS_MAX = 31;
constexpr u32 PARTITION_RECORD_BYTES = 16;

struct XsrPartitions {
  u32 m_dwDevicePartitionID[PARTITIONS_MAX] = {};
  u32 m_dwDevicePartitionAttribute[PARTITIONS_MAX] = {};
  u32 m_dwDevicePartitionStart[PARTITIONS_MAX] = {};
  u32 m_dwDevicePartitionLength[PARTITIONS_MAX] = {};
  // Partitions whose four features were all read.
  u32 m_read = 0;

  void Clear();
  // Reads the four features of partition n (1-31) into index n - 1, each
  // mandatory (553 "Missing parameter: %s").
  void ReadPartition(BadBlockMgr& scheme, const char* file, u32 n);
  // When the last partition's line follows the count line.
  enum class LastLine { ALWAYS, WHEN_READ };
  // Reads the partitions in order until the first missing feature; the
  // host's error for it ends the list (caught, not passed on) and posts
  // "Partition info number is %d \n", then the last partition's line
  // (WHEN_READ: only when at least one partition was read).
  void ReadUntilMissing(BadBlockMgr& scheme, const char* file, LastLine last);
  // The first `count` records into `records` (16 bytes each, little-endian).
  // With "Partition Table Format start size" (read once per record, as a
  // mandatory feature) nonzero, Start and Length are byte values and are
  // divided by `blockBytes`.
  void WriteRecords(BadBlockMgr& scheme, const char* file, u32 count, u32 blockBytes, u8* records) const;
  // The first `count` records with the values as read.
  void WriteRecords(u32 count, u8* records) const;

 private:
  void PutRecord(u32 j, u32 start, u32 length, u8* records) const;
};

}  // namespace gbbm2
