// Scheme 281's DBBT list page of a whole job as literal bytes, worked out
// apart from the scheme's BCH code: a wrong offset, byte order or bit order
// of the count, the entries or a chunk's parity fails here.
#include <gtest/gtest.h>

#include "imx28_support.h"
#include "partition/partition_jobs.h"
#include "partition/partition_support.h"

using namespace partition_test;
using namespace imx28_test;

namespace {

constexpr u32 kImageBlocks = 10;

struct Run {
  u32 offset;
  std::vector<u8> bytes;
};

// Socket 3 with bad blocks 5 and 300: page 4 of its first DBBT block. Every
// byte not listed is 00; chunks 1 and 2 are all zero and so is their parity.
std::vector<u8> ListPageOfBadBlocks5And300() {
  const std::vector<Run> runs = {
      {1, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},  // metadata 00 then nine FF
      {14, {0x02}},                                                  // count
      {18, {0x05, 0x00, 0x00, 0x00, 0x2C, 0x01}},                    // blocks 5 and 300
      {522, {0xD2, 0x92, 0x33, 0xBD, 0x45, 0xEF, 0x95, 0xA1, 0xE5, 0xCC, 0x0A, 0x2F, 0x54}},  // chunk 0 parity
      {2048, {0xFF}},                                                // the factory mark position
      {2097, {0x92, 0x2A, 0xBD, 0x77, 0x36, 0x7E, 0xE7, 0xBD, 0x28, 0x20, 0x22, 0x28, 0x92}},  // chunk 3 parity
  };
  std::vector<u8> p(kPageBytes, 0x00);
  for (const Run& r : runs) std::copy(r.bytes.begin(), r.bytes.end(), p.begin() + r.offset);
  return p;
}

}  // namespace

TEST(Imx28Job, DbbtListPageAsLiteralBytes) {
  std::vector<u8> image = job_test_image(kImageBlocks);
  make_boot_area(image, kJobPages);
  auto features = partition_features({{0, 9, 10}, {10, 99, 80}, {100, 1023, 10}});
  features["iMX DBBT Create?"] = 1;
  JobSockets sk;
  sk.bad = {std::vector<u32>{}, {}, {5, 300}, {}};
  const auto out = run_partition_job(281, features, sk, R"("Initialize", "PowerUp", "Erase", "Program", "PowerDown")",
                                     kImageBlocks, block_range(0, kImageBlocks), {4}, &image);
  expect_no_errors(out);
  const std::vector<u8> want = ListPageOfBadBlocks5And300();
  const auto& dev = out.blocks[2].at(4);
  EXPECT_EQ(hex_bytes(dev.data() + 4 * kJobPageBytes, kJobPageBytes), hex_bytes(want.data(), kJobPageBytes));
  // The helper the other tests build their expected pages with.
  const std::vector<u8> helper = dbbt_list(page_at(image, kJobPages, 4, 4), {5, 300});
  EXPECT_EQ(hex_bytes(helper.data(), kPageBytes), hex_bytes(want.data(), kPageBytes));
}
