// End-to-end jobs on the virtual programmer: schemes 53, 39, 84, 238 and 247
// program four sockets with different factory bad blocks, and each socket's
// device holds the scheme's table or list pages byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "common/e2e_support.h"
#include "bbm/SkipFamily.h"
#include "nand/nand_device.h"
#include "runner.h"
#include "skip_test_util.h"

using namespace skip_test;

namespace {

constexpr u32 kImageBlocks = 24;
// The image window spans the device: 1,004 logical blocks (1,005 with a table block).
constexpr u32 kLogical = kDevBlocks - kReserve;

// By socket index (operator number 4 - index).
const Lists kBad = {{{3, 10}, {}, {1022}, {5, 6, 7, 700}}};

u8 image_byte(u32 block, u32 page, u32 offset) {
  if (offset >= 2048) return 0xFF;  // a clean spare area: no marks in the image
  return static_cast<u8>(block * 7 + page * 3 + offset * 11 + 1);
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
      auto page = image_page(b, p);
      img.insert(img.end(), page.begin(), page.end());
    }
  return img;
}

struct Devices {
  std::array<std::vector<u8>, 4> dump;  // by socket index
  vprog::RunResult result;
  const u8* page(int s, u32 block, u32 page) const {
    return dump[s].data() + (static_cast<std::size_t>(block) * kPages + page) * kPageBytes;
  }
};

struct Counts {
  std::array<std::vector<u32>, 4> programs;  // per page, by socket index
};

// The job programs (and verifies) only the logical blocks in `program`: the
// image window spans the whole device, so whole-device jobs take long.
Devices run_scheme(u32 id, std::vector<u8> image, const std::vector<u32>& program,
                   const std::map<std::string, u32>& features = {},
                   std::vector<u32> mark_bytes = {0}, const std::array<std::vector<vprog::BadBlockMark>, 4>& marks = {},
                   Counts* counts = nullptr, const Lists& bad = kBad) {
  vprog::Job job;
  for (int s = 0; s < 4; ++s) {
    vprog::SocketJob sj;
    for (u32 b : bad[s]) sj.bad_blocks.push_back({b, {0, 1}, mark_bytes, 0x00});
    if (!marks[s].empty()) {
      sj.bad_blocks = marks[s];
      sj.bad_block_erase = vprog::BadBlockErase::ClearsMark;
    }
    job.sockets[4 - s - 1] = sj;
  }
  job.features = features;
  job.features["Bad block handling type"] = id;
  job.image.bytes = std::move(image);
  job.program_blocks.all = false;
  job.program_blocks.blocks = program;
  job.operations = {"Initialize", "PowerUp", "Erase", "Program", "Verify", "PowerDown"};
  Devices d;
  vprog::RunOptions opt;
  opt.inspect_devices = [&](int number, const nand::NandDevice& dev) {
    d.dump[4 - number] = dev.dump();
    if (counts) counts->programs[4 - number] = dev.counters().programs;
  };
  d.result = e2e::RunVprogJob(job, opt);
  return d;
}

void expect_job_passed(const Devices& d) {
  for (const auto& op : d.result.operations) {
    EXPECT_TRUE(op.passed) << op.name << (op.error ? " error " + std::to_string(op.error->code) + " " + op.error->text : "");
  }
  EXPECT_TRUE(d.result.module_errors.empty());
  for (int s = 0; s < 4; ++s) ASSERT_EQ(d.dump[s].size(), u64(kDevBlocks) * kPages * kPageBytes) << "socket " << s;
}

std::string where(int s, u32 block, u32 page) {
  return "socket " + std::to_string(s) + " block " + std::to_string(block) + " page " + std::to_string(page);
}

