// The NAND device model at its pins: command set, busy times, the program
// bit rule, erase, lazy storage, factory marks, faults and dumps.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "nand/nand_device.h"

using namespace nand;

namespace {

// Drives one device's pins with a simulated time that moves per cycle.
struct Pins {
  NandDevice& dev;
  // Every cycle helper below adds 50 ns before it calls the device, so the first cycle lands at
  // 1050 and no two cycles share an instant.
  std::uint64_t t = 1000;

  void cmd(std::uint8_t c) { dev.command(c, t += 50); }
  void addr(std::uint8_t a) { dev.address(a, t += 50); }
  // The column goes out first, then the row, each least significant byte first. With two column
  // cycles, column 2048 is sent as 0x00, 0x08; block 3 page 5 of 64-page blocks is row 197, so its
  // first row byte is 0xC5. The cycle counts come from the geometry, which lets the same helper
  // drive a small-page device with one column cycle.
  void page_addr(std::uint32_t column, std::uint32_t row) {
    const Geometry& g = dev.geometry();
    for (std::uint32_t i = 0; i < g.column_cycles; ++i) addr(static_cast<std::uint8_t>(column >> (8 * i)));
    for (std::uint32_t i = 0; i < g.row_cycles; ++i) addr(static_cast<std::uint8_t>(row >> (8 * i)));
  }
  std::uint16_t read() { return dev.read_data(t += 50); }
  void write(std::uint16_t w) { dev.write_data(w, t += 50); }
  void wait() {
    // A device stuck busy reports NEVER as its end. The time is left alone then, so that later
    // cycles still carry ordinary times.
    if (dev.busy_until() != NEVER && t < dev.busy_until()) t = dev.busy_until();
  }
  // The device is left answering with its status: to get page data afterwards, a caller has to
  // send 0x00 or start a new read.
  std::uint8_t status() {
    cmd(0x70);
    return static_cast<std::uint8_t>(read());
  }
  // Loads the words from column 0 on and returns with the busy time over. The words may be fewer
  // than a page holds; the columns not written keep their contents.
  void program(std::uint32_t block, std::uint32_t page, const std::vector<std::uint16_t>& words) {
    cmd(0x80);
    page_addr(0, block * dev.geometry().pages_per_block + page);
    for (auto w : words) write(w);
    cmd(0x10);
    wait();
  }
  void erase(std::uint32_t block) {
    cmd(0x60);
    // An erase takes row cycles only, no column, so page_addr does not fit here; the row is that
    // of the block's first page.
    const std::uint32_t row = block * dev.geometry().pages_per_block;
    for (std::uint32_t i = 0; i < dev.geometry().row_cycles; ++i) addr(static_cast<std::uint8_t>(row >> (8 * i)));
    cmd(0xD0);
    wait();
  }
  std::vector<std::uint16_t> read_page(std::uint32_t block, std::uint32_t page, std::uint32_t n, std::uint32_t column = 0) {
    cmd(0x00);
    page_addr(column, block * dev.geometry().pages_per_block + page);
    // A large page starts its array read on 0x30. A small page starts it after the last address
    // cycle and gets no confirm.
    if (dev.geometry().large_page()) cmd(0x30);
    // Without this wait the reads below would hit a busy array and be counted in reads_while_busy.
    wait();
    std::vector<std::uint16_t> out;
    for (std::uint32_t i = 0; i < n; ++i) out.push_back(read());
    return out;
  }
};

// Eight blocks make 0 to 7 the valid block numbers and keep a full dump at 8 * 64 * 2112 = 1081344
// bytes.
NandConfig small_config() {
  NandConfig c;
  c.geometry.blocks = 8;
  return c;
}

}  // namespace

TEST(NandDevice, IdentificationBytesOfThisPart) {
  // The braces matter: with NandConfig() this line would declare a function instead of a device.
  NandDevice dev(NandConfig{});
  Pins p{dev};
  p.cmd(0x90);
  p.addr(0x00);
  EXPECT_EQ(p.read(), 0xAD);
  EXPECT_EQ(p.read(), 0xA1);
  EXPECT_EQ(p.read(), 0x80);
  EXPECT_EQ(p.read(), 0x15);
  EXPECT_EQ(dev.counters().out_of_order, 0u);
}

