// Scheme 56 "Qualcomm MSM6280 EFS style": scheme 9 whose power-up check
// counts every bad block of the socket against the padding.
#include <cstdio>

#include "bbm/partition/BBMgr_QualcommEFS.h"
#include "ose.h"

class BBMgr_Qualcomm6280EFS : public BBMgr_QualcommEFS {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_Qualcomm6280EFS.cpp";

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
    return new (ALIGNED_BUF_ARENA) BBMgr_Qualcomm6280EFS(*params);
  }
  explicit BBMgr_Qualcomm6280EFS(const BB_SCHEME_PARAMS& p) : BBMgr_QualcommEFS(p, SOURCE_FILE) {}
  ~BBMgr_Qualcomm6280EFS() override { dbgprintf("BBMgr_Qualcomm6280EFS: dtor\n"); }

 protected:
  bool SocketRejected(int s, u32 n, char* line, u32 size) override {
    if (n <= m_blk_bad_max && n <= m_Padding) return false;
    std::snprintf(line, size, "Reserved block array too small, need:%d blocks on DUT%d \n", static_cast<int>(n),
                  Dut(s));
    return true;
  }
};

BB_SCHEME_REGISTER(BBMgr_Qualcomm6280EFS, 56, "Qualcomm MSM6280 EFS style", "BBMgr_Qualcomm6280EFS.cpp");
