// The hardware of a virtual programmer: the controller board, the socket
// FPGA, a NAND device per populated socket and the host, wired as on the real
// programmer (the host's socket mask, pins and image stream reach the FPGA).
// run_job builds one per job; module tests build one directly.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "board/board.h"
#include "fpga/fpga_config.h"
#include "fpga/fpga_model.h"
#include "host/VirtualHost.h"
#include "job.h"
#include "nand/nand_config.h"
#include "nand/nand_device.h"

namespace vprog {

// Everything the hardware is built from. Sockets by operator number - 1
// (socket index = 4 - number); nullopt = empty.
struct ProgrammerConfig {
  board::Config board;
  fpga::FpgaConfig fpga;
  std::array<std::optional<nand::NandConfig>, 4> sockets;
  // Earlier device contents by operator number - 1 (a dump; shorter = the rest erased).
  std::array<std::optional<std::vector<u8>>, 4> contents;
  host::HostConfig host;
  bool trace = false;
};

// The configuration a job describes. From a job given up, its image and the
// sockets' earlier contents move into the configuration (no copy).
ProgrammerConfig programmer_config(const Job& job);
ProgrammerConfig programmer_config(Job&& job);

class VirtualProgrammer {
 public:
  // Resets the board and the simulated clock, builds the devices and the
  // FPGA (mapped unless the board has no FPGA chip select), then the host
  // (which writes its socket mask to the FPGA at once).
  explicit VirtualProgrammer(ProgrammerConfig config);
  ~VirtualProgrammer();

  VirtualProgrammer(const VirtualProgrammer&) = delete;
  VirtualProgrammer& operator=(const VirtualProgrammer&) = delete;

  host::VirtualHost& host() { return *m_host; }
  fpga::FpgaModel& fpga() { return m_fpga; }
  // The device in operator socket `number` (1-4), or null for an empty socket.
  nand::NandDevice* device(int number) { return m_devices.at(number - 1).get(); }
  // Tells every device that a job operation has ended ("after" faults).
  void operation_ended(const std::string& operation);

 private:
  // Comes first: the board and the clock are fresh before anything is built.
  struct BoardReset {
    explicit BoardReset(const board::Config& config);
  };

  BoardReset m_board;
  std::array<std::unique_ptr<nand::NandDevice>, 4> m_devices;
  fpga::FpgaModel m_fpga;
  bool m_mapped = false;
  bool m_powered = false;
  std::unique_ptr<host::VirtualHost> m_host;
};

}  // namespace vprog
