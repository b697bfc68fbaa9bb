// The base the NAND engine completes: the image-paging interface, the flash
// base (whose TwAlgorithm view the host holds) and the 64-bit holder, with
// not-supported defaults (33, this file's name, the operation's line) for
// every job operation except the no-argument Program, Verify and Read, which
// keep FlashAlg's.
#pragma once

#include "Alg64.h"
#include "AlgImagePaging.h"
#include "DevParms.h"
#include "FlashAlg.h"
#include "FlashProgAPI.h"
#include "lmtypes.h"

class FlashAlg64 : public AlgImagePaging, public FlashAlg, public Alg64 {
 public:
  static constexpr const char* SOURCE_FILE = "include/FlashAlg64.h";

  // API type 2; `kind` as the completing class gives it.
  FlashAlg64(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, DEVSECTORGROUPS* groups,
             DEVPARMS_64* parms64, ALGO_TYPE_E kind)
      : FlashAlg(parms, pins, sectors, kind), Alg64(groups, parms64) {}
  ~FlashAlg64() override = default;

  // Both views name Program, Verify and Read; the no-argument forms are
  // FlashAlg's.
  using FlashAlg::Program;
  using FlashAlg::Read;
  using FlashAlg::Verify;

  void PowerUp() override { NotSupported(27, SOURCE_FILE); }
  void PowerDown() override { NotSupported(33, SOURCE_FILE); }
  u32 IDCheck() override { NotSupported(39, SOURCE_FILE); return 0; }
  u32 BlankCheck() override { NotSupported(46, SOURCE_FILE); return ALG_RESULT_ERROR; }
  u32 Erase() override { NotSupported(53, SOURCE_FILE); return ALG_RESULT_ERROR; }
  u32 Program(ImagePageInfo&) override { NotSupported(60, SOURCE_FILE); return ALG_RESULT_ERROR; }
  u32 Protect() override { NotSupported(67, SOURCE_FILE); return ALG_RESULT_ERROR; }
  u32 Verify(ImagePageInfo&) override { NotSupported(74, SOURCE_FILE); return ALG_RESULT_ERROR; }
  u32 Read(ImagePageInfo&) override { NotSupported(81, SOURCE_FILE); return ALG_RESULT_ERROR; }
  u32 VerifySecProt() override { NotSupported(90, SOURCE_FILE); return ALG_RESULT_ERROR; }
  virtual u32 ReadSecProt() { NotSupported(96, SOURCE_FILE); return ALG_RESULT_ERROR; }
  u32 EraseBlock(int) override { NotSupported(108, SOURCE_FILE); return 0; }
  u32 ProgramBlock(int) override { NotSupported(116, SOURCE_FILE); return 0; }
  u32 ProtectBlock(int) override { NotSupported(124, SOURCE_FILE); return 0; }
  u32 Function1(void*, int) override { NotSupported(133, SOURCE_FILE); return 0; }
  u32 Function2(void*, int) override { NotSupported(142, SOURCE_FILE); return 0; }
  u32 Function3(void*, int) override { NotSupported(151, SOURCE_FILE); return 0; }
  u32 Op1(void*, int) override { NotSupported(160, SOURCE_FILE); return 0; }
  u32 Op2(void*, int) override { NotSupported(169, SOURCE_FILE); return 0; }
  u32 Op3(void*, int) override { NotSupported(178, SOURCE_FILE); return 0; }
};
