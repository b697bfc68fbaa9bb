// Configuration of the simulated socket FPGA: which generation and revision
// its version register shows, the state machine's own limits, and the faults
// the module's self-tests must find. Plain records, one field per knob.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fpga {

// Generations by version register (bits 0-15).
enum class Generation {
  Rejected,        // below 8
  Standard,        // 8 to 0x0FFF: CPU-driven bus only
  Nandx16Tsop,     // 0xF019: CPU-driven bus only
  Accelerated,     // 0xF110, 0xF111: state machine
  ErrorRecords,    // 0xF116: state machine with error-bit records
  HyperLane,       // 0xF112: state machine and stream controller
  Other,           // any other at or above 0x1000: CPU-driven bus only
};

Generation generation_of(std::uint16_t version);
const char* to_string(Generation g);
// The state machine, its block RAMs and the stream controller's registers
// answer on these generations only.
bool has_state_machine(std::uint16_t version);

// Block RAMs of the state machine, as the fault records name them.
enum class Ram {
  Bram1,       // block RAM 1 (8 KiB at +0x10000)
  Bram3,       // block RAM 3 (8 KiB at +0x14000), revision 4 and above
  AddressRam,  // the two address sets (16 words at +0x12000)
  PageRam,     // Hyper-Lane page RAM (18,432 bytes at +0x18000 and 0xFA824000)
};

// One enumeration per fault kind.
enum class FaultKind {
  StuckRegisterBits,  // address, mask, value: reads of that register show value under mask
  BadRamWord,         // ram, word, mask, value: reads of that 32-bit RAM word show value under mask
  StuckStateMachine,  // the state machine never ends a run (busy until reset)
};

struct Fault {
  FaultKind kind = FaultKind::StuckRegisterBits;
  std::uint32_t address = 0;  // StuckRegisterBits: bus address (see register_address)
  Ram ram = Ram::Bram1;       // BadRamWord
  std::uint32_t word = 0;     // BadRamWord: 32-bit word index in the RAM
  std::uint32_t mask = 0;
  std::uint32_t value = 0;
};

struct FpgaConfig {
  // Version register: version in bits 0-15, revision in bits 24-31. On the
  // Hyper-Lane FPGA (0xF112) the revision field is the Hyper-Lane revision.
  std::uint16_t version = 0xF110;
  std::uint8_t revision = 6;
  std::vector<Fault> faults;
  // The state machine gives a socket up (its time-out bit) when the device is
  // not ready, or its status does not match, this long after the strobe.
  std::uint64_t sm_ready_timeout_ns = 2'000'000;
  // The state machine's strobe clock: one bus cycle (WE or RE) is
  // (2 + wait states) periods, the wait states from SM_COUNT_REG bits 12-14.
  // 40 MHz (25 ns) gives this device's description (0 wait states) a 50 ns
  // cycle, legal for its 45 ns tWC and tRC; at 48 MHz it would be 41.7 ns.
  std::uint64_t sm_clock_ns = 25;
  // Move a state-machine run whole pages at a time when neither tracing nor
  // a RAM fault touches it (identical results, simulated times included);
  // false forces the cycle-by-cycle path (tests compare the two).
  bool bulk_pages = true;
  // Stream controller: nanoseconds per byte loaded from the host's stream.
  std::uint64_t stream_ns_per_byte = 40;
};

// Bus address of a register by its name as the module calls it ("SM_CTRL_REG",
// "HWREG_7", "gang compare", ...), for fault records built from a job file;
// 0 for an unknown name.
std::uint32_t register_address(const std::string& name);

}  // namespace fpga
