// Scheme 6 "Qualcomm MSM6100 style".
#include "bbm/partition/BBMgr_Qualcomm.h"

#include "ose.h"

BadBlockMgr* BBMgr_Qualcomm::Construct(BB_SCHEME_PARAMS* params) {
  return new (ALIGNED_BUF_ARENA) BBMgr_Qualcomm(*params);
}

BBMgr_Qualcomm::BBMgr_Qualcomm(const BB_SCHEME_PARAMS& p, u32 BBMarkOffset)
    : BBMgr_Skip(p, BBMarkOffset) {}

void BBMgr_Qualcomm::NewImageDataNotify() {}

BBMgr_Qualcomm::~BBMgr_Qualcomm() { dbgprintf("BBMgr_Qualcomm: dtor\n"); }

BB_SCHEME_REGISTER(BBMgr_Qualcomm, 6, "Qualcomm MSM6100 style", "BBMgr_Qualcomm.cpp");
