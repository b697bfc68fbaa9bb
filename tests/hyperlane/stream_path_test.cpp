// The Hyper-Lane stream path as the operator sees it: jobs whose image comes
// from the host's stream program and verify through the page-RAM ring, with
// the device contents, the failure reports, the stream's positions and the
// engine's texts checked; and its edge cases on windows of the tests' own.
#include <gtest/gtest.h>

#include "common/e2e_support.h"
#include "fpga/fpga_map.h"
#include "hyperlane/hl_bench.h"
#include "hyperlane/hl_scheme.h"

namespace hl_test {
namespace {

constexpr u32 kBlocks = 3;
const std::vector<std::string> kJob = {"Initialize", "PowerUp", "Erase", "Program", "Verify"};

// Operator socket number n as a socket bit.
constexpr u8 Bit(int n) { return static_cast<u8>(1u << (4 - n)); }

// Starts the bench and runs the whole job; Program and Verify must pass.
void RunJobPassing(Bench& bench) {
  bench.Start();
  auto ops = bench.Run(kJob);
  ASSERT_EQ(ops.size(), kJob.size());
  EXPECT_EQ(*ops[3].result, 0u) << "Program";
  EXPECT_EQ(*ops[4].result, 0u) << "Verify";
}

// Reads of the page invert `bits` bits of `byte` once Program has ended.
vprog::Fault FlipsAfterProgram(u32 block, u32 page, u32 byte, u32 bits) {
  vprog::Fault f;
  f.kind = vprog::FaultKind::BitFlips;
  f.block = block;
  f.page = page;
  f.byte = byte;
  f.bits = bits;
  f.after = "Program";
  return f;
}

std::vector<host::StreamCall> CallsOf(Bench& bench, u32 command) {
  std::vector<host::StreamCall> out;
  for (const auto& c : bench.host().stream_calls())
    if (c.command == command) out.push_back(c);
  return out;
}

// A one-socket-populated, three-block program job on the Hyper-Lane FPGA.
class StreamJobTest : public ::testing::Test {
 protected:
  void SetUp() override { hl_scheme() = HlSchemeConfig{}; }
  // The window covering blocks [first, first + count) of the host's image.
  ImagePageInfo Window(Bench& bench, u32 first, u32 count) {
    ImagePageInfo w = bench.host().image_window();
    w.beg_data_p += first * kBlockBytes;
    w.end_data_p = w.beg_data_p + count * kBlockBytes - 1;
    w.beg_offset_lo = static_cast<u32>(first * kBlockBytes);
    w.start_sector = first;
    w.num_sectors = count;
    w.stream_pos = ~u64{0};
    return w;
  }
};

TEST_F(StreamJobTest, StreamAndStateMachinePathsWriteIdenticalDevices) {
  Bench sm(StreamJob(kBlocks, false));
  RunJobPassing(sm);
  EXPECT_TRUE(Bench::Debugged("StdNand::Program_SM() blk 0 to 1003\n"));
  EXPECT_FALSE(Bench::Debugged("PV_HL"));
  std::vector<std::vector<u8>> smPages;
  for (int n = 1; n <= 4; ++n)
    for (u32 b = 0; b < kBlocks + 1; ++b)
      for (u32 p = 0; p < kPages; ++p) smPages.push_back(sm.Page(n, b, p));
  sm.Stop();

  Bench hl(StreamJob(kBlocks));
  RunJobPassing(hl);
  EXPECT_TRUE(Bench::Debugged("StdNand::PV_HL runs blk 0 to 1003\n"));
  EXPECT_TRUE(Bench::Debugged("StdNand::Program_HL() blk 0 to 1003\n"));
  EXPECT_TRUE(Bench::Debugged("StdNand::Verify _HL() blk 0 to 1003\n"));
  EXPECT_TRUE(hl.Logged("WARNNING: Hyper-Lane can't fully support checking BB mark within data file\n"));
  std::size_t i = 0;
  for (int n = 1; n <= 4; ++n)
    for (u32 b = 0; b < kBlocks + 1; ++b) {
      EXPECT_TRUE(BlockHolds(hl, n, b, hl.job().image.bytes, b * kBlockBytes));
      for (u32 p = 0; p < kPages; ++p, ++i)
        ASSERT_EQ(hl.Page(n, b, p), smPages[i]) << "socket " << n << " block " << b << " page " << p;
    }
  EXPECT_TRUE(hl.host().miscompares().empty());

  // The program pass started where the stream was opened, but after a power
  // cycle: repositioned, every page counted. The verify pass starts where the
  // program pass started: not repositioned, nothing counted, and its seek
  // brings the stream back from where the program pass advanced it.
  EXPECT_EQ(hl.fpga().counters().crc_counted_bytes, kBlocks * kBlockBytes);
  // The rest of the program pass's range holds no program-set block.
  EXPECT_TRUE(Bench::Debugged("StdNand::Program_HL() blk 1004 to 1023 - Calc CRC\n"));
  EXPECT_FALSE(Bench::Debugged("StdNand::Verify _HL() blk 1004 to 1023 - Calc CRC\n"));
  const auto seeks = CallsOf(hl, FlashProgAPI::MASS_STORAGE_SEEK);
  ASSERT_EQ(seeks.size(), 1u);
  EXPECT_EQ(seeks[0].position, 0u);
  EXPECT_EQ(Bench::DebugCount("StdNand::PV_HL: runnning Seek\n"), 1u);
  const auto advances = CallsOf(hl, FlashProgAPI::MASS_STORAGE_ADVANCE);
  ASSERT_EQ(advances.size(), 2u);
  // Each pass requested the sectors beyond the seek's 16-sector preload.
  EXPECT_EQ(advances[0].position, kBlocks * kBlockBytes - 0x2000);
  EXPECT_EQ(advances[1].position, kBlocks * kBlockBytes - 0x2000);
  EXPECT_EQ(hl.host().stream_overrun_bytes(), 0u);
}

TEST_F(StreamJobTest, ProgramAndVerifyFailuresGoToTheHostWithThePageBefore) {
  vprog::Job job = StreamJob(kBlocks);
  job.sockets[1]->faults.push_back({vprog::FaultKind::ProgramFail, 1, 5});
  job.sockets[2]->faults.push_back(FlipsAfterProgram(2, 7, 100, 1));
  Bench bench(job);
  RunJobPassing(bench);
  const auto& mc = bench.host().miscompares();
  ASSERT_EQ(mc.size(), 2u);
  EXPECT_EQ(mc[0].op, u32{AlgorithmTypes::PROGRAM});
  EXPECT_EQ(mc[0].mask, Bit(2));
  EXPECT_EQ(mc[0].address, 5u | 1u << 12) << Hex(mc[0].address);
  EXPECT_EQ(mc[0].expected, 0u);
  EXPECT_EQ(mc[1].op, u32{AlgorithmTypes::VERIFY});
  EXPECT_EQ(mc[1].mask, Bit(3));
  EXPECT_EQ(mc[1].address, 7u | 2u << 12) << Hex(mc[1].address);
  EXPECT_EQ(mc[1].expected, 0u);
  EXPECT_TRUE(Bench::Debugged("Prog/Verify fail @ blk 1, page 5\n"));
  EXPECT_TRUE(Bench::Debugged("Prog/Verify fail @ blk 2, page 7\n"));
  // The job went on: the other sockets hold the whole image.
  for (int n : {1, 4})
    for (u32 b = 0; b < kBlocks; ++b) EXPECT_TRUE(BlockHolds(bench, n, b, bench.job().image.bytes, b * kBlockBytes));
}

TEST_F(StreamJobTest, LastPageFailureIsCollectedAfterTheBlock) {
  vprog::Job job = StreamJob(kBlocks);
  job.sockets[0]->faults.push_back({vprog::FaultKind::ProgramFail, 0, 63});
  Bench bench(job);
  bench.Start();
  auto ops = bench.Run({"Initialize", "PowerUp", "Erase", "Program"});
  EXPECT_EQ(*ops.back().result, 0u);
  ASSERT_EQ(bench.host().miscompares().size(), 1u);
  EXPECT_EQ(bench.host().miscompares()[0].address, 63u);
  EXPECT_EQ(bench.host().miscompares()[0].mask, Bit(1));
  EXPECT_TRUE(Bench::Debugged("Final Prog/Verify fail @ blk 0, page 63\n"));
}

// Mend: the last socket lost on a repositioned pass still fails the pass.
TEST_F(StreamJobTest, RepositionedPassThatLosesItsLastSocketFails) {
  vprog::Job job = StreamJob(kBlocks);
  for (int n = 2; n <= 4; ++n) job.sockets[n - 1].reset();
  job.sockets[0]->faults.push_back({vprog::FaultKind::ProgramFail, 0, 2});
  Bench bench(job);
  bench.Start();
  auto ops = bench.Run({"Initialize", "PowerUp", "Erase", "Program"});
  EXPECT_EQ(*ops.back().result, u32{ALG_RESULT_PROGRAM_FAIL});
  ASSERT_EQ(bench.host().miscompares().size(), 1u);
  EXPECT_EQ(bench.host().miscompares()[0].address, 2u);
  // It kept streaming to the window's end.
  EXPECT_EQ(bench.fpga().counters().crc_counted_bytes, kBlocks * kBlockBytes);
  ASSERT_EQ(CallsOf(bench, FlashProgAPI::MASS_STORAGE_ADVANCE).size(), 1u);
  EXPECT_EQ(CallsOf(bench, FlashProgAPI::MASS_STORAGE_ADVANCE)[0].position, kBlocks * kBlockBytes - 0x2000);
}

TEST_F(StreamJobTest, NotRepositionedVerifyStopsAtTheLastSocket) {
  vprog::Job job = StreamJob(kBlocks);
  for (int n = 2; n <= 4; ++n) job.sockets[n - 1].reset();
  job.sockets[0]->faults.push_back(FlipsAfterProgram(0, 3, 9, 2));
  Bench bench(job);
  bench.Start();
  auto ops = bench.Run(kJob);
  EXPECT_EQ(*ops[3].result, 0u);
  EXPECT_EQ(*ops[4].result, u32{ALG_RESULT_COMPARE_FAIL});
  ASSERT_EQ(bench.host().miscompares().size(), 1u);
  EXPECT_EQ(bench.host().miscompares()[0].address, 3u);
  EXPECT_FALSE(Bench::Debugged("StdNand::Verify _HL() blk 1 to 1023 - Calc CRC\n"));
}

// A scheme that programs 2 of the window's 3 blocks: the third block is
// streamed through the ring (into a scratch page, mend) and the stream ends
// with the window.
TEST_F(StreamJobTest, RangeBeyondTheSchemeIsStreamedThroughTheRing) {
  hl_scheme().prog_blocks = 2;
  vprog::Job job = StreamJob(kBlocks);
  job.features["Bad block handling type"] = HL_SCHEME_ID;
  Bench bench(job);
  bench.Start();
  bench.Run({"Initialize", "PowerUp", "Erase"});
  ImagePageInfo w = Window(bench, 0, kBlocks);
  u32 result = 0xDEAD;
  EXPECT_EQ(bench.Call("Program", [&](StdNand& e) { return e.Program(w); }, &result), "");
  EXPECT_EQ(result, 0u);
  EXPECT_TRUE(Bench::Debugged("StdNand::PV_HL runs blk 0 to 1\n"));
  EXPECT_TRUE(Bench::Debugged("StdNand::Program_HL() blk 2 to 2 - Calc CRC\n"));
  for (int n = 1; n <= 4; ++n) {
    EXPECT_TRUE(BlockHolds(bench, n, 0, bench.job().image.bytes, 0));
    EXPECT_TRUE(BlockHolds(bench, n, 1, bench.job().image.bytes, kBlockBytes));
    EXPECT_TRUE(BlockHolds(bench, n, 2, {}, 0));  // erased
  }
  EXPECT_EQ(bench.fpga().counters().crc_counted_bytes, kBlocks * kBlockBytes);
  const auto advances = CallsOf(bench, FlashProgAPI::MASS_STORAGE_ADVANCE);
  ASSERT_EQ(advances.size(), 1u);
  EXPECT_EQ(advances[0].position, kBlocks * kBlockBytes - 0x2000);
  EXPECT_EQ(bench.host().stream_overrun_bytes(), 0u);
  // Mend: the window's first page is still the image's.
  const std::vector<u8>& win = bench.host().window_bytes();
  EXPECT_TRUE(std::equal(win.begin(), win.begin() + kPageBytes, bench.job().image.bytes.begin()));
}

// Mend: the checksum run skips blocks outside the program set, so it never
// runs past the stream.
TEST_F(StreamJobTest, ChecksumRunSkipsBlocksOutsideTheProgramSet) {
  hl_scheme().prog_blocks = 1;
  vprog::Job job = StreamJob(5);
  job.features["Bad block handling type"] = HL_SCHEME_ID;
  job.program_blocks.blocks = {0, 2, 3};
  Bench bench(job);
  bench.Start();
  bench.Run({"Initialize", "PowerUp", "Erase"});
  ImagePageInfo w = Window(bench, 0, 5);
  u32 result = 0xDEAD;
  EXPECT_EQ(bench.Call("Program", [&](StdNand& e) { return e.Program(w); }, &result), "");
  EXPECT_EQ(result, 0u);
  EXPECT_TRUE(Bench::Debugged("StdNand::Program_HL() blk 1 to 4 - Calc CRC\n"));
  EXPECT_EQ(bench.fpga().counters().crc_counted_bytes, 3 * kBlockBytes);
  EXPECT_EQ(bench.host().stream_overrun_bytes(), 0u);
}

TEST_F(StreamJobTest, BlockOutsideTheProgramSetConsumesNothing) {
  vprog::Job job = StreamJob(kBlocks);
  job.program_blocks.blocks = {0, 2};
  Bench bench(job);
  bench.Start();
  auto ops = bench.Run(kJob);
  EXPECT_EQ(*ops[3].result, 0u);
  EXPECT_EQ(*ops[4].result, 0u);
  for (int n = 1; n <= 4; ++n) {
    EXPECT_TRUE(BlockHolds(bench, n, 0, bench.job().image.bytes, 0));
    EXPECT_TRUE(BlockHolds(bench, n, 1, {}, 0));
    EXPECT_TRUE(BlockHolds(bench, n, 2, bench.job().image.bytes, 2 * kBlockBytes));
  }
  EXPECT_EQ(bench.fpga().counters().crc_counted_bytes, 2 * kBlockBytes);
}

// Windows after one another: each pass after a different window is
// repositioned (its pages counted); a verify of the same window is not.
TEST_F(StreamJobTest, EachWindowStartsItsOwnPassAtTheWindowOffset) {
  Bench bench(StreamJob(kBlocks));
  bench.Start();
  bench.Run({"Initialize", "PowerUp", "Erase"});
  struct Step {
    const char* op;
    u32 first, count;
    u64 counted;  // crc_counted_bytes afterwards
  };
  for (const Step& st : {Step{"Program", 0, 1, kBlockBytes}, Step{"Program", 1, 2, 3 * kBlockBytes},
                         Step{"Verify", 1, 2, 3 * kBlockBytes}}) {
    SCOPED_TRACE(std::string(st.op) + " from block " + std::to_string(st.first));
    ImagePageInfo w = Window(bench, st.first, st.count);  // stream_pos all ones: the window offset
    u32 result = 0xDEAD;
    EXPECT_EQ(bench.Call(st.op, [&](StdNand& e) { return st.op[0] == 'P' ? e.Program(w) : e.Verify(w); }, &result),
              "");
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(bench.engine().HlStreamPos, st.first * kBlockBytes);
    EXPECT_EQ(bench.fpga().counters().crc_counted_bytes, st.counted);
  }
  const auto seeks = CallsOf(bench, FlashProgAPI::MASS_STORAGE_SEEK);
  ASSERT_EQ(seeks.size(), 2u);  // the first pass starts where the stream opened
  EXPECT_EQ(seeks[0].position, kBlockBytes);
  EXPECT_EQ(seeks[1].position, kBlockBytes);
  for (int n = 1; n <= 4; ++n)
    for (u32 b = 0; b < kBlocks; ++b) EXPECT_TRUE(BlockHolds(bench, n, b, bench.job().image.bytes, b * kBlockBytes));
  EXPECT_TRUE(bench.host().miscompares().empty());
}

struct StopCase {
  const char* name;
  const char* operation;  // the pass the host stops
  u32 polls;              // polls answered 0 before the stop
  const char* checksum;   // the checksum run's debug line; null = none in the stopped pass
  u32 programmed;         // blocks on the devices
};
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class StopTest : public StreamJobTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopTest, StopRequest) {
  const StopCase& c = GetParam();
  vprog::Job job = StreamJob(kBlocks);
  job.host.abort_after_polls = c.polls;
  job.host.abort_operation = c.operation;
  Bench bench(job);
  bench.Start();
  auto ops = bench.Run(kJob);
  ASSERT_EQ(ops.size(), kJob.size());
  const bool verifyStopped = std::string(c.operation) == "Verify";
  EXPECT_EQ(*ops[3].result, verifyStopped ? 0u : u32{ALG_RESULT_ABORTED});
  if (verifyStopped) {
    EXPECT_EQ(*ops[4].result, u32{ALG_RESULT_ABORTED});
  }
  for (u32 b = 0; b < kBlocks; ++b)
    EXPECT_TRUE(BlockHolds(bench, 1, b, b < c.programmed ? bench.job().image.bytes : std::vector<u8>{},
                           b * kBlockBytes));
  if (c.checksum != nullptr) {
    EXPECT_TRUE(Bench::Debugged(c.checksum));
  } else {
    EXPECT_FALSE(Bench::Debugged("StdNand::Verify _HL() blk 0 to 1023 - Calc CRC\n"));
  }
  const auto advances = CallsOf(bench, FlashProgAPI::MASS_STORAGE_ADVANCE);
  if (verifyStopped) {
    // Nothing loaded in the stopped verify pass: only the program pass advanced.
    ASSERT_EQ(advances.size(), 1u);
    EXPECT_EQ(bench.fpga().counters().crc_counted_bytes, kBlocks * kBlockBytes);
  } else {
    // The repositioned pass streamed the whole range before it ended.
    ASSERT_GE(advances.size(), 1u);
    EXPECT_EQ(advances[0].position, kBlocks * kBlockBytes - 0x2000);
    EXPECT_EQ(bench.fpga().counters().crc_counted_bytes, kBlocks * kBlockBytes);
  }
}

INSTANTIATE_TEST_SUITE_P(
    StreamPath, StopTest,
    ::testing::Values(StopCase{"BeforeTheFirstBlockNotRepositioned", "Verify", 0, nullptr, kBlocks},
                      StopCase{"BeforeTheFirstBlockRepositioned", "Program", 0,
                               "StdNand::Program_HL() blk 0 to 1023 - Calc CRC\n", 0},
                      StopCase{"BetweenBlocksRepositioned", "Program", 2,
                               "StdNand::Program_HL() blk 1 to 1023 - Calc CRC\n", 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StreamJobTest, SchemeIncompatibilities) {
  struct Case {
    const char* name;
    PageKind kind;
    std::string error;
    const char* debug;
  };
  const Case cases[] = {
      {"WrongSharedPointer", PageKind::WrongPointer, "553 buf_p != data_pp[0]",
       "This special BBM might can't run with HL\n"},
      {"PartialPage", PageKind::Partial, "553 HL des not support  partial page yet\n", nullptr},
      {"UntouchedOwnWindow", PageKind::PerSocketUntouched, "552 HL not compatible with this BBM\n", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hl_scheme() = HlSchemeConfig{};
    hl_scheme().kind = c.kind;
    hl_scheme().pages = {{1, 4}};
    vprog::Job job = StreamJob(kBlocks);
    job.features["Bad block handling type"] = HL_SCHEME_ID;
    Bench bench(job);
    bench.Start();
    bench.Run({"Initialize", "PowerUp", "Erase"});
    const std::size_t live = bench.host().live_buffers();
    auto ops = vprog::run_operations(&static_cast<FlashAlg&>(bench.engine()), bench.host(), {"Program"}, job.job_type);
    ASSERT_EQ(ops.size(), 1u);
    ASSERT_TRUE(ops[0].error.has_value());
    EXPECT_EQ(std::to_string(ops[0].error->code) + " " + ops[0].error->text, c.error);
    if (c.debug != nullptr) {
      EXPECT_TRUE(Bench::Debugged(c.debug));
    }
    EXPECT_EQ(bench.host().live_buffers(), live);  // the one-page window went back
  }
}

TEST_F(StreamJobTest, PerSocketPagesOnTheStreamPath) {
  hl_scheme().kind = PageKind::PerSocket;
  hl_scheme().pages = {{1, 0}, {1, 3}, {2, 63}};
  vprog::Job job = StreamJob(kBlocks);
  job.features["Bad block handling type"] = HL_SCHEME_ID;
  Bench bench(job);
  bench.Start();
  bench.Run({"Initialize", "PowerUp", "Erase"});
  const std::size_t live = bench.host().live_buffers();
  auto ops = bench.Run({"Program", "Verify"});
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_EQ(*ops[0].result, 0u);
  EXPECT_EQ(*ops[1].result, 0u);
  EXPECT_TRUE(bench.host().miscompares().empty());
  EXPECT_EQ(bench.host().live_buffers(), live);
  EXPECT_EQ(hl_scheme().own_window_calls, 6);  // three pages, two passes
  for (int n = 1; n <= 4; ++n) {
    const int s = 4 - n;
    for (u32 b = 0; b < kBlocks; ++b)
      for (u32 p = 0; p < kPages; ++p) {
        const std::vector<u8> page = bench.Page(n, b, p);
        const bool own = hl_scheme().pages.count({b, p}) != 0;
        for (u32 k = 0; k < kPageBytes; ++k) {
          const u8 want = own ? PerSocketByte(b, p, k, s) : bench.job().image.bytes[(b * kPages + p) * u64{kPageBytes} + k];
          ASSERT_EQ(page[k], want) << "socket " << n << " block " << b << " page " << p << " byte " << Hex(k);
        }
      }
  }
}

// Mend: a per-socket page's program status is checked on the stream path.
TEST_F(StreamJobTest, PerSocketPageProgramFailureIsReported) {
  hl_scheme().kind = PageKind::PerSocket;
  hl_scheme().pages = {{1, 3}};
  vprog::Job job = StreamJob(kBlocks);
  job.features["Bad block handling type"] = HL_SCHEME_ID;
  job.sockets[3]->faults.push_back({vprog::FaultKind::ProgramFail, 1, 3});
  Bench bench(job);
  bench.Start();
  auto ops = bench.Run({"Initialize", "PowerUp", "Erase", "Program"});
  EXPECT_EQ(*ops.back().result, 0u);
  const auto& mc = bench.host().miscompares();
  ASSERT_EQ(mc.size(), 1u);
  EXPECT_EQ(mc[0].op, u32{AlgorithmTypes::PROGRAM});
  EXPECT_EQ(mc[0].mask, Bit(4));
  EXPECT_EQ(mc[0].address, 3u | 1u << 12) << Hex(mc[0].address);
  EXPECT_TRUE(Bench::Debugged("Program fail, log_blk 1, page 3\n"));
}

TEST_F(StreamJobTest, StreamErrors) {
  struct Case {
    const char* name;
    bool stream;
    bool refuse_seek;
    u32 first;
    std::string error;
  };
  const Case cases[] = {
      {"StreamNotActive", false, false, 0, "552 "},
      {"SeekRefused", true, true, 1, "689 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench bench(StreamJob(kBlocks, c.stream));
    bench.Start([&](vprog::ProgrammerConfig& cfg) { cfg.host.stream_refuse_seek = c.refuse_seek; });
    bench.Run({"Initialize", "PowerUp", "Erase"});
    ImagePageInfo w = Window(bench, c.first, 1);
    w.image_source = 4;
    EXPECT_EQ(bench.Call("Program", [&](StdNand& e) { return e.PV_HL(w, AlgorithmTypes::PROGRAM); }), c.error);
  }
  Bench bench(StreamJob(kBlocks));
  bench.Start();
  bench.Run({"Initialize", "PowerUp"});
  ImagePageInfo w = Window(bench, 0, 1);
  EXPECT_EQ(bench.Call("Read", [&](StdNand& e) { return e.PV_HL(w, AlgorithmTypes::READ); }), "32 ");
}

// After a seek the current half of the ring holds 16 sectors from the
// position; the half is the one the stream controller's load pointer is in.
TEST_F(StreamJobTest, SeekPreloadsTheCurrentHalf) {
  Bench bench(StreamJob(kBlocks));
  bench.Start();
  bench.Run({"Initialize", "PowerUp"});
  struct Case {
    u32 load_at;
    int loaded, required;
    u32 ring;
  };
  int loaded = -1, required = -1, unused = 0;
  u32 ring = 1;
  // The first query opens the stream where it stands.
  EXPECT_EQ(bench.Call("Program", [&](StdNand& e) { return e.HL_Seek(0, loaded, required, unused, ring); }), "");
  EXPECT_TRUE(CallsOf(bench, FlashProgAPI::MASS_STORAGE_SEEK).empty());
  u64 pos = 0;
  for (const Case& c : {Case{0x100, 0x2000, 0, 0}, Case{0x2100, 0x4000, 0x2000, 0x2000}, Case{0x4100, 0x2000, 0, 0}}) {
    SCOPED_TRACE(Hex(c.load_at));
    bus_write32(board::FPGA_BASE + fpga_map::HL_BRAM_ADDR_REG, c.load_at * 2);
    pos += kBlockBytes / 2;  // a new position each time: a seek
    EXPECT_EQ(bench.Call("Program", [&](StdNand& e) { return e.HL_Seek(pos, loaded, required, unused, ring); }), "");
    EXPECT_EQ(loaded, c.loaded);
    EXPECT_EQ(required, c.required);
    EXPECT_EQ(ring, c.ring);
    const std::vector<u8>& img = bench.job().image.bytes;
    for (u32 k = 0; k < 0x2000; k += 0x1FC) {
      const u32 word = bus_read32(board::HL_PAGE_RAM + ring + k);
      EXPECT_EQ(word >> 24, img[pos + k]) << "ring " << Hex(ring + k);
    }
  }
}

TEST_F(StreamJobTest, StreamJobWithoutHyperLaneRunsTheStateMachinePath) {
  struct Case {
    const char* name;
    u32 version, revision;
    std::map<std::string, u32> features;
    const char* why;
  };
  const Case cases[] = {
      {"AcceleratedFpga", 0xF110, 6, {}, "Using Nand accelerated FPGA (0xF110; revision 6)\n"},
      {"Veto", 0xF112, 2, {{"Disable Hyper-Lane", 1}}, "Disable HL as special feature disabled it\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vprog::Job job = StreamJob(kBlocks, true, c.version, c.revision);
    for (const auto& [k, v] : c.features) job.features[k] = v;
    Bench bench(job);
    RunJobPassing(bench);
    EXPECT_TRUE(bench.Logged(c.why));
    EXPECT_FALSE(bench.Logged("WARNNING: Hyper-Lane can't fully support checking BB mark within data file\n"));
    EXPECT_TRUE(Bench::Debugged("StdNand::Program_SM() blk 0 to 1003\n"));
    EXPECT_FALSE(Bench::Debugged("PV_HL"));
    EXPECT_TRUE(bench.host().stream_calls().empty());
    for (u32 b = 0; b < kBlocks; ++b) EXPECT_TRUE(BlockHolds(bench, 2, b, bench.job().image.bytes, b * kBlockBytes));
  }
}

}  // namespace
}  // namespace hl_test

namespace hl_test {
namespace {

// A job file as the operator writes it: "source": "stream" on the Hyper-Lane
// FPGA programs and verifies through the stream; the report passes.
TEST(StreamJobFile, StreamSourceRunsTheStreamPath) {
  const vprog::Job job = vprog::parse_job(R"({
    "version": 1,
    "sockets": {"1": {}, "2": {}, "3": {}, "4": {}},
    "fpga": {"version": "0xF112", "revision": 2},
    "features": {"Bad block handling type": 1},
    "image": {"pattern": "counter", "blocks": 2, "source": "stream"},
    "program_blocks": [[0, 1]],
    "erase_blocks": [[0, 1]],
    "operations": ["Initialize", "PowerUp", "Erase", "Program", "Verify", "PowerDown"]
  })", ".");
  EXPECT_EQ(job.image.source, vprog::ImageSource::Stream);
  ose::sim::debug_clear();
  vprog::RunOptions options;
  std::vector<u8> block1;
  options.inspect_devices = [&](int number, const nand::NandDevice& d) {
    if (number != 3) return;
    block1.resize(kBlockBytes);
    for (u32 p = 0; p < kPages; ++p) d.page_read_raw(1, p, block1.data() + p * kPageBytes);
  };
  const vprog::RunResult r = e2e::RunVprogJob(job, options);
  EXPECT_EQ(r.exit_status(), 0);
  EXPECT_TRUE(std::find(r.event_log.begin(), r.event_log.end(), "Using Nand-HL FPGA (0xF112; revision 2)\n") !=
              r.event_log.end());
  EXPECT_TRUE(Bench::Debugged("StdNand::Program_HL() blk 0 to 1003\n"));
  ASSERT_EQ(block1.size(), kBlockBytes);
  EXPECT_TRUE(std::equal(block1.begin(), block1.end(), job.image.bytes.begin() + static_cast<std::ptrdiff_t>(kBlockBytes)));
}

}  // namespace
}  // namespace hl_test
