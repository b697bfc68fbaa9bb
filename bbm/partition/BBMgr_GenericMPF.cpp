// Scheme 116 "Generic Multiple Partition".
#include "bbm/partition/BBMgr_GenericMPF.h"

#include "ose.h"

const QmpForm BBMgr_GenericMPF::kForm = {
    .source_file = SOURCE_FILE,
    .short_text = QmpPartitions::kNotEnoughDut,
    .gap = QmpGapRule::REBUILD,
    .mark = QmpMarkRule::FIXED9,
    .has_mark = QmpHasMark::MAIN_AT_MOST_512_WORDS,
};

BadBlockMgr* BBMgr_GenericMPF::Construct(BB_SCHEME_PARAMS* params) {
  return new (ALIGNED_BUF_ARENA) BBMgr_GenericMPF(*params);
}

BBMgr_GenericMPF::BBMgr_GenericMPF(const BB_SCHEME_PARAMS& p) : QmpPartitions(p, kForm) {}

BBMgr_GenericMPF::~BBMgr_GenericMPF() { dbgprintf("BBMgr_GenericMPF: dtor\n"); }

BB_SCHEME_REGISTER(BBMgr_GenericMPF, 116, "Generic Multiple Partition", "BBMgr_GenericMPF.cpp");
