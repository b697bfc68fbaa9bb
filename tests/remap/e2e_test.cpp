// End-to-end jobs on the virtual programmer: schemes 11, 28, 16, 214, 163,
// 112, 77 and 172 program four sockets with different factory bad blocks,
// and each socket's device holds the scheme's table pages and the image
// blocks at their replacements byte for byte; 33 and 262 end Program with
// 552 on this device's pages.
#include <gtest/gtest.h>

#include <map>

#include "common/e2e_support.h"
#include "bbm/EccGen.h"
#include "bbm/SkipFamily.h"
#include "nand/nand_device.h"
#include "remap/gbbm22_pages.h"
#include "remap/remap_test_util.h"
#include "runner.h"

using namespace remap_test;

namespace {

// 2048 main bytes and 64 spare bytes; offsets from 2048 up address the spare, 16 bytes for each
// 512-byte sector.
constexpr u32 kPage = 2112;

// Main bytes vary with their position; the spare varies too but its bytes
// 0-3 are 0xFF (no bad-block mark at byte 0 or 2 in the image).
u8 image_byte(u32 block, u32 page, u32 offset) {
  if (offset >= 2048 && offset < 2052) return 0xFF;
  // The sum is cut to 8 bits. Block 3, page 0, offset 0 gives 39 + 3 = 42, while page 1 gives 47,
  // so a page written to the wrong place within its block shows. Blocks 256 apart hold equal
  // bytes.
  return static_cast<u8>(block * 13 + page * 5 + offset * 7 + 3);
}

std::vector<u8> image_page(u32 block, u32 page) {
  std::vector<u8> p(kPage);
  for (u32 i = 0; i < kPage; ++i) p[i] = image_byte(block, page, i);
  return p;
}

std::vector<u8> image_of(u32 blocks) {
  std::vector<u8> img;
  // Blocks follow one another with main and spare interleaved page by page, so an image page
  // starts at (block * kPages + page) * kPage.
  img.reserve(std::size_t(blocks) * kPages * kPage);
  for (u32 b = 0; b < blocks; ++b)
    for (u32 p = 0; p < kPages; ++p) {
      const auto page = image_page(b, p);
      img.insert(img.end(), page.begin(), page.end());
    }
  return img;
}

// The programmed blocks of each socket (blocks left erased are absent).
struct Devices {
  std::array<std::map<u32, std::vector<u8>>, 4> blocks;  // by socket index
  vprog::RunResult result;
  // A block missing from the map reads as 0xFF throughout. That covers blocks never programmed and
  // also factory bad blocks, which run_scheme leaves out, so a blank result alone does not tell
  // the two apart.
  std::vector<u8> page(int s, u32 block, u32 page) const {
    const auto it = blocks[s].find(block);
    if (it == blocks[s].end()) return std::vector<u8>(kPage, 0xFF);
    return std::vector<u8>(it->second.begin() + std::size_t(page) * kPage,
                           it->second.begin() + std::size_t(page + 1) * kPage);
  }
  // The pointer refers into `result.operations`, so it lives only as long as this object. It is
  // null when no operation has that name, and callers must check before use.
  const vprog::OperationRecord* op(const std::string& name) const {
    for (const auto& o : result.operations)
      if (o.name == name) return &o;
    return nullptr;
  }
};

// By socket index (operator number 4 - index); marks at spare byte `markByte`.
Devices run_scheme(u32 id, u32 imageBlocks, const std::vector<u32>& program, const Lists& bad,
                   const std::map<std::string, u32>& features = {}, u32 markByte = 0, bool verify = true) {
  vprog::Job job;
  for (int s = 0; s < 4; ++s) {
    vprog::SocketJob sj;
    for (u32 b : bad[s]) sj.bad_blocks.push_back({b, {0, 1}, {markByte}, 0x00});
    // Socket index 0 is operator number 4 and sits at job.sockets[3]. The inspection callback
    // below maps the number back with 4 - number, and both conversions have to agree or the bad
    // block lists would be checked against the wrong device.
    job.sockets[4 - s - 1] = sj;
  }
  job.features = features;
  // Set after the features are copied, so the `id` argument wins over an entry of the same name in
  // the caller's map.
  job.features["Bad block handling type"] = id;
  job.image.bytes = image_of(imageBlocks);
  job.program_blocks.all = false;
  // These are logical block numbers: a listed block that is bad on a socket is expected at its
  // replacement there.
  job.program_blocks.blocks = program;
  // The devices start erased: the jobs leave out Erase to stay short.
  job.operations = {"Initialize", "PowerUp", "Program", "Verify", "PowerDown"};
  // Removes by position: index 3 is "Verify". Adding or reordering operations in the list above
  // would make this drop a different step.
  if (!verify) job.operations.erase(job.operations.begin() + 3);
  Devices d;
  vprog::RunOptions opt;
  // Copies the contents out while the device is accessible, since the tests compare pages only
  // after the run has ended. The callback holds `d` and `kPages`-sized buffers by reference to
  // this frame, so it must not be called after run_scheme returns.
  opt.inspect_devices = [&](int number, const nand::NandDevice& dev) {
    const int s = 4 - number;
    for (u32 b = 0; b < dev.geometry().blocks; ++b) {
      // Skipping blocks without storage keeps the copy small, as few of the 1024 blocks are
      // programmed; `Devices::page` supplies their erased contents.
      if (!dev.block_allocated(b) || dev.factory_bad(b)) continue;
      std::vector<u8> block(std::size_t(kPages) * kPage);
      for (u32 p = 0; p < kPages; ++p) dev.page_read_raw(b, p, block.data() + std::size_t(p) * kPage);
      d.blocks[s][b] = std::move(block);
    }
  };
  d.result = e2e::RunVprogJob(job, opt);
  return d;
}

// Uses EXPECT throughout, so a failed operation is reported with its error code and text and the
// test still goes on to compare the pages.
void expect_passed(const Devices& d) {
  for (const auto& op : d.result.operations) {
    EXPECT_TRUE(op.passed) << op.name << (op.error ? " error " + std::to_string(op.error->code) + " " + op.error->text : "");
  }
  EXPECT_TRUE(d.result.module_errors.empty());
  EXPECT_TRUE(d.result.miscompares.empty());
}

// Physical block `phys` of socket s holds image block `log`, pages [from, to).
void expect_block(const Devices& d, int s, u32 phys, u32 log, u32 from = 0, u32 to = kPages) {
  // A bad block's data is checked by passing different numbers: phys 1004 and log 3 mean that the
  // contents of image block 3 were moved to block 1004.
  for (u32 p = from; p < to; ++p) EXPECT_TRUE(same_page(d.page(s, phys, p), image_page(log, p), at(s, phys, p)));
}

// The four cases are two bad data blocks, none at all, one near the top of the device inside the
// reserved area, and a run of three with a distant fourth.
const Lists kBad = {{{3, 10}, {}, {1022}, {5, 6, 7, 700}}};

TEST(RemapEndToEnd, FsMapPageInBlockZero) {
  const Devices d = run_scheme(11, 24, {0, 3, 9}, kBad);
  expect_passed(d);
  // RBA 1004-1023; the k-th bad block gets the (k + 1)-th RBA block not bad.
  const std::vector<std::vector<std::pair<u32, u32>>> entries = {
      {{3, 1004}, {10, 1005}}, {}, {{1022, 1004}}, {{5, 1004}, {6, 1005}, {7, 1006}, {700, 1007}}};
  // Page 0 of block 0 keeps its first 8 image bytes. After them come 4-byte entries, bad block
  // then replacement, and 0xFF up to the end of the spare. On socket 0, bytes 8-15 hold 3, 1004,
  // 10, 1005. A socket without bad blocks has 0xFF from byte 8 on.
  for (int s = 0; s < 4; ++s) {
    auto want = image_page(0, 0);
    std::fill(want.begin() + 8, want.end(), 0xFF);
    for (std::size_t k = 0; k < entries[s].size(); ++k) {
      put16(want, 8 + 4 * k, entries[s][k].first);
      put16(want, 10 + 4 * k, entries[s][k].second);
    }
    EXPECT_TRUE(same_page(d.page(s, 0, 0), want, at(s, 0, 0)));
    // Only page 0 carries the map; pages 1 to 63 are still plain image data.
    expect_block(d, s, 0, 0, 1);
    expect_block(d, s, 9, 9);
  }
  expect_block(d, 0, 1004, 3);
  expect_block(d, 1, 3, 3);
}

// GBBM2_UPCB with a large RBA (blocks 32-1023) so that the PCB logical blocks
// 32, 33 and 34 follow a short image.
TEST(RemapEndToEnd, Gbbm2UpcbPcbBlocks) {
  // The area covers 32 + 992 = 1024, the end of the device. The image has 35 blocks, so its last
  // three are logical 32 to 34, whose page 0 shows through in the signature pages.
  const std::map<std::string, u32> f = {{"Unlocked area: Start block", 13}, {"RBA area: Start block", 32},
                                        {"RBA area: Number of blocks", 992}, {"UBA area: Start block", 0},
                                        {"OS: Start block", 0},             {"OS: Number of blocks", 0},
                                        {"LPCB location in image file", 0}};
  // With the unlocked area starting at 13, bad blocks 3, 5 and 6 belong to the locked map and 20
  // to the unlocked one. Blocks 32 and 1023 lie in the reserved area itself: they are passed over
  // and get no entry.
  const Lists bad = {{{3}, {}, {32}, {5, 6, 20, 1023}}};
  const Devices d = run_scheme(28, 35, {0, 3, 5, 6, 20, 32, 33, 34}, bad, f);
  expect_passed(d);
  struct Want {
    u32 pcb[3];
    std::vector<std::pair<u32, u32>> locked, unlocked;  // {bad, replacement}
  };
  // The first two PCB blocks are the lowest good blocks of the area and the third is the highest.
  // Locked replacements go down from the third, unlocked ones go up from the second. On socket 3,
  // 1023 is bad, so the third is 1022, blocks 5 and 6 go to 1021 and 1020, and block 20 goes to
  // 34, right after 32 and 33.
  const Want want[4] = {{{32, 33, 1023}, {{3, 1022}}, {}},
                        {{32, 33, 1023}, {}, {}},
                        {{33, 34, 1023}, {}, {}},
                        {{32, 33, 1022}, {{5, 1021}, {6, 1020}}, {{20, 34}}}};
  for (int s = 0; s < 4; ++s) {
    const Want& w = want[s];
    // Signature sectors over the image's page 0; the spare rule of large pages.
    auto signature = [&](u32 pcb, const char* sig, u32 names) {
      // Starts from image data because only sectors 0 and 1 and their spare are replaced; sectors
      // 2 and 3 must still match the image.
      auto p = image_page(32 + pcb, 0);
      for (u32 q = 0; q < 2; ++q) {
        std::fill(p.begin() + 512 * q, p.begin() + 512 * (q + 1), 0xFF);
        std::memcpy(p.data() + 512 * q, sig, 8);
        p[512 * q + 8] = 1, p[512 * q + 9] = 0;
        put16(p, 512 * q + 10, names);
        std::fill(p.begin() + 512 * q + 12, p.begin() + 512 * q + 20, 0);
        std::fill(p.begin() + 2048 + 16 * q, p.begin() + 2064 + 16 * q, 0xFF);
        p[2048 + 16 * q + 5] = 0xFE;
      }
      return p;
    };
    // All four sectors get the header and the spare mark, but entries are written to the first two
    // only. The replacement is stored relative to block 32: on socket 3, the pair 20 and 34
    // becomes 20 and 2.
    auto map = [&](u8 flag, const std::vector<std::pair<u32, u32>>& e) {
      std::vector<u8> p(kPage, 0xFF);
      for (u32 q = 0; q < 4; ++q) {
        const u8 head[] = {0xFE, 0xFC, flag, 0x00};
        std::copy(head, head + 4, p.begin() + 512 * q);
        p[2048 + 16 * q + 5] = 0xFE;
      }
      for (u32 q = 0; q < 2; ++q)
        for (std::size_t j = 0; j < e.size(); ++j) {
          put16(p, 512 * q + 4 + 4 * j, e[j].first);
          put16(p, 512 * q + 6 + 4 * j, e[j].second - 32);
        }
      return p;
    };
    // The two unlocked PCB blocks name each other, while the locked one names itself.
    EXPECT_TRUE(same_page(d.page(s, w.pcb[0], 0), signature(0, "ULOCKPCH", w.pcb[1]), at(s, w.pcb[0], 0)));
    EXPECT_TRUE(same_page(d.page(s, w.pcb[1], 0), signature(1, "ULOCKPCH", w.pcb[0]), at(s, w.pcb[1], 0)));
    EXPECT_TRUE(same_page(d.page(s, w.pcb[2], 0), signature(2, "LOCKPCHD", w.pcb[2]), at(s, w.pcb[2], 0)));
    EXPECT_TRUE(same_page(d.page(s, w.pcb[0], 1), map(1, w.unlocked), at(s, w.pcb[0], 1)));
    EXPECT_TRUE(same_page(d.page(s, w.pcb[1], 1), map(1, w.unlocked), at(s, w.pcb[1], 1)));
    EXPECT_TRUE(same_page(d.page(s, w.pcb[2], 1), map(1, w.locked), at(s, w.pcb[2], 1)));
    // Logical 34 is in the program list, yet its later image pages must not reach the PCB block;
    // the second page and the last stand for the rest.
    for (u32 p : {2u, 63u}) EXPECT_TRUE(same_page(d.page(s, w.pcb[2], p), std::vector<u8>(kPage, 0xFF), at(s, w.pcb[2], p)));
    for (auto [b, r] : w.locked) expect_block(d, s, r, b);
    for (auto [b, r] : w.unlocked) expect_block(d, s, r, b);
  }
  expect_block(d, 1, 5, 5);
}

TEST(RemapEndToEnd, WinCeTableBlockAndShiftedImage) {
  // Marks at spare byte 2, where this scheme's factory scan looks.
  const Lists bad = {{{1023}, {5}, {}, {1, 1000}}};
  const Devices d = run_scheme(16, 24, {0, 1, 5, 1003}, bad, {}, 2);
  expect_passed(d);
  // Comparing the reported lists proves that the marks at byte 2 were found and that no other
  // block was taken for bad.
  for (int s = 0; s < 4; ++s) EXPECT_EQ(d.result.sockets[3 - s].bad_blocks, bad[s]) << "socket " << s;
  // The table goes to the highest good block, and replacements continue downwards from it in
  // ascending order of bad block: on socket 3 the table is in 1023, block 1 goes to 1022 and block
  // 1000 to 1021. On socket 0 block 1023 is itself bad and still gets an entry.
  const u32 tableBlock[4] = {1022, 1023, 1023, 1023};
  const std::vector<std::map<u32, u32>> repl = {{{1023, 1021}}, {{5, 1022}}, {}, {{1, 1022}, {1000, 1021}}};
  // This is not the number of bad blocks. It equals 1023 minus the lowest block in use for the
  // table or a replacement: socket 0 has one bad block, but 1023 - 1021 = 2.
  const u32 count[4] = {2, 1, 0, 2};
  for (int s = 0; s < 4; ++s) {
    // Table page 0 (device page 1): count, entries, the header's spare with the code.
    std::vector<u8> t(2 * kPage, 0xFF);
    put16(t, 0, count[s]);
    for (u32 b = 0; b < 1024; ++b) {
      // Units are 16 bits wide and unit 0 is the count. The main area holds 1024 units, so the
      // table must jump the 32 units of spare. Block 1022 is at byte 2046, the last unit of the
      // first page; block 1023 is at unit 1056, byte 2112, the start of the second page.
      const std::size_t unit = 1 + b + (b + 1 >= 1024 ? 32 : 0);
      put16(t, 2 * unit, repl[s].count(b) ? repl[s].at(b) : 0xFFFF);
    }
    const auto header = image_page(0, 0);
    for (u32 pg = 0; pg < 2; ++pg) {
      // The spare is copied first because the code then overwrites its bytes 8-10; the other order
      // would lose the code.
      std::copy(header.begin() + 2048, header.end(), t.begin() + pg * kPage + 2048);
      make_ecc_512(t.data() + pg * kPage);
      std::copy(ecc_gen, ecc_gen + 3, t.begin() + pg * kPage + 2048 + 8);
    }
    const u32 tb = tableBlock[s];
    EXPECT_TRUE(same_page(d.page(s, tb, 0), header, at(s, tb, 0)));
    EXPECT_TRUE(same_page(d.page(s, tb, 1), std::vector<u8>(t.begin(), t.begin() + kPage), at(s, tb, 1)));
    EXPECT_TRUE(same_page(d.page(s, tb, 2), std::vector<u8>(t.begin() + kPage, t.end()), at(s, tb, 2)));
    EXPECT_TRUE(same_page(d.page(s, tb, 3), std::vector<u8>(kPage, 0xFF), at(s, tb, 3)));
    // Logical 0: image pages 1 to 63, then block 1 page 0.
    for (u32 p = 0; p < 63; ++p) EXPECT_TRUE(same_page(d.page(s, 0, p), image_page(0, p + 1), at(s, 0, p)));
    // The header page left the front of the image, so every later page moves down by one and the
    // last page of a block comes from the next image block.
    EXPECT_TRUE(same_page(d.page(s, 0, 63), image_page(1, 0), at(s, 0, 63)));
  }
  // The shift also applies inside replacement blocks: page 10 of the replacement holds image page
  // 11.
  EXPECT_TRUE(same_page(d.page(1, 1022, 10), image_page(5, 11), at(1, 1022, 10)));
  EXPECT_TRUE(same_page(d.page(3, 1022, 10), image_page(1, 11), at(3, 1022, 10)));
}

// Adds the 127 words before offset 508, where the sum itself is stored; overflow wraps at 32 bits.
u32 sum_words(const std::vector<u8>& p) {
  u32 sum = 0;
  for (u32 at = 0; at < 508; at += 4) sum += skip_family::GetLe32(p.data() + at);
  return sum;
}

// Layout: magic at 0, sequence at 4, index at 8, 120 entries at 12-491, zeros at 492-507 and the
// sum at 508. The sum has to come last because it covers all the fields before it. Entries beyond
// the given list are 0xFFFFFFFF, which differs from `kFree`.
std::vector<u8> map_sector(u32 sequence, u32 index, const std::vector<u32>& entries) {
  std::vector<u8> p(kPage, 0xFF);
  const u8 magic[] = {0x0E, 0xC7, 0xB3, 0x5D};
  std::copy(magic, magic + 4, p.begin());
  put32(p, 4, sequence);
  put32(p, 8, index);
  for (u32 i = 0; i < 120; ++i) put32(p, 12 + 4 * i, i < entries.size() ? entries[i] : 0xFFFFFFFF);
  std::fill(p.begin() + 492, p.begin() + 508, 0);
  put32(p, 508, sum_words(p));
  return p;
}

constexpr u32 kFree = 0x00FFFFFF, kMap = 0x00FFFFFC, kBadEntry = 0x00FFFFF9;

TEST(RemapEndToEnd, TdHiffsMapBlocks) {
  const Lists bad = {{{40, 1023}, {}, {1002}, {10, 11, 1022}}};
  const Devices d = run_scheme(214, 48, {0, 10, 11, 40, 1002, 1003}, bad);
  expect_passed(d);
  struct Want {
    u32 map1, map2;
    std::map<u32, u32> entries;
    std::map<u32, u32> moved;  // logical -> physical
  };
  // Entry i describes block 1002 + i and holds the logical block stored there. On socket 3, entry
  // 21 = 10 puts block 10 in 1023, entry 20 marks the bad block 1022, and entry 19 = 11 puts block
  // 11 in 1021. Map blocks take the lowest good blocks and replacements come down from the top.
  const Want want[4] = {{1003, 1002, {{0, kMap}, {1, kMap}, {21, kBadEntry}, {20, 40}}, {{40, 1022}}},
                        {1003, 1002, {{0, kMap}, {1, kMap}}, {{40, 40}}},
                        {1004, 1003, {{0, kBadEntry}, {1, kMap}, {2, kMap}}, {{40, 40}}},
                        {1003, 1002, {{0, kMap}, {1, kMap}, {21, 10}, {19, 11}, {20, kBadEntry}}, {{10, 1023}, {11, 1021}}}};
  for (int s = 0; s < 4; ++s) {
    std::vector<u32> e(22, kFree);
    for (auto [i, v] : want[s].entries) e[i] = v;
    const auto seq1 = map_sector(1, 0, e);
    auto seq0 = seq1;
    put32(seq0, 4, 0);
    // Only the sequence word differs, 0 instead of 1, so the sum is smaller by exactly one.
    put32(seq0, 508, sum_words(seq1) - 1);
    // The newer sequence number is in the lower block, `map2`; the boot map test below expects the
    // opposite order.
    EXPECT_TRUE(same_page(d.page(s, want[s].map2, 0), seq1, at(s, want[s].map2, 0)));
    EXPECT_TRUE(same_page(d.page(s, want[s].map1, 0), seq0, at(s, want[s].map1, 0)));
    EXPECT_TRUE(same_page(d.page(s, want[s].map1, 1), std::vector<u8>(kPage, 0xFF), at(s, want[s].map1, 1)));
    for (auto [l, p] : want[s].moved) expect_block(d, s, p, l);
    expect_block(d, s, 0, 0);
  }
}

TEST(RemapEndToEnd, AdiHiffsMapCopiesAndBootMap) {
  const std::map<std::string, u32> f = {{"HiFFS Version", 0}, {"BootCode SizeBlock", 6}};
  const Lists bad = {{{}, {3, 100, 1023}, {1002}, {1, 2}}};
  const Devices d = run_scheme(163, 101, {0, 3, 5, 100, 1002, 1003}, bad, f);
  expect_passed(d);
  struct Want {
    u32 map0, map1;
    std::map<u32, u32> entries;
    std::map<u32, u32> moved;
  };
  // The first six logical blocks are boot code and skip bad blocks instead of using the map. On
  // socket 3, with 1 and 2 bad, logical 3 is in block 5 and logical 5 in block 7, and no entry is
  // made. Block 100 on socket 1 lies beyond them and is mapped to 1022 by entry 20. On socket 2,
  // bad block 1002 shows twice: as the bad mark in entry 0 and as the logical block held by entry
  // 21.
  const Want want[4] = {{1002, 1003, {{0, kMap}, {1, kMap}}, {{3, 3}, {5, 5}, {100, 100}}},
                        {1002, 1003, {{0, kMap}, {1, kMap}, {21, kBadEntry}, {20, 100}}, {{3, 4}, {5, 6}, {100, 1022}}},
                        {1003, 1004, {{0, kBadEntry}, {1, kMap}, {2, kMap}, {21, 1002}}, {{3, 3}}},
                        {1002, 1003, {{0, kMap}, {1, kMap}}, {{0, 0}, {3, 5}, {5, 7}}}};
  for (int s = 0; s < 4; ++s) {
    std::vector<u32> e(22, kFree);
    for (auto [i, v] : want[s].entries) e[i] = v;
    for (u32 copy = 0; copy < 2; ++copy) {
      auto p = map_sector(copy, 0, e);
      EccGen3(p.data(), false);
      u32 v = u32(ecc_gen[0]) | u32(ecc_gen[1]) << 8 | u32(ecc_gen[2]) << 16;
      // Rotates the 24-bit code right by 6 and inverts it. For example, v = 0x000001 becomes
      // 0x040000, then 0xFBFFFF, stored low byte first as FF FF FB in spare bytes 8-10.
      v = ~((v >> 6) | (v << 18)) & 0xFFFFFF;
      p[2056] = u8(v), p[2057] = u8(v >> 8), p[2058] = u8(v >> 16);
      p[2062] = 0x00;
      const u32 block = copy == 0 ? want[s].map0 : want[s].map1;
      EXPECT_TRUE(same_page(d.page(s, block, 0), p, at(s, block, 0)));
      EXPECT_TRUE(same_page(d.page(s, block, 1), std::vector<u8>(kPage, 0xFF), at(s, block, 1)));
    }
    for (auto [l, p] : want[s].moved) expect_block(d, s, p, l);
  }
}

TEST(RemapEndToEnd, Gbbm2AndXsrEndProgramWithUnderDevelopment) {
  std::map<std::string, u32> f = {{"Unlocked area: Start block", 13}, {"RBA area: Start block", 32},
                                  {"RBA area: Number of blocks", 992}, {"UBA area: Start block", 0},
                                  {"OS: Start block", 0},             {"OS: Number of blocks", 0},
                                  {"Partition Table Format start size", 0}};
  for (u32 id : {33u, 262u}) {
    SCOPED_TRACE("scheme " + std::to_string(id));
    const Devices d = run_scheme(id, 35, {0, 32}, kBad, f);
    const auto* program = d.op("Program");
    // ASSERT is needed here and for the error below, since both are dereferenced next. A failure
    // leaves the whole test, so the second scheme would then not run.
    ASSERT_NE(program, nullptr);
    EXPECT_FALSE(program->passed);
    ASSERT_TRUE(program->error.has_value());
    EXPECT_EQ(program->error->code, 552u);
    EXPECT_EQ(program->error->text, "Under development.");
    // The data block before the PCB blocks was programmed.
    expect_block(d, 1, 0, 0);
  }
}

}  // namespace

