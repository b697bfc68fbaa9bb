// Flash algorithm base: the device sectors and a default for every job
// operation that reports "not supported" (33) to the host with this file's
// name and the operation's line.
#pragma once

#include "DevParms.h"
#include "FlashProgAPI.h"
#include "frame/TwAlgorithm.h"
#include "lmtypes.h"

class FlashAlg : public TwAlgorithm {
 public:
  static constexpr const char* SOURCE_FILE = "include/FlashAlg.h";

  // Kind 2, API type 2.
  FlashAlg(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors)
      : FlashAlg(parms, pins, sectors, ALGO_TYPE_FLASH) {}

  // Also keeps the copy of the host services object the job operations use.
  void ProgApiPtrSet(ProgAPI* api) override;

  void PowerUp() override { NotSupported(28); }
  void PowerDown() override { NotSupported(34); }
  // 1 = pass, 0 = fail.
  virtual u32 IDCheck() { NotSupported(40); return 0; }
  virtual u32 BlankCheck() { NotSupported(47); return ALG_RESULT_ERROR; }
  virtual u32 Erase() { NotSupported(54); return ALG_RESULT_ERROR; }
  virtual u32 Program() { NotSupported(61); return ALG_RESULT_ERROR; }
  virtual u32 Protect() { NotSupported(68); return ALG_RESULT_ERROR; }
  virtual u32 Verify() { NotSupported(75); return ALG_RESULT_ERROR; }
  virtual DEVSECTORS* GetDevSectors() { return m_pDevSectors; }
  // The sector (block) count of the device parameters.
  virtual u32 GetNumSectors() { return m_pDevParms ? m_pDevParms->NumSectors : 0; }
  virtual u32 Read() { NotSupported(82); return ALG_RESULT_ERROR; }
  virtual u32 Function1(void*, int) { NotSupported(115); return 0; }
  virtual u32 Function2(void*, int) { NotSupported(124); return 0; }
  virtual u32 Function3(void*, int) { NotSupported(133); return 0; }
  virtual u32 Op1(void*, int) { NotSupported(142); return 0; }
  virtual u32 Op2(void*, int) { NotSupported(151); return 0; }
  virtual u32 Op3(void*, int) { NotSupported(160); return 0; }
  virtual u32 EraseBlock(int) { NotSupported(90); return 0; }
  virtual u32 ProgramBlock(int) { NotSupported(98); return 0; }
  virtual u32 ProtectBlock(int) { NotSupported(106); return 0; }

 protected:
  // For the bases of further kinds (FlashAlg64); API type 2.
  FlashAlg(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, ALGO_TYPE_E kind)
      : TwAlgorithm(parms, pins, kind, PROG_API_FLASH), m_pDevSectors(sectors) {}

  // Raises 33 with `file` and `line` and no text through the host services
  // object; without one, through the facade (debug text), and returns.
  void NotSupported(u16 line, const char* file = SOURCE_FILE) const;

  ProgAPI* m_pFlashProgAPI = nullptr;
  DEVSECTORS* m_pDevSectors;
};
