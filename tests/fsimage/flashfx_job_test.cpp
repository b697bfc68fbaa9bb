// Whole jobs with schemes 76, 210, 206 and 208 on four sockets with different
// factory bad blocks: each device holds its socket's block-map pages or
// header page byte for byte, the replaced image blocks at their replacements,
// and nothing in the other reserved blocks.
#include <gtest/gtest.h>

#include <cstring>

#include "bbm/fsimage/BBMgrDatalight_v41.h"
#include "bbm/fsimage/FlashFxHeader.h"
#include "common/e2e_support.h"
#include "engine/test_device.h"
#include "fsimage/flashfx_reference.h"
#include "bbm/skip_test_util.h"

using namespace skip_test;

namespace {

// A 256-block device: a reserve of 6 blocks, 250 to 255.
constexpr u32 kD = 256;
// The first block of the reserve: 256 - 6 = 250. The loops over reserved blocks run from here up
// to kD.
constexpr u32 kRbaStart = 250;

// Factory bad blocks by operator socket number - 1.
using ByNumber = std::array<std::vector<u32>, 4>;

// Keeps the bench alive after the job so that a test can read the devices back and compare them
// with the image that was programmed.
struct Devices {
  u32 image_blocks;
  std::vector<u8> image;
  std::unique_ptr<engine_test::TestDevice> bench;
  std::vector<vprog::OperationRecord> ops;

