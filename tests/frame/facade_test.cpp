// The host facade: board detection and wait states, socket and mode
// registers, event-log cutting, fail records, the clock, callbacks and
// allocation tracking.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fake_host.h"
#include "frame/LM_Phapi.h"
#include "frame/lm_alg.h"
#include "ose_sim.h"

using frame_test::FakeHost;
using frame_test::hex;

namespace {

constexpr const char* FACADE_FILE = "LM_Phapi.cpp";

using frame_test::expect_error;

class Facade : public frame_test::FrameTest {
 protected:
  void register_host() { LM_Phapi::LMRegisterAPI(&host); }
  u32& reg(u32 id) { return regs.regs[fpga_map::hwreg(id)]; }
  static u32 or_addr(int cs) { return board::IMMR_BASE + board::MEMC_OR0 + 8u * static_cast<u32>(cs); }
};

// ---- board detection

struct BoardCase {
  const char* name;
  int chip_select;
  u32 wait_states;
  i32 board_type;
};

void PrintTo(const BoardCase& c, std::ostream* os) { *os << c.name; }

class BoardDetection : public Facade, public ::testing::WithParamInterface<BoardCase> {};

TEST_P(BoardDetection, RegistrationFindsTheFpgaChipSelectAndItsWaitStates) {
  const BoardCase& c = GetParam();
  start({c.chip_select, c.wait_states});
  register_host();
  EXPECT_TRUE(LM_Phapi::m_initialized);
  EXPECT_EQ(theLM_Phapi.m_BoardType, c.board_type);
  EXPECT_EQ(theLM_Phapi.m_SavedWaitStates, static_cast<i32>(c.wait_states));
}

INSTANTIATE_TEST_SUITE_P(Boards, BoardDetection,
                         ::testing::Values(BoardCase{"cs3_ws3", 3, 3, 1}, BoardCase{"cs3_ws15", 3, 15, 1},
                                           BoardCase{"cs0_ws0", 0, 0, 2}, BoardCase{"cs0_ws9", 0, 9, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Facade, BoardWithoutFpgaRaises37BeforeCallbacksAndFailStatusClear) {
  start({-1, 3});
  static int callbacks_run;
  callbacks_run = 0;
  LM_Phapi::InitCallbackSet([] { ++callbacks_run; });
  LM_Phapi::SocketFailStatusSet(AlgorithmTypes::ERASE, 0x1, 0x1234);

  const HostError e = expect_error([&] { register_host(); });
  EXPECT_EQ(e.code, 37u);
  EXPECT_EQ(e.line, 240);
  EXPECT_EQ(e.file, FACADE_FILE);
  EXPECT_EQ(e.text, "unable to determine Controller Board type");
  EXPECT_FALSE(LM_Phapi::m_initialized);
  EXPECT_EQ(callbacks_run, 0);
  EXPECT_EQ(theLM_Phapi.m_SocketFail[0].op, AlgorithmTypes::ERASE) << "fail status cleared before the error";
  EXPECT_EQ(theLM_Phapi.m_SocketFail[0].address, 0x1234u);
}

TEST_F(Facade, InitialisationReadsRegistersOnceAndClearsFailStatus) {
  LM_Phapi::SocketFailStatusSet(AlgorithmTypes::PROGRAM, 0xF, 7);
  register_host();
  const std::vector<u32> expected = {6, 5, 26, 12, 8, 21};
  EXPECT_EQ(host.reg_queries, expected);
  EXPECT_EQ(theLM_Phapi.m_pSocketCtrl.addr, fpga_map::hwreg(6));
  EXPECT_EQ(theLM_Phapi.m_pScopeReg.addr, (fpga_map::hwreg(6) & 0xFFFF0000u) | 0xC);
  EXPECT_EQ(theLM_Phapi.m_SingleSktBase, fpga_map::SINGLE_DATA);
  EXPECT_EQ(theLM_Phapi.m_GangSktBase, fpga_map::GANG_DATA);
  EXPECT_EQ(theLM_Phapi.m_GangCmpAddr, fpga_map::GANG_CMP);
  EXPECT_EQ(theLM_Phapi.m_CmpMaskAddr, fpga_map::CMP_MASK);
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    EXPECT_EQ(theLM_Phapi.m_SocketFail[s].op, AlgorithmTypes::NO_OPERATION) << "socket " << s;
    EXPECT_EQ(theLM_Phapi.m_SocketFail[s].address, 0u) << "socket " << s;
  }
  // A later registration replaces the pointer without initialising again.
  FakeHost second;
  LM_Phapi::LMRegisterAPI(&second);
  EXPECT_EQ(LM_Phapi::m_flashapi_p, &second);
  EXPECT_TRUE(second.reg_queries.empty());
  LM_Phapi::LMRegisterAPI(nullptr);
  EXPECT_EQ(LM_Phapi::m_flashapi_p, &second);
}

TEST_F(Facade, InitCallbacksRunInOrderAndAnEleventhIsRefused) {
  static std::vector<int> order;
  order.clear();
  LM_Phapi::InitCallbackSet([] { order.push_back(0); });
  LM_Phapi::InitCallbackSet(nullptr);
  LM_Phapi::InitCallbackSet([] { order.push_back(2); });
  for (int i = 3; i < 10; ++i) LM_Phapi::InitCallbackSet([] {});
  ose::sim::debug_clear();
  LM_Phapi::InitCallbackSet([] { order.push_back(10); });
  EXPECT_EQ(ose::sim::debug_text(), "LM_Phapi::InitCallbackSet: Max exceeded\n");
  ose::sim::debug_clear();
  register_host();
  EXPECT_EQ(order, (std::vector<int>{0, 2}));
  const std::string text = ose::sim::debug_text();
  EXPECT_NE(text.find("LM_Phapi: InitializeCallBack_0\nLM_Phapi: InitializeCallBack_2\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("InitializeCallBack_1\n"), std::string::npos) << "an empty entry is skipped";
}

// ---- wait states

struct WaitStateCase {
  const char* name;
  int chip_select;
  int request;          // argument of SetFPGAAccessWS
  u32 initial_ws;
  u32 expected_field;   // cycle-length field of the FPGA chip select afterwards
  u32 error_code;       // 0 = none
  u16 error_line;
};

void PrintTo(const WaitStateCase& c, std::ostream* os) { *os << c.name; }

class WaitStates : public Facade, public ::testing::WithParamInterface<WaitStateCase> {};

TEST_P(WaitStates, SetFPGAAccessWSWritesBits4To7OfTheFpgaOptionRegister) {
  const WaitStateCase& c = GetParam();
  start({c.chip_select, c.initial_ws});
  register_host();
  const u32 before = board::option_reg(c.chip_select);
  if (c.error_code) {
    const HostError e = expect_error([&] { LM_Phapi::SetFPGAAccessWS(c.request); });
    EXPECT_EQ(e.code, c.error_code);
    EXPECT_EQ(e.line, c.error_line);
    EXPECT_TRUE(host.last_error_text_null);
    EXPECT_EQ(board::option_reg(c.chip_select), before);
    return;
  }
  // Restoring follows a change to another value.
  if (c.request == -1) LM_Phapi::SetFPGAAccessWS(static_cast<int>((c.initial_ws + 1) % 16));
  LM_Phapi::SetFPGAAccessWS(c.request);
  const u32 after = board::option_reg(c.chip_select);
  EXPECT_EQ((after >> 4) & 0xF, c.expected_field) << "OR" << c.chip_select << " = " << hex(after);
  EXPECT_EQ(after & ~0xF0u, before & ~0xF0u) << "other bits kept";
  EXPECT_EQ(board::fpga_cycle_ns(), board::access_ns(c.expected_field));
}

INSTANTIATE_TEST_SUITE_P(
    Requests, WaitStates,
    ::testing::Values(WaitStateCase{"cs3_set_7", 3, 7, 3, 7, 0, 0}, WaitStateCase{"cs3_set_0", 3, 0, 3, 0, 0, 0},
                      WaitStateCase{"cs3_set_15", 3, 15, 3, 15, 0, 0},
                      WaitStateCase{"cs3_restore", 3, -1, 5, 5, 0, 0},
                      WaitStateCase{"cs0_set_2", 0, 2, 9, 2, 0, 0}, WaitStateCase{"cs0_restore", 0, -1, 9, 9, 0, 0},
                      WaitStateCase{"cs3_16", 3, 16, 3, 0, 39, 320}, WaitStateCase{"cs3_minus_2", 3, -2, 3, 0, 39, 320}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Facade, SetFPGAAccessWSPatchesTheMemoryControllerOnChipSelect3Only) {
  register_host();
  bus_write32(or_addr(3), board::option_reg(3) | 0x8000);
  ose::sim::debug_clear();
  LM_Phapi::SetFPGAAccessWS(4);
  EXPECT_EQ(board::option_reg(3) & 0x8000, 0u);
  EXPECT_EQ((board::option_reg(3) >> 4) & 0xF, 4u);
  EXPECT_EQ(ose::sim::debug_text(), "LM_Phapi::SetFPGAAccessWS: patching mem controller setup\n");

  start({0, 3});
  register_host();
  bus_write32(or_addr(0), board::option_reg(0) | 0x8000);
  ose::sim::debug_clear();
  LM_Phapi::SetFPGAAccessWS(4);
  EXPECT_NE(board::option_reg(0) & 0x8000, 0u);
  EXPECT_EQ(ose::sim::debug_text(), "");
}

TEST_F(Facade, SetFPGAAccessWSOnAnUnknownBoardChangesNothing) {
  // Without a host the facade cannot initialise: the board type stays 0 and
  // the error goes to the debug channel.
  start({-1, 3});
  LM_Phapi::SetFPGAAccessWS(3);
  EXPECT_EQ(ose::sim::debug_text(), "Error at LM_Phapi.cpp line 291: unknown Controller Board type\n");
}

TEST_F(Facade, SavedWaitStatesOutOfRangeRaise39OnRestore) {
  register_host();
  theLM_Phapi.m_SavedWaitStates = 16;
  const HostError e = expect_error([] { LM_Phapi::SetFPGAAccessWS(-1); });
  EXPECT_EQ(e.code, 39u);
  EXPECT_EQ(e.line, 298);
}

// ---- event-log cutting

struct CutCase {
  const char* name;
  std::string text;
  std::vector<std::string> posts;
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class EventLogCutting : public Facade, public ::testing::WithParamInterface<CutCase> {};

TEST_P(EventLogCutting, Post2EvtLogPostsPiecesCutAtLineBreaks) {
  register_host();
  LM_Phapi::Post2EvtLog(GetParam().text.c_str());
  EXPECT_EQ(host.event_log, GetParam().posts);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, EventLogCutting,
    ::testing::Values(CutCase{"chars85_one_post", std::string(85, 'a'), {std::string(85, 'a')}},
                      CutCase{"chars86_two_posts", std::string(86, 'b'), {std::string(85, 'b'), "b"}},
                      CutCase{"chars171_three_posts", std::string(171, 'c'),
                              {std::string(85, 'c'), std::string(85, 'c'), "c"}},
                      CutCase{"two_line_feeds", "one\n\ntwo", {"one", "two"}},
                      CutCase{"carriage_return_without_line_feed", "one\rtwo", {"one", "two"}},
                      CutCase{"carriage_return_before_line_feed_stays", "one\rtwo\nthree", {"one\rtwo", "three"}},
                      CutCase{"crlf_run_removed", "one\r\n\r\ntwo\n", {"one\r", "two"}},
                      CutCase{"leading_breaks_give_no_empty_post", "\n\nx", {"x"}},
                      CutCase{"long_line_then_short", std::string(90, 'd') + "\nend",
                              {std::string(85, 'd'), "ddddd", "end"}},
                      CutCase{"empty", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Facade, FcPrintfGoesToTheEventLogOnlyWithTheDebugFeature) {
  register_host();
  EXPECT_EQ(LM_Phapi::fc_printf("value %d\n", 42), 9);
  EXPECT_TRUE(host.event_log.empty());
  EXPECT_EQ(ose::sim::debug_text().substr(ose::sim::debug_text().size() - 9), "value 42\n");

  start({3, 3});
  host.features["Debug Messages in Eventlog"] = 1;
  register_host();
  EXPECT_EQ(LM_Phapi::fc_printf("a\nb%s", "c"), 4);
  EXPECT_EQ(host.event_log, (std::vector<std::string>{"a", "bc"}));
  // The formatted text is cut at 999 characters.
  const std::string longer(1200, 'x');
  EXPECT_EQ(LM_Phapi::fc_printf("%s", longer.c_str()), 999);
}

// ---- socket masks and mode registers

TEST_F(Facade, GangAndSingleSocketModesSetTheSocketControlFields) {
  register_host();
  reg(FlashProgAPI::HWREG_SOCKET_CTRL) = 0x00A5;
  reg(FlashProgAPI::HWREG_MODE) = 0x0200;
  LM_Phapi::SetGangSktMode(0xB);
  EXPECT_EQ(reg(FlashProgAPI::HWREG_SOCKET_CTRL), 0xB0A5u);
  EXPECT_EQ(reg(FlashProgAPI::HWREG_MODE), 0u);
  EXPECT_EQ(LM_Phapi::ActiveDUTMaskGet(), 0xB);
  EXPECT_EQ(ActiveDUTMaskGet(), 0xB);
  EXPECT_EQ(LM_Phapi::ActiveSocketMaskGet(), 0xD) << "index 0 goes to bit 3";

  struct SingleCase {
    u16 n;
    u32 ctrl;
  };
  // Bits 0-7 and 10-11 are kept; bits 8-9 take DUT n - 1 and 12-15 DUT n's bit.
  for (const SingleCase c : {SingleCase{1, 0x1CFF}, SingleCase{2, 0x2DFF}, SingleCase{3, 0x4EFF},
                             SingleCase{4, 0x8FFF}, SingleCase{0, 0x0CFF}}) {
    reg(FlashProgAPI::HWREG_SOCKET_CTRL) = 0xFFFF;
    LM_Phapi::SetSingleSktMode(c.n);
    EXPECT_EQ(reg(FlashProgAPI::HWREG_SOCKET_CTRL), c.ctrl) << "n " << c.n;
    EXPECT_EQ(reg(FlashProgAPI::HWREG_MODE) & 0x200, 0x200u);
    u16 dut = 0, socket = 0;
    EXPECT_TRUE(LM_Phapi::ActiveReadDUTGet(&dut));
    EXPECT_TRUE(LM_Phapi::ActiveReadSocketGet(&socket));
    if (c.n) {
      EXPECT_EQ(dut, c.n);
      EXPECT_EQ(socket, 5 - c.n);
    }
  }

  HostError e = expect_error([] { LM_Phapi::SetSingleSktMode(5); });
  EXPECT_EQ(e.code, 39u);
  EXPECT_EQ(e.line, 402);
  e = expect_error([] { LM_Phapi::SetGangSktMode(16); });
  EXPECT_EQ(e.code, 39u);
  EXPECT_EQ(e.line, 438);
}

TEST_F(Facade, ModeAndNandRegisterBits) {
  register_host();
  u32& skt = reg(FlashProgAPI::HWREG_SOCKET_CTRL);
  u32& mode = reg(FlashProgAPI::HWREG_MODE);
  u32& nand = reg(FlashProgAPI::HWREG_NAND_MODE);
  u32& pin = reg(FlashProgAPI::HWREG_PIN_CTRL);
  u32& clk = reg(FlashProgAPI::HWREG_CLOCK);

  LM_Phapi::EnableHWByteSwap(true);
  EXPECT_EQ(skt, 0x800u);
  // Address shift: set when the request matches the byte-swap state.
  struct ShiftCase {
    bool swap, on;
    u32 bit;
  };
  for (const ShiftCase c : {ShiftCase{true, true, 2}, ShiftCase{true, false, 0}, ShiftCase{false, false, 2},
                            ShiftCase{false, true, 0}}) {
    LM_Phapi::EnableHWByteSwap(c.swap);
    nand = c.bit ? 0 : 0x2;
    LM_Phapi::EnableAddressShift(c.on);
    EXPECT_EQ(nand, c.bit) << "swap " << c.swap << " on " << c.on;
  }
  for (const auto& [m, bits] : std::vector<std::pair<int, u32>>{{1, 0x400}, {0, 0x2}, {2, 0}, {-1, 0}}) {
    nand = 0x1406;
    LM_Phapi::Set32BitAddressShift(m);
    EXPECT_EQ(nand, 0x1004u | bits) << "mode " << m;
  }
  nand = 0;
  LM_Phapi::SetNandLegacyMode(true);
  EXPECT_EQ(nand, 0x10u);
  LM_Phapi::SetNandLegacyMode(false);
  EXPECT_EQ(nand, 0u);

  mode = 0;
  LM_Phapi::SetGNGWSBit(true);
  EXPECT_EQ(mode, 0x80u);
  LM_Phapi::SetGNGWSBit(false);
  EXPECT_EQ(mode, 0u);

  pin = 0x80000001u;
  clk = 0xFF12FF34u;
  LM_Phapi::OSC_Control_A31(true, static_cast<AlgorithmTypes::OSC_FREQ_E>(0x5A));
  EXPECT_EQ(pin, 0x1u);
  EXPECT_EQ(clk, 0xFF5AFF34u);
  EXPECT_EQ(mode, 0x1000u);
  LM_Phapi::OSC_Control_A31(false, static_cast<AlgorithmTypes::OSC_FREQ_E>(0));
  EXPECT_EQ(pin, 0x80000001u);
  EXPECT_EQ(mode, 0u);

  const u32 scope = (fpga_map::hwreg(FlashProgAPI::HWREG_SOCKET_CTRL) & 0xFFFF0000u) | 0xC;
  LM_Phapi::ScopePinSet(true);
  EXPECT_EQ(regs.regs[scope], 0x80u);
  LM_Phapi::ScopePinSet(false);
  EXPECT_EQ(regs.regs[scope], 0u);

  reg(FlashProgAPI::HWREG_FPGA_VERSION) = 0x0006F110u;
  EXPECT_EQ(LM_Phapi::FPGAVerGet(), 0xF110);
  EXPECT_EQ(SingleSktBaseAddrGet(), fpga_map::SINGLE_DATA);
  EXPECT_EQ(GangSktBaseAddrGet(), fpga_map::GANG_DATA);
  host.sys_evt = 1;
  EXPECT_EQ(LM_Phapi::SysEvtChk(), 1u);
}

// ---- fail records

TEST_F(Facade, SocketFailStatusSetChangesTheMaskedSocketsOnly) {
  register_host();
  LM_Phapi::SocketFailStatusSet(AlgorithmTypes::VERIFY, 0x5, 0x12345678ABull);
  const AlgorithmTypes::DEV_OP_E ops[] = {AlgorithmTypes::VERIFY, AlgorithmTypes::NO_OPERATION,
                                          AlgorithmTypes::VERIFY, AlgorithmTypes::NO_OPERATION};
  const u64 addrs[] = {0x12345678ABull, 0, 0x12345678ABull, 0};
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    AlgorithmTypes::DEV_OP_E op{};
    u64 addr = 1;
    LM_Phapi::SocketFailStatusGet(s, op, addr);
    EXPECT_EQ(op, ops[s]) << "socket " << s;
    EXPECT_EQ(addr, addrs[s]) << "socket " << s << " address " << hex(addr);
  }
  LM_Phapi::SocketFailStatusSet(AlgorithmTypes::ERASE, 0xF0, 9);  // no socket bits
  AlgorithmTypes::DEV_OP_E op{};
  u64 addr = 0;
  LM_Phapi::SocketFailStatusGet(1, op, addr);
  EXPECT_EQ(op, AlgorithmTypes::NO_OPERATION);

  HostError e = expect_error([&] { LM_Phapi::SocketFailStatusGet(-1, op, addr); });
  EXPECT_EQ(e.code, 32u);
  EXPECT_EQ(e.line, 880);
  EXPECT_EQ(e.text, "assert failed: nDUT>=0");
  e = expect_error([&] { LM_Phapi::SocketFailStatusGet(4, op, addr); });
  EXPECT_EQ(e.code, 32u);
  EXPECT_EQ(e.line, 881);
  EXPECT_EQ(e.text, "assert failed: nDUT<MAX_SOCKET_NUM");
}

// ---- clock

TEST_F(Facade, ClockMSCountsOnAcrossTheClockWrap) {
  // Start 1.5 ms before the 32-bit microsecond clock wraps.
  simclock::reset((0x100000000ull - 1500) * 1000);
  const u32 before = LM_Phapi::ClockMS();
  EXPECT_EQ(before, 4294965u);
  ose::delay(3);  // wraps to 1,500 us
  EXPECT_EQ(ose::clock(), 1500u);
  EXPECT_EQ(LM_Phapi::ClockMS(), 4294967u + 1u);
  ose::delay(4294967);  // one more wrap, to 1,204 us
  EXPECT_EQ(ose::clock(), 1204u);
  EXPECT_EQ(LM_Phapi::ClockMS(), 2u * 4294967u + 1u);
}

// ---- allocation tracking

TEST_F(Facade, MallocInfoTracksRecordsAndCutsFileNames) {
  int a = 0, b = 0;
  const std::string long_name(150, 'f');
  LM_Phapi::AddMallocInfo(&a, 10, "one.cpp");
  LM_Phapi::AddMallocInfo(&b, 20, long_name.c_str());
  ASSERT_EQ(LM_Phapi::nMallocInfo, 2);
  EXPECT_EQ(std::string(LM_Phapi::MallocInfo[1]->file), std::string(100, 'f'));
  LM_Phapi::RemoveMallocInfo(&a);
  LM_Phapi::RemoveMallocInfo(&a);  // absent: nothing
  ASSERT_EQ(LM_Phapi::nMallocInfo, 1);
  ose::sim::debug_clear();
  LM_Phapi::DumpMallocInfo();
  char line[64];
  std::snprintf(line, sizeof line, "MALLOC: p=0x%llX, ", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(&b)));
  EXPECT_EQ(ose::sim::debug_text(), "DumpMallocInfo:\n" + std::string(line) + std::string(100, 'f') + " line 20\n");
}

// ---- errors without a host

TEST_F(Facade, WithoutAHostErrorsGoToTheDebugChannelAndReturn) {
  LM_Phapi::ExceptionThrow(40, 12, "x.cpp", "text");
  LM_Phapi::ExceptionThrow(40, 13, "x.cpp", nullptr);
  EXPECT_EQ(ose::sim::debug_text(), "Error at x.cpp line 12: text\nError at x.cpp line 13\n");
  register_host();
  const HostError e = expect_error([] { LM_Phapi::ExcErrorMsg(32, 77, "y.cpp", "assert failed: x"); });
  EXPECT_EQ(e.code, 32u);
  EXPECT_EQ(e.line, 77);
  EXPECT_EQ(e.file, "y.cpp");
  EXPECT_EQ(e.text, "assert failed: x");
}

}  // namespace