TEST(NandDevice, ProgramThenReadBackAndStatus) {
  NandDevice dev(small_config());
  Pins p{dev};
  std::vector<std::uint16_t> data(2112);
  // The factor 7 is odd, so the values repeat only every 256 columns and a read shifted by a few
  // columns cannot match. The mask keeps each word to the one byte an 8-bit bus carries.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint16_t>((i * 7 + 3) & 0xFF);
  p.program(3, 5, data);
  // The comparison is for equality, so a set STATUS_FAIL bit would fail it too.
  EXPECT_EQ(p.status(), STATUS_NOT_PROTECTED | STATUS_READY | STATUS_ARRAY_READY);
  EXPECT_EQ(p.read_page(3, 5, 2112), data);
  // The program counters are indexed by row, block * 64 + page, here 197.
  EXPECT_EQ(dev.counters().programs[3 * 64 + 5], 1u);
  EXPECT_EQ(dev.blocks_allocated(), 1u);
  EXPECT_EQ(dev.counters().out_of_order, 0u);
  EXPECT_EQ(dev.counters().unknown_commands, 0u);
}

TEST(NandDevice, ProgramOnlyClearsBitsAndEraseSetsFF) {
  NandDevice dev(small_config());
  Pins p{dev};
  p.program(1, 0, {0xF0, 0x0F});
  // A second program of the same page without an erase ANDs into it: 0xF0 & 0x3C = 0x30, and 0x0F
  // & 0xFF leaves 0x0F. The third column was never written and still reads 0xFF.
  p.program(1, 0, {0x3C, 0xFF});
  EXPECT_EQ(p.read_page(1, 0, 3), (std::vector<std::uint16_t>{0x30, 0x0F, 0xFF}));
  p.erase(1);
  EXPECT_EQ(p.status() & STATUS_FAIL, 0);
  EXPECT_EQ(p.read_page(1, 0, 2), (std::vector<std::uint16_t>{0xFF, 0xFF}));
  // An erase gives the block's storage back. The read just before got its 0xFF without allocating
  // any.
  EXPECT_FALSE(dev.block_allocated(1));
  EXPECT_EQ(dev.counters().erases[1], 1u);
}

TEST(NandDevice, BusyTimesOnTheGivenClock) {
  NandDevice dev(small_config());
  const Timing& tm = dev.config().timing;
  dev.command(0x80, 100);
  for (int i = 0; i < 4; ++i) dev.address(0, 100);
  dev.write_data(0x12, 100);
  dev.command(0x10, 200);
  // The busy time runs from the confirm at 200, not from the set-up at 100.
  EXPECT_EQ(dev.busy_until(), 200 + tm.tPROG_ns);
  EXPECT_FALSE(dev.ready(200 + tm.tPROG_ns - 1));
  dev.command(0x70, 300);
  EXPECT_EQ(dev.read_data(300) & STATUS_READY, 0);
  // The end time itself already counts as ready; one nanosecond earlier the device is still busy.
  EXPECT_EQ(dev.read_data(200 + tm.tPROG_ns) & STATUS_READY, STATUS_READY);
  // Commands other than status and reset are ignored while busy.
  dev.command(0x60, 400);
  EXPECT_EQ(dev.counters().out_of_order, 1u);
  // These times step back behind the status read above. Busy is decided from the time given with
  // each call, so at 400 and 500 the program is running again.
  dev.command(0xFF, 500);
  // The reset replaces the end of the program with its own, counted from 500.
  EXPECT_EQ(dev.busy_until(), 500 + tm.tRST_prog_ns);
}

