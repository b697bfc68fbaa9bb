// A VirtualHost on a fresh board, for tests of the host and of module code
// that calls the host services object. Until the FPGA model is wired in, the
// FPGA's address range holds a plain register file (FakeFpgaRegisters), so the
// host's socket-mask writes and a module's register accesses have somewhere
// to go and can be read back.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "board/board.h"
#include "host/VirtualHost.h"

namespace testsupport {

// Registers at any address of the FPGA window: each address holds a 32-bit
// value; an access of any width answers or sets its low 8, 16 or 32 bits.
class FakeFpgaRegisters : public board::BusDevice {
 public:
  std::uint32_t read(std::uint32_t addr, int width) override;
  void write(std::uint32_t addr, std::uint32_t value, int width) override;
  std::uint32_t at(std::uint32_t addr) const;
  void set(std::uint32_t addr, std::uint32_t value) { m_regs[addr] = value; }
  // The socket control register the host writes its active-socket mask to.
  std::uint16_t socket_ctrl() const;

 private:
  std::map<std::uint32_t, std::uint32_t> m_regs;
};

// A small image window (a few blocks) so host tests stay quick; the module's
// own tests use the full device (HostConfig's defaults).
host::HostConfig small_host_config(std::uint32_t blocks = 4);

// Board, register file and host, built in that order.
class HostBench {
 public:
  explicit HostBench(host::HostConfig config = small_host_config(), board::Config board_config = {});
  ~HostBench();

  host::VirtualHost& host() { return *m_host; }
  FakeFpgaRegisters& regs() { return m_regs; }

 private:
  FakeFpgaRegisters m_regs;
  std::unique_ptr<host::VirtualHost> m_host;
};

}  // namespace testsupport
