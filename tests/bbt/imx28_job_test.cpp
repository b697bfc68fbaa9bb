// A whole job with scheme 281 on four simulated sockets with different
// factory bad blocks: the FCB image passes its check, and each socket's DBBT
// header (page 0) and list page (page 4) of the boot-area blocks hold that
// socket's bad blocks byte for byte, with the BCH parity of all four chunks.
#include <gtest/gtest.h>

#include <cstring>

#include "imx28_support.h"
#include "partition/partition_jobs.h"
#include "partition/partition_support.h"

using namespace partition_test;
using namespace imx28_test;

namespace {

constexpr u32 kImageBlocks = 10;

}  // namespace

TEST(Imx28Job, DbbtPagesPerSocket) {
  std::vector<u8> image = job_test_image(kImageBlocks);
  make_boot_area(image, kJobPages);
  auto features = partition_features({{0, 9, 10}, {10, 99, 80}, {100, 1023, 10}});
  features["iMX DBBT Create?"] = 1;
  JobSockets sk;
  sk.bad = {std::vector<u32>{}, {20}, {5, 300}, {7, 40, 41}};
  const auto out = run_partition_job(281, features, sk,
                                     R"("Initialize", "PowerUp", "Erase", "Program", "Verify", "PowerDown")",
                                     kImageBlocks, block_range(0, kImageBlocks), {4, 5, 7}, &image);
  expect_no_errors(out);
  EXPECT_TRUE(log_has(out, "FCB  Blk:0 P:0 S:840 ECC-SED: recalculated & Verified with image."));
  for (int n = 0; n < 4; ++n) {
    SCOPED_TRACE("socket " + std::to_string(n + 1));
    const auto& bad = sk.bad[n];
    const std::vector<u8> head = dbbt_header(page_at(image, kJobPages, 4, 0), bad);
    const std::vector<u8> list = dbbt_list(page_at(image, kJobPages, 4, 4), bad);
    const auto& dev = out.blocks[n].at(4);
    EXPECT_EQ(hex_bytes(dev.data(), kJobPageBytes), hex_bytes(head.data(), kJobPageBytes));
    EXPECT_EQ(hex_bytes(dev.data() + 4 * kJobPageBytes, kJobPageBytes), hex_bytes(list.data(), kJobPageBytes));
    // Other pages of a DBBT block carry the image.
    EXPECT_EQ(0, std::memcmp(dev.data() + kJobPageBytes, page_at(image, kJobPages, 4, 1), kJobPageBytes));
  }
  // A boot-area block bad on a socket gets no data there.
  const u8* image_page = page_at(image, kJobPages, 5, 1);
  EXPECT_NE(0, std::memcmp(out.blocks[2].at(5).data() + kJobPageBytes, image_page, kJobPageBytes));
  EXPECT_EQ(0, std::memcmp(out.blocks[0].at(5).data() + kJobPageBytes, image_page, kJobPageBytes));
}
