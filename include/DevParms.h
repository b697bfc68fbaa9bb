// Device description records: what the module knows about the NAND part it
// programs, compiled in as constant tables. The same records describe every
// NAND device the engine supports; fields a device leaves at zero keep their
// meaning. In memory these are plain native records; the host-visible byte
// image of DEVPARMS is built explicitly, big-endian (DevParmsImage).
#pragma once

#include <cstddef>

#include "lmtypes.h"

// Device parameter record (84 bytes on the target, big-endian; the host reads
// it through GetDevParms). Field order is the on-target layout.
struct DEVPARMS {
  u32 Reserved0;       // 0: not read by the module
  u32 AdapterNumber;   // 4: socket adapter model (318 SE check, 627 power-up pins)
  u16 Reserved8;       // 8
  u16 ManufacturerId;  // 10: expected first identification byte
  u16 DeviceId;        // 12: expected second byte; the selected die's code on multi-die parts
  u8 DataWidth;        // 14: bus width in bits, 8 or 16
  u8 Reserved0F;       // 15
  u32 DeviceSize;      // 16: bytes including spare areas
  u32 NumSectors;      // 20: blocks
  u16 PinCount;        // 24: number of DEVPINS records
  u16 Supply1;         // 26: Supply1Set value
  u16 Supply2;         // 28: Supply2Set value
  u16 Supply3;         // 30: Supply3Set value
  u32 Reserved20;      // 32
  u32 EraseTimeout;    // 36: busy polls after an erase
  u32 ProgramTimeout;  // 40: busy polls after a page program
  u32 Reserved2C;      // 44
  u32 BBMarkConfig;    // 48: bit 15 set = bits 0-14 give the factory mark position
  u32 FlagsA;          // 52
  u32 FlagsB;          // 56
  u32 FlagsC;          // 60
  u32 Reserved40[5];   // 64
};

constexpr std::size_t DEVPARMS_IMAGE_SIZE = 84;

// Flag bits of DEVPARMS (a bit not listed is not read by the module).
enum : u32 {
  FLAGSA_LARGE_PAGE = 0x1,            // reads confirmed with 0x30, spare at column MainSize
  FLAGSA_LARGE_PAGE_CONFIRM = 0x10,   // as 0x1; also 0x30 on the 0x10-only paths, 8-bit writes masked
  FLAGSA_ALE_DIRECT = 0x100,          // address cycles written directly with interrupts masked
  FLAGSA_PROG_STATUS_EACH_PAGE = 0x1000,
  FLAGSA_CE_PULSE_AFTER_CMD = 0x10000,
  FLAGSA_CE_PULSE_BEFORE_SAFETY_ID = 0x20000,
  FLAGSA_READY_BIT_GIVEN = 0x800000,  // ready bit = 1 << bits 20-22
  FLAGSB_RESET_BEFORE_PROG = 0x1,
  FLAGSB_RESET_AFTER_ID_READ = 0x2,
  FLAGSB_RESET_BEFORE_READ = 0x4,
  FLAGSB_RESET_AFTER_ERASE = 0x8,
  FLAGSB_RESET_AFTER_VERIFY = 0x10,
  FLAGSB_FF_BEFORE_SOCKET_SWITCH = 0x20,
  FLAGSB_RESET_BEFORE_MARK_READ = 0x40,
  FLAGSC_ERASE_THROUGH_SCHEME = 0x1,
  FLAGSC_DOUBLE_COMMANDS = 0x2,
  FLAGSC_FORCE_STD_MODE = 0x4,
  FLAGSC_MARK_PAGE_FIRST = 0x40,
  FLAGSC_MARK_PAGE_LAST = 0x10,
  FLAGSC_MARK_PAGE_SECOND_LAST = 0x20,
  SUBTRACT_STARTBLK = 0x1000,
  FLAGSC_VERIFY_IRQ_MASKED = 0x40000000,
  FLAGSC_SUPPLY3_FIRST = 0x80000000,
};

// Busy-poll delay code (FlagsB bits 8-11) and die count - 1 (FlagsC bits 8-11).
inline u32 DevBusyPollDelayCode(const DEVPARMS& p) { return (p.FlagsB >> 8) & 0xF; }
inline u32 DevDieCount(const DEVPARMS& p) { return ((p.FlagsC >> 8) & 0xF) + 1; }

