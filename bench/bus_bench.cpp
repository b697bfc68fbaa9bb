// The bus layer on the simulated platform: simulated nanoseconds per page
// programmed through CPU cycles and through the state machine (pipelined as
// the engine runs it: the next page is copied while the last one runs), and
// bus accesses per wall-clock second.
#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <vector>

#include "board/board.h"
#include "engine/NANDAPI.h"
#include "fpga/fpga_model.h"
#include "frame/LM_Phapi.h"
#include "frame/lm_alg.h"
#include "host/VirtualHost.h"
#include "nand/nand_device.h"

namespace {

// Board, FPGA, four full-size devices, host, facade and bus object.
struct Platform {
  // The FPGA model is given raw pointers to these devices. Members are destroyed in reverse order,
  // so declaring the devices first keeps them alive until the FPGA model is gone.
  std::array<std::unique_ptr<nand::NandDevice>, 4> devices;
  std::unique_ptr<fpga::FpgaModel> fpga;
  std::unique_ptr<host::VirtualHost> host;
  // Obtained from CreateObj and given back with DeleteObj in the destructor, not through a smart
  // pointer.
  NANDHardwareAPI* api = nullptr;

  // Builds from the bottom up: board and clock are reset first, then the sockets are attached, the
  // FPGA is attached to the board, and the host is registered before the API object is created.
  // Chip enable is left low, so the benchmarks can send commands at once.
  explicit Platform(u16 version = 0xF110, u8 revision = 6) {
    board::reset(board::Config{});
    simclock::reset();
    fpga::FpgaConfig fc;
    fc.version = version;
    fc.revision = revision;
    fpga = std::make_unique<fpga::FpgaModel>(fc, fpga::board_clock());
    for (int i = 0; i < 4; ++i) {
      devices[i] = std::make_unique<nand::NandDevice>(nand::NandConfig{});
      fpga->attach_socket(i, devices[i].get());
    }
    fpga::attach_to_board(*fpga);
    host::HostConfig hc;
    hc.image_blocks = 1;
    host = std::make_unique<host::VirtualHost>(hc);
    lm_alg_static_init();
    LM_Phapi::LMRegisterAPI(host.get());
    api = NANDHardwareAPI::CreateObj();
    api->Initialize(host.get(), true);
    api->InitPins(PIN_CE, static_cast<PIN_NAME_E>(0xA6), static_cast<PIN_NAME_E>(0xA7), static_cast<PIN_NAME_E>(0xA5),
                  static_cast<PIN_NAME_E>(0xA4));
    api->PinSet(PIN_CE, PIN_LEVEL_LOW);
  }
  ~Platform() {
    api->DeleteObj();
    // Runs while the model still exists; the unique_ptr frees it only after this body ends.
    board::unmap(fpga.get());
    lm_alg_static_init();
  }

