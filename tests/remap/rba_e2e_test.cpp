// End-to-end jobs on the virtual programmer: schemes 277, 193, 218, 174 and
// 148 program four sockets with different factory bad blocks; each socket's
// device holds the scheme's table pages byte for byte, the image blocks on
// their replacements, and erased reserve blocks outside the program set.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/e2e_support.h"
#include "bbm/remap/BBMgrHYUNDAI.h"
#include "bbm/remap/BBMgrRBA4BCM.h"
#include "bbm/remap/BBMgrRBALGE14.h"
#include "bbm/remap/BBMgr_MTK_WSP.h"
#include "bbm/remap/BBMgr_Motorola_NAND.h"
#include "nand/nand_device.h"
#include "rba_test_util.h"
#include "runner.h"

using namespace rba_test;

namespace {

// The device geometry that every expected page is built on. A page is 2,048 main bytes followed by
// 64 spare bytes; the dump_size check in run_scheme fails if the simulated device differs.
constexpr u32 kBlocks = 1024;
constexpr u32 kPages = 64;
constexpr u32 kPageBytes = 2112;
constexpr u32 kImageBlocks = 24;

// Image page: main bytes vary with block, page and offset; the spare area is
// clean (no marks in the image); blocks past the image read erased.
std::vector<u8> image_page(u32 block, u32 page) {
  std::vector<u8> p(kPageBytes, 0xFF);
  if (block >= kImageBlocks) return p;
  // Block 5, page 1, offset 0 gives 35 + 3 + 0 + 1 = 39. At a given page all 24 image blocks
  // differ, because 7 times a difference below 24 is never a multiple of 256, so a block stored in
  // the wrong place shows up.
  for (u32 i = 0; i < 2048; ++i) p[i] = static_cast<u8>(block * 7 + page * 3 + i * 11 + 1);
  return p;
}

std::vector<u8> image_bytes() {
  std::vector<u8> img;
  img.reserve(std::size_t(kImageBlocks) * kPages * kPageBytes);
  for (u32 i = 0; i < kImageBlocks * kPages; ++i) {
    const auto page = image_page(i / kPages, i % kPages);
    img.insert(img.end(), page.begin(), page.end());
  }
  return img;
}

struct Devices {
  // By socket index: the contents of every block the device model holds
  // (a block it never wrote reads erased).
  std::array<std::map<u32, std::vector<u8>>, 4> blocks;
  vprog::RunResult result;

