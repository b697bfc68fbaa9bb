// The engine object and the device description: records, construction
// defaults, views, addressing arithmetic and destruction.
#include <gtest/gtest.h>

#include <cstring>

#include "common/checks.h"
#include "engine/HYN_H27S1G8F2CFR_Q742_BGA63.h"
#include "engine/stdnand.h"
#include "frame/LM_Phapi.h"
#include "frame/lm_alg.h"

namespace {

using testsupport::expect_error;
using namespace hyn_h27s1g8f2cfr;

// A fresh module as a fresh load gives it (facade, arena, engine statics).
class EngineObject : public ::testing::Test {
 protected:
  // The arena and the engine's statics are global, so they are set up anew on both sides of a
  // test. Otherwise a block left in use would shift the arena addresses that later tests compare.
  void SetUp() override { lm_alg_static_init(); }
  void TearDown() override { lm_alg_static_init(); }

  // A test device: the real records with changes.
  DEVPARMS parms = _parms;
  StdNandParamsPins np = alg_params;

  // Builds an engine on this fixture's copies. It is handed pointers to `parms` and `np`, so both
  // must outlive it and changes are normally made before the call. Gives null when construction
  // fails.
  StdNand* Create(bool use8BitMarking = false, NandDieInfo* dies = nullptr) {
    return StdNand::CreateObj(&parms, _pins, _sects, &np, nullptr, dies, 0, 0, 0, 0, 0, use8BitMarking);
  }
};

// Compares the image byte by byte, so a failure names the offset. Multi-byte fields have the most
// significant byte first: 742 is 0x2E6 and appears as 00 00 02 E6.
TEST_F(EngineObject, ParameterImageIsBigEndianAtItsOffsets) {
  u8 image[DEVPARMS_IMAGE_SIZE];
  ParmsImage(image);
  const u8 expected[DEVPARMS_IMAGE_SIZE] = {
      0x00, 0x00, 0x00, 0x01,  // Reserved0 1
      0x00, 0x00, 0x02, 0xE6,  // AdapterNumber 742
      0x64, 0x00,              // Reserved8
      0x00, 0xAD,              // ManufacturerId
      0x00, 0xA1,              // DeviceId
      0x08, 0x00,              // DataWidth, Reserved0F
      0x08, 0x40, 0x00, 0x00,  // DeviceSize 138,412,032
      0x00, 0x00, 0x04, 0x00,  // NumSectors 1,024
      0x00, 0x3F,              // PinCount 63
      0x00, 0xBE,              // Supply1 190
      0x03, 0x20,              // Supply2 800
      0x00, 0xAF,              // Supply3 175
      0x00, 0x00, 0x00, 0x00,  // Reserved20
      0x00, 0x00, 0x13, 0x88,  // EraseTimeout 5,000
      0x00, 0x00, 0x01, 0xF4,  // ProgramTimeout 500
      0x00, 0x00, 0x00, 0x03,  // Reserved2C
      0x00, 0x00, 0x80, 0x00,  // BBMarkConfig
      0x00, 0x00, 0x00, 0x01,  // FlagsA
      0x00, 0x00, 0x00, 0x01,  // FlagsB
      0x00, 0x00, 0x00, 0x00,  // FlagsC
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
  };
  for (std::size_t i = 0; i < DEVPARMS_IMAGE_SIZE; ++i)
    EXPECT_EQ(image[i], expected[i]) << "DEVPARMS byte offset " << i << std::hex << ": expected 0x"
                                     << int(expected[i]) << ", got 0x" << int(image[i]);
}

// A block is 64 pages * 2112 bytes = 135,168 bytes and sector ends are inclusive, so the first
// ends at 135,167. The last of the 1,024 starts at 1023 * 135,168 and ends at 138,412,031, one
// below the device size.
TEST_F(EngineObject, DeviceGeometryAndPins) {
  EXPECT_EQ(_sects[0].SectorStart, 0u);
  EXPECT_EQ(_sects[0].SectorEnd, 135167u);
  EXPECT_EQ(_sects[1].SectorStart, 1023u * 135168u);
  EXPECT_EQ(_sects[1].SectorEnd, 138412031u);
  EXPECT_EQ(alg_params.MainSize + alg_params.SpareSize, 2112u);
  int connected = 0;
  // Signal 0x1F is counted as not connected. The pin table starts at ball 1, so ball n is entry n
  // - 1.
  for (const DEVPINS& p : _pins)
    if (p.PinSignal != 0x1F) ++connected;
  EXPECT_EQ(connected, 19);
  EXPECT_EQ(_pins[3].PinAttr, 1);  // ball 4
  EXPECT_EQ(_pins[3].PinSignal, 0xA0);
  EXPECT_EQ(_pins[47].PinKind, 11u);  // ball 48 ground
}

// Follows one engine from AlgoCreate to its destruction, with the defaults of the unchanged device
// records in between.
TEST_F(EngineObject, AlgoCreateBuildsTheEngineInTheFirstArenaBlock) {
  TwAlgorithm* alg = AlgoCreate();
  ASSERT_NE(alg, nullptr);
  StdNand* e = dynamic_cast<StdNand*>(alg);
  ASSERT_NE(e, nullptr);
  // The object must sit at the very start of the arena, which holds only if nothing was taken from
  // it since the reset in SetUp.
  EXPECT_EQ(static_cast<void*>(e), static_cast<void*>(LM_Phapi::PsHeapBuff));
  EXPECT_EQ(alg->AlgoTypeGet(), 5u);  // the stored word carries the arena flag
  EXPECT_EQ(static_cast<FlashAlg*>(e)->GetNumSectors(), 1024u);
  EXPECT_EQ(alg->GetDevParms(), &_parms);
  // On an 8-bit bus a word is a byte, so both sizes are 2048 + 64 = 2112.
  EXPECT_EQ(e->m_PageWords, 2112u);
  EXPECT_EQ(e->m_PageBytes, 2112u);
  EXPECT_EQ(e->m_BadBlkmarkOffset, 0u);
  EXPECT_EQ(e->m_DefaultCompMask, 0xFF00);
  EXPECT_TRUE(e->m_bLegacyBus);
  EXPECT_TRUE(e->m_bResetBeforeProgCmd);
  EXPECT_FALSE(e->m_bResetBeforeReadCmd);
  EXPECT_EQ(e->m_OnChipEccState, 0xF0);
  EXPECT_EQ(e->m_VerifyLevel, 1);
  // The AlgImagePaging view is the complete object.
  AlgImagePaging* paging = e;
  EXPECT_EQ(static_cast<void*>(paging), static_cast<void*>(e));
  // Starts as a non-null value, so the null found below must have been written by IsSupported.
  void* out = &out;
  EXPECT_EQ(paging->IsSupported(AlgorithmTypes::ALG_SUPPORT_IMAGE_PAGING, &out), 1u);
  EXPECT_EQ(out, nullptr);
  TwAlgorithm::AlgorithmDestruct(alg);
  // The count of arena blocks in use must be back at zero after the destruction.
  EXPECT_EQ(LM_Phapi::pPSCurPtrNum, 0u);
}

// Bus width and mark settings, with the mark position and compare mask they must lead to.
struct MarkDefaultCase {
  const char* name;
  u8 width;
  u32 config;
  bool use8Bit;
  u32 position;
  u16 mask;
};

// Joins the fixture with the table's parameter; the EngineObject members stay usable in the test.
class MarkDefaults : public EngineObject, public ::testing::WithParamInterface<MarkDefaultCase> {};

TEST_P(MarkDefaults, PositionAndMask) {
  const MarkDefaultCase& c = GetParam();
  // Set ahead of Create, because position and mask are expected to be ready on the new object.
  parms.DataWidth = c.width;
  parms.BBMarkConfig = c.config;
  StdNand* e = Create(c.use8Bit);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->m_BadBlkmarkOffset, c.position);
  EXPECT_EQ(e->m_DefaultCompMask, c.mask);
  EXPECT_EQ(e->m_BBMarkCompMask, c.mask);
  TwAlgorithm::AlgorithmDestruct(static_cast<FlashAlg*>(e));
}

