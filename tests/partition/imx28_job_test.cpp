// A whole job with scheme 281 on four simulated sockets with different
// factory bad blocks: the FCB image passes its check, and each socket's DBBT
// header (page 0) and list page (page 4) of the boot-area blocks hold that
// socket's bad blocks byte for byte, with the BCH parity of all four chunks.
#include <gtest/gtest.h>

#include <cstring>

#include "bbm/bbt/BinaryBch.h"
#include "partition_jobs.h"
#include "partition_support.h"

using namespace partition_test;

namespace {

constexpr u32 kImageBlocks = 10;

void put_le32(u8* p, u32 v) {
  for (int k = 0; k < 4; ++k) p[k] = static_cast<u8>(v >> (8 * k));
}

u8 fcb_code(u8 d) {
  auto b = [d](int i) { return (d >> i) & 1; };
  return static_cast<u8>((b(6) ^ b(5) ^ b(3) ^ b(2)) | (b(7) ^ b(5) ^ b(4) ^ b(2) ^ b(1)) << 1 |
                         (b(7) ^ b(6) ^ b(5) ^ b(1) ^ b(0)) << 2 | (b(7) ^ b(4) ^ b(3) ^ b(0)) << 3 |
                         (b(6) ^ b(4) ^ b(3) ^ b(2) ^ b(1) ^ b(0)) << 4);
}

void checksum(const u8* p, u32 from, u32 count, u8* out) {
  u32 sum = 0;
  for (u32 i = 0; i < count; ++i) sum += p[from + i];
  put_le32(out, ~sum);
}

void parity(u8* p) {
  const BinaryBch& bch = bch_m13_t8_lsb();
  bch.Parity(p, 522, p + 522);
  for (u32 k = 1; k < 4; ++k) bch.Parity(p + 10 + 525 * k, 512, p + 522 + 525 * k);
}

u8* page_of(std::vector<u8>& img, u32 block, u32 page) {
  return img.data() + (u64(block) * kJobPages + page) * kJobPageBytes;
}

}  // namespace

TEST(Imx28Job, DbbtPagesPerSocket) {
  std::vector<u8> image = job_test_image(kImageBlocks);
  u8* fcb = page_of(image, 0, 0);
  checksum(fcb, 16, 508, fcb + 12);
  for (u32 i = 0; i < 512; ++i) fcb[524 + i] = fcb_code(fcb[12 + i]);
  for (u32 b = 4; b < 8; ++b) {
    u8* h = page_of(image, b, 0);
    std::memcpy(h + 14, "DBBT", 4);
    std::memset(h + 1585, 0, 512);
    h[2048] = 0xFF;
  }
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
    std::vector<u8> head(page_of(image, 4, 0), page_of(image, 4, 0) + kJobPageBytes);
    put_le32(head.data() + 22, static_cast<u32>(bad.size()));
    put_le32(head.data() + 26, 1);
    checksum(head.data(), 14, 508, head.data() + 10);
    parity(head.data());
    std::vector<u8> list(page_of(image, 4, 4), page_of(image, 4, 4) + kJobPageBytes);
    if (!bad.empty()) {
      std::fill(list.begin(), list.end(), 0);
      std::fill(list.begin() + 1, list.begin() + 10, 0xFF);
      list[2048] = 0xFF;
      put_le32(list.data() + 14, static_cast<u32>(bad.size()));
      for (size_t k = 0; k < bad.size(); ++k) put_le32(list.data() + 18 + 4 * k, bad[k]);
      parity(list.data());
    }
    const auto& dev = out.blocks[n].at(4);
    EXPECT_EQ(hex_bytes(dev.data(), kJobPageBytes), hex_bytes(head.data(), kJobPageBytes));
    EXPECT_EQ(hex_bytes(dev.data() + 4 * kJobPageBytes, kJobPageBytes), hex_bytes(list.data(), kJobPageBytes));
    // Other pages of a DBBT block carry the image.
    EXPECT_EQ(0, std::memcmp(dev.data() + kJobPageBytes, page_of(image, 4, 1), kJobPageBytes));
  }
  // A boot-area block bad on a socket gets no data there.
  const u8* image_page = page_of(image, 5, 1);
  EXPECT_NE(0, std::memcmp(out.blocks[2].at(5).data() + kJobPageBytes, image_page, kJobPageBytes));
  EXPECT_EQ(0, std::memcmp(out.blocks[0].at(5).data() + kJobPageBytes, image_page, kJobPageBytes));
}