  // Returns a copy. A block missing from the map yields 0xFF bytes, so callers need not know
  // whether the device ever wrote it.
  std::vector<u8> page(int s, u32 block, u32 page) const {
    const auto it = blocks[s].find(block);
    if (it == blocks[s].end()) return std::vector<u8>(kPageBytes, 0xFF);
    const u8* p = it->second.data() + std::size_t(page) * kPageBytes;
    return std::vector<u8>(p, p + kPageBytes);
  }
  // Physical block `phys` of socket s holds image block `logical`, every page.
  void expect_block(int s, u32 phys, u32 logical) const {
    for (u32 p = 0; p < kPages; ++p) {
      // ASSERT_EQ leaves only this helper at the first differing page; the calling test goes on
      // with its next check.
      ASSERT_EQ(hex(page(s, phys, p)), hex(image_page(logical, p)))
          << "socket " << s << " block " << phys << " page " << p << " (logical " << logical << ")";
    }
  }
  void expect_erased(int s, u32 phys) const {
    const std::vector<u8> erased(kPageBytes, 0xFF);
    for (u32 p = 0; p < kPages; ++p) {
      ASSERT_EQ(hex(page(s, phys, p)), hex(erased)) << "socket " << s << " block " << phys << " page " << p;
    }
  }
};

// Runs one job and returns a snapshot of its devices. Socket index s is operator number 4 - s,
// held at job.sockets[3 - s]: bad[0] describes socket 4. The inspection callback reverses this
// with 4 - number, so results have the same index as the bad lists.
Devices run_scheme(u32 id, const Lists& bad, const std::vector<u32>& program,
                   std::map<std::string, u32> features = {}) {
  vprog::Job job;
  for (int s = 0; s < 4; ++s) {
    vprog::SocketJob sj;
    for (u32 b : bad[s]) sj.bad_blocks.push_back({b, {0, 1}, {0}, 0x00});
    job.sockets[4 - s - 1] = sj;
  }
  job.features = std::move(features);
  // Set after the caller's features are moved in, so the id argument wins over an entry of the
  // same name.
  job.features["Bad block handling type"] = id;
  job.image.bytes = image_bytes();
  job.program_blocks.all = false;
  job.program_blocks.blocks = program;
  // Fresh devices are erased: a short erase set keeps the job fast.
  job.erase_blocks.all = false;
  job.erase_blocks.blocks = {0, 1};
  job.operations = {"Initialize", "PowerUp", "Erase", "Program", "Verify", "PowerDown"};
  Devices d;
  vprog::RunOptions opt;
  // The callback writes into d through a reference, so d must outlive the run. It copies the raw
  // pages, which lets the tests compare them after the job has ended.
  opt.inspect_devices = [&](int number, const nand::NandDevice& dev) {
    EXPECT_EQ(dev.dump_size(), std::uint64_t(kBlocks) * kPages * kPageBytes);
    for (u32 b = 0; b < kBlocks; ++b) {
      // Skipped blocks get no map entry, and Devices::page then reports them as erased.
      if (!dev.block_allocated(b)) continue;
      auto& block = d.blocks[4 - number][b];
      block.resize(std::size_t(kPages) * kPageBytes);
      for (u32 p = 0; p < kPages; ++p) dev.page_read_raw(b, p, block.data() + std::size_t(p) * kPageBytes);
    }
  };
  d.result = e2e::RunVprogJob(job, opt);
  for (const auto& op : d.result.operations) {
    // EXPECT rather than ASSERT: after a failed operation the snapshot is still returned, so the
    // page comparisons add their detail.
    EXPECT_TRUE(op.passed) << id << " " << op.name
                           << (op.error ? " error " + std::to_string(op.error->code) + " " + op.error->text : "");
  }
  EXPECT_TRUE(d.result.module_errors.empty()) << id;
  return d;
}

// Adds a code to each 512-byte sector. The message is 521 bytes: the sector and nine 0xFF bytes,
// which equal the first nine spare bytes only if the caller has already set the spare area to
// 0xFF. The code goes in from spare byte 9 of the sector's 16, so sector 1's starts at 2048 + 16 +
// 9 = 2073.
std::vector<u8> with_sector_bch(std::vector<u8> page, void (*code)(const uchar*, uchar*)) {
  for (u32 i = 0; i < 4; ++i) {
    std::vector<u8> msg(page.begin() + 512 * i, page.begin() + 512 * (i + 1));
    msg.resize(521, 0xFF);
    code(msg.data(), page.data() + 2048 + 16 * i + 9);
  }
  return page;
}

// Stores the high byte first: 0x8192A5A7 becomes 81 92 A5 A7. There is no bounds check, so at + 4
// must not exceed the size of p.
void put_be32(std::vector<u8>& p, u32 at, u32 v) {
  for (int i = 0; i < 4; ++i) p[at + i] = u8(v >> (24 - 8 * i));
}

TEST(RbaEndToEnd, Rbalge14TableInBlock0) {
  // The lists cover no bad block, a bad first replacement candidate (1023), two bad image
  // positions, and a bad block (1000) that the replacements never reach. The last one therefore
  // appears neither in the expected count nor in the pairs.
  const Lists bad = {{{}, {7, 1023}, {1, 7}, {7, 1000}}};
  const Devices d = run_scheme(277, bad, {0, 6}, {{"Check BB Marker In DataFile", 0}});
  // Replacements: logical m on m + 1 or its replacement from the top of the RBA.
  const std::array<std::map<u32, u32>, 4> where = {{{{0, 1}, {6, 7}},
                                                    {{0, 1}, {6, 1022}},
                                                    {{0, 1023}, {6, 1022}},
                                                    {{0, 1}, {6, 1023}}}};
  // dwBadBlkCnt and redirect index of each socket, and its pairs.
  const std::array<std::vector<u32>, 4> header = {{{0, 1023}, {2, 1021, 7, 1022, 0, 0}, {2, 1021, 1, 1023, 7, 1022},
                                                   {1, 1022, 7, 1023, 0, 0}}};
  for (int s = 0; s < 4; ++s) {
    SCOPED_TRACE("socket " + std::to_string(s));
    // The expected table is four fixed bytes, then the header words with the low byte first. Index
    // 1 has count 2 for one moved block: bad 1023 uses up a position and leaves a zero pair, and
    // the redirect index is 1023 - 2 = 1021.
    std::vector<u8> table = {0xA6, 0xA5, 0x92, 0x81};
    for (u32 v : header[s])
      for (int i = 0; i < 4; ++i) table.push_back(u8(v >> (8 * i)));
    std::vector<u8> page(kPageBytes, 0);
    std::copy(table.begin(), table.end(), page.begin());
    std::vector<u8> blank(kPageBytes, 0);
    // These pages interleave main and spare as four units of 512 + 16 bytes, unlike the other
    // tests, where the spare area starts at 2048. The 0xFF fill must come before Calculate_ECC,
    // which writes its result into the same 16 bytes.
    for (u32 i = 0; i < 4; ++i) {
      std::memset(page.data() + 528 * i + 512, 0xFF, 16);
      std::memset(blank.data() + 528 * i + 512, 0xFF, 16);
      BBMgrRBALGE14::Calculate_ECC(page.data() + 528 * i, page.data() + 528 * i + 512);
      BBMgrRBALGE14::Calculate_ECC(blank.data() + 528 * i, blank.data() + 528 * i + 512);
    }
    EXPECT_EQ(hex(d.page(s, 0, 0)), hex(page));
    EXPECT_EQ(hex(d.page(s, 0, 1)), hex(blank));
    EXPECT_EQ(hex(d.page(s, 0, 63)), hex(blank));
    for (auto [l, p] : where[s]) d.expect_block(s, p, l);
    // Block 1010 is good and is no replacement on any socket, so a write here would mean that the
    // scheme strayed within the reserve.
    d.expect_erased(s, 1010);
  }
}

TEST(RbaEndToEnd, BcmTablePagesInsideTheImageRange) {
  // On index 3, block 4 takes 1023, bad 1022 is passed over and block 5 gets 1021. That uses three
  // positions, hence count 3 and redirect 1020, with the zero pair after the real ones.
  const Lists bad = {{{}, {5, 1023}, {5, 992}, {4, 5, 1022}}};
  // Blocks 960 and 991 are in the program set but lie past the 24 image blocks, so their image
  // pages are erased and page 0 must come from the scheme.
  const Devices d = run_scheme(193, bad, {5, 960, 991});
  const std::array<std::map<u32, u32>, 4> where = {{{{5, 5}}, {{5, 1022}}, {{5, 1023}}, {{5, 1021}}}};
  // dwBadBlkCnt, redirect, then the pairs (zero pairs for the entries above the primary table).
  const std::array<std::vector<u32>, 4> header = {{{0, 1023}, {2, 1021, 5, 1022, 0, 0}, {1, 1022, 5, 1023, 0, 0},
                                                   {3, 1020, 4, 1023, 5, 1021, 0, 0}}};
  for (int s = 0; s < 4; ++s) {
    SCOPED_TRACE("socket " + std::to_string(s));
    std::vector<u8> page(kPageBytes, 0);
    put_be32(page, 0, 0x8192A5A7);
    for (u32 i = 0; i < header[s].size(); ++i) put_be32(page, 4 + 4 * i, header[s][i]);
    // The spare area has to be 0xFF before with_sector_bch runs; filling it afterwards would wipe
    // the codes.
    std::memset(page.data() + 2048, 0xFF, 64);
    page = with_sector_bch(page, &BBMgrRBA4BCM::SectorParity);
    for (u32 table : {960u, 991u}) {
      EXPECT_EQ(hex(d.page(s, table, 0)), hex(page)) << "table block " << table;
      // The other pages of the table blocks are the image's (erased past the image).
      EXPECT_EQ(hex(d.page(s, table, 1)), hex(image_page(table, 1)));
    }
    for (auto [l, p] : where[s]) d.expect_block(s, p, l);
    d.expect_erased(s, 1000);
  }
}

TEST(RbaEndToEnd, HyundaiTablesInTheLastTwoBlocks) {
  const Lists bad = {{{5, 1021}, {}, {5, 1002}, {5, 7}}};
  const Devices d = run_scheme(218, bad, {5, 1022, 1023});
  // The tables occupy 1022 and 1023, so replacements start at 1021 and go down. Index 0 has 1021
  // bad, which moves block 5 to 1020.
  const std::array<std::map<u32, u32>, 4> where = {{{{5, 1020}}, {{5, 5}}, {{5, 1021}}, {{5, 1021}}}};
  // After two fixed bytes come a 16-bit count and pairs of bad block and replacement, low byte
  // first: FC 03 is 0x03FC = 1020. Bad pool blocks are listed too: 1021 on index 0 with
  // replacement 0, and 1002 on index 2 with 1020.
  const std::array<std::vector<u8>, 4> head = {{{0x81, 0x7E, 0x02, 0x00, 0x05, 0x00, 0xFC, 0x03, 0xFD, 0x03, 0x00, 0x00},
                                                {0x81, 0x7E, 0x00, 0x00},
                                                {0x81, 0x7E, 0x02, 0x00, 0x05, 0x00, 0xFD, 0x03, 0xEA, 0x03, 0xFC, 0x03},
                                                {0x81, 0x7E, 0x02, 0x00, 0x05, 0x00, 0xFD, 0x03, 0x07, 0x00, 0xFC, 0x03}}};
  for (int s = 0; s < 4; ++s) {
    SCOPED_TRACE("socket " + std::to_string(s));
    std::vector<u8> page(kPageBytes, 0xFF);
    std::copy(head[s].begin(), head[s].end(), page.begin());
    BBMgrHYUNDAI::Calculate_ECC(page.data(), page.data() + 2048 + 6);
    for (u32 table : {1022u, 1023u}) {
      EXPECT_EQ(hex(d.page(s, table, 0)), hex(page)) << "table block " << table;
      EXPECT_EQ(hex(d.page(s, table, 1)), hex(std::vector<u8>(kPageBytes, 0xFF)));
    }
    for (auto [l, p] : where[s]) d.expect_block(s, p, l);
    d.expect_erased(s, 1010);
  }
}

TEST(RbaEndToEnd, MotorolaTableBlocks) {
  // M = 20: pool 999 to 1023, table blocks logical 999 to 1003.
  const Lists bad = {{{10, 1022}, {}, {10, 999, 1023}, {3, 10}}};
  const Devices d = run_scheme(174, bad, {10});
  const std::array<std::map<u32, u32>, 4> where = {{{{10, 999}}, {{10, 10}}, {{10, 1000}}, {{10, 1000}}}};
  // The five highest good blocks of each socket, in the order of markers. Index 0 skips bad 1022
  // and so ends at 1018 instead of 1019.
  const std::array<std::array<u32, 5>, 4> tables = {{{1023, 1021, 1020, 1019, 1018},
                                                     {1023, 1022, 1021, 1020, 1019},
                                                     {1022, 1021, 1020, 1019, 1018},
                                                     {1023, 1022, 1021, 1020, 1019}}};
  const char* markers[] = {"fN0i", "bB0t", "t1Bb", "bB0m", "m1Bb"};
  for (int s = 0; s < 4; ++s) {
    SCOPED_TRACE("socket " + std::to_string(s));
    std::vector<u8> bbt(kPageBytes, 0xFF);
    std::vector<u8> bbm(kPageBytes, 0xFF);
    u32 user = 0;
    for (u32 b : bad[s]) {
      // Two bits per block, cleared when it is bad: block 10 is in byte 2, bits 4 and 5, which
      // turns 0xFF into 0xCF. Pool blocks are marked here as well but get no replacement entry.
      bbt[b / 4] = u8(bbt[b / 4] & ~(3u << (2 * (b % 4))));
      if (b >= 999) continue;
      // The k-th bad user block takes the (k + 1)-th good pool block.
      u32 r = 999;
      // n counts good pool blocks only, while r also steps over bad ones. On index 2, 999 is bad,
      // so block 10 stops at r = 1000. The loop has no upper limit and relies on a good pool block
      // for every bad user block.
      for (u32 n = 0;; ++r) {
        if (std::find(bad[s].begin(), bad[s].end(), r) != bad[s].end()) continue;
        if (n++ == user) break;
      }
      ++user;
      // The entry is an offset from 999, not a block number, with the low byte first at 2 * b.
      // Block 10 replaced by 1000 stores 01 00 in bytes 20 and 21.
      bbm[2 * b] = u8(r - 999);
      bbm[2 * b + 1] = u8((r - 999) >> 8);
    }
    for (u32 t = 0; t < 5; ++t) {
      std::vector<u8> p0 = t < 3 ? bbt : bbm;
      std::vector<u8> p1(kPageBytes, 0xFF);
      for (u32 k = 0; k < 4; ++k) {
        // The codes cover the main area only, one per 512 bytes from spare byte 40, so the spare
        // bytes set afterwards do not change them.
        BBMgr_Motorola_NAND::ECC_Hamming_3BYTE(p0.data() + 512 * k, p0.data() + 2048 + 40 + 3 * k, 1);
        BBMgr_Motorola_NAND::ECC_Hamming_3BYTE(p1.data() + 512 * k, p1.data() + 2048 + 40 + 3 * k, 1);
      }
      p0[2049] = 0x00;
      std::memcpy(p0.data() + 2108, markers[t], 4);
      // Page 1: a BBM page without entries (codes 00 00 00), or the blank page after the one BBT page.
      if (t < 3) p1.assign(kPageBytes, 0xFF);
      EXPECT_EQ(hex(d.page(s, tables[s][t], 0)), hex(p0)) << "table " << markers[t];
      EXPECT_EQ(hex(d.page(s, tables[s][t], 1)), hex(p1)) << "table " << markers[t];
    }
    for (auto [l, p] : where[s]) d.expect_block(s, p, l);
    d.expect_erased(s, 1010);
  }
}

TEST(RbaEndToEnd, WspTablesPatchedIntoTheLastTwoBlocks) {
  const Lists bad = {{{7, 1002, 1023}, {}, {3, 7}, {7, 1010}}};
  const Devices d = run_scheme(148, bad, {7}, {{"Bad Block Table Size", 20}, {"Bit Mask Table Size", 128}});
  const std::array<std::map<u32, u32>, 4> where = {{{{7, 1003}}, {{7, 7}}, {{7, 1003}}, {{7, 1002}}}};
  // Tables take the two highest good blocks, while replacements grow upward from 1002, where the
  // 20-block pool below the last two blocks begins. Index 0 loses 1023 to a bad block and uses
  // 1022 and 1021.
  const std::array<std::array<u32, 2>, 4> tables = {{{1022, 1021}, {1023, 1022}, {1023, 1022}, {1023, 1022}}};
  // The first block after the last replacement used, or 1002 when nothing moved. Index 0 skips bad
  // 1002, puts block 7 on 1003 and continues at 1004.
  const std::array<u32, 4> next_free = {1004, 1002, 1004, 1003};
  for (int s = 0; s < 4; ++s) {
    SCOPED_TRACE("socket " + std::to_string(s));
    std::vector<u8> p0(kPageBytes, 0xFF);
    p0[12] = u8(next_free[s]);
    p0[13] = u8(next_free[s] >> 8);
    std::vector<u8> p3(kPageBytes, 0xFF);
    std::vector<u8> p4(kPageBytes, 0xFF);
    u32 at = 0;
    for (u32 b : bad[s]) {
      // Bad blocks from 1002 up enter neither table. For index 2, blocks 3 and 7 clear bits 3 and
      // 7 of the bitmap's first byte, giving 0x77, and the list page begins 03 00 07 00.
      if (b >= 1002) continue;
      p3[b / 8] = u8(p3[b / 8] & ~(1u << (b % 8)));
      p4[at++] = u8(b);
      p4[at++] = u8(b >> 8);
    }
    // Runs after the tables are filled, since the parities depend on their bytes. Each 256-byte
    // chunk gives four bytes, and two chunks share the upper half of a 16-byte spare group: chunk
    // 3 goes to 2048 + 16 + 8 + 4 = 2076.
    for (auto* p : {&p0, &p3, &p4}) {
      for (u32 j = 0; j < 8; ++j) {
        const u32 v = BBMgr_MTK_WSP::ChunkParities(p->data() + 256 * j);
        for (u32 k = 0; k < 4; ++k) (*p)[2048 + 16 * (j / 2) + 8 + 4 * (j % 2) + k] = u8(v >> (8 * k));
      }
    }
    for (u32 table : tables[s]) {
      EXPECT_EQ(hex(d.page(s, table, 0)), hex(p0)) << "table block " << table;
      EXPECT_EQ(hex(d.page(s, table, 3)), hex(p3)) << "table block " << table;
      EXPECT_EQ(hex(d.page(s, table, 4)), hex(p4)) << "table block " << table;
      // Page 1 carries no table and is expected fully erased, without parity bytes in its spare
      // area.
      EXPECT_EQ(hex(d.page(s, table, 1)), hex(std::vector<u8>(kPageBytes, 0xFF))) << "table block " << table;
    }
    for (auto [l, p] : where[s]) d.expect_block(s, p, l);
    // Block 1015 is above every replacement and below both table blocks on all four sockets, so it
    // must stay untouched.
    d.expect_erased(s, 1015);
  }
}

}  // namespace