  void command(u8 c) {
    api->SetCLE(true);
    bus_write16(api->m_GangData.addr, c);
    api->SetCLE(false);
  }
  // Sends two zero column cycles, then the low and high row bytes, with the same value for all
  // four sockets. Row 0x1234 goes out as 00, 00, 34, 12.
  void address(u32 row) {
    for (u32 v : {0u, 0u, row & 0xFF, row >> 8 & 0xFF}) {
      u16 values[4] = {static_cast<u16>(v), static_cast<u16>(v), static_cast<u16>(v), static_cast<u16>(v)};
      api->AddrWriteSet(values);
    }
  }
  // Expects status 0xC0: ready, not write-protected, no failure. The mask's low byte is 0x3E, with
  // zeros at just bits 7, 6 and 0.
  void status_compare() {
    bus_write16(api->m_GangCmp.addr, 0xC0);
    bus_write16(host->CmpMaskAddrGet(), static_cast<u16>(~0xC1u));
  }
  // Sends the status command once, then polls. A zero read counts as a match on the gang, so
  // status_compare must have set the expected value first. Gives up after 100,000 reads.
  bool wait_status() {
    command(0x70);
    for (int i = 0; i < 100000; ++i)
      if (bus_read16(api->m_GangData.addr) == 0) return true;
    return false;
  }
};

std::vector<u8> page_data(u32 seed) {
  std::vector<u8> v(2112);
  // The cast keeps the low byte: with seed 1, the bytes start 1, 32, 63, and byte 9 is 280 - 256 =
  // 24.
  for (std::size_t k = 0; k < v.size(); ++k) v[k] = static_cast<u8>(k * 31 + seed);
  return v;
}

void BM_CpuPageProgram(benchmark::State& state) {
  Platform p;
  p.status_compare();
  std::vector<u8> data = page_data(1);
  u32 row = 0;
  std::uint64_t sim_ns = 0, pages = 0;
  for (auto _ : state) {
    const std::uint64_t t0 = simclock::now_ns();
    p.command(0x80);
    p.address(row);
    p.api->DataWriteBuff8(data.data(), 2112);
    p.command(0x10);
    if (!p.wait_status()) state.SkipWithError("program status");
    sim_ns += simclock::now_ns() - t0;
    ++pages;
    // Wraps at 65536 because address() sends only two row bytes.
    row = (row + 1) % 65536;
  }
  state.counters["sim_ns_per_page"] = benchmark::Counter(static_cast<double>(sim_ns) / static_cast<double>(pages));
}
BENCHMARK(BM_CpuPageProgram)->Unit(benchmark::kMicrosecond);

void BM_StateMachinePageProgram(benchmark::State& state) {
  Platform p;
  p.api->SetFPGADefaults();
  NAND_API_PARMS parms{2112, 4, 8, 0, 1, 0};
  p.api->SM_InitNandParameters(&parms);
  p.api->SM_Clear();
  p.api->SM_SetSwitchMask(2, 1);
  std::vector<u8> data = page_data(2);
  u32 row = 0;
  bool toggle = false;
  std::uint64_t sim_ns = 0, pages = 0;
  for (auto _ : state) {
    const std::uint64_t t0 = simclock::now_ns();
    // The multiplication copies one row byte into all four byte lanes: row 0x1234 gives 0x34343434
    // and 0x12121212.
    u32 addr[5] = {0, 0, (row & 0xFF) * 0x01010101u, (row >> 8 & 0xFF) * 0x01010101u, 0};
    p.api->SM_SetNandAddr(addr, toggle);
    // The copy comes before the wait for the previous page, so the two overlap. It must use the
    // half the running page does not; toggle picks it and flips after each start.
    p.api->CopyData2BRAM(data.data(), toggle, 2112);
    p.status_compare();
    if (p.api->SM_ProgData_GetResult() != 0) state.SkipWithError("program result");
    p.api->SM_DataWriteBuff8(2112, toggle);
    sim_ns += simclock::now_ns() - t0;
    ++pages;
    toggle = !toggle;
    row = (row + 1) % 65536;
  }
  // Collects the last page started, which no further iteration waits for. Its wait is not in
  // sim_ns.
  p.api->SM_ProgData_GetResult();
  state.counters["sim_ns_per_page"] = benchmark::Counter(static_cast<double>(sim_ns) / static_cast<double>(pages));
}
BENCHMARK(BM_StateMachinePageProgram)->Unit(benchmark::kMicrosecond);

// Gang compare reads of a page: one gang compare write and one gang read
// (RE on four sockets) per byte.
void BM_BusAccesses(benchmark::State& state) {
  Platform p;
  std::vector<u8> data(2112, 0xFF);
  p.command(0x00);
  p.address(0);
  p.command(0x30);
  p.wait_status();
  // After the status command the device outputs status; 00h switches it back to page data.
  p.command(0x00);
  // Taken after the setup, so the item count covers the compare calls alone.
  const std::uint64_t a0 = board::access_count();
  for (auto _ : state) benchmark::DoNotOptimize(p.api->DataCompareBuff8(data.data(), 2112));
  state.SetItemsProcessed(static_cast<std::int64_t>(board::access_count() - a0));
  state.SetLabel("items = bus accesses");
}
BENCHMARK(BM_BusAccesses)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
