// The FPGA model's bulk page path against its cycle-by-cycle path: the same
// jobs (state machine, error-bit records, the stream, faults that fail
// sockets, bit errors within and beyond an allowance) give the same report,
// device contents, error-bit records, counters and simulated times.
#include <gtest/gtest.h>

#include <functional>

#include "e2e/e2e_support.h"
#include "fpga/fpga_model.h"
#include "nand/nand_device.h"

namespace e2e {
namespace {

struct Outcome {
  std::string report;
  std::vector<std::uint64_t> op_times;
  // Per socket: the pages of every block holding data, in order.
  std::array<std::vector<std::uint8_t>, 4> touched;
  std::array<nand::Counters, 4> counters;
  std::vector<std::uint8_t> records;
  std::uint64_t sm_runs = 0;
  std::size_t miscompares = 0;
};

Outcome RunOnPath(const vprog::Job& job, bool bulk) {
  vprog::RunOptions options;
  options.bulk_pages = bulk;
  Outcome o;
  options.inspect_devices = [&](int n, const nand::NandDevice& d) {
    std::vector<std::uint8_t> page(d.geometry().page_bytes());
    for (std::uint32_t b = 0; b < d.geometry().blocks; ++b) {
      if (!d.block_allocated(b)) continue;
      o.touched[n - 1].push_back(static_cast<std::uint8_t>(b >> 8));
      o.touched[n - 1].push_back(static_cast<std::uint8_t>(b));
      for (std::uint32_t p = 0; p < d.geometry().pages_per_block; ++p) {
        d.page_read_raw(b, p, page.data());
        o.touched[n - 1].insert(o.touched[n - 1].end(), page.begin(), page.end());
      }
    }
    o.counters[n - 1] = d.counters();
  };
  options.inspect_fpga = [&](const fpga::FpgaModel& f) {
    o.records = f.error_records();
    o.sm_runs = f.counters().sm_runs;
  };
  const vprog::RunResult r = e2e::RunVprogJob(job, options);
  o.report = vprog::report_json(r);
  o.miscompares = r.miscompares.size();
  for (const auto& op : r.operations) o.op_times.push_back(op.device_time_ns);
  o.op_times.push_back(r.device_time_ns);
  return o;
}

void ExpectSame(const nand::Counters& a, const nand::Counters& b, int n) {
  EXPECT_EQ(a.programs, b.programs) << "socket " << n;
  EXPECT_EQ(a.command_strobes, b.command_strobes) << "socket " << n;
  EXPECT_EQ(a.address_strobes, b.address_strobes) << "socket " << n;
  EXPECT_EQ(a.data_in_strobes, b.data_in_strobes) << "socket " << n;
  EXPECT_EQ(a.data_out_strobes, b.data_out_strobes) << "socket " << n;
  EXPECT_EQ(a.out_of_order, b.out_of_order) << "socket " << n;
  EXPECT_EQ(a.reads_while_busy, b.reads_while_busy) << "socket " << n;
  EXPECT_EQ(a.timing_violations, b.timing_violations) << "socket " << n;
}

struct Case {
  const char* name;
  Fpga fpga;
  bool stream;
  std::function<void(vprog::Job&)> setup;
  bool fails = false;  // the faults fail sockets (failure reports to compare)
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class BulkPath : public ::testing::TestWithParam<Case> {};

TEST_P(BulkPath, GivesWhatTheCycleByCyclePathGives) {
  const Case& c = GetParam();
  vprog::Job job = BaseJob(2, FullJob(), c.fpga);
  if (c.stream) job.image.source = vprog::ImageSource::Stream;
  Socket(job, 2).bad_blocks.push_back({1, {0, 1}, {0}, 0x00});
  if (c.setup) c.setup(job);
  const Outcome bulk = RunOnPath(job, true);
  const Outcome cycles = RunOnPath(job, false);
  EXPECT_EQ(bulk.miscompares > 0, c.fails) << bulk.report;
  EXPECT_EQ(bulk.report, cycles.report);
  EXPECT_EQ(bulk.op_times, cycles.op_times);
  EXPECT_EQ(bulk.records, cycles.records);
  EXPECT_EQ(bulk.sm_runs, cycles.sm_runs);
  for (int n = 1; n <= 4; ++n) {
    EXPECT_TRUE(bulk.touched[n - 1] == cycles.touched[n - 1]) << "socket " << n << " contents differ";
    ExpectSame(bulk.counters[n - 1], cycles.counters[n - 1], n);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, BulkPath,
    ::testing::Values(
        Case{"F110", kF110, false, {}},
        Case{"F110ProgramFailAndBitFlips", kF110, false,
             [](vprog::Job& j) {
               Socket(j, 1).faults.push_back(ProgramFail(0, 3));
               Socket(j, 3).faults.push_back(BitFlips(1, 5, 100, 2));
             },
             true},
        Case{"F116BitErrorsWithinAndBeyondTheAllowance", kF116, false,
             [](vprog::Job& j) {
               j.features["Error bits allowed per sector"] = 2;
               Socket(j, 3).faults.push_back(BitFlips(0, 2, 10, 1));
               Socket(j, 4).faults.push_back(BitFlips(1, 7, 600, 4));
             },
             true},
        Case{"F112Stream", {"F112", 0xF112, 2}, true,
             [](vprog::Job& j) { Socket(j, 4).faults.push_back(StuckBits(0, 9, 33, 0x01, 0x00)); }, true}),
    [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace e2e
