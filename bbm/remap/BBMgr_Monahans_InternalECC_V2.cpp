// Scheme 233 "Monahans with InternalECC V2": the blocks below "OMAP ECC Block
// Cnt" carry the 6-byte code of scheme 108 (the table page in block 0 among
// them), every later block is left to the device's on-chip code.
#include "bbm/EccGen.h"
#include "bbm/remap/NrRelocation.h"

class BBMgr_Monahans_InternalECC_V2 : public NrRelocationMgr {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_Monahans_InternalECC_V2.cpp";
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
    return new (ALIGNED_BUF_ARENA) BBMgr_Monahans_InternalECC_V2(*params);
  }
  explicit BBMgr_Monahans_InternalECC_V2(const BB_SCHEME_PARAMS& p) : NrRelocationMgr(p, kVariant) {}

  // "OMAP ECC Block Cnt" (default 1), then the family's initialisation.
  void Initialize() override {
    m_OmapEccBlockCnt = 1;
    u32 v = 0;
    if (m_flash_api_p->SFValueGet("OMAP ECC Block Cnt", &v)) m_OmapEccBlockCnt = static_cast<int>(v);
    NrRelocationMgr::Initialize();
  }
  int QueryExpOnChipECCState(int block) override { return block < m_OmapEccBlockCnt ? 0 : 15; }

  // The same code as the family's free function.
  void ECC_Monahans_6BYTE(const unsigned char* sector, unsigned char* code, unsigned char wordSize) {
    ::ECC_Monahans_6BYTE(sector, code, wordSize);
  }

  int m_OmapEccBlockCnt = 1;

 protected:
  void StoreSpareCode(uchar* page) override {
    if (m_OmapEccBlockCnt > 0) {
      NrRelocationMgr::StoreSpareCode(page);
      return;
    }
    LeaveOnChipFields(page);
  }

 private:
  static const Variant kVariant;
};

const NrRelocationMgr::Variant BBMgr_Monahans_InternalECC_V2::kVariant = {
    .trace_name = "BBMgr_Monahans_InternalECC_V2",
    .source_file = SOURCE_FILE,
};

BB_SCHEME_REGISTER(BBMgr_Monahans_InternalECC_V2, 233, "Monahans with InternalECC V2",
                   BBMgr_Monahans_InternalECC_V2::SOURCE_FILE);
