// Jobs on the virtual programmer for the engine's tests: a job file as JSON
// text, run in-process, with what the operator sees and each socket's device
// bytes afterwards.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/stdnand.h"
#include "runner.h"

namespace engine_test {

constexpr u32 PAGE_BYTES = 2112;
constexpr u32 PAGES = 64;

struct JobOutcome {
  vprog::RunResult result;
  // Captured blocks' bytes by operator socket number - 1, then block.
  std::array<std::map<u32, std::vector<u8>>, 4> blocks;

  const vprog::OperationRecord* op(const std::string& name) const;
  bool logged(const std::string& text) const;
  // Index of the first event-log text equal to `text` at or after `from`; -1 if none.
  int log_index(const std::string& text, int from = 0) const;
  // Page bytes of socket `number` (1-4) in a captured block; null when not captured.
  const u8* page(int number, u32 block, u32 page) const;
  // BadBlockScanNotify calls alternate BEGIN, END and none is left open.
  bool scans_paired() const;
  int scans_begun() const;
  // MisCompare records by operation.
  std::vector<host::MisCompareRecord> miscompares_of(u32 op) const;
};

// Called after each operation with the algorithm object (the engine).
using AfterOperation = std::function<void(StdNand& engine, const std::string& op)>;

// Runs `job_json` (a whole job file). `after` sees the engine after each
// operation; the blocks of `capture` are read from every socket at the end.
JobOutcome run_engine_job(const std::string& job_json, const AfterOperation& after = {},
                          const std::vector<u32>& capture = {});

// A four-socket job of Initialize, PowerUp, IDCheck and PowerDown with scheme 1;
// `sockets` and `features` are JSON object bodies (without braces) merged in.
std::string powerup_job(const std::string& sockets = R"("1": {}, "2": {}, "3": {}, "4": {})",
                        const std::string& features = "",
                        const std::string& operations = R"("Initialize", "PowerUp", "IDCheck", "PowerDown")");

}  // namespace engine_test
