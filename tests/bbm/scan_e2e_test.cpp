// The factory scan of the virtual programmer with the skip schemes' special
// mark arrays: a block counts as bad on a socket exactly where the array's
// positions carry the bad mark, as the bad-block summary of the power-up shows.
#include <gtest/gtest.h>

#include <map>

#include "common/e2e_support.h"
#include "runner.h"
#include "skip_test_util.h"

using namespace skip_test;

namespace {

struct ScanCase {
  const char* name;
  u32 id;
  std::map<std::string, u32> features;
  // Marks per socket index: block and the spare bytes of pages 0 and 1 that read 0x00.
  std::array<std::vector<std::pair<u32, std::vector<u32>>>, 4> marks;
  // The summary line of each socket index.
  std::array<std::string, 4> summary;
};

std::vector<ScanCase> scan_cases() {
  return {
      {"60: positions 0, 5 and the offset",
       60,
       {{"Bad Block Marker Offset", 10}},
       {{{{7, {0, 5, 10}}, {9, {0, 5}}}, {{12, {5, 10}}}, {{3, {0, 5, 10, 20}}}, {}}},
       {"Skt4 bad blocks= < 1> 7,", "Skt3 bad blocks= < 0>", "Skt2 bad blocks= < 1> 3,", "Skt1 bad blocks= < 0>"}},
      {"84: positions 0 and 53",
       84,
       {},
       {{{{7, {0, 53}}, {8, {0}}}, {{9, {53}}}, {}, {{1000, {0, 53}}}}},
       {"Skt4 bad blocks= < 1> 7,", "Skt3 bad blocks= < 0>", "Skt2 bad blocks= < 0>", "Skt1 bad blocks= < 1> 1000,"}},
      {"146: positions 0, 1 and 5",
       146,
       {},
       {{{{7, {0, 1, 5}}, {8, {0, 1}}}, {{9, {1, 5}}}, {}, {}}},
       {"Skt4 bad blocks= < 1> 7,", "Skt3 bad blocks= < 0>", "Skt2 bad blocks= < 0>", "Skt1 bad blocks= < 0>"}},
      {"150: position 5 alone",
       150,
       {},
       {{{{7, {5}}, {8, {0}}}, {}, {}, {}}},
       {"Skt4 bad blocks= < 1> 7,", "Skt3 bad blocks= < 0>", "Skt2 bad blocks= < 0>", "Skt1 bad blocks= < 0>"}},
      {"140: style 3 at position 2",
       140,
       {{"BBM RB: BB Mark Style", 3}, {"BBM RB: BB Mark Location", 2}},
       {{{{7, {2}}, {8, {0}}}, {}, {}, {}}},
       {"Skt4 bad blocks= < 1> 7,", "Skt3 bad blocks= < 0>", "Skt2 bad blocks= < 0>", "Skt1 bad blocks= < 0>"}},
  };
}

TEST(FactoryScan, SpecialMarkArraysDecideWhichBlocksAreBad) {
  for (const auto& c : scan_cases()) {
    SCOPED_TRACE(c.name);
    vprog::Job job;
    for (int s = 0; s < 4; ++s) {
      vprog::SocketJob sj;
      for (const auto& [block, bytes] : c.marks[s]) sj.bad_blocks.push_back({block, {0, 1}, bytes, 0x00});
      job.sockets[3 - s] = sj;
    }
    job.features = c.features;
    job.features["Bad block handling type"] = c.id;
    job.image.bytes.assign(kPageBytes, 0x11);
    job.operations = {"Initialize", "PowerUp", "PowerDown"};
    const vprog::RunResult r = e2e::RunVprogJob(job, {});
    for (const auto& op : r.operations) {
      EXPECT_TRUE(op.passed) << op.name << (op.error ? " error " + std::to_string(op.error->code) + ": " + op.error->text : "");
    }
    for (int s = 0; s < 4; ++s) {
      EXPECT_NE(std::find(r.event_log.begin(), r.event_log.end(), c.summary[s]), r.event_log.end())
          << "socket index " << s << ": " << c.summary[s];
    }
  }
}

}  // namespace
