// The engine on test device descriptions: the records and flag words are
// data, so a 16-bit small-page part or other flag bits run through the same
// power-up as the module's own device, on matching simulated devices.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/HYN_H27S1G8F2CFR_Q742_BGA63.h"
#include "engine/engine_job.h"
#include "engine/test_device.h"
#include "frame/lm_alg.h"
#include "job.h"
#include "ose_sim.h"
#include "programmer.h"

namespace engine_test {
namespace {

using namespace hyn_h27s1g8f2cfr;

constexpr u8 Bit(int n) { return static_cast<u8>(1u << (4 - n)); }

TEST(TestDevices, SixteenBitSmallPagePowersUpAndFindsItsMarks) {
  SmallPage16 d;
  TestDevice bench(d.parms, d.np, d.device);
  bench.socket(1).bad_blocks = {{5, {0, 1}, {0, 1}, 0x00}};
  bench.socket(3).bad_blocks = {{9, {1}, {0}, 0x00}, {63, {0}, {1}, 0x00}};
  std::vector<uchar> info;
  auto ops = bench.Run({"Initialize", "PowerUp", "IDCheck", "PowerDown"}, [&](StdNand& e, const std::string& op) {
    if (op == "PowerUp") info.assign(e.m_PrimaryBadBlockInfo_p, e.m_PrimaryBadBlockInfo_p + e.m_DevBlocks);
    if (op == "Initialize") {
      EXPECT_EQ(e.m_PageBytes, 528u);
      EXPECT_EQ(e.m_DefaultCompMask, 0);
    }
  });
  ASSERT_EQ(ops.size(), 4u);
  EXPECT_EQ(ops[2].result, 1u);
  ASSERT_EQ(info.size(), 64u);
  for (u32 b = 0; b < 64; ++b) {
    u8 want = 0;
    if (b == 5) want = Bit(1);
    if (b == 9 || b == 63) want = Bit(3);
    EXPECT_EQ(info[b], want) << "block " << b << std::hex << ": expected 0x" << int(want) << ", got 0x"
                             << int(info[b]);
  }
  EXPECT_TRUE(bench.logged("Skt1 bad blocks= < 1> 5,"));
  EXPECT_TRUE(bench.logged("Skt3 bad blocks= < 2> 9, 63,"));
  EXPECT_TRUE(bench.host().miscompares().empty());
}

TEST(TestDevices, SixteenBitSmallPageMarkFeaturesRebuildTheMarkArray) {
  SmallPage16 d;
  TestDevice bench(d.parms, d.np, d.device,
                   {{"Bad block handling type", 1}, {"BB: mark position", 3}, {"BB: mark mask", 0xFF00}});
  u32 position = 0;
  u16 mask = 0;
  bench.Run({"Initialize"}, [&](StdNand& e, const std::string&) {
    position = e.m_BadBlkmarkOffset;
    mask = e.m_BBMarkCompMask;
  });
  EXPECT_EQ(position, 3u);
  EXPECT_EQ(mask, 0xFF00);
  // Code 2 at the position, recoded to the low-byte OR code for mask 0xFF00.
  for (int i = 0; i < 32; ++i) EXPECT_EQ(default_BBmark_16bitsmallpage[i], i == 3 ? 4 : 0) << "entry " << i;
  EXPECT_EQ(default_BBmark_16bitsmallpage[32], 15);
  // A fresh load of the module has the original array again.
  lm_alg_static_init();
  EXPECT_EQ(default_BBmark_16bitsmallpage[0], 2);
  EXPECT_EQ(default_BBmark_16bitsmallpage[6], 15);
  EXPECT_EQ(default_BBmark_16bitsmallpage[3], 0);
}

TEST(TestDevices, MarkPositionAtTheSpareSizeIsIgnored) {
  SmallPage16 d;
  TestDevice bench(d.parms, d.np, d.device, {{"Bad block handling type", 1}, {"BB: mark position", 8}});
  u32 position = 99;
  bench.Run({"Initialize"}, [&](StdNand& e, const std::string&) { position = e.m_BadBlkmarkOffset; });
  EXPECT_EQ(position, 0u);
  EXPECT_EQ(default_BBmark_16bitsmallpage[0], 2);
}

TEST(TestDevices, SupplyThreeFirstAndMarkPagesAtTheBlockEnds) {
  DEVPARMS parms = _parms;
  parms.FlagsC = 0x80000000u | 0x40 | 0x10;  // supply 3 first; mark pages 0 and 63
  nand::NandConfig device;
  TestDevice bench(parms, alg_params, device);
  bench.socket(1).bad_blocks = {{3, {63}, {0}, 0x00}, {4, {1}, {0}, 0x00}};
  std::vector<uchar> info;
  bench.Run({"Initialize", "PowerUp"}, [&](StdNand& e, const std::string& op) {
    if (op == "PowerUp") info.assign(e.m_PrimaryBadBlockInfo_p, e.m_PrimaryBadBlockInfo_p + e.m_DevBlocks);
  });
  ASSERT_EQ(info.size(), 1024u);
  EXPECT_EQ(info[3], Bit(1));
  EXPECT_EQ(info[4], 0) << "page 1 is no mark page with these flags";
  std::vector<std::string> supplies;
  for (const auto& p : bench.host().pin_log())
    if (p.call.rfind("Supply", 0) == 0) supplies.push_back(p.call);
  ASSERT_GE(supplies.size(), 3u);
  EXPECT_EQ(supplies[0], "Supply3Set");
  EXPECT_EQ(supplies[1], "Supply1Set");
  EXPECT_EQ(supplies[2], "Supply2Set");
}

// Two dies on one chip enable (the simulated device answers both), so the die
// loops of reset, identification and scan run on every socket.
TEST(TestDevices, TwoDiesRunTheirLoopsAndSwitchSockets) {
  DEVPARMS parms = _parms;
  parms.FlagsC = 0x100 | SUBTRACT_STARTBLK;
  NandDieInfo dies[2] = {{0xA1, 8, 0, 511, {}}, {0xA1, 8, 512, 1023, {}}};
  TestDevice bench(parms, alg_params, nand::NandConfig{}, {{"Bad block handling type", 1}}, dies);
  bench.socket(2).bad_blocks = {{600, {0, 1}, {0}, 0x00}, {88, {0, 1}, {0}, 0x00}};
  std::vector<uchar> info;
  u16 die1_active = 0, after_all_on = 0;
  u32 held = 0, answer = 0;
  auto ops = bench.Run({"Initialize", "PowerUp", "IDCheck", "PowerDown"}, [&](StdNand& e, const std::string& op) {
    if (op != "PowerUp") return;
    info.assign(e.m_PrimaryBadBlockInfo_p, e.m_PrimaryBadBlockInfo_p + e.m_DevBlocks);
    // Die 1 on socket indexes 1 and 3 only: the others are switched off by the engine.
    u32 perSocket[4] = {0, 1, 0, 1};
    EXPECT_EQ(e.SwitchToDie(1, perSocket), 1u);
    die1_active = e.ActiveMask();
    held = e.m_DisabledDuts;
    // Failing the last sockets on: the host has none left, the engine still counts its own.
    answer = e.MisCompare(AlgorithmTypes::READ, 0x0A, 0, 0);
    e.SetDutsState(0xFF);
    after_all_on = e.ActiveMask();
  });
  ASSERT_EQ(ops.size(), 4u);
  EXPECT_EQ(ops[2].result, 1u);  // indexes 0 and 2 remain after the two failed above
  ASSERT_EQ(info.size(), 1024u);
  EXPECT_EQ(info[600], Bit(2));
  EXPECT_EQ(info[88], Bit(2));
  EXPECT_EQ(die1_active, 0x0A);
  EXPECT_EQ(held, 0x05u);
  EXPECT_EQ(answer, 1u);
  EXPECT_EQ(after_all_on, 0x05);
  EXPECT_TRUE(bench.logged("Disable HL as Multi-Dies not supported yet\n"));
}

TEST(TestDevices, DoubleCommandsAndReadyBitFromTheFlags) {
  DEVPARMS parms = _parms;
  parms.FlagsC = 0x2;                  // identification and status commands twice
  parms.FlagsA = 0x1 | 0x800000 | (5u << 20);  // ready bit 0x20
  TestDevice bench(parms, alg_params, nand::NandConfig{});
  bench.socket(4).bad_blocks = {{12, {0, 1}, {0}, 0x00}};
  std::vector<uchar> info;
  u16 ready = 0;
  auto ops = bench.Run({"Initialize", "PowerUp", "IDCheck"}, [&](StdNand& e, const std::string& op) {
    if (op == "PowerUp") info.assign(e.m_PrimaryBadBlockInfo_p, e.m_PrimaryBadBlockInfo_p + e.m_DevBlocks);
    ready = e.m_ReadyBit;
  });
  EXPECT_EQ(ready, 0x20);
  ASSERT_EQ(ops.size(), 3u);
  EXPECT_EQ(ops[2].result, 1u);
  ASSERT_EQ(info.size(), 1024u);
  EXPECT_EQ(info[12], Bit(4));
  EXPECT_TRUE(bench.host().miscompares().empty());
}

}  // namespace
}  // namespace engine_test

