// The host services object: the programmer software's table of operations
// that the module calls. The module sees only this header; VirtualHost
// (VirtualHost.h) is our host behind it. Slot order is that of the real host.
#pragma once

#include <cstdint>
#include <string>

#include "lmtypes.h"

// Image window the host passes to Program, Verify and Read (48 bytes on the
// target; native pointers here). Image offsets count whole pages of main plus
// spare bytes, block after block.
struct ImagePageInfo {
  u8* beg_data_p;     // first byte of the image data in memory
  u8* end_data_p;     // last valid byte (inclusive)
  u32 beg_offset_lo;  // low 32 bits of the image offset of beg_data_p
  u32 start_sector;   // first logical block of the operation
  u32 num_sectors;    // number of logical blocks
  u8 flag0;           // host flags the engine never reads
  u8 flag1;
  u16 flag2;
  u16 flag3;
  u8 flag4;
  u32 beg_offset_hi;  // high 32 bits of the image offset of beg_data_p
  u32 image_source;   // 4 = also available as a stream (Hyper-Lane path)
  u32 reserved;       // not used by the engine
  u64 stream_pos;     // stream position of beg_data_p; all ones = none
};

// Raised by ExceptionThrow: unwinds through the module to the host's call of
// the operation. The few module places that must catch a host error catch this.
struct HostError {
  u32 code;
  u16 line;
  std::string file;
  std::string text;
};

class FlashProgAPI {
 public:
  // Block-set kinds of BlockFlagGet/BlockFlagSet.
  static constexpr u32 BLOCK_FLAG_ERASE = 0;
  static constexpr u32 BLOCK_FLAG_PROGRAM = 1;
  // Socket states.
  static constexpr u32 SOCKET_STATE_ENABLE = 1;
  static constexpr u32 SOCKET_STATE_DISABLE = 4;
  // Bytes every SFBufferGet copy holds at least (the feature's bytes, a NUL,
  // then zeros), so a fixed-length field can be read from a shorter feature.
  static constexpr u32 SF_BUFFER_MIN_BYTES = 256;
  // Register ids of HWRegAddrGet.
  static constexpr u32 HWREG_ADDR_0 = 0;
  static constexpr u32 HWREG_ADDR_1 = 1;
  static constexpr u32 HWREG_ADDR_2 = 2;
  static constexpr u32 HWREG_ADDR_3 = 3;
  static constexpr u32 HWREG_CTRL = 4;
  static constexpr u32 HWREG_MODE = 5;
  static constexpr u32 HWREG_SOCKET_CTRL = 6;
  static constexpr u32 HWREG_7 = 7;
  static constexpr u32 HWREG_PIN_CTRL = 8;
  static constexpr u32 HWREG_9 = 9;
  static constexpr u32 HWREG_FPGA_VERSION = 12;
  static constexpr u32 HWREG_DUT_DATA_1 = 13;
  static constexpr u32 HWREG_DUT_DATA_2 = 14;
  static constexpr u32 HWREG_DUT_DATA_3 = 15;
  static constexpr u32 HWREG_DUT_DATA_4 = 16;
  static constexpr u32 HWREG_CLOCK = 21;
  static constexpr u32 HWREG_NAND_MODE = 26;
  // JobInfoGet index of the image size (decimal bytes).
  static constexpr u32 JOB_INFO_IMAGE_SIZE = 18;
  // JobTypeGet answer of a program job.
  static constexpr u32 JOB_TYPE_PROGRAM = 1;
  // ReadPhaseNotify phases.
  static constexpr u32 READ_PHASE_COMMAND = 1;
  static constexpr u32 READ_PHASE_DATA = 2;
  // BadBlockScanNotify phases.
  static constexpr u32 BB_SCAN_BEGIN = 0;
  static constexpr u32 BB_SCAN_END = 1;
  // MassStorageCtl commands and stream states. QUERY answers the state, the
  // stream position and its length in bytes; SEEK moves to *position; ADVANCE
  // reports *position as the position after a pass.
  static constexpr u32 MASS_STORAGE_QUERY = 0;
  static constexpr u32 MASS_STORAGE_SEEK = 1;
  static constexpr u32 MASS_STORAGE_ADVANCE = 2;
  static constexpr u64 MASS_STORAGE_INACTIVE = 0;
  static constexpr u64 MASS_STORAGE_ACTIVE = 1;
  // Bytes per stream sector.
  static constexpr u32 MASS_STORAGE_SECTOR_BYTES = 512;