TEST(NandDevice, ReadsPastTheLastColumnAnswerFF) {
  NandDevice dev(small_config());
  Pins p{dev};
  // The whole page is programmed to 0x00, so a 0xFF in the answer can only come from beyond column
  // 2111. The read from 2110 gets two columns of the page and two past it.
  p.program(0, 0, std::vector<std::uint16_t>(2112, 0x00));
  auto v = p.read_page(0, 0, 4, 2110);
  EXPECT_EQ(v, (std::vector<std::uint16_t>{0x00, 0x00, 0xFF, 0xFF}));
}

TEST(NandDevice, UnknownAndOutOfOrderAreIgnoredAndCounted) {
  NandDevice dev(small_config());
  Pins p{dev};
  p.cmd(0x42);
  p.cmd(0xD0);    // confirm without an erase set-up
  p.write(0x12);  // data without a program set-up
  p.cmd(0x10);
  EXPECT_EQ(dev.counters().unknown_commands, 1u);
  // The three are the 0xD0, the data word and the 0x10. The 0x42 is counted as unknown and not
  // here as well.
  EXPECT_EQ(dev.counters().out_of_order, 3u);
  EXPECT_EQ(dev.blocks_allocated(), 0u);
  EXPECT_EQ(dev.counters().erases[0], 0u);
}

TEST(NandDevice, StatusPollsThenBackToDataOutput) {
  NandDevice dev(small_config());
  Pins p{dev};
  p.program(2, 1, {0x11, 0x22, 0x33});
  // The read is spelled out because read_page would wait for the array, and here the status polls
  // do the waiting.
  p.cmd(0x00);
  p.page_addr(0, 2 * 64 + 1);
  p.cmd(0x30);
  p.cmd(0x70);
  // Each poll moves the time by 50 ns, which is what ends this loop; with a device stuck busy it
  // would not end.
  while ((p.read() & STATUS_READY) == 0) {}
  p.cmd(0x00);  // back to data output, no new address
  // The status reads have not moved the column, so the data starts at column 0.
  EXPECT_EQ(p.read(), 0x11);
  EXPECT_EQ(p.read(), 0x22);
  EXPECT_EQ(dev.counters().reads_while_busy, 0u);
}

TEST(NandDevice, RandomDataInputAndOutput) {
  NandDevice dev(small_config());
  Pins p{dev};
  p.cmd(0x80);
  p.page_addr(0, 7);
  p.write(0x01);
  // 0x85 takes column cycles only and stays within the program already set up: the 0x01 loaded at
  // column 0 is still programmed by the 0x10.
  p.cmd(0x85);
  p.addr(0x00);
  p.addr(0x08);  // column 2048: the spare area
  p.write(0x5A);
  p.cmd(0x10);
  p.wait();
  p.read_page(0, 7, 1);
  // 0x05, two column cycles and 0xE0 move the column within the page that read_page has just
  // opened; no row is sent and no busy time is waited for.
  p.cmd(0x05);
  p.addr(0x00);
  p.addr(0x08);
  p.cmd(0xE0);
  EXPECT_EQ(p.read(), 0x5A);
  EXPECT_EQ(dev.byte_at(0, 7, 0), 0x01);
  EXPECT_EQ(dev.byte_at(0, 7, 2048), 0x5A);
}

TEST(NandDevice, FactoryBadBlockMarks) {
  NandConfig c = small_config();
  // With only the block given, the mark is 0x00 in spare byte 0 of pages 0 and 1.
  c.bad_blocks.push_back({2});
  // Here the pages, the spare bytes and the value are all given. The byte numbers count from the
  // start of the spare area, so 5 and 6 are page bytes 2053 and 2054, and page 0 stays unmarked.
  c.bad_blocks.push_back({5, {63}, {5, 6}, 0x12});
  NandDevice dev(c);
  EXPECT_EQ(dev.byte_at(2, 0, 2048), 0x00);
  EXPECT_EQ(dev.byte_at(2, 1, 2048), 0x00);
  EXPECT_EQ(dev.byte_at(2, 2, 2048), 0xFF);
  EXPECT_EQ(dev.byte_at(5, 63, 2048 + 5), 0x12);
  EXPECT_EQ(dev.byte_at(5, 63, 2048 + 6), 0x12);
  EXPECT_EQ(dev.byte_at(5, 0, 2048), 0xFF);
  Pins p{dev};
  p.erase(2);  // default: the erase fails and the mark stays
  EXPECT_EQ(p.status() & STATUS_FAIL, STATUS_FAIL);
  EXPECT_EQ(dev.byte_at(2, 0, 2048), 0x00);

  c.bad_block_erase = BadBlockErase::ClearsMark;
  NandDevice clears(c);
  Pins q{clears};
  q.erase(2);
  EXPECT_EQ(q.status() & STATUS_FAIL, 0);
  EXPECT_EQ(clears.byte_at(2, 0, 2048), 0xFF);
  // With ClearsMark the block also stops counting as a factory bad one, not only its mark byte.
  EXPECT_FALSE(clears.factory_bad(2));
}

