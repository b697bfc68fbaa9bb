// A bad-block table written by one job is found by the next: the table
// scheme writes each socket's table page when it programs, and a second job
// started from the first job's device contents reads it back through the
// engine's table scan, on the 8-bit bus of this device and on a 16-bit bus.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/e2e_support.h"
#include "common/table_scheme.h"
#include "engine/test_device.h"
#include "job.h"
#include "runner.h"

namespace engine_test {
namespace {

using table_test::table_scheme;

// What each socket's table must hold: its factory bad blocks, then the extra entries.
std::array<std::vector<u32>, 4> expected_tables(const std::array<std::vector<u32>, 4>& factory) {
  std::array<std::vector<u32>, 4> want = factory;
  for (int s = 0; s < 4; ++s)
    want[s].insert(want[s].end(), table_scheme().extra[s].begin(), table_scheme().extra[s].end());
  return want;
}

void set_extra_entries() {
  table_scheme() = {};
  // One distinct entry per socket that no device carries as a mark.
  for (int s = 0; s < 4; ++s) table_scheme().extra[s] = {40u + static_cast<u32>(s)};
}

std::string job_text(const std::string& features, const std::string& operations) {
  return R"({"version": 1,
    "sockets": {"1": {"bad_blocks": [5, 300]}, "2": {}, "3": {"bad_blocks": [1000]}, "4": {"bad_blocks": [12, 13]}},
    "features": {"Bad block handling type": 934)" + features + R"(},
    "image": {"pattern": "counter", "blocks": 8},
    "erase_blocks": [[0, 7]], "program_blocks": [[0, 7]],
    "operations": )" + operations + "}";
}

TEST(TableRoundTrip, EightBitBusSecondJobFindsTheFirstJobsTable) {
  set_extra_entries();
  constexpr u32 kCarried = 8 * 64 * 2112;  // the blocks the first job wrote
  std::array<std::vector<u8>, 4> carried;
  vprog::RunOptions first;
  first.inspect_devices = [&](int n, const nand::NandDevice& dev) {
    carried[n - 1].resize(kCarried);
    for (u32 b = 0; b < 8; ++b)
      for (u32 p = 0; p < 64; ++p) dev.page_read_raw(b, p, carried[n - 1].data() + (b * 64 + p) * 2112);
  };
  const auto job1 = vprog::parse_job(job_text("", R"(["Initialize", "PowerUp", "Erase", "Program", "PowerDown"])"),
                                     std::filesystem::temp_directory_path());
  const vprog::RunResult r1 = e2e::RunVprogJob(job1, first);
  ASSERT_EQ(r1.exit_status(), 0);
  // By socket index (4 - operator number).
  const auto want = expected_tables({{{12, 13}, {1000}, {}, {5, 300}}});

  vprog::Job job2 = vprog::parse_job(job_text(R"(, "bad block detection": 1)",
                                              R"(["Initialize", "PowerUp", "PowerDown"])"),
                                     std::filesystem::temp_directory_path());
  for (int n = 1; n <= 4; ++n) job2.sockets[n - 1]->contents = carried[n - 1];
  const vprog::RunResult r2 = e2e::RunVprogJob(job2, vprog::RunOptions{});
  ASSERT_EQ(r2.exit_status(), 0);
  EXPECT_EQ(table_scheme().pages_analysed, 2);  // the power-up scan and the power-down rescan
  for (int s = 0; s < 4; ++s) {
    EXPECT_EQ(table_scheme().read_back[s], want[s]) << "socket " << 4 - s;
    std::vector<u32> sorted = want[s];
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(r2.sockets[3 - s].bad_blocks, sorted) << "socket " << 4 - s << " as the report shows it";
  }
}

TEST(TableRoundTrip, SixteenBitBusSecondJobFindsTheFirstJobsTable) {
  set_extra_entries();
  SmallPage16 d;
  TestDevice bench(d.parms, d.np, d.device, {{"Bad block handling type", 934}});
  bench.socket(1).bad_blocks = {{9, {0, 1}, {0, 1}, 0x00}};
  bench.socket(4).bad_blocks = {{20, {0, 1}, {0, 1}, 0x00}, {63, {0, 1}, {0, 1}, 0x00}};
  bench.config().host.program_blocks = std::vector<u32>{0, 1, 2, 3, 4, 5, 6, 7};
  bench.config().host.erase_blocks = std::vector<u32>{0, 1, 2, 3, 4, 5, 6, 7};
  bench.Run({"Initialize", "PowerUp", "Erase", "Program", "PowerDown"});
  const u32 page_bytes = bench.config().host.page_bytes;
  const u32 device_bytes = 64 * 32 * page_bytes;
  for (int n = 1; n <= 4; ++n) {
    std::vector<u8> dump(device_bytes);
    for (u32 b = 0; b < 64; ++b)
      for (u32 p = 0; p < 32; ++p)
        bench.hardware().device(n)->page_read_raw(b, p, dump.data() + (b * 32 + p) * page_bytes);
    bench.config().contents[n - 1] = std::move(dump);
  }
  // The table page as the device holds it: "TBL0", the count, the entries.
  const auto want = expected_tables({{{20, 63}, {}, {}, {9}}});
  const u8* table = bench.config().contents[0]->data() + 3 * 32 * page_bytes;  // socket 1, block 3
  EXPECT_EQ(std::string(table, table + 4), "TBL0");
  EXPECT_EQ(table[5], 2);  // socket 1: block 9 and the extra entry

  bench.config().host.features["bad block detection"] = 1;
  std::vector<uchar> info;
  bench.Run({"Initialize", "PowerUp", "PowerDown"}, [&](StdNand& e, const std::string& op) {
    if (op == "PowerUp") info.assign(e.m_PrimaryBadBlockInfo_p, e.m_PrimaryBadBlockInfo_p + e.m_DevBlocks);
  });
  EXPECT_EQ(table_scheme().pages_analysed, 2);  // the power-up scan and the power-down rescan
  ASSERT_EQ(info.size(), 64u);
  for (int s = 0; s < 4; ++s) {
    EXPECT_EQ(table_scheme().read_back[s], want[s]) << "socket " << 4 - s;
    for (u32 b : want[s]) EXPECT_TRUE(info[b] & (1u << s)) << "socket " << 4 - s << " block " << b;
  }
}

}  // namespace
}  // namespace engine_test
