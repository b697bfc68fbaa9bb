// Scheme 26 "Qualcomm Multiple Partition style": the QMP partition template
// with 16 partitions from "QMP Partition 1 Start" .. "QMP Partition 16 Length".
#pragma once

#include "bbm/partition/QmpPartitions.h"

class BBMgr_QualcommMPF : public QmpPartitions {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_QualcommMPF.cpp";
  static const QmpForm kForm;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

  explicit BBMgr_QualcommMPF(const BB_SCHEME_PARAMS& p);
  ~BBMgr_QualcommMPF() override;
};
