// The socket FPGA model at its bus: gang cycles, comparison, per-socket
// values, chip enables, widths, the state machine on its own clock, faults and
// the stream controller. The module's bus layer is tested in nandapi_*_test.
#include <gtest/gtest.h>

#include <memory>

#include "fpga/fpga_map.h"
#include "fpga/fpga_model.h"
#include "nand/nand_device.h"

using namespace fpga;
using fpga_map::hwreg;

namespace {

// Offsets such as BRAM1 and SM_CTRL_REG are added to this base; hwreg(), GANG_DATA, GANG_CMP and
// CMP_MASK are used as full addresses.
constexpr std::uint32_t F = board::FPGA_BASE;

// The bare model with four devices and a clock that moves when a test assigns `now`. The model
// reads that clock through a lambda holding this Rig's address, so a Rig must stay where it was
// built.
struct Rig {
  std::uint64_t now = 1'000'000;
  std::vector<std::unique_ptr<nand::NandDevice>> devices;
  // Declared after the devices so that it is destroyed before them; the model holds raw pointers
  // to them.
  std::unique_ptr<FpgaModel> fpga;

  explicit Rig(FpgaConfig cfg = {}, nand::NandConfig ncfg = small()) {
    fpga = std::make_unique<FpgaModel>(cfg, [this] { return now; });
    for (int i = 0; i < SOCKETS; ++i) {
      devices.push_back(std::make_unique<nand::NandDevice>(ncfg));
      fpga->attach_socket(i, devices.back().get());
    }
    // Socket index i is enabled by bit 12 + i, so 0xB000 leaves out index 2 and 0xC000 keeps
    // indexes 2 and 3.
    w16(hwreg(6), 0xF000);  // all four sockets enabled
    fpga->set_trace(true);
  }
  static nand::NandConfig small() {
    nand::NandConfig c;
    c.geometry.blocks = 8;
    return c;
  }
  std::uint32_t r16(std::uint32_t a) { return fpga->read(a, 2); }
  std::uint32_t r32(std::uint32_t a) { return fpga->read(a, 4); }
  void w16(std::uint32_t a, std::uint32_t v) { fpga->write(a, v, 2); }
  void w32(std::uint32_t a, std::uint32_t v) { fpga->write(a, v, 4); }
  // Bit 0x10 of hwreg(4) turns the gang write into a command cycle. Reading the register back
  // first keeps its other bits, such as the chip enables a test has set there, and clearing the
  // bit afterwards lets later writes go out as data.
  void cmd(std::uint8_t c) {
    w32(hwreg(4), r32(hwreg(4)) | 0x10);
    w16(fpga_map::GANG_DATA, c);
    w32(hwreg(4), r32(hwreg(4)) & ~0x10u);
  }
  // Sends one address cycle with a different byte for each socket. The bytes wait in hwreg(0) to
  // hwreg(3), and hwreg(7) at 0xFFFF puts them on the bus in place of the gang value, so the 0
  // written to GANG_DATA just makes the strobe. hwreg(7) has to return to 0, or later data writes
  // would send the per-socket bytes again.
  void addr_per_socket(const std::array<std::uint8_t, 4>& v) {
    for (int i = 0; i < 4; ++i) w16(hwreg(i), v[i]);
    w16(hwreg(7), 0xFFFF);
    w32(hwreg(4), r32(hwreg(4)) | 0x20);
    w16(fpga_map::GANG_DATA, 0);
    w32(hwreg(4), r32(hwreg(4)) & ~0x20u);
    w16(hwreg(7), 0);
  }
};

}  // namespace

TEST(FpgaModel, VersionRegisterShowsVersionAndRevision) {
  FpgaConfig c;
  c.version = 0xF116;
  c.revision = 2;
  Rig rig(c);
  // The revision sits in the top byte and the version in the low half: 2 and 0xF116 read as
  // 0x0200F116.
  EXPECT_EQ(rig.r32(hwreg(12)), 0x0200F116u);
  rig.w32(hwreg(12), 0);  // read-only
  EXPECT_EQ(rig.r32(hwreg(12)), 0x0200F116u);
}

