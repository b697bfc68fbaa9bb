// Scheme 65 "Voicemate2": 4 or 5 language regions ("Voicemate2 - language
// cnt") ending at the device's end, a single block and seven relocated pairs
// from 65, two quads behind them; address blocks 80 and 84 point into Q1 + 2
// and Q2 + 2.
#include "bbm/fsimage/Voicemate2Base.h"
#include "frame/LM_Phapi.h"

class BBMgr_Voicemate2_1 : public Voicemate2Base {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_Voicemate2_1_27.cpp";
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return new (ALIGNED_BUF_ARENA) BBMgr_Voicemate2_1(*p); }
  explicit BBMgr_Voicemate2_1(const BB_SCHEME_PARAMS& p)
      : Voicemate2Base(p, SOURCE_FILE, "BBMgr_Voicemate2_1: dtor\n") {}

 protected:
  static constexpr u32 OFFSETS[6] = {0, 1, 2, 3, 68, 69};
  static constexpr u32 FIXED[4] = {80, 81, 84, 85};

  void ReadLayout() override {
    u32 cnt = 0;
    SFValueGetPrivate("Voicemate2 - language cnt", &cnt, __LINE__, SOURCE_FILE);
    if (cnt != 4 && cnt != 5)
      ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "Parameter out of range: Voicemate2 - language cnt ");
    m_Regions = cnt;
    for (u32 i = 0; i < cnt; ++i) m_L[i] = m_dev_blocks - (cnt - i) * REGION;
  }
  u32 MinimumBlocks() const override { return 449 + REGION * m_Regions; }
  u32 StagedCount() const override { return 4 + 6 * m_Regions; }
  u32 SlotCount() const override { return 20 + 30 * m_Regions; }
  u32 Staged(u32 k, u32* block) const override {
    if (k < 4) {
      *block = FIXED[k];
      return 10 * (k / 2) + k % 2;
    }
    const u32 i = (k - 4) / 6, j = (k - 4) % 6;
    *block = m_L[i] + OFFSETS[j];
    return 20 + 30 * i + j;
  }
  u32 CopySlot(u32 k, int s) const override {
    if (k < 4) return 10 * (k / 2) + 2 + 2 * static_cast<u32>(s) + k % 2;
    const u32 i = (k - 4) / 6, j = (k - 4) % 6;
    return 20 + 30 * i + 6 * (static_cast<u32>(s) + 1) + j;
  }
  void FixedEntries(int s) override {
    Store_Address_Into_Managment_Block(s, 1, 65);
    Store_Address_Into_Managment_Block(s, 22, 129);
    Store_Address_Into_Managment_Block(s, 24, 385);
    Store_Address_Into_Managment_Block(s, 26, 449);
  }
  void FirstHalfEntries(int s) override {
    Store_Address_Into_Managment_Block(s, 0, Search_Valid_Block(s, 1));
    Store_Address_Into_Managment_Block(s, 23, Search_Valid_Block(s, 129));
    Store_Address_Into_Managment_Block(s, 25, Search_Valid_Block(s, 385));
    m_G65[s] = Search_Valid_Block(s, 65);
    Store_Address_Into_Managment_Block(s, 2, m_G65[s]);
    u32 from = m_G65[s] + 1;
    for (u32 k = 1; k <= 7; ++k) {
      m_Pair[s][k] = Assign_Dynamic_Region(s, from, 2);
      Store_Address_Into_Managment_Block(s, 2 * k + 1, m_Pair[s][k]);
      Store_Address_Into_Managment_Block(s, 2 * k + 2, m_Pair[s][k] + 2);
      from = m_Pair[s][k] + 2;
    }
    m_Q1[s] = Assign_Dynamic_Region(s, from, 4);
    m_Q2[s] = Assign_Dynamic_Region(s, m_Q1[s] + 4, 4);
    Store_Address_Into_Managment_Block(s, 17, m_Q1[s]);
    Store_Address_Into_Managment_Block(s, 18, m_Q1[s] + 4);
    Store_Address_Into_Managment_Block(s, 19, m_Q2[s]);
    Store_Address_Into_Managment_Block(s, 20, m_Q2[s] + 4);
    Store_Address_Into_Managment_Block(s, 21, m_Q2[s] + 4);
  }
  u32 FixedPairCount() const override { return 2; }
  StagedPair FixedPair(u32 i) const override { return i == 0 ? StagedPair{80, 81} : StagedPair{84, 85}; }
  u32 FixedTarget(u32 i, int s) const override { return (i == 0 ? m_Q1[s] : m_Q2[s]) + 2; }
  u32 TranslateFixed(int s, u32 l, bool& handled) const override {
    handled = true;
    if (l == 0) return SkipCapped(s, 0, 0, m_dev_blocks - 1);
    if (l <= 64) return SkipCapped(s, l, 1, 64);
    if (l == 65) return m_G65[s];
    if (l <= 79) return m_Pair[s][(l - 64) / 2] + ((l & 1) ? 1 : 0);
    if (l <= 83) return m_Q1[s] + (l - 80);
    if (l <= 87) return m_Q2[s] + (l - 84);
    if (l <= 128) return 128;
    if (l <= 384) return SkipCapped(s, l, 129, 384);
    if (l <= 448) return SkipCapped(s, l, 385, 448);
    if (l < m_L[0]) return SkipCapped(s, l, 449, m_L[0] - 1);
    handled = false;
    return 0;
  }

 private:
  u32 m_G65[4] = {};
  u32 m_Pair[4][8] = {};
  u32 m_Q1[4] = {}, m_Q2[4] = {};
};

BB_SCHEME_REGISTER(BBMgr_Voicemate2_1, 65, "Voicemate2", BBMgr_Voicemate2_1::SOURCE_FILE);
