// Scheme 127 "PAN No Map style": every bad block of a socket counts against
// the boot area's reserve.
#include <cstdio>

#include "bbm/remap/PanNoMap.h"
#include "ose.h"

class BBMgrPAN_No_Map : public PanNoMapBase {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgrPAN_No_Map.cpp";
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return new (ALIGNED_BUF_ARENA) BBMgrPAN_No_Map(*params); }
  explicit BBMgrPAN_No_Map(const BB_SCHEME_PARAMS& p) : PanNoMapBase(p, SOURCE_FILE) {}
  ~BBMgrPAN_No_Map() override { dbgprintf("BBMgrPAN_No_Map: dtor\n"); }

 protected:
  bool TooMany(int s, char* text, std::size_t size) override {
    const u32 n = m_usBadBlkFound[s];
    if (n <= m_BootReserveBlks) return false;
    std::snprintf(text, size, "Too many bad blocks in SKT%d (%d bad blks)",
                  static_cast<int>(SocketNumChange(static_cast<u32>(s) + 1)), static_cast<int>(n));
    return true;
  }
};

BB_SCHEME_REGISTER(BBMgrPAN_No_Map, 127, "PAN No Map style", BBMgrPAN_No_Map::SOURCE_FILE);
