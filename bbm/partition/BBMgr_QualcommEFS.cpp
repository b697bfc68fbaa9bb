// Scheme 9 "Qualcomm MSM6100 EFS style".
#include "bbm/partition/BBMgr_QualcommEFS.h"

#include <cstdio>

#include "ose.h"

BadBlockMgr* BBMgr_QualcommEFS::Construct(BB_SCHEME_PARAMS* params) {
  return new (ALIGNED_BUF_ARENA) BBMgr_QualcommEFS(*params);
}

BBMgr_QualcommEFS::BBMgr_QualcommEFS(const BB_SCHEME_PARAMS& p, const char* source_file)
    : EfsLayout(p, source_file) {}

BBMgr_QualcommEFS::~BBMgr_QualcommEFS() { dbgprintf("BBMgr_QualcommEFS: dtor\n"); }

bool BBMgr_QualcommEFS::SocketRejected(int s, u32 n, char* line, u32 size) {
  if (n > m_blk_bad_max) {
    std::snprintf(line, size, "Found too many bad blocks: %d, on DUT%d, max allowed is %d \n", static_cast<int>(n),
                  Dut(s), static_cast<int>(m_blk_bad_max));
    return true;
  }
  u32 before = 0;
  for (u32 k = 0; k < BadCount(s); ++k) {
    if (Bad(s, k) == m_DeviceFSStart) {
      std::snprintf(line, size, "Device FS Start block is bad on DUT %d.", Dut(s));
      return true;
    }
    if (Bad(s, k) <= m_DeviceFSStart) ++before;
  }
  if (before > m_Padding) {
    std::snprintf(line, size,
                  "There are too many bad blocks before the FS start on the device need:%d blocks of padding on DUT%d \n",
                  static_cast<int>(m_Padding), Dut(s));
    return true;
  }
  return false;
}

BB_SCHEME_REGISTER(BBMgr_QualcommEFS, 9, "Qualcomm MSM6100 EFS style", "BBMgr_QualcommEFS.cpp");
