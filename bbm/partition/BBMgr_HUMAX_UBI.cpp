// Scheme 250 "HUMAX UBI Style": the image partition header scheme with a
// generated padding page (UBI EC header, GF(2^14) BCH code per sector in the
// spare area), also written into blank data blocks of UBI partitions.
#include "bbm/partition/UbiPartitions.h"
#include "ose.h"

namespace {

class BBMgr_HUMAXUBI : public UbiPartitions {
 public:
  static constexpr UbiVariant kVariant = {
      .name = "BBMgr_HUMAXUBI",
      .source_file = "BBMgr_HUMAX_UBI.cpp",
      .generated_pad = true,
      .clip_to_block0 = false,
  };

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
    return new (ALIGNED_BUF_ARENA) BBMgr_HUMAXUBI(*params);
  }

  explicit BBMgr_HUMAXUBI(const BB_SCHEME_PARAMS& p) : UbiPartitions(p, kVariant) {}
  ~BBMgr_HUMAXUBI() override { dbgprintf("BBMgr_HUMAXUBI: dtor\n"); }
};

}  // namespace

BB_SCHEME_REGISTER(BBMgr_HUMAXUBI, 250, "HUMAX UBI Style", "BBMgr_HUMAX_UBI.cpp");
