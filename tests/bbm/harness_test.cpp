// The scheme harness drives a scheme in the engine's power-up order: a
// recording scheme shows every call and its arguments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bbm/BBMgr_Skip.h"
#include "bbm_test_util.h"
#include "common/scheme_harness.h"

namespace {

std::vector<std::string> g_calls;

// Scheme 1 with every contract call of the power-up sequence recorded.
class RecordingScheme : public BBMgr_Skip {
 public:
  explicit RecordingScheme(const BB_SCHEME_PARAMS& p) : BBMgr_Skip(p) { g_calls.push_back("ctor"); }
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return new (ALIGNED_BUF_ARENA) RecordingScheme(*p); }
  ~RecordingScheme() override { g_calls.push_back("dtor"); }

  u32 GetBadBlockMarkOffset() override {
    g_calls.push_back("GetBadBlockMarkOffset");
    return 5;
  }
  void Initialize() override {
    g_calls.push_back("Initialize");
    BBMgr_Skip::Initialize();
  }
  void NewImageDataNotify() override { g_calls.push_back("NewImageDataNotify"); }
  int GetBlocksToMarkBad(int* counts, u32** lists, uchar*, int*) override {
    g_calls.push_back("GetBlocksToMarkBad");
    static u32 extra[] = {9};
    counts[1] = 1;
    lists[1] = extra;
    return BB_MARKBAD_LIST_ONLY;
  }
  void NewDevicesNotify() override {
    g_calls.push_back("NewDevicesNotify");
    BBMgr_Skip::NewDevicesNotify();
  }
  int ReportBadBlock(u16 mask, u32 block) override {
    g_calls.push_back("ReportBadBlock(" + std::to_string(mask) + "," + std::to_string(block) + ")");
    return BBMgr_Skip::ReportBadBlock(mask, block);
  }
  int ReportBackBadBlock(uchar* info) override {
    g_calls.push_back("ReportBackBadBlock(" + std::to_string(info[9]) + ")");
    return 0;
  }
  void PostBadBlockInfo() override { g_calls.push_back("PostBadBlockInfo"); }
  int BadBlocksReadNotify() override {
    g_calls.push_back("BadBlocksReadNotify");
    return BBMgr_Skip::BadBlocksReadNotify();
  }
  void CleanUpGetBlocksToMarkBad(int*, u32**) override { g_calls.push_back("CleanUpGetBlocksToMarkBad"); }
};

bool RecordingQuery(BadBlockMgr::BB_SUPPORT_QUERY_E what, void** out) {
  return bbm_detail::AnswerQuery(what, out, "Recording", 0x7100, "harness_test.cpp", &RecordingScheme::Construct);
}

TEST(SchemeHarness, DrivesThePowerUpOrder) {
  bbm_test::RegistrySnapshot snapshot;
  BadBlockMgr::AddBBScheme(&RecordingQuery);
  g_calls.clear();
  scheme_harness::SchemeJob job = bbm_test::small_job(0x7100);
  job.sockets = 0x7;                    // socket index 3 is not in the job
  job.bad_blocks[0] = {12, 3};          // reported in ascending order
  job.bad_blocks[2] = {3};
  job.bad_blocks[3] = {4};              // not scanned
  {
    scheme_harness::SchemeHarness h(job);
    EXPECT_EQ(h.start(), 0);
    EXPECT_EQ(h.mark_offset(), 5u);
    EXPECT_EQ(h.bad_block_info()[3], 0x5);
    EXPECT_EQ(h.bad_block_info()[9], 0x2);  // merged from GetBlocksToMarkBad
    EXPECT_EQ(h.bad_block_info()[4], 0x0);
    h.power_down();
  }
  const std::vector<std::string> expected = {
      "ctor", "GetBadBlockMarkOffset", "Initialize", "NewImageDataNotify", "GetBlocksToMarkBad",
      "NewDevicesNotify", "ReportBadBlock(5,3)", "ReportBadBlock(2,9)", "ReportBadBlock(1,12)",
      "ReportBackBadBlock(2)", "PostBadBlockInfo", "BadBlocksReadNotify", "CleanUpGetBlocksToMarkBad", "dtor",
  };
  EXPECT_EQ(g_calls, expected);
}

}  // namespace
