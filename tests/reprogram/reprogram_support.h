// Re-programming as the operator meets it: a first job programs four fresh
// sockets with different factory bad blocks, then a second job programs the
// same devices again, each socket starting from what the first job left on
// it. A scheme's row names the setting its second job uses and what the
// second job must show: the same factory bad blocks and the same device
// contents (less the bytes the scheme rewrites from job to job), or what the
// scheme does instead.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/e2e_support.h"
#include "job.h"
#include "runner.h"

namespace reprogram {

using Bytes = std::vector<std::uint8_t>;
using Features = std::map<std::string, std::uint32_t>;
// Factory bad blocks by operator socket number - 1.
using Lists = std::array<std::vector<std::uint32_t>, 4>;

// Bytes a scheme writes anew in every job (a table's version or sequence
// number): `count` bytes from `byte` of page `page` of physical block
// `block` on every socket.
struct Changing {
  std::uint32_t block;
  std::uint32_t page;
  std::uint32_t byte;
  std::uint32_t count;
  const char* why;
};

// The non-erased blocks of each socket after a job, by operator number - 1.
using Devices = std::array<std::map<std::uint32_t, Bytes>, 4>;

struct Run {
  vprog::RunResult result;
  Devices devices;
  std::string Describe() const;
  bool AllPassed() const;
  bool Logged(const std::string& line) const;
};

struct Row;
// What a row's second job shows in place of an identical re-program.
using Instead = std::function<void(const Row& row, const Run& first, const Run& second)>;

struct Row {
  const char* name;
  std::uint32_t id;
  Features features;                 // both jobs
  std::uint32_t image_blocks = 6;    // the test image
  std::vector<std::uint32_t> program;  // program set (empty: the image's blocks)
  std::uint32_t detection = 0;       // "bad block detection" of the second job (0: not set)
  Lists bad = {{{}, {3}, {5, 1021}, {2, 6, 1022}}};
  std::vector<std::uint32_t> mark_bytes = {0};  // spare bytes of each factory mark
  std::vector<Changing> changing = {};
  Instead instead = nullptr;         // null: the second job re-programs identically
  bool verify = true;                // the jobs run Verify
  // Socket 4 is a fresh device in the second job (a mixed batch).
  bool fresh_socket4 = false;
  // Edits the test image (a scheme's signature, an area the scheme reads).
  std::function<void(Bytes&)> image_edit = nullptr;
};
inline void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

// Every row the test program instantiates, so one test can hold the
// README's re-programming settings against the tables.
const std::vector<const Row*>& ListedRows();
void ListRow(const Row* row);
// The rows of a table as the instantiation takes them, listed on the way.
template <std::size_t N>
const Row (&Listed(const Row (&rows)[N]))[N] {
  for (const Row& r : rows) ListRow(&r);
  return rows;
}

// The first job of a row on fresh devices.
Run FirstJob(const Row& row);
// The second job: each socket starts from the first job's contents (socket
// 4 fresh with `fresh_socket4`), with the row's re-program setting.
Run SecondJob(const Row& row, const Run& first);
// Runs both jobs and checks the row: the first job passes on every socket;
// the second does the same, reports the same factory bad blocks and leaves
// the same contents, or does what `instead` holds.
void CheckRow(const Row& row);

// Checks that the devices of two jobs hold the same bytes, less the row's
// changing bytes; names socket, block, page and byte of the first differences.
::testing::AssertionResult SameDevices(const Row& row, const Devices& a, const Devices& b);

// What a page check does that reads marks elsewhere than spare byte 0: a
// maker's mark there alone is lost, so the sockets with factory bad blocks
// report none and fail when Erase meets them; a socket without any passes.
void FactoryMarksLost(const Row& row, const Run& first, const Run& second);

// Sockets (operator numbers) the second job failed.
std::vector<int> FailedSockets(const Run& run);

}  // namespace reprogram
