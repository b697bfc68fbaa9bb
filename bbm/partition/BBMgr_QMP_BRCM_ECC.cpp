// Scheme 231 "QMP with BRCM ECC": the QMP template with debug lines of its own;
// no error-correcting code is computed.
#include "bbm/partition/BBMgr_QualcommMPF.h"
#include "ose.h"

class BBMgr_QMP_BRCM_ECC : public BBMgr_QualcommMPF {
 public:
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
    return new (ALIGNED_BUF_ARENA) BBMgr_QMP_BRCM_ECC(*params);
  }
  explicit BBMgr_QMP_BRCM_ECC(const BB_SCHEME_PARAMS& p) : BBMgr_QualcommMPF(p) {
    dbgprintf("BBMgr_QMP_BRCM_ECC construct\n");
  }
  void Initialize() override {
    dbgprintf("BBMgr_QMP_BRCM_ECC Initialize()\n");
    BBMgr_QualcommMPF::Initialize();
  }
  ~BBMgr_QMP_BRCM_ECC() override { dbgprintf("BBMgr_QMP_BRCM_ECC Destruct()\n"); }
};

BB_SCHEME_REGISTER(BBMgr_QMP_BRCM_ECC, 231, "QMP with BRCM ECC", "BBMgr_QMP_BRCM_ECC.cpp");