TEST(FpgaModel, GangCyclesReachEnabledSocketsWithTheirOwnAddress) {
  Rig rig;
  rig.w16(hwreg(6), 0xB000);  // socket 2 disabled
  rig.cmd(0x80);
  rig.addr_per_socket({0x00, 0x00, 0x00, 0x00});
  rig.addr_per_socket({0x00, 0x00, 0x00, 0x00});
  // The third cycle differs per socket, so each trace must show 0x40 + i there: index 3 gets 0x43.
  rig.addr_per_socket({0x40, 0x41, 0x42, 0x43});
  rig.addr_per_socket({0x01, 0x01, 0x01, 0x01});
  for (std::uint8_t b : {0x11, 0x22}) rig.w16(fpga_map::GANG_DATA, b);
  for (int i : {0, 1, 3}) {
    const Trace expected = {Step::command(0x80),
                            Step::address({0x00, 0x00, static_cast<std::uint8_t>(0x40 + i), 0x01}),
                            Step::data_out({0x11, 0x22})};
    EXPECT_EQ(rig.fpga->trace(i), expected) << "socket " << i << ": " << to_string(rig.fpga->trace(i));
  }
  EXPECT_TRUE(rig.fpga->trace(2).empty()) << to_string(rig.fpga->trace(2));
}

TEST(FpgaModel, GangReadAnswersMismatchesOutsideTheCompareMask) {
  Rig rig;
  // Socket 1 reports another device code.
  nand::NandConfig other = Rig::small();
  other.device_id = 0xA3;
  nand::NandDevice odd(other);
  rig.fpga->attach_socket(1, &odd);
  rig.cmd(0x90);
  rig.addr_per_socket({0, 0, 0, 0});
  rig.w16(fpga_map::GANG_CMP, 0xAD);
  // A gang read returns one mismatch bit per socket and steps the devices to their next ID byte.
  // The maker byte 0xAD agrees everywhere, giving 0; the device byte differs on index 1, giving 1
  // << 1 = 0x2.
  EXPECT_EQ(rig.r16(fpga_map::GANG_DATA), 0u);
  rig.w16(fpga_map::GANG_CMP, 0xA1);
  EXPECT_EQ(rig.r16(fpga_map::GANG_DATA), 0x2u);
  // hwreg(13 + i) keeps the byte socket i delivered in the last read, here 0xA1 for index 0 and
  // 0xA3 for index 1.
  EXPECT_EQ(rig.r16(hwreg(14)), 0xA3u);  // HWREG_DUT_DATA_2: socket 1's byte
  EXPECT_EQ(rig.r16(hwreg(13)), 0xA1u);
  // Bits 1 (0xA1 ^ 0xA3 = 0x02) under the compare mask are not compared.
  rig.cmd(0x90);
  rig.addr_per_socket({0, 0, 0, 0});
  // Steps past the maker byte, so that the masked read below compares the device byte.
  rig.r16(fpga_map::GANG_DATA);
  rig.w16(fpga_map::CMP_MASK, 0x02);
  EXPECT_EQ(rig.r16(fpga_map::GANG_DATA), 0u);
}

TEST(FpgaModel, PerSocketCompareValues) {
  Rig rig;
  rig.cmd(0x90);
  rig.addr_per_socket({0, 0, 0, 0});
  for (int i = 0; i < 4; ++i) rig.w16(hwreg(i), i == 3 ? 0xAE : 0xAD);
  rig.w16(hwreg(26), 0x8);
  // Bit 3 stands for index 3, whose register holds 0xAE while its device answers 0xAD; the other
  // three registers hold the byte their devices answer.
  EXPECT_EQ(rig.r16(fpga_map::GANG_DATA), 0x8u);
}

