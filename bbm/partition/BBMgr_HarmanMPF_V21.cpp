// Scheme 167 "Harman Multiple Partition V2.1": a registration of its own whose
// constructor builds scheme 26.
#include "bbm/partition/BBMgr_QualcommMPF.h"

BB_SCHEME_REGISTER(BBMgr_QualcommMPF, 167, "Harman Multiple Partition V2.1", "BBMgr_HarmanMPF_V21.cpp");
