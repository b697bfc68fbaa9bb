// The engine on a test device description: a virtual programmer with four
// sockets of a simulated device matching the records, and an engine built
// from those records as the load module builds its own.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/e2e_support.h"
#include "engine/HYN_H27S1G8F2CFR_Q742_BGA63.h"
#include "engine/stdnand.h"
#include "frame/lm_alg.h"
#include "job.h"
#include "ose_sim.h"
#include "programmer.h"
#include "runner.h"

namespace engine_test {

// A virtual programmer with four sockets of `device` and an engine built from
// the test records, started as the load module starts.
class TestDevice {
 public:
  TestDevice(DEVPARMS parms, StdNandParamsPins np, nand::NandConfig device,
             std::map<std::string, u32> features = {{"Bad block handling type", 1}}, NandDieInfo* dies = nullptr)
      : m_parms(parms), m_np(np), m_dies(dies) {
    vprog::Job job = vprog::parse_job(R"({"version": 1, "sockets": {"1": {}, "2": {}, "3": {}, "4": {}}, "operations": []})",
                                      std::filesystem::temp_directory_path());
    m_config = vprog::programmer_config(job);
    for (auto& s : m_config.sockets) s = device;
    // The image window spans the device, as on the programmer.
    m_config.host.image_blocks = np.DevBlocks;
    m_config.host.pages_per_block = np.PagesPerBlock;
    m_config.host.page_bytes = (np.MainSize + np.SpareSize) * parms.DataWidth / 8;
    m_config.host.features = std::move(features);
  }

  nand::NandConfig& socket(int number) { return *m_config.sockets[number - 1]; }
  // The whole configuration (host settings, earlier device contents).
  vprog::ProgrammerConfig& config() { return m_config; }
  // The hardware of the last Run (its devices stay until the next Run).
  vprog::VirtualProgrammer& hardware() { return *m_hw; }

  // Runs `ops`; `after` sees the engine after each operation.
  std::vector<vprog::OperationRecord> Run(const std::vector<std::string>& ops,
                                          const std::function<void(StdNand&, const std::string&)>& after = {}) {
    ose::sim::reset();
    m_hw = std::make_unique<vprog::VirtualProgrammer>(m_config);
    lm_alg_static_init();
    StdNand* e = StdNand::CreateObj(&m_parms, hyn_h27s1g8f2cfr::_pins, hyn_h27s1g8f2cfr::_sects, &m_np, nullptr,
                                    m_dies, 0, 0, 0, 0, 0, false);
    EXPECT_NE(e, nullptr);
    if (e == nullptr) return {};
    TwAlgorithm* alg = static_cast<FlashAlg*>(e);
    alg->ProgApiPtrSet(&m_hw->host());
    auto records = vprog::run_operations(alg, m_hw->host(), ops, vprog::JobType::Program, [&](const vprog::OperationRecord& rec) {
      m_hw->operation_ended(rec.name);
      if (after) after(*e, rec.name);
    });
    TwAlgorithm::AlgorithmDestruct(alg);
    m_hw->host().check_leaks();
    // As vprog's jobs through the end-to-end support: a host problem fails the test.
    e2e::CheckHostProblems(m_hw->host().problems(), "the test device's job", e2e::HostProblems::Fail);
    for (const auto& r : records) EXPECT_FALSE(r.error) << r.name << ": " << r.error->code << " \"" << r.error->text << "\"";
    return records;
  }

  host::VirtualHost& host() { return m_hw->host(); }
  // The raw pages (main and spare) of socket `number`'s device after the last Run.
  std::vector<u8> contents(int number) {
    const nand::Geometry& g = m_config.sockets[number - 1]->geometry;
    const std::size_t page = std::size_t(g.main_words + g.spare_words) * g.bus_width / 8;
    std::vector<u8> dump(std::size_t(g.blocks) * g.pages_per_block * page);
    for (u32 b = 0; b < g.blocks; ++b)
      for (u32 p = 0; p < g.pages_per_block; ++p)
        m_hw->device(number)->page_read_raw(b, p, dump.data() + (std::size_t(b) * g.pages_per_block + p) * page);
    return dump;
  }
  bool logged(const std::string& text) const {
    for (const auto& l : m_hw->host().event_log())
      if (l == text) return true;
    return false;
  }

 private:
  DEVPARMS m_parms;
  StdNandParamsPins m_np;
  NandDieInfo* m_dies;
  vprog::ProgrammerConfig m_config;
  std::unique_ptr<vprog::VirtualProgrammer> m_hw;
};

// 64 blocks of 32 pages of 256 + 8 16-bit words; one column and two row cycles.
struct SmallPage16 {
  DEVPARMS parms = hyn_h27s1g8f2cfr::_parms;
  StdNandParamsPins np = hyn_h27s1g8f2cfr::alg_params;
  nand::NandConfig device;
  SmallPage16() {
    parms.DataWidth = 16;
    parms.NumSectors = 64;
    parms.FlagsA = 0;
    parms.FlagsB = 0;
    parms.BBMarkConfig = 0;  // the whole first spare word
    np.DevBlocks = 64;
    np.ImgBlocks = 64;
    np.PagesPerBlock = 32;
    np.BlkBadMax = 4;
    np.MainSize = 256;
    np.SpareSize = 8;
    np.AleStyle = 0;
    device.geometry = {64, 32, 256, 8, 16, 1, 2};
  }
};

}  // namespace engine_test
