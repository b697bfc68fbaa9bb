// VirtualHost: what a module sees through the host services object and what
// the host records for the operator.
#include <gtest/gtest.h>

#include <ostream>

#include <cstring>
#include <string>
#include <vector>

#include "board/board.h"
#include "common/checks.h"
#include "common/host_fixture.h"
#include "fpga/fpga_map.h"

using host::HostConfig;
using testsupport::expect_error;
using testsupport::hex;
using testsupport::HostBench;
using testsupport::small_host_config;

namespace {

constexpr u32 PAGE = 2112;
constexpr u32 BLOCK = 64 * PAGE;

// ---------------------------------------------------------------- sockets

struct MaskCase {
  const char* name;
  u8 selected;                 // sockets the job selects (index mask)
  std::vector<u8> masks;       // MisCompare masks, in order
  std::vector<u32> answers;    // what each call answers
  u8 failed;                   // failed sockets afterwards
};

// Rows print as their names in test listings.
void PrintTo(const MaskCase& c, std::ostream* os) { *os << c.name; }

class MisCompareMasks : public testing::TestWithParam<MaskCase> {};

TEST_P(MisCompareMasks, FailsSocketsForTheJobAndAnswersTheEnabledMask) {
  const MaskCase& c = GetParam();
  HostConfig cfg = small_host_config();
  cfg.selected_sockets = c.selected;
  HostBench bench(cfg);
  auto& h = bench.host();
  for (std::size_t i = 0; i < c.masks.size(); ++i)
    EXPECT_EQ(h.MisCompare(5, c.masks[i], 0x1000u + static_cast<u32>(i), 0xAA), c.answers[i])
        << "call " << i << " mask " << hex(c.masks[i]);
  EXPECT_EQ(h.failed_sockets(), c.failed);
  // The active-socket mask on the bus follows at once (bit 12 = index 0).
  EXPECT_EQ(bench.regs().socket_ctrl() >> 12, c.selected & ~c.failed & 0xF)
      << "socket control " << hex(bench.regs().socket_ctrl());
  ASSERT_EQ(h.miscompares().size(), c.masks.size());
  for (std::size_t i = 0; i < c.masks.size(); ++i) {
    EXPECT_EQ(h.miscompares()[i].mask, c.masks[i] & 0xF);
    EXPECT_EQ(h.miscompares()[i].raw_mask, c.masks[i]);
    EXPECT_EQ(h.miscompares()[i].address, 0x1000u + i);
    EXPECT_EQ(h.miscompares()[i].expected, 0xAA);
    EXPECT_EQ(h.miscompares()[i].op, 5u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, MisCompareMasks,
    testing::Values(MaskCase{"one_socket", 0xF, {0x1}, {0xE}, 0x1},
                    MaskCase{"time_out_bits_ignored", 0xF, {0xF2}, {0xD}, 0x2},
                    MaskCase{"all_ones_mask_fails_all_four", 0xF, {0xFF}, {0x0}, 0xF},
                    MaskCase{"one_by_one_until_none", 0xF, {0x8, 0x4, 0x2, 0x1}, {0x7, 0x3, 0x1, 0x0}, 0xF},
                    MaskCase{"same_socket_twice", 0xF, {0x4, 0x4}, {0xB, 0xB}, 0x4},
                    MaskCase{"unselected_socket_named", 0x3, {0x4}, {0x3}, 0x4},
                    MaskCase{"empty_mask_changes_nothing", 0xF, {0x0}, {0xF}, 0x0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VirtualHostSockets, StateSetUsesOperatorNumbersAndWritesTheRegisterAtOnce) {
  HostBench bench;
  auto& h = bench.host();
  // Bits outside 12-15 belong to the module and stay as they are.
  const u32 ctrl = fpga_map::hwreg(FlashProgAPI::HWREG_SOCKET_CTRL);
  bench.regs().set(ctrl, 0x0A05);
  h.SocketStateSet(FlashProgAPI::SOCKET_STATE_DISABLE, 1);  // operator 1 = index 3 = bit 15
  EXPECT_EQ(bench.regs().socket_ctrl(), 0x7A05);
  EXPECT_EQ(h.SocketStateGet(1), FlashProgAPI::SOCKET_STATE_DISABLE);
  EXPECT_EQ(h.SocketStateGet(4), FlashProgAPI::SOCKET_STATE_ENABLE);
  h.SocketStateSet(FlashProgAPI::SOCKET_STATE_DISABLE, 4);  // index 0 = bit 12
  EXPECT_EQ(bench.regs().socket_ctrl(), 0x6A05);
  h.SocketStateSet(FlashProgAPI::SOCKET_STATE_ENABLE, 1);
  h.SocketStateSet(FlashProgAPI::SOCKET_STATE_ENABLE, 4);
  EXPECT_EQ(bench.regs().socket_ctrl(), 0xFA05);
  EXPECT_TRUE(h.problems().empty());
}

TEST(VirtualHostSockets, FailedAndUnselectedSocketsStayOffWhateverTheModuleAsks) {
  HostConfig cfg = small_host_config();
  cfg.selected_sockets = 0x7;  // operator socket 1 (index 3) is empty
  HostBench bench(cfg);
  auto& h = bench.host();
  EXPECT_EQ(bench.regs().socket_ctrl() >> 12, 0x7);
  h.MisCompare(3, 0x2, 0x40, 0);  // index 1 = operator 3
  h.SocketStateSet(FlashProgAPI::SOCKET_STATE_ENABLE, 3);
  h.SocketStateSet(FlashProgAPI::SOCKET_STATE_ENABLE, 1);
  EXPECT_EQ(h.SocketStateGet(3), FlashProgAPI::SOCKET_STATE_DISABLE);
  EXPECT_EQ(h.SocketStateGet(1), FlashProgAPI::SOCKET_STATE_DISABLE);
  EXPECT_EQ(bench.regs().socket_ctrl() >> 12, 0x5);
}

TEST(VirtualHostSockets, OutOfRangeSocketNumbersAreRecordedNotApplied) {
  HostBench bench;
  auto& h = bench.host();
  h.SocketStateSet(FlashProgAPI::SOCKET_STATE_DISABLE, 0);
  h.SocketStateSet(FlashProgAPI::SOCKET_STATE_DISABLE, 5);
  EXPECT_EQ(h.SocketStateGet(7), FlashProgAPI::SOCKET_STATE_DISABLE);
  EXPECT_EQ(h.enabled_sockets(), 0xF);
  EXPECT_EQ(h.problems().size(), 3u);
}

// ---------------------------------------------------------------- block sets

TEST(VirtualHostBlockSets, AllBlocksUnlessTheJobNarrowsThem) {
  HostConfig cfg = small_host_config(8);
  cfg.program_blocks = std::vector<u32>{1, 3};
  HostBench bench(cfg);
  auto& h = bench.host();
  for (u32 b = 0; b < 8; ++b) {
    EXPECT_TRUE(h.BlockFlagGet(FlashProgAPI::BLOCK_FLAG_ERASE, b)) << "erase block " << b;
    EXPECT_EQ(h.BlockFlagGet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b), b == 1 || b == 3) << "program block " << b;
  }
  EXPECT_FALSE(h.BlockFlagGet(FlashProgAPI::BLOCK_FLAG_ERASE, 8));
}

TEST(VirtualHostBlockSets, SetTakesEffectAtOnceAndApplyClosesTheBatch) {
  HostBench bench;
  auto& h = bench.host();
  h.BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, 2, false);
  EXPECT_FALSE(h.BlockFlagGet(FlashProgAPI::BLOCK_FLAG_PROGRAM, 2));
  EXPECT_TRUE(h.BlockFlagGet(FlashProgAPI::BLOCK_FLAG_ERASE, 2)) << "the other set is untouched";
  h.BlockFlagSet(FlashProgAPI::BLOCK_FLAG_ERASE, 0, false);
  h.BlockFlagsApply();
  h.BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, 2, true);
  h.BlockFlagsApply();
  ASSERT_EQ(h.flag_batches().size(), 2u);
  EXPECT_EQ(h.flag_batches()[0].changes, 2u);
  EXPECT_EQ(h.flag_batches()[1].changes, 1u);
  EXPECT_TRUE(h.BlockFlagGet(FlashProgAPI::BLOCK_FLAG_PROGRAM, 2));
  // A block beyond the device is refused and recorded.
  h.BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, 4, true);
  EXPECT_FALSE(h.BlockFlagGet(FlashProgAPI::BLOCK_FLAG_PROGRAM, 4));
  EXPECT_EQ(h.problems().size(), 1u);
}

// ---------------------------------------------------------------- memory

TEST(VirtualHostMemory, LeakDoubleFreeAndForeignFreeAreReported) {
  HostBench bench;
  auto& h = bench.host();
  void* a = h.MemBufGet(100);
  void* b = h.MemBufGet(0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr) << "a zero-byte request still gets a buffer";
  EXPECT_NE(a, b);
  h.MemBufFree(a);
  h.MemBufFree(a);
  int local = 0;
  h.MemBufFree(&local);
  h.MemBufFree(nullptr);
  ASSERT_EQ(h.problems().size(), 2u);
  EXPECT_NE(h.problems()[0].find("given back twice"), std::string::npos) << h.problems()[0];
  EXPECT_NE(h.problems()[1].find("not given out"), std::string::npos) << h.problems()[1];
  EXPECT_EQ(h.check_leaks(), 1u);
  EXPECT_NE(h.problems().back().find("memory leak: 1"), std::string::npos) << h.problems().back();
  h.MemBufFree(b);
}

TEST(VirtualHostMemory, FeatureBufferCopiesComeFromTheHeapAndNeedNotComeBack) {
  HostConfig cfg = small_host_config();
  cfg.feature_buffers["SIGNATURE"] = {'A', 'B', 'C'};
  HostBench bench(cfg);
  auto& h = bench.host();
  u8* kept = nullptr;
  u8* given_back = nullptr;
  ASSERT_TRUE(h.SFBufferGet("SIGNATURE", &kept));
  ASSERT_TRUE(h.SFBufferGet("SIGNATURE", &given_back));
  EXPECT_NE(kept, given_back) << "each call hands out its own copy";
  EXPECT_EQ(std::string(reinterpret_cast<char*>(kept)), "ABC") << "text copies end with a NUL";
  // A fixed-length field may be read from a short feature: zeros to the least size.
  for (u32 i = 3; i < FlashProgAPI::SF_BUFFER_MIN_BYTES; ++i) ASSERT_EQ(kept[i], 0) << "byte " << i;
  h.MemBufFree(given_back);
  EXPECT_EQ(h.check_leaks(), 0u);
  EXPECT_TRUE(h.problems().empty());
  u8* absent = reinterpret_cast<u8*>(0x1);
  EXPECT_FALSE(h.SFBufferGet("EPIAInf1", &absent));
  EXPECT_EQ(absent, reinterpret_cast<u8*>(0x1));
}

TEST(VirtualHostMemory, MemBufGetCanBeMadeToFailFromTheNthCall) {
  HostConfig cfg = small_host_config();
  cfg.membuf_fail_from = 3;
  HostBench bench(cfg);
  auto& h = bench.host();
  void* a = h.MemBufGet(8);
  void* b = h.MemBufGet(8);
  EXPECT_NE(a, nullptr);
  EXPECT_NE(b, nullptr);
  EXPECT_EQ(h.MemBufGet(8), nullptr);
  EXPECT_EQ(h.MemBufGet(8), nullptr);
  h.MemBufFree(a);
  h.MemBufFree(b);
  EXPECT_EQ(h.check_leaks(), 0u);
}

TEST(VirtualHostMemory, WorkspaceIsConfigurableAndStable) {
  HostConfig cfg = small_host_config();
  cfg.workspace_bytes = 40000;
  HostBench bench(cfg);
  void* base1 = nullptr;
  void* base2 = nullptr;
  EXPECT_EQ(bench.host().WorkspaceGet(&base1), 40000u);
  EXPECT_EQ(bench.host().WorkspaceGet(&base2), 40000u);
  ASSERT_NE(base1, nullptr);
  EXPECT_EQ(base1, base2);
  std::memset(base1, 0x5A, 40000);  // the whole area is usable (ASan checks)
  EXPECT_EQ(HostConfig{}.workspace_bytes, 32u << 20);
}

// ---------------------------------------------------------------- aborts and time

TEST(VirtualHostAbort, PollsAnswerStopAfterTheGivenCount) {
  HostConfig cfg = small_host_config();
  cfg.abort_after_polls = 2;
  HostBench bench(cfg);
  auto& h = bench.host();
  EXPECT_EQ(h.SysEvtChk(), 0u);
  EXPECT_EQ(h.SysEvtChk(), 0u);
  EXPECT_NE(h.SysEvtChk(), 0u);
  EXPECT_NE(h.SysEvtChk(), 0u);
}

TEST(VirtualHostAbort, CountedWithinTheNamedOperationOnly) {
  HostConfig cfg = small_host_config();
  cfg.abort_after_polls = 1;
  cfg.abort_operation = "Program";
  HostBench bench(cfg);
  auto& h = bench.host();
  h.begin_operation("Erase", 2);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(h.SysEvtChk(), 0u) << "Erase poll " << i;
  h.begin_operation("Program", 3);
  EXPECT_EQ(h.SysEvtChk(), 0u);
  EXPECT_NE(h.SysEvtChk(), 0u);
  h.begin_operation("Verify", 10);
  EXPECT_EQ(h.SysEvtChk(), 0u);
  EXPECT_EQ(h.sys_evt_polls(), 8u);
  EXPECT_EQ(*h.CurrentOpGet(), 10u);
}

TEST(VirtualHostTime, DelaysAdvanceTheSimulatedClock) {
  HostBench bench;
  const std::uint64_t t0 = simclock::now_ns();
  bench.host().DelayUs(7);
  EXPECT_EQ(simclock::now_ns() - t0, 7000u);
  bench.host().DelayMs(3);
  EXPECT_EQ(simclock::now_ns() - t0, 3007000u);
}

// ---------------------------------------------------------------- image

TEST(VirtualHostImage, WindowSpansTheImageBlocksPaddedWithFF) {
  HostConfig cfg = small_host_config(3);
  cfg.image.assign(BLOCK + 5, 0x11);  // one block and five bytes
  HostBench bench(cfg);
  auto& h = bench.host();
  ImagePageInfo w = h.image_window();
  ASSERT_EQ(w.end_data_p - w.beg_data_p + 1, 3 * BLOCK);
  EXPECT_EQ(w.start_sector, 0u);
  EXPECT_EQ(w.num_sectors, 3u);
  EXPECT_EQ(w.beg_offset_lo, 0u);
  EXPECT_EQ(w.beg_offset_hi, 0u);
  EXPECT_EQ(w.image_source, 0u);
  EXPECT_EQ(w.stream_pos, ~u64(0));
  for (u32 i = 0; i < 3 * BLOCK; ++i) {
    const u8 want = i < BLOCK + 5 ? 0x11 : 0xFF;
    ASSERT_EQ(w.beg_data_p[i], want) << "window byte " << hex(i);
  }
  EXPECT_STREQ(h.JobInfoGet(FlashProgAPI::JOB_INFO_IMAGE_SIZE), std::to_string(BLOCK + 5).c_str());
  EXPECT_STREQ(h.JobInfoGet(19), "") << "an unknown index answers an empty text";
  // Schemes build page data in place: the window takes writes.
  w.beg_data_p[2 * BLOCK] = 0x42;
  EXPECT_EQ(h.window_bytes()[2 * BLOCK], 0x42);
}

TEST(VirtualHostImage, ImageDataReadCopiesAndStopsAtTheEnd) {
  HostConfig cfg = small_host_config(1);
  for (u32 i = 0; i < 3 * PAGE; ++i) cfg.image.push_back(static_cast<u8>(i * 7));
  HostBench bench(cfg);
  auto& h = bench.host();
  std::vector<u8> buf(PAGE, 0);
  u8* dst = buf.data();
  EXPECT_EQ(h.ImageDataRead(PAGE, &dst, PAGE), PAGE);
  EXPECT_EQ(dst, buf.data()) << "the caller's pointer is kept";
  for (u32 i = 0; i < PAGE; ++i) ASSERT_EQ(buf[i], static_cast<u8>((PAGE + i) * 7)) << "byte " << i;
  EXPECT_EQ(h.ImageDataRead(BLOCK - 10, &dst, PAGE), 10u);
  EXPECT_EQ(h.ImageDataRead(BLOCK, &dst, PAGE), 0u);
  u8* none = nullptr;
  EXPECT_EQ(h.ImageDataRead(0, &none, 4), 0u);
}

// ---------------------------------------------------------------- records

TEST(VirtualHostRecords, EventLogKeepsTextsExactlyAsPosted) {
  HostBench bench;
  auto& h = bench.host();
  const std::string long_text(300, 'x');
  h.EvtLogPost("Bad blocking scheme = Skip\n");
  h.EvtLogPost(long_text.c_str());
  h.EvtLogPost("");
  h.EvtLogPost("a\r\n\nb");
  const std::vector<std::string> want{"Bad blocking scheme = Skip\n", long_text, "", "a\r\n\nb"};
  EXPECT_EQ(h.event_log(), want);
}

TEST(VirtualHostRecords, ExceptionThrowThrowsAndRecordsTheError) {
  HostBench bench;
  auto& h = bench.host();
  const HostError e =
      expect_error([&] { h.ExceptionThrow(37, 240, "frame/LM_Phapi.cpp", "unable to determine Controller Board type"); },
                   37, "unable to determine Controller Board type");
  EXPECT_EQ(e.line, 240);
  EXPECT_EQ(e.file, "frame/LM_Phapi.cpp");
  EXPECT_THROW(h.ExceptionThrow(33, 61, "include/FlashAlg.h", nullptr), HostError);
  ASSERT_EQ(h.errors().size(), 2u);
  EXPECT_EQ(h.errors()[1].text, "");
}

TEST(VirtualHostRecords, SuppliesPinsAndNotificationsInCallOrder) {
  HostBench bench;
  auto& h = bench.host();
  std::size_t heard = 0;
  h.set_pin_listener([&](const host::PinRecord&) { ++heard; });
  h.Supply1Set(3300, 1);
  h.PinLevelSet(12, 1, 0, 0);
  h.PinDriversEnable(1);
  h.BusPinsSet(16, 1, 2, 3, 4);
  h.BadBlockScanNotify(FlashProgAPI::BB_SCAN_BEGIN);
  h.Supply1Set(0, 0);
  const auto& log = h.pin_log();
  ASSERT_EQ(log.size(), 6u);
  EXPECT_EQ(heard, 6u) << "the pin listener hears every setting";
  EXPECT_EQ(log[0].call, "Supply1Set");
  EXPECT_EQ(log[0].args, (std::vector<u32>{3300, 1}));
  EXPECT_EQ(log[1].call, "PinLevelSet");
  EXPECT_EQ(log[1].args, (std::vector<u32>{12, 1, 0, 0}));
  EXPECT_EQ(log[2].call, "PinDriversEnable");
  EXPECT_EQ(log[3].args, (std::vector<u32>{16, 1, 2, 3, 4}));
  EXPECT_EQ(log[4].call, "BadBlockScanNotify");
  EXPECT_EQ(h.supply(1), 0);
}

TEST(VirtualHostRecords, FeaturesAnsweredAndAbsentOnesLeaveTheValue) {
  HostConfig cfg = small_host_config();
  cfg.features["Bad block handling type"] = 1;
  HostBench bench(cfg);
  auto& h = bench.host();
  u32 v = 77;
  EXPECT_TRUE(h.SFValueGet("Bad block handling type", &v));
  EXPECT_EQ(v, 1u);
  v = 77;
  EXPECT_FALSE(h.SFValueGet("Debug Messages in Eventlog", &v));
  EXPECT_EQ(v, 77u);
  EXPECT_EQ(h.features_asked(),
            (std::vector<std::string>{"Bad block handling type", "Debug Messages in Eventlog"}));
}

TEST(VirtualHostRecords, AddressesComeFromTheBoardMap) {
  HostBench bench;
  auto& h = bench.host();
  EXPECT_EQ(h.HWRegAddrGet(FlashProgAPI::HWREG_SOCKET_CTRL), fpga_map::hwreg(6));
  EXPECT_EQ(h.HWRegAddrGet(FlashProgAPI::HWREG_NAND_MODE), fpga_map::hwreg(26));
  EXPECT_EQ(h.DevBaseAddrGet(), fpga_map::DEV_BASE);
  EXPECT_EQ(h.GangSktBaseAddrGet(), fpga_map::GANG_DATA);
  EXPECT_EQ(h.GangCmpAddrGet(), fpga_map::GANG_CMP);
  EXPECT_EQ(h.CmpMaskAddrGet(), fpga_map::CMP_MASK);
  EXPECT_EQ(h.SingleSktBaseAddrGet(), fpga_map::SINGLE_DATA);
  for (u32 id = 0; id < 27; ++id) {
    const u32 a = h.HWRegAddrGet(id);
    EXPECT_GE(a, board::FPGA_BASE) << "id " << id;
    EXPECT_LT(a, board::FPGA_BASE + 0x10000) << "id " << id << ": outside the first 64 KiB page";
  }
  EXPECT_EQ(h.JobTypeGet(), 1u);
}

// ---------------------------------------------------------------- stream

TEST(VirtualHostStream, InactiveWithoutAStreamJob) {
  HostBench bench;
  u64 state = 9, pos = 0, aux = 0;
  EXPECT_TRUE(bench.host().MassStorageCtl(FlashProgAPI::MASS_STORAGE_QUERY, &state, &pos, &aux));
  EXPECT_EQ(state, FlashProgAPI::MASS_STORAGE_INACTIVE);
  state = 1;
  EXPECT_FALSE(bench.host().MassStorageCtl(FlashProgAPI::MASS_STORAGE_SEEK, &state, &pos, &aux));
}

TEST(VirtualHostStream, HoldsTheProgramSetBlocksInWindowOrder) {
  HostConfig cfg = small_host_config(4);
  cfg.image_stream = true;
  for (u32 b = 0; b < 4; ++b) cfg.image.insert(cfg.image.end(), BLOCK, static_cast<u8>(0xB0 + b));
  cfg.program_blocks = std::vector<u32>{0, 2, 3};
  HostBench bench(cfg);
  auto& h = bench.host();
  std::vector<u64> told;
  h.set_stream_listener([&](u64 p) { told.push_back(p); });
  ImagePageInfo w = h.image_window();
  EXPECT_EQ(w.image_source, 4u);
  EXPECT_EQ(w.stream_pos, 0u);
  // A scheme narrows the set before the pass: the stream follows at the query.
  h.BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, 2, false);
  u64 state = 0, pos = 0, aux = 0;
  ASSERT_TRUE(h.MassStorageCtl(FlashProgAPI::MASS_STORAGE_QUERY, &state, &pos, &aux));
  EXPECT_EQ(state, FlashProgAPI::MASS_STORAGE_ACTIVE);
  EXPECT_EQ(pos, 0u);
  EXPECT_EQ(aux, 2u * BLOCK);
  ASSERT_TRUE(h.MassStorageCtl(FlashProgAPI::MASS_STORAGE_QUERY, &state, &pos, &aux));
  EXPECT_EQ(told, std::vector<u64>{0}) << "the first query opens the stream";
  // The second stream block is image block 3; a read across the block border.
  std::vector<u8> bytes(1024);
  EXPECT_EQ(h.stream_read(BLOCK - 512, bytes.data(), 1024), 1024u);
  EXPECT_EQ(bytes[511], 0xB0);
  EXPECT_EQ(bytes[512], 0xB3);
  // Seeks off a sector boundary or past the end are refused.
  state = 1;
  pos = 100;
  EXPECT_FALSE(h.MassStorageCtl(FlashProgAPI::MASS_STORAGE_SEEK, &state, &pos, &aux));
  pos = 2 * BLOCK + 512;
  EXPECT_FALSE(h.MassStorageCtl(FlashProgAPI::MASS_STORAGE_SEEK, &state, &pos, &aux));
  pos = BLOCK;
  ASSERT_TRUE(h.MassStorageCtl(FlashProgAPI::MASS_STORAGE_SEEK, &state, &pos, &aux));
  // Advance reports the position after a pass.
  pos = 2 * BLOCK;
  ASSERT_TRUE(h.MassStorageCtl(FlashProgAPI::MASS_STORAGE_ADVANCE, &state, &pos, &aux));
  EXPECT_EQ(h.stream_position(), 2u * BLOCK);
  EXPECT_EQ(told, (std::vector<u64>{0, BLOCK, 2 * BLOCK}));
}

TEST(VirtualHostStream, ReadsPastTheEndDeliverNothingAndAreCounted) {
  HostConfig cfg = small_host_config(1);
  cfg.image_stream = true;
  cfg.image.assign(BLOCK, 0x00);
  HostBench bench(cfg);
  auto& h = bench.host();
  std::vector<u8> two(1024, 0x55);
  EXPECT_EQ(h.stream_read(BLOCK - 512, two.data(), 1024), 512u);
  EXPECT_EQ(two[511], 0x00);
  EXPECT_EQ(two[512], 0x55) << "nothing is written past what was delivered";
  EXPECT_EQ(h.stream_overrun_bytes(), 512u);
}

TEST(VirtualHostStream, ARefusedSeekCanBeConfigured) {
  HostConfig cfg = small_host_config(1);
  cfg.image_stream = true;
  cfg.stream_refuse_seek = true;
  HostBench bench(cfg);
  u64 state = 1, pos = 0, aux = 0;
  EXPECT_FALSE(bench.host().MassStorageCtl(FlashProgAPI::MASS_STORAGE_SEEK, &state, &pos, &aux));
}

}  // namespace
