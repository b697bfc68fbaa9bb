// Scheme 114 "X-Loader Skip": scheme 116 under its own class and registration.
#include "bbm/partition/BBMgr_GenericMPF.h"

class BBMgr_XLoader_Skip : public BBMgr_GenericMPF {
 public:
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
    return new (ALIGNED_BUF_ARENA) BBMgr_XLoader_Skip(*params);
  }
  explicit BBMgr_XLoader_Skip(const BB_SCHEME_PARAMS& p) : BBMgr_GenericMPF(p) {}
  ~BBMgr_XLoader_Skip() override = default;
};

BB_SCHEME_REGISTER(BBMgr_XLoader_Skip, 114, "X-Loader Skip", "BBMgr_XLoader_Skip.cpp");
