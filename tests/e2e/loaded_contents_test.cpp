// A socket that starts from earlier contents still shows the faults its job
// gives it: the contents are loaded first, the faults stand on top of them.
#include <gtest/gtest.h>

#include "e2e/e2e_support.h"

namespace e2e {
namespace {

// A mark that appears from the start (no "after") on a socket with contents
// is found by the power-up scan, as on a socket without contents.
TEST(LoadedContents, AMarkFromTheStartIsFoundOnASocketWithContents) {
  for (const bool with_contents : {false, true}) {
    SCOPED_TRACE(with_contents ? "with contents" : "without contents");
    vprog::Job job = BaseJob(1, {"Initialize", "PowerUp", "PowerDown"});
    vprog::Fault mark;
    mark.kind = vprog::FaultKind::MarkAppears;
    mark.block = 7;
    mark.page = 0;
    Socket(job, 1).faults.push_back(mark);
    if (with_contents) {
      // Earlier data in block 0 page 0, its mark position left unmarked.
      std::vector<std::uint8_t> earlier(kPageBytes, 0x5A);
      earlier[Geometry::MAIN_BYTES] = 0xFF;
      Socket(job, 1).contents = earlier;
    }
    const PartRun part = RunJobFirstBlocks(job, 8);
    EXPECT_EQ(part.run.result.sockets[0].bad_blocks, std::vector<std::uint32_t>{7}) << part.run.Describe();
    ASSERT_EQ(part.run.dump[0].size(), 8 * kBlockBytes);
    EXPECT_EQ(part.run.dump[0][At(7, 0, Geometry::MAIN_BYTES)], 0x00) << "block 7 page 0 spare byte 0";
    for (int n = 2; n <= 4; ++n) EXPECT_TRUE(part.run.result.sockets[n - 1].bad_blocks.empty()) << "socket " << n;
  }
}

}  // namespace
}  // namespace e2e