  // Reads a whole block raw, page after page, with each page's spare right behind its main bytes.
  // Page p starts at p * kPageBytes, so the spare of page 0 starts at offset 2048. `number` is the
  // operator's socket number, 1 to 4.
  std::vector<u8> block(int number, u32 b) const {
    std::vector<u8> out(std::size_t(kPages) * kPageBytes);
    for (u32 p = 0; p < kPages; ++p) bench->hardware().device(number)->page_read_raw(b, p, out.data() + p * kPageBytes);
    return out;
  }
  // The image bytes, spare included, from page 0 of block l up to page 0 of block l + 1, in the
  // same layout as block() returns. There is no range check: l must be below image_blocks.
  std::vector<u8> image_block(u32 l) const {
    return std::vector<u8>(image.begin() + e2e::At(l, 0), image.begin() + e2e::At(l + 1, 0));
  }
};

// Runs one complete job on four sockets and returns the bench with its devices still holding the
// result. The block count has to agree in three places: the algorithm parameters, the sector count
// and the simulated device's geometry.
Devices run_job(u32 id, const ByNumber& bad, u32 kImageBlocks) {
  Devices d;
  d.image_blocks = kImageBlocks;
  DEVPARMS parms = hyn_h27s1g8f2cfr::_parms;
  StdNandParamsPins np = hyn_h27s1g8f2cfr::alg_params;
  np.ImgBlocks = kImageBlocks;
  np.DevBlocks = kD;
  parms.NumSectors = kD;
  nand::NandConfig device;
  device.geometry.blocks = kD;
  d.bench = std::make_unique<engine_test::TestDevice>(parms, np, device,
                                                      std::map<std::string, u32>{{"Bad block handling type", id}});
  // ByNumber is indexed from 0, while the bench's sockets count from 1.
  for (int n = 1; n <= 4; ++n)
    for (u32 b : bad[n - 1]) d.bench->socket(n).bad_blocks.push_back({b, {0, 1}, {0}, 0x00});
  d.image = e2e::TestImage(kImageBlocks);
  d.bench->config().host.image = d.image;
  // Fresh devices: erasing the image blocks is enough.
  std::vector<u32> imageBlocks;
  for (u32 b = 0; b < kImageBlocks; ++b) imageBlocks.push_back(b);
  d.bench->config().host.erase_blocks = imageBlocks;
  d.ops = d.bench->Run({"Initialize", "PowerUp", "Erase", "Program", "Verify", "PowerDown"});
  // Operations that report no result are passed over. The others must return 0 even in the run
  // where one socket fails, because that failure shows up only in the host's miscompares.
  for (const auto& op : d.ops) {
    if (op.result) {
      EXPECT_EQ(*op.result, 0u) << op.name;
    }
  }
  return d;
}

bool listed(const std::vector<u32>& bad, u32 b) { return std::find(bad.begin(), bad.end(), b) != bad.end(); }

::testing::AssertionResult erased(const std::vector<u8>& block) {
  // Stops at the first byte that is not FF, so the message names the lowest offset. An empty
  // vector counts as erased.
  for (std::size_t i = 0; i < block.size(); ++i)
    if (block[i] != 0xFF) return ::testing::AssertionFailure() << "byte " << i << " is " << hex(block[i]);
  return ::testing::AssertionSuccess();
}

// ---- 76 and 210 ---------------------------------------------------------------

// 10 image blocks: 4 user blocks, BMP copies on logical blocks 4 and 5.
constexpr u32 kBmpImage = 10;
// The number of user blocks, which is also the first logical block of the block-map copies: 10 - 6
// = 4.
constexpr u32 kL = kBmpImage - 6;
// Map words for a reserved block that holds a block-map copy and for one that is bad.
constexpr u32 kPair = 0x7FFFFFFFu, kRbaBad = 0x7FFFFFFEu;

// What one device must hold. The second copy sits on copy0 + 1. Word k of the map describes device
// block 255 - k, so the words read from the device's top downwards.
struct BmpSocket {
  u32 copy0;
  std::vector<std::pair<u32, u32>> replaced;  // (image block, replacement)
  std::vector<u32> words;
};

// Socket 1 clean; 2 one user block; 3 the top block; 4 two user blocks and an RBA block.
const ByNumber kBmpBad = {{{}, {3}, {255}, {2, 3, 252}}};
// Socket 4 traced: words 0 and 1 are the copies on 255 and 254, word 2 is block 253 standing in
// for block 2, word 3 is the bad block 252, and word 4 is block 251 standing in for block 3.
const std::array<BmpSocket, 4> kBmpWant = {{
    {254, {}, {kPair, kPair}},
    {254, {{3, 253}}, {kPair, kPair, 0x80000003}},
    {253, {}, {kRbaBad, kPair, kPair}},
    {254, {{2, 253}, {3, 251}}, {kPair, kPair, 0x80000002, kRbaBad, 0x80000003}},
}};

// `overSocket1`: socket 1 has five bad blocks for a reserve of four and is
// failed alone; its device stays erased.
void check_bmp_job(u32 id, bool overSocket1) {
  ByNumber bad = kBmpBad;
  // Blocks 251 and 253 are bad inside the reserve. With the copies on 254 and 255, only 250 and
  // 252 are left for the three bad user blocks 1, 2 and 3.
  if (overSocket1) bad[0] = {1, 2, 3, 251, 253};
  const Devices d = run_job(id, bad, kBmpImage);
  const auto& mis = d.bench->host().miscompares();
  if (overSocket1) {
    ASSERT_EQ(mis.size(), 1u);
    // Operator socket 1 is bit 3 of the mask, and the log message below names the same socket
    // DUT4.
    EXPECT_EQ(mis[0].mask, 0x8) << "socket 1 only";
    EXPECT_EQ(mis[0].address, 0u);
    EXPECT_EQ(mis[0].expected, 1u);
    EXPECT_TRUE(d.bench->logged("Reserved block array too small, need:5 blocks on DUT4 \n"));
    // Only good blocks are sampled, since the factory bad ones carry marks that are not FF.
    for (u32 b : {0u, 4u, 250u, 252u, 254u, 255u}) EXPECT_TRUE(erased(d.block(1, b))) << "socket 1 block " << b;
  } else {
    EXPECT_TRUE(mis.empty());
  }
  // The expectations for socket 1 describe a clean device, so they apply only when it was not
  // overloaded.
  for (int n = overSocket1 ? 2 : 1; n <= 4; ++n) {
    SCOPED_TRACE("socket " + std::to_string(n));
    const BmpSocket& w = kBmpWant[n - 1];
    std::vector<u32> words = w.words;
    // 504 words of 4 bytes fill the main area from byte 32 to byte 2047.
    words.resize(504, 0xFFFFFFFFu);
    for (int copy = 0; copy < 2; ++copy) {
      // 0x800000FA is the reserve's start, 250, with the top bit set, and 0x8006 is its length of
      // 6 in the same manner.
      std::vector<u8> page = flashfx_ref::bmp_page({0x800000FA, 0x8011, 0x8006, words}, copy);
      // Scheme 210 adds to the spare: a marker in byte 7, then one 3-byte code stored twice, at
      // bytes 8 and 12. The code is computed from the page's main data, so that has to be complete
      // first.
      if (id == 210) {
        page[2048 + 7] = 0x0F;
        u8 g[3];
        BBMgrDatalight_v41::Group(page.data(), g);
        std::memcpy(page.data() + 2048 + 8, g, 3);
        std::memcpy(page.data() + 2048 + 12, g, 3);
      }
      const std::vector<u8> got = d.block(n, w.copy0 + copy);
      EXPECT_TRUE(same_bytes(got.data(), page, "BMP copy " + std::to_string(copy)));
      EXPECT_TRUE(erased(std::vector<u8>(got.begin() + kPageBytes, got.end()))) << "pages 1 to 63 of copy " << copy;
    }
    // A bad user block is looked for at its replacement. On socket 4, image block 2 is expected on
    // 253 and image block 3 on 251.
    for (u32 l = 0; l < kL; ++l) {
      u32 phys = l;
      for (auto [b, r] : w.replaced)
        if (b == l) phys = r;
      EXPECT_TRUE(same_bytes(d.block(n, phys).data(), d.image_block(l), "image block " + std::to_string(l)));
    }
    // The other RBA blocks stay erased; no image block beyond L is written.
    for (u32 b = kRbaStart; b < kD; ++b) {
      // Bad blocks are left out because their marks are not FF. kBmpBad is the right list here
      // even in the overloaded run, which changes socket 1 only and skips it in this loop.
      bool used = b == w.copy0 || b == w.copy0 + 1 || listed(kBmpBad[n - 1], b);
      for (auto [l, r] : w.replaced) used = used || r == b;
      if (!used) {
        EXPECT_TRUE(erased(d.block(n, b))) << "block " << b;
      }
    }
    for (u32 b = kL; b < kBmpImage; ++b) EXPECT_TRUE(erased(d.block(n, b))) << "block " << b;
  }
}

TEST(FlashFxJob, Scheme76LeavesEachSocketsBlockMapPagesAndFailsASocketOverItsReserve) { check_bmp_job(76, true); }
TEST(FlashFxJob, Scheme210LeavesEachSocketsBlockMapPagesWithTheirCodes) { check_bmp_job(210, false); }

// ---- 206 and 208 ----------------------------------------------------------------

// 6 image blocks: the header on logical block 4.
constexpr u32 kHeaderImage = 6;
// The logical block that is redirected to the header block: 6 - 2 = 4. Logical block 5 behind it
// is still ordinary image data.
constexpr u32 kHeaderLogical = kHeaderImage - 2;

// `header` and `next` are device blocks. Slot k describes device block 256 - k and holds the image
// block it replaces, or its own number if it is bad.
struct HeaderSocket {
  u32 header, next;
  std::vector<std::pair<u32, u32>> replaced;
  std::vector<std::pair<u32, u32>> slots;  // besides the header blocks'
};

const ByNumber kHeaderBad = {{{}, {3}, {255}, {2, 3, 253}}};
// Socket 4 traced: slot 3 is block 253, bad, so it names itself; slot 4 is block 252 holding image
// block 2; slot 5 is block 251 holding image block 3.
const std::array<HeaderSocket, 4> kHeaderWant = {{
    {254, 255, {}, {}},
    {254, 255, {{3, 253}}, {{3, 3}}},
    {253, 254, {}, {{1, 255}}},
    // 2's first candidate 253 is bad itself.
    {254, 255, {{2, 252}, {3, 251}}, {{3, 253}, {4, 2}, {5, 3}}},
}};

void check_header_job(u32 id) {
  const Devices d = run_job(id, kHeaderBad, kHeaderImage);
  EXPECT_TRUE(d.bench->host().miscompares().empty());
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE("socket " + std::to_string(n));
    const HeaderSocket& w = kHeaderWant[n - 1];
    flashfx_ref::Header h{0, kD, 8, w.next, w.slots};
    // The header block and the next block carry their own number with bit 28 set. For header 254
    // that is slot 2, for next 255 slot 1.
    h.slots.push_back({kD - w.header, w.header | 0x10000000u});
    h.slots.push_back({kD - w.next, w.next | 0x10000000u});
    const std::vector<u8> header = flashfx_ref::header_bytes(h);
    // Starts from the image because the header replaces only the main area of page 0. The other
    // pages, and for scheme 206 the spare of page 0 too, must arrive as the image has them.
    std::vector<u8> want = d.image_block(kHeaderLogical);
    std::memset(want.data(), 0xFF, 2048);
    std::memcpy(want.data(), header.data(), header.size());
    if (id == 208) {
      u8* spare = want.data() + 2048;
      const u8 tag[5] = {0x0F, 0x42, 0x64, 0xD9, 0x12};
      std::memcpy(spare + 1, tag, 5);
      // One 3-byte code for each 512 bytes of main data, in spare bytes 32 to 43.
      for (u32 k = 0; k < 4; ++k) flashfx::SwEccGroup(want.data() + 512 * k, spare + 32 + 3 * k);
      // The spare's own code covers its first 32 bytes, padded with FF to a full 512-byte group.
      // The tag lies inside them, so it must be in place before this copy.
      std::vector<u8> area(512, 0xFF);
      std::memcpy(area.data(), spare, 32);
      u8 g[3];
      flashfx::SwEccGroup(area.data(), g);
      spare[44] = g[0];
      // Packs the high half of g[1] and the low half of g[2] into one byte: A5 and 3C give CA.
      spare[45] = static_cast<u8>(g[1] >> 4 | (g[2] & 0x0F) << 4);
    }
    const std::vector<u8> got = d.block(n, w.header);
    EXPECT_TRUE(same_bytes(got.data(), want, "header block " + std::to_string(w.header)));
    for (u32 l = 0; l < kHeaderImage; ++l) {
      if (l == kHeaderLogical) continue;
      u32 phys = l;
      for (auto [b, r] : w.replaced)
        if (b == l) phys = r;
      EXPECT_TRUE(same_bytes(d.block(n, phys).data(), d.image_block(l), "image block " + std::to_string(l)));
    }
    EXPECT_TRUE(erased(d.block(n, kHeaderLogical))) << "the header's logical block is on the header block";
    for (u32 b = kRbaStart; b < kD; ++b) {
      // w.next is deliberately not counted as used: the header names that block, but it must still
      // be erased.
      bool used = b == w.header || listed(kHeaderBad[n - 1], b);
      for (auto [l, r] : w.replaced) used = used || r == b;
      if (!used) {
        EXPECT_TRUE(erased(d.block(n, b))) << "block " << b;
      }
    }
  }
  EXPECT_TRUE(d.bench->logged("Please NOTE that LOAD FROM MASTER with this BBM might cannot work!\n"));
}

TEST(FlashFxJob, Scheme206LeavesEachSocketsHeaderPage) { check_header_job(206); }
TEST(FlashFxJob, Scheme208LeavesEachSocketsHeaderPageWithItsSpareCodes) { check_header_job(208); }

}  // namespace
