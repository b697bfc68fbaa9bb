// A virtual programmer with the module's engine for the stream-path tests:
// a job's hardware (board, Hyper-Lane FPGA, four devices, host) built from a
// job record, the engine built and started as the load module starts it, and
// its operations called one by one, so tests can also call PV_HL directly
// with windows of their own.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/HYN_H27S1G8F2CFR_Q742_BGA63.h"
#include "engine/stdnand.h"
#include "frame/lm_alg.h"
#include "job.h"
#include "ose_sim.h"
#include "programmer.h"
#include "runner.h"

namespace hl_test {

using vprog::Geometry;
constexpr u32 kPageBytes = Geometry::PAGE_BYTES;
constexpr u32 kPages = Geometry::PAGES_PER_BLOCK;
constexpr u64 kBlockBytes = Geometry::BLOCK_BYTES;

inline std::string Hex(u64 v) {
  char b[24];
  std::snprintf(b, sizeof b, "0x%llX", static_cast<unsigned long long>(v));
  return b;
}

// Every main and spare byte varies with its position; spare byte 0 (the
// factory mark) stays 0xFF.
inline std::vector<u8> TestImage(u32 blocks) {
  std::vector<u8> img(blocks * kBlockBytes);
  for (u64 i = 0; i < img.size(); ++i) {
    const u64 page = i / kPageBytes;
    const u32 byte = static_cast<u32>(i % kPageBytes);
    img[i] = static_cast<u8>(byte * 5 + page * 17 + (byte >> 8) + 3);
    if (byte == Geometry::MAIN_BYTES) img[i] = 0xFF;
  }
  return img;
}

// A program job of `blocks` image blocks (program and erase sets: those
// blocks) with scheme 1 on four sockets.
inline vprog::Job StreamJob(u32 blocks, bool stream = true, u32 version = 0xF112, u32 revision = 2) {
  vprog::Job job;
  for (auto& s : job.sockets) s = vprog::SocketJob{};
  job.fpga.version = version;
  job.fpga.revision = revision;
  job.features["Bad block handling type"] = 1;
  job.image.bytes = TestImage(blocks);
  job.image.source = stream ? vprog::ImageSource::Stream : vprog::ImageSource::Window;
  job.program_blocks.all = false;
  job.erase_blocks.all = false;
  for (u32 b = 0; b < blocks; ++b) {
    job.program_blocks.blocks.push_back(b);
    job.erase_blocks.blocks.push_back(b);
  }
  return job;
}

class Bench {
 public:
  explicit Bench(vprog::Job job) : m_job(std::move(job)) {}
  ~Bench() { Stop(); }
  Bench(const Bench&) = delete;
  Bench& operator=(const Bench&) = delete;

  // Builds the hardware (`tweak` may change its configuration first) and the
  // engine, and registers the host with it.
  void Start(const std::function<void(vprog::ProgrammerConfig&)>& tweak = {}) {
    ose::sim::reset();
    ose::sim::debug_clear();
    vprog::ProgrammerConfig config = vprog::programmer_config(m_job);
    if (tweak) tweak(config);
    m_hw = std::make_unique<vprog::VirtualProgrammer>(std::move(config));
    lm_alg_static_init();
    m_alg = AlgoCreate();
    ASSERT_NE(m_alg, nullptr);
    m_engine = dynamic_cast<StdNand*>(m_alg);
    m_alg->ProgApiPtrSet(&m_hw->host());
  }

  void Stop() {
    if (m_alg != nullptr) TwAlgorithm::AlgorithmDestruct(m_alg);
    m_alg = nullptr;
    m_engine = nullptr;
    m_hw.reset();
  }

  // Runs job operations as the host calls them; each must not raise.
  std::vector<vprog::OperationRecord> Run(const std::vector<std::string>& ops) {
    auto records = vprog::run_operations(m_alg, m_hw->host(), ops, m_job.job_type,
                                         [&](const vprog::OperationRecord& rec) { m_hw->operation_ended(rec.name); });
    for (const auto& r : records)
      EXPECT_FALSE(r.error) << r.name << " raised " << r.error->code << " \"" << r.error->text << "\"";
    return records;
  }
  u32 Result(const std::vector<std::string>& ops) {
    auto r = Run(ops);
    return r.empty() || !r.back().result ? 0xDEAD : *r.back().result;
  }

  // Calls `fn` inside operation `name` (the host's current operation) and
  // answers its result, or the error it raised as "code text".
  template <class Fn>
  std::string Call(const std::string& name, Fn fn, u32* result = nullptr) {
    host().begin_operation(name, vprog::current_op_code(name, m_job.job_type));
    try {
      const u32 r = fn(*m_engine);
      if (result != nullptr) *result = r;
      return "";
    } catch (const HostError& e) {
      return std::to_string(e.code) + " " + e.text;
    }
  }

  StdNand& engine() { return *m_engine; }
  host::VirtualHost& host() { return m_hw->host(); }
  fpga::FpgaModel& fpga() { return m_hw->fpga(); }
  nand::NandDevice& device(int number) { return *m_hw->device(number); }
  vprog::Job& job() { return m_job; }

  bool Logged(const std::string& text) const {
    for (const auto& l : m_hw->host().event_log())
      if (l == text) return true;
    return false;
  }
  static bool Debugged(const std::string& text) { return ose::sim::debug_text().find(text) != std::string::npos; }
  static std::size_t DebugCount(const std::string& text) {
    const std::string d = ose::sim::debug_text();
    std::size_t n = 0;
    for (std::size_t at = d.find(text); at != std::string::npos; at = d.find(text, at + 1)) ++n;
    return n;
  }

  // A page of operator socket `number` as stored.
  std::vector<u8> Page(int number, u32 block, u32 page) {
    std::vector<u8> out(kPageBytes);
    device(number).page_read_raw(block, page, out.data());
    return out;
  }

 private:
  vprog::Job m_job;
  std::unique_ptr<vprog::VirtualProgrammer> m_hw;
  TwAlgorithm* m_alg = nullptr;
  StdNand* m_engine = nullptr;
};

// Checks that block `block` of operator socket `number` holds `expected`
// (kBlockBytes from `at`); names socket, block, page, byte and both values.
inline ::testing::AssertionResult BlockHolds(Bench& bench, int number, u32 block, const std::vector<u8>& expected,
                                             u64 at) {
  for (u32 p = 0; p < kPages; ++p) {
    const std::vector<u8> page = bench.Page(number, block, p);
    for (u32 k = 0; k < kPageBytes; ++k) {
      const u64 o = at + u64{p} * kPageBytes + k;
      const u8 want = o < expected.size() ? expected[o] : 0xFF;
      if (page[k] != want)
        return ::testing::AssertionFailure() << "socket " << number << " block " << block << " page " << p
                                             << " byte " << Hex(k) << ": expected " << Hex(want) << ", got "
                                             << Hex(page[k]);
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace hl_test
