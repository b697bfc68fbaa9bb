// The OTP operations on a test description with OTP information (the
// module's own device has none): a small part of the same family whose
// devices enter their OTP area on the description's command bytes. Jobs are
// checked in the devices' OTP pages, the image window, the failure reports
// and the engine's texts.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>

#include "engine/HYN_H27S1G8F2CFR_Q742_BGA63.h"
#include "engine/stdnand.h"
#include "frame/lm_alg.h"
#include "job.h"
#include "ose_sim.h"
#include "programmer.h"
#include "runner.h"

namespace otp_test {
namespace {

using namespace hyn_h27s1g8f2cfr;
using vprog::Geometry;

constexpr u32 kBlocks = 16;               // device blocks
constexpr u32 kPageBytes = Geometry::PAGE_BYTES;
constexpr u64 kBlockBytes = Geometry::BLOCK_BYTES;
constexpr u32 kOtpSector = kBlocks;       // the first OTP item's image sector
constexpr u32 kOtpBytes = 512;            // each OTP sector
constexpr u32 kColumn = 16;               // the first item's column
const std::vector<u8> kEntry = {0x29, 0x17, 0x04, 0x19};

constexpr u8 Bit(int n) { return static_cast<u8>(1u << (4 - n)); }

std::string Hex(u64 v) {
  char b[24];
  std::snprintf(b, sizeof b, "0x%llX", static_cast<unsigned long long>(v));
  return b;
}

// The test description: 16 blocks, then two OTP sectors of 512 bytes behind
// the last block. Item 0 (sector 16) lies at block 0, page 2, column 16;
// item 1 (sector 17) at page 3, column 0, outside the host's program set.
struct OtpDescription {
  DEVPARMS parms = _parms;
  StdNandParamsPins np = alg_params;
  std::vector<DEVSECTORS> sects;
  NAND_OTP_Item items[2] = {{kOtpSector, 0, 2, kColumn}, {kOtpSector + 1, 0, 3, 0}};
  NAND_OTP_Info info{};
  OtpDescription() {
    parms.NumSectors = kBlocks + 2;
    np.DevBlocks = kBlocks;
    np.ImgBlocks = kBlocks;
    np.BlkBadMax = 2;
    for (u32 b = 0; b < kBlocks; ++b)
      sects.push_back({static_cast<u32>(b * kBlockBytes), static_cast<u32>(b * kBlockBytes + kBlockBytes - 1)});
    const u32 otp = static_cast<u32>(kBlocks * kBlockBytes);
    sects.push_back({otp, otp + kOtpBytes - 1});
    sects.push_back({otp + kOtpBytes, otp + 2 * kOtpBytes - 1});
    info.OtpCount = 2;
    info.OtpCmdLen = static_cast<u8>(kEntry.size());
    for (std::size_t k = 0; k < kEntry.size(); ++k) info.OtpCmd[k] = kEntry[k];
    info.OtpFlags = 0x3;
    info.OtpConfirmCmd = 0x30;
    info.OtpProgConfirmCmd = 0x10;
    info.OtpItems = items;
  }
};

std::vector<u8> Image() {
  // Blocks 0-15 and the OTP sectors; a window of 18 blocks.
  std::vector<u8> img((kBlocks + 2) * kBlockBytes, 0xFF);
  for (u64 i = 0; i < img.size(); ++i)
    if (i % kPageBytes != Geometry::MAIN_BYTES) img[i] = static_cast<u8>(i * 7 + (i >> 9) + 1);
  return img;
}

class OtpBench {
 public:
  explicit OtpBench(std::map<std::string, u32> features = {}) {
    vprog::Job job;
    for (auto& s : job.sockets) s = vprog::SocketJob{};
    job.features["Bad block handling type"] = 1;
    for (const auto& [k, v] : features) job.features[k] = v;
    m_config = vprog::programmer_config(job);
    for (auto& s : m_config.sockets) {
      s->geometry.blocks = kBlocks;
      s->otp = {kEntry, 4};
    }
    m_config.host.image_blocks = kBlocks + 2;
    m_config.host.image = Image();
    std::vector<u32> set;
    for (u32 b = 0; b <= kOtpSector; ++b) set.push_back(b);
    m_config.host.program_blocks = set;  // sector 17 stays out
  }
  ~OtpBench() {
    if (m_alg != nullptr) TwAlgorithm::AlgorithmDestruct(m_alg);
  }

