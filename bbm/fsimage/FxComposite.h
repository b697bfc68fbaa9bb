// The composite FlashFX schemes 236 (BBMgr_Monahans_FX41_MIX) and 279
// (BBMgr_QualcommMPF_21_FX4): a front scheme over the whole device and the
// FlashFX 4.1 scheme (210) over the range from `start` (Mon, or
// m_FXstartBlock) to `end` (D - Res, or D), both built through the registry
// in the frame's arena. Every engine call is routed to one or both; the
// FlashFX scheme's block numbers are counted from `start`. Page 0 of both
// block-map copies carries the FX spare tag FF FF 8A 0C 13 0F BB BB in spare
// bytes 0 to 7, never byte-swapped.
#pragma once

#include <vector>

#include "bbm/BadBlockMgr.h"

class FxComposite : public BadBlockMgr {
 public:
  static constexpr u32 kFxId = 210;
  static constexpr u8 kFxTag[8] = {0xFF, 0xFF, 0x8A, 0x0C, 0x13, 0x0F, 0xBB, 0xBB};

  // What the two schemes do differently, as data.
  struct Variant {
    const char* source_file;
    const char* class_name;        // the debug lines
    int front_id;                  // 108 / 115
    int fx_id;                     // 210 (tests may name another)
    const char* front_missing;     // "Monahans not contructed" / "QualcommMPF V2.1 not contructed"
    bool qmp;                      // 279's rules
  };

  FxComposite(const BB_SCHEME_PARAMS& p, const Variant& v);
  ~FxComposite() override;

  // Builds one registered scheme by id in the arena.
  BadBlockMgr* Construct(BB_SCHEME_PARAMS* params, int id);

  void Initialize() override;
  void BlockNumTranslate(u32 logical, u32* phys) override;
  // min(p + start, D, I), p = the FlashFX scheme's NumBlocksProgGet.
  u32 NumBlocksProgGet() override;
  u32 NumBlocksReadGet() override;
  int PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) override;
  // The image page.
  int PageDataGetRead(u32 block, u32 page, uchar*& data, ImagePageInfo& info) override;
  int ReportBadBlock(u16 socketMask, u32 block) override;
  void NewDevicesNotify() override;
  int BadBlocksReadNotify() override;
  // 236: 0 below Mon, 0x0F from Mon on; 279: 0.
  int QueryExpOnChipECCState(int block) override;

  BadBlockMgr* m_pFrontBBM = nullptr;
  BadBlockMgr* m_pFXBBM = nullptr;
  u32 m_MonBlocks = 6;
  u32 m_MonReservedBlocks = 5;
  u32 m_FXstartBlock = 0;
  u32 m_QMPDataOffset = 0;
  u32 m_DataOffsetBlocks = 0;

 private:
  u32 Start() const { return m_v.qmp ? m_FXstartBlock : m_MonBlocks; }
  // One past the FlashFX range.
  u32 End() const { return m_v.qmp ? m_dev_blocks : m_dev_blocks - m_MonReservedBlocks; }
  // First of the two block-map blocks (composite numbering).
  u32 BmpFirst() { return m_pFXBBM->NumBlocksProgGet() + Start() - 2; }
  BB_SCHEME_PARAMS Record(u32 devBlocks, u32 imgBlocks) const;
  // Error 32 before Initialize built both inner schemes.
  void RequireInner() const;
  void Rebuild(BadBlockMgr*& scheme, const BB_SCHEME_PARAMS& record, BB_SCHEME_PARAMS& built, int id);

  const Variant& m_v;
  BB_SCHEME_PARAMS m_front_record{};
  BB_SCHEME_PARAMS m_fx_record{};
  std::vector<u8> m_bmp_page[4];
};
