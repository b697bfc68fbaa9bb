// Scheme 266 "QMP v2.1 Enhance": a registration of its own whose constructor
// builds scheme 115.
#include "bbm/partition/BBMgr_QualcommMPF_21.h"

BB_SCHEME_REGISTER(BBMgr_QualcommMPF_21, 266, "QMP v2.1 Enhance", "BBMgr_QMP_V21_Enhance.cpp");