TEST(FpgaModel, LegacyChipEnablesAndDataPinDrive) {
  Rig rig;
  // With this value the low bits of hwreg(4) are the chip enables, one per socket and high meaning
  // off. cmd() preserves them while it toggles the command bit.
  rig.w16(hwreg(26), 0x110);
  rig.w32(hwreg(4), 0x5);  // CE high on sockets 0 and 2
  rig.cmd(0xFF);
  EXPECT_TRUE(rig.fpga->trace(0).empty());
  EXPECT_EQ(rig.fpga->trace(1).size(), 1u);
  EXPECT_TRUE(rig.fpga->trace(2).empty());
  rig.w32(hwreg(8), 0x40);  // data pins driven: no strobe
  rig.w16(fpga_map::GANG_DATA, 0xFFFF);
  // The count is still 1 from the earlier 0xFF command, so the write reached no device.
  EXPECT_EQ(rig.fpga->trace(1).size(), 1u);
}

TEST(FpgaModel, HostChipEnablePinOutsideLegacyMode) {
  Rig rig;
  rig.fpga->pin_level(8, 1);
  rig.cmd(0xFF);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(rig.fpga->trace(i).empty());
  rig.fpga->pin_level(8, 0);
  rig.cmd(0xFF);
  // One step and not two: the command sent while the pin was high left nothing in the trace.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(rig.fpga->trace(i).size(), 1u);
}

TEST(FpgaModel, WidthMismatchesAreCounted) {
  Rig rig;
  rig.r16(hwreg(5));   // HWREG_MODE: 16 bit
  rig.r32(hwreg(21));  // HWREG_CLOCK: 32 bit
  EXPECT_EQ(rig.fpga->counters().width_mismatches, 0u);
  rig.r32(hwreg(5));
  // Reads and writes count alike: a 32-bit read of a 16-bit register and a 16-bit write to a
  // 32-bit one make the total 2.
  rig.fpga->write(hwreg(21), 0x800, 2);
  EXPECT_EQ(rig.fpga->counters().width_mismatches, 2u);
  EXPECT_EQ(rig.fpga->width_mismatch_log().at(hwreg(5)), 1u);
  EXPECT_EQ(rig.fpga->width_mismatch_log().at(hwreg(21)), 1u);
}

TEST(FpgaModel, StuckRegisterBitAndBadRamWord) {
  FpgaConfig c;
  // The last two values are the affected bits and the level they are held at: bit 0x0100 stuck at
  // one makes a written 0 read back as 0x100. In the RAM fault below, the top bit of word 5 is
  // held at zero.
  c.faults.push_back({FaultKind::StuckRegisterBits, hwreg(7), Ram::Bram1, 0, 0x0100, 0x0100});
  c.faults.push_back({FaultKind::BadRamWord, 0, Ram::Bram3, 5, 0x80000000, 0});
  Rig rig(c);
  rig.w16(hwreg(7), 0);
  EXPECT_EQ(rig.r16(hwreg(7)), 0x100u);
  // Word 5 is at byte offset 5 * 4 = 20.
  rig.w32(F + fpga_map::BRAM3 + 20, 0xFFFFFFFF);
  EXPECT_EQ(rig.r32(F + fpga_map::BRAM3 + 20), 0x7FFFFFFFu);
  std::uint8_t block[8];
  rig.fpga->read_block(F + fpga_map::BRAM3 + 16, block, 8);
  // The block starts at offset 16, so the faulty word begins at byte 4. Its top byte comes first,
  // which is where the cleared bit shows: 0xFF becomes 0x7F.
  EXPECT_EQ(block[4], 0x7F);
}

