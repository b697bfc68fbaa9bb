// Scheme 230 "Monahans with InternalECC": the NR relocation table for devices
// whose on-chip code fills the spare area: with "Spare area" set the table
// page leaves spare bytes 16k + 8 .. 16k + 15 of each sector erased, and every
// block is left to the on-chip code (its spare area is not verified).
#include "bbm/remap/NrRelocation.h"

class BBMgr_Monahans_InternalECC : public NrRelocationMgr {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_Monahans_InternalECC.cpp";
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
    return new (ALIGNED_BUF_ARENA) BBMgr_Monahans_InternalECC(*params);
  }
  explicit BBMgr_Monahans_InternalECC(const BB_SCHEME_PARAMS& p) : NrRelocationMgr(p, kVariant) {}

  int QueryExpOnChipECCState(int) override { return 15; }

 protected:
  void StoreSpareCode(uchar* page) override { LeaveOnChipFields(page); }

 private:
  static const Variant kVariant;
};

const NrRelocationMgr::Variant BBMgr_Monahans_InternalECC::kVariant = {
    .trace_name = "BBMgr_Monahans_InternalECC",
    .source_file = SOURCE_FILE,
};

BB_SCHEME_REGISTER(BBMgr_Monahans_InternalECC, 230, "Monahans with InternalECC",
                   BBMgr_Monahans_InternalECC::SOURCE_FILE);