namespace engine_test {
namespace {

// Device descriptions the engine cannot drive are refused at Initialize.
TEST(TestDevices, RefusedDescriptions) {
  struct Row {
    const char* name;
    u32 flagsC;
    u32 aleStyle;
    u32 code;
    const char* text;
  };
  const Row rows[] = {
      {"TwoDiesWithoutDieTable", 0x100, 2, 553, "Error: No die info while die numbers > 1"},
      {"UnknownAddressLayout", 0, 8, 552, "m_AleStyle invalid"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    DEVPARMS parms = _parms;
    parms.FlagsC = r.flagsC;
    StdNandParamsPins np = alg_params;
    np.AleStyle = r.aleStyle;
    vprog::Job job = vprog::parse_job(R"({"version": 1, "sockets": {"1": {}}, "operations": []})",
                                      std::filesystem::temp_directory_path());
    vprog::ProgrammerConfig config = vprog::programmer_config(job);
    config.host.features["Bad block handling type"] = 1;
    ose::sim::reset();
    vprog::VirtualProgrammer hw(config);
    lm_alg_static_init();
    StdNand* e = StdNand::CreateObj(&parms, _pins, _sects, &np, nullptr, nullptr, 0, 0, 0, 0, 0, false);
    ASSERT_NE(e, nullptr);
    TwAlgorithm* alg = static_cast<FlashAlg*>(e);
    alg->ProgApiPtrSet(&hw.host());
    auto ops = vprog::run_operations(alg, hw.host(), {"Initialize"}, vprog::JobType::Program);
    ASSERT_TRUE(ops[0].error);
    EXPECT_EQ(ops[0].error->code, r.code);
    EXPECT_EQ(ops[0].error->text, r.text);
    // An engine that did not initialise refuses the power-up instead of running half set up.
    auto up = vprog::run_operations(alg, hw.host(), {"PowerUp"}, vprog::JobType::Program);
    ASSERT_TRUE(up[0].error);
    EXPECT_EQ(up[0].error->code, 32u);
    TwAlgorithm::AlgorithmDestruct(alg);
  }
}

}  // namespace
}  // namespace engine_test
