// The partition list of the XSR partition pages.
#include "bbm/remap/XsrPartitions.h"

#include <cstdio>
#include <cstring>

#include "bbm/SkipFamily.h"
#include "ose.h"

namespace gbbm2 {

// Reads numbered partitions from the host's features and turns them into table records.
// ReadUntilMissing clears the arrays, calls ReadPartition for partition 1 upward and takes a
// HostError as the end of the list, leaving the number of complete partitions in m_read. Both
// WriteRecords forms then pass each entry to PutRecord; they go by the caller's count, not by
// m_read, and entries past the last partition read are zero.
void XsrPartitions::Clear() {
  std::memset(m_dwDevicePartitionID, 0, sizeof m_dwDevicePartitionID);
  std::memset(m_dwDevicePartitionAttribute, 0, sizeof m_dwDevicePartitionAttribute);
  std::memset(m_dwDevicePartitionStart, 0, sizeof m_dwDevicePartitionStart);
  std::memset(m_dwDevicePartitionLength, 0, sizeof m_dwDevicePartitionLength);
  m_read = 0;
}

// Each value goes straight into its array, so an error at the third feature leaves ID and
// Attribute already filled; ReadUntilMissing relies on this when it clears the entry. n must be at
// least 1, since n - 1 is the index.
void XsrPartitions::ReadPartition(BadBlockMgr& scheme, const char* file, u32 n) {
  char name[40];
  const u32 i = n - 1;
  std::snprintf(name, sizeof name, "Partition %u ID", n);
  scheme.SFValueGetPrivate(name, &m_dwDevicePartitionID[i], __LINE__, file);
  std::snprintf(name, sizeof name, "Partition %u Attribute", n);
  scheme.SFValueGetPrivate(name, &m_dwDevicePartitionAttribute[i], __LINE__, file);
  std::snprintf(name, sizeof name, "Partition %u Start", n);
  scheme.SFValueGetPrivate(name, &m_dwDevicePartitionStart[i], __LINE__, file);
  std::snprintf(name, sizeof name, "Partition %u Length", n);
  scheme.SFValueGetPrivate(name, &m_dwDevicePartitionLength[i], __LINE__, file);
}

void XsrPartitions::ReadUntilMissing(BadBlockMgr& scheme, const char* file, LastLine lastLine) {
  Clear();
  u32 n = 1;
  try {
    for (; n <= PARTITIONS_MAX; ++n) {
      const u32 i = n - 1;
      ReadPartition(scheme, file, n);
      dbgprintf("m_Partition = %u, m_dwDevicePartitionID = %4X, m_dwDevicePartitionAttribute = %4X, "
                "m_dwDevicePartitionStart = %4X, m_dwDevicePartitionLength = %4X, \n",
                i, m_dwDevicePartitionID[i], m_dwDevicePartitionAttribute[i], m_dwDevicePartitionStart[i],
                m_dwDevicePartitionLength[i]);
    }
    // Reached only when all 31 partitions were read; the event log lines below belong to the catch
    // path and are not posted then.
    m_read = PARTITIONS_MAX;
  } catch (const HostError&) {
    // A missing partition feature ends the list.
    m_read = n - 1;
    // The partition being read may hold some of its values: only complete
    // partitions count.
    m_dwDevicePartitionID[m_read] = m_dwDevicePartitionAttribute[m_read] = 0;
    // If partition 4 lacks its Length, n is 4, m_read becomes 3 and index 3 is cleared. The index
    // is at most 30, because n never passes 31 inside the try.
    m_dwDevicePartitionStart[m_read] = m_dwDevicePartitionLength[m_read] = 0;
    const u32 last = m_read > 0 ? m_read - 1 : 0;
    const bool any = m_read > 0;
    char line[128];
    std::snprintf(line, sizeof line, "Partition info number is %u \n", m_read);
    scheme.m_flash_api_p->EvtLogPost(line);
    if (!any && lastLine == LastLine::WHEN_READ) return;
    std::snprintf(line, sizeof line,
                  "Last partition info = %u, ID = %4X, Attribute = %4X, Start = %4X, m_Length = %4X, \n", m_read,
                  any ? m_dwDevicePartitionID[last] : 0, any ? m_dwDevicePartitionAttribute[last] : 0,
                  any ? m_dwDevicePartitionStart[last] : 0, any ? m_dwDevicePartitionLength[last] : 0);
    scheme.m_flash_api_p->EvtLogPost(line);
  }
}

void XsrPartitions::WriteRecords(BadBlockMgr& scheme, const char* file, u32 count, u32 blockBytes,
                                 u8* records) const {
  for (u32 j = 0; j < count && j < PARTITIONS_MAX; ++j) {
    u32 byteCounts = 0;
    scheme.SFValueGetPrivate("Partition Table Format start size", &byteCounts, __LINE__, file);
    u32 start = m_dwDevicePartitionStart[j];
    u32 length = m_dwDevicePartitionLength[j];
    // The division drops any remainder: a Start of 0x50000 with blocks of 0x20000 bytes becomes 2.
    // A zero blockBytes leaves the values undivided.
    if (byteCounts != 0 && blockBytes != 0) {
      start /= blockBytes;
      length /= blockBytes;
    }
    PutRecord(j, start, length, records);
  }
}

void XsrPartitions::WriteRecords(u32 count, u8* records) const {
  for (u32 j = 0; j < count && j < PARTITIONS_MAX; ++j)
    PutRecord(j, m_dwDevicePartitionStart[j], m_dwDevicePartitionLength[j], records);
}

// Record j takes bytes 16j to 16j + 15, so j = 2 fills 32 to 47, and the full 31 records need 496
// bytes.
void XsrPartitions::PutRecord(u32 j, u32 start, u32 length, u8* records) const {
  u8* e = records + PARTITION_RECORD_BYTES * j;
  skip_family::PutLe32(e, m_dwDevicePartitionID[j]);
  skip_family::PutLe32(e + 4, m_dwDevicePartitionAttribute[j]);
  skip_family::PutLe32(e + 8, start);
  skip_family::PutLe32(e + 12, length);
}

}  // namespace gbbm2