TEST(EndToEnd, Mode4TableInTheFirstGoodBlock) {
  // The table block is logical 1,004, behind the 1,004 image blocks.
  const Devices d = run_scheme(53, image_bytes(), {0, 9, kImageBlocks - 1, kLogical});
  expect_job_passed(d);
  for (int s = 0; s < 4; ++s) {
    const auto good = good_blocks(kBad[s], kImageBlocks + 1);
    std::vector<u8> table(kPageBytes, 0xFF);
    std::memcpy(table.data(), "NAND128MMODE4", 13);
    table[13] = 0;
    table[16] = u8(kBad[s].size() + 1);
    table[17] = table[18] = 0;
    for (std::size_t i = 0; i < kBad[s].size(); ++i) {
      table[19 + 2 * i] = u8(kBad[s][i]);
      table[20 + 2 * i] = u8(kBad[s][i] >> 8);
    }
    for (u32 p = 0; p < kPages; ++p) EXPECT_TRUE(same_bytes(d.page(s, good[0], p), table, where(s, good[0], p)));
    for (u32 l : {0u, 9u, kImageBlocks - 1}) {
      EXPECT_TRUE(same_bytes(d.page(s, good[l + 1], 5), image_page(l, 5), where(s, good[l + 1], 5)));
    }
  }
}

u32 palm_crc(const u8* p, std::size_t n) {
  u32 reg = ~(u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | p[3]);
  for (std::size_t i = 4; i < n; ++i)
    for (int bit = 7; bit >= 0; --bit) {
      const bool out = reg & 0x80000000u;
      reg = reg << 1 | ((p[i] >> bit) & 1);
      if (out) reg ^= 0x04C11DB7u;
    }
  return ~reg;
}

TEST(EndToEnd, PalmOneListPageInPage15OfTheFirstImageBlock) {
  const Devices d = run_scheme(39, image_bytes(), {0, 5});
  expect_job_passed(d);
  for (int s = 0; s < 4; ++s) {
    const auto good = good_blocks(kBad[s], kImageBlocks);
    std::vector<u8> want(kPageBytes, 0xFF);
    const u8 start[] = {0xCE, 0xFA, 0xAD, 0xBA};
    std::copy(start, start + 4, want.begin());
    const u32 n = static_cast<u32>(kBad[s].size());
    skip_family::PutLe32(want.data() + 4, n);
    for (u32 i = 0; i < n; ++i) skip_family::PutLe32(want.data() + 8 + 4 * i, kBad[s][i]);
    const u8 end[] = {0xAF, 0xDE, 0xFE, 0xCA};
    std::copy(end, end + 4, want.begin() + 8 + 4 * n);
    skip_family::PutLe32(want.data() + 2049, palm_crc(want.data(), 2048));
    EXPECT_TRUE(same_bytes(d.page(s, good[0], 15), want, where(s, good[0], 15)));
    EXPECT_TRUE(same_bytes(d.page(s, good[0], 14), image_page(0, 14), where(s, good[0], 14)));
    EXPECT_TRUE(same_bytes(d.page(s, good[5], 15), image_page(5, 15), where(s, good[5], 15)));
  }
}

void put32(std::vector<u8>& p, u32 at, u32 v) { skip_family::PutLe32(p.data() + at, v); }

u32 dps_code(const u8* chunk) {
  int pi[8][2] = {}, pp[4][2] = {};
  for (int k = 0; k < 256; ++k) {
    const int w = chunk[2 * k] | chunk[2 * k + 1] << 8;
    for (int bit = 0; bit < 16; ++bit) {
      if (!((w >> bit) & 1)) continue;
      for (int i = 0; i < 8; ++i) pi[i][(k >> i) & 1] ^= 1;
      for (int m = 0; m < 4; ++m) pp[m][(bit >> m) & 1] ^= 1;
    }
  }
  u32 code = 0;
  for (int i = 0; i < 8; ++i) code |= u32(!pi[i][0]) << (2 * i) | u32(!pi[i][1]) << (2 * i + 1);
  for (int m = 0; m < 4; ++m) code |= u32(!pp[m][0]) << (16 + 2 * m) | u32(!pp[m][1]) << (17 + 2 * m);
  return code;
}