TEST(FpgaModel, RamsAreBigEndianAndExistPerGeneration) {
  Rig rig;
  rig.w32(F + fpga_map::BRAM1, 0x11223344);
  EXPECT_EQ(rig.fpga->read(F + fpga_map::BRAM1, 1), 0x11u);
  EXPECT_EQ(rig.fpga->read(F + fpga_map::BRAM1 + 2, 2), 0x3344u);
  FpgaConfig old;
  old.revision = 3;
  Rig r3(old);
  r3.w32(F + fpga_map::BRAM3, 1);  // no block RAM 3 below revision 4
  EXPECT_EQ(r3.r32(F + fpga_map::BRAM3), 0u);
  // The write and the read each count once, and neither reaches a RAM.
  EXPECT_EQ(r3.fpga->counters().unmapped_accesses, 2u);
  FpgaConfig hl;
  hl.version = 0xF112;
  hl.revision = 2;
  Rig h(hl);
  h.w32(F + fpga_map::HL_BRAM + 0x2400, 0xCAFEF00D);  // second half of the page RAM
  // The same RAM answers at two addresses: what was written through the register window is read
  // back through HL_PAGE_RAM at the same offset.
  EXPECT_EQ(h.r32(board::HL_PAGE_RAM + 0x2400), 0xCAFEF00Du);
}

TEST(FpgaModel, StateMachineProgramRunCompletesOnTheClock) {
  Rig rig;
  // Page buffer: 4 bytes; address set 1: 4 cycles, row 0x0041 for all.
  rig.w32(F + fpga_map::BRAM1, 0xDEADBEEF);
  // Word k holds address cycle k, with one byte per socket. The third cycle, 0x41, is the low row
  // byte, and row 0x41 = 1 * 64 + 1 is block 1, page 1, where the bytes are checked below.
  const std::uint32_t addr[4] = {0, 0, 0x41414141, 0};
  for (int k = 0; k < 4; ++k) rig.w32(F + fpga_map::SM_ADDR_RAM + 4 * k, addr[k]);
  rig.w32(F + fpga_map::SM_COUNT_REG, 4 | 0x10 | 0x300);
  rig.w32(F + fpga_map::SM_START_ADDR_REG, 4);
  rig.w32(F + fpga_map::SM_SWITCH_REG_0, 0xFF);
  // The status compare covers bits 7, 6 and 0: the first two must be set and the last clear.
  rig.w16(fpga_map::GANG_CMP, 0xC0);
  rig.w16(fpga_map::CMP_MASK, static_cast<std::uint16_t>(~0xC1u));
  rig.w32(F + fpga_map::SM_CTRL_REG, 0x100);
  // The low byte of the control register reads 1 during a run and 0 once the clock has reached
  // sm_run_end(). Nothing else advances the time, so without the jump below the run would stay
  // busy.
  EXPECT_EQ(rig.r32(F + fpga_map::SM_CTRL_REG) & 0xFF, 1u);
  ASSERT_GT(rig.fpga->sm_run_end(), rig.now);
  rig.now = rig.fpga->sm_run_end();
  EXPECT_EQ(rig.r32(F + fpga_map::SM_CTRL_REG) & 0xFF, 0u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(rig.devices[i]->byte_at(1, 1, 0), 0xDE) << "socket " << i;
    EXPECT_EQ(rig.devices[i]->byte_at(1, 1, 3), 0xEF) << "socket " << i;
  }
  // The first 46 characters end right after the data step; what follows in the trace is not
  // compared.
  EXPECT_EQ(to_string(rig.fpga->trace(0)).substr(0, 46), "CMD 0x80 / ADDR 4 cyc 00 00 41 00 / DATA_OUT 4");
}

