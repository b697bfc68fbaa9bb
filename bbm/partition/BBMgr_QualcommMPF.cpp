// Scheme 26 "Qualcomm Multiple Partition style".
#include "bbm/partition/BBMgr_QualcommMPF.h"

#include "ose.h"

const QmpForm BBMgr_QualcommMPF::kForm = {
    .source_file = SOURCE_FILE,
    .short_text = QmpPartitions::kNotEnoughSkt,
    .gap = QmpGapRule::TEMPLATE,
    .mark = QmpMarkRule::TEMPLATE,
};

BadBlockMgr* BBMgr_QualcommMPF::Construct(BB_SCHEME_PARAMS* params) {
  return new (ALIGNED_BUF_ARENA) BBMgr_QualcommMPF(*params);
}

BBMgr_QualcommMPF::BBMgr_QualcommMPF(const BB_SCHEME_PARAMS& p) : QmpPartitions(p, kForm) {}

BBMgr_QualcommMPF::~BBMgr_QualcommMPF() { dbgprintf("BBMgr_QualcommMPF: dtor\n"); }

BB_SCHEME_REGISTER(BBMgr_QualcommMPF, 26, "Qualcomm Multiple Partition style", "BBMgr_QualcommMPF.cpp");
