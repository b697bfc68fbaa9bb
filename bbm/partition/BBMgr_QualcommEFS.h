// Scheme 9 "Qualcomm MSM6100 EFS style": the EFS layout; the image blocks
// between the code part and the image's EFS start stay unmapped.
#pragma once

#include "bbm/partition/EfsLayout.h"

class BBMgr_QualcommEFS : public EfsLayout {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_QualcommEFS.cpp";

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

  explicit BBMgr_QualcommEFS(const BB_SCHEME_PARAMS& p, const char* source_file = SOURCE_FILE);
  ~BBMgr_QualcommEFS() override;

 protected:
  bool SocketRejected(int s, u32 n, char* line, u32 size) override;
};
