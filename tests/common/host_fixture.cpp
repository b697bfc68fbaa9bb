/*
 * Keeps FPGA register values in an address-keyed map and builds a virtual host on a reset board
 * with that map on its bus. Teardown runs in reverse, so the host goes while its registers are
 * still mapped.
 */
#include "common/host_fixture.h"

#include "fpga/fpga_map.h"

namespace testsupport {

namespace {
std::uint32_t width_mask(int width) {
  return width == 1 ? 0xFFu : width == 2 ? 0xFFFFu : 0xFFFFFFFFu;
}
}  // namespace

std::uint32_t FakeFpgaRegisters::read(std::uint32_t addr, int width) { return at(addr) & width_mask(width); }

void FakeFpgaRegisters::write(std::uint32_t addr, std::uint32_t value, int width) {
  m_regs[addr] = value & width_mask(width);
}

std::uint32_t FakeFpgaRegisters::at(std::uint32_t addr) const {
  // An address not yet written reads 0, and looking it up adds no entry.
  auto it = m_regs.find(addr);
  return it == m_regs.end() ? 0 : it->second;
}

std::uint16_t FakeFpgaRegisters::socket_ctrl() const {
  return static_cast<std::uint16_t>(at(fpga_map::hwreg(FlashProgAPI::HWREG_SOCKET_CTRL)));
}

host::HostConfig small_host_config(std::uint32_t blocks) {
  host::HostConfig c;
  c.image_blocks = blocks;
  return c;
}

HostBench::HostBench(host::HostConfig config, board::Config board_config) {
  board::reset(board_config);
  simclock::reset();
  // The registers must be on the bus before the host, which writes its socket mask to them.
  board::map(board::FPGA_BASE, board::FPGA_SIZE, &m_regs);
  m_host = std::make_unique<host::VirtualHost>(std::move(config));
}

HostBench::~HostBench() {
  m_host.reset();
  board::unmap(&m_regs);
}

}  // namespace testsupport
