// Scheme 51 "Voicemate2": three language regions of 398 blocks ending at
// D - 330, the top 330 blocks a region of their own, seven relocated pairs
// from 65 and a triple behind them; address block 79 points into T + 2.
#include "bbm/fsimage/Voicemate2Base.h"

class BBMgr_Voicemate2 : public Voicemate2Base {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_Voicemate2.cpp";
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return new (ALIGNED_BUF_ARENA) BBMgr_Voicemate2(*p); }
  explicit BBMgr_Voicemate2(const BB_SCHEME_PARAMS& p) : Voicemate2Base(p, SOURCE_FILE, "BBMgr_Voicemate2: dtor\n") {}

 protected:
  static constexpr u32 OFFSETS[6] = {0, 1, 2, 3, 68, 69};

  void ReadLayout() override {
    m_Regions = 3;
    for (u32 m = 0; m < 3; ++m) m_L[m] = m_dev_blocks - 1524 + REGION * m;
  }
  u32 MinimumBlocks() const override { return 513 + 1524; }
  u32 StagedCount() const override { return 20; }
  u32 SlotCount() const override { return 100; }
  u32 Staged(u32 k, u32* block) const override {
    if (k < 18) {
      *block = m_L[k / 6] + OFFSETS[k % 6];
      return 30 * (k / 6) + k % 6;
    }
    *block = k == 18 ? 79 : 80;
    return 90 + (k - 18);
  }
  u32 CopySlot(u32 k, int s) const override {
    if (k < 18) return 30 * (k / 6) + 6 * (static_cast<u32>(s) + 1) + k % 6;
    return 92 + 2 * static_cast<u32>(s) + (k - 18);
  }
  void FixedEntries(int s) override {
    Store_Address_Into_Managment_Block(s, 1, 65);
    Store_Address_Into_Managment_Block(s, 19, 193);
    Store_Address_Into_Managment_Block(s, 21, 449);
    Store_Address_Into_Managment_Block(s, 23, 513);
    Store_Address_Into_Managment_Block(s, 24, m_dev_blocks - 330);
    Store_Address_Into_Managment_Block(s, 25, m_dev_blocks);
  }
  void FirstHalfEntries(int s) override {
    Store_Address_Into_Managment_Block(s, 0, Search_Valid_Block(s, 1));
    Store_Address_Into_Managment_Block(s, 20, Search_Valid_Block(s, 193));
    Store_Address_Into_Managment_Block(s, 22, Search_Valid_Block(s, 449));
    u32 from = 65;
    for (u32 k = 0; k < 7; ++k) {
      m_Pair[s][k] = Assign_Dynamic_Region(s, from, 2);
      Store_Address_Into_Managment_Block(s, 2 + 2 * k, m_Pair[s][k]);
      Store_Address_Into_Managment_Block(s, 3 + 2 * k, m_Pair[s][k] + 2);
      from = m_Pair[s][k] + 2;
    }
    m_Triple[s] = Assign_Dynamic_Region(s, from, 3);
    Store_Address_Into_Managment_Block(s, 16, m_Triple[s]);
    Store_Address_Into_Managment_Block(s, 17, m_Triple[s] + 3);
    Store_Address_Into_Managment_Block(s, 18, m_Triple[s] + 3);
  }
  u32 FixedPairCount() const override { return 1; }
  StagedPair FixedPair(u32) const override { return {79, 80}; }
  u32 FixedTarget(u32, int s) const override { return m_Triple[s] + 2; }
  u32 TranslateFixed(int s, u32 l, bool& handled) const override {
    handled = true;
    if (l == 0) return SkipCapped(s, 0, 0, m_dev_blocks - 1);
    if (l <= 64) return SkipCapped(s, l, 1, 64);
    if (l <= 78) return m_Pair[s][(l - 65) / 2] + ((l & 1) ? 0 : 1);
    if (l <= 81) return m_Triple[s] + (l - 79);
    if (l <= 192) return 192;
    if (l <= 448) return SkipCapped(s, l, 193, 448);
    if (l <= 512) return SkipCapped(s, l, 449, 512);
    if (l < m_L[0]) return SkipCapped(s, l, 513, m_L[0] - 1);
    handled = false;
    return 0;
  }

 private:
  u32 m_Pair[4][7] = {};
  u32 m_Triple[4] = {};
};

BB_SCHEME_REGISTER(BBMgr_Voicemate2, 51, "Voicemate2", BBMgr_Voicemate2::SOURCE_FILE);