// A program run of 4 data words: 10 WE strobes (0x80, 4 address cycles, 4
// data, 0x10) one state-machine cycle apart. The default 40 MHz clock at 0
// wait states gives 50 ns, within the device's 45 ns tWC; a 48 MHz clock
// (41.7 ns) breaks it on every strobe after the first, unless SM_COUNT_REG
// adds a wait state (62.5 ns).
TEST(FpgaModel, StateMachineCycleTakesTheWaitStatesAndTheDeviceChecksIt) {
  struct Case {
    const char* name;
    std::uint64_t clock_ns;
    std::uint32_t wait_states;
    std::uint64_t we_violations;
  };
  // Each strobe takes 2 + wait_states clocks, in whole nanoseconds here: 2 * 25 = 50, 2 * 21 = 42
  // and 3 * 21 = 63. Only 42 is below 45, and ten strobes have nine gaps between them, hence 9.
  for (const Case& c : {Case{"40 MHz", 25, 0, 0}, Case{"48 MHz", 21, 0, 9}, Case{"48 MHz + 1 wait state", 21, 1, 0}}) {
    SCOPED_TRACE(c.name);
    FpgaConfig cfg;
    cfg.sm_clock_ns = c.clock_ns;
    Rig rig(cfg);
    const std::uint32_t addr[4] = {0, 0, 0x41414141, 0};
    for (int k = 0; k < 4; ++k) rig.w32(F + fpga_map::SM_ADDR_RAM + 4 * k, addr[k]);
    // Wait states go in from bit 12 upwards; the lower bits are those of the plain program run
    // above.
    rig.w32(F + fpga_map::SM_COUNT_REG, 4 | 0x10 | 0x300 | c.wait_states << 12);
    rig.w32(F + fpga_map::SM_START_ADDR_REG, 4);
    rig.w32(F + fpga_map::SM_SWITCH_REG_0, 0xFF);
    rig.w16(fpga_map::GANG_CMP, 0xC0);
    rig.w16(fpga_map::CMP_MASK, static_cast<std::uint16_t>(~0xC1u));
    const std::uint64_t start = rig.now;
    rig.w32(F + fpga_map::SM_CTRL_REG, 0x100);
    const nand::Timing t{};
    // Ten WE cycles, tPROG, then the status command and its read.
    EXPECT_EQ(rig.fpga->sm_run_end(), start + 10 * c.clock_ns * (2 + c.wait_states) + t.tPROG_ns +
                                          2 * c.clock_ns * (2 + c.wait_states));
    for (int i = 0; i < 4; ++i) {
      const nand::Counters& n = rig.devices[i]->counters();
      EXPECT_EQ(n.we_cycle_violations, c.we_violations) << "socket " << i;
      EXPECT_EQ(n.re_cycle_violations, 0u) << "socket " << i;
      EXPECT_EQ(n.timing_violations, c.we_violations) << "socket " << i;
    }
  }
}

