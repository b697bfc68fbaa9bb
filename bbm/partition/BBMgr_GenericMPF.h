// Scheme 116 "Generic Multiple Partition": the QMP partitions with the program
// set rebuilt from the partitions' data ranges and a fixed 9-entry mark array.
#pragma once

#include "bbm/partition/QmpPartitions.h"

class BBMgr_GenericMPF : public QmpPartitions {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_GenericMPF.cpp";
  static const QmpForm kForm;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

  explicit BBMgr_GenericMPF(const BB_SCHEME_PARAMS& p);
  ~BBMgr_GenericMPF() override;
};