  void Start() {
    ose::sim::reset();
    ose::sim::debug_clear();
    m_hw = std::make_unique<vprog::VirtualProgrammer>(m_config);
    lm_alg_static_init();
    StdNand* e = StdNand::CreateObj(&m_desc.parms, _pins, m_desc.sects.data(), &m_desc.np, &m_desc.info, 0, 0, 0,
                                    0, 0, false);
    ASSERT_NE(e, nullptr);
    m_engine = e;
    m_alg = static_cast<FlashAlg*>(e);
    m_alg->ProgApiPtrSet(&m_hw->host());
  }

  std::vector<vprog::OperationRecord> Run(const std::vector<std::string>& ops) {
    auto records = vprog::run_operations(m_alg, m_hw->host(), ops, vprog::JobType::Program);
    for (const auto& r : records)
      EXPECT_FALSE(r.error) << r.name << " raised " << r.error->code << " \"" << r.error->text << "\"";
    return records;
  }

  // Clears `bytes` of OTP page `page` from `column` on in operator socket n,
  // as an earlier programming would have.
  void PreProgramOtp(int n, u32 page, u32 column, const std::vector<u8>& bytes) {
    nand::NandDevice& d = *m_hw->device(n);
    const u64 t = simclock::now_ns();
    for (u8 c : kEntry) d.command(c, t);
    d.command(0x80, t);
    for (u8 a : {u8(column), u8(column >> 8), u8(page), u8(0)}) d.address(a, t);
    for (u8 b : bytes) d.write_data(b, t);
    d.command(0x10, t);
    d.command(0xFF, t + 1'000'000);
    simclock::advance_ns(2'000'000);
  }

  std::vector<u8> OtpPage(int n, u32 page) {
    std::vector<u8> out(kPageBytes);
    m_hw->device(n)->otp_page_read(page, out.data());
    return out;
  }

  OtpDescription& desc() { return m_desc; }
  StdNand& engine() { return *m_engine; }
  host::VirtualHost& host() { return m_hw->host(); }
  nand::NandDevice& device(int n) { return *m_hw->device(n); }
  fpga::FpgaModel& fpga() { return m_hw->fpga(); }
  static bool Debugged(const std::string& t) { return ose::sim::debug_text().find(t) != std::string::npos; }

