// Device description of the Hynix H27S1G8F2CFR (63-ball BGA, adapter 742) and
// the module's AlgoCreate.
#include "engine/HYN_H27S1G8F2CFR_Q742_BGA63.h"

#include "engine/stdnand.h"

namespace hyn_h27s1g8f2cfr {

DEVPARMS _parms = {
    .Reserved0 = 1,
    .AdapterNumber = 742,
    .Reserved8 = 0x6400,
    .ManufacturerId = 0xAD,
    .DeviceId = 0xA1,
    .DataWidth = 8,
    .Reserved0F = 0,
    .DeviceSize = 138412032,  // 1,024 x 64 x 2,112 bytes
    .NumSectors = 1024,
    .PinCount = 63,
    .Supply1 = 190,
    .Supply2 = 800,
    .Supply3 = 175,
    .Reserved20 = 0,
    .EraseTimeout = 5000,
    .ProgramTimeout = 500,
    .Reserved2C = 3,
    .BBMarkConfig = 0x8000,  // mark position given explicitly: spare word 0
    .FlagsA = 0x1,           // large page
    .FlagsB = 0x1,           // reset before every program set-up
    .FlagsC = 0,
    .Reserved40 = {0, 0, 0, 0, 0},
};

namespace {
constexpr DEVPINS NC = {0, 0x1F, 0};
}  // namespace

// One record per ball, ball 1 first.
DEVPINS _pins[63] = {
    {0, 0x0C, 1},  // 1
    {0, 0xA5, 1},  // 2  ALE
    NC,            // 3
    {1, 0xA0, 1},  // 4
    {0, 0xA6, 4},  // 5  WE
    {0, 0x0F, 1},  // 6
    NC,            // 7
    {0, 0xA7, 4},  // 8  OE
    {0, 0xA4, 1},  // 9  CLE
    NC, NC, NC, NC, NC, NC, NC, NC, NC, NC, NC,  // 10-20
    NC, NC, NC, NC, NC, NC, NC, NC, NC, NC, NC,  // 21-31
    {0, 0x20, 4},  // 32 D0
    NC, NC, NC,    // 33-35
    {0, 0x01, 10}, // 36 supply
    NC,            // 37
    {0, 0x21, 4},  // 38 D1
    NC,            // 39
    {0, 0x01, 10}, // 40 supply
    {0, 0x25, 4},  // 41 D5
    {0, 0x27, 4},  // 42 D7
    {0, 0x03, 11}, // 43 ground
    {0, 0x22, 4},  // 44 D2
    {0, 0x23, 4},  // 45 D3
    {0, 0x24, 4},  // 46 D4
    {0, 0x26, 4},  // 47 D6
    {0, 0x03, 11}, // 48 ground
    NC, NC, NC, NC, NC, NC, NC, NC, NC, NC, NC, NC, NC, NC, NC,  // 49-63
};

// First and last byte of block 0 and of block 1,023 (135,168 bytes a block).
DEVSECTORS _sects[2] = {
    {0, 135167},
    {138276864, 138412031},
};

StdNandParamsPins alg_params = {
    .DevBlocks = 1024,
    .ImgBlocks = 1024,
    .PagesPerBlock = 64,
    .BlkBadMax = 20,
    .MainSize = 2048,
    .SpareSize = 64,
    .AleStyle = 2,
    .ReadTimeout = 30,
    .ResetTimeout = 500,
    .PinWE = 0xA6,
    .PinOE = 0xA7,
    .PinALE = 0xA5,
    .PinCLE = 0xA4,
    .PinCE = 8,
    .PinSE = 0xA9,
    .BBTypeFeatureName = nullptr,
    .HostBlockOffset = 0,
    .Reserved44 = 0,
    .WaitStates = 0,
    .Reserved46 = {0, 0},
};

void ParmsImage(u8 (&out)[DEVPARMS_IMAGE_SIZE]) { DevParmsImage(_parms, out); }

}  // namespace hyn_h27s1g8f2cfr

// The 16-bit small-page mark array: word 2 compared whole (OR), then the end.
// Initialize rebuilds it from "BB: mark position" and "BB: mark mask".
u16 default_BBmark_16bitsmallpage[33] = {2, 0, 0, 0, 0, 0, 15};

TwAlgorithm* AlgoCreate() {
  using namespace hyn_h27s1g8f2cfr;
  StdNand* obj = StdNand::CreateObj(&_parms, _pins, _sects, &alg_params, 0, 0, 0, 0, 0, false);
  if (obj == nullptr) return nullptr;
  return static_cast<FlashAlg*>(obj);
}

// The engine's module statics as a fresh load of the module has them.
void AlgoStaticInit() {
  static const u16 kLoaded[7] = {2, 0, 0, 0, 0, 0, 15};
  for (u16& c : default_BBmark_16bitsmallpage) c = 0;
  for (int i = 0; i < 7; ++i) default_BBmark_16bitsmallpage[i] = kLoaded[i];
  bDisable_HL = false;
  StdNand::JobStaticInit();
}