// With 0x8000 set, the low bits give the position: 0x8007 leads to 7 and 0x8000 to an explicit 0.
// Without it the default depends on the bus: 5 on 8 bits, 2 on 16 bits with 8-bit marking, 0 on 16
// bits otherwise. The mask is 0xFF00 in the 8-bit rows and 0 in the 16-bit rows.
INSTANTIATE_TEST_SUITE_P(
    Table, MarkDefaults,
    ::testing::Values(MarkDefaultCase{"Bus8Default", 8, 0, false, 5, 0xFF00},
                      MarkDefaultCase{"Bus8Explicit0", 8, 0x8000, false, 0, 0xFF00},
                      MarkDefaultCase{"Bus8Explicit7", 8, 0x8007, false, 7, 0xFF00},
                      MarkDefaultCase{"Bus16Explicit3", 16, 0x8003, false, 3, 0},
                      MarkDefaultCase{"Bus16EightBitMarking", 16, 0, true, 2, 0},
                      MarkDefaultCase{"Bus16WholeWord", 16, 0, false, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The page parameters count words on this bus: 256 + 8 = 264 words, which are 528 bytes.
TEST_F(EngineObject, SixteenBitPageSizes) {
  parms.DataWidth = 16;
  np.MainSize = 256;
  np.SpareSize = 8;
  StdNand* e = Create();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->m_PageWords, 264u);
  EXPECT_EQ(e->m_PageBytes, 528u);
  TwAlgorithm::AlgorithmDestruct(static_cast<FlashAlg*>(e));
}

// 4 is the highest value kept, and 5 falls back to 0. An error address has the block above bit 12
// and the page below it: block 7, page 1 is 0x7001, and block 1023 (0x3FF), page 63 (0x3F) is
// 0x3FF03F.
TEST_F(EngineObject, SocketEnumAndErrorAddress) {
  EXPECT_EQ(StdNand::GetSocketEnumFromWord(0), 0u);
  EXPECT_EQ(StdNand::GetSocketEnumFromWord(4), 4u);
  EXPECT_EQ(StdNand::GetSocketEnumFromWord(5), 0u);
  EXPECT_EQ(StdNand::DeviceAddrCompute(1023, 63), 0x3FF03Fu);
  EXPECT_EQ(StdNand::DeviceAddrCompute(7, 1), 0x7001u);
}

TEST_F(EngineObject, TwoDieTranslationSubtractsTheDieStart) {
  parms.FlagsC = 0x100 | SUBTRACT_STARTBLK;  // two dies
  // Die 0 covers blocks 0 to 511 and die 1 blocks 512 to 1023, ends included.
  NandDieInfo dies[2] = {{0xA1, 8, 0, 511, {}}, {0xA2, 9, 512, 1023, {}}};
  StdNand* e = Create(false, dies);
  ASSERT_NE(e, nullptr);
  u32 dieBlock[4], die[4];
  // Block 600 lies in die 1, so its die block is 600 - 512 = 88, the same for all four sockets.
  e->BlockNumTranslate(600, nullptr, dieBlock, die);
  for (int s = 0; s < 4; ++s) {
    EXPECT_EQ(die[s], 1u) << "socket " << s;
    EXPECT_EQ(dieBlock[s], 88u) << "socket " << s;
  }
  // The last block of die 0, whose start is 0, so the number does not change.
  e->BlockNumTranslate(511, nullptr, dieBlock, die);
  EXPECT_EQ(die[0], 0u);
  EXPECT_EQ(dieBlock[0], 511u);
  // Without SUBTRACT_STARTBLK the die block is the physical block.
  parms.FlagsC = 0x100;
  // The engine sees the new flags through its pointer to `parms`; no new object is needed.
  e->BlockNumTranslate(600, nullptr, dieBlock, die);
  EXPECT_EQ(die[2], 1u);
  EXPECT_EQ(dieBlock[2], 600u);
  // A given physical block per socket is kept when no scheme maps the block.
  u32 phys[4] = {3, 700, 10, 1000};
  // Block 5000 is in neither die, so the dies can only come from `phys`: 3 gives die 0 and 700
  // gives die 1.
  e->BlockNumTranslate(5000, phys, dieBlock, die);
  EXPECT_EQ(phys[1], 700u);
  EXPECT_EQ(die[1], 1u);
  EXPECT_EQ(die[0], 0u);
  // Die 1 exists if a socket uses it, as sockets 1 and 3 do here. An all-zero array answers 0, and
  // a null array counts as existing.
  EXPECT_EQ(e->CheckDieExist(1, die), 1u);
  u32 allZero[4] = {0, 0, 0, 0};
  EXPECT_EQ(e->CheckDieExist(1, allZero), 0u);
  EXPECT_EQ(e->CheckDieExist(1, nullptr), 1u);
  TwAlgorithm::AlgorithmDestruct(static_cast<FlashAlg*>(e));
}

// Only the first `pages` entries of `real` are compared; the rest of the array is zero.
struct MarkPageCase {
  const char* name;
  u32 flagsC;
  int pages;
  int real[3];
};

class MarkPages : public EngineObject, public ::testing::WithParamInterface<MarkPageCase> {};

// The count must match before the loop runs, because it is also the limit for reading `real`.
TEST_P(MarkPages, CountAndPlace) {
  const MarkPageCase& c = GetParam();
  parms.FlagsC = c.flagsC;
  StdNand* e = Create();
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(e->GetBBMarkPages(0), c.pages);
  for (int j = 0; j < c.pages; ++j) EXPECT_EQ(e->GetRealBBMarkPage(0, j), c.real[j]) << "mark page " << j;
  TwAlgorithm::AlgorithmDestruct(static_cast<FlashAlg*>(e));
}

// With 64 pages a block, the last page is 63 and the one before it 62. The places add up: 0x50
// gives pages 0 and 63, and 0x70 gives all three.
INSTANTIATE_TEST_SUITE_P(Table, MarkPages,
                         ::testing::Values(MarkPageCase{"FirstTwo", 0, 2, {0, 1}},
                                           MarkPageCase{"Last", 0x10, 1, {63}},
                                           MarkPageCase{"SecondLast", 0x20, 1, {62}},
                                           MarkPageCase{"FirstAndLast", 0x50, 2, {0, 63}},
                                           MarkPageCase{"All", 0x70, 3, {0, 62, 63}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A construction error with no host to report to must end in a null pointer, and the arena must
// have no block left in use.
TEST_F(EngineObject, ConstructionErrorsBeforeAnyHostGiveNoObject) {
  // Adapter 318 needs SE on 0xA9.
  parms.AdapterNumber = 318;
  np.PinSE = 0xA8;
  EXPECT_EQ(Create(), nullptr);
  EXPECT_EQ(LM_Phapi::pPSCurPtrNum, 0u);
  // The obsolete form knows pins only for legacy-bus adapters.
  parms.AdapterNumber = 1;
  // The older parameter record names no pins. Adapter 1 therefore gets no object, while 742 gets
  // one with the pin numbers checked below.
  StdNandParams old = {1024, 1024, 64, 20, 2048, 64, 2, 30, 500};
  EXPECT_EQ(StdNand::CreateObj(&parms, _pins, _sects, &old, false), nullptr);
  parms.AdapterNumber = 742;
  StdNand* e = StdNand::CreateObj(&parms, _pins, _sects, &old, false);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->m_pinCE, 8u);
  EXPECT_EQ(e->m_pinWE, 0xA6u);
  EXPECT_EQ(e->m_pinSE, 0xA9u);
  TwAlgorithm::AlgorithmDestruct(static_cast<FlashAlg*>(e));
}

// A page of 512 + 16 bytes is refused with error 552. No host is attached here, so the check has
// to come before any bus traffic.
TEST_F(EngineObject, MarkBadBlockNeedsALargePageDevice) {
  np.MainSize = 512;
  np.SpareSize = 16;
  StdNand* e = Create();
  ASSERT_NE(e, nullptr);
  expect_error([&] { e->MarkBadBlock(); }, 552, "MarkBadBlock() can only run with large page device!");
  TwAlgorithm::AlgorithmDestruct(static_cast<FlashAlg*>(e));
}

// The next request after the destruction must get the same first block again, which shows that the
// memory itself was released and not just the count lowered.
TEST_F(EngineObject, DestructionGivesTheArenaBlockBack) {
  StdNand* e = Create();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(LM_Phapi::pPSCurPtrNum, 1u);
  TwAlgorithm::AlgorithmDestruct(static_cast<FlashAlg*>(e));
  EXPECT_EQ(LM_Phapi::pPSCurPtrNum, 0u);
  void* again = LM_Phapi::AlignedBufGet(4);
  EXPECT_EQ(again, static_cast<void*>(LM_Phapi::PsHeapBuff));
  LM_Phapi::AlignedBufFree(again);
}

}  // namespace
