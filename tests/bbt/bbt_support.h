// Helpers of the table-scheme tests: a job on a 16-block device with
// every socket's whole device read back, and page comparisons.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/checks.h"
#include "common/e2e_support.h"
#include "engine/test_device.h"

namespace bbt_test {

using testsupport::hex;

constexpr u32 kD = 16;
constexpr u32 kPages = 64;
constexpr u32 kPageBytes = 2112;

inline ::testing::AssertionResult SamePage(const u8* got, const u8* want, u32 n, const std::string& where) {
  if (!got) return ::testing::AssertionFailure() << where << ": no data";
  for (u32 i = 0; i < n; ++i)
    if (got[i] != want[i])
      return ::testing::AssertionFailure() << where << " byte " << i << ": expected " << hex(want[i]) << ", got "
                                           << hex(got[i]);
  return ::testing::AssertionSuccess();
}

inline const u8* PageOf(const std::vector<u8>& dump, u32 block, u32 page) {
  return dump.data() + (u64(block) * kPages + page) * kPageBytes;
}

// Block b, or the nearest block from b in direction `step` (+1 or -1) that
// is not in `bad`.
inline u32 NextGood(const std::vector<u32>& bad, u32 b, int step) {
  while (std::find(bad.begin(), bad.end(), b) != bad.end()) b += step;
  return b;
}

// Each range [lo, hi] of logical blocks written from lo on over the good
// blocks of a socket with bad blocks `bad`: every block of `dump` holds its
// image block.
inline ::testing::AssertionResult SkippedDataHeld(const std::vector<u8>& dump, const std::vector<u8>& image,
                                                  const std::vector<u32>& bad,
                                                  const std::vector<std::pair<u32, u32>>& ranges, int socket) {
  for (auto [lo, hi] : ranges) {
    u32 p = lo;
    for (u32 l = lo; l <= hi; ++l, ++p) {
      p = NextGood(bad, p, 1);
      auto r = e2e::BlockHolds(dump, p, image, l, socket);
      if (!r) return r << " (logical " << l << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

// A job on four sockets of the 16-block device (4 bad blocks accepted per
// socket) with the e2e test image.
struct SmallJob {
  DEVPARMS parms = hyn_h27s1g8f2cfr::_parms;
  StdNandParamsPins np = hyn_h27s1g8f2cfr::alg_params;
  nand::NandConfig device;
  std::vector<u8> image = e2e::TestImage(kD);
  engine_test::TestDevice bench;

  explicit SmallJob(std::map<std::string, u32> features)
      : bench((Shrink(parms, np, device), parms), np, device, std::move(features)) {
    bench.config().host.image = image;
  }

  // Runs the operations (every answer 0, no socket failed) and answers each
  // socket's whole device by operator number - 1. The dumps are compared
  // byte for byte, so the jobs leave out Verify (it doubles their time).
  std::array<std::vector<u8>, 4> Run(const std::vector<std::string>& ops = {"Initialize", "PowerUp", "Erase",
                                                                            "Program", "PowerDown"}) {
    for (const auto& op : bench.Run(ops)) {
      if (op.result) {
        EXPECT_EQ(*op.result, 0u) << op.name;
      }
    }
    EXPECT_TRUE(bench.host().miscompares().empty());
    std::array<std::vector<u8>, 4> dumps;
    for (int n = 1; n <= 4; ++n) dumps[n - 1] = bench.contents(n);
    return dumps;
  }

 private:
  static void Shrink(DEVPARMS& parms, StdNandParamsPins& np, nand::NandConfig& device) {
    parms.NumSectors = kD;
    np.DevBlocks = kD;
    np.ImgBlocks = kD;
    np.BlkBadMax = 4;
    device.geometry.blocks = kD;
  }
};

}  // namespace bbt_test
