// Whole jobs on the virtual programmer with the reserved-pool schemes 108,
// 201, 230, 225, 222 and 127: four sockets with different factory bad blocks,
// each socket's device checked byte for byte (image blocks on their
// replacement blocks, the table pages with their spare codes), and a second
// Lexmark job that learns the bad blocks from the first job's table pages.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <set>

#include "common/e2e_support.h"
#include "bbm/EccGen.h"
#include "bbm/Monahans_BCH.h"
#include "bbm/remap/BBMgr_Monahans_AtmelECC.h"
#include "job.h"
#include "nand/nand_device.h"
#include "remap_test_util.h"
#include "runner.h"

using namespace remap_test;

namespace {

constexpr u32 kImageBlocks = 4;
constexpr u32 kMain = 2048;

// Factory bad blocks by socket index (operator number 4 - index).
const Lists kBad = {{{}, {3}, {3, 1022}, {2, 3, 1023}}};

u8 image_byte(u32 block, u32 page, u32 offset) {
  if (offset == kMain) return 0xFF;  // no bad-block mark in the image
  // The Lexmark table area of block 0 is erased in the image, as the target
  // reads all 64 groups of it.
  if (block == 0 && page == kPages - 1 && offset >= 1024 && offset < 1280) return 0xFF;
  return static_cast<u8>(block * 29 + page * 7 + offset * 13 + (offset >> 8) + 3);
}

std::vector<u8> image_page(u32 block, u32 page) {
  std::vector<u8> p(kPageBytes);
  for (u32 i = 0; i < kPageBytes; ++i) p[i] = image_byte(block, page, i);
  return p;
}

std::vector<u8> image_bytes() {
  std::vector<u8> img;
  for (u32 b = 0; b < kImageBlocks; ++b)
    for (u32 p = 0; p < kPages; ++p) {
      const auto page = image_page(b, p);
      img.insert(img.end(), page.begin(), page.end());
    }
  return img;
}

// The pages of the blocks a job can touch, by socket index.
struct Devices {
  vprog::RunResult result;
  std::array<std::map<u32, std::vector<u8>>, 4> blocks;
  const u8* page(int s, u32 block, u32 page) const {
    return blocks[s].at(block).data() + std::size_t(page) * kPageBytes;
  }
};

std::set<u32> kept_blocks() {
  std::set<u32> v;
  for (u32 b = 0; b < 12; ++b) v.insert(b);
  for (u32 b = 500; b < 512; ++b) v.insert(b);
  for (u32 b = 1000; b < 1024; ++b) v.insert(b);
  return v;
}

vprog::Job scheme_job(u32 id, const std::map<std::string, u32>& features) {
  vprog::Job job;
  for (int s = 0; s < 4; ++s) {
    vprog::SocketJob sj;
    for (u32 b : kBad[s]) sj.bad_blocks.push_back({b, {0, 1}, {0}, 0x00});
    job.sockets[3 - s] = sj;
  }
  job.fpga.version = 0xF110;  // the state machine programs and verifies
  job.fpga.revision = 6;
  job.features = features;
  job.features["Bad block handling type"] = id;
  job.image.bytes = image_bytes();
  job.program_blocks.all = false;
  for (u32 b = 0; b < kImageBlocks; ++b) job.program_blocks.blocks.push_back(b);
  // Erase only the blocks a job can touch: whole-device passes take long.
  job.erase_blocks.all = false;
  for (u32 b : kept_blocks()) job.erase_blocks.blocks.push_back(b);
  job.operations = {"Initialize", "PowerUp", "Erase", "Program", "Verify", "PowerDown"};
  return job;
}

Devices run(const vprog::Job& job) {
  Devices d;
  const std::set<u32> keep = kept_blocks();
  vprog::RunOptions opt;
  opt.inspect_devices = [&](int number, const nand::NandDevice& dev) {
    for (u32 b : keep) {
      std::vector<u8>& out = d.blocks[4 - number][b];
      out.resize(std::size_t(kPages) * kPageBytes);
      for (u32 p = 0; p < kPages; ++p) dev.page_read_raw(b, p, out.data() + std::size_t(p) * kPageBytes);
    }
  };
  d.result = e2e::RunVprogJob(job, opt);
  return d;
}

std::string describe(const vprog::RunResult& r) {
  std::string s;
  for (const auto& op : r.operations) {
    s += op.name + (op.passed ? " passed" : " FAILED");
    if (op.error) s += " (error " + std::to_string(op.error->code) + " " + op.error->text + ")";
    s += "; ";
  }
  for (const auto& line : r.event_log) s += "\n  " + line;
  return s;
}

void expect_passed(const Devices& d) {
  for (const auto& op : d.result.operations) EXPECT_TRUE(op.passed) << describe(d.result);
  EXPECT_TRUE(d.result.miscompares.empty()) << describe(d.result);
  EXPECT_TRUE(d.result.module_errors.empty());
  EXPECT_TRUE(d.result.host_problems.empty());
  for (int s = 0; s < 4; ++s) {
    std::vector<u32> want = kBad[s];
    EXPECT_EQ(d.result.sockets[3 - s].bad_blocks, want) << "socket index " << s;
  }
}

struct SchemeCase {
  const char* name;
  u32 id;
  std::map<std::string, u32> features;
  // Physical block of logical blocks 0 .. 7, by socket index.
  std::array<std::vector<u32>, 4> map;
  // The expected bytes of page `page` of logical block 0 on socket s, built
  // from the image page (null: the image page).
  std::function<void(int s, u32 page, std::vector<u8>& bytes)> block0;
};

std::vector<u32> with(std::map<u32, u32> moved) {
  std::vector<u32> v;
  for (u32 l = 0; l < kImageBlocks; ++l) v.push_back(moved.count(l) ? moved[l] : l);
  return v;
}

// The NR table page of socket s: the table area, then the image with the code.
std::function<void(int, u32, std::vector<u8>&)> nr_page(u32 reserve, const std::array<std::vector<u32>, 4>& repl,
                                                        std::function<void(std::vector<u8>&)> code) {
  return [=](int s, u32 page, std::vector<u8>& bytes) {
    if (page != kPages - 1) return;
    const std::vector<u8> t = nr_table(kBad[s], repl[s], reserve, 1024 - reserve, 8);
    std::copy(t.begin(), t.end(), bytes.begin());
    code(bytes);
  };
}

void six_byte_codes(std::vector<u8>& p) {
  for (u32 k = 0; k < 4; ++k) ECC_Monahans_6BYTE(p.data() + 512 * k, p.data() + kMain + 40 + 6 * k, 1);
}
void atmel_codes(std::vector<u8>& p) {
  for (u32 k = 0; k < 4; ++k) ECC_Monahans_2_3BByte(p.data() + 512 * k, p.data() + kMain + 40 + 6 * k);
}
void on_chip_fields(std::vector<u8>& p) {
  for (u32 k = 0; k < 4; ++k) std::memset(p.data() + kMain + 16 * k + 8, 0xFF, 8);
}
void boot_rom_parity(std::vector<u8>& p) {
  u8 parity[30];
  CalBootRomEcc(p.data(), parity);
  for (u32 i = 0; i < 30; ++i) p[kMain + 32 + i] = parity[29 - i];
}

// Replacements by socket index of the NR family (pool from 1,023 down).
const std::array<std::vector<u32>, 4> kNrRepl = {{{}, {1023}, {1023, 1021}, {1022, 1021, 1020}}};
const std::array<std::vector<u32>, 4> kNrMap = {
    {with({}), with({{3, 1023}}), with({{3, 1023}}), with({{2, 1022}, {3, 1021}})}};

const std::map<std::string, u32> kLexFeatures = {{"Lex: Manufactory ID", 0xAD},
                                                 {"Lex: Device ID", 0xF1},
                                                 {"Lex: Number of Reserved blocks", 16},
                                                 {"Check BB Marker In DataFile", 0}};
// Lexmark: replacement = 1,024 - rank; 2 on the last socket goes to 1,023,
// which is bad, and on to 1,023's own replacement 1,021.
const std::array<std::vector<u32>, 4> kLexRepl = {{{}, {1023}, {1023, 1022}, {1023, 1022, 1021}}};

void lexmark_page(int s, u32 page, std::vector<u8>& bytes) {
  if (page == 0) {
    const u8 header[] = {0xAD, 0xF1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 8};
    std::copy(header, header + 12, bytes.begin() + 68);
    const u8 more[] = {20, 0, 0, 0, 0x00, 0xFC, 0x01, 0x00};
    std::copy(more, more + 8, bytes.begin() + 104);
    const u8 main_bytes[] = {0x00, 0x08, 0, 0};
    std::copy(main_bytes, main_bytes + 4, bytes.begin() + 132);
    const std::vector<u8> g = lexmark_group(bytes.data());
    std::copy(g.begin(), g.end(), bytes.begin() + kMain);
  } else if (page == 63) {
    for (std::size_t j = 0; j < kBad[s].size(); ++j) {
      skip_family::PutLe32(bytes.data() + 1024 + 4 * j, kBad[s][j] << 16 | kLexRepl[s][j]);
    }
    const std::vector<u8> g = lexmark_group(bytes.data() + 1024);
    std::copy(g.begin(), g.end(), bytes.begin() + kMain + 32);
  }
}

const SchemeCase kCases[] = {
    {"108 with its 6-byte codes",
     108,
     {{"MON: Number of Reserved blocks", 16}, {"Spare area", 1}},
     kNrMap,
     nr_page(16, kNrRepl, six_byte_codes)},
    {"201 with its 3-byte Hamming codes",
     201,
     {{"MON: Number of Reserved blocks", 16}, {"Spare area", 1}},
     kNrMap,
     nr_page(16, kNrRepl, atmel_codes)},
    {"230 with on-chip code fields",
     230,
     {{"MON: Number of Reserved blocks", 16}, {"Spare area", 1}},
     kNrMap,
     nr_page(16, kNrRepl, on_chip_fields)},
    {"225 with the boot-ROM parity",
     225,
     {{"RBA area: Number of blocks", 20}},
     kNrMap,
     nr_page(20, kNrRepl, boot_rom_parity)},
    {"222 with header and table page",
     222,
     kLexFeatures,
     {{with({}), with({{3, 1023}}), with({{3, 1023}}), with({{2, 1021}, {3, 1022}})}},
     lexmark_page},
    {"127 in the boot area",
     127,
     {},
     {{with({}), with({{3, 511}}), with({{3, 511}}), with({{2, 511}, {3, 510}})}},
     [](int, u32, std::vector<u8>&) {}},
};

void PrintTo(const SchemeCase& c, std::ostream* os) { *os << c.name; }

class RemapJob : public ::testing::TestWithParam<SchemeCase> {};
std::string case_name(const ::testing::TestParamInfo<SchemeCase>& p) { return "scheme" + std::to_string(p.param.id); }
INSTANTIATE_TEST_SUITE_P(Schemes, RemapJob, ::testing::ValuesIn(kCases), case_name);

TEST_P(RemapJob, FourSocketsHoldTheImageOnTheirReplacementsAndTheTablePages) {
  const SchemeCase& c = GetParam();
  const Devices d = run(scheme_job(c.id, c.features));
  expect_passed(d);
  for (int s = 0; s < 4; ++s) {
    std::set<u32> used;
    for (u32 l = 0; l < kImageBlocks; ++l) {
      const u32 phys = c.map[s][l];
      used.insert(phys);
      for (u32 p = 0; p < kPages; ++p) {
        std::vector<u8> want = image_page(l, p);
        if (l == 0) c.block0(s, p, want);
        ASSERT_TRUE(same_bytes(d.page(s, phys, p), want,
                               "socket index " + std::to_string(s) + " logical " + std::to_string(l) + " on block " +
                                   std::to_string(phys) + " page " + std::to_string(p)));
      }
    }
    // The rest of the pool stays erased; bad blocks keep their marks.
    for (u32 b = 1000; b < 1024; ++b) {
      const bool bad = std::find(kBad[s].begin(), kBad[s].end(), b) != kBad[s].end();
      if (used.count(b)) continue;
      EXPECT_EQ(d.page(s, b, 0)[kMain], bad ? 0x00 : 0xFF) << "socket index " << s << " block " << b;
      if (!bad) {
        EXPECT_EQ(d.page(s, b, 5)[17], 0xFF) << "socket index " << s << " block " << b;
      }
    }
  }
}

TEST(RemapJobs, LexmarkSecondJobReadsTheBadBlocksFromTheTable) {
  std::array<std::vector<u8>, 4> carried;
  vprog::RunOptions first;
  first.inspect_devices = [&](int n, const nand::NandDevice& dev) {
    carried[n - 1].resize(std::size_t(kPages) * kPageBytes);
    for (u32 p = 0; p < kPages; ++p) dev.page_read_raw(0, p, carried[n - 1].data() + std::size_t(p) * kPageBytes);
  };
  vprog::Job job1 = scheme_job(222, kLexFeatures);
  job1.operations = {"Initialize", "PowerUp", "Erase", "Program", "PowerDown"};
  ASSERT_EQ(e2e::RunVprogJob(job1, first).exit_status(), 0);

  // Fresh devices without marks, holding only the first job's block 0.
  vprog::Job job2 = scheme_job(222, kLexFeatures);
  job2.features["bad block detection"] = 1;
  job2.operations = {"Initialize", "PowerUp", "PowerDown"};
  for (int n = 1; n <= 4; ++n) {
    job2.sockets[n - 1]->bad_blocks.clear();
    job2.sockets[n - 1]->contents = carried[n - 1];
  }
  const vprog::RunResult r2 = e2e::RunVprogJob(job2, vprog::RunOptions{});

  EXPECT_EQ(r2.exit_status(), 0) << describe(r2);
  for (int s = 0; s < 4; ++s) {
    EXPECT_EQ(r2.sockets[3 - s].bad_blocks, kBad[s]) << "socket index " << s << "\n" << describe(r2);
  }
  // The devices carry no mark but the 0x00 that starts page 0's spare group:
  // a mark scan takes block 0 for bad and finds none of the listed blocks;
  // the scheme refuses a bad block 0, so the PowerUp raises (and the report's
  // lists, read only after a PowerUp that passed, stay empty).
  job2.features.erase("bad block detection");
  const vprog::RunResult r3 = e2e::RunVprogJob(job2, vprog::RunOptions{});
  ASSERT_TRUE(r3.operations[1].error) << describe(r3);
  EXPECT_EQ(r3.operations[1].error->text, "unexpected number or position of bad blocks see eventlog");
  for (int s = 0; s < 4; ++s) {
    const std::string skt = "Skt" + std::to_string(4 - s);
    EXPECT_NE(std::find(r3.event_log.begin(), r3.event_log.end(), skt + " bad blocks= < 1> 0,"), r3.event_log.end())
        << skt << "\n" << describe(r3);
    EXPECT_TRUE(r3.sockets[3 - s].bad_blocks.empty()) << "socket index " << s;
  }
}

}  // namespace
