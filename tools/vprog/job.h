// The job file of the virtual programmer, read into plain records. The
// records are platform-neutral; the runner maps them onto the host, the board,
// the FPGA model and the NAND models.
//
// Job file (JSON): "version": 1 and strict keys. Numbers are JSON integers or
// "0x.." strings. Paths are relative to the job file's folder. Every error
// names the field at fault, e.g. "sockets.2.faults[0].block: expected a number".
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vprog {

// The device of this module, as the job file addresses it.
struct Geometry {
  static constexpr std::uint32_t BLOCKS = 1024;
  static constexpr std::uint32_t PAGES_PER_BLOCK = 64;
  static constexpr std::uint32_t MAIN_BYTES = 2048;
  static constexpr std::uint32_t SPARE_BYTES = 64;
  static constexpr std::uint32_t PAGE_BYTES = MAIN_BYTES + SPARE_BYTES;
  static constexpr std::uint64_t BLOCK_BYTES = std::uint64_t(PAGE_BYTES) * PAGES_PER_BLOCK;
  static constexpr std::uint64_t DEVICE_BYTES = BLOCK_BYTES * BLOCKS;
};

// A wrong job file or command line: the message names the field.
class JobError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A factory bad-block mark: spare byte `bytes[k]` of page `pages[j]` of the
// block reads `value`. A plain block number in the file means pages 0 and 1,
// spare byte 0, value 0x00.
struct BadBlockMark {
  std::uint32_t block = 0;
  std::vector<std::uint32_t> pages{0, 1};
  std::vector<std::uint32_t> bytes{0};
  std::uint8_t value = 0x00;
};

enum class FaultKind {
  ProgramFail,  // {block, page}: that page's program status reports a failure
  EraseFail,    // {block}: erase status fails, the block keeps its contents
  WearOut,      // {block, erases}: erases fail from the N-th on
  StuckBusy,    // {command, block?, page?}: never ready after that command
  WrongId,      // {byte, value}: identification byte `byte` reads `value`
  BitFlips,     // {block, page, byte, bits}: reads invert the lowest `bits` bits
  StuckBits,    // {block, page, byte, mask, value}: storage bits read `value` under `mask`
  MarkAppears,  // {block, page}: spare byte 0 of the page becomes 0x00
};

// One injected fault. Fields a kind does not use stay at their defaults.
struct Fault {
  FaultKind kind = FaultKind::ProgramFail;
  std::optional<std::uint32_t> block;
  std::optional<std::uint32_t> page;
  std::uint32_t erases = 0;
  std::uint8_t command = 0;
  std::uint32_t byte = 0;  // identification byte index, or byte offset in the page
  std::uint32_t bits = 0;
  std::uint8_t mask = 0;
  std::uint8_t value = 0;
  // Active only once this operation of the job has ended (empty = from the start).
  std::string after;
};

enum class BadBlockErase {
  Fails,       // erasing a factory-marked block fails and keeps its mark
  ClearsMark,  // erasing it clears the mark like any block
};

// A populated socket.
struct SocketJob {
  std::vector<BadBlockMark> bad_blocks;
  std::vector<Fault> faults;
  // Earlier device contents (a dump: 2,112 bytes per page in page order);
  // shorter than the device = the rest erased. Empty optional = erased device.
  std::optional<std::vector<std::uint8_t>> contents;
  BadBlockErase bad_block_erase = BadBlockErase::Fails;
};

// A fault of the socket FPGA, for the module's self-tests.
struct FpgaFault {
  enum class Kind {
    StuckRegisterBits,  // {register, mask, value}: reads of the register show value under mask
    BadRamWord,         // {ram, word, mask, value}: reads of that 32-bit RAM word show value under mask
    StuckStateMachine,  // {}: the state machine never ends a run
  };
  enum class Ram { Bram1, Bram3, AddressRam, PageRam };

  Kind kind = Kind::StuckRegisterBits;
  std::string register_name;  // as the module calls it ("SM_CTRL_REG", "HWREG_7", "gang compare", ...)
  std::uint32_t address = 0;  // its bus address
  Ram ram = Ram::Bram1;
  std::uint32_t word = 0;
  std::uint32_t mask = 0;
  std::uint32_t value = 0;
};

struct FpgaJob {
  std::uint32_t version = 0xF110;
  std::uint32_t revision = 6;
  std::vector<FpgaFault> faults;
};

struct BoardJob {
  // 3, 0, or nullopt for a board without the FPGA.
  std::optional<int> fpga_chip_select = 3;
  std::uint32_t wait_states = 3;
};

enum class ImageSource { Window, Stream };

struct ImageJob {
  // The image as read or generated, before padding to the window.
  std::vector<std::uint8_t> bytes;
  // The file it came from; empty when generated or absent.
  std::filesystem::path file;
  ImageSource source = ImageSource::Window;
};

// "all" or a list of blocks.
struct BlockSet {
  bool all = true;
  std::vector<std::uint32_t> blocks;  // ascending, no repeats
};

// Values answered by JobTypeGet; 1 is the program job.
enum class JobType : std::uint32_t {
  Program = 1,
  Read = 2,
  Verify = 3,
  Erase = 4,
  BlankCheck = 5,
};

// Host settings for the failure paths (abort, memory).
struct HostJob {
  // SysEvtChk answers 1 after this many polls (within `abort_operation` when
  // given, else counted over the job).
  std::optional<std::uint32_t> abort_after_polls;
  std::string abort_operation;
  std::uint32_t workspace_bytes = 32u << 20;
  // MemBufGet answers null from its N-th call on; 0 = never.
  std::uint32_t membuf_fail_from = 0;
};

struct Job {
  std::uint32_t version = 1;
  std::uint32_t seed = 1;
  // By operator socket number - 1 (socket index = 4 - number); nullopt = empty.
  std::array<std::optional<SocketJob>, 4> sockets;
  FpgaJob fpga;
  BoardJob board;
  std::map<std::string, std::uint32_t> features;
  std::map<std::string, std::vector<std::uint8_t>> feature_buffers;
  ImageJob image;
  BlockSet erase_blocks;
  BlockSet program_blocks;
  JobType job_type = JobType::Program;
  std::vector<std::string> operations;
  HostJob host;

  // The socket of operator number n (1-4), or null when empty.
  const SocketJob* socket(int number) const {
    return sockets[number - 1] ? &*sockets[number - 1] : nullptr;
  }
};

// The operation names a job may list, in no particular order.
const std::vector<std::string>& known_operations();

// Reads a job from JSON text; files are resolved against `base_dir`.
// Throws JobError naming the field at fault.
Job parse_job(std::string_view text, const std::filesystem::path& base_dir);

// Reads the job file `path` (its folder is the base of relative paths).
Job load_job(const std::filesystem::path& path);

}  // namespace vprog
