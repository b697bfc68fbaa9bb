// Whole partition-scheme jobs on the virtual programmer for the tests of this
// folder: a test image, a job on up to four sockets (factory bad blocks,
// earlier contents) and the device blocks read back after the job.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/checks.h"
#include "common/e2e_support.h"
#include "nand/nand_device.h"
#include "runner.h"

namespace partition_test {

constexpr u32 kJobPages = 64;
constexpr u32 kJobPageBytes = 2112;
constexpr u64 kJobBlockBytes = u64(kJobPages) * kJobPageBytes;

// An image of `blocks` blocks whose every page names its block and page and
// whose bytes vary with their position; spare byte 0 (the factory mark
// position) stays 0xFF.
inline std::vector<u8> job_test_image(u32 blocks) {
  std::vector<u8> img(blocks * kJobBlockBytes);
  for (u64 i = 0; i < img.size(); ++i) img[i] = static_cast<u8>((i * 7 + i / kJobPageBytes * 13) & 0xFF);
  for (u32 b = 0; b < blocks; ++b) {
    for (u32 p = 0; p < kJobPages; ++p) {
      u8* page = img.data() + (u64(b) * kJobPages + p) * kJobPageBytes;
      page[0] = static_cast<u8>(b >> 8);
      page[1] = static_cast<u8>(b);
      page[2] = static_cast<u8>(p);
      page[2048] = 0xFF;
    }
  }
  return img;
}

// The sockets of a job, by operator socket number - 1.
struct JobSockets {
  std::array<std::vector<u32>, 4> bad;                     // factory bad blocks
  std::array<std::optional<std::vector<u8>>, 4> contents;  // earlier device contents
  std::array<bool, 4> populated = {true, true, true, true};
  std::vector<u32> mark_bytes = {0};                       // spare bytes of each factory mark
  std::array<std::vector<vprog::Fault>, 4> faults;         // device faults injected
};

struct JobOutcome {
  vprog::RunResult result;
  // Device blocks read back, by operator socket number - 1, then block.
  std::array<std::map<u32, std::vector<u8>>, 4> blocks;
};

// Runs `operations` with scheme `scheme`, the features, a test image of
// `image_blocks` blocks and `blocks` as program and erase sets; reads back
// the `inspect` blocks of every socket.
inline JobOutcome run_partition_job(u32 scheme, const std::map<std::string, u32>& features, const JobSockets& sk,
                                    const std::string& operations, u32 image_blocks, const std::vector<u32>& blocks,
                                    const std::vector<u32>& inspect, const std::vector<u8>* image = nullptr) {
  std::string sockets;
  for (int n = 1; n <= 4; ++n) {
    if (!sk.populated[n - 1]) continue;
    std::string list;
    // Appended piece by piece: GCC 12's -Wrestrict misreads literal + temporary.
    for (u32 b : sk.bad[n - 1]) {
      if (!list.empty()) list += ", ";
      list += "{\"block\": ";
      list += std::to_string(b);
      list += ", \"bytes\": [";
      for (size_t k = 0; k < sk.mark_bytes.size(); ++k) {
        if (k) list += ", ";
        list += std::to_string(sk.mark_bytes[k]);
      }
      list += "]}";
    }
    if (!sockets.empty()) sockets += ", ";
    sockets += "\"";
    sockets += std::to_string(n);
    sockets += "\": {\"bad_blocks\": [";
    sockets += list;
    sockets += "]}";
  }
  const std::string text =
      R"({"version": 1, "sockets": {)" + sockets + R"(}, "operations": [)" + operations + "]}";
  vprog::Job job = vprog::parse_job(text, std::filesystem::temp_directory_path());
  for (int n = 1; n <= 4; ++n) {
    if (sk.contents[n - 1]) job.sockets[n - 1]->contents = sk.contents[n - 1];
    if (job.sockets[n - 1]) job.sockets[n - 1]->faults = sk.faults[n - 1];
  }
  job.features = features;
  job.features["Bad block handling type"] = scheme;
  job.image.bytes = image && !image->empty() ? *image : job_test_image(image_blocks);
  job.program_blocks.all = false;
  job.program_blocks.blocks = blocks;
  job.erase_blocks.all = false;
  job.erase_blocks.blocks = blocks;
  JobOutcome out;
  vprog::RunOptions options;
  options.inspect_devices = [&](int number, const nand::NandDevice& dev) {
    for (u32 b : inspect) {
      auto& bytes = out.blocks[number - 1][b];
      bytes.resize(kJobBlockBytes);
      for (u32 p = 0; p < kJobPages; ++p) dev.page_read_raw(b, p, bytes.data() + u64(p) * kJobPageBytes);
    }
  };
  out.result = e2e::RunVprogJob(job, options);
  return out;
}

// No operation raised an error and the module answered throughout.
inline void expect_no_errors(const JobOutcome& o) {
  for (const auto& op : o.result.operations)
    EXPECT_FALSE(op.error) << op.name << " raised " << op.error->code << " \"" << op.error->text << "\"";
  EXPECT_TRUE(o.result.module_errors.empty());
}

inline bool log_has(const JobOutcome& o, const std::string& line) {
  return testsupport::logged(o.result.event_log, line);
}

inline std::vector<u32> block_range(u32 lo, u32 hi) {
  std::vector<u32> v;
  for (u32 b = lo; b < hi; ++b) v.push_back(b);
  return v;
}

}  // namespace partition_test
