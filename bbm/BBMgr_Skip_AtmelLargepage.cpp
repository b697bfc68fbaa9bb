// Scheme 181 "Skip with Atmel BBM Largepage": scheme 1 registered under a
// further id; the record's constructor is BBMgr_Skip's.
#include "bbm/BBMgr_Skip.h"

BB_SCHEME_REGISTER(BBMgr_Skip, 181, "Skip with Atmel BBM Largepage", "BBMgr_Skip_AtmelLargepage.cpp");
