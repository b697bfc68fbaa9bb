// The bus object's initialisation over every FPGA generation, its
// self-tests against injected faults, the default checks and the pin set-up.
#include <gtest/gtest.h>

#include <optional>

#include "bus_rig.h"
#include "common/checks.h"
#include "fpga/fpga_map.h"
#include "frame/LM_Phapi.h"

using busrig::BusRig;
using busrig::Options;
using fpga_map::hwreg;
using testsupport::expect_error;

namespace {

// The BRAM1 and SM_ names in fpga_map are offsets and need F added before a bus access, while
// hwreg(n) and GANG_CMP are passed to the bus as they are. Adding F to one of the latter would
// address the wrong register.
constexpr u32 F = board::FPGA_BASE;

// What a test compares of a HostError: the code and the text. The file and line of the error are
// not kept here, so a test that needs them has to ask the host's error list.
struct Expected {
  u32 code;
  std::string text;
};

// Turns the exception into a value, so that the caller can still look at the event log and the
// live buffers after a failed initialisation. An empty result means success; an exception of
// another type passes through and fails the test.
std::optional<Expected> run_initialize(BusRig& rig) {
  try {
    rig.initialize();
  } catch (const HostError& e) {
    return Expected{e.code, e.text};
  }
  return std::nullopt;
}

// ---- the generation table -----------------------------------------------------

struct GenerationCase {
  const char* name;
  u16 version;
  u8 revision;
  // Compared as a whole and in order, so an extra line fails the row too. A rejected row lists
  // what was logged before the error was raised.
  std::vector<std::string> lines;  // the event log, exactly
  // Empty when initialisation has to succeed. When it is set, the test returns after comparing the
  // error, so the flags and the allowance of that row are not looked at.
  std::optional<Expected> error;
  // The rows fill these by position, so a new flag must go in at the matching place in the rows
  // and in accel().
  bool speed_up, dut_ce, hl, records;
  u32 allowance_feature = 0;  // "Error bits allowed per sector" (0 = not in the job)
  // The value expected in m_ErrBitsAllowedPerSector after a successful start; it stays 0 when the
  // job does not carry the feature.
  u8 allowance = 0;
};

// gtest finds this by argument-dependent lookup and prints the row's name in messages instead of
// its raw bytes.
void PrintTo(const GenerationCase& c, std::ostream* os) { *os << c.name; }

const char* const ACCEL = "Using Nand accelerated FPGA (0x%X; revision %d)\n";

// Both arguments are passed on even if the format uses just the first, which printf allows. A
// result longer than 159 characters would be cut, not overrun the buffer.
std::string fmt(const char* f, unsigned a, int b = 0) {
  char buf[160];
  std::snprintf(buf, sizeof buf, f, a, b);
  return buf;
}

// Builds the row of an accepted accelerated version from its two numbers. Per-socket chip enable
// starts at revision 5, and error records belong to version 0xF116 alone: 0xF110 revision 4 gives
// dut_ce false and revision 5 true, while 0xF116 revision 2 gives dut_ce false and records true.
GenerationCase accel(const char* name, u16 v, u8 rev) {
  return {name, v, rev, {fmt("FPGA version (0x%X; revision %d)\n", v, rev), fmt(ACCEL, v, rev)}, std::nullopt,
          true, rev >= 5, false, v == 0xF116};
}

// Rows sit on both sides of the limits: version 7 is refused and 8 accepted, 0xF110 is obsolete at
// revision 2 and accepted at 3, 0xF112 is obsolete at 1 and accepted at 2. The names become gtest
// parameter names, so they must be unique and hold just letters, digits and underscores.
const GenerationCase kGenerations[] = {
    {"v7_rejected", 7, 0,
     {"FPGA version (0x7; revision 0)\n", "I expect to see a standard FPGA version 8 or higher, but this is version 0x7\n"},
     Expected{553, "wrong FPGA version"}, false, false, false, false},
    {"v8_standard", 8, 0, {"FPGA version (0x8; revision 0)\n", "Using standard FPGA (0x8)\n"}, std::nullopt,
     false, false, false, false},
    {"v0FFF_standard", 0x0FFF, 1, {"FPGA version (0xFFF; revision 1)\n", "Using standard FPGA (0xFFF)\n"},
     std::nullopt, false, false, false, false},
    {"vF000_no_line", 0xF000, 0, {"FPGA version (0xF000; revision 0)\n"}, std::nullopt, false, false, false, false},
    {"vF019_tsop", 0xF019, 0, {"FPGA version (0xF019; revision 0)\n", "Using Nandx16 TSOP FPGA (0xF019)\n"},
     std::nullopt, false, false, false, false},
    {"vF110_rev2_obsolete", 0xF110, 2,
     {"FPGA version (0xF110; revision 2)\n", "Using Nand accelerated FPGA (0xF110; revision 2)\n"},
     Expected{32, "obsolete FPGA revision 0x2"}, true, false, false, false},
    accel("vF110_rev3", 0xF110, 3),
    accel("vF110_rev4", 0xF110, 4),
    accel("vF110_rev5", 0xF110, 5),
    accel("vF110_rev6", 0xF110, 6),
    accel("vF111_rev6", 0xF111, 6),
    accel("vF116_rev2", 0xF116, 2),
    {"vF112_hl_rev1_obsolete", 0xF112, 1,
     {"FPGA version (0xF112; revision 1)\n", "Using Nand-HL FPGA (0xF112; revision 1)\n"},
     Expected{32, "obsolete FPGA revision 0x1"}, true, false, true, false},
    {"vF112_hl_rev2", 0xF112, 2,
     {"FPGA version (0xF112; revision 2)\n", "Using Nand-HL FPGA (0xF112; revision 2)\n"}, std::nullopt, true,
     false, true, false},
    [] {
      // Starts from the accepted row and changes two fields. The expected log lines stay the same
      // because the refusal comes after the version has been logged. Version 0xF110 has no error
      // records, so a request for 3 allowed bits ends in error 553.
      GenerationCase c = accel("vF110_allowance_rejected", 0xF110, 6);
      c.error = Expected{553, "!!!!!System or FPGA or 16bits can't support Error Bits for Sector, DISABLED IT!!!!!\n"};
      c.allowance_feature = 3;
      return c;
    }(),
    [] {
      // The same request on 0xF116, which does have error records, is accepted, and the 3 is read
      // back from the object.
      GenerationCase c = accel("vF116_allowance_3", 0xF116, 2);
      c.allowance_feature = 3;
      c.allowance = 3;
      return c;
    }(),
};

class Generation : public ::testing::TestWithParam<GenerationCase> {};

// The log is compared first because it has to be right for failing rows as well. Then come the
// error and, for successful rows, the capabilities.
TEST_P(Generation, LinesErrorsAndCapabilities) {
  const GenerationCase& c = GetParam();
  Options o;
  o.fpga.version = c.version;
  o.fpga.revision = c.revision;
  // A 0 leaves the key out of the job altogether, so these rows cover a missing feature and not
  // one set to zero.
  if (c.allowance_feature) o.features["Error bits allowed per sector"] = c.allowance_feature;
  BusRig rig(o);
  const auto error = run_initialize(rig);
  EXPECT_EQ(rig.host().event_log(), c.lines);
  // Has to be an ASSERT: the lines below read c.error through the pointer, which is valid only if
  // both sides agree that there is an error.
  ASSERT_EQ(error.has_value(), c.error.has_value()) << (error ? error->text : "no error");
  if (error) {
    EXPECT_EQ(error->code, c.error->code);
    EXPECT_EQ(error->text, c.error->text);
    return;
  }
  NANDHardwareAPI& api = rig.api();
  EXPECT_EQ(api.SpeedUpInstalled(), c.speed_up);
  EXPECT_EQ(api.IsDUTSpecificCESupported(), c.dut_ce);
  EXPECT_EQ(api.IsHLSupported(), c.hl);
  EXPECT_EQ(api.HasErrorRecords(), c.records);
  EXPECT_EQ(api.m_ErrBitsAllowedPerSector, c.allowance);
  // The board's one revision number lands in one of two members. For 0xF112 revision 2 the test
  // expects m_FPGARevision 0 and m_HLRevision 2; for 0xF110 revision 6 it expects 6 and 0.
  EXPECT_EQ(api.m_FPGARevision, c.hl ? 0 : c.revision);
  EXPECT_EQ(api.m_HLRevision, c.hl ? c.revision : 0);
  // A good FPGA passes both self-tests and leaves its RAMs cleared; the
  // module used one width for every register.
  EXPECT_EQ(rig.fpga().counters().width_mismatches, 0u);
  EXPECT_EQ(rig.host().live_buffers(), 0u);
  // Word 7, at byte offset 4 * 7 = 28, is a sample of the cleared RAM. Hyper-Lane boards are left
  // out, as their self-test works on the page RAM instead.
  if (c.speed_up && !c.hl) {
    EXPECT_EQ(bus_read32(F + fpga_map::BRAM1 + 4 * 7), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, Generation, ::testing::ValuesIn(kGenerations),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NandApiInit, CreatedInTheArenaAndGivenBack) {
  BusRig rig;
  rig.initialize();
  const u8* p = reinterpret_cast<const u8*>(&rig.api());
  EXPECT_GE(p, LM_Phapi::PsHeapBuff);
  EXPECT_LT(p, LM_Phapi::PsHeapBuff + LM_Phapi::ARENA_SIZE);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % alignof(NANDHardwareAPI), 0u);
  EXPECT_EQ(rig.api().m_FPGAVersion, 0xF110);
  // A second object (as after DeleteObj) starts where the first block began.
  NANDHardwareAPI* second = NANDHardwareAPI::CreateObj();
  EXPECT_EQ(second->m_FPGAVersion, 12);  // the constructor's default
  EXPECT_EQ(second->m_BusWidth, 8);
  // The address is kept as a plain pointer because the object itself must not be touched after
  // DeleteObj.
  void* start = second;
  // The arena is a stack that gives back its last block, so the second object has to go before the
  // one the rig holds.
  second->DeleteObj();
  void* again = LM_Phapi::AlignedBufGet(4);
  EXPECT_EQ(again, start);
  // Makes the rig's own object the last block again.
  LM_Phapi::AlignedBufFree(again);
}

// A missing host is answered with the return value 1 and not with an exception. The rig's host
// sees nothing, since it was never handed over.
TEST(NandApiInit, NullHostAnswers1) {
  BusRig rig;
  EXPECT_EQ(rig.api().Initialize(nullptr, true), 1);
  EXPECT_TRUE(rig.host().event_log().empty());
}

TEST(NandApiInit, SectorStructureLines) {
  Options o;
  o.fpga.version = 0xF116;
  // 0x102 has the low byte 0x02, so an allowance of 2 is expected; the 0x100 part must not show up
  // in the member.
  o.features["Error bits allowed per sector"] = 0x102;  // low byte counts
  o.features["sector structure for error bits"] = 1;
  BusRig rig(o);
  rig.initialize();
  EXPECT_EQ(rig.api().m_ErrBitsAllowedPerSector, 2);
  EXPECT_EQ(rig.api().m_ErrBSectorStructure, 1);
  // These lines go to the debug text, not to the event log, and are searched for, so other debug
  // output around them does not matter.
  const std::string dbg = busrig::debug_text();
  EXPECT_NE(dbg.find("ErrBitsAllowedPerSector = #2 \n"), std::string::npos) << dbg;
  EXPECT_NE(dbg.find("Sector Structre for Error Bits:  528B (512B of main area + 16 of spare area)\n"), std::string::npos);
}

// ---- self-tests against injected faults -------------------------------------------

struct FaultCase {
  const char* name;
  u16 version;
  // Planted in the model's options before the rig is built, so it is already there when the
  // self-tests run.
  fpga::Fault fault;
  std::string text;  // empty: the self-tests pass
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

// The mask picks the bits and the value says what they are held at: mask 0x0001 with value 0x0001
// holds bit 0 at 1, mask 0x0100 with value 0 holds bit 8 at 0. The RAM and word fields are mere
// fillers for this kind.
fpga::Fault stuck(u32 addr, u32 mask, u32 value) { return {fpga::FaultKind::StuckRegisterBits, addr, fpga::Ram::Bram1, 0, mask, value}; }
// The position is a word index within the RAM, not a byte address; the address field is a filler
// here.
fpga::Fault bad(fpga::Ram ram, u32 word, u32 mask, u32 value) { return {fpga::FaultKind::BadRamWord, 0, ram, word, mask, value}; }

// The code at the end of the text tells which register or RAM failed, and for a RAM also which
// pass found it. In hwreg(9) a fault in bit 2 is found, but one in bit 10 passes because the high
// byte is not compared.
const FaultCase kSelfTestFaults[] = {
    {"gang_compare", 0xF110, stuck(fpga_map::GANG_CMP, 0x8000, 0), "FPGARegisterTest failed - code 1"},
    {"addr_0", 0xF110, stuck(hwreg(0), 0x0001, 0x0001), "FPGARegisterTest failed - code 2"},
    {"addr_3", 0xF110, stuck(hwreg(3), 0x0100, 0), "FPGARegisterTest failed - code 5"},
    {"hwreg_7", 0xF110, stuck(hwreg(7), 0x0010, 0x0010), "FPGARegisterTest failed - code 6"},
    {"hwreg_9_low_byte", 0xF110, stuck(hwreg(9), 0x0004, 0), "FPGARegisterTest failed - code 7"},
    {"hwreg_9_high_byte_not_compared", 0xF110, stuck(hwreg(9), 0x0400, 0), ""},
    {"bram1_word", 0xF110, bad(fpga::Ram::Bram1, 5, 0x00000100, 0), "Reset to solve: BRAM failed - code 1"},
    {"bram3_word", 0xF110, bad(fpga::Ram::Bram3, 2047, 0x00010000, 0x00010000), "Reset to solve: BRAM failed - code 2"},
    // Word 0 always holds 0 in the arithmetic pass: only the patterns find it.
    {"bram1_word0", 0xF110, bad(fpga::Ram::Bram1, 0, 0x10000000, 0), "Reset to solve: BRAM failed - code 50"},
    {"address_ram", 0xF110, bad(fpga::Ram::AddressRam, 3, 0x1, 0), "Reset to solve: BRAM failed - code 51"},
    {"bram3_word0", 0xF110, bad(fpga::Ram::Bram3, 0, 0x10000000, 0), "Reset to solve: BRAM failed - code 52"},
    // Mend: the Hyper-Lane page RAM is tested over all 4,608 words through a
    // host buffer that covers them (the host's buffers are exact, ASan watches).
    {"hl_last_word", 0xF112, bad(fpga::Ram::PageRam, 4607, 0x2, 0), "Reset to solve: BRAM failed - code 2"},
    {"hl_word0", 0xF112, bad(fpga::Ram::PageRam, 0, 0x10000000, 0), "Reset to solve: BRAM failed - code 3"},
};

class SelfTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(SelfTest, FindsTheFault) {
  const FaultCase& c = GetParam();
  Options o;
  o.fpga.version = c.version;
  // The revision must be one that the generation check accepts, otherwise the run would end with
  // the obsolete-revision error before a self-test starts. For 0xF112 that means at least 2.
  o.fpga.revision = c.version == 0xF112 ? 2 : 6;
  o.fpga.faults.push_back(c.fault);
  BusRig rig(o);
  const auto error = run_initialize(rig);
  if (c.text.empty()) {
    // The streamed message is evaluated only when the expectation fails, so error is not read
    // through while it is empty.
    EXPECT_FALSE(error) << error->text;
    return;
  }
  ASSERT_TRUE(error) << "no error";
  EXPECT_EQ(error->code, 32u);
  EXPECT_EQ(error->text, c.text);
  // Expected does not carry the file, so it is taken from the host's own list of errors.
  EXPECT_EQ(rig.host().errors().back().file, "NANDAPI");
  // The registers are restored and the host's buffer given back.
  EXPECT_EQ(rig.host().live_buffers(), 0u) << "buffer kept";
}

INSTANTIATE_TEST_SUITE_P(Faults, SelfTest, ::testing::ValuesIn(kSelfTestFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// A missing buffer is told apart from a bad RAM: code 31 instead of 32. The 16384 bytes in the
// text are room for 4096 words of 32 bits.
TEST(NandApiInit, BlockRamTestWithoutAHostBuffer) {
  Options o;
  o.membuf_fail_from = 1;
  BusRig rig(o);
  const auto error = run_initialize(rig);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, 31u);
  EXPECT_EQ(error->text, "FPGATest_BRAM: no host buffer of 16384 bytes");
}

TEST(NandApiInit, RegisterTestRestoresTheRegisters) {
  BusRig rig;
  // Set before initialisation, so the values are there for the register test to overwrite and put
  // back. They differ from one another, so a value restored to the wrong register would show. The
  // access widths follow the registers: 16 bits for the first two, 32 for hwreg(9).
  bus_write16(fpga_map::GANG_CMP, 0x1357);
  bus_write16(hwreg(2), 0x2468);
  bus_write32(hwreg(9), 0x3);
  rig.initialize();
  EXPECT_EQ(bus_read16(fpga_map::GANG_CMP), 0x1357);
  EXPECT_EQ(bus_read16(hwreg(2)), 0x2468);
  EXPECT_EQ(bus_read32(hwreg(9)), 0x3u);
}

// ---- SM_Clear and SetFPGADefaults checks -------------------------------------------

struct StuckCase {
  const char* name;
  // An offset from F, unlike the fault table above, which holds complete addresses.
  u32 offset;
  // Serves as mask and as value, so the chosen bits are held at 1 and cannot be cleared.
  u32 mask;
  std::string text;
};

void PrintTo(const StuckCase& c, std::ostream* os) { *os << c.name; }

// The first four rows fail in the clearing step, each with its own text; the other six share one
// text. Bit 0x1 of SM_CTRL_REG is reported as busy, while 0x20 of the same register is reported as
// a failed reset.
const StuckCase kStuck[] = {
    {"sm_busy", fpga_map::SM_CTRL_REG, 0x1, "Clear: SM busy fail"},
    {"sm_ctrl", fpga_map::SM_CTRL_REG, 0x20, "Clear: SM reset failed"},
    {"comp_q", fpga_map::SM_COMP_Q_REG, 0x4, "Clear: Compare result reset failed"},
    {"errb", fpga_map::SM_ERRB_REG, 0x100, "Clear: BitError result reset failed"},
    {"count", fpga_map::SM_COUNT_REG, 0x300, "SetFPGADefaults: Register reset fail"},
    {"start_addr", fpga_map::SM_START_ADDR_REG, 0x1, "SetFPGADefaults: Register reset fail"},
    {"switch_0", fpga_map::SM_SWITCH_REG_0, 0xFF, "SetFPGADefaults: Register reset fail"},
    {"switch_1", fpga_map::SM_SWITCH_REG_1, 0x20000, "SetFPGADefaults: Register reset fail"},
    {"switch_2", fpga_map::SM_SWITCH_REG_2, 0x2, "SetFPGADefaults: Register reset fail"},
    {"pin_route", fpga_map::SM_PIN_ROUTE_REG, 0x400000, "SetFPGADefaults: Register reset fail"},
};

class StuckRegister : public ::testing::TestWithParam<StuckCase> {};

TEST_P(StuckRegister, SetFPGADefaultsFailsWithItsText) {
  const StuckCase& c = GetParam();
  Options o;
  o.fpga.faults.push_back(stuck(F + c.offset, c.mask, c.mask));
  BusRig rig(o);
  // Has to succeed in spite of the stuck bits: the fault may come to light only in the
  // SetFPGADefaults call below.
  rig.initialize();
  expect_error([&] { rig.api().SetFPGADefaults(); }, 32, c.text);
}

INSTANTIATE_TEST_SUITE_P(Registers, StuckRegister, ::testing::ValuesIn(kStuck),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NandApiInit, SetFPGADefaultsOnAGoodModel) {
  BusRig rig;
  rig.initialize();
  rig.init_pins();
  rig.prepare_state_machine();
  rig.api().SetFPGADefaults();
  EXPECT_EQ(bus_read32(F + fpga_map::SM_SWITCH_REG_0), 0u);
  // Revision 6 has per-socket chip enables: the external pins are off.
  EXPECT_EQ(bus_read16(hwreg(5)) & 0x4000, 0);
}

// ---- pins ------------------------------------------------------------------------------

TEST(NandApiPins, LegacySetUp) {
  BusRig rig;
  rig.initialize();
  // Shares no bit with the expected 0x3F, so the check below shows both that the old bits are
  // cleared and that the low six are set.
  bus_write32(hwreg(8), 0xC0);
  rig.init_pins();
  EXPECT_EQ(rig.api().m_CleBit, 0x10u);
  EXPECT_EQ(rig.api().m_AleBit, 0x20u);
  EXPECT_EQ(rig.api().m_SwitchWord1, 0xF0u);
  EXPECT_EQ(bus_read32(hwreg(8)), 0x3Fu);
  EXPECT_EQ(bus_read16(hwreg(26)) & 0x110, 0x110);
}

TEST(NandApiPins, LegacyWithSwappedLatchesRaises32WithoutText) {
  BusRig rig;
  rig.initialize();
  expect_error(
      [&] {
        // The arguments after PIN_CE are WE, OE, ALE and CLE. The routed table accepts ALE 0xA5
        // with CLE 0xA4 on version 8; here the two are exchanged. The legacy path answers with 32
        // and an empty text, where the routed path raises 33 and names the pin.
        rig.api().InitPins(PIN_CE, static_cast<PIN_NAME_E>(0xA6), static_cast<PIN_NAME_E>(0xA7),
                           static_cast<PIN_NAME_E>(0xA4), static_cast<PIN_NAME_E>(0xA5));
      },
      32, "");
}

struct PinCase {
  const char* name;
  u16 version;
  // In the order of InitPins' arguments after the chip enable.
  u32 we, oe, ale, cle;
  std::string text;  // empty: accepted
};

void PrintTo(const PinCase& c, std::ostream* os) { *os << c.name; }

// A refused row is expected to name one pin. ALE 0xA5 and CLE 0xA4 are good on version 8 but
// refused on 0xF110, where 0xBC and 0xBD are accepted.
const PinCase kPins[] = {
    {"standard_ok", 8, 6, 5, 0xA5, 0xA4, ""},
    {"standard_ale_C0", 8, 6, 5, 0xC0, 0xA4, "unsupported setting for ALE pin"},
    {"standard_cle_0", 8, 10, 9, 0xA5, 0x12, "unsupported setting for CLE pin"},
    {"oe_A7", 8, 6, 0xA7, 0xA5, 0xA4, "unsupported setting for OE pin"},
    {"we_A6", 8, 0xA6, 5, 0xA5, 0xA4, "unsupported setting for WE pin"},
    {"accelerated_routed", 0xF110, 0xBA, 0xBB, 0xBC, 0xBD, ""},
    {"accelerated_ale_A5", 0xF110, 6, 5, 0xA5, 0xB1, "unsupported setting for ALE pin"},
    {"accelerated_cle_A4", 0xF110, 6, 5, 0xB2, 0xA4, "unsupported setting for CLE pin"},
};

class RoutedPins : public ::testing::TestWithParam<PinCase> {};

TEST_P(RoutedPins, AcceptedOrRaised33) {
  const PinCase& c = GetParam();
  Options o;
  o.fpga.version = c.version;
  // Selects the routed path, whose errors carry code 33 and a text.
  o.legacy = false;
  BusRig rig(o);
  rig.initialize();
  try {
    rig.api().InitPins(PIN_CE, static_cast<PIN_NAME_E>(c.we), static_cast<PIN_NAME_E>(c.oe),
                       static_cast<PIN_NAME_E>(c.ale), static_cast<PIN_NAME_E>(c.cle));
    // Reached only if InitPins returned, so a row that should have been refused fails here.
    EXPECT_TRUE(c.text.empty()) << "accepted";
  } catch (const HostError& e) {
    EXPECT_EQ(e.code, 33u);
    EXPECT_EQ(e.text, c.text);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, RoutedPins, ::testing::ValuesIn(kPins),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NandApiPins, RoutedStrobesSetClockAndRouting) {
  Options o;
  o.legacy = false;
  BusRig rig(o);
  rig.initialize();
  bus_write32(hwreg(21), 0x00AB0FFF);  // oscillator code in bits 16-23
  rig.api().InitPins(PIN_CE, static_cast<PIN_NAME_E>(0xBA), static_cast<PIN_NAME_E>(0xBB),
                     static_cast<PIN_NAME_E>(0xBE), static_cast<PIN_NAME_E>(0xBD));
  // The upper half 0x00AB must survive while the lower half changes from 0x0FFF to 0x0900.
  EXPECT_EQ(bus_read32(hwreg(21)), 0x00AB0900u);  // WE after OE: (0x0800 & 0xFC00) | 0x100
  // Adds up to 0x6C000000, while the routing register below gets 0x2C400000: the two share
  // 0x2C000000, but 0x40000000 belongs to the switch word and 0x400000 to the register.
  EXPECT_EQ(rig.api().m_SwitchWord1, 0x8000000u | 0x4000000u | 0x40000000u | 0x20000000u);
  EXPECT_EQ(bus_read32(F + fpga_map::SM_PIN_ROUTE_REG), 0x400000u | 0x20000000u | 0xC000000u);
  EXPECT_EQ(rig.fpga().counters().width_mismatches, 0u);
}

TEST(NandApiPins, LegacyChipEnableOfTheActiveSocketsOnly) {
  Options o;
  o.selected = 0x5;  // sockets 0 and 2
  BusRig rig(o);
  rig.initialize();
  rig.init_pins();
  rig.api().PinSet(PIN_CE, PIN_LEVEL_HIGH);
  EXPECT_EQ(bus_read32(hwreg(4)) & 0xF, 0xFu);
  rig.api().PinSet(PIN_CE, PIN_LEVEL_LOW);
  // Sockets 0 and 2 go low and the others stay high: 0xF & ~0x5 = 0xA.
  EXPECT_EQ(bus_read32(hwreg(4)) & 0xF, 0xAu);
  EXPECT_EQ(expect_error([&] { rig.api().PinSet(PIN_CE, static_cast<PIN_LEVEL_E>(2)); }).code, 553u);
}

TEST(NandApiPins, ExternalPinsNeedPerSocketChipEnable) {
  Options o;
  // One below revision 5, the first with per-socket chip enable on this version.
  o.fpga.revision = 4;
  BusRig rig(o);
  rig.initialize();
  EXPECT_EQ(expect_error([&] { rig.api().ExtPinEnable(true); }).text,
            "assert failed: IsDUTSpecificCESupported()==true");
}

TEST(NandApiPins, ExternalPinGroups) {
  BusRig rig;  // revision 6
  rig.initialize();
  // Two bits that must outlive the enabling: 0x8008 | 0x4000 = 0xC008.
  bus_write16(hwreg(5), 0x8008);
  rig.api().ExtPinEnable(true);
  EXPECT_EQ(bus_read32(F + fpga_map::EXT_PIN_REG), 0xF0000Fu);
  EXPECT_EQ(bus_read16(hwreg(5)), 0xC008);
  rig.api().ExtPinSet(PIN_CE, PIN_LEVEL_HIGH, 0x5);
  // The socket mask 0x5 appears in bits 16 to 19; the two groups that were already set stay as
  // they are.
  EXPECT_EQ(bus_read32(F + fpga_map::EXT_PIN_REG), 0xF5000Fu);
  rig.api().ExtPinSet(static_cast<PIN_NAME_E>(0xE1), PIN_LEVEL_LOW, 0x3);
  // The second pin lives in bits 0 to 3, and going low clears the masked sockets there: 0xF & ~0x3
  // = 0xC.
  EXPECT_EQ(bus_read32(F + fpga_map::EXT_PIN_REG), 0xF5000Cu);
  EXPECT_EQ(expect_error([&] { rig.api().ExtPinSet(static_cast<PIN_NAME_E>(0xE5), PIN_LEVEL_LOW, 1); }).code, 39u);
}

}  // namespace
