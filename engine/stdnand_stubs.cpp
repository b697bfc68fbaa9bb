// Placeholders for the engine operations whose own files have not landed
// yet: each raises "not supported" (33). A section is deleted when the file
// named in its banner provides the operations.
#include "engine/stdnand.h"
#include "frame/LM_Phapi.h"

namespace {
// The stubs share this one line number and pass no text, so a raised error says that an operation
// is not supported but not which one was called.
constexpr u16 STUB_LINE = 1;
}  // namespace

// ---- stdnand_erase.cpp -------------------------------------------------------
u32 StdNand::Erase() { Raise(ERR_NOT_SUPPORTED, STUB_LINE, nullptr); }
// The body has no return statement although the method returns a value. It relies on Raise not
// coming back, since running off the end of a non-void function is undefined behaviour.
u32 StdNand::EraseFullDevice() { Raise(ERR_NOT_SUPPORTED, STUB_LINE, nullptr); }
u32 StdNand::EraseUsingBBM() { Raise(ERR_NOT_SUPPORTED, STUB_LINE, nullptr); }
// The pointer parameters are unnamed and stay unwritten, so a caller must not read its result
// variables after the error.
u32 StdNand::EraseBlock(u32, u32*, u32*) { Raise(ERR_NOT_SUPPORTED, STUB_LINE, nullptr); }

// ---- stdnand_program.cpp ------------------------------------------------------
u32 StdNand::Program(ImagePageInfo&) { Raise(ERR_NOT_SUPPORTED, STUB_LINE, nullptr); }
u32 StdNand::Program_Std(ImagePageInfo&) { Raise(ERR_NOT_SUPPORTED, STUB_LINE, nullptr); }
u32 StdNand::Program_SM(ImagePageInfo&) { Raise(ERR_NOT_SUPPORTED, STUB_LINE, nullptr); }
u32 StdNand::ProgStatusCheck() { Raise(ERR_NOT_SUPPORTED, STUB_LINE, nullptr); }
u32 StdNand::GetProgResult(u32, u32*, u32) { Raise(ERR_NOT_SUPPORTED, STUB_LINE, nullptr); }
// A block-level stub raises by itself as well, so calling it directly ends the same way as going
// through Program.
u32 StdNand::ProgramBlock_Std(ImagePageInfo&, u32, u32*) { Raise(ERR_NOT_SUPPORTED, STUB_LINE, nullptr); }
u32 StdNand::ProgramBlock_SM(ImagePageInfo&, u32, u32*) { Raise(ERR_NOT_SUPPORTED, STUB_LINE, nullptr); }
u32 StdNand::PreProgVeriBlocks() { Raise(ERR_NOT_SUPPORTED, STUB_LINE, nullptr); }
u8 StdNand::CheckDutlife(BadBlockMgr::DATA_MODE_E, const uchar**) { Raise(ERR_NOT_SUPPORTED, STUB_LINE, nullptr); }
// With no return code to hand back, raising is the one way this stub can tell its caller that no
// data was set.
void StdNand::PageProgramSet(uchar**, u32) { Raise(ERR_NOT_SUPPORTED, STUB_LINE, nullptr); }
u32 StdNand::CheckBlockFreePages(ImagePageInfo&, u32) { Raise(ERR_NOT_SUPPORTED, STUB_LINE, nullptr); }
// Neither true nor false is given as an answer, so a caller cannot mistake the stub for a decision
// about the page.
bool StdNand::SkipPageAsFree(u32, u32) { Raise(ERR_NOT_SUPPORTED, STUB_LINE, nullptr); }
u32 StdNand::CheckPageFree(uchar*, u32, u32, u16) { Raise(ERR_NOT_SUPPORTED, STUB_LINE, nullptr); }
u32 StdNand::CreatePseudoImagePageInfo(ImagePageInfo&, int, int) { Raise(ERR_NOT_SUPPORTED, STUB_LINE, nullptr); }
// The clean-up half of the pseudo page info pair raises too, so calling it on an error path raises
// a further error.
void StdNand::DestroyPseudoImagePageInfo(ImagePageInfo&) { Raise(ERR_NOT_SUPPORTED, STUB_LINE, nullptr); }

// ---- stdnand_verify.cpp -------------------------------------------------------
u32 StdNand::Verify(ImagePageInfo&) { Raise(ERR_NOT_SUPPORTED, STUB_LINE, nullptr); }
u32 StdNand::Read(ImagePageInfo&) { Raise(ERR_NOT_SUPPORTED, STUB_LINE, nullptr); }
u32 StdNand::Verify_Std(ImagePageInfo&) { Raise(ERR_NOT_SUPPORTED, STUB_LINE, nullptr); }
u32 StdNand::Verify_SM(ImagePageInfo&) { Raise(ERR_NOT_SUPPORTED, STUB_LINE, nullptr); }
u32 StdNand::VerifyBlock_Std(ImagePageInfo&, u32, u32*) { Raise(ERR_NOT_SUPPORTED, STUB_LINE, nullptr); }
u32 StdNand::VerifyBlock_SM(ImagePageInfo&, u32, u32*) { Raise(ERR_NOT_SUPPORTED, STUB_LINE, nullptr); }
u32 StdNand::PageVerifyGang(u32, u32, uchar*, u32) { Raise(ERR_NOT_SUPPORTED, STUB_LINE, nullptr); }
u32 StdNand::PageVerifySet(u32, u32, uchar**, u32) { Raise(ERR_NOT_SUPPORTED, STUB_LINE, nullptr); }
u16 StdNand::ProcessVerifyBitFail(u32, u32, u16, int*) { Raise(ERR_NOT_SUPPORTED, STUB_LINE, nullptr); }
// An array parameter is adjusted to a pointer, so u32[5] documents the expected length but does
// not enforce it.
void StdNand::GenerateDevAddr(u32*, u32, u32[5]) { Raise(ERR_NOT_SUPPORTED, STUB_LINE, nullptr); }
void StdNand::GetDutsValue(u16*) { Raise(ERR_NOT_SUPPORTED, STUB_LINE, nullptr); }

// ---- stdnand_blankcheck.cpp ---------------------------------------------------
u32 StdNand::BlankCheck() { Raise(ERR_NOT_SUPPORTED, STUB_LINE, nullptr); }
u32 StdNand::BlankCheck_Std() { Raise(ERR_NOT_SUPPORTED, STUB_LINE, nullptr); }
// The error comes before any device access, so no socket is left in a half-finished check.
u32 StdNand::BlankCheck_SM() { Raise(ERR_NOT_SUPPORTED, STUB_LINE, nullptr); }