TEST(EndToEnd, DpsBlocksOnTheFourHighestGoodBlocks) {
  // The last four logical blocks, 1,000 to 1,003, carry a DPS block in page 0.
  std::vector<u8> image = image_bytes();
  image.resize(std::size_t(kLogical) * kPages * kPageBytes, 0xFF);
  const u32 entry_block[16] = {10, 20, 30, 5, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 1022};
  for (u32 b = 1000; b < 1004; ++b) {
    std::vector<u8> dps = image_page(b, 0);
    put32(dps, 0, 0x400DB1B1);
    put32(dps, 52, 7);
    for (u32 j = 0; j < 16; ++j) put32(dps, (j < 9 ? 96 + 48 * j : 112 + 48 * j) + 8, entry_block[j]);
    std::copy(dps.begin(), dps.end(), image.begin() + std::size_t(b) * kPages * kPageBytes);
  }
  // The scheme's mark array wants bad marks at spare positions 0 and 53.
  const Devices d = run_scheme(84, image, {0, 1000, 1001, 1002, 1003}, {}, {0, 53});
  expect_job_passed(d);
  for (int s = 0; s < 4; ++s) {
    // The four highest good blocks, the last logical block on the highest.
    std::vector<u32> high;
    for (u32 b = kDevBlocks; high.size() < 4; --b)
      if (std::find(kBad[s].begin(), kBad[s].end(), b - 1) == kBad[s].end()) high.insert(high.begin(), b - 1);
    for (u32 k = 0; k < 4; ++k) {
      const std::size_t at = std::size_t(1000 + k) * kPages * kPageBytes;
      std::vector<u8> want(image.begin() + at, image.begin() + at + kPageBytes);
      // Block field and entries: pushed past the socket's bad blocks (skip rule).
      auto skip = [&](u32 v) {
        u32 r = v;
        for (u32 b : kBad[s]) r += (b <= r) ? 1 : 0;
        return r;
      };
      put32(want, 52, skip(7));
      put32(want, 68, static_cast<u32>(kBad[s].size()));
      for (u32 j = 0; j < 3; ++j) put32(want, (96 + 48 * j) + 8, skip(entry_block[j]));
      u32 last = 1022;
      for (auto it = kBad[s].rbegin(); it != kBad[s].rend() && *it >= last; ++it) --last;
      put32(want, 112 + 48 * 15 + 8, last);
      for (u32 c = 0; c < 4; ++c) {
        const u32 code = dps_code(want.data() + 528 * c);
        want[528 * c + 518] = u8(code);
        want[528 * c + 519] = u8(code >> 8);
        want[528 * c + 520] = u8(code >> 16);
      }
      EXPECT_TRUE(same_bytes(d.page(s, high[k], 0), want, where(s, high[k], 0)));
      EXPECT_TRUE(same_bytes(d.page(s, high[k], 1), std::vector<u8>(kPageBytes, 0xFF), where(s, high[k], 1)));
    }
  }
}

TEST(EndToEnd, RemarkBlockOnTheLastBlock) {
  // The re-mark block is logical 1,004, built in the window's page.
  const Devices d = run_scheme(238, image_bytes(), {0, kLogical});
  expect_job_passed(d);
  std::vector<u8> mark(kPageBytes, 0xFF);
  std::memcpy(mark.data(), "RE-MARK BAD BLOCK MECHANISM IS ENABLED!!", 41);
  mark[2096] = 0;
  for (int s = 0; s < 4; ++s) {
    for (u32 p = 0; p < kPages; ++p) {
      std::vector<u8> want(kPageBytes, 0xFF);
      if (p == 0 || p == 1 || p == 60 || p == 62) want = mark;
      if (p == 63) {
        want.assign(kPageBytes, 0);
        for (std::size_t i = 0; i < kBad[s].size(); ++i) skip_family::PutBe32(want.data() + 4 * i, kBad[s][i]);
      }
      EXPECT_TRUE(same_bytes(d.page(s, 1023, p), want, where(s, 1023, p)));
    }
  }
}

