// Scheme 115 "Qualcomm Multiple Partition v2.1".
#include "bbm/partition/BBMgr_QualcommMPF_21.h"

#include "ose.h"

const QmpForm BBMgr_QualcommMPF_21::kForm = {
    SOURCE_FILE, "QMP", 0, 0, QmpPartitions::kNotEnoughDut,
    QmpGapRule::DATA_RANGES, QmpMarkRule::V21, QmpHasMark::ALWAYS, false,
};

BadBlockMgr* BBMgr_QualcommMPF_21::Construct(BB_SCHEME_PARAMS* params) {
  return new (ALIGNED_BUF_ARENA) BBMgr_QualcommMPF_21(*params);
}

BBMgr_QualcommMPF_21::BBMgr_QualcommMPF_21(const BB_SCHEME_PARAMS& p) : QmpPartitions(p, kForm) {}

BBMgr_QualcommMPF_21::~BBMgr_QualcommMPF_21() { dbgprintf("BBMgr_QualcommMPF_21: dtor\n"); }

BB_SCHEME_REGISTER(BBMgr_QualcommMPF_21, 115, "Qualcomm Multiple Partition v2.1", "BBMgr_QualcommMPF_21.cpp");
