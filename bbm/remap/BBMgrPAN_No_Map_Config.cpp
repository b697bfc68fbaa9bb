// Scheme 169 "PAN No Map Config style": only the bad blocks inside the boot
// area count, against "# of Allowable Bad Blocks in Boot Area" (default R).
#include <cstdio>

#include "bbm/remap/PanNoMap.h"
#include "ose.h"

class BBMgrPAN_No_Map_Config : public PanNoMapBase {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgrPAN_No_Map_Config.cpp";
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
    return new (ALIGNED_BUF_ARENA) BBMgrPAN_No_Map_Config(*params);
  }
  explicit BBMgrPAN_No_Map_Config(const BB_SCHEME_PARAMS& p)
      : PanNoMapBase(p, SOURCE_FILE), m_AllowedBootBadBlks(m_BootReserveBlks) {}
  ~BBMgrPAN_No_Map_Config() override { dbgprintf("BBMgrPAN_No_Map_Config: dtor\n"); }

  u32 m_AllowedBootBadBlks;

 protected:
  // More allowed bad blocks than the reserve holds cannot all be replaced.
  void ReadFeatures() override {
    m_flash_api_p->SFValueGet("# of Allowable Bad Blocks in Boot Area", &m_AllowedBootBadBlks);
    if (m_AllowedBootBadBlks > m_BootReserveBlks) {
      ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE,
                     "the value of '# of Allowable Bad Blocks in Boot Area' is over range!");
    }
  }
  bool TooMany(int s, char* text, std::size_t size) override {
    const u32 c = BootAreaBadBlocks(s);
    if (c <= m_AllowedBootBadBlks) return false;
    std::snprintf(text, size, "Too many bad blocks in Boot Storage Area of SKT%d (%d bad blks)",
                  static_cast<int>(SocketNumChange(static_cast<u32>(s) + 1)), static_cast<int>(c));
    return true;
  }
};

BB_SCHEME_REGISTER(BBMgrPAN_No_Map_Config, 169, "PAN No Map Config style", BBMgrPAN_No_Map_Config::SOURCE_FILE);