  // Set a supply to `value` (0 = off) and let it settle.
  virtual void Supply1Set(u16 value, u32 settle) = 0;
  virtual void Supply2Set(u16 value, u32 settle) = 0;
  virtual void Supply3Set(u16 value, u32 settle) = 0;
  // Drives a device pin (pin code of the device description) to `level`.
  virtual void PinLevelSet(u32 pin, u32 level, u32 a, u32 b) = 0;
  // Nonzero when the operator asked to stop the running operation.
  virtual u32 SysEvtChk() = 0;
  // Sets a pin's driver mode and its idle level.
  virtual void PinModeSet(u32 pin, u32 mode, u32 idle_level) = 0;
  // Waits; both advance the simulated clock.
  virtual void DelayUs(u32 count) = 0;
  virtual void DelayMs(u32 count) = 0;
  // Bus addresses of the device window and the gang data, gang compare and
  // compare-mask registers.
  virtual u32 DevBaseAddrGet() = 0;
  virtual u32 GangSktBaseAddrGet() = 0;
  virtual u32 GangCmpAddrGet() = 0;
  virtual u32 CmpMaskAddrGet() = 0;
  // Job information text by index (18: image size in decimal bytes).
  virtual const char* JobInfoGet(u32 index) = 0;
  // Byte placement on a 16-bit bus (width 8): false = the first byte of each
  // 16-bit word travels in its high half.
  virtual bool ByteOrderGet(u32 width) = 0;
  // Bus address of the single-socket data register.
  virtual u32 SingleSktBaseAddrGet() = 0;
  // Tells the host the bus width and the WE, OE, ALE and CLE pin codes.
  virtual void BusPinsSet(u32 width, u32 we, u32 oe, u32 ale, u32 cle) = 0;
  // Reports the sockets of `mask` (bits 0-3) failed at `address`; they stay
  // failed for the rest of the job. Answers the mask of the sockets still
  // enabled: nonzero while any remains.
  virtual u32 MisCompare(u32 op, u8 mask, u32 address, u16 expected) = 0;
  // Membership of a block in the erase (0) or program (1) set.
  virtual bool BlockFlagGet(u32 kind, u32 block) = 0;
  // Takes effect at once; BlockFlagsApply closes a batch.
  virtual void BlockFlagSet(u32 kind, u32 block, bool on) = 0;
  // Hardware option word of the programmer (0 = defaults).
  virtual void HWOptionSet(u32 value) = 0;
  // Host memory for the engine's buffers; null when none is left.
  virtual void* MemBufGet(u32 size) = 0;
  virtual void MemBufFree(void* buffer) = 0;
  // Special feature by name. False when the job does not have it; *value is
  // then untouched.
  virtual bool SFValueGet(const char* name, u32* value) = 0;
  // A text or byte special feature: *value gets a host copy (from MemBufGet;
  // the caller may give it back with MemBufFree) of at least
  // SF_BUFFER_MIN_BYTES bytes. False when absent.
  virtual bool SFBufferGet(const char* name, u8** value) = 0;
  // Appends one text to the job's event log, exactly as given.
  virtual void EvtLogPost(const char* text) = 0;
  // True when the adapter wires `pin`.
  virtual bool PinValidChk(u32 pin) = 0;
  // Never returns: throws HostError{code, line, file, text}.
  [[noreturn]] virtual void ExceptionThrow(u32 code, u16 line, const char* file, const char* text) = 0;
  // Enables (1) or disables (4) a socket at once; socket 1-4 is the operator's
  // number (socket index = 4 - number). A failed socket stays disabled.
  virtual void SocketStateSet(u32 state, u32 socket) = 0;
  // Code of the running operation (3 program, 10 program-verify, 13 read-verify).
  virtual u32* CurrentOpGet() = 0;
  // 1 = enabled, 4 = disabled or failed.
  virtual u32 SocketStateGet(u16 socket) = 0;
  // *base = the work area; answers its size in bytes.
  virtual u32 WorkspaceGet(void** base) = 0;
  // Copies up to `length` image bytes from image offset `offset` into the
  // buffer *data points to; answers the bytes delivered.
  virtual u32 ImageDataRead(u32 offset, u8** data, u32 length) = 0;
  // Read job progress: READ_PHASE_COMMAND, then READ_PHASE_DATA.
  virtual void ReadPhaseNotify(u32 phase) = 0;
  // Bus address of a register by id (HWREG_*).
  virtual u32 HWRegAddrGet(u32 id) = 0;
  // 0 = the factory bad-block scan begins, 1 = it ended.
  virtual void BadBlockScanNotify(u32 phase) = 0;
  // Switches the pin drivers of every socket on (1) or off (0).
  virtual void PinDriversEnable(u32 on) = 0;
  // Closes a batch of BlockFlagSet changes (they took effect already).
  virtual void BlockFlagsApply() = 0;
  // 1 = program job.
  virtual u32 JobTypeGet() = 0;
  // The image as a stream of 512-byte sectors (QUERY, SEEK, ADVANCE). False
  // when the command is unknown or refused (no stream, a seek out of range).
  virtual bool MassStorageCtl(u32 command, u64* state, u64* position, u64* aux) = 0;

 protected:
  ~FlashProgAPI() = default;
};

using ProgAPI = FlashProgAPI;
