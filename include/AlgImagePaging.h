// The operations that take the host's image window.
#pragma once

#include "AlgorithmTypes.h"
#include "FlashProgAPI.h"
#include "lmtypes.h"

class AlgImagePaging : public AlgorithmTypes {
 public:
  virtual ~AlgImagePaging() = default;
  virtual u32 Program(ImagePageInfo& info) = 0;
  virtual u32 Verify(ImagePageInfo& info) = 0;
  virtual u32 VerifySecProt() = 0;
  virtual u32 Read(ImagePageInfo& info) = 0;
  // Answers 1 for image paging (query 0), else 0; *out is set to null when
  // out is given.
  virtual u32 IsSupported(ALG_SUPPORT_QUERY_E query, void** out) {
    if (out) *out = nullptr;
    return query == ALG_SUPPORT_IMAGE_PAGING ? 1 : 0;
  }
};
