// Placeholders for the engine operations whose own files have not landed
// yet: each raises "not supported" (33). A section is deleted when the file
// named in its banner provides the operations.
#include "engine/stdnand.h"
#include "frame/LM_Phapi.h"

namespace {
constexpr u16 STUB_LINE = 1;
}  // namespace

// ---- stdnand_hl.cpp -----------------------------------------------------------
u32 StdNand::PV_HL(ImagePageInfo&, AlgorithmTypes::DEV_OP_E) { Raise(ERR_NOT_SUPPORTED, STUB_LINE, nullptr); }
u32 StdNand::HL_Seek(u64, int&, int&, int&, u32&) { Raise(ERR_NOT_SUPPORTED, STUB_LINE, nullptr); }
