// Shared enumerations of the algorithm class tree, the operation results and
// the host services kinds.
#pragma once

#include "lmtypes.h"

class AlgorithmTypes {
 public:
  enum ALGO_TYPE_E : u32 {
    ALGO_TYPE_DEFAULT = 1,
    ALGO_TYPE_FLASH = 2,
    ALGO_TYPE_3 = 3,
    ALGO_TYPE_4 = 4,
    ALGO_TYPE_FLASH64 = 5,
    ALGO_TYPE_6 = 6,
    ALGO_TYPE_8 = 8,
    ALGO_TYPE_9 = 9,
  };
  static constexpr u32 ALGO_TYPE_ARENA_FLAG = 0x80000000u;

  // Operation named in failure reports and busy waits.
  enum DEV_OP_E : u32 {
    ID_CHECK = 0,
    BLANK_CHECK = 1,
    ERASE = 2,
    PROGRAM = 3,
    VERIFY = 5,
    READ = 6,
    BAD_BLOCK_CHECK = 7,
    PROGRAM_VERIFY = 10,
    READ_VERIFY = 13,
    NO_OPERATION = 23,
  };

  enum ALG_SUPPORT_QUERY_E : u32 {
    ALG_SUPPORT_IMAGE_PAGING = 0,
    ALG_SUPPORT_HL_MODE = 2,
  };

  // Oscillator frequency code; no value is defined.
  enum OSC_FREQ_E : u32 {};
};

enum PROG_API_TYPE_E : u32 {
  PROG_API_DEFAULT = 1,
  PROG_API_FLASH = 2,
};

// Operation results of the job operations (IDCheck answers 1 for pass).
enum : u32 {
  ALG_RESULT_PASS = 0,
  ALG_RESULT_ABORTED = 1,
  ALG_RESULT_ERROR = 2,
  ALG_RESULT_RESET_FAIL = 3,
  ALG_RESULT_PROGRAM_FAIL = 6,
  ALG_RESULT_ERASE_FAIL = 10,
  ALG_RESULT_COMPARE_FAIL = 11,
  ALG_RESULT_READ_FAIL = 12,
};
