// Configuration of one simulated NAND device: geometry, identification,
// datasheet timings, factory bad blocks and injected faults. Plain records,
// one field per knob, so the virtual programmer's runner maps a job's socket
// entry onto them field by field.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nand {

// Array layout. Sizes are in bus words (bytes on an 8-bit bus, 16-bit words
// on a 16-bit bus), as the device's column addresses count them.
struct Geometry {
  std::uint32_t blocks = 1024;
  std::uint32_t pages_per_block = 64;
  std::uint32_t main_words = 2048;
  std::uint32_t spare_words = 64;
  std::uint32_t bus_width = 8;  // 8 or 16
  // Address cycles of a page address: column cycles, then row cycles (least
  // significant byte first). Large-page parts take 2 column cycles; small-page
  // parts (main area of 512 words or less) take 1 and use the 0x00/0x01/0x50
  // pointer commands, starting the read after the last address cycle.
  std::uint32_t column_cycles = 2;
  std::uint32_t row_cycles = 2;

  std::uint32_t page_words() const { return main_words + spare_words; }
  std::uint32_t bytes_per_word() const { return bus_width / 8; }
  std::uint32_t page_bytes() const { return page_words() * bytes_per_word(); }
  std::uint32_t pages() const { return blocks * pages_per_block; }
  bool large_page() const { return main_words > 512; }
};

// Busy times and bus cycle times, in nanoseconds. Defaults: a 1 Gbit 1.8 V SLC
// part with 2 KiB pages (the datasheet's typical program and erase times, the
// maximum array read time, the idle reset time, the 1.8 V write and read
// cycle times).
struct Timing {
  std::uint64_t tR_ns = 25'000;          // array to page register (max)
  std::uint64_t tPROG_ns = 200'000;      // page program (typ)
  std::uint64_t tBERS_ns = 2'000'000;    // block erase (typ)
  std::uint64_t tRST_ns = 5'000;         // reset while idle or reading
  std::uint64_t tRST_prog_ns = 10'000;   // reset during a program
  std::uint64_t tRST_erase_ns = 500'000; // reset during an erase
  std::uint64_t tWC_ns = 45;             // write cycle (command, address, data in)
  std::uint64_t tRC_ns = 45;             // read cycle (data out)
};

// A factory bad block: `value` at each listed spare byte offset (bytes from
// the start of the spare area) of each listed page of the block.
struct BadBlockMark {
  std::uint32_t block = 0;
  std::vector<std::uint32_t> pages = {0, 1};
  std::vector<std::uint32_t> bytes = {0};
  std::uint8_t value = 0x00;
};

// How a factory-marked block reacts to an erase.
enum class BadBlockErase {
  Fails,       // the erase status fails and the marks stay (default)
  ClearsMark,  // the erase succeeds and the block reads 0xFF afterwards
};

// One enumeration per failure style.
enum class FaultKind {
  ProgramFail,  // block, page: that page's program status reports a failure; storage unchanged
  EraseFail,    // block: the erase status fails and the block keeps its contents
  WearOut,      // block, erases: erases of the block fail from the erases-th on
  StuckBusy,    // command (0xFF, 0x10, 0xD0, 0x30), optional block/page: after it the device never becomes ready
  WrongId,      // byte (0 maker, 1 device, 2.. extra bytes), value: that identification byte reads value
  BitFlips,     // block, page, byte, bits: every read of the page returns the byte with its lowest `bits` bits inverted
  StuckBits,    // block, page, byte, mask, value: those storage bits always read value under mask
  MarkAppears,  // block, page: spare byte 0 of the page becomes 0x00 (use with `after`)
};

struct Fault {
  FaultKind kind = FaultKind::ProgramFail;
  std::uint32_t block = 0;
  std::uint32_t page = 0;
  bool has_block = false;      // StuckBusy: only at this block
  bool has_page = false;       // StuckBusy: only at this page
  std::uint32_t byte = 0;      // byte offset in the page (data then spare); WrongId: byte index
  std::uint32_t bits = 0;      // BitFlips
  std::uint32_t erases = 0;    // WearOut
  std::uint8_t command = 0;    // StuckBusy
  std::uint8_t mask = 0;       // StuckBits
  std::uint8_t value = 0;      // StuckBits, WrongId
  // Active only once the job operation of this name has ended (the runner
  // calls NandDevice::operation_ended); empty = active from the start.
  std::string after;
};

// A one-time-programmable area reached by a vendor command sequence (this
// part has none). The entry bytes switch the device to the area; a reset
// (0xFF) switches it back. In the area, reads and programs address page
// row % pages, programs only clear bits and erases fail. Choose entry bytes
// the part does not otherwise know: they are taken as the entry sequence.
struct OtpArea {
  std::vector<std::uint8_t> entry;  // empty: no OTP area
  std::uint32_t pages = 0;
};

struct NandConfig {
  Geometry geometry;
  std::uint8_t maker_id = 0xAD;
  std::uint8_t device_id = 0xA1;
  // Identification bytes after the device code (the datasheet's third and
  // fourth bytes of this part: internal chip number/cell type, and page, block
  // and spare size with the bus width).
  std::vector<std::uint8_t> extra_ids = {0x80, 0x15};
  Timing timing;
  std::vector<BadBlockMark> bad_blocks;
  BadBlockErase bad_block_erase = BadBlockErase::Fails;
  std::vector<Fault> faults;
  OtpArea otp;
  // The model has no random behaviour of its own; the seed is kept so a job's
  // seed reaches every device and a run is reproducible from its job alone.
  std::uint64_t seed = 1;
};

const char* to_string(FaultKind kind);

}  // namespace nand
