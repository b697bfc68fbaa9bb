// Whole jobs with the composite schemes 236 and 279 on four sockets of a
// 256-block device with different factory bad blocks in the front area, the
// FlashFX range and scheme 108's pool: each device holds the image blocks at
// their physical blocks and both tagged block-map copies at the range's top.
#include <gtest/gtest.h>

#include <cstring>

#include "common/e2e_support.h"
#include "engine/test_device.h"

namespace {

constexpr u32 kD = 256;
constexpr u32 kPages = e2e::kPages;
constexpr u32 kPageBytes = e2e::kPageBytes;
constexpr u8 kTag[8] = {0xFF, 0xFF, 0x8A, 0x0C, 0x13, 0x0F, 0xBB, 0xBB};

using ByNumber = std::array<std::vector<u32>, 4>;

struct CompositeRun {
  std::vector<u8> image;
  std::unique_ptr<engine_test::TestDevice> bench;
  std::vector<u8> block(int n, u32 b) const {
    std::vector<u8> out(std::size_t(kPages) * kPageBytes);
    for (u32 p = 0; p < kPages; ++p) bench->hardware().device(n)->page_read_raw(b, p, out.data() + p * kPageBytes);
    return out;
  }
  std::vector<u8> image_block(u32 l) const {
    return std::vector<u8>(image.begin() + e2e::At(l, 0), image.begin() + e2e::At(l + 1, 0));
  }
};

CompositeRun run_job(std::map<std::string, u32> features, const ByNumber& bad, u32 imageBlocks) {
  CompositeRun r;
  DEVPARMS parms = hyn_h27s1g8f2cfr::_parms;
  StdNandParamsPins np = hyn_h27s1g8f2cfr::alg_params;
  np.ImgBlocks = imageBlocks;
  np.DevBlocks = kD;
  parms.NumSectors = kD;
  nand::NandConfig device;
  device.geometry.blocks = kD;
  r.bench = std::make_unique<engine_test::TestDevice>(parms, np, device, std::move(features));
  for (int n = 1; n <= 4; ++n)
    for (u32 b : bad[n - 1]) r.bench->socket(n).bad_blocks.push_back({b, {0, 1}, {0}, 0x00});
  r.image = e2e::TestImage(imageBlocks);
  r.bench->config().host.image = r.image;
  std::vector<u32> blocks;
  for (u32 b = 0; b < imageBlocks; ++b) blocks.push_back(b);
  r.bench->config().host.erase_blocks = blocks;
  for (const auto& op : r.bench->Run({"Initialize", "PowerUp", "Erase", "Program", "Verify", "PowerDown"})) {
    if (op.result) {
      EXPECT_EQ(*op.result, 0u) << op.name;
    }
  }
  EXPECT_TRUE(r.bench->host().miscompares().empty());
  return r;
}

// The device blocks in [from, to) whose page 0 carries the tag in spare 0-7.
std::vector<u32> tagged(const CompositeRun& r, int n, u32 from, u32 to) {
  std::vector<u32> out;
  for (u32 b = from; b < to; ++b) {
    const auto blk = r.block(n, b);
    if (std::memcmp(blk.data() + 2048, kTag, 8) == 0) out.push_back(b);
  }
  return out;
}

// The device block in [from, to) holding image block l, or -1.
long holding(const CompositeRun& r, int n, u32 l, u32 from, u32 to) {
  const auto want = r.image_block(l);
  for (u32 b = from; b < to; ++b)
    if (r.block(n, b) == want) return b;
  return -1;
}

// 236: Mon 6, Res 16; scheme 210 over blocks 6 to 239 (its reserve the top 5,
// 235 to 239, the block-map copies on 238 and 239); 30 image blocks: scheme
// 210's image of 8 blocks holds 3 user blocks (image blocks 6 to 8) in front
// of its reserve, the block-map copies are composite blocks 9 and 10.
TEST(FxCompositeJob, Scheme236OnFourSockets) {
  // By operator number: clean; a front block; a FlashFX user block; a block
  // of scheme 108's pool.
  const ByNumber bad = {{{}, {3}, {7}, {245}}};
  const CompositeRun r = run_job({{"Bad block handling type", 236}, {"MON: Number of Reserved blocks", 16}}, bad, 30);
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE("socket " + std::to_string(n));
    EXPECT_EQ(tagged(r, n, 200, kD), (std::vector<u32>{238, 239}));
    for (u32 l = 6; l < 9; ++l) {
      if (n == 3 && l == 7) {
        EXPECT_GE(holding(r, n, l, 235, 238), 235) << "the bad user block's replacement in scheme 210's reserve";
      } else {
        EXPECT_EQ(r.block(n, l), r.image_block(l)) << "image block " << l;
      }
    }
    // Front blocks by scheme 108 (its table in block 0, block 3 relocated).
    for (u32 l : {1u, 2u, 4u, 5u})
      EXPECT_EQ(r.block(n, l), r.image_block(l)) << "image block " << l;
  }
}

// 279: QMP partitions 0-99 and 100-255; scheme 210 from block 100 (156
// blocks, its reserve the top 3, 253 to 255); 110 image blocks: 7 FlashFX
// user blocks (image blocks 100 to 106).
TEST(FxCompositeJob, Scheme279OnFourSockets) {
  const ByNumber bad = {{{}, {50}, {104}, {100}}};
  std::map<std::string, u32> f = {{"Bad block handling type", 279},
                                  {"QMP Max Partitions", 2},
                                  {"QMP Data Offset", 0},
                                  {"QMP Partition 0 Start", 0},
                                  {"QMP Partition 0 End", 99},
                                  {"QMP Partition 0 Length", 90},
                                  {"QMP Partition 1 Start", 100},
                                  {"QMP Partition 1 End", 255},
                                  {"QMP Partition 1 Length", 150}};
  const CompositeRun r = run_job(f, bad, 110);
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE("socket " + std::to_string(n));
    const auto copies = tagged(r, n, 200, kD);
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_GE(copies[0], 253u);
    for (u32 l = 100; l < 107; ++l) {
      if ((n == 3 && l == 104) || (n == 4 && l == 100)) {
        EXPECT_GE(holding(r, n, l, 253, kD), 253) << "image block " << l << " on a reserve block";
      } else {
        EXPECT_EQ(r.block(n, l), r.image_block(l)) << "image block " << l;
      }
    }
    // Front blocks by scheme 115.
    if (n == 1) {
      EXPECT_EQ(r.block(n, 60), r.image_block(60));
    }
  }
}

}  // namespace
