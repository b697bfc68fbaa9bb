// Scheme 115 "Qualcomm Multiple Partition v2.1": the QMP template with the
// partition count from "QMP Max Partitions", partition features numbered from
// 0 and an image that begins with a header of whole blocks ("QMP Data
// Offset", in image bus words with spare) that is not written: image block
// Start + o + t is data block t of its partition.
#pragma once

#include "bbm/partition/QmpPartitions.h"

class BBMgr_QualcommMPF_21 : public QmpPartitions {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_QualcommMPF_21.cpp";
  static const QmpForm kForm;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

  explicit BBMgr_QualcommMPF_21(const BB_SCHEME_PARAMS& p);
  ~BBMgr_QualcommMPF_21() override;
};
