// Scheme 256 "Harman Multiple Partition V3 Qoros": a registration of its own
// whose constructor builds scheme 26.
#include "bbm/partition/BBMgr_QualcommMPF.h"

BB_SCHEME_REGISTER(BBMgr_QualcommMPF, 256, "Harman Multiple Partition V3 Qoros", "BBMgr_HarmanMPF_V3_Qoros.cpp");