TEST(NandDevice, BadInputToTheConfigurationIsRejected) {
  NandConfig c = small_config();
  // Block 8 is the first one outside the 0 to 7 of small_config.
  c.bad_blocks.push_back({8});
  EXPECT_THROW(NandDevice{c}, std::invalid_argument);
  // The configuration is built anew for each case, or the bad value of the case before would still
  // cause the throw.
  c = small_config();
  c.geometry.bus_width = 32;
  EXPECT_THROW(NandDevice{c}, std::invalid_argument);
  c = small_config();
  Fault f;
  f.kind = FaultKind::BitFlips;
  f.block = 1;
  // The bytes of a page run from 0 to 2111, so this is the first one past it.
  f.byte = 2112;
  c.faults.push_back(f);
  EXPECT_THROW(NandDevice{c}, std::invalid_argument);
}

// One row per fault kind: what the device shows with the fault, and that the
// fault waits for its operation when it has an `after`.
struct FaultCase {
  // Also the suffix of the test's name, so it must be unique among the rows and use only letters,
  // digits and underscores.
  const char* name;
  Fault fault;
};

// GoogleTest finds this through the namespace of FaultCase and must therefore share it; without it
// a row would be printed as raw bytes.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class NandFault : public ::testing::TestWithParam<FaultCase> {};

namespace {

// Only kind and place are set. has_block and has_page keep their defaults, so a fault that must be
// tied to an address has to set them itself.
Fault make(FaultKind k, std::uint32_t block, std::uint32_t page) {
  Fault f;
  f.kind = k;
  f.block = block;
  f.page = page;
  return f;
}

// Runs the operation the fault is about and answers whether the fault showed.
bool fault_shows(NandDevice& dev, const Fault& f) {
  Pins p{dev};
  switch (f.kind) {
    case FaultKind::ProgramFail:
      p.program(f.block, f.page, {0x00});
      // Both signs are needed: the status reports the failure and the cell keeps its erased value.
      return (p.status() & STATUS_FAIL) != 0 && dev.byte_at(f.block, f.page, 0) == 0xFF;
    case FaultKind::EraseFail:
      // Something must be programmed first, as on an erased block a failed erase would leave the
      // same 0xFF as a good one.
      p.program(f.block, 0, {0x00});
      p.erase(f.block);
      return (p.status() & STATUS_FAIL) != 0 && dev.byte_at(f.block, 0, 0) == 0x00;
    case FaultKind::WearOut: {
      bool failed_early = false;
      // With f.erases = 3, erases 1 and 2 must pass and the third must fail. A failure that comes
      // too soon makes the whole answer false.
      for (std::uint32_t i = 1; i < f.erases; ++i) {
        p.erase(f.block);
        failed_early |= (p.status() & STATUS_FAIL) != 0;
      }
      p.erase(f.block);
      return !failed_early && (p.status() & STATUS_FAIL) != 0;
    }
    case FaultKind::StuckBusy:
      p.cmd(0xFF);
      return dev.busy_until() == NEVER;
    case FaultKind::WrongId:
      p.cmd(0x90);
      p.addr(0);
      // Skips identification byte 0, so this case fits only a fault with f.byte = 1.
      p.read();
      return p.read() == f.value;
    case FaultKind::BitFlips: {
      auto first = p.read_page(f.block, f.page, 4);
      auto second = p.read_page(f.block, f.page, 4);
      // Three flipped bits turn the erased 0xFF into 0xF8. Two equal reads show that the flips
      // neither toggle nor add up, and byte_at shows that they touch the read only, not the stored
      // byte.
      return first[f.byte] == 0xF8 && second[f.byte] == 0xF8 && dev.byte_at(f.block, f.page, f.byte) == 0xFF;
    }
    case FaultKind::StuckBits:
      p.erase(f.block);
      // Mask 0x0A with value 0x00 holds bits 1 and 3 at zero, so the erased 0xFF becomes 0xF5.
      // Unlike bit flips, stuck bits show in the array as well.
      return p.read_page(f.block, f.page, 4)[f.byte] == 0xF5 && dev.byte_at(f.block, f.page, f.byte) == 0xF5;
    case FaultKind::MarkAppears:
      return dev.byte_at(f.block, f.page, 2048) == 0x00;
  }
  // A kind without a case counts as not shown, so a new row for it fails the first half of the
  // test below.
  return false;
}

}  // namespace