 private:
  OtpDescription m_desc;
  vprog::ProgrammerConfig m_config;
  std::unique_ptr<vprog::VirtualProgrammer> m_hw;
  TwAlgorithm* m_alg = nullptr;
  StdNand* m_engine = nullptr;
};

const u64 kItem0 = kOtpSector * kBlockBytes;  // the first item's data in the window

TEST(Otp, ItemIsProgrammedVerifiedReadAndBlankChecked) {
  OtpBench bench;
  bench.Start();
  auto ops = bench.Run({"Initialize", "PowerUp", "Erase", "BlankCheck", "Program", "Verify"});
  ASSERT_EQ(ops.size(), 6u);
  for (std::size_t i = 3; i < ops.size(); ++i) EXPECT_EQ(*ops[i].result, 0u) << ops[i].name;
  EXPECT_TRUE(OtpBench::Debugged("StdNand::BlankCheckOTP()\n"));
  EXPECT_TRUE(OtpBench::Debugged("StdNand::BlankCheck()  BlankCheck OTP pages finished\n"));
  EXPECT_TRUE(OtpBench::Debugged("StdNand::ProgramOTP() sector #0\n"));
  EXPECT_FALSE(OtpBench::Debugged("StdNand::ProgramOTP() sector #1\n"));  // outside the program set
  EXPECT_TRUE(OtpBench::Debugged("StdNand_MT29FOTP::VerifyOTP() sector #0\n"));
  EXPECT_TRUE(bench.host().miscompares().empty());

  const std::vector<u8> image = Image();
  for (int n = 1; n <= 4; ++n) {
    const std::vector<u8> page = bench.OtpPage(n, 2);
    for (u32 k = 0; k < kPageBytes; ++k) {
      const u8 want = k >= kColumn && k < kColumn + kOtpBytes ? image[kItem0 + k - kColumn] : 0xFF;
      ASSERT_EQ(page[k], want) << "socket " << n << " OTP page 2 byte " << Hex(k);
    }
    EXPECT_EQ(bench.OtpPage(n, 3), std::vector<u8>(kPageBytes, 0xFF)) << "socket " << n;
    EXPECT_FALSE(bench.device(n).in_otp_area()) << "socket " << n;  // the closing reset left it
  }

  // Read brings the item back into the window at its offset.
  std::vector<u8>& win = bench.host().window_bytes();
  std::fill(win.begin() + static_cast<std::ptrdiff_t>(kItem0), win.begin() + static_cast<std::ptrdiff_t>(kItem0 + kOtpBytes), 0);
  auto read = bench.Run({"Read"});
  EXPECT_EQ(*read[0].result, 0u);
  EXPECT_TRUE(OtpBench::Debugged("StdNand::ReadOTP() sector #0\n"));
  for (u32 k = 0; k < kOtpBytes; ++k) ASSERT_EQ(win[kItem0 + k], image[kItem0 + k]) << "window byte " << Hex(kItem0 + k);
}

TEST(Otp, CorruptedByteFailsTheVerifyOfItsSocket) {
  OtpBench bench;
  bench.Start();
  const std::vector<u8> image = Image();
  u32 w = 7;
  while (image[kItem0 + w] == 0) ++w;  // a word the programming does not clear anyway
  std::vector<u8> bytes(w + 1, 0xFF);
  bytes[w] = 0x00;
  bench.PreProgramOtp(3, 2, kColumn, bytes);
  auto ops = bench.Run({"Initialize", "PowerUp", "Erase", "Program", "Verify"});
  ASSERT_EQ(ops.size(), 5u);
  EXPECT_EQ(*ops[3].result, 0u);
  EXPECT_EQ(*ops[4].result, 0u);  // the other sockets remain
  const auto& mc = bench.host().miscompares();
  ASSERT_EQ(mc.size(), 1u);
  EXPECT_EQ(mc[0].op, u32{AlgorithmTypes::VERIFY});
  EXPECT_EQ(mc[0].mask, Bit(3));
  EXPECT_EQ(mc[0].address, (0u << 12 | 2u) + kColumn + w) << Hex(mc[0].address);
  EXPECT_EQ(mc[0].expected, image[kItem0 + w]);
}

TEST(Otp, ForcedBlankCheckTakesItemsOutsideTheProgramSet) {
  for (bool force : {false, true}) {
    SCOPED_TRACE(force ? "forced" : "not forced");
    OtpBench bench(force ? std::map<std::string, u32>{{"Force OTP Blank Check", 1}} : std::map<std::string, u32>{});
    bench.Start();
    bench.PreProgramOtp(2, 3, 0, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE});
    auto ops = bench.Run({"Initialize", "PowerUp", "Erase", "BlankCheck"});
    ASSERT_EQ(ops.size(), 4u);
    EXPECT_EQ(*ops[3].result, 0u);
    const auto& mc = bench.host().miscompares();
    if (!force) {
      EXPECT_TRUE(mc.empty());
      continue;
    }
    ASSERT_EQ(mc.size(), 1u);
    EXPECT_EQ(mc[0].op, u32{AlgorithmTypes::BLANK_CHECK});
    EXPECT_EQ(mc[0].mask, Bit(2));
    EXPECT_EQ(mc[0].address, (0u << 12 | 3u) + 5) << Hex(mc[0].address);
    EXPECT_EQ(mc[0].expected, 0xFFFF);
  }
}

// The command sequence of an item on the bus: the entry bytes, the program
// or read command, the address (none for an unknown address layout), the
// confirm of OtpFlags 0x1 or 0x2.
TEST(Otp, ItemSequenceOnTheBus) {
  struct Case {
    const char* name;
    u32 ale_style;
    std::string program, verify;
  };
  const Case cases[] = {
      {"FourAddressCycles", 2,
       "CMD 0x29 / CMD 0x17 / CMD 0x04 / CMD 0x19 / CMD 0x80 / ADDR 4 cyc 10 00 02 00 / DATA_OUT 512 B / CMD 0x10",
       "CMD 0x29 / CMD 0x17 / CMD 0x04 / CMD 0x19 / CMD 0x00 / ADDR 4 cyc 10 00 02 00 / CMD 0x30"},
      {"NoAddressLayout", 9, "CMD 0x29 / CMD 0x17 / CMD 0x04 / CMD 0x19 / CMD 0x80 / DATA_OUT 512 B / CMD 0x10",
       "CMD 0x29 / CMD 0x17 / CMD 0x04 / CMD 0x19 / CMD 0x00 / CMD 0x30"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OtpBench bench;
    bench.Start();
    bench.Run({"Initialize", "PowerUp"});
    bench.engine().m_AleStyle = c.ale_style;
    ImagePageInfo w = bench.host().image_window();
    for (int pass = 0; pass < 2; ++pass) {
      bench.fpga().clear_trace();
      bench.fpga().set_trace(true);
      bench.host().begin_operation(pass == 0 ? "Program" : "Verify", pass == 0 ? 3 : 10);
      const u32 r = pass == 0 ? bench.engine().ProgramOTP(w) : bench.engine().VerifyOTP(w);
      bench.fpga().set_trace(false);
      const std::string trace = fpga::to_string(bench.fpga().trace(3));  // operator socket 1
      const std::string& want = pass == 0 ? c.program : c.verify;
      EXPECT_NE(trace.find(want), std::string::npos) << "pass " << pass << ": " << trace;
      if (pass == 0) {
        EXPECT_EQ(r, 0u);
      }
    }
  }
}

// Mend: an item must name a sector of the description and lie inside the
// window; otherwise error 40 before anything reaches the device.
TEST(Otp, ItemsOutsideTheSectorTableOrTheWindowRaise40) {
  struct Case {
    const char* name;
    u32 sector;
    u64 window_bytes;  // 0 = the whole window
    std::string error;
  };
  const Case cases[] = {
      {"SectorNotInTheTable", kBlocks + 2, 0, "40 OTP item 0: sector 18 is not a sector of the device"},
      {"DataPastTheWindow", kOtpSector, kItem0 + 100, "40 OTP item 0: sector 16 lies outside the image window"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OtpBench bench;
    bench.desc().items[0].OtpSector = c.sector;
    bench.Start();
    bench.Run({"Initialize", "PowerUp"});
    ImagePageInfo w = bench.host().image_window();
    w.num_sectors = kBlocks + 3;
    if (c.window_bytes != 0) w.end_data_p = w.beg_data_p + c.window_bytes - 1;
    std::string error;
    bench.host().begin_operation("Program", AlgorithmTypes::PROGRAM);
    try {
      bench.engine().ProgramOTP(w);
    } catch (const HostError& e) {
      error = std::to_string(e.code) + " " + e.text;
    }
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(bench.OtpPage(1, 2), std::vector<u8>(kPageBytes, 0xFF));
  }
}

}  // namespace
}  // namespace otp_test
