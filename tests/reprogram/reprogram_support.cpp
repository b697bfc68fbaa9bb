#include "reprogram/reprogram_support.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "common/e2e_support.h"
#include "nand/nand_device.h"

namespace reprogram {

using e2e::Hex;
using e2e::kBlockBytes;
using e2e::kPageBytes;
using e2e::kPages;

namespace {

constexpr std::uint32_t kDeviceBlocks = vprog::Geometry::BLOCKS;

std::vector<std::string> Operations(const Row& row) {
  std::vector<std::string> ops = {"Initialize", "PowerUp", "Erase", "Program", "Verify", "PowerDown"};
  if (!row.verify) ops.erase(ops.begin() + 4);
  return ops;
}

vprog::Job JobOf(const Row& row) {
  vprog::Job job;
  for (int n = 1; n <= 4; ++n) {
    vprog::SocketJob s;
    for (std::uint32_t b : row.bad[n - 1]) s.bad_blocks.push_back({b, {0, 1}, row.mark_bytes, 0x00});
    job.sockets[n - 1] = s;
  }
  job.fpga.version = e2e::kF110.version;
  job.fpga.revision = e2e::kF110.revision;
  job.features = row.features;
  job.features["Bad block handling type"] = row.id;
  job.image.bytes = e2e::TestImage(row.image_blocks);
  if (row.image_edit) row.image_edit(job.image.bytes);
  job.program_blocks.all = false;
  job.program_blocks.blocks = row.program;
  if (row.program.empty())
    for (std::uint32_t b = 0; b < row.image_blocks; ++b) job.program_blocks.blocks.push_back(b);
  // The whole device is erased: a re-program must clear the tables the
  // scheme left anywhere on it.
  job.erase_blocks.all = true;
  job.job_type = vprog::JobType::Program;
  job.operations = Operations(row);
  return job;
}

Run RunOf(const vprog::Job& job) {
  Run run;
  vprog::RunOptions options;
  // Only the blocks that hold something are kept (a whole device is 132 MiB).
  options.inspect_devices = [&](int n, const nand::NandDevice& dev) {
    Bytes block(kBlockBytes);
    for (std::uint32_t b = 0; b < kDeviceBlocks; ++b) {
      if (!dev.block_allocated(b)) continue;
      for (std::uint32_t p = 0; p < kPages; ++p) dev.page_read_raw(b, p, block.data() + std::uint64_t(p) * kPageBytes);
      if (std::all_of(block.begin(), block.end(), [](std::uint8_t v) { return v == 0xFF; })) continue;
      run.devices[n - 1][b] = block;
    }
  };
  run.result = e2e::RunVprogJob(job, options);
  return run;
}

// A device dump of the kept blocks, erased elsewhere, up to the last of them.
Bytes ContentsOf(const std::map<std::uint32_t, Bytes>& blocks) {
  if (blocks.empty()) return {};
  Bytes dump((std::uint64_t(blocks.rbegin()->first) + 1) * kBlockBytes, 0xFF);
  for (const auto& [b, bytes] : blocks) std::copy(bytes.begin(), bytes.end(), dump.begin() + b * kBlockBytes);
  return dump;
}

bool IsChanging(const Row& row, std::uint32_t block, std::uint32_t page, std::uint32_t byte) {
  for (const Changing& c : row.changing)
    if (c.block == block && c.page == page && byte >= c.byte && byte < c.byte + c.count) return true;
  return false;
}

}  // namespace

namespace {
std::vector<const Row*>& listed() {
  static std::vector<const Row*> rows;
  return rows;
}
}  // namespace

const std::vector<const Row*>& ListedRows() { return listed(); }
void ListRow(const Row* row) {
  if (std::find(listed().begin(), listed().end(), row) == listed().end()) listed().push_back(row);
}

std::string Run::Describe() const {
  std::ostringstream out;
  for (const auto& op : result.operations) {
    out << op.name << (op.passed ? " passed" : " FAILED");
    if (op.result) out << " (" << *op.result << ")";
    if (op.error) out << " error " << op.error->code << " \"" << op.error->text << "\"";
    out << "\n";
  }
  for (int n = 1; n <= 4; ++n) {
    out << "socket " << n << ": bad";
    for (std::uint32_t b : result.sockets[n - 1].bad_blocks) out << ' ' << b;
    out << (result.sockets[n - 1].state == vprog::SocketState::Passed ? ", passed\n" : ", not passed\n");
  }
  for (const auto& m : result.miscompares)
    out << "miscompare op " << m.op << " mask " << Hex(m.mask) << " address " << Hex(m.address) << " expected "
        << Hex(m.expected) << "\n";
  for (const auto& e : result.module_errors) out << "module: " << e << "\n";
  for (const auto& p : result.host_problems) out << "host problem: " << p << "\n";
  std::size_t shown = 0;
  for (const auto& line : result.event_log) {
    if (++shown > 60) {
      out << "log: ...\n";
      break;
    }
    out << "log: " << line << (line.empty() || line.back() != '\n' ? "\n" : "");
  }
  return out.str();
}

bool Run::AllPassed() const {
  for (const auto& op : result.operations)
    if (!op.passed) return false;
  for (const auto& s : result.sockets)
    if (s.state != vprog::SocketState::Passed) return false;
  return result.miscompares.empty() && result.module_errors.empty();
}

bool Run::Logged(const std::string& line) const {
  return std::find(result.event_log.begin(), result.event_log.end(), line) != result.event_log.end();
}

std::vector<int> FailedSockets(const Run& run) {
  std::vector<int> out;
  for (int n = 1; n <= 4; ++n)
    if (run.result.sockets[n - 1].state == vprog::SocketState::Failed) out.push_back(n);
  return out;
}

Run FirstJob(const Row& row) { return RunOf(JobOf(row)); }

Run SecondJob(const Row& row, const Run& first) {
  vprog::Job job = JobOf(row);
  if (row.detection != 0) job.features["bad block detection"] = row.detection;
  for (int n = 1; n <= 4; ++n) {
    if (row.fresh_socket4 && n == 4) continue;
    job.sockets[n - 1]->contents = ContentsOf(first.devices[n - 1]);
  }
  return RunOf(job);
}

::testing::AssertionResult SameDevices(const Row& row, const Devices& a, const Devices& b) {
  static const Bytes erased(kBlockBytes, 0xFF);
  std::string diffs;
  int count = 0;
  for (int n = 1; n <= 4; ++n) {
    std::map<std::uint32_t, const Bytes*> blocks;
    for (const auto& [blk, bytes] : a[n - 1]) blocks[blk] = &bytes;
    for (const auto& [blk, bytes] : b[n - 1]) blocks[blk] = &bytes;
    for (const auto& entry : blocks) {
      const std::uint32_t blk = entry.first;
      const auto ia = a[n - 1].find(blk);
      const auto ib = b[n - 1].find(blk);
      const Bytes& x = ia != a[n - 1].end() ? ia->second : erased;
      const Bytes& y = ib != b[n - 1].end() ? ib->second : erased;
      for (std::uint64_t i = 0; i < kBlockBytes; ++i) {
        if (x[i] == y[i]) continue;
        const auto page = static_cast<std::uint32_t>(i / kPageBytes);
        const auto byte = static_cast<std::uint32_t>(i % kPageBytes);
        if (IsChanging(row, blk, page, byte)) continue;
        if (++count <= 8)
          diffs += "\n  socket " + std::to_string(n) + " block " + std::to_string(blk) + " page " +
                   std::to_string(page) + " byte " + std::to_string(byte) + ": first job " + Hex(x[i]) +
                   ", second job " + Hex(y[i]);
      }
    }
  }
  if (count == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << count << " bytes differ:" << diffs;
}

void FactoryMarksLost(const Row& row, const Run&, const Run& second) {
  std::vector<int> failed;
  for (int n = 1; n <= 4; ++n) {
    EXPECT_TRUE(second.result.sockets[n - 1].bad_blocks.empty()) << "socket " << n << "\n" << second.Describe();
    if (!row.bad[n - 1].empty()) failed.push_back(n);
  }
  EXPECT_EQ(FailedSockets(second), failed);
  for (const auto& m : second.result.miscompares) EXPECT_EQ(m.op, 2u) << "the erase fails them";
  EXPECT_EQ(second.result.miscompares.size(), failed.size());
}

void CheckRow(const Row& row) {
  const Run first = FirstJob(row);
  ASSERT_TRUE(first.AllPassed()) << "first job\n" << first.Describe();
  for (int n = 1; n <= 4; ++n) {
    std::vector<std::uint32_t> want = row.bad[n - 1];
    std::sort(want.begin(), want.end());
    EXPECT_EQ(first.result.sockets[n - 1].bad_blocks, want) << "first job, socket " << n;
  }
  const Run second = SecondJob(row, first);
  if (row.instead) {
    row.instead(row, first, second);
    return;
  }
  EXPECT_TRUE(second.AllPassed()) << "second job\n" << second.Describe();
  EXPECT_TRUE(second.result.host_problems.empty()) << second.Describe();
  for (int n = 1; n <= 4; ++n)
    EXPECT_EQ(second.result.sockets[n - 1].bad_blocks, first.result.sockets[n - 1].bad_blocks)
        << "socket " << n << ": the factory bad blocks of the first job, none invented, none lost";
  EXPECT_TRUE(SameDevices(row, first.devices, second.devices));
}

}  // namespace reprogram
