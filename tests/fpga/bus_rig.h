// The bus object on the whole simulated platform: a fresh board with the
// socket FPGA model and four small NAND devices, the virtual host, a fresh
// facade with the host registered (as at signal 3) and a NANDHardwareAPI in
// the arena. Small devices (8 blocks) keep the fixtures quick.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/NANDAPI.h"
#include "fpga/fpga_model.h"
#include "host/VirtualHost.h"
#include "nand/nand_device.h"

namespace busrig {

struct Options {
  fpga::FpgaConfig fpga;
  // The same device in every populated socket unless `per_socket` has one.
  nand::NandConfig nand = small_device();
  std::map<int, nand::NandConfig> per_socket;  // by socket index
  u8 populated = 0xF;                          // socket indexes with a device
  u8 selected = 0xF;                           // sockets the job enables
  std::map<std::string, u32> features;
  bool legacy = true;
  u32 membuf_fail_from = 0;  // host's MemBufGet answers null from this call on (0 = never)

  static nand::NandConfig small_device(u32 bus_width = 8);
};

class BusRig {
 public:
  explicit BusRig(Options options = {});
  ~BusRig();
  BusRig(const BusRig&) = delete;
  BusRig& operator=(const BusRig&) = delete;

  NANDHardwareAPI& api() { return *m_api; }
  host::VirtualHost& host() { return *m_host; }
  fpga::FpgaModel& fpga() { return *m_fpga; }
  nand::NandDevice& device(int index) { return *m_devices.at(index); }
  const Options& options() const { return m_options; }

  // Initialize(host, legacy); then InitPins with the device's pins
  // (CE 8, WE 0xA6, OE 0xA7, ALE 0xA5, CLE 0xA4) and CE low.
  void initialize();
  void init_pins();
  // The engine's bus parameters for the device in socket 0.
  NAND_API_PARMS parms() const;
  // SetFPGADefaults, SM_InitNandParameters, SM_Clear, routing on.
  void prepare_state_machine();

  // CPU cycles as the engine issues them.
  void command(u8 cmd);
  void address(u32 column, const std::array<u32, 4>& rows);
  // Status polls until every enabled socket is ready (bounded).
  void wait_ready();
  // Address words of the state machine for column 0 and a row per socket.
  std::array<u32, 5> sm_address(const std::array<u32, 4>& rows) const;
  void set_status_compare();  // gang compare = ready | 0x80, mask = ~0xC1

  // Compare-mask register (the algorithm object keeps it; tests set it here).
  void compare_mask(u16 mask);

 private:
  Options m_options;
  std::array<std::unique_ptr<nand::NandDevice>, 4> m_devices;
  std::unique_ptr<fpga::FpgaModel> m_fpga;
  std::unique_ptr<host::VirtualHost> m_host;
  NANDHardwareAPI* m_api = nullptr;
};

// The debug channel's text since the rig was built.
std::string debug_text();

}  // namespace busrig