// The host-visible byte image of `p`: 84 bytes, every field big-endian at
// its offset.
inline void DevParmsImage(const DEVPARMS& p, u8 (&out)[DEVPARMS_IMAGE_SIZE]) {
  std::size_t at = 0;
  auto put = [&](u32 v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out[at++] = static_cast<u8>(v >> (8 * i));
  };
  put(p.Reserved0, 4);
  put(p.AdapterNumber, 4);
  put(p.Reserved8, 2);
  put(p.ManufacturerId, 2);
  put(p.DeviceId, 2);
  put(p.DataWidth, 1);
  put(p.Reserved0F, 1);
  put(p.DeviceSize, 4);
  put(p.NumSectors, 4);
  put(p.PinCount, 2);
  put(p.Supply1, 2);
  put(p.Supply2, 2);
  put(p.Supply3, 2);
  put(p.Reserved20, 4);
  put(p.EraseTimeout, 4);
  put(p.ProgramTimeout, 4);
  put(p.Reserved2C, 4);
  put(p.BBMarkConfig, 4);
  put(p.FlagsA, 4);
  put(p.FlagsB, 4);
  put(p.FlagsC, 4);
  for (u32 r : p.Reserved40) put(r, 4);
}

// One record per package ball, in ball order (8 bytes on the target).
struct DEVPINS {
  u16 PinAttr;
  u16 PinSignal;  // 0xA0-0xBF FPGA pins, 0x20-0x27 D0-D7, 1 supply, 3 ground, 0x1F n.c.
  u32 PinKind;    // 0 n.c., 1 control, 4 data or strobe, 10 supply, 11 ground
};

// First and last byte address of a sector (block), inclusive.
struct DEVSECTORS {
  u32 SectorStart;
  u32 SectorEnd;
};

// Sector groups of the 64-bit form; a count of 0 ends the list.
struct DEVSECTORGROUPS {
  u32 GroupStartHi;
  u32 GroupStartLo;
  u32 SectorSize;
  u32 SectorCount;
};

// 64-bit device parameters of the fifth engine constructor; never read.
struct DEVPARMS_64 {
  u64 DeviceSize;
  u64 Reserved[7];
};

// The engine's NAND parameters taken by the obsolete constructor.
struct StdNandParams {
  u32 DevBlocks;
  u32 ImgBlocks;
  u32 PagesPerBlock;
  u32 BlkBadMax;
  u32 MainSize;   // main area per page, bus words
  u32 SpareSize;  // spare area per page, bus words
  u32 AleStyle;   // address-cycle layout 0-7
  u32 ReadTimeout;
  u32 ResetTimeout;
};

// The engine's NAND parameters with the pin assignment (18 words).
struct StdNandParamsPins {
  u32 DevBlocks;
  u32 ImgBlocks;
  u32 PagesPerBlock;
  u32 BlkBadMax;
  u32 MainSize;
  u32 SpareSize;
  u32 AleStyle;
  u32 ReadTimeout;
  u32 ResetTimeout;
  u32 PinWE;
  u32 PinOE;
  u32 PinALE;
  u32 PinCLE;
  u32 PinCE;
  u32 PinSE;
  const char* BBTypeFeatureName;  // null = "Bad block handling type"
  u32 HostBlockOffset;            // added to block numbers asked of the host's block sets
  // Last word: byte 1 is the FPGA wait-state count of the bus parameters.
  u8 Reserved44;
  u8 WaitStates;
  u8 Reserved46[2];
};

// One OTP item: the image sector it stands for, then its physical block,
// page (low 16 bits used) and column.
struct NAND_OTP_Item {
  u32 OtpSector;
  u32 OtpBlock;
  u32 OtpPage;
  u32 OtpColumn;
};

struct NAND_OTP_Info {
  i32 OtpCount;
  u8 OtpCmdLen;
  u8 OtpCmd[11];  // command bytes before the address
  u32 OtpFlags;   // 0x1: OtpConfirmCmd after the address; 0x2: OtpProgConfirmCmd after the data
  u8 OtpConfirmCmd;
  u8 OtpProgConfirmCmd;
  const NAND_OTP_Item* OtpItems;
};

// One record per die of a multi-die device (32 bytes on the target).
struct NandDieInfo {
  u32 DeviceId;
  u32 PinCE;
  u32 FirstBlock;
  u32 LastBlock;  // inclusive
  u8 Reserved[16];
};
