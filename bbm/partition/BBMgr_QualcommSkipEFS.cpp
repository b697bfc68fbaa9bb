// Scheme 43 "Qualcomm MSM EFS Skip": the EFS layout whose code-part skipping
// goes on through the image blocks before the image's EFS start; those that
// no longer fit below the device's EFS start leave the erase set.
#include "bbm/partition/EfsLayout.h"
#include "ose.h"

class BBMgr_QualcommSkipEFS : public EfsLayout {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_QualcommSkipEFS.cpp";

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
    return new (ALIGNED_BUF_ARENA) BBMgr_QualcommSkipEFS(*params);
  }
  explicit BBMgr_QualcommSkipEFS(const BB_SCHEME_PARAMS& p) : EfsLayout(p, SOURCE_FILE) {}
  ~BBMgr_QualcommSkipEFS() override { dbgprintf("BBMgr_QualcommSkipEFS: dtor\n"); }

 protected:
  bool SocketRejected(int s, u32 n, char* line, u32 size) override {
    return TooManyBadBlocks(s, n, line, size) || PaddingExceeded(s, line, size);
  }

  void MapGap(int s, u32* map, u32 p, u32 u) override {
    const u32 n = BadCount(s);
    for (u32 k = m_CodeSize; k < m_ImageFSStart && k < m_dev_blocks; ++k, ++p) {
      while (u < n && Bad(s, u) == p) {
        if (p < m_DeviceFSStart) ++u;
        ++p;
      }
      if (p >= m_DeviceFSStart) {
        m_flash_api_p->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_ERASE, k, false);
        map[k] = UNMAPPED;
      } else {
        map[k] = p;
      }
    }
  }
};

BB_SCHEME_REGISTER(BBMgr_QualcommSkipEFS, 43, "Qualcomm MSM EFS Skip", "BBMgr_QualcommSkipEFS.cpp");
