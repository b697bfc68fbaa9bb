// The bus object's cycles, comparisons, state-machine runs, results, error
// records and Hyper-Lane operations on the simulated FPGA and devices.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "board/board.h"
#include "bus_rig.h"
#include "fpga/fpga_map.h"
#include "frame/LM_Phapi.h"

using busrig::BusRig;
using busrig::Options;
using fpga::Step;
using fpga_map::hwreg;

namespace {

// Base added to fpga_map offsets such as SM_CTRL_REG and HL_BRAM. The HL_STREAM_CTRL_REG and
// HL_CRC_COUNT_REG constants are passed to the bus functions as they are, without it.
constexpr u32 F = board::FPGA_BASE;

// Turns a HostError into "code text" so that a test can check both with one string comparison, for
// example "32 unsupported data width". Any other exception type passes through and fails the test.
std::string raised(const std::function<void()>& f) {
  try {
    f();
  } catch (const HostError& e) {
    return std::to_string(e.code) + " " + e.text;
  }
  return "no error";
}

// Repeatable test data: the same seed gives the same bytes. The arithmetic relies on unsigned
// 32-bit wrap-around, and each byte is taken from bits 16 to 23 of the running value.
std::vector<u8> page_pattern(u32 bytes, u32 seed) {
  std::vector<u8> v(bytes);
  u32 x = seed * 2654435761u + 1;
  for (auto& b : v) {
    x = x * 1103515245u + 12345u;
    b = static_cast<u8>(x >> 16);
  }
  return v;
}

// A whole page (main + spare) into every device's storage, as a fixture.
void store_page(BusRig& rig, u32 block, u32 page, const std::vector<u8>& data) {
  // The raw write reads a full page from the pointer, so data must hold at least page_bytes()
  // bytes.
  for (int i = 0; i < 4; ++i) rig.device(i).page_write_raw(block, page, data.data());
}

// The CPU read set-up of a large-page device: 0x00, address, 0x30, ready, 0x00.
void cpu_read(BusRig& rig, const std::array<u32, 4>& rows) {
  rig.command(0x00);
  rig.address(0, rows);
  rig.command(0x30);
  rig.wait_ready();
  // Waiting for ready leaves the device in status output after command 0x70; this last 0x00
  // returns it to page data, so that the next data cycles read the page from its first byte.
  rig.command(0x00);
}

// Returns an empty string for identical pages, otherwise the position and both values of the first
// difference. Callers compare the result with "", so a failing test prints that position. The
// expected vector must cover the whole page.
std::string page_diff(const nand::NandDevice& dev, u32 block, u32 page, const std::vector<u8>& expected) {
  std::vector<u8> got(dev.geometry().page_bytes());
  dev.page_read_raw(block, page, got.data());
  for (std::size_t k = 0; k < got.size(); ++k)
    if (got[k] != expected[k]) {
      char buf[128];
      std::snprintf(buf, sizeof buf, "block %u page %u byte 0x%zX: expected 0x%02X, got 0x%02X", block, page, k,
                    expected[k], got[k]);
      return buf;
    }
  return "";
}

// ---- traced cycles -----------------------------------------------------------------

TEST(NandApiCycles, CommandAddressesPerSocketAndAlignedDataReachEnabledSocketsOnly) {
  Options o;
  o.selected = 0xB;  // socket index 2 (operator socket 2) not enabled
  BusRig rig(o);
  rig.initialize();
  rig.init_pins();
  // Tracing starts only after initialization, so the expected traces need not contain set-up
  // cycles.
  rig.fpga().set_trace(true);
  rig.fpga().clear_trace();
  rig.command(0x80);
  rig.address(0, {0x0140, 0x0241, 0x0342, 0x0443});
  alignas(4) unsigned char data[4] = {0x11, 0x22, 0x33, 0x44};
  rig.api().DataWriteBuff8(data, 4);
  for (int i : {0, 1, 3}) {
    // Each socket gets its own row, sent low byte first after two column cycles. Row 0x0140 for
    // index 0 becomes 40 01, and row 0x0443 for index 3 becomes 43 04.
    const u8 lo = static_cast<u8>(0x40 + i), hi = static_cast<u8>(1 + i);
    const fpga::Trace expected = {Step::command(0x80), Step::address({0x00, 0x00, lo, hi}),
                                  Step::data_out({0x11, 0x22, 0x33, 0x44})};
    EXPECT_EQ(rig.fpga().trace(i), expected) << "socket index " << i << ": " << fpga::to_string(rig.fpga().trace(i));
  }
  EXPECT_TRUE(rig.fpga().trace(2).empty()) << fpga::to_string(rig.fpga().trace(2));
  EXPECT_EQ(fpga::to_string(rig.fpga().trace(3)), "CMD 0x80 / ADDR 4 cyc 00 00 43 04 / DATA_OUT 4 B 11 22 33 44");
  // The per-socket registers are cleared and HWREG_7 restored.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(bus_read16(hwreg(i)), 0);
  EXPECT_EQ(bus_read16(hwreg(7)), 0);
}

// ---- comparisons -------------------------------------------------------------------

struct CompareRig {
  BusRig rig;
  // One large page: 2048 main bytes and 64 spare bytes.
  std::vector<u8> page = page_pattern(2112, 7);
  CompareRig() {
    rig.initialize();
    rig.init_pins();
    store_page(rig, 1, 0, page);
    // Socket 1 differs in 3 bits of byte 5.
    std::vector<u8> odd = page;
    odd[5] ^= 0x07;
    rig.device(1).page_write_raw(1, 0, odd.data());
  }
  // Puts the devices at byte 0 of block 1 page 0, which is row 1 * 64 + 0. Comparisons consume
  // device data, so a test calls this again whenever it wants to start over from the first byte.
  void read() {
    cpu_read(rig, {64, 64, 64, 64});
    rig.compare_mask(0xFF00);
  }
};

// Three wrong bits exceed an allowance of 2, so socket index 1 is reported as mask 0x2. Its fail
// entry holds the byte offset in the low bits and the bit count from bit 24: 5 | 3 << 24 =
// 0x03000005. The 0xAA fill shows that entries of passing sockets are not written.
TEST(NandApiCompare, ErrorCountingOverTheAllowance) {
  CompareRig c;
  c.read();
  u32 fail[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  EXPECT_EQ(c.rig.api().DataCompareBuff8(c.page.data(), 16, 2, fail), 0x2);
  EXPECT_EQ(fail[1], 5u | 3u << 24);
  EXPECT_EQ(fail[0], 0xAAu);
  EXPECT_EQ(fail[3], 0xAAu);
}

// The allowance is inclusive: 3 wrong bits with an allowance of 3 pass, and the fail entry keeps
// its 0xAA fill.
TEST(NandApiCompare, ErrorCountingWithinTheAllowance) {
  CompareRig c;
  c.read();
  u32 fail[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  EXPECT_EQ(c.rig.api().DataCompareBuff8(c.page.data(), 16, 3, fail), 0);
  EXPECT_EQ(fail[1], 0xAAu);
}

// Sockets holding identical data fail too, because even zero wrong bits are more than -1 allows;
// hence all four mask bits, 0xF.
TEST(NandApiCompare, NegativeAllowanceFailsEverySocket) {
  CompareRig c;
  c.read();
  EXPECT_EQ(c.rig.api().DataCompareBuff8(c.page.data(), 16, -1, nullptr), 0xF);
}

TEST(NandApiCompare, PlainCompareAndEmptyCompare) {
  CompareRig c;
  c.read();
  // A zero length passes although socket index 1 differs, and it consumes no device data: the
  // full-page comparison that follows still starts at byte 0 without a new read.
  EXPECT_EQ(c.rig.api().DataCompareBuff8(c.page.data(), 0), 0);
  EXPECT_EQ(c.rig.api().DataCompareBuff8(c.page.data(), 2112), 0x2);
  // Unaligned buffer and length: the same answer.
  c.read();
  EXPECT_EQ(c.rig.api().DataCompareBuff8(c.page.data(), 3), 0);
  // Continues where the previous call stopped, so the buffer pointer advances by the same 3 bytes.
  // Device bytes 3 to 7 include the altered byte 5, hence mask 0x2.
  EXPECT_EQ(c.rig.api().DataCompareBuff8(c.page.data() + 3, 5), 0x2);
}

TEST(NandApiCompare, SixteenBitCountsAllSixteenBits) {
  Options o;
  o.nand = Options::small_device(16);
  BusRig rig(o);
  rig.initialize();
  rig.init_pins();
  std::vector<u8> page = page_pattern(2112, 3);
  store_page(rig, 2, 1, page);
  std::vector<u8> odd = page;
  odd[6] ^= 0xF0;  // word 3, high byte: 4 bits
  odd[7] ^= 0x01;  // and 1 bit of its low byte
  rig.device(3).page_write_raw(2, 1, odd.data());
  std::vector<u16> words(1056);
  // The first byte of each stored pair is the high byte of the word, so byte 6 is the high half of
  // word 3 and byte 7 its low half.
  for (std::size_t k = 0; k < words.size(); ++k) words[k] = static_cast<u16>(page[2 * k] << 8 | page[2 * k + 1]);
  // Block 2 page 1 is row 2 * 64 + 1 = 129.
  cpu_read(rig, {129, 129, 129, 129});
  rig.compare_mask(0);
  u32 fail[4] = {};
  EXPECT_EQ(rig.api().DataCompareBuff16(words.data(), 8, 4, fail), 0x8);
  // With 16-bit data the position counts words, not bytes: index 3, with 4 + 1 = 5 wrong bits from
  // bit 24, gives 0x05000003. Five is over the allowance of 4 only when both bytes of the word are
  // counted.
  EXPECT_EQ(fail[3], 3u | 5u << 24);
  // The 8-word comparison has moved the devices on to word 8, so the full-page comparison needs a
  // new read.
  cpu_read(rig, {129, 129, 129, 129});
  rig.compare_mask(0);
  EXPECT_EQ(rig.api().DataCompareBuff16(words.data(), 1056), 0x8);
}

// ---- a page by CPU cycles and by state-machine runs ----------------------------------

struct PageCase {
  const char* name;
  u16 version;
  u8 revision;
  u32 width;
};

// GoogleTest finds this through the type's namespace and prints the case name instead of the raw
// bytes of the structure.
void PrintTo(const PageCase& c, std::ostream* os) { *os << c.name; }

class PageProgram : public ::testing::TestWithParam<PageCase> {};

// Writes the same page by CPU cycles and through the first state-machine buffer, and another page
// through the second buffer. It then reads all three from storage without bus cycles, so that a
// fault in one write path cannot be hidden by a matching fault in a read path.
TEST_P(PageProgram, CpuAndStateMachineLandByteIdentical) {
  const PageCase& c = GetParam();
  Options o;
  o.fpga.version = c.version;
  o.fpga.revision = c.revision;
  o.nand = Options::small_device(c.width);
  BusRig rig(o);
  rig.initialize();
  rig.init_pins();
  const nand::Geometry& g = o.nand.geometry;
  const u32 bytes = g.page_bytes();
  const std::vector<u8> data = page_pattern(bytes, c.width + c.revision);
  const u32 ppb = g.pages_per_block;

  // CPU: block 1, page 0.
  rig.command(0x80);
  // Row ppb is the first page of block 1, since rows count pages across blocks.
  rig.address(0, {ppb, ppb, ppb, ppb});
  if (c.width == 8) {
    // The write call is given a scratch copy, so data remains the reference for the storage check
    // at the end.
    std::vector<u8> copy = data;
    rig.api().DataWriteBuff8(copy.data(), bytes);
  } else {
    std::vector<unsigned short> words(bytes / 2);
    // High byte first, so that the 16-bit path stores the same byte order as the 8-bit path and
    // one reference page serves both.
    for (std::size_t k = 0; k < words.size(); ++k) words[k] = static_cast<u16>(data[2 * k] << 8 | data[2 * k + 1]);
    rig.api().DataWriteBuff16(words.data(), static_cast<u32>(words.size()));
  }
  rig.command(0x10);
  rig.wait_ready();
  rig.set_status_compare();
  EXPECT_EQ(bus_read16(rig.api().m_GangData.addr), 0) << "program status";

  // State machine: block 2 page 3 from the first buffer and address set,
  // block 3 page 5 from the second.
  rig.prepare_state_machine();
  // The status comparison is set up again after the state machine has been prepared; RunFixture
  // keeps the same order.
  rig.set_status_compare();
  // Both buffers are filled before either run, with different pages, so a
  // run that reads the wrong buffer shows.
  std::vector<u8> first = data;
  const std::vector<u8> other = page_pattern(bytes, 99);
  std::vector<u8> second_data = other;
  rig.api().CopyData2BRAM(first.data(), false, bytes);
  rig.api().CopyData2BRAM(second_data.data(), true, bytes);
  for (bool second : {false, true}) {
    // Row = block * pages per block + page. With 64 pages per block the first buffer goes to 131
    // and the second to 197.
    const u32 row = second ? 3 * ppb + 5 : 2 * ppb + 3;
    auto addr = rig.sm_address({row, row, row, row});
    rig.api().SM_SetNandAddr(addr.data(), second);
    // The run length is in words of the device width, while CopyData2BRAM above takes bytes: a
    // 2112-byte page is 1056 words on a 16-bit device.
    rig.api().SM_DataWriteBuff8(g.page_words(), second);
    // Collecting the result also waits for the run to end, which must happen before the next pass
    // loads a new address and starts again.
    EXPECT_EQ(rig.api().SM_ProgData_GetResult(), 0) << (second ? "second buffer" : "first buffer");
  }
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(page_diff(rig.device(i), 1, 0, data), "") << "CPU path, socket index " << i;
    EXPECT_EQ(page_diff(rig.device(i), 2, 3, data), "") << "first buffer, socket index " << i;
    EXPECT_EQ(page_diff(rig.device(i), 3, 5, other), "") << "second buffer, socket index " << i;
    EXPECT_EQ(rig.device(i).counters().out_of_order, 0u) << "socket index " << i;
  }
  EXPECT_EQ(rig.fpga().counters().width_mismatches, 0u);
  EXPECT_EQ(rig.fpga().counters().unmapped_accesses, 0u);
}

// The case names become part of the test names, so they must be unique and contain only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Paths, PageProgram,
                         ::testing::Values(PageCase{"rev3_8bit", 0xF110, 3, 8}, PageCase{"rev6_8bit", 0xF110, 6, 8},
                                           PageCase{"rev3_16bit", 0xF110, 3, 16},
                                           PageCase{"rev4_16bit", 0xF111, 4, 16},
                                           PageCase{"records_8bit", 0xF116, 2, 8},
                                           // The Hyper-Lane second buffer is the second half of its page RAM.
                                           PageCase{"hyper_lane_8bit", 0xF112, 2, 8},
                                           PageCase{"hyper_lane_16bit", 0xF112, 2, 16}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NandApiStateMachine, SecondBufferOfTheHyperLaneFpgaIsTheSecondHalf) {
  Options o;
  o.fpga.version = 0xF112;
  o.fpga.revision = 2;
  BusRig rig(o);
  rig.initialize();
  rig.init_pins();
  rig.prepare_state_machine();
  alignas(4) unsigned char data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  rig.api().CopyData2BRAM(data, true, 8);
  // Bytes are packed with the first one in the highest position, so 1, 2, 3, 4 read back as
  // 0x01020304. Offset 0x2400 is half of the 0x4800-byte page RAM.
  EXPECT_EQ(bus_read32(F + fpga_map::HL_BRAM + 0x2400), 0x01020304u);
  EXPECT_EQ(bus_read32(F + fpga_map::HL_BRAM + 0x1000), 0u);
  rig.api().SM_DataWriteBuff8(8, true);
  // Starting a run on the second buffer must point the state machine at the same half that the
  // copy filled.
  EXPECT_EQ(bus_read32(F + fpga_map::SM_BRAM_OFFSET_REG), 0x2400u);
}

TEST(NandApiStateMachine, PartialLastWordIsPaddedNotReadPastTheBuffer) {
  BusRig rig;
  rig.initialize();
  std::vector<unsigned char> data = {0xA1, 0xA2, 0xA3, 0xA4, 0xB1, 0xB2};  // exactly 6 bytes (ASan watches)
  rig.api().CopyData2BRAM(data.data(), false, 6);
  // The two bytes left over take the upper half of the second word and 0xFF fills the rest. 0xFF
  // is the erased value of NAND flash, so padding programs no bits.
  EXPECT_EQ(bus_read32(F + fpga_map::BRAM1 + 4), 0xB1B2FFFFu);
}

// ---- failures after the stated poll budgets ----------------------------------------------

struct RunFixture {
  // Brings a rig to the point where state-machine runs can start. The two start functions only
  // launch a run; the test must collect it with the matching SM_ProgData_GetResult or
  // SM_VerData_GetResult.
  BusRig rig;
  explicit RunFixture(Options o = {}) : rig(std::move(o)) {
    rig.initialize();
    rig.init_pins();
    rig.prepare_state_machine();
    rig.set_status_compare();
  }
  // Uses the row as the pattern seed too, so different rows receive different data. Address and
  // buffer are both loaded before the run is started.
  void start_program(u32 row) {
    std::vector<u8> data = page_pattern(2112, row);
    auto addr = rig.sm_address({row, row, row, row});
    rig.api().SM_SetNandAddr(addr.data(), false);
    rig.api().CopyData2BRAM(data.data(), false, 2112);
    rig.api().SM_DataWriteBuff8(2112, false);
  }
  // Loads the expected page into the first buffer and starts a run that compares the devices'
  // pages with it. The copy keeps the caller's reference unchanged.
  void start_compare(u32 row, const std::vector<u8>& expected) {
    auto addr = rig.sm_address({row, row, row, row});
    rig.api().SM_SetNandAddr(addr.data(), false);
    std::vector<u8> copy = expected;
    rig.api().CopyData2BRAM(copy.data(), false, 2112);
    rig.compare_mask(0xFF00);
    rig.api().SM_DataCompareBuff8(2112, false, true);
  }
};

// The command narrows a fault to one operation: the cases below use 0x10 for a device that hangs
// while programming and 0x30 for one that hangs while reading.
nand::Fault device_fault(nand::FaultKind kind, u32 block, u32 page, u8 command = 0) {
  nand::Fault f;
  f.kind = kind;
  f.block = block;
  f.page = page;
  f.command = command;
  return f;
}

struct ResultCase {
  const char* name;
  bool program;  // program run, else compare run
  int socket;    // socket index with the device fault; -1: the state machine is stuck (fault unused)
  nand::Fault fault;
  // The low four bits name the failing sockets and the high four repeat them for a time-out.
  // Socket index 1 gives 0x02 | 0x20 = 0x22, socket index 3 gives 0x88, and a stuck state machine
  // gives 0xFF.
  u8 result;
  std::string text;
  // The least number of bus accesses the failing call must make. The test allows eight more for
  // the accesses that follow the polling.
  u64 polls;
};

void PrintTo(const ResultCase& c, std::ostream* os) { *os << c.name; }

class RunResult : public ::testing::TestWithParam<ResultCase> {};

TEST_P(RunResult, MaskAndTextAfterThePollBudget) {
  const ResultCase& c = GetParam();
  Options o;
  // Only the chosen socket gets the faulty device, so any other bit in the result mask would be an
  // error.
  if (c.socket >= 0) {
    nand::NandConfig n = Options::small_device();
    n.faults.push_back(c.fault);
    o.per_socket[c.socket] = n;
  } else {
    o.fpga.faults.push_back({fpga::FaultKind::StuckStateMachine});
  }
  RunFixture r(o);
  // Block 1 page 2, the page named by the program_fail case.
  const u32 row = 64 + 2;
  // The compare cases expect 0xFF throughout, the content of a page that was never programmed, so
  // the time-out is the only failure they can report.
  if (c.program) r.start_program(row);
  else r.start_compare(row, std::vector<u8>(2112, 0xFF));
  // The debug text accumulates, so its earlier part is remembered and cut off to compare only what
  // this call prints.
  const std::string before = busrig::debug_text();
  const u64 accesses = board::access_count();
  const u8 result = c.program ? r.rig.api().SM_ProgData_GetResult() : r.rig.api().SM_VerData_GetResult();
  // Taken before the register check at the end of the test, whose own bus read would otherwise be
  // counted.
  const u64 used = board::access_count() - accesses;
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(busrig::debug_text().substr(before.size()), c.text);
  // The polls of SM_CTRL_REG, then the reset pulse (and the result registers).
  EXPECT_GE(used, c.polls);
  EXPECT_LE(used, c.polls + 8);
  // The reset pulse leaves the state machine idle with empty results.
  EXPECT_EQ(bus_read32(F + fpga_map::SM_CTRL_REG) & 0xFF, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, RunResult,
    ::testing::Values(
        ResultCase{"program_fail", true, 1, device_fault(nand::FaultKind::ProgramFail, 1, 2), 0x22,
                   "ProgData_GetResult: DUT timeout, mask 0x2\n", 1000001},
        ResultCase{"never_ready", true, 3, device_fault(nand::FaultKind::StuckBusy, 0, 0, 0x10), 0x88,
                   "ProgData_GetResult: DUT timeout, mask 0x8\n", 1000001},
        ResultCase{"stuck_state_machine", true, -1, device_fault(nand::FaultKind::StuckBusy, 0, 0), 0xFF, "ProgData_GetResult: SM timeout\n", 1000001},
        ResultCase{"compare_never_ready", false, 0, device_fault(nand::FaultKind::StuckBusy, 0, 0, 0x30), 0x11,
                   "VerData_GetResult: DUT timeout, mask 0x1\n", 100001},
        ResultCase{"compare_stuck_state_machine", false, -1, device_fault(nand::FaultKind::StuckBusy, 0, 0), 0xFF, "VerData_GetResult: SM timeout\n", 100001}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NandApiStateMachine, GoodRunsAnswer0BeforeTheBudget) {
  RunFixture r;
  r.start_program(70);
  const u64 accesses = board::access_count();
  EXPECT_EQ(r.rig.api().SM_ProgData_GetResult(), 0);
  // A good run must end because the devices are ready, not because the budget ran out: the limit
  // is a tenth of the million polls a failing program run takes.
  EXPECT_LT(board::access_count() - accesses, 100000u);
}

TEST(NandApiStateMachine, CompareMismatchComesFromSmCompQ) {
  RunFixture r;
  std::vector<u8> page = page_pattern(2112, 9);
  store_page(r.rig, 1, 4, page);
  std::vector<u8> odd = page;
  odd[100] ^= 0x10;
  r.rig.device(2).page_write_raw(1, 4, odd.data());
  r.start_compare(64 + 4, page);
  // A plain mismatch sets only the socket bit, index 2 = 0x4; the high four bits stay clear
  // because nothing timed out.
  EXPECT_EQ(r.rig.api().SM_VerData_GetResult(), 0x4);
  // Without error records SM_ERRB_REG holds 4-bit counts.
  EXPECT_EQ(r.rig.api().GetBitErrStatus(nullptr, 2048), 0x100u);
}

TEST(NandApiStateMachine, InterleavedVerifyMarksAMismatchingSocket) {
  Options o;
  nand::NandConfig n = Options::small_device();
  nand::Fault f = device_fault(nand::FaultKind::StuckBits, 1, 2);
  f.byte = 10;
  f.mask = 0x01;
  f.value = 0x01;
  n.faults.push_back(f);
  o.per_socket[0] = n;
  RunFixture r(o);
  r.rig.api().SM_SetInterleavedVerify(true);
  // The page is all zeros so that the bit stuck at 1 in byte 10 must differ from the data written.
  std::vector<u8> data(2112, 0x00);
  auto addr = r.rig.sm_address({66, 66, 66, 66});
  r.rig.api().SM_SetNandAddr(addr.data(), false);
  r.rig.api().CopyData2BRAM(data.data(), false, 2112);
  r.rig.api().SM_DataWriteBuff8(2112, false);
  // The mismatch sets bit 0 and its twin in the high half, the same form as a time-out of socket
  // index 0, so the mask alone does not tell the two apart.
  EXPECT_EQ(r.rig.api().SM_ProgData_GetResult(), 0x11);
}

TEST(NandApiStateMachine, InvalidCompareResultRaises) {
  Options o;
  // Forces bit 8 of the result register to 1. That value does not fit the 8-bit mask the call
  // returns, so it must be logged and then raised instead of being cut down to 0.
  o.fpga.faults.push_back({fpga::FaultKind::StuckRegisterBits, F + fpga_map::SM_COMP_Q_REG, fpga::Ram::Bram1, 0, 0x100, 0x100});
  BusRig rig(o);
  rig.initialize();
  EXPECT_EQ(raised([&] { rig.api().SM_VerData_GetResult(); }), "32 VerData_GetResult: invalid SM_COMP_Q_REG");
  EXPECT_NE(busrig::debug_text().find("VerData_GetResult: SM_COMP_Q_REG return 0x100\n"), std::string::npos);
}

TEST(NandApiStateMachine, InitNandParameters) {
  // Kept outside the inner block so that the changed delay is carried over to the revision 5 rig.
  // The block ends the first rig before the second is built, as the bus read functions take no rig
  // argument.
  NAND_API_PARMS p{};
  {
    BusRig rig;
    rig.initialize();
    p = rig.parms();
    p.uSdelayBusyPoll = 10;
    rig.api().SM_InitNandParameters(&p);
    EXPECT_EQ(bus_read32(F + fpga_map::SM_COUNT_REG), 4u | 0x10u | 0x300u);
    // 10 microseconds at 48 clocks each = 480.
    EXPECT_EQ(bus_read32(F + fpga_map::SM_BUSYWAIT_REG), 480u);
    const std::string dbg = busrig::debug_text();
    EXPECT_NE(dbg.find("NandAPI params: PageSize=2112\tNumAddrBytes=4\tTwoByteReadCmd=1\tWaitStates=0\n"),
              std::string::npos)
        << dbg;
    EXPECT_NE(dbg.find("*m_SM_BUSYWAIT_REG = #480(clks at 48Mhz)\n"), std::string::npos);
    p.DataWidth = 32;
    EXPECT_EQ(raised([&] { rig.api().SM_InitNandParameters(&p); }), "32 unsupported data width");
  }
  // Revision 5 has no busy-poll delay register.
  Options o5;
  o5.fpga.revision = 5;
  BusRig rig5(o5);
  rig5.initialize();
  p.DataWidth = 8;
  // The unsupported delay is only reported in the debug text; initialization carries on without an
  // error.
  rig5.api().SM_InitNandParameters(&p);
  EXPECT_NE(busrig::debug_text().find("*WARNNING, Delay before busy poll NOT supportted while uSdelayBusyPoll = #10!!!!!\n"),
            std::string::npos);
}

// ---- error-bit records ------------------------------------------------------------------

struct RecordCase {
  const char* name;
  u8 structure;
  // The sector in which each altered byte must be counted under this structure.
  u32 sector_socket0, sector_socket2;
};

void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }

class ErrorRecords : public ::testing::TestWithParam<RecordCase> {};

// Gives two sockets wrong bits in different areas of the page and checks that each count lands in
// the right sector and socket, with every other table entry still zero.
TEST_P(ErrorRecords, FillTheSectorTable) {
  const RecordCase& c = GetParam();
  Options o;
  o.fpga.version = 0xF116;
  o.features["Error bits allowed per sector"] = 2;
  o.features["sector structure for error bits"] = c.structure;
  RunFixture r(o);
  std::vector<u8> page = page_pattern(2112, 11);
  store_page(r.rig, 1, 6, page);
  std::vector<u8> odd0 = page, odd2 = page;
  odd0[600] ^= 0x03;   // 2 bits
  odd2[2050] ^= 0x80;  // 1 bit in the spare area
  r.rig.device(0).page_write_raw(1, 6, odd0.data());
  r.rig.device(2).page_write_raw(1, 6, odd2.data());
  r.start_compare(64 + 6, page);
  // Both sockets are reported although neither has more than the 2 bits allowed per sector: the
  // allowance does not filter this mask.
  EXPECT_EQ(r.rig.api().SM_VerData_GetResult(), 0x5);
  unsigned char table[16][4] = {};
  // With error records the counts are spaced eight bits apart instead of four: 2 bits for socket
  // index 0, and 1 bit for index 2 from bit 16.
  EXPECT_EQ(r.rig.api().GetBitErrStatus(table, 2048), 2u | 1u << 16);
  for (u32 s = 0; s < 16; ++s)
    for (int i = 0; i < 4; ++i) {
      u32 expected = 0;
      if (i == 0 && s == c.sector_socket0) expected = 2;
      if (i == 2 && s == c.sector_socket2) expected = 1;
      EXPECT_EQ(table[s][i], expected) << "sector " << s << ", socket index " << i;
    }
}

// Continuous sectors are 528 bytes long, so byte 600 is in sector 1 and byte 2050 in sector 3. In
// the split form a sector has 512 main bytes and 16 spare bytes: byte 600 is still in sector 1,
// but 2050 is the third spare byte and belongs to sector 0.
INSTANTIATE_TEST_SUITE_P(Structures, ErrorRecords,
                         ::testing::Values(RecordCase{"continuous", 0, 600 / 528, 2050 / 528},
                                           RecordCase{"split", 1, 600 / 512, (2050 - 2048) / 16}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Hyper-Lane stream operations -------------------------------------------------------

struct CountingStream : fpga::StreamSource {
  u64 length = 1 << 20;
  // Each byte depends only on its stream position, position * 7 modulo 256, so a test can work out
  // the expected value anywhere. A read crossing the end returns the shorter count, and one past
  // the end returns 0.
  u32 stream_read(u64 pos, u8* dst, u32 n) override {
    u32 k = 0;
    for (; k < n && pos + k < length; ++k) dst[k] = static_cast<u8>((pos + k) * 7);
    return k;
  }
};

struct HlFixture {
  BusRig rig;
  CountingStream stream;
  // Static because the constructor needs the options to build rig, before any member exists.
  static Options opts() {
    Options o;
    o.fpga.version = 0xF112;
    o.fpga.revision = 2;
    return o;
  }
  HlFixture() : rig(opts()) {
    rig.initialize();
    rig.init_pins();
    rig.prepare_state_machine();
    // The FPGA model receives the address of a member, so the fixture must stay where it was
    // built.
    rig.fpga().set_stream_source(&stream);
  }
};

TEST(NandApiHyperLane, CopyFromTheRingWraps) {
  HlFixture h;
  bus_write32(board::HL_PAGE_RAM + 0x47FC, 0x11223344);
  bus_write32(board::HL_PAGE_RAM, 0x55667788);
  unsigned char dst[8] = {};
  // The ring is 0x4800 bytes long, so the first word comes from its last four bytes and the second
  // from offset 0.
  h.rig.api().HL_CopyBRAMBuffer(dst, 8, 0x47FC, true);
  const unsigned char expected[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  EXPECT_EQ(std::memcmp(dst, expected, 8), 0);
  EXPECT_EQ(bus_read32(fpga_map::HL_CRC_COUNT_REG_A), 8u);
  EXPECT_EQ(bus_read32(fpga_map::HL_CRC_COUNT_REG_B), 8u);
  // Length and ring address must both be multiples of 4, as the ring is read in whole words; each
  // is checked separately.
  EXPECT_EQ(raised([&] { h.rig.api().HL_CopyBRAMBuffer(dst, 6, 0, false); }), "32 assert failed: (nBytes%4)==0");
  EXPECT_EQ(raised([&] { h.rig.api().HL_CopyBRAMBuffer(dst, 4, 2, false); }), "32 assert failed: (byte_addr%4)==0");
}

TEST(NandApiHyperLane, StreamLoadsIntoTheRingAtTheLoadAddress) {
  HlFixture h;
  NANDHardwareAPI& api = h.rig.api();
  h.rig.fpga().stream_positioned(0);
  // The preload that positioning starts must finish before the load address is changed.
  api.SD_MassStorageWaitDone();
  EXPECT_FALSE(api.HL_MassStorageGetCurrentBRAMBuffer());
  api.HL_MassStorageSetAddrWrapMode(1);
  api.HL_MassStorageSetBRAMAddr(0x2000);
  api.SD_MassStorageLoad(3);
  api.SD_MassStorageWaitDone();
  // Stream bytes 0x2000.. at ring 0x2000.. (after the 8 KiB preload).
  unsigned char dst[4];
  // Three 512-byte blocks cover 0x600 bytes, so this reads the last word of the load. Its final
  // byte is stream position 0x25FF, and 0xFF * 7 modulo 256 = 0xF9.
  api.HL_CopyBRAMBuffer(dst, 4, 0x2000 + 0x5FC, false);
  EXPECT_EQ(dst[3], static_cast<u8>((0x2000 + 0x5FF) * 7));
  EXPECT_EQ(bus_read32(fpga_map::HL_STREAM_CTRL_REG) >> 24 & 0x3F, 2u);
  api.HL_Reset();
  EXPECT_EQ(bus_read32(fpga_map::HL_STREAM_CTRL_REG) >> 24 & 0x3F, 15u);
  EXPECT_EQ(bus_read32(fpga_map::HL_STREAM_CTRL_REG) & 0x800000, 0u);
}

TEST(NandApiHyperLane, StreamErrorsAndBusyRaise553) {
  HlFixture h;
  NANDHardwareAPI& api = h.rig.api();
  h.rig.fpga().set_stream_source(nullptr);
  api.SD_MassStorageLoad(1);  // no stream behind the controller: error flag
  // The error stays set after it has been raised: three calls in a row all report 553.
  EXPECT_EQ(raised([&] { api.HL_MassStorageSetBRAMAddr(0); }), "553 SM_BUSY\n");
  EXPECT_EQ(raised([&] { api.SD_MassStorageLoad(1); }), "553 ");
  EXPECT_EQ(raised([&] { api.SD_MassStorageWaitDone(); }), "553 ");
}

TEST(NandApiHyperLane, StartOpAndSelectors) {
  HlFixture h;
  NANDHardwareAPI& api = h.rig.api();
  h.rig.set_status_compare();
  // The start address lies beyond the 0x4800-byte ring and must wrap to 0x840 in the offset
  // register.
  api.HL_StartOp(AlgorithmTypes::PROGRAM, 2112, 0x4800 + 0x840, true, true, true);
  EXPECT_EQ(bus_read32(F + fpga_map::SM_BRAM_OFFSET_REG), 0x840u);
  EXPECT_EQ(bus_read32(F + fpga_map::SM_START_ADDR_REG), 2112u | 0x20000000u);
  EXPECT_EQ(bus_read32(fpga_map::HL_CRC_COUNT_REG_A), 2112u);
  // A second start is refused until the first run's result has been collected below.
  EXPECT_EQ(raised([&] { api.HL_StartOp(AlgorithmTypes::VERIFY, 2112, 0, true, false, false); }),
            "32 HL_StartOp: SM is busy!");
  EXPECT_EQ(api.SM_ProgData_GetResult(), 0);
  EXPECT_EQ(raised([&] { api.HL_SetBRAM_Mux(1); }), "32 assert failed: false");
  EXPECT_EQ(raised([&] { api.HL_DataInputSel(2); }), "32 assert failed: false");
  api.HL_SetBRAM_Mux(2);
  // The selector occupies the top two bits of the register: 2 << 30 = 0x80000000.
  EXPECT_EQ(bus_read32(fpga_map::HL_STREAM_CTRL_REG) & 0xC0000000u, 0x80000000u);
}

// ---- masks handed on ---------------------------------------------------------------------

// A state-machine result with time-out bits reaches the facade's fail records
// and the host's MisCompare as socket bits 0-3 only.
TEST(NandApiMasks, TimeOutBitsNeverNameSockets) {
  Options o;
  nand::NandConfig n = Options::small_device();
  n.faults.push_back(device_fault(nand::FaultKind::ProgramFail, 1, 2));
  o.per_socket[1] = n;
  RunFixture r(o);
  r.start_program(66);
  const u8 result = r.rig.api().SM_ProgData_GetResult();
  // The checks below are worked out from this exact mask, so the test stops here if it differs.
  ASSERT_EQ(result, 0x22);
  for (u8 mask : {result, static_cast<u8>(0xFF)}) {
    // Cleared on each pass, so that records of the first mask cannot be taken for those of the
    // second.
    theLM_Phapi.SocketFailStatusClear();
    theLM_Phapi.SocketFailStatusSet(AlgorithmTypes::PROGRAM, mask, 0x1002);
    for (int i = 0; i < 4; ++i) {
      AlgorithmTypes::DEV_OP_E op;
      u64 addr;
      theLM_Phapi.SocketFailStatusGet(i, op, addr);
      // Only the low four bits count: 0x22 names socket index 1 alone, 0xFF names all four.
      const bool failed = mask == 0xFF || i == 1;
      EXPECT_EQ(op, failed ? AlgorithmTypes::PROGRAM : AlgorithmTypes::NO_OPERATION) << "mask 0x" << std::hex << +mask << " socket " << i;
    }
  }
  // The returned mask is the sockets still good, 0xF without 0x2 = 0xD; the recorded miscompare
  // keeps 0x2, without the time-out bit.
  EXPECT_EQ(r.rig.host().MisCompare(AlgorithmTypes::PROGRAM, result, 0x1002, 0xC0), 0xDu);
  EXPECT_EQ(r.rig.host().miscompares().back().mask, 0x2);
}

}  // namespace

namespace {

// The printed form of a state-machine page program and of CPU status polls.
TEST(NandApiTrace, StateMachineProgramAndStatusPollsAsSteps) {
  RunFixture r;
  r.rig.fpga().set_trace(true);
  r.rig.fpga().clear_trace();
  r.start_program(0x0140);
  EXPECT_EQ(r.rig.api().SM_ProgData_GetResult(), 0);
  const std::string run = fpga::to_string(r.rig.fpga().trace(0));
  // The text is cut around the wait step because its poll count depends on timing; the steps
  // before and after it are fixed. Row 0x0140 appears low byte first as 40 01.
  EXPECT_EQ(run.substr(0, run.find(" / WAITRDY")), "CMD 0x80 / ADDR 4 cyc 00 00 40 01 / DATA_OUT 2112 B / CMD 0x10");
  EXPECT_EQ(run.substr(run.find(" polls")), " polls / CMD 0x70 / DATA_IN 1 B E0");
  r.rig.fpga().clear_trace();
  cpu_read(r.rig, {5, 5, 5, 5});
  const fpga::Trace& t = r.rig.fpga().trace(2);
  // Status reads while the device is busy are wait steps (any count here).
  const fpga::Trace expected = {Step::command(0x00), Step::address({0x00, 0x00, 0x05, 0x00}), Step::command(0x30),
                                Step::command(0x70), Step::wait_ready(0), Step::data_in({0xE0}), Step::command(0x00)};
  // Step equality ignores the poll count, so the expected wait_ready(0) matches any number of
  // polls. The next check makes sure that the wait, the fifth step, really polled at least once.
  EXPECT_EQ(t, expected) << fpga::to_string(t);
  EXPECT_GT(t.at(4).count, 0u);
}

}  // namespace