// ---- the GBBM 2.2 schemes -------------------------------------------------

namespace g22 = gbbm22_test;

namespace {

// A socket's six PCB blocks and its map entries as the scheme chose them.
struct Gbbm22Socket {
  // Position matters: the page builders address blocks as {index, page} and write neighbours'
  // numbers from this array into the signatures.
  std::array<u32, 6> pcb;
  g22::Entries locked, unlocked;
};

// Checks every page of the six PCB blocks of each socket: `pages` gives the
// pages the scheme writes, by {PCB block, page}; all others are erased.
using PcbPages = std::map<std::pair<u32, u32>, std::vector<u8>>;
// `build` is called once per socket with that socket's blocks and returns only the pages expected
// to be written. Every other page of the six blocks is compared with a blank one, so a stray write
// fails too.
template <class Build>
void expect_pcb_blocks(const Devices& d, const Gbbm22Socket (&want)[4], Build build) {
  for (int s = 0; s < 4; ++s) {
    const PcbPages pages = build(want[s]);
    for (u32 i = 0; i < 6; ++i)
      for (u32 p = 0; p < kPages; ++p) {
        const auto it = pages.find({i, p});
        EXPECT_TRUE(same_page(d.page(s, want[s].pcb[i], p), it == pages.end() ? g22::kBlank : it->second,
                              at(s, want[s].pcb[i], p) + " (PCB block " + std::to_string(i) + ")"));
      }
    for (auto [b, r] : want[s].locked) expect_block(d, s, r, b);
    for (auto [b, r] : want[s].unlocked) expect_block(d, s, r, b);
  }
}

std::map<std::string, u32> gbbm22_layout() {
  return {{"Unlocked area: Start block", 13}, {"RBA area: Start block", 32}, {"RBA area: Number of blocks", 992},
          {"UBA area: Start block", 0}};
}

const Lists kBad22 = {{{3}, {}, {32, 34}, {5, 6, 20, 1023}}};
// PCB blocks 0-3 are the lowest good blocks from 32 up, and 4 and 5 are the highest, going down.
// Socket 2 skips 32 and 34 and so uses 33, 35, 36 and 37. On socket 3, 1023 is bad, so 4 and 5 are
// 1022 and 1021, the locked blocks 5 and 6 go to 1020 and 1019, and the unlocked block 20 goes to
// 36.
const Gbbm22Socket kWant22[4] = {{{32, 33, 34, 35, 1023, 1022}, {{3, 1021}}, {}},
                                 {{32, 33, 34, 35, 1023, 1022}, {}, {}},
                                 {{33, 35, 36, 37, 1023, 1022}, {}, {}},
                                 {{32, 33, 34, 35, 1022, 1021}, {{5, 1020}, {6, 1019}}, {{20, 36}}}};

TEST(RemapEndToEnd, Gbbm22AmaxPcbPages) {
  auto f = gbbm22_layout();
  f["NumOfPartEntry"] = 1;
  f["Partition 1 ID"] = 7, f["Partition 1 Attribute"] = 1, f["Partition 1 Start"] = 0, f["Partition 1 Length"] = 32;
  f["EPIAID"] = 0xA5, f["EPIASize"] = 0x1234;
  // Program alone keeps the job short; scheme 77's job verifies.
  const Devices d = run_scheme(112, 38, {0, 3, 5, 6, 20, 32, 33, 34, 35, 36, 37}, kBad22, f, 0, false);
  expect_passed(d);
  expect_pcb_blocks(d, kWant22, [](const Gbbm22Socket& w) {
    // PCB blocks 2 and 3 name each other, and block 4 names block 5, although block 5 itself stays
    // erased.
    const auto p0 = g22::signature("ULOCKPCH", w.pcb[3]), p5 = g22::signature("ULOCKPCH", w.pcb[2]);
    const auto p2 = g22::signature("LOCKPCHD", w.pcb[5]);
    const auto p1 = g22::partition_page(0x00011000, {{7, 1, 0, 32}});
    const auto p3 = g22::map_page(w.unlocked, 32, 4), p4 = g22::map_page(w.locked, 32, 4);
    auto p6 = g22::kBlank;
    put32(p6, 0, 0xA5);
    put32(p6, 4, 0x1234);
    g22::large_spare(p6);
    using g22::From;
    // Both unlocked copies carry the same map page, so it is built once and used for blocks 2 and
    // 3.
    const auto map3 = g22::assembled({From{&p3}, From{&p3}, From{&p3, 1}, From{&p3, 1}}, true);
    return PcbPages{{{2, 0}, g22::assembled({From{&p0}, From{&p0}, From{&p6}, From{&p6}}, true)},
                    {{2, 1}, map3},
                    {{3, 0}, g22::assembled({From{&p5}, From{&p5}, From{&p6}, From{&p6}}, true)},
                    {{3, 1}, map3},
                    {{4, 0}, g22::assembled({From{&p2}, From{&p2}, From{&p1}, From{&p1}}, true)},
                    {{4, 1}, g22::assembled({From{&p4}, From{&p4}, From{&p4, 1}, From{&p4, 1}}, true)}};
  });
  expect_block(d, 1, 3, 3);
}

TEST(RemapEndToEnd, Gbbm22PiaPcbPages) {
  auto f = gbbm22_layout();
  f["Partition Table Format start size"] = 0;
  // The two partitions meet at 13, where the unlocked area starts, and end at 13 + 19 = 32, where
  // the reserved area begins.
  f["Partition 1 ID"] = 1, f["Partition 1 Attribute"] = 0, f["Partition 1 Start"] = 0, f["Partition 1 Length"] = 13;
  f["Partition 2 ID"] = 2, f["Partition 2 Attribute"] = 1, f["Partition 2 Start"] = 13, f["Partition 2 Length"] = 19;
  const Devices d = run_scheme(77, 38, {0, 3, 5, 6, 20, 32, 33, 34, 35, 36, 37}, kBad22, f);
  expect_passed(d);
  // Verify reads the PCB blocks back like data.
  ASSERT_NE(d.op("Verify"), nullptr);
  expect_pcb_blocks(d, kWant22, [](const Gbbm22Socket& w) {
    // Here block 4 names itself, unlike in scheme 112. Block 2 still names block 3, which this
    // scheme leaves erased.
    auto p0 = g22::signature("ULOCKPCH", w.pcb[3]), p2 = g22::signature("LOCKPCHD", w.pcb[4]);
    auto p1 = g22::partition_page(0x00011000, {{1, 0, 0, 13}, {2, 1, 13, 19}});
    auto p3 = g22::map_page(w.unlocked, 32, 1), p4 = g22::map_page(w.locked, 32, 1);
    // The code has to be in each source page before `assembled` combines them.
    for (auto* p : {&p0, &p1, &p2, &p3, &p4}) g22::pia_code(*p);
    using g22::From;
    return PcbPages{{{2, 0}, g22::assembled({From{&p0}, From{&p0}, From{}, From{}}, false)},
                    {{2, 1}, g22::assembled({From{&p3}, From{&p3}, From{&p3, 0, true}, From{&p3, 0, true}}, false)},
                    {{4, 0}, g22::assembled({From{&p2}, From{&p2}, From{&p1}, From{&p1}}, false)},
                    {{4, 1}, g22::assembled({From{&p4}, From{&p4}, From{&p4, 0, true}, From{&p4, 0, true}}, false)}};
  });
}

TEST(RemapEndToEnd, AdiXsrBootLoaderAndPcbPages) {
  auto f = gbbm22_layout();
  f.erase("UBA area: Start block");
  f["BootCode SizeBlock"] = 3;
  const Lists bad = {{{1}, {}, {32, 34}, {2, 9, 20, 1023}}};
  const Devices d = run_scheme(172, 38, {0, 1, 2, 3, 9, 20, 32, 33, 34, 35, 36, 37}, bad, f, 0, false);
  expect_passed(d);
  // Bad blocks 1 on socket 0 and 2 on socket 3 have no entry because the three-block boot loader
  // steps over them. Block 9 on socket 3 is past the boot loader and gets the locked replacement
  // 1020.
  const Gbbm22Socket want[4] = {{{32, 33, 34, 35, 1023, 1022}, {}, {}},
                                {{32, 33, 34, 35, 1023, 1022}, {}, {}},
                                {{33, 35, 36, 37, 1023, 1022}, {}, {}},
                                {{32, 33, 34, 35, 1022, 1021}, {{9, 1020}}, {{20, 36}}}};
  expect_pcb_blocks(d, want, [](const Gbbm22Socket& w) {
    auto p0 = g22::signature("ULOCKPCH", w.pcb[3]), p2 = g22::signature("LOCKPCHD", w.pcb[5]);
    auto p1 = g22::partition_page(0x00010000, {});
    // `p5` is a map without entries; it fills the second half of both map pages.
    auto p3 = g22::map_page(w.unlocked, 32, 1), p4 = g22::map_page(w.locked, 32, 1), p5 = g22::map_page({}, 32, 1);
    for (auto* p : {&p0, &p1, &p2, &p3, &p4, &p5}) g22::adi_code(*p);
    using g22::From;
    return PcbPages{{{2, 0}, g22::assembled({From{&p0}, From{&p0}, From{}, From{}}, false)},
                    {{2, 1}, g22::assembled({From{&p3}, From{&p3}, From{&p5}, From{&p5}}, false)},
                    {{4, 0}, g22::assembled({From{&p2}, From{&p2}, From{&p1}, From{&p1}}, false)},
                    {{4, 1}, g22::assembled({From{&p4}, From{&p4}, From{&p5}, From{&p5}}, false)}};
  });
  // The boot loader on the good blocks of 0-7; block 3 is not programmed.
  const std::vector<std::vector<u32>> boot = {{0, 2, 3}, {0, 1, 2}, {0, 1, 2}, {0, 1, 3}};
  for (int s = 0; s < 4; ++s) {
    for (u32 n = 0; n < 3; ++n) expect_block(d, s, boot[s][n], n);
    EXPECT_TRUE(same_page(d.page(s, 4, 0), g22::kBlank, at(s, 4, 0)));
    // Block 9 is bad on socket 3 only, where 9 + 1011 = 1020 is its replacement.
    expect_block(d, s, 9 + (s == 3 ? 1011 : 0), 9);
  }
  // Checked on socket 1 because its boot loader ends at block 2; on sockets 0 and 3 a bad block
  // pushes boot data into block 3.
  EXPECT_TRUE(same_page(d.page(1, 3, 0), g22::kBlank, at(1, 3, 0)));
}

}  // namespace