TEST(EndToEnd, BlockMapInPageZeroOfImageBlockZero) {
  const Devices d = run_scheme(247, image_bytes(), {0, 3});
  expect_job_passed(d);
  for (int s = 0; s < 4; ++s) {
    const auto good = good_blocks(kBad[s], kLogical);
    std::vector<u8> want(kPageBytes, 0xFF);
    for (u32 i = 0; i < kLogical - kBad[s].size(); ++i) {
      want[2 * i] = u8(good[i] >> 8);
      want[2 * i + 1] = u8(good[i]);
    }
    EXPECT_TRUE(same_bytes(d.page(s, good[0], 0), want, where(s, good[0], 0)));
    for (u32 p : {1u, 30u, 63u})
      EXPECT_TRUE(same_bytes(d.page(s, good[0], p), std::vector<u8>(kPageBytes, 0xFF), where(s, good[0], p)));
    EXPECT_TRUE(same_bytes(d.page(s, good[3], 2), image_page(3, 2), where(s, good[3], 2)));
  }
}

// Scheme 139 leaves blank image pages unprogrammed while programming: the
// device model's program counter shows no program of such a page.
TEST(EndToEnd, BlankPagesAreNotProgrammed) {
  std::vector<u8> image = image_bytes();
  std::fill_n(image.begin() + (2 * kPages + 7) * kPageBytes, kPageBytes, 0xFF);  // image block 2, page 7
  Counts counts;
  const Devices d = run_scheme(139, image, {0, 1, 2, 3, kImageBlocks}, {}, {0}, {}, &counts);
  expect_job_passed(d);
  for (int s = 0; s < 4; ++s) {
    const auto good = good_blocks(kBad[s], 30);
    ASSERT_FALSE(counts.programs[s].empty());
    EXPECT_EQ(counts.programs[s][good[2] * kPages + 7], 0u) << "socket " << s;
    EXPECT_EQ(counts.programs[s][good[2] * kPages + 6], 1u) << "socket " << s;
    // The padded window past the image is blank throughout.
    EXPECT_EQ(counts.programs[s][good[kImageBlocks] * kPages], 0u) << "socket " << s;
  }
}

// Scheme 60: a block is bad only where all three mark positions (0, 5 and the
// offset) carry a bad mark.
TEST(EndToEnd, SpecialMarkNeedsAllThreePositions) {
  std::array<std::vector<vprog::BadBlockMark>, 4> marks;
  for (int s = 0; s < 4; ++s) {
    marks[s].push_back({7, {0, 1}, {0, 5, 10}, 0x00});  // bad
    marks[s].push_back({9, {0, 1}, {0, 5}, 0x00});      // two of three: good
  }
  const Devices d = run_scheme(60, image_bytes(), {7, 8}, {{"Bad Block Marker Offset", 10}}, {0}, marks);
  expect_job_passed(d);
  for (int s = 0; s < 4; ++s) {
    // Image block 7 on block 8, image block 8 on block 9.
    EXPECT_TRUE(same_bytes(d.page(s, 8, 3), image_page(7, 3), where(s, 8, 3)));
    EXPECT_TRUE(same_bytes(d.page(s, 9, 3), image_page(8, 3), where(s, 9, 3)));
  }
}

// Scheme 88: at the first Program the engine writes its mark pattern into every
// page of each bad block (byte 5 of each 16-byte quarter of the spare area).
TEST(EndToEnd, InventecBadBlocksGetTheMarkPattern) {
  // Blocks 0 to 9 must be good on this scheme.
  const Lists bad = {{{13, 20}, {}, {1022}, {15, 16, 700}}};
  const Devices d = run_scheme(88, image_bytes(), {0}, {}, {0}, {}, nullptr, bad);
  expect_job_passed(d);
  for (int s = 0; s < 4; ++s) {
    for (u32 b : bad[s]) {
      for (u32 p : {0u, 1u, 2u, 63u}) {
        std::vector<u8> want(kPageBytes, 0xFF);
        for (u32 at : {2053u, 2069u, 2085u, 2101u}) want[at] = 0x00;
        if (p < 2) want[2048] = 0x00;  // the factory mark stays
        EXPECT_TRUE(same_bytes(d.page(s, b, p), want, where(s, b, p)));
      }
    }
  }
}

}  // namespace
