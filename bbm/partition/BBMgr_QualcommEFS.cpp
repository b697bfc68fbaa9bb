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
  if (TooManyBadBlocks(s, n, line, size)) return true;
  for (u32 k = 0; k < BadCount(s); ++k) {
    if (Bad(s, k) == m_DeviceFSStart) {
      std::snprintf(line, size, "Device FS Start block is bad on DUT %d.", Dut(s));
      return true;
    }
  }
  return PaddingExceeded(s, line, size);
}

BB_SCHEME_REGISTER(BBMgr_QualcommEFS, 9, "Qualcomm MSM6100 EFS style", "BBMgr_QualcommEFS.cpp");
