// Production jobs end to end: erase, blank check, program, verify and read
// on the CPU-driven path and the state-machine path, with factory bad
// blocks, device faults and the host's abort, checked in the dumps and in
// the report.
#include <algorithm>

#include <gtest/gtest.h>

#include "e2e/e2e_support.h"

namespace e2e {
namespace {

constexpr std::uint32_t OP_BLANK_CHECK = 1, OP_ERASE = 2, OP_PROGRAM = 3, OP_VERIFY = 5, OP_READ = 6;
// Expected value of a failed program or erase status: ready, not protected, pass.
constexpr std::uint16_t kStatusExpected = 0xC0;

// Each TEST_P body runs once per Fpga in the instantiation below: kStandardFpga takes the
// CPU-driven path, kF110 the state machine. Where the two report differently, a body compares
// GetParam().version with kStandardFpga.version to choose what to expect.
class PathTest : public ::testing::TestWithParam<Fpga> {};

std::string FpgaName(const ::testing::TestParamInfo<Fpga>& p) { return p.param.name; }

INSTANTIATE_TEST_SUITE_P(Paths, PathTest, ::testing::Values(kStandardFpga, kF110), FpgaName);

TEST_P(PathTest, CleanJobPassesAndDumpsHoldTheImage) {
  constexpr std::uint32_t kBlocks = 3;
  vprog::Job job = BaseJob(kBlocks, FullJob(), GetParam());
  JobRun run = RunJob(job);
  for (const auto& op : run.result.operations) {
    EXPECT_FALSE(op.error) << op.name << " raised " << op.error->code << " " << op.error->text;
    // IDCheck reports success as 1, while for the other operations 0 is the good result.
    // Operations with no result are passed over.
    if (op.name == "IDCheck") {
      EXPECT_EQ(op.result.value_or(0), 1u);
    } else if (op.result) {
      EXPECT_EQ(*op.result, 0u) << op.name;
    }
  }
  EXPECT_TRUE(run.result.miscompares.empty());
  EXPECT_EQ(run.result.exit_status(), 0);
  for (int n = 1; n <= 4; ++n) {
    // Sockets are numbered from 1 as the operator sees them, while dump and result.sockets are
    // indexed from 0, hence n - 1 here and in the tests below.
    const auto& d = run.dump[n - 1];
    ASSERT_EQ(d.size(), Geometry::DEVICE_BYTES) << "socket " << n;
    for (std::uint32_t b = 0; b < kBlocks; ++b) EXPECT_TRUE(BlockHolds(d, b, job.image.bytes, b, n));
    for (std::uint32_t b = kBlocks; b < kBlocks + 2; ++b) EXPECT_TRUE(BlockErased(d, b, n));
  }
}

TEST_P(PathTest, ReadBringsTheDeviceContentsIntoTheWindow) {
  constexpr std::uint32_t kBlocks = 4;
  vprog::Job job = BaseJob(kBlocks, {"Initialize", "PowerUp", "Read", "PowerDown"}, GetParam());
  // Read walks every block the scheme counts: keep that to four blocks.
  job.features["BB: max allowed"] = Geometry::BLOCKS - kBlocks;
  // The devices hold other bytes than the window starts with.
  std::vector<std::uint8_t> device = TestImage(kBlocks);
  // XOR with a non-zero constant changes every byte, so a Read that left the window as it was
  // could not pass the comparison.
  for (auto& byte : device) byte = static_cast<std::uint8_t>(byte ^ 0x5A);
  // The XOR also altered the first spare byte of each page, where the bad block mark sits. Putting
  // 0xFF back keeps the scan from taking these blocks for bad ones.
  for (std::uint32_t p = 0; p < kBlocks * kPages; ++p) device[p * kPageBytes + Geometry::MAIN_BYTES] = 0xFF;
  for (int n = 1; n <= 4; ++n) Socket(job, n).contents = device;
  JobRun run = RunJob(job, true);
  EXPECT_EQ(run.Result("Read"), 0u);
  ASSERT_GE(run.result.window.size(), device.size());
  for (std::uint64_t i = 0; i < device.size(); ++i)
    ASSERT_EQ(run.result.window[i], device[i]) << "window byte " << i << " (block " << i / kBlockBytes << " page "
                                               << (i % kBlockBytes) / kPageBytes << " byte " << i % kPageBytes << ")";
  // Beyond the scheme's blocks the window is untouched.
  EXPECT_EQ(run.result.window[device.size()], 0xFF);
}

// The job's erase and program sets cover blocks 0-4: the first eight blocks
// are compared byte for byte; beyond them no path programs a page and every
// path erases the same blocks, so the rest of each device is erased alike.
TEST(Paths, CpuAndStateMachinePathsGiveIdenticalDumps) {
  constexpr std::uint32_t kCompared = 8;
  std::array<std::vector<std::uint8_t>, 4> first;
  std::array<std::vector<std::uint32_t>, 4> first_erases;
  // The order matters: kStandardFpga comes first and so supplies the reference, and the failure
  // text below names the CPU path as the side compared against.
  for (const Fpga& f : {kStandardFpga, kF110, kF111, kF116}) {
    SCOPED_TRACE(f.name);
    vprog::Job job = BaseJob(3, FullJob(), f);
    // A bad block entry reads as block, marked pages, marked spare bytes and mark value: here
    // block 1, pages 0 and 1, spare byte 0, value 0x00. With different bad blocks on sockets 2 and
    // 3 the paths must also agree on the mapping of each socket.
    Socket(job, 2).bad_blocks.push_back({1, {0, 1}, {0}, 0x00});
    Socket(job, 3).bad_blocks.push_back({2, {0, 1}, {0}, 0x00});
    const PartRun part = RunJobFirstBlocks(job, kCompared);
    const JobRun& run = part.run;
    EXPECT_EQ(run.result.exit_status(), 0);
    EXPECT_EQ(run.Result("Program"), 0u);
    EXPECT_EQ(run.Result("Verify"), 0u);
    for (int n = 1; n <= 4; ++n) {
      EXPECT_EQ(part.programs_beyond[n - 1], 0u) << "socket " << n << " programmed beyond block " << kCompared - 1;
      // The three-iterator std::mismatch below doesn't check where its second range ends, so the
      // sizes have to be equal before it runs.
      ASSERT_EQ(run.dump[n - 1].size(), kCompared * kBlockBytes);
      if (first[n - 1].empty()) {
        first[n - 1] = run.dump[n - 1];
        first_erases[n - 1] = part.erases[n - 1];
        continue;
      }
      // Erasing a block that is already blank leaves no trace in a dump, so the erase lists are
      // compared on their own.
      EXPECT_EQ(part.erases[n - 1], first_erases[n - 1]) << "socket " << n << " erased other blocks";
      const auto mismatch = std::mismatch(first[n - 1].begin(), first[n - 1].end(), run.dump[n - 1].begin());
      EXPECT_TRUE(mismatch.first == first[n - 1].end())
          << "socket " << n << " differs from the CPU path at byte "
          << (mismatch.first - first[n - 1].begin());
    }
  }
}

TEST_P(PathTest, FactoryBadBlocksAreSkippedPerSocketAndKeepTheirMarks) {
  constexpr std::uint32_t kBlocks = 4;
  vprog::Job job = BaseJob(kBlocks, FullJob(), GetParam());
  Socket(job, 2).bad_blocks.push_back({1, {0, 1}, {0}, 0x00});
  Socket(job, 3).bad_blocks.push_back({3, {0, 1}, {0}, 0x00});
  JobRun run = RunJob(job);
  EXPECT_EQ(run.result.exit_status(), 0);
  EXPECT_EQ(run.Result("Erase"), 0u);
  EXPECT_EQ(run.Result("BlankCheck"), 0u);
  EXPECT_EQ(run.Result("Program"), 0u);
  EXPECT_EQ(run.Result("Verify"), 0u);
  EXPECT_TRUE(run.result.miscompares.empty());
  EXPECT_TRUE(run.LogHas("Skt2 bad blocks= < 1> 1,"));
  EXPECT_TRUE(run.LogHas("Skt3 bad blocks= < 1> 3,"));
  EXPECT_TRUE(run.LogHas("Skt1 bad blocks= < 0>"));
  EXPECT_EQ(run.result.sockets[1].bad_blocks, std::vector<std::uint32_t>{1});
  EXPECT_EQ(run.result.sockets[2].bad_blocks, std::vector<std::uint32_t>{3});
  EXPECT_TRUE(run.result.sockets[0].bad_blocks.empty());
  // Logical block -> physical block of each socket.
  const std::uint32_t map[4][kBlocks] = {{0, 1, 2, 3}, {0, 2, 3, 4}, {0, 1, 2, 4}, {0, 1, 2, 3}};
  // Each logical block goes to the next good physical block. On socket 2 block 1 is bad, so
  // logical 1, 2 and 3 move to 2, 3 and 4; on socket 3 only logical 3 moves, to block 4.
  for (int n = 1; n <= 4; ++n)
    for (std::uint32_t l = 0; l < kBlocks; ++l) EXPECT_TRUE(BlockHolds(run.dump[n - 1], map[n - 1][l], job.image.bytes, l, n));
  // The marks survive the erase.
  for (std::uint32_t page : {0u, 1u}) {
    EXPECT_EQ(run.dump[1][At(1, page, Geometry::MAIN_BYTES)], 0x00) << "socket 2 block 1 page " << page;
    EXPECT_EQ(run.dump[2][At(3, page, Geometry::MAIN_BYTES)], 0x00) << "socket 3 block 3 page " << page;
  }
}

TEST(BadBlocks, SchemeZeroErasesBadBlocksAndTheRescanReportsThem) {
  vprog::Job job = BaseJob(2, {"Initialize", "PowerUp", "Erase", "PowerDown"}, kF110);
  // Scheme 0 doesn't skip marked blocks, so block 1 of socket 2 is erased with the others.
  job.features["Bad block handling type"] = 0;
  auto& s2 = Socket(job, 2);
  s2.bad_blocks.push_back({1, {0, 1}, {0}, 0x00});
  // Here the marked block accepts the erase and loses its mark, so the later scan sees block 1
  // differ from what the first one recorded.
  s2.bad_block_erase = vprog::BadBlockErase::ClearsMark;
  JobRun run = RunJob(job);
  EXPECT_EQ(run.Result("Erase"), 0u);
  EXPECT_TRUE(BlockErased(run.dump[1], 1, 2));
  EXPECT_TRUE(run.LogHas("Inconsistent Bad Block Info: Block 1 was 0x4, now it's 0x0\n"));
  // The erase itself ends with result 0. What fails socket 2 is the rescan, whose finding is filed
  // as a read miscompare at address 0.
  const auto reads = run.MisComparesOf(OP_READ);
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(Numbers(reads[0].mask), std::vector<int>{2});
  EXPECT_EQ(reads[0].address, 0u);
  EXPECT_EQ(run.result.sockets[1].state, vprog::SocketState::Failed);
  EXPECT_EQ(run.result.sockets[0].state, vprog::SocketState::Passed);
}

TEST(BadBlocks, SchemeZeroErasingAMarkedBlockThatFailsFailsTheSocket) {
  vprog::Job job = BaseJob(2, {"Initialize", "PowerUp", "Erase", "PowerDown"}, kF110);
  job.features["Bad block handling type"] = 0;
  // bad_block_erase is left at its default here, and the erase of the marked block ends in a bad
  // status instead of clearing the mark.
  Socket(job, 2).bad_blocks.push_back({1, {0, 1}, {0}, 0x00});
  JobRun run = RunJob(job);
  EXPECT_EQ(run.Result("Erase"), 0u);
  const auto erases = run.MisComparesOf(OP_ERASE);
  ASSERT_EQ(erases.size(), 1u);
  EXPECT_EQ(Numbers(erases[0].mask), std::vector<int>{2});
  // Addresses hold the block from bit 12 up and the page below it, so block 1, page 0 is 0x1000.
  EXPECT_EQ(erases[0].address, 0x1000u);
  EXPECT_EQ(erases[0].expected, kStatusExpected);
}

TEST_P(PathTest, ProgramFailureFailsItsSocketAtThePipelinedAddress) {
  vprog::Job job = BaseJob(3, FullJob(), GetParam());
  Socket(job, 3).faults.push_back(ProgramFail(2, 5));
  JobRun run = RunJob(job);
  // The result stays 0 although one socket fails; the failure is seen in the miscompares, the
  // socket's state and the exit status. AllSocketsFail covers the case where no socket is left.
  EXPECT_EQ(run.Result("Program"), 0u);
  EXPECT_EQ(run.Result("Verify"), 0u);
  const auto progs = run.MisComparesOf(OP_PROGRAM);
  ASSERT_EQ(progs.size(), 1u);
  EXPECT_EQ(Numbers(progs[0].mask), std::vector<int>{3});
  // The status of page 5 is collected before page 6 is programmed.
  EXPECT_EQ(Hex(progs[0].address), Hex(2u << 12 | 6));
  EXPECT_EQ(progs[0].expected, kStatusExpected);
  EXPECT_EQ(run.result.sockets[2].state, vprog::SocketState::Failed);
  // Exit status 1 stands for a failed socket; an operation that raises an error gives 3, as in
  // ImagePageCarryingABadBlockMarkIsRefused.
  EXPECT_EQ(run.result.exit_status(), 1);
  for (int n : {1, 2, 4})
    for (std::uint32_t b = 0; b < 3; ++b) EXPECT_TRUE(BlockHolds(run.dump[n - 1], b, job.image.bytes, b, n));
}

TEST_P(PathTest, ProgramFailureOnTheLastPageOfABlock) {
  // A two-block image is needed: page 63 is the last of block 0, and the CPU path collects its
  // status only with page 0 of block 1, giving 0x1000. The state machine reports 0x40, one past
  // the last page of block 0.
  vprog::Job job = BaseJob(2, {"Initialize", "PowerUp", "Program", "PowerDown"}, GetParam());
  Socket(job, 1).faults.push_back(ProgramFail(0, 63));
  JobRun run = RunJob(job);
  EXPECT_EQ(run.Result("Program"), 0u);
  const auto progs = run.MisComparesOf(OP_PROGRAM);
  ASSERT_EQ(progs.size(), 1u);
  EXPECT_EQ(Numbers(progs[0].mask), std::vector<int>{1});
  // CPU path: collected by the next block's first page; state machine: the
  // block's last run, reported with the number of pages per block.
  const std::uint32_t want = GetParam().version == kStandardFpga.version ? (1u << 12 | 0) : (0u << 12 | 64);
  EXPECT_EQ(Hex(progs[0].address), Hex(want));
}

TEST_P(PathTest, EraseFailureFailsItsSocket) {
  vprog::Job job = BaseJob(2, {"Initialize", "PowerUp", "Erase", "PowerDown"}, GetParam());
  // Block 2 lies past the two-block image, so the test also shows that the erase reaches further
  // than the program data.
  Socket(job, 1).faults.push_back(EraseFail(2));
  JobRun run = RunJob(job);
  EXPECT_EQ(run.Result("Erase"), 0u);
  const auto erases = run.MisComparesOf(OP_ERASE);
  ASSERT_EQ(erases.size(), 1u);
  EXPECT_EQ(Numbers(erases[0].mask), std::vector<int>{1});
  EXPECT_EQ(Hex(erases[0].address), Hex(0x2000));
  EXPECT_EQ(erases[0].expected, kStatusExpected);
  EXPECT_EQ(run.result.sockets[0].state, vprog::SocketState::Failed);
}

TEST_P(PathTest, BlankCheckFailureNamesTheWord) {
  vprog::Job job = BaseJob(6, {"Initialize", "PowerUp", "BlankCheck", "PowerDown"}, GetParam());
  // Block 5, page 63, offset 2100 in the spare area, with the bit in mask 0x01 held at 0. It is
  // the last page of the six blocks, so only a pass that goes through to the end finds it.
  Socket(job, 1).faults.push_back(StuckBits(5, 63, 2100, 0x01, 0x00));
  JobRun run = RunJob(job);
  EXPECT_EQ(run.Result("BlankCheck"), 0u);
  const auto blanks = run.MisComparesOf(OP_BLANK_CHECK);
  ASSERT_EQ(blanks.size(), 1u);
  EXPECT_EQ(Numbers(blanks[0].mask), std::vector<int>{1});
  EXPECT_EQ(blanks[0].expected, 0xFFFF);
  // The CPU pass names the word, the state machine the page.
  const std::uint32_t page = 63 | 5u << 12;
  // Block 5, page 63 is 0x503F. The CPU pass adds the offset 2100 and gives 0x5873; the state
  // machine stops at 0x503F.
  EXPECT_EQ(Hex(blanks[0].address), Hex(GetParam().version == kStandardFpga.version ? page + 2100 : page));
}

TEST(BlankCheck, VerifyLevelLimitsTheStateMachinePassToTheFirstPages) {
  vprog::Job job = BaseJob(6, {"Initialize", "PowerUp", "BlankCheck", "PowerDown"}, kF110);
  // At 50 the pass covers half of a block's 64 pages, 0 to 31. The fault is the one
  // BlankCheckFailureNamesTheWord catches on page 63, so the level alone accounts for its going
  // unseen.
  job.features["Verify Level"] = 50;
  Socket(job, 1).faults.push_back(StuckBits(5, 63, 2100, 0x01, 0x00));
  JobRun run = RunJob(job);
  EXPECT_EQ(run.Result("BlankCheck"), 0u);
  EXPECT_TRUE(run.result.miscompares.empty());
  EXPECT_EQ(run.result.sockets[0].state, vprog::SocketState::Passed);
}

// Verify with a bit-error allowance: a page beyond it fails its socket with
// the "found ErrorBits" text, one within it passes.
struct AllowanceCase {
  const char* name;
  Fpga fpga;
  std::uint32_t flippedBits;
  bool fails;
};
void PrintTo(const AllowanceCase& c, std::ostream* os) { *os << c.name; }

class VerifyAllowance : public ::testing::TestWithParam<AllowanceCase> {};

TEST_P(VerifyAllowance, FailsOnlyBeyondTheAllowance) {
  const AllowanceCase& c = GetParam();
  vprog::Job job = BaseJob(2, {"Initialize", "PowerUp", "Erase", "Program", "Verify", "PowerDown"}, c.fpga);
  job.features["Error bits allowed in one page"] = 2;
  // The flips go to block 1, page 3, byte 100 of socket 4: three exceed the allowance of 2, two
  // just meet it.
  Socket(job, 4).faults.push_back(BitFlips(1, 3, 100, c.flippedBits));
  JobRun run = RunJob(job);
  EXPECT_EQ(run.Result("Program"), 0u);
  EXPECT_EQ(run.Result("Verify"), 0u);
  const auto verifies = run.MisComparesOf(OP_VERIFY);
  if (!c.fails) {
    EXPECT_TRUE(verifies.empty());
    EXPECT_EQ(run.result.sockets[3].state, vprog::SocketState::Passed);
    return;
  }
  ASSERT_EQ(verifies.size(), 1u);
  EXPECT_EQ(Numbers(verifies[0].mask), std::vector<int>{4});
  // Verify names the page itself, 0x1003, unlike the program status, which arrives one page late.
  EXPECT_EQ(Hex(verifies[0].address), Hex(1u << 12 | 3));
  EXPECT_TRUE(run.LogHas("Verify blk 1 page 3 - fail Skt4 (3 bit-errors)\n"));
  if (c.fpga.version == kStandardFpga.version) {
    // Dut#0 is operator socket 4: devices count from 0 in the reverse order of the socket numbers,
    // as the masks in the VerifyLevel test show.
    EXPECT_TRUE(run.LogHas("Dut#0 found ErrorBits#3 till byte#100 (in one page), block=#1, page=#3\n"));
  }
  EXPECT_EQ(run.result.sockets[3].state, vprog::SocketState::Failed);
}

INSTANTIATE_TEST_SUITE_P(Cases, VerifyAllowance,
                         ::testing::Values(AllowanceCase{"CpuBeyond", kStandardFpga, 3, true},
                                           AllowanceCase{"CpuWithin", kStandardFpga, 2, false},
                                           AllowanceCase{"SmBeyond", kF110, 3, true},
                                           AllowanceCase{"SmWithin", kF110, 2, false}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_P(PathTest, ImagePageCarryingABadBlockMarkIsRefused) {
  vprog::Job job = BaseJob(3, {"Initialize", "PowerUp", "Program", "PowerDown"}, GetParam());
  // The first spare byte of a block's page 0 is a mark position, so 0x00 there would make the
  // programmed block look bad to a later scan. The program operation refuses the page.
  job.image.bytes[At(2, 0, Geometry::MAIN_BYTES)] = 0x00;
  JobRun run = RunJob(job);
  const auto& prog = run.Op("Program");
  ASSERT_TRUE(prog.error);
  EXPECT_EQ(prog.error->code, 553u);
  EXPECT_TRUE(run.LogHas("Datafile has invalid bad block mark: blk=2, page=0\n"));
  EXPECT_EQ(run.result.exit_status(), 3);
}

TEST_P(PathTest, HostAbortEndsTheProgramWithResultOne) {
  vprog::Job job = BaseJob(3, {"Initialize", "PowerUp", "Program", "PowerDown"}, GetParam());
  job.host.abort_after_polls = 2;
  job.host.abort_operation = "Program";
  JobRun run = RunJob(job);
  // An abort isn't a device failure: Program returns 1 and no socket gets a miscompare.
  EXPECT_EQ(run.Result("Program"), 1u);
  EXPECT_TRUE(run.result.miscompares.empty());
}

// Every socket failing gives the operation's own failure result.
struct AllFailCase {
  const char* name;
  const char* op;
  std::uint32_t result;
};
void PrintTo(const AllFailCase& c, std::ostream* os) { *os << c.name; }

class AllSocketsFail : public ::testing::TestWithParam<std::tuple<AllFailCase, Fpga>> {};

TEST_P(AllSocketsFail, GivesTheOperationsFailureResult) {
  const auto& [c, fpga] = GetParam();
  // The operation under test has to be last in the list, because the insertion for Verify counts
  // back from the end.
  vprog::Job job = BaseJob(2, {"Initialize", "PowerUp", c.op}, fpga);
  const std::string op = c.op;
  // Verify needs programmed pages to compare with the image. Inserting before the last entry gives
  // Initialize, PowerUp, Program, Verify.
  if (op == "Verify") job.operations.insert(job.operations.end() - 1, "Program");
  for (int n = 1; n <= 4; ++n) {
    auto& s = Socket(job, n);
    if (op == "Erase") s.faults.push_back(EraseFail(1));
    if (op == "Program") s.faults.push_back(ProgramFail(1, 0));
    if (op == "Verify") s.faults.push_back(BitFlips(1, 2, 7, 1));
    if (op == "BlankCheck") s.faults.push_back(StuckBits(1, 2, 7, 0x80, 0x00));
  }
  JobRun run = RunJob(job);
  EXPECT_EQ(run.Result(op), c.result);
  for (int n = 1; n <= 4; ++n) EXPECT_EQ(run.result.sockets[n - 1].state, vprog::SocketState::Failed) << n;
}

INSTANTIATE_TEST_SUITE_P(
    Ops, AllSocketsFail,
    ::testing::Combine(::testing::Values(AllFailCase{"Erase", "Erase", 10}, AllFailCase{"Program", "Program", 6},
                                         AllFailCase{"Verify", "Verify", 11},
                                         AllFailCase{"BlankCheck", "BlankCheck", 3}),
                       ::testing::Values(kStandardFpga, kF110)),
    [](const auto& p) { return std::string(std::get<0>(p.param).name) + "_" + std::get<1>(p.param).name; });

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// "Verify Level" limits the state-machine verify to the first pages of each
// block; the CPU path verifies every page.
TEST(VerifyLevel, StateMachineVerifiesOnlyTheFirstQuarterAtLevel25) {
  for (const Fpga& f : {kStandardFpga, kF110}) {
    SCOPED_TRACE(f.name);
    vprog::Job job = BaseJob(2, {"Initialize", "PowerUp", "Program", "Verify", "PowerDown"}, f);
    job.features["Verify Level"] = 25;
    Socket(job, 1).faults.push_back(BitFlips(1, 40, 9, 1));  // beyond page 15
    Socket(job, 2).faults.push_back(BitFlips(1, 15, 9, 1));  // the last page verified at 25 %
    JobRun run = RunJob(job);
    EXPECT_EQ(run.Result("Verify"), 0u);
    std::vector<std::string> found;
    for (const auto& m : run.MisComparesOf(5)) found.push_back(Hex(m.mask) + "@" + Hex(m.address));
    const bool cpu = f.version == kStandardFpga.version;
    std::vector<std::string> want;
    // Socket 1 is bit 3 of the mask and socket 2 is bit 2, hence 0x8 and 0x4. Page 40 of block 1
    // is 0x1028 and page 15 is 0x100F; only the CPU path goes as far as page 40.
    if (cpu) want.push_back(Hex(0x8) + "@" + Hex((1u << 12 | 40)));
    want.push_back(Hex(0x4) + "@" + Hex((1u << 12 | 15)));
    // Sorting both sides keeps the test independent of the order in which the miscompares are
    // reported.
    std::sort(found.begin(), found.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(found, want) << run.Describe();
  }
}

// With error records (0xF116) each 512-byte sector has its own allowance.
struct SectorCase {
  const char* name;
  std::uint32_t bits;
  bool fails;
};
void PrintTo(const SectorCase& c, std::ostream* os) { *os << c.name; }

class SectorAllowance : public ::testing::TestWithParam<SectorCase> {};

TEST_P(SectorAllowance, FailsASectorBeyondItsAllowance) {
  const SectorCase& c = GetParam();
  vprog::Job job = BaseJob(2, {"Initialize", "PowerUp", "Program", "Verify", "PowerDown"}, kF116);
  // The page allowance of 8 is above the three bits flipped at most, so a failure can only come
  // from the sector limit of 2.
  job.features["Error bits allowed in one page"] = 8;
  job.features["Error bits allowed per sector"] = 2;
  job.features["sector structure for error bits"] = 1;
  Socket(job, 4).faults.push_back(BitFlips(1, 3, 600, c.bits));  // main bytes 512-1023: sector 1
  JobRun run = RunJob(job);
  EXPECT_EQ(run.Result("Verify"), 0u);
  const auto verifies = run.MisComparesOf(5);
  if (!c.fails) {
    EXPECT_TRUE(verifies.empty()) << run.Describe();
    return;
  }
  ASSERT_EQ(verifies.size(), 1u) << run.Describe();
  EXPECT_EQ(Numbers(verifies[0].mask), std::vector<int>{4});
  EXPECT_EQ(Hex(verifies[0].address), Hex(1u << 12 | 3));
  EXPECT_TRUE(run.LogHas("Verify blk 1 page 3 sector 1 - fail Skt4 (3 bit-errors)\n")) << run.Describe();
}

INSTANTIATE_TEST_SUITE_P(Cases, SectorAllowance,
                         ::testing::Values(SectorCase{"Beyond", 3, true}, SectorCase{"Within", 2, false}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace e2e
