// Records of the compiled-in device description. The host reads DEVPARMS,
// DEVPINS and DEVSECTORS through the algorithm object, so their field order
// is fixed; here they hold native fields (the device file composes any byte
// image the host needs explicitly).
#pragma once

#include "lmtypes.h"

// Device parameters (84 bytes on the target, naturally aligned as listed).
struct DEVPARMS {
  u32 Reserved0;       // not read by the module
  u32 AdapterNumber;   // socket adapter model
  u16 Reserved8;       // not read
  u16 ManufacturerId;  // expected first identification byte
  u16 DeviceId;        // expected second identification byte
  u8 DataWidth;        // bus width in bits, 8 or 16
  u8 Reserved0F;       // not read
  u32 DeviceSize;      // bytes including spare areas; not read
  u32 NumSectors;      // blocks
  u16 PinCount;        // number of DEVPINS records; not read
  u16 Supply1;         // value for the host's Supply1Set
  u16 Supply2;         // value for Supply2Set
  u16 Supply3;         // value for Supply3Set
  u32 Reserved20;      // not read
  u32 EraseTimeout;    // busy polls allowed after an erase
  u32 ProgramTimeout;  // busy polls allowed after a page program
  u32 Reserved2C;      // not read
  u32 BBMarkConfig;    // bit 15: bits 0-14 give the factory mark position
  u32 FlagsA;
  u32 FlagsB;
  u32 FlagsC;
  u32 Reserved40[5];   // not read
};

// One record per package ball, in ball order.
struct DEVPINS {
  u16 PinAttr;
  u16 PinSignal;  // 0xA0-0xBF FPGA pins, 0x20-0x27 D0-D7, 1 supply, 3 ground, 0x1F n.c.
  u32 PinKind;    // 0 n.c., 1 control, 4 data or strobe, 10 supply, 11 ground
};

// First and last byte address of a sector, inclusive.
struct DEVSECTORS {
  u32 SectorStart;
  u32 SectorEnd;
};

// Sector groups of 64-bit devices; a SectorCount of 0 ends the list.
struct DEVSECTORGROUPS {
  u32 GroupStartHi;
  u32 GroupStartLo;
  u32 SectorSize;
  u32 SectorCount;
};

// 64-bit device parameters: carried by Alg64, never read by this module.
struct DEVPARMS_64 {};
