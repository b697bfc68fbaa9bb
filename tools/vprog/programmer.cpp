/*
 * Turns a parsed job into the configuration of the hardware models, then builds and wires those
 * models from it. The job's records are translated field by field, and the constructor consumes
 * the result: devices first, then the FPGA mapping, then the host and its listeners. Afterwards
 * control runs from the host's pin and stream events into the FPGA model and the devices. Arrays
 * are indexed by operator number - 1, while the FPGA counts sockets as 4 - number, so number 1 is
 * socket index 3.
 */
#include "programmer.h"

#include <algorithm>
#include <utility>

#include "runner.h"

namespace vprog {

namespace {

// MarkAppears leaves the switch and shares the final return, which also gives the function a value
// on every path. A new kind without its own case would come out as MarkAppears too.
nand::FaultKind device_fault(FaultKind k) {
  switch (k) {
    case FaultKind::ProgramFail: return nand::FaultKind::ProgramFail;
    case FaultKind::EraseFail: return nand::FaultKind::EraseFail;
    case FaultKind::WearOut: return nand::FaultKind::WearOut;
    case FaultKind::StuckBusy: return nand::FaultKind::StuckBusy;
    case FaultKind::WrongId: return nand::FaultKind::WrongId;
    case FaultKind::BitFlips: return nand::FaultKind::BitFlips;
    case FaultKind::StuckBits: return nand::FaultKind::StuckBits;
    case FaultKind::MarkAppears: break;
  }
  return nand::FaultKind::MarkAppears;
}

nand::NandConfig socket_config(const SocketJob& socket, std::uint32_t seed) {
  nand::NandConfig c;
  c.seed = seed;
  for (const auto& m : socket.bad_blocks) c.bad_blocks.push_back({m.block, m.pages, m.bytes, m.value});
  c.bad_block_erase = socket.bad_block_erase == BadBlockErase::ClearsMark ? nand::BadBlockErase::ClearsMark
                                                                          : nand::BadBlockErase::Fails;
  for (const auto& f : socket.faults) {
    nand::Fault x;
    x.kind = device_fault(f.kind);
    // Block 0 and page 0 are real addresses, so presence travels in its own flag; the 0 from
    // value_or means nothing while the flag is false.
    x.has_block = f.block.has_value();
    x.has_page = f.page.has_value();
    x.block = f.block.value_or(0);
    x.page = f.page.value_or(0);
    x.byte = f.byte;
    x.bits = f.bits;
    x.erases = f.erases;
    x.command = f.command;
    x.mask = f.mask;
    x.value = f.value;
    x.after = f.after;
    c.faults.push_back(x);
  }
  return c;
}

fpga::FpgaConfig fpga_config(const Job& job) {
  fpga::FpgaConfig c;
  // The job holds 32-bit numbers; the casts keep the low 16 bits of the version and the low 8 bits
  // of the revision.
  c.version = static_cast<std::uint16_t>(job.fpga.version);
  c.revision = static_cast<std::uint8_t>(job.fpga.revision);
  for (const auto& f : job.fpga.faults) {
    fpga::Fault x;
    x.address = f.address;
    x.word = f.word;
    x.mask = f.mask;
    x.value = f.value;
    switch (f.kind) {
      case FpgaFault::Kind::StuckRegisterBits: x.kind = fpga::FaultKind::StuckRegisterBits; break;
      case FpgaFault::Kind::BadRamWord: x.kind = fpga::FaultKind::BadRamWord; break;
      case FpgaFault::Kind::StuckStateMachine: x.kind = fpga::FaultKind::StuckStateMachine; break;
    }
    switch (f.ram) {
      case FpgaFault::Ram::Bram1: x.ram = fpga::Ram::Bram1; break;
      case FpgaFault::Ram::Bram3: x.ram = fpga::Ram::Bram3; break;
      case FpgaFault::Ram::AddressRam: x.ram = fpga::Ram::AddressRam; break;
      case FpgaFault::Ram::PageRam: x.ram = fpga::Ram::PageRam; break;
    }
    c.faults.push_back(x);
  }
  return c;
}

}  // namespace

ProgrammerConfig programmer_config(const Job& job) {
  ProgrammerConfig c;
  // -1 stands for a board without the FPGA. Chip select 0 is a real one, so the constructor tests
  // for >= 0 and not for non-zero.
  c.board.fpga_chip_select = job.board.fpga_chip_select.value_or(-1);
  c.board.wait_states = job.board.wait_states;
  c.fpga = fpga_config(job);
  for (int n = 1; n <= 4; ++n) {
    const SocketJob* s = job.socket(n);
    if (s == nullptr) continue;
    c.sockets[n - 1] = socket_config(*s, job.seed);
    // This copies a whole dump when called with a kept job; the overload below empties the field
    // first, so nothing large is copied here.
    c.contents[n - 1] = s->contents;
  }
  c.host = host_config(job);
  return c;
}

// Takes the large buffers out, lets the const overload translate the rest, then puts the buffers
// into the result. Only the image bytes and the contents leave the job: its sockets stay populated
// and its operations stay listed, and run_job reads both afterwards.
ProgrammerConfig programmer_config(Job&& job) {
  std::vector<u8> image = std::move(job.image.bytes);
  job.image.bytes.clear();
  std::array<std::optional<std::vector<u8>>, 4> contents;
  for (int n = 1; n <= 4; ++n)
    if (SocketJob* s = job.sockets[n - 1] ? &*job.sockets[n - 1] : nullptr) contents[n - 1] = std::exchange(s->contents, std::nullopt);
  ProgrammerConfig c = programmer_config(std::as_const(job));
  c.host.image = std::move(image);
  for (int n = 1; n <= 4; ++n)
    if (c.sockets[n - 1]) c.contents[n - 1] = std::move(contents[n - 1]);
  return c;
}

VirtualProgrammer::BoardReset::BoardReset(const board::Config& config) {
  board::reset(config);
  simclock::reset();
}

// The configuration is taken by value so that each dump can be released as soon as its device has
// loaded it.
VirtualProgrammer::VirtualProgrammer(ProgrammerConfig config)
    : m_board(config.board), m_fpga(config.fpga, fpga::board_clock()) {
  // The devices keep the pages they hold alike once.
  std::shared_ptr<nand::PagePool> pool;
  for (int n = 1; n <= 4; ++n) {
    if (!config.sockets[n - 1]) continue;
    auto& dev = m_devices[n - 1];
    // The pool takes its page size from the first populated socket. socket_config leaves the
    // geometry at its default, so one size fits all devices of a job.
    if (!pool) pool = std::make_shared<nand::PagePool>(config.sockets[n - 1]->geometry.page_bytes());
    dev = std::make_unique<nand::NandDevice>(*config.sockets[n - 1], pool);
    if (auto& earlier = config.contents[n - 1]) {
      // A dump of the whole device loads as it is; a shorter one is padded
      // with 0xFF. Either goes once loaded (the device keeps its pages).
      if (earlier->size() != dev->dump_size()) earlier->resize(dev->dump_size(), 0xFF);
      dev->load(earlier->data(), earlier->size());
      earlier.reset();
    }
    m_fpga.attach_socket(4 - n, dev.get());
  }
  m_fpga.set_trace(config.trace);
  // A board without the FPGA's chip select decodes nothing at its addresses.
  if (config.board.fpga_chip_select >= 0) {
    fpga::attach_to_board(m_fpga);
    // Remembered for the destructor, which must unmap only what was mapped here.
    m_mapped = true;
  }
  m_host = std::make_unique<host::VirtualHost>(std::move(config.host));
  // The host's pins reach the FPGA; supply 1 switched on again power-cycles
  // the devices.
  m_host->set_pin_listener([this](const host::PinRecord& r) {
    if (r.call == "PinLevelSet") {
      m_fpga.pin_level(r.args[0], r.args[1]);
    } else if (r.call == "BusPinsSet") {
      m_fpga.bus_pins(r.args[1], r.args[2], r.args[3], r.args[4]);
    } else if (r.call == "Supply1Set") {
      const bool on = r.args[0] != 0;
      // Only the step from off to on cycles the devices; a repeated "on" does nothing. m_powered
      // starts false, so the first switch-on cycles them as well.
      if (on && !m_powered)
        for (auto& d : m_devices)
          if (d) d->power_cycle();
      m_powered = on;
    }
  });
  m_fpga.set_stream_source(m_host.get());
  m_host->set_stream_listener([this](u64 position) { m_fpga.stream_positioned(position); });
}

VirtualProgrammer::~VirtualProgrammer() {
  // The host goes first, while the FPGA and the devices its listeners reach through `this` still
  // exist. The unmapping then has to happen here, before the member m_fpga is destroyed, or the
  // board would keep a mapping to a dead model.
  m_host.reset();
  if (m_mapped) board::unmap(&m_fpga);
}

void VirtualProgrammer::operation_ended(const std::string& operation) {
  for (auto& d : m_devices)
    if (d) d->operation_ended(operation);
}

}  // namespace vprog
