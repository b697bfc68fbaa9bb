/*
 * Runs a JSON job in-process on the virtual programmer and keeps what the tests look at
 * afterwards. run_engine_job parses the text, passes the engine to the caller's function after an
 * operation, copies the captured blocks out of the devices and stores the run's result. The
 * JobOutcome methods then search those stored copies, so they need a finished run. powerup_job
 * builds job text for run_engine_job.
 */
#include "engine/engine_job.h"

#include <filesystem>

#include "common/e2e_support.h"
#include "job.h"
#include "nand/nand_device.h"

namespace engine_test {

const vprog::OperationRecord* JobOutcome::op(const std::string& name) const {
  for (const auto& r : result.operations)
    if (r.name == name) return &r;
  return nullptr;
}

bool JobOutcome::logged(const std::string& text) const { return log_index(text) >= 0; }

// The whole text must match, trailing newline included; a part of a line is not found.
int JobOutcome::log_index(const std::string& text, int from) const {
  for (std::size_t i = static_cast<std::size_t>(from); i < result.event_log.size(); ++i)
    if (result.event_log[i] == text) return static_cast<int>(i);
  return -1;
}

const u8* JobOutcome::page(int number, u32 block, u32 p) const {
  const auto& socket = blocks[number - 1];
  auto it = socket.find(block);
  if (it == socket.end() || p >= PAGES) return nullptr;
  return it->second.data() + std::size_t(p) * PAGE_BYTES;
}

bool JobOutcome::scans_paired() const {
  // The argument expected next flips between 0 and 1. Calls 0, 1, 0 leave it at 1 and give false;
  // no calls at all give true.
  u32 expect = 0;
  for (const auto& p : result.pin_log) {
    if (p.call != "BadBlockScanNotify") continue;
    if (p.args.empty() || p.args[0] != expect) return false;
    expect ^= 1;
  }
  return expect == 0;
}

int JobOutcome::scans_begun() const {
  int n = 0;
  for (const auto& p : result.pin_log) n += p.call == "BadBlockScanNotify" && !p.args.empty() && p.args[0] == 0;
  return n;
}

std::vector<host::MisCompareRecord> JobOutcome::miscompares_of(u32 op) const {
  std::vector<host::MisCompareRecord> out;
  for (const auto& m : result.miscompares)
    if (m.op == op) out.push_back(m);
  return out;
}

JobOutcome run_engine_job(const std::string& job_json, const AfterOperation& after,
                          const std::vector<u32>& capture) {
  vprog::Job job = vprog::parse_job(job_json, std::filesystem::temp_directory_path());
  vprog::RunOptions options;
  if (after) {
    options.after_operation = [&](TwAlgorithm* alg, const std::string& op) {
      // An algorithm object that is not a StdNand is passed over without calling `after`.
      if (StdNand* e = dynamic_cast<StdNand*>(alg)) after(*e, op);
    };
  }
  JobOutcome out;
  options.inspect_devices = [&](int number, const nand::NandDevice& dev) {
    for (u32 b : capture) {
      std::vector<u8>& bytes = out.blocks[number - 1][b];
      // One block is 64 * 2112 = 135,168 bytes, pages back to back, which is the layout page()
      // indexes.
      bytes.resize(std::size_t(PAGES) * PAGE_BYTES);
      for (u32 p = 0; p < PAGES; ++p) dev.page_read_raw(b, p, bytes.data() + std::size_t(p) * PAGE_BYTES);
    }
  };
  out.result = e2e::RunVprogJob(job, options);
  return out;
}

std::string powerup_job(const std::string& sockets, const std::string& features, const std::string& operations) {
  return R"({"version": 1, "sockets": {)" + sockets + R"(}, "features": {"Bad block handling type": 1)" +
         (features.empty() ? "" : ", " + features) + R"(}, "operations": [)" + operations + "]}";
}

}  // namespace engine_test
