// The simulated controller board: memory controller set-up by board type,
// the timer counter, access costs on the simulated clock, unmapped accesses
// and the range table.
#include <gtest/gtest.h>

#include <array>
#include <stdexcept>
#include <string>

#include "board/board.h"
#include "bus.h"

namespace {

// Big-endian RAM window.
class Ram : public board::BusDevice {
 public:
  explicit Ram(std::uint32_t base) : base_(base) {}
  std::uint32_t read(std::uint32_t addr, int width) override {
    std::uint32_t v = 0;
    for (int i = 0; i < width; ++i) v = (v << 8) | bytes[addr - base_ + i];
    return v;
  }
  void write(std::uint32_t addr, std::uint32_t value, int width) override {
    for (int i = width - 1; i >= 0; --i, value >>= 8) bytes[addr - base_ + i] = static_cast<std::uint8_t>(value);
  }
  std::array<std::uint8_t, 256> bytes{};

 private:
  std::uint32_t base_;
};

class Board : public ::testing::Test {
 protected:
  void SetUp() override {
    board::reset(board::Config{});
    simclock::reset();
  }
  void TearDown() override { board::reset(board::Config{}); }
  static std::uint32_t br_addr(int n) { return board_immr() + 0x100 + 8u * static_cast<std::uint32_t>(n); }
  static std::uint32_t or_addr(int n) { return board_immr() + 0x104 + 8u * static_cast<std::uint32_t>(n); }
};

struct ChipSelectCase {
  const char* name;
  int chip_select;
  std::uint32_t wait_states;
  bool cs3_has_fpga;
  bool cs0_has_fpga;
};

void PrintTo(const ChipSelectCase& c, std::ostream* os) { *os << c.name; }

class BoardTypes : public Board, public ::testing::WithParamInterface<ChipSelectCase> {};

TEST_P(BoardTypes, MemoryControllerDecodesTheFpgaOnTheConfiguredChipSelect) {
  const ChipSelectCase& c = GetParam();
  board::reset({c.chip_select, c.wait_states});
  EXPECT_EQ(board_immr(), 0xFA200000u);
  EXPECT_EQ((bus_read32(br_addr(3)) & 0xFFF00000u) == 0xFA400000u, c.cs3_has_fpga);
  EXPECT_EQ((bus_read32(br_addr(0)) & 0xFFF00000u) == 0xFA400000u, c.cs0_has_fpga);
  if (c.chip_select >= 0) {
    EXPECT_EQ((bus_read32(or_addr(c.chip_select)) >> 4) & 0xF, c.wait_states);
    EXPECT_EQ(board::fpga_cycle_ns(), board::access_ns(c.wait_states));
  } else {
    EXPECT_EQ(board::fpga_cycle_ns(), board::access_ns(0));
  }
  EXPECT_EQ(bus_read32(br_addr(3)), board::br(3));
  EXPECT_EQ(bus_read32(or_addr(0)), board::option_reg(0));
}

INSTANTIATE_TEST_SUITE_P(Configs, BoardTypes,
                         ::testing::Values(ChipSelectCase{"cs3", 3, 3, true, false},
                                           ChipSelectCase{"cs3_ws12", 3, 12, true, false},
                                           ChipSelectCase{"cs0", 0, 5, false, true},
                                           ChipSelectCase{"none", -1, 3, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Board, InvalidConfigurationsAreRefused) {
  EXPECT_THROW(board::reset({8, 3}), std::invalid_argument);
  EXPECT_THROW(board::reset({-2, 3}), std::invalid_argument);
  EXPECT_THROW(board::reset({3, 16}), std::invalid_argument);
}

TEST_F(Board, CycleTimeFollowsTheOptionRegisterWaitStates) {
  // 66 MHz, 2 clocks plus wait states: 30 ns at 0, 76 ns at 3, 258 ns at 15.
  EXPECT_EQ(board::access_ns(0), 30u);
  EXPECT_EQ(board::access_ns(3), 76u);
  EXPECT_EQ(board::access_ns(15), 258u);
  Ram ram(board::FPGA_BASE);
  board::map(board::FPGA_BASE, 256, &ram);
  const std::uint64_t t0 = simclock::now_ns();
  bus_write16(board::FPGA_BASE, 0x1234);
  EXPECT_EQ(simclock::now_ns() - t0, board::access_ns(3));
  bus_write32(or_addr(3), (board::option_reg(3) & ~0xF0u) | (9u << 4));
  EXPECT_EQ(board::fpga_cycle_ns(), board::access_ns(9));
  const std::uint64_t t1 = simclock::now_ns();
  EXPECT_EQ(bus_read16(board::FPGA_BASE), 0x1234);
  EXPECT_EQ(simclock::now_ns() - t1, board::access_ns(9));
  // Block transfers cost one access per 32-bit unit.
  std::uint8_t buf[10];
  const std::uint64_t t2 = simclock::now_ns();
  const std::uint64_t n0 = board::access_count();
  bus_read_block(board::FPGA_BASE, buf, sizeof buf);
  EXPECT_EQ(board::access_count() - n0, 3u);
  EXPECT_EQ(simclock::now_ns() - t2, 3 * board::access_ns(9));
}

TEST_F(Board, TimerCounterCountsMicrosecondsIn16Bits) {
  simclock::reset(0x12345ull * 1000);
  EXPECT_EQ(bus_read16(board::TIMER_COUNTER_ADDR), 0x2345u);
  simclock::advance_ns(0xFFFFull * 1000);
  EXPECT_EQ(bus_read16(board::TIMER_COUNTER_ADDR), 0x2344u);  // 0x12345 + 0xFFFF, low 16 bits
  // A poll loop on the counter sees time pass: every access costs time.
  const std::uint16_t start = bus_read16(board::TIMER_COUNTER_ADDR);
  int polls = 0;
  while (static_cast<std::uint16_t>(bus_read16(board::TIMER_COUNTER_ADDR) - start) < 10 && polls < 1000) ++polls;
  EXPECT_LT(polls, 1000);
  bus_write16(board::TIMER_COUNTER_ADDR, 0);  // free running: ignored
  EXPECT_NE(bus_read16(board::TIMER_COUNTER_ADDR), 0u);
}

TEST_F(Board, UnmappedReadsAnswerAllOnesAndWritesAreCountedAndDropped) {
  EXPECT_EQ(bus_read8(0x10000000), 0xFFu);
  EXPECT_EQ(bus_read16(0x10000000), 0xFFFFu);
  EXPECT_EQ(bus_read32(0x10000000), 0xFFFFFFFFu);
  EXPECT_EQ(board::unmapped_read_count(), 3u);
  bus_write32(0x10000000, 1);
  bus_write8(board::IMMR_BASE + 0x200, 1);  // an internal register the board does not model
  EXPECT_EQ(board::unmapped_write_count(), 2u);
  std::uint8_t buf[6];
  bus_read_block(0x20000000, buf, sizeof buf);
  for (std::uint8_t b : buf) EXPECT_EQ(b, 0xFFu);
}

TEST_F(Board, LaterMapsWinAndBlocksAcrossDevicesGoByteByByte) {
  Ram low(board::FPGA_BASE), high(board::FPGA_BASE + 16);
  board::map(board::FPGA_BASE, 32, &low);
  board::map(board::FPGA_BASE + 16, 16, &high);
  bus_write32(board::FPGA_BASE + 16, 0xA1B2C3D4u);
  EXPECT_EQ(high.bytes[0], 0xA1);
  EXPECT_EQ(high.bytes[3], 0xD4);
  EXPECT_EQ(low.bytes[16], 0x00) << "the later map decodes the overlap";
  const std::uint8_t src[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  bus_write_block(board::FPGA_BASE + 12, src, sizeof src);
  EXPECT_EQ(low.bytes[12], 1);
  EXPECT_EQ(low.bytes[15], 4);
  EXPECT_EQ(high.bytes[0], 5);
  EXPECT_EQ(high.bytes[3], 8);
  std::uint8_t back[8] = {};
  bus_read_block(board::FPGA_BASE + 12, back, sizeof back);
  EXPECT_EQ(std::string(back, back + 8), std::string(src, src + 8));
  board::unmap(&high);
  EXPECT_EQ(bus_read8(board::FPGA_BASE + 16), 0x00) << "after unmap the first map answers";
  // Reset empties the map but keeps the internal registers.
  board::reset(board::Config{});
  EXPECT_EQ(bus_read8(board::FPGA_BASE), 0xFFu);
  EXPECT_EQ(bus_read32(br_addr(3)) & 0xFFF00000u, 0xFA400000u);
}

TEST_F(Board, DelayLoopIsChargedPerIteration) {
  bus_delay_loop(1000);
  EXPECT_EQ(simclock::now_ns(), 1000 * board::DELAY_LOOP_ITERATION_NS);
}

}  // namespace
