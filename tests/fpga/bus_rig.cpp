/*
 * Builds the simulated platform and drives it with the bus cycles a test asks for. The constructor
 * wires devices to the FPGA model, the model to the board and the host's pin calls to the model,
 * then creates the API object. After that, initialize, init_pins and, for state-machine runs,
 * prepare_state_machine set up the bus before commands and addresses are sent.
 */
#include "bus_rig.h"

#include "board/board.h"
#include "fpga/fpga_map.h"
#include "frame/LM_Phapi.h"
#include "frame/lm_alg.h"
#include "ose_sim.h"

namespace busrig {

nand::NandConfig Options::small_device(u32 bus_width) {
  nand::NandConfig c;
  c.geometry.blocks = 8;
  c.geometry.bus_width = bus_width;
  // 1056 words of two bytes make a 2112-byte page.
  if (bus_width == 16) {
    c.geometry.main_words = 1024;
    c.geometry.spare_words = 32;
  }
  return c;
}

BusRig::BusRig(Options options) : m_options(std::move(options)) {
  board::reset(board::Config{});
  simclock::reset();
  ose::sim::debug_clear();
  m_fpga = std::make_unique<fpga::FpgaModel>(m_options.fpga, fpga::board_clock());
  for (int i = 0; i < 4; ++i) {
    if (!(m_options.populated >> i & 1)) continue;
    auto it = m_options.per_socket.find(i);
    m_devices[i] = std::make_unique<nand::NandDevice>(it != m_options.per_socket.end() ? it->second : m_options.nand);
    m_fpga->attach_socket(i, m_devices[i].get());
  }
  fpga::attach_to_board(*m_fpga);
  host::HostConfig hc;
  hc.image_blocks = 2;
  hc.selected_sockets = m_options.selected;
  hc.features = m_options.features;
  hc.membuf_fail_from = m_options.membuf_fail_from;
  m_host = std::make_unique<host::VirtualHost>(hc);
  m_host->set_pin_listener([this](const host::PinRecord& r) {
    if (r.call == "PinLevelSet") m_fpga->pin_level(r.args[0], r.args[1]);
    else if (r.call == "BusPinsSet") m_fpga->bus_pins(r.args[1], r.args[2], r.args[3], r.args[4]);
  });
  lm_alg_static_init();
  LM_Phapi::LMRegisterAPI(m_host.get());
  m_api = NANDHardwareAPI::CreateObj();
}

// The API object goes first, while the host and model still exist, and the board lets go of the
// model before the members are destroyed.
BusRig::~BusRig() {
  if (m_api) m_api->DeleteObj();
  board::unmap(m_fpga.get());
  lm_alg_static_init();
}

void BusRig::initialize() { m_api->Initialize(m_host.get(), m_options.legacy); }

void BusRig::init_pins() {
  m_api->InitPins(PIN_CE, static_cast<PIN_NAME_E>(0xA6), static_cast<PIN_NAME_E>(0xA7), static_cast<PIN_NAME_E>(0xA5),
                  static_cast<PIN_NAME_E>(0xA4));
  m_api->PinSet(PIN_CE, PIN_LEVEL_LOW);
}

NAND_API_PARMS BusRig::parms() const {
  const nand::Geometry& g = m_options.nand.geometry;
  NAND_API_PARMS p{};
  p.PageSize = g.page_words();
  p.NumAddrBytes = g.column_cycles + g.row_cycles;
  p.DataWidth = g.bus_width;
  p.WaitStates = 0;
  p.TwoByteReadCmd = 1;
  p.uSdelayBusyPoll = 0;
  return p;
}

void BusRig::prepare_state_machine() {
  m_api->SetFPGADefaults();
  NAND_API_PARMS p = parms();
  m_api->SM_InitNandParameters(&p);
  m_api->SM_Clear();
  m_api->SM_SetSwitchMask(2, 1);
}

void BusRig::command(u8 cmd) {
  m_api->SetCLE(true);
  bus_write16(m_api->m_GangData.addr, cmd);
  m_api->SetCLE(false);
}

// Low byte first, the same column for all sockets and a row each: with two row cycles, row 0x0141
// goes out as 0x41, then 0x01.
void BusRig::address(u32 column, const std::array<u32, 4>& rows) {
  const nand::Geometry& g = m_options.nand.geometry;
  for (u32 c = 0; c < g.column_cycles; ++c) {
    u16 v[4];
    for (int i = 0; i < 4; ++i) v[i] = static_cast<u16>(column >> (8 * c) & 0xFF);
    m_api->AddrWriteSet(v);
  }
  for (u32 c = 0; c < g.row_cycles; ++c) {
    u16 v[4];
    for (int i = 0; i < 4; ++i) v[i] = static_cast<u16>(rows[i] >> (8 * c) & 0xFF);
    m_api->AddrWriteSet(v);
  }
}

void BusRig::compare_mask(u16 mask) { bus_write16(m_host->CmpMaskAddrGet(), mask); }

// The mask leaves bit 6 compared, so a zero read means no enabled socket differs from ready. After
// 100000 reads it returns without telling the caller.
void BusRig::wait_ready() {
  bus_write16(m_api->m_GangCmp.addr, 0x40);
  compare_mask(static_cast<u16>(~0x40u));
  command(0x70);
  for (int i = 0; i < 100000 && bus_read16(m_api->m_GangData.addr) != 0; ++i) {
  }
}

void BusRig::set_status_compare() {
  // Bits 7, 6 and 0 are compared: the first two must be set, the last clear.
  bus_write16(m_api->m_GangCmp.addr, 0xC0);
  compare_mask(static_cast<u16>(~0xC1u));
}

std::array<u32, 5> BusRig::sm_address(const std::array<u32, 4>& rows) const {
  // Row byte k lands in word 2 + k, socket i in byte i: row 0x41 everywhere gives a[2] =
  // 0x41414141. Words 0 and 1 stay zero for column 0.
  std::array<u32, 5> a{};
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < 4; ++i) a[2 + k] |= (rows[i] >> (8 * k) & 0xFF) << (8 * i);
  return a;
}

std::string debug_text() { return ose::sim::debug_text(); }

}  // namespace busrig