TEST_P(NandFault, ShowsAndWaitsForItsOperation) {
  const FaultCase& fc = GetParam();
  {
    NandConfig c = small_config();
    c.faults.push_back(fc.fault);
    NandDevice dev(c);
    EXPECT_TRUE(fault_shows(dev, fc.fault)) << fc.name << " without after";
  }
  {
    NandConfig c = small_config();
    Fault f = fc.fault;
    f.after = "Erase";
    c.faults.push_back(f);
    NandDevice dev(c);
    // The end of another operation must not release a fault that waits for "Erase".
    dev.operation_ended("PowerUp");
    // A device of its own, because fault_shows programs and erases and would leave its traces for
    // the second check.
    NandDevice before(c);
    before.operation_ended("PowerUp");
    // Several kinds erase over the pins in here, and the fault must stay hidden all the same: what
    // releases it is operation_ended, not an erase command.
    EXPECT_FALSE(fault_shows(before, f)) << fc.name << " before its operation";
    dev.operation_ended("Erase");
    EXPECT_TRUE(fault_shows(dev, f)) << fc.name << " after its operation";
  }
}

// The rows and fault_shows belong together: bits = 3 gives the 0xF8 expected there, mask 0x0A the
// 0xF5, and f.byte must stay below the 4 words it reads.
INSTANTIATE_TEST_SUITE_P(
    Kinds, NandFault,
    ::testing::Values(
        FaultCase{"program_fail", make(FaultKind::ProgramFail, 3, 5)},
        FaultCase{"erase_fail", make(FaultKind::EraseFail, 4, 0)},
        FaultCase{"wear_out", [] { Fault f = make(FaultKind::WearOut, 6, 0); f.erases = 3; return f; }()},
        FaultCase{"stuck_busy", [] { Fault f = make(FaultKind::StuckBusy, 0, 0); f.command = 0xFF; return f; }()},
        FaultCase{"wrong_id", [] { Fault f = make(FaultKind::WrongId, 0, 0); f.byte = 1; f.value = 0xDC; return f; }()},
        FaultCase{"bit_flips", [] { Fault f = make(FaultKind::BitFlips, 2, 9); f.byte = 1; f.bits = 3; return f; }()},
        FaultCase{"stuck_bits", [] { Fault f = make(FaultKind::StuckBits, 1, 1); f.byte = 2; f.mask = 0x0A; f.value = 0x00; return f; }()},
        FaultCase{"mark_appears", make(FaultKind::MarkAppears, 7, 1)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NandDevice, StuckBusyOnlyAtItsAddress) {
  NandConfig c = small_config();
  Fault f = make(FaultKind::StuckBusy, 2, 3);
  f.command = 0x10;
  // These flags tie the fault to block 2 page 3, so the same command on page 2 of that block still
  // finishes.
  f.has_block = f.has_page = true;
  c.faults.push_back(f);
  NandDevice dev(c);
  Pins p{dev};
  p.program(2, 2, {0x00});
  EXPECT_NE(dev.busy_until(), NEVER);
  p.program(2, 3, {0x00});
  EXPECT_EQ(dev.busy_until(), NEVER);
  p.cmd(0xFF);  // a reset does not revive it
  EXPECT_EQ(dev.busy_until(), NEVER);
}

TEST(NandDevice, DumpAndLoadRoundTripKeepStorageLazy) {
  NandDevice dev(small_config());
  Pins p{dev};
  p.program(6, 63, {0x01, 0x02});
  auto image = dev.dump();
  ASSERT_EQ(image.size(), 8u * 64 * 2112);
  // A dump is ordered by block, page and byte: page 6 * 64 + 63 = 447 starts at 447 * 2112, and
  // the + 1 is its second byte.
  EXPECT_EQ(image[(6u * 64 + 63) * 2112 + 1], 0x02);
  NandDevice copy(small_config());
  copy.load(image.data(), image.size());
  EXPECT_EQ(copy.dump(), image);
  // The image covers all eight blocks, but loading takes storage only for the one that holds
  // something other than 0xFF.
  EXPECT_EQ(copy.blocks_allocated(), 1u);
  // The size must match exactly; an image one byte short is refused.
  EXPECT_THROW(copy.load(image.data(), image.size() - 1), std::invalid_argument);
}

// A socket that starts from earlier contents keeps its factory marks: the
// marks belong to the device, the loaded dump only to the earlier job.
TEST(NandDevice, LoadedContentsKeepTheFactoryMarks) {
  NandConfig c = small_config();
  BadBlockMark mark;
  mark.block = 5;
  c.bad_blocks.push_back(mark);
  NandDevice dev(c);
  // An erased image holds 0xFF where the marks are, so a plain copy of it would wipe them out.
  std::vector<std::uint8_t> erased(dev.dump_size(), 0xFF);
  dev.load(erased.data(), erased.size());
  const auto after = dev.dump();
  for (std::uint32_t page : {0u, 1u}) {
    const std::size_t at = (5u * 64 + page) * 2112 + 2048;
    EXPECT_EQ(after[at], 0x00) << "block 5 page " << page << " spare byte 0";
  }
  EXPECT_TRUE(dev.factory_bad(5));
}

// A mark that has appeared stays when earlier contents are loaded (a job's
// fault is lost no more than a factory mark); one still waiting for its
// operation appears on the loaded page once that operation ends.
TEST(NandDevice, LoadedContentsKeepTheMarksThatAppeared) {
  struct Case {
    const char* name;
    const char* after;
    const char* ended_before_load;
  };
  for (const Case& c : {Case{"from the start", "", ""}, Case{"after an operation that has ended", "Erase", "Erase"},
                        Case{"after an operation still to come", "Erase", ""}}) {
    SCOPED_TRACE(c.name);
    NandConfig config = small_config();
    Fault f = make(FaultKind::MarkAppears, 7, 1);
    f.after = c.after;
    config.faults.push_back(f);
    NandDevice dev(config);
    // An empty string means that no operation ends before the load.
    if (*c.ended_before_load) dev.operation_ended(c.ended_before_load);
    // 0x5A is neither the erased value nor the mark, so a byte left alone, erased or marked can be
    // told apart.
    std::vector<std::uint8_t> earlier(dev.dump_size(), 0x5A);
    dev.load(earlier.data(), earlier.size());
    // True for the first two rows: a fault without an operation to wait for is there from the
    // start, and in the second row its operation has already ended.
    const bool shown = *c.after == '\0' || *c.ended_before_load;
    if (!shown) {
      EXPECT_EQ(dev.byte_at(7, 1, 2048), 0x5A) << "block 7 page 1 spare byte 0 before its operation";
      dev.operation_ended(c.after);
    }
    EXPECT_EQ(dev.byte_at(7, 1, 2048), 0x00) << "block 7 page 1 spare byte 0";
    // Only the mark byte changes.
    std::vector<std::uint8_t> expected = earlier;
    expected[(7u * 64 + 1) * 2112 + 2048] = 0x00;
    EXPECT_TRUE(dev.dump() == expected) << "the loaded contents changed beyond the mark";
  }
}

TEST(NandDevice, SixteenBitBusStoresWordsMostSignificantByteFirst) {
  NandConfig c = small_config();
  c.geometry.bus_width = 16;
  // 1024 + 32 words of two bytes give the same 2112 bytes per page as on the 8-bit bus.
  c.geometry.main_words = 1024;
  c.geometry.spare_words = 32;
  NandDevice dev(c);
  Pins p{dev};
  p.program(1, 2, {0x1234, 0xABCD});
  EXPECT_EQ(p.read_page(1, 2, 3), (std::vector<std::uint16_t>{0x1234, 0xABCD, 0xFFFF}));
  EXPECT_EQ(dev.byte_at(1, 2, 0), 0x12);
  EXPECT_EQ(dev.byte_at(1, 2, 1), 0x34);
  EXPECT_EQ(dev.geometry().page_bytes(), 2112u);
}

TEST(NandDevice, SmallPagePointerCommands) {
  NandConfig c = small_config();
  c.geometry.main_words = 512;
  c.geometry.spare_words = 16;
  c.geometry.pages_per_block = 32;
  c.geometry.column_cycles = 1;
  c.bad_blocks.push_back({3, {0}, {5}, 0x00});
  NandDevice dev(c);
  Pins p{dev};
  // 0x50: the spare area; the read starts after the last address cycle.
  p.cmd(0x50);
  // After 0x50 the column counts from the start of the spare area, so column 5 is page byte 512 +
  // 5 = 517, the one marked above. Row 3 * 32 is page 0 of block 3.
  p.page_addr(5, 3 * 32);
  p.wait();
  EXPECT_EQ(p.read(), 0x00);
  EXPECT_EQ(dev.counters().out_of_order, 0u);
  EXPECT_EQ(dev.counters().unknown_commands, 0u);
}

TEST(NandDevice, OtpAreaBehindItsEntrySequence) {
  NandConfig c = small_config();
  c.otp.entry = {0x29, 0x17};
  c.otp.pages = 4;
  NandDevice dev(c);
  Pins p{dev};
  p.cmd(0x29);
  p.cmd(0x17);
  EXPECT_TRUE(dev.in_otp_area());
  // Inside the area the row selects an OTP page, so the block 0 page 2 given here is OTP page 2.
  p.program(0, 2, {0x12, 0x34});
  EXPECT_EQ(p.read_page(0, 2, 2), (std::vector<std::uint16_t>{0x12, 0x34}));
  EXPECT_EQ(dev.byte_at(0, 2, 0), 0xFF);  // the main array is untouched
  p.erase(0);
  EXPECT_EQ(p.status() & STATUS_FAIL, STATUS_FAIL);
  p.cmd(0xFF);  // a reset leaves the area
  p.wait();
  EXPECT_FALSE(dev.in_otp_area());
  EXPECT_EQ(p.read_page(0, 2, 1), (std::vector<std::uint16_t>{0xFF}));
  std::vector<std::uint8_t> otp(2112);
  // Reads the OTP page without entering the area; what was programmed has survived the reset.
  dev.otp_page_read(2, otp.data());
  EXPECT_EQ(otp[1], 0x34);
  // A broken-off sequence enters nothing.
  p.cmd(0x29);
  p.cmd(0x70);
  EXPECT_FALSE(dev.in_otp_area());
  // The one unknown command is the abandoned 0x29. The 0x70 that broke it off is a known one, and
  // the sequence completed earlier counted nothing.
  EXPECT_EQ(dev.counters().unknown_commands, 1u);
}

// Every WE strobe is checked against tWC since the last WE strobe, every RE
// strobe against tRC since the last RE strobe, and a strobe the busy rules
// refuse counts too.
TEST(NandDevice, TimingViolationsAreCountedByKind) {
  NandDevice dev(small_config());
  const Timing& tm = dev.config().timing;
  std::uint64_t t = 1000;
  dev.command(0x80, t);
  for (int i = 0; i < 4; ++i) dev.address(0, t += tm.tWC_ns);  // exactly tWC: legal
  dev.write_data(0x12, t += tm.tWC_ns - 1);                    // 1 ns short
  dev.write_data(0x34, t);                                     // same instant
  dev.command(0x10, t += tm.tWC_ns);
  EXPECT_EQ(dev.counters().we_cycle_violations, 2u);
  dev.command(0x70, t += tm.tWC_ns);
  // The first RE strobe has none before it to be measured against, so coming 1 ns after a WE
  // strobe is no violation.
  dev.read_data(t += 1);
  dev.read_data(t += tm.tRC_ns - 1);  // status read while busy is legal, the cycle is not
  dev.read_data(t += tm.tRC_ns);
  EXPECT_EQ(dev.counters().re_cycle_violations, 1u);
  dev.command(0x60, t += tm.tWC_ns);  // an erase set-up while programming
  dev.address(0, t += tm.tWC_ns);
  EXPECT_EQ(dev.counters().busy_violations, 2u);
  // Two short WE cycles, one short RE cycle and the two strobes refused while busy: 2 + 1 + 2.
  EXPECT_EQ(dev.counters().timing_violations, 5u);
  // Data out of a busy array.
  t = dev.busy_until();
  dev.command(0x00, t += tm.tWC_ns);
  for (int i = 0; i < 4; ++i) dev.address(0, t += tm.tWC_ns);
  dev.command(0x30, t += tm.tWC_ns);
  dev.read_data(t += tm.tRC_ns);
  EXPECT_EQ(dev.counters().reads_while_busy, 1u);
  // A data read from a busy array counts as a busy violation as well as in reads_while_busy, but
  // only once in the total.
  EXPECT_EQ(dev.counters().busy_violations, 3u);
  EXPECT_EQ(dev.counters().timing_violations, 6u);
}

// Devices of one pool keep a page written alike once; a device that changes
// its page takes its own copy and the other keeps the old bytes.
TEST(NandDevice, EqualPagesAreSharedAndCopiedOnWrite) {
  auto pool = std::make_shared<PagePool>(2112);
  NandConfig c = small_config();
  BadBlockMark mark;
  mark.block = 2;
  c.bad_blocks.push_back(mark);
  NandDevice a(small_config(), pool), b(c, pool);
  Pins pa{a}, pb{b};
  EXPECT_EQ(pool->live_pages(), 1u) << "the factory marks of b's block 2: pages 0 and 1 alike";
  pa.program(4, 0, {0x12, 0x34});
  pb.program(4, 0, {0x12, 0x34});
  // One page for the marks and one for the bytes both devices have written.
  EXPECT_EQ(pool->live_pages(), 2u);
  pa.program(4, 0, {0x02});  // a clears more bits
  // 0x12 & 0x02 = 0x02 makes a's page differ from b's, so the two no longer share and the pool
  // holds the marks, a's page and b's page.
  EXPECT_EQ(pool->live_pages(), 3u);
  EXPECT_EQ(pa.read_page(4, 0, 2), (std::vector<std::uint16_t>{0x02, 0x34}));
  EXPECT_EQ(pb.read_page(4, 0, 2), (std::vector<std::uint16_t>{0x12, 0x34}));
  pb.erase(4);
  EXPECT_EQ(pool->live_pages(), 2u) << "the erased page's bytes are freed";
  EXPECT_EQ(pa.read_page(4, 0, 2), (std::vector<std::uint16_t>{0x02, 0x34}));
  // A loaded dump shares too, and reads back byte for byte.
  NandDevice copy(small_config(), pool);
  const auto image = a.dump();
  copy.load(image.data(), image.size());
  // The copy's only written page equals a's, so it adds none: the marks of b and this shared page
  // remain.
  EXPECT_EQ(pool->live_pages(), 2u);
  EXPECT_EQ(copy.dump(), image);
}
