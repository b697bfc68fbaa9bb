// End-to-end jobs on the virtual programmer for the job operations: a job
// built in code, run through the same runner as vprog, with each socket's
// device dump read back for byte-for-byte checks.
#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "job.h"
#include "runner.h"

namespace e2e {

using vprog::Geometry;
constexpr std::uint32_t kPageBytes = Geometry::PAGE_BYTES;
constexpr std::uint32_t kPages = Geometry::PAGES_PER_BLOCK;
constexpr std::uint64_t kBlockBytes = Geometry::BLOCK_BYTES;

// FPGA generations the paths run on.
struct Fpga {
  const char* name;
  std::uint32_t version;
  std::uint32_t revision;
};
inline void PrintTo(const Fpga& f, std::ostream* os) { *os << f.name; }
constexpr Fpga kStandardFpga{"standard", 0x0100, 0};   // CPU-driven bus only
constexpr Fpga kF110{"F110r6", 0xF110, 6};             // state machine
constexpr Fpga kF111{"F111r6", 0xF111, 6};
constexpr Fpga kF116{"F116", 0xF116, 6};               // state machine with error records

// A test image of `blocks` blocks: every main and spare byte varies with its
// position; spare byte 0 (the factory mark position) stays 0xFF.
std::vector<std::uint8_t> TestImage(std::uint32_t blocks);

// Four populated sockets, scheme 1, the image, program and erase sets
// limited to blocks [0, blocks + 1], and the given operations.
vprog::Job BaseJob(std::uint32_t imageBlocks, std::vector<std::string> operations, const Fpga& fpga = kF110);

// The whole set of operations of a production job.
std::vector<std::string> FullJob();

// Socket of operator number n (1-4).
vprog::SocketJob& Socket(vprog::Job& job, int n);

vprog::Fault ProgramFail(std::uint32_t block, std::uint32_t page);
vprog::Fault EraseFail(std::uint32_t block);
vprog::Fault BitFlips(std::uint32_t block, std::uint32_t page, std::uint32_t byte, std::uint32_t bits);
vprog::Fault StuckBits(std::uint32_t block, std::uint32_t page, std::uint32_t byte, std::uint8_t mask,
                       std::uint8_t value);

// Whether a job may leave host problems (RunResult::host_problems: leaks,
// buffers given back twice, bad arguments). Every job run through this
// support fails its test on one, unless the test provokes them on purpose and
// says so with `Provoked`.
enum class HostProblems { Fail, Provoked };

// Fails the calling test for each of a job's host problems, naming `job`,
// unless `problems` is Provoked.
void CheckHostProblems(const std::vector<std::string>& found, const std::string& job, HostProblems problems);

// vprog's runner, failing the calling test for each host problem the job
// leaves (unless `problems` is Provoked). Tests run their jobs through this,
// or through RunJob / RunJobFirstBlocks, which use it.
vprog::RunResult RunVprogJob(const vprog::Job& job, const vprog::RunOptions& options = {},
                             HostProblems problems = HostProblems::Fail);

struct JobRun {
  vprog::RunResult result;
  // The whole device of each socket by operator number - 1 (empty: socket empty).
  std::array<std::vector<std::uint8_t>, 4> dump;

  // Result of the first operation of that name (fails the test when absent
  // or when it answered nothing).
  std::uint32_t Result(const std::string& op) const;
  const vprog::OperationRecord& Op(const std::string& op) const;
  bool LogHas(const std::string& text) const;
  std::size_t LogCount(const std::string& text) const;
  std::vector<host::MisCompareRecord> MisComparesOf(std::uint32_t op) const;
  // The report's operations, event log and failure reports as text (for failure messages).
  std::string Describe() const;
};

// `keepWindow`: copy the image window into the result (Read tests).
JobRun RunJob(const vprog::Job& job, bool keepWindow = false, HostProblems problems = HostProblems::Fail);

// The same job, keeping in memory only the first `blocks` blocks of each
// device (`dump` holds just those); `programs_beyond` counts each socket's
// program attempts at blocks from `blocks` on and `erases` holds its erase
// attempts per block, so a test can show what the rest of the device holds
// without writing whole-device dumps.
struct PartRun {
  JobRun run;
  std::array<std::uint64_t, 4> programs_beyond{};
  std::array<std::vector<std::uint32_t>, 4> erases;
};
PartRun RunJobFirstBlocks(const vprog::Job& job, std::uint32_t blocks, HostProblems problems = HostProblems::Fail);

// Operator socket numbers of a mask (bit i = number 4 - i), ascending.
std::vector<int> Numbers(std::uint8_t mask);

// Checks that physical block `phys` of `dump` holds logical block `log` of
// `image` (0xFF beyond the image); names socket, block, page and byte offset.
::testing::AssertionResult BlockHolds(const std::vector<std::uint8_t>& dump, std::uint32_t phys,
                                      const std::vector<std::uint8_t>& image, std::uint32_t log, int socket);
// Checks that physical block `phys` reads all 0xFF.
::testing::AssertionResult BlockErased(const std::vector<std::uint8_t>& dump, std::uint32_t phys, int socket);
// Checks that physical block `phys` holds the factory mark of a plain bad
// block (0x00 at spare byte 0 of pages 0 and 1) and reads 0xFF elsewhere:
// nothing was written to it.
::testing::AssertionResult BlockFactoryBad(const std::vector<std::uint8_t>& dump, std::uint32_t phys, int socket);

// Byte offset in a dump or an image of `byte` of page `page` of block `block`.
inline std::uint64_t At(std::uint32_t block, std::uint32_t page, std::uint32_t byte = 0) {
  return (std::uint64_t(block) * kPages + page) * kPageBytes + byte;
}

std::string Hex(std::uint64_t v);

}  // namespace e2e
