// Scheme 278 "Skip With 3 ByteECC": scheme 1 registered under a further id; the
// record's constructor is BBMgr_Skip's. The name promises a code that no step
// of the scheme computes: the image's spare bytes are programmed as they are.
#include "bbm/BBMgr_Skip.h"

BB_SCHEME_REGISTER(BBMgr_Skip, 278, "Skip With 3 ByteECC", "BBMgr_Skip_3ByteECC.cpp");