// A state machine set to another bus width than the device in the socket (a
// bench whose description and device disagree): the whole-page path must
// give what the cycle-by-cycle path gives, never stepping the page buffer by
// the device's width.
TEST(FpgaModel, RunOfAnotherWidthThanTheDeviceMatchesTheCyclePath) {
  struct Case {
    const char* name;
    std::uint32_t run_width;  // SM_COUNT_REG bits 8-10
    std::uint32_t device_bus;
  };
  struct Outcome {
    std::vector<std::uint8_t> page;
    std::uint32_t comp_q, errb;
    std::uint64_t program_end, compare_end;
  };
  constexpr std::uint32_t kWords = 16;
  // Programs one page and compares it against a changed buffer, with whole-page transfers switched
  // on or off by `bulk`. Everything else is equal in both calls, so a difference in the outcome
  // comes from the path taken.
  auto run = [&](const Case& c, bool bulk) {
    FpgaConfig cfg;
    cfg.bulk_pages = bulk;
    nand::NandConfig dev = Rig::small();
    dev.geometry.bus_width = c.device_bus;
    if (c.device_bus == 16) {
      dev.geometry.main_words = 1024;
      dev.geometry.spare_words = 32;
    }
    Rig rig(cfg, dev);
    rig.fpga->set_trace(false);
    // Each word gets a different multiple, so data stepped at the wrong width ends up visibly
    // misplaced. The last product wraps at 32 bits, which unsigned arithmetic defines.
    for (std::uint32_t k = 0; k < kWords; ++k) rig.w32(F + fpga_map::BRAM1 + 4 * k, 0x11223344u * (k + 1));
    const std::uint32_t addr[4] = {0, 0, 0x41414141, 0};
    for (int k = 0; k < 4; ++k) rig.w32(F + fpga_map::SM_ADDR_RAM + 4 * k, addr[k]);
    rig.w32(F + fpga_map::SM_COUNT_REG, 4 | 0x10 | c.run_width);
    rig.w32(F + fpga_map::SM_START_ADDR_REG, kWords);
    rig.w32(F + fpga_map::SM_SWITCH_REG_0, 0xFFFF);
    rig.w16(fpga_map::GANG_CMP, 0xC0);
    rig.w16(fpga_map::CMP_MASK, static_cast<std::uint16_t>(~0xC1u));
    Outcome o;
    rig.w32(F + fpga_map::SM_CTRL_REG, 0x100);
    o.program_end = rig.fpga->sm_run_end();
    // The program run has to be over on the clock before the compare run starts.
    rig.now = o.program_end;
    // Compare what was programmed against a buffer with one changed byte.
    rig.w32(F + fpga_map::BRAM1, 0x11223345u);
    rig.w32(F + fpga_map::SM_CTRL_REG, 0x200);
    o.compare_end = rig.fpga->sm_run_end();
    rig.now = o.compare_end;
    o.comp_q = rig.r32(F + fpga_map::SM_COMP_Q_REG);
    o.errb = rig.r32(F + fpga_map::SM_ERRB_REG);
    o.page.resize(rig.devices[0]->geometry().page_bytes());
    // Row 0x41 again selects block 1, page 1.
    rig.devices[0]->page_read_raw(1, 1, o.page.data());
    return o;
  };
  for (const Case& c : {Case{"8-bit run, 16-bit device", 0x300, 16}, Case{"16-bit run, 8-bit device", 0x400, 8}}) {
    SCOPED_TRACE(c.name);
    const Outcome cycles = run(c, false);
    const Outcome bulk = run(c, true);
    // Without this check two paths that both missed the change would agree and pass.
    EXPECT_NE(cycles.comp_q, 0u) << "the compare run found the changed byte";
    for (std::size_t k = 0; k < cycles.page.size(); ++k)
      ASSERT_EQ(bulk.page[k], cycles.page[k]) << "block 1 page 1 byte " << k;
    EXPECT_EQ(bulk.comp_q, cycles.comp_q);
    EXPECT_EQ(bulk.errb, cycles.errb);
    EXPECT_EQ(bulk.program_end, cycles.program_end);
    EXPECT_EQ(bulk.compare_end, cycles.compare_end);
  }
}

TEST(FpgaModel, StreamLoadFillsTheRing) {
  struct Counting : StreamSource {
    std::uint32_t stream_read(std::uint64_t pos, std::uint8_t* dst, std::uint32_t n) override {
      // Each byte is the low eight bits of its stream position, so a byte in the ring tells where
      // it came from: position 0x101 gives 0x01.
      for (std::uint32_t i = 0; i < n; ++i) dst[i] = static_cast<std::uint8_t>(pos + i);
      return n;
    }
  } src;
  FpgaConfig hl;
  hl.version = 0xF112;
  hl.revision = 2;
  Rig rig(hl);
  rig.fpga->set_stream_source(&src);
  rig.fpga->stream_positioned(0x100);
  EXPECT_EQ(rig.fpga->read(board::HL_PAGE_RAM + 1, 1), 0x01u);
  // Bit 0x400 is still set although the data can already be read; the load ends on the clock, and
  // 10 ms later the whole 0x3C00 field is zero.
  EXPECT_NE(rig.r32(fpga_map::HL_STREAM_CTRL_REG) & 0x400, 0u);
  rig.now += 10'000'000;
  EXPECT_EQ(rig.r32(fpga_map::HL_STREAM_CTRL_REG) & 0x3C00, 0u);
  // The register takes the ring offset doubled. Starting 0x100 bytes before the end puts the first
  // part of the sector at 0x4700 and continues at offset 0.
  rig.w32(F + fpga_map::HL_BRAM_ADDR_REG, 0x4700 * 2);
  rig.w32(fpga_map::HL_STREAM_CTRL_REG, 0x800000 | 0x20000);  // one sector, wrapping
  // 0x4700 + 0x100 = the ring's end: the rest wraps to 0.
  EXPECT_EQ(rig.fpga->read(board::HL_PAGE_RAM + 0x4700, 1), 0x00u);  // stream byte 0x2100
  EXPECT_EQ(rig.fpga->read(board::HL_PAGE_RAM + 0x0000, 1), 0x00u);  // stream byte 0x2200
  EXPECT_EQ(rig.fpga->read(board::HL_PAGE_RAM + 0x0001, 1), 0x01u);
}

