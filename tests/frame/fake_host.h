// A recording host services object and a register file for the frame tests:
// ExceptionThrow throws HostError as the real host does, the address queries
// answer the board map, and every register access lands in a plain table.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "FlashProgAPI.h"
#include "board/board.h"
#include "common/checks.h"
#include "fpga/fpga_map.h"
#include "frame/lm_alg.h"
#include "ose_sim.h"

namespace frame_test {

using testsupport::expect_error;
using testsupport::hex;

// Registers of any width, each at its own address.
class RegisterFile : public board::BusDevice {
 public:
  std::uint32_t read(std::uint32_t addr, int width) override { return regs[addr] & mask(width); }
  void write(std::uint32_t addr, std::uint32_t value, int width) override { regs[addr] = value & mask(width); }
  std::map<std::uint32_t, std::uint32_t> regs;

 private:
  static std::uint32_t mask(int w) { return w == 1 ? 0xFFu : w == 2 ? 0xFFFFu : 0xFFFFFFFFu; }
};

struct SupplyCall {
  int supply;
  u16 value;
  u32 settle;
  bool operator==(const SupplyCall&) const = default;
};

class FakeHost : public FlashProgAPI {
 public:
  std::vector<std::string> event_log;
  std::vector<SupplyCall> supplies;
  std::map<std::string, u32> features;
  std::vector<u32> reg_queries;
  bool last_error_text_null = false;
  u32 sys_evt = 0;

  void Supply1Set(u16 v, u32 s) override { supplies.push_back({1, v, s}); }
  void Supply2Set(u16 v, u32 s) override { supplies.push_back({2, v, s}); }
  void Supply3Set(u16 v, u32 s) override { supplies.push_back({3, v, s}); }
  void PinLevelSet(u32, u32, u32, u32) override {}
  u32 SysEvtChk() override { return sys_evt; }
  void PinModeSet(u32, u32, u32) override {}
  void DelayUs(u32 n) override { simclock::advance_ns(u64{n} * 1000); }
  void DelayMs(u32 n) override { simclock::advance_ns(u64{n} * 1000000); }
  u32 DevBaseAddrGet() override { return fpga_map::DEV_BASE; }
  u32 GangSktBaseAddrGet() override { return fpga_map::GANG_DATA; }
  u32 GangCmpAddrGet() override { return fpga_map::GANG_CMP; }
  u32 CmpMaskAddrGet() override { return fpga_map::CMP_MASK; }
  const char* JobInfoGet(u32) override { return ""; }
  bool ByteOrderGet(u32) override { return false; }
  u32 SingleSktBaseAddrGet() override { return fpga_map::SINGLE_DATA; }
  void BusPinsSet(u32, u32, u32, u32, u32) override {}
  u32 MisCompare(u32, u8, u32, u16) override { return 0; }
  bool BlockFlagGet(u32, u32) override { return true; }
  void BlockFlagSet(u32, u32, bool) override {}
  void HWOptionSet(u32) override {}
  void* MemBufGet(u32) override { return nullptr; }
  void MemBufFree(void*) override {}
  bool SFValueGet(const char* name, u32* value) override {
    auto it = features.find(name);
    if (it == features.end()) return false;
    *value = it->second;
    return true;
  }
  bool SFBufferGet(const char*, u8**) override { return false; }
  void EvtLogPost(const char* text) override { event_log.emplace_back(text); }
  bool PinValidChk(u32) override { return true; }
  [[noreturn]] void ExceptionThrow(u32 code, u16 line, const char* file, const char* text) override {
    last_error_text_null = text == nullptr;
    throw HostError{code, line, file ? file : "", text ? text : ""};
  }
  void SocketStateSet(u32, u32) override {}
  u32* CurrentOpGet() override { return &current_op; }
  u32 SocketStateGet(u16) override { return SOCKET_STATE_ENABLE; }
  u32 WorkspaceGet(void** base) override {
    *base = nullptr;
    return 0;
  }
  u32 ImageDataRead(u32, u8**, u32) override { return 0; }
  void ReadPhaseNotify(u32) override {}
  u32 HWRegAddrGet(u32 id) override {
    reg_queries.push_back(id);
    return fpga_map::hwreg(id);
  }
  void BadBlockScanNotify(u32) override {}
  void PinDriversEnable(u32) override {}
  void BlockFlagsApply() override {}
  u32 JobTypeGet() override { return 1; }
  bool MassStorageCtl(u32, u64*, u64*, u64*) override { return false; }

 private:
  u32 current_op = 3;
};

// A fresh board with a register file over the FPGA window, a cleared debug
// channel and a freshly loaded module (its static initialisers run again);
// the host is not registered yet.
class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override { start(board::Config{}); }
  void TearDown() override {
    board::reset(board::Config{});
    lm_alg_static_init();
  }
  void start(const board::Config& cfg) {
    board::reset(cfg);
    board::map(board::FPGA_BASE, board::FPGA_SIZE, &regs);
    simclock::reset();
    ose::sim::debug_clear();
    lm_alg_static_init();
  }

  RegisterFile regs;
  FakeHost host;
};

}  // namespace frame_test

// Lets gtest print a caught host error.
inline std::ostream& operator<<(std::ostream& os, const HostError& e) {
  return os << "HostError{" << e.code << ", line " << e.line << ", \"" << e.file << "\", \"" << e.text << "\"}";
}
