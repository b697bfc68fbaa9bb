// Every registered scheme id with the job features its own tests use, so one
// test body can take each scheme through the harness and through a whole job.
// A row names the special features (numbers and buffers) the scheme needs,
// the device record where this device is refused, the factory bad blocks its
// layout accepts, and why a check does not apply to it.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "bbm/BadBlockMgr.h"

namespace scheme_table {

using Lists = std::array<std::vector<u32>, 4>;

// A few factory bad blocks per socket (socket index s = 4 - operator number),
// away from block 0 and from the first blocks most layouts keep for themselves.
extern const Lists kDefaultBadBlocks;

struct SchemeRow {
  u32 id;
  std::map<std::string, u32> features = {};
  std::map<std::string, std::vector<u8>> feature_buffers = {};
  // The image the scheme reads (whole blocks of this device's pages, or of
  // `device`'s pages where it is set); null: the harness's counter pattern
  // and the job's test image of a few blocks.
  std::vector<u8> (*image)() = nullptr;
  // Factory bad blocks by socket index.
  Lists bad_blocks = kDefaultBadBlocks;
  // Blocks the host leaves out of its program set before Initialize.
  std::vector<u32> unprogrammed = {};
  // Non-empty: the image covers the whole device and page 0 of its last
  // block starts with these bytes (a scheme that takes a page from there).
  std::vector<u8> last_block_page0 = {};
  // Set: this device is refused (at Initialize, or where `refused_at` says)
  // with the text `refused`; the scheme is taken on `device` instead (the
  // harness check), and a whole job on this device must stop at that
  // operation with that text (the job check).
  BadBlockMgr::BB_SCHEME_PARAMS device = {};
  std::optional<std::string> refused = {};
  std::string refused_at = "Initialize";
  // The scheme places image data without regard to bad blocks, by its
  // description: why (the bad-block landing check is skipped).
  const char* no_bad_block_handling = nullptr;
  // Why a whole job with these bad blocks cannot pass on this device by the
  // scheme's description (the job check is skipped).
  const char* job_not_covered = nullptr;
};

// PocketMory's seven partitions as its tests lay them out (scheme 111).
std::map<std::string, u32> pocketmory_features();

// All 139 rows in id order.
const std::vector<SchemeRow>& rows();

inline void PrintTo(const SchemeRow& r, std::ostream* os) { *os << "scheme " << r.id; }

}  // namespace scheme_table