TEST(FpgaModel, SingleSocketReadTakesTheSelectedOrFirstEnabledSocket) {
  Rig rig;
  nand::NandConfig other = Rig::small();
  other.maker_id = 0x2C;
  nand::NandDevice odd(other);
  rig.fpga->attach_socket(2, &odd);
  rig.w16(hwreg(6), 0xC000);  // sockets 2 and 3 enabled, gang mode
  rig.cmd(0x90);
  rig.addr_per_socket({0, 0, 0, 0});
  // Index 2 is the lowest enabled socket, so its changed maker code 0x2C is what the read returns.
  EXPECT_EQ(rig.r16(fpga_map::SINGLE_DATA), 0x2Cu);
  // Index 3 is enabled too and may have taken the command and address, but it must not have been
  // strobed for a read.
  EXPECT_TRUE(rig.fpga->trace(3).empty() || rig.fpga->trace(3).back().kind != StepKind::DataIn);
  rig.w16(hwreg(5), 0x200);   // single-socket mode, DUT 4 (index 3)
  rig.w16(hwreg(6), 0x8300);
  rig.cmd(0x90);
  rig.addr_per_socket({0, 0, 0, 0});
  EXPECT_EQ(rig.r16(fpga_map::SINGLE_DATA), 0xADu);
  // hwreg(16) is 13 + 3, the register that keeps index 3's last byte.
  EXPECT_EQ(rig.r16(hwreg(16)), 0xADu);
}

TEST(FpgaModel, FaultsMustNameWhatTheGenerationHas) {
  // The constructor checks the fault list against the version and revision, so building the model
  // is the whole test; the clock is never advanced.
  auto make = [](std::uint16_t version, std::uint8_t revision, Fault f) {
    FpgaConfig c;
    c.version = version;
    c.revision = revision;
    c.faults.push_back(f);
    return FpgaModel(c, [] { return std::uint64_t{0}; });
  };
  const Fault bram3{FaultKind::BadRamWord, 0, Ram::Bram3, 0, 1, 0};
  // The same fault is refused at revision 3 and accepted at revision 4, so it is the generation
  // that decides and not the fault itself.
  EXPECT_THROW(make(0xF110, 3, bram3), std::invalid_argument);  // no block RAM 3 below revision 4
  EXPECT_NO_THROW(make(0xF110, 4, bram3));
  // Word index 2048 lies outside block RAM 1.
  EXPECT_THROW(make(0xF110, 6, {FaultKind::BadRamWord, 0, Ram::Bram1, 2048, 1, 0}), std::invalid_argument);
  EXPECT_THROW(make(0x0008, 0, {FaultKind::StuckRegisterBits, F + fpga_map::SM_CTRL_REG, Ram::Bram1, 0, 1, 1}),
               std::invalid_argument);
  // An address inside the FPGA's range is not enough: it must belong to a register, as the one
  // looked up by name below does.
  EXPECT_THROW(make(0xF110, 6, {FaultKind::StuckRegisterBits, F + 0x7FC, Ram::Bram1, 0, 1, 1}), std::invalid_argument);
  EXPECT_NO_THROW(make(0xF110, 6, {FaultKind::StuckRegisterBits, register_address("SM_ERRB_REG"), Ram::Bram1, 0, 1, 1}));
}
