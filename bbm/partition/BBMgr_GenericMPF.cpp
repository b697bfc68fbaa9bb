// Scheme 116 "Generic Multiple Partition".
#include "bbm/partition/BBMgr_GenericMPF.h"

#include "ose.h"

const QmpForm BBMgr_GenericMPF::kForm = {
    SOURCE_FILE, "QMP", 16, 1, QmpPartitions::kNotEnoughDut,
    QmpGapRule::REBUILD, QmpMarkRule::FIXED9, QmpHasMark::MAIN_AT_MOST_512_WORDS, false,
};

BadBlockMgr* BBMgr_GenericMPF::Construct(BB_SCHEME_PARAMS* params) {
  return new (ALIGNED_BUF_ARENA) BBMgr_GenericMPF(*params);
}

BBMgr_GenericMPF::BBMgr_GenericMPF(const BB_SCHEME_PARAMS& p) : QmpPartitions(p, kForm) {}

BBMgr_GenericMPF::~BBMgr_GenericMPF() { dbgprintf("BBMgr_GenericMPF: dtor\n"); }

BB_SCHEME_REGISTER(BBMgr_GenericMPF, 116, "Generic Multiple Partition", "BBMgr_GenericMPF.cpp");
