// Every registered scheme through a whole production job on four sockets with
// a few factory bad blocks: every operation passes and the host is left as it
// was found; a scheme that refuses this device stops with its text where it
// refuses it (most at Initialize).
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "common/e2e_support.h"
#include "common/scheme_table.h"

namespace {

using scheme_table::SchemeRow;

constexpr u32 kImageBlocks = 4;

class EverySchemeJob : public ::testing::TestWithParam<SchemeRow> {};

TEST_P(EverySchemeJob, RunsWholeOnFourSockets) {
  const SchemeRow& r = GetParam();
  if (r.job_not_covered) GTEST_SKIP() << r.job_not_covered;
  std::vector<u8> image = r.image ? r.image() : e2e::TestImage(kImageBlocks);
  // The image's blocks and two more, inside the device: the program and
  // erase sets, and the blocks kept of each device.
  const auto blocks = static_cast<u32>((image.size() + vprog::Geometry::BLOCK_BYTES - 1) / vprog::Geometry::BLOCK_BYTES);
  const u32 span = std::min(blocks + 2, vprog::Geometry::BLOCKS);
  vprog::Job job = e2e::BaseJob(span - 2, e2e::FullJob());
  job.image.bytes = std::move(image);
  if (!r.last_block_page0.empty()) {
    // The test image's first blocks in a whole-device image (0xFF beyond),
    // whose last block's page 0 starts with the row's bytes.
    std::vector<u8>& whole = job.image.bytes;
    whole.resize(vprog::Geometry::DEVICE_BYTES, 0xFF);
    std::copy(r.last_block_page0.begin(), r.last_block_page0.end(),
              whole.begin() + static_cast<std::ptrdiff_t>(e2e::At(vprog::Geometry::BLOCKS - 1, 0)));
  }
  job.features = r.features;
  job.features["Bad block handling type"] = r.id;
  // The test image carries data at every spare offset, mark positions included.
  job.features["Check BB Marker In DataFile"] = 0;
  for (const auto& [name, bytes] : r.feature_buffers) job.feature_buffers[name] = bytes;
  // A factory bad block reads 0x00 over the whole spare area of its first two
  // pages, so the scan finds it at whatever spare position the scheme looks.
  std::vector<u32> spare(vprog::Geometry::SPARE_BYTES);
  for (u32 i = 0; i < spare.size(); ++i) spare[i] = i;
  for (int s = 0; s < 4; ++s)
    for (u32 b : r.bad_blocks[s]) e2e::Socket(job, 4 - s).bad_blocks.push_back({b, {0, 1}, spare, 0x00});
  const e2e::PartRun part = e2e::RunJobFirstBlocks(job, span);
  const e2e::JobRun& run = part.run;
  // Host problems (memory not given back, bad arguments) fail the job in the support.
  if (r.refused) {
    const auto& op = run.Op(r.refused_at);
    ASSERT_TRUE(op.error) << run.Describe();
    EXPECT_EQ(op.error->text, *r.refused);
    return;
  }
  EXPECT_EQ(run.result.exit_status(), 0) << run.Describe();
}

INSTANTIATE_TEST_SUITE_P(Ids, EverySchemeJob, ::testing::ValuesIn(scheme_table::rows()),
                         [](const auto& info) { return "id" + std::to_string(info.param.id); });

}  // namespace
