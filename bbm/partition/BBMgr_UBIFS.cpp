// Scheme 282 "UBIFS Multiple Partition Style": the image partition header
// scheme with the padding page of each UBI record taken from image block 0
// (page i + 1 for record i); padding beyond the image is cut and its last
// block programmed through logical block 0.
#include "bbm/partition/UbiPartitions.h"
#include "ose.h"

namespace {

class BBMgr_UBIFSMPF : public UbiPartitions {
 public:
  static constexpr UbiVariant kVariant = {
      .name = "BBMgr_UBIFSMPF",
      .source_file = "BBMgr_UBIFS.cpp",
      .generated_pad = false,
      .clip_to_block0 = true,
  };

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
    return new (ALIGNED_BUF_ARENA) BBMgr_UBIFSMPF(*params);
  }

  explicit BBMgr_UBIFSMPF(const BB_SCHEME_PARAMS& p) : UbiPartitions(p, kVariant) {}
  ~BBMgr_UBIFSMPF() override { dbgprintf("BBMgr_UBIFSMPF: dtor\n"); }
};

}  // namespace

BB_SCHEME_REGISTER(BBMgr_UBIFSMPF, 282, "UBIFS Multiple Partition Style", "BBMgr_UBIFS.cpp");
