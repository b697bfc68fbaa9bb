// Device description of the Hynix H27S1G8F2CFR in its 63-ball package
// (adapter 742): 1,024 blocks x 64 pages x (2,048 + 64) bytes, 8-bit bus,
// identification 0xAD 0xA1.
#pragma once

#include "DevParms.h"
#include "lmtypes.h"

class TwAlgorithm;

namespace hyn_h27s1g8f2cfr {

extern DEVPARMS _parms;
extern DEVPINS _pins[63];
extern DEVSECTORS _sects[2];
extern StdNandParamsPins alg_params;

// The host-visible byte image of _parms (big-endian, 84 bytes).
void ParmsImage(u8 (&out)[DEVPARMS_IMAGE_SIZE]);

}  // namespace hyn_h27s1g8f2cfr

// Builds the engine from the records above in the frame's arena; null when
// the engine object cannot be created.
TwAlgorithm* AlgoCreate();

// Puts the engine's module statics back to their state at load (the load
// module's start-up runs it before the module's process starts).
void AlgoStaticInit();
