// What tells the NR relocation family's members apart: the spare-area code of
// the table page, force-fill, the on-chip code state, the settings each reads
// and the layouts each refuses; and the guards that keep a socket without a
// table, an inactive socket or a refused buffer from giving a wrong block or
// a write past a page.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "bbm/EccGen.h"
#include "bbm/Monahans_BCH.h"
#include "bbm/remap/BBMgr_Monahans_AtmelECC.h"
#include "host/VirtualHost.h"
#include "remap_test_util.h"

using namespace remap_test;

namespace {

constexpr u32 kMain = 2048;
// Page that carries the NR table in block 0. The table goes in front of the image's bytes, so
// checks on this page treat the table area, the remaining main bytes and the spare bytes
// separately.
constexpr u32 kLast = kPages - 1;

// Two image blocks; the table page (block 0, page 63) has zero main bytes
// but byte 512 = 0x01 and spare bytes 0x10 + i (byte 0 0xFF).
std::vector<u8> code_image() {
  // The 2ull makes the product 64 bits wide before the vector takes it as a size. Two blocks match
  // the block count of 2 that the spare-code test gives to remap_job.
  std::vector<u8> img(2ull * kPages * kPageBytes, 0x00);
  u8* page = img.data() + std::size_t(kLast) * kPageBytes;
  page[512] = 0x01;
  // The 64 spare bytes run from 0x10 to 0x4F, all different, so a byte that is moved, swapped or
  // overwritten by mistake shows up in the comparison.
  for (u32 i = 0; i < 64; ++i) page[kMain + i] = static_cast<u8>(0x10 + i);
  // Must come after the loop, which has just set this byte to 0x10.
  page[kMain] = 0xFF;
  return img;
}

using SpareRule = std::function<void(const std::vector<u8>& page, std::vector<u8>& spare)>;

// Writes the bytes of a "HH HH HH" string into the spare area from offset `at`. An entry takes
// three characters, two digits and a separator, so byte i is read at 3 * i. The bytes are stored
// as written, so strings for a 16-bit bus must already be in their swapped order.
void put(std::vector<u8>& spare, u32 at, const char* hex) {
  for (u32 i = 0; hex[3 * i] != '\0'; ++i) {
    spare[at + i] = static_cast<u8>(std::stoul(std::string(hex + 3 * i, 2), nullptr, 16));
    // After the last byte the separator's place holds the terminator. Without this break the loop
    // condition would read one character past it: for "55 55" the terminator is at index 5 and the
    // next test would look at index 6.
    if (hex[3 * i + 2] == '\0') break;
  }
}

// The reversed boot-ROM parity of `data` at 32..61, pair-swapped when `swap`.
void parity_at_32(const std::vector<u8>& data, std::vector<u8>& spare, bool swap) {
  // The 30 parity bytes are stored back to front: spare 32 gets p[29] and spare 61 gets p[0]. With
  // `swap` the index is flipped within its pair first, so spare 32 gets p[28] and spare 33 gets
  // p[29]. Spare bytes 62 and 63 are left as they were.
  u8 p[30];
  CalBootRomEcc(data.data(), p);
  for (u32 i = 0; i < 30; ++i) spare[32 + i] = p[29 - (swap ? (i ^ 1) : i)];
}

// Takes the vector by value, so the caller's page stays as it is. With an odd length the last byte
// would keep its place.
std::vector<u8> pair_swapped(std::vector<u8> v) {
  for (std::size_t i = 0; i + 1 < v.size(); i += 2) std::swap(v[i], v[i + 1]);
  return v;
}

struct SpareCase {
  const char* name;
  u32 id;
  u8 width;
  std::map<std::string, u32> features;
  // It receives the socket's page as delivered, table included, and a copy of the image's spare
  // bytes. Whatever the rule does not touch is therefore expected to pass through from the image
  // unchanged.
  SpareRule rule;  // changes the image's spare bytes into the expected ones
};

// Codes are compared with the table already in place. The expected code of sector 0 is computed
// from the delivered page and not from the image, because the scheme has to encode what is really
// programmed.
TEST(NrSpareCodes, TablePageSpareAreaPerMemberAndBusWidth) {
  // Sector 0 holds the table, so its code depends on it; sector 1 is the
  // known answer of byte 0 = 0x01, sectors 2 and 3 are zero.
  auto six = [](u8 ws, bool swap) {
    // Captured by value because the returned rule outlives the parameters of this factory;
    // references to them would dangle by the time the case runs.
    return [ws, swap](const std::vector<u8>& page, std::vector<u8>& spare) {
      u8 c[6];
      ECC_Monahans_6BYTE(page.data(), c, ws);
      // Four codes of 6 bytes start at 40, 46, 52 and 58 and end at 63, which fills the 64-byte
      // spare area exactly. With `swap`, i ^ 1 exchanges neighbours, so spare 40 gets c[1] and
      // spare 41 gets c[0].
      for (u32 i = 0; i < 6; ++i) spare[40 + i] = c[swap ? (i ^ 1) : i];
      put(spare, 46, ws == 1 ? "55 55 15 00 00 00" : "55 45 04 15 00 00");
      put(spare, 52, "00 00 00 00 00 00");
      put(spare, 58, "00 00 00 00 00 00");
    };
  };
  auto on_chip = [](const std::vector<u8>&, std::vector<u8>& spare) {
    // Expects 0xFF in the upper half of each 16-byte spare group: bytes 8-15, 24-31, 40-47 and
    // 56-63. The lower halves must still hold the image's values.
    for (u32 k = 0; k < 4; ++k) std::memset(spare.data() + 16 * k + 8, 0xFF, 8);
  };
  auto atmel = [](bool swap) {
    return [swap](const std::vector<u8>& page, std::vector<u8>& spare) {
      u8 c[6];
      ECC_Monahans_2_3BByte(page.data(), c);
      for (u32 i = 0; i < 6; ++i) spare[40 + i] = c[swap ? (i ^ 1) : i];
      // This code takes no word size, so both bus widths share the same values and differ only in
      // byte order: AA A9 AB FF FF FF with its pairs exchanged is A9 AA FF AB FF FF. Unlike the
      // 6-byte code above, a zero sector gives 0xFF bytes here.
      put(spare, 46, swap ? "A9 AA FF AB FF FF" : "AA A9 AB FF FF FF");
      put(spare, 52, "FF FF FF FF FF FF");
      put(spare, 58, "FF FF FF FF FF FF");
    };
  };
  auto none = [](const std::vector<u8>&, std::vector<u8>&) {};
  const std::map<std::string, u32> on = {{"Spare area", 1}};
  // Pairs of cases pin down one setting at a time. On scheme 201 the 16-bit bus swaps the pairs
  // and the swap feature restores the plain order, while on 8 bits that feature changes nothing.
  // On 16 bits scheme 248 takes the parity over a pair-swapped copy and 225 over the page as it
  // stands; both store it pair-swapped. Scheme 225 writes its parity without the "Spare area"
  // feature.
  const std::vector<SpareCase> cases = {
      {"108 code off", 108, 8, {}, none},
      {"108 8-bit", 108, 8, on, six(1, false)},
      {"108 16-bit: pairs swapped", 108, 16, on, six(2, true)},
      {"201 8-bit", 201, 8, on, atmel(false)},
      {"201 8-bit, swap feature has no effect", 201, 8, {{"Spare area", 1}, {"ECC Byte Swap Enable", 1}}, atmel(false)},
      {"201 16-bit: pairs swapped", 201, 16, on, atmel(true)},
      {"201 16-bit with ECC Byte Swap Enable", 201, 16, {{"Spare area", 1}, {"ECC Byte Swap Enable", 1}}, atmel(false)},
      {"230 code off", 230, 8, {}, none},
      {"230 on-chip fields", 230, 8, on, on_chip},
      {"230 16-bit on-chip fields", 230, 16, on, on_chip},
      {"233 default count 1: 6-byte codes", 233, 8, on, six(1, false)},
      {"233 count 0: on-chip fields", 233, 8, {{"Spare area", 1}, {"OMAP ECC Block Cnt", 0}}, on_chip},
      {"248 code off", 248, 8, {}, none},
      {"248 8-bit parity", 248, 8, on,
       [](const std::vector<u8>& page, std::vector<u8>& spare) { parity_at_32(page, spare, false); }},
      {"248 16-bit: parity of the swapped copy", 248, 16, on,
       [](const std::vector<u8>& page, std::vector<u8>& spare) { parity_at_32(pair_swapped(page), spare, true); }},
      {"225 always, 8-bit",
       225,
       8,
       {},
       [](const std::vector<u8>& page, std::vector<u8>& spare) { parity_at_32(page, spare, false); }},
      {"225 16-bit: parity of the page itself",
       225,
       16,
       {},
       [](const std::vector<u8>& page, std::vector<u8>& spare) { parity_at_32(page, spare, true); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only socket index 0 has a bad block. Its entry makes the start of sector 0 differ from the
    // image, so a code computed before the table was written would not match.
    SchemeJob job = remap_job(c.id, {{{7}, {}, {}, {}}}, c.features, 2, c.width);
    // Scheme 225 reads R from a feature of its own, so the key has to follow the scheme id. R is
    // 16 in all cases, which the table length used below depends on.
    job.features[c.id == 225 ? "RBA area: Number of blocks" : "MON: Number of Reserved blocks"] = 16;
    job.image = code_image();
    SchemeHarness h(job);
    ASSERT_EQ(h.start(), 0);
    // With R 16 the table area is 4 + 4 * 16 = 68 bytes, whatever the number of bad blocks, so the
    // image's main bytes are expected from byte 68 on.
    const std::vector<u8> page = socket_page(h, 0, kLast, 0);
    ASSERT_EQ(page.size(), kPageBytes);
    const std::vector<u8> image = window_page(h, 0, kLast);
    // Main bytes after the table are the image's.
    EXPECT_TRUE(same_bytes(page.data() + 68, std::vector<u8>(image.begin() + 68, image.begin() + kMain), "main"));
    // Start from the image's spare bytes and let the rule change them, so bytes outside the code
    // fields are checked as well.
    std::vector<u8> spare(image.begin() + kMain, image.end());
    c.rule(page, spare);
    EXPECT_TRUE(same_bytes(page.data() + kMain, spare, "spare area"));
  }
}

// The expected state is 0 for a block without the on-chip code and 15 for one with it. Scheme 233
// compares the block with its count: blocks below the count give 0, the rest 15. With count 5,
// block 1 gives 0 and block 5 is the first to give 15. A count of -1 has no block below it,
// whereas an unsigned reading would put all three blocks below it.
TEST(NrSpareCodes, OnChipCodeStatePerBlock) {
  struct Case {
    const char* name;
    u32 id;
    std::map<std::string, u32> features;
    int block0, block1, block5;
  } cases[] = {
      {"108 never", 108, {}, 0, 0, 0},
      {"230 every block", 230, {}, 15, 15, 15},
      {"233 default count 1", 233, {}, 0, 15, 15},
      {"233 count 5", 233, {{"OMAP ECC Block Cnt", 5}}, 0, 0, 15},
      {"233 count 0", 233, {{"OMAP ECC Block Cnt", 0}}, 15, 15, 15},
      {"233 count 0xFFFFFFFF is -1 (signed)", 233, {{"OMAP ECC Block Cnt", 0xFFFFFFFFu}}, 15, 15, 15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SchemeJob job = remap_job(c.id, {}, c.features);
    // The reserve feature is mandatory for these schemes; Initialize raises an error without it.
    job.features["MON: Number of Reserved blocks"] = 16;
    SchemeHarness h(job);
    ASSERT_EQ(h.start(), 0);
    EXPECT_EQ(h.scheme()->QueryExpOnChipECCState(0), c.block0);
    EXPECT_EQ(h.scheme()->QueryExpOnChipECCState(1), c.block1);
    EXPECT_EQ(h.scheme()->QueryExpOnChipECCState(5), c.block5);
  }
}

TEST(NrPages, ForceFillLeavesPages40To62ErasedAndReadNeverSeesTheTable) {
  // The value 2 shows that only exactly 1 turns the filling on, not just a value other than zero.
  for (u32 force : {0u, 1u, 2u}) {
    SCOPED_TRACE("force-fill feature " + std::to_string(force));
    SchemeHarness h(remap_job(
        108, {{{3}, {}, {}, {}}},
        {{"MON: Number of Reserved blocks", 16}, {"MON: Force filling FF to reserved bad block tables", force}}));
    ASSERT_EQ(h.start(), 0);
    // 39 is the last page before the filled range and 62 the last one inside it; page 63 holds the
    // table and is checked separately below.
    for (u32 p : {39u, 40u, 50u, 62u}) {
      const scheme_harness::PageData d = h.page(0, p);
      EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_SHARED) << "page " << p;
      if (force == 1 && p >= 40) {
        // Null data for the four sockets is how a page to be left erased is reported; its mode
        // stays shared.
        for (int s = 0; s < 4; ++s) EXPECT_EQ(d.data[s], nullptr) << "page " << p << " socket " << s;
      } else {
        EXPECT_EQ(h.window_offset(d.data[0]), (std::size_t(p)) * kPageBytes) << "page " << p;
      }
    }
    // Pages of other blocks are never filled.
    EXPECT_NE(h.page(1, 50).data[0], nullptr);
    EXPECT_EQ(h.page(0, kLast).mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
    // The read path hands out the image window's own address for the table page, so the per-socket
    // data made for programming does not reach it.
    EXPECT_EQ(h.window_offset(h.read_page(0, kLast)), std::size_t(kLast) * kPageBytes);
  }
}

// The job has 24 logical blocks, so block 24 and page kPages are the first values out of range;
// the last valid ones are 23 and kPages - 1.
TEST(NrPages, OutOfRangePagesRaise40) {
  SchemeHarness h(remap_job(108, {}, {{"MON: Number of Reserved blocks", 16}}));
  ASSERT_EQ(h.start(), 0);
  EXPECT_EQ(error_of([&] { h.page(24, 0); }).code, 40u);
  EXPECT_EQ(error_of([&] { h.page(0, kPages); }).code, 40u);
}

// ---- Initialize: settings and refused layouts ----------------------------------

SchemeJob init_job(u32 id, std::map<std::string, u32> features, u32 blocks = 24) {
  return remap_job(id, {}, features, blocks);
}

TEST(NrInitialize, RefusedSettingsAndLayouts) {
  const std::map<std::string, u32> r16 = {{"MON: Number of Reserved blocks", 16}};
  // The map comes in by value, so the shared r16 is not changed and the cases stay independent of
  // one another.
  auto with = [](std::map<std::string, u32> f, const std::string& k, u32 v) {
    f[k] = v;
    return f;
  };
  // The range cases follow from where the pool lands. Next block 1,000 with R 16 gives 984 to 999,
  // inside a 1,008-block range. Next block 10 is less than R, so the pool would begin below block
  // 0. For scheme 225 with R 20, going up from 10 gives 10 to 29 and going down with start 0 gives
  // 0 to 19; both overlap the 24 image blocks.
  std::vector<InitErrorCase> cases = {
      {"108 without R", init_job(108, {}), "Missed Special Feature 'MON: Number of Reserved blocks'"},
      {"201 R above the device", init_job(201, {{"MON: Number of Reserved blocks", 1025}}),
       "the value of 'MON: Number of Reserved blocks' is over range!"},
      {"230 R 511: no room for the table", init_job(230, {{"MON: Number of Reserved blocks", 511}}),
       "No Enough space for the BB table\n"},
      {"225 without R", init_job(225, {}), "Missed Special Feature 'RBA area: Number of blocks'"},
      {"225 R above the device", init_job(225, {{"RBA area: Number of blocks", 2000}}),
       "the value of 'RBA area: Number of blocks' is over range!"},
      // Mends: the table area must fit the main area on the boot-ROM scheme too.
      {"225 R 511: no room for the table", init_job(225, {{"RBA area: Number of blocks", 511}}),
       "No Enough space for the BB table\n"},
      // A pool inside the logical range would replace image blocks by image blocks.
      {"108 next block 1,000 with a 1,008-block range",
       init_job(108, with(r16, "MON: Next Block of Reserved Area", 1000), 1024),
       "the value of 'MON: Next Block of Reserved Area' is over range!"},
      {"248 next block below R", init_job(248, with(r16, "MON: Next Block of Reserved Area", 10)),
       "the value of 'MON: Next Block of Reserved Area' is over range!"},
      {"225 upward pool starting inside the image",
       init_job(225,
                {{"RBA area: Number of blocks", 20}, {"Reserved block direction", 0}, {"RBA area: Start block", 10}}),
       "the value of 'RBA area: Start block' is over range!"},
      {"225 downward pool ending inside the image",
       init_job(225,
                {{"RBA area: Number of blocks", 20}, {"Reserved block direction", 1}, {"RBA area: Start block", 0}}),
       "the value of 'RBA area: Start block' is over range!"},
  };
  for (u32 id : {108u, 201u, 230u, 233u, 248u}) {
    SchemeJob small = init_job(id, r16);
    small.params.MainSize = 512;
    small.params.SpareSize = 16;
    cases.push_back({"512 + 16-byte pages", small, "Only Large page devices supportted by this BBM now"});
  }
  // Mend: with the code on, the codes of a fifth sector would pass the page.
  for (u32 id : {108u, 201u, 230u, 233u}) {
    // Codes start at spare byte 40 and take 6 bytes per 512-byte sector, so a fifth one would end
    // at 40 + 5 * 6 = 70, past the 64 spare bytes. The code must be switched on for this refusal;
    // the accepted-edges test takes the same page size with it off.
    SchemeJob big = init_job(id, with(r16, "Spare area", 1));
    big.params.MainSize = 4096;
    cases.push_back({"4,096 + 64-byte pages with the code on", big, "No Enough space for the ECC in the spare area\n"});
  }
  // Mend: the boot-ROM parity reads 2,080 bytes of the page.
  SchemeJob bch_small = init_job(248, with(r16, "Spare area", 1));
  // A page of 1,024 + 64 bytes has 1,088 in total, fewer than the 2,080 the parity is computed
  // from.
  bch_small.params.MainSize = 1024;
  cases.push_back({"248 1,024 + 64-byte pages", bch_small, "No Enough space in the page for the BCH parity\n"});
  SchemeJob rom_small = init_job(225, {{"RBA area: Number of blocks", 16}});
  rom_small.params.MainSize = 1024;
  cases.push_back({"225 1,024 + 64-byte pages", rom_small, "No Enough space in the page for the BCH parity\n"});
  expect_init_errors(cases);
}

// The accepted side of the limits above. R 510 needs 4 + 4 * 510 = 2,044 bytes of the 2,048 in the
// main area, while R 511 would need the whole 2,048 and is refused. Next block 500 puts the pool
// at 484 to 499, clear of the 24 logical blocks.
TEST(NrInitialize, AcceptedEdgesOfTheSettings) {
  struct Case {
    const char* name;
    SchemeJob job;
  };
  SchemeJob big_no_code = init_job(108, {{"MON: Number of Reserved blocks", 16}});
  big_no_code.params.MainSize = 4096;
  const Case cases[] = {
      {"R 510 fits 2,048 main bytes", init_job(108, {{"MON: Number of Reserved blocks", 510}})},
      {"R 0", init_job(201, {{"MON: Number of Reserved blocks", 0}})},
      {"4,096-byte pages without the code", big_no_code},
      {"next block below the end, pool above a small image",
       init_job(108, {{"MON: Number of Reserved blocks", 16}, {"MON: Next Block of Reserved Area", 500}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SchemeHarness h(c.job);
    h.construct();
    EXPECT_EQ(error_of([&] { h.initialize(); }).code, 0u);
  }
}

TEST(NrInitialize, LastRDeviceBlocksLeaveTheProgramSet) {
  for (u32 r : {0u, 16u}) {
    SCOPED_TRACE("R " + std::to_string(r));
    // The pool ends below block 600; the removed blocks stay the device's last.
    SchemeHarness h(init_job(108, {{"MON: Number of Reserved blocks", r}, {"MON: Next Block of Reserved Area", 600}}));
    h.construct();
    h.initialize();
    // R 16 removes blocks 1,008 to 1,023. R 0 gives the empty range 1,024 to 1,023, so the only
    // call left to expect is the closing apply.
    const std::string want = removed(1024 - r, 1023);
    EXPECT_EQ(program_set_calls(h), want.empty() ? "apply" : want + " apply");
  }
}

// With R 0 a single bad block is already too many. The failure belongs to the socket, so start()
// still returns 0. The log counts sockets downward: index 0 is DUT4 and index 2 is DUT2, and their
// mask bits 0 and 2 give 0x5.
TEST(NrInitialize, RZeroFailsEverySocketWithABadBlock) {
  SchemeHarness h(remap_job(108, {{{3}, {}, {7}, {}}}, {{"MON: Number of Reserved blocks", 0}}));
  ASSERT_EQ(h.start(), 0);
  EXPECT_TRUE(logged(h, "Found too many bad blocks: 1, on DUT4, max allowed is 0 \n"));
  EXPECT_TRUE(logged(h, "Found too many bad blocks: 1, on DUT2, max allowed is 0 \n"));
  EXPECT_EQ(h.failed_sockets(), 0x5);
}

TEST(NrInitialize, TracesNameTheClass) {
  struct Case {
    u32 id;
    const char* name;
  } cases[] = {{108, "BBMgr_Monahans"},
               {201, "BBMgr_Monahans_AtmelECC"},
               {230, "BBMgr_Monahans_InternalECC"},
               {233, "BBMgr_Monahans_InternalECC_V2"},
               {248, "BBMgr_Monahans"},
               {225, "BBMgr_BootRom"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.id));
    // Both reserve features are set so that one job builder serves scheme 225 and the others; the
    // trace must then show 12 whichever of the two is read.
    SchemeJob job =
        init_job(c.id, {{"MON: Number of Reserved blocks", 12}, {"RBA area: Number of blocks", 12}, {"Spare area", 1}});
    SchemeHarness h(job);
    h.start();
    const std::string name = c.name;
    EXPECT_NE(h.debug_text().find(name + "::Initialize () m_dev_word_size = #1Byte\n"), std::string::npos);
    EXPECT_NE(h.debug_text().find("Number of Reserved blocks=#12\n"), std::string::npos);
    EXPECT_EQ(h.debug_text().find("Need to Update ECC field\n") != std::string::npos, c.id != 225);
    if (c.id == 225) {
      EXPECT_NE(h.debug_text().find("m_usBadBlkFound[skt] 0"), std::string::npos);
    }
    // Clear the text first, so that the destructor trace found below can only come from destroy().
    h.debug_clear();
    h.destroy();
    EXPECT_NE(h.debug_text().find(name + ": dtor\n"), std::string::npos);
  }
}

// ---- memory --------------------------------------------------------------------

TEST(NrMemory, RefusedBuffersRaise553AndASecondInitializeGivesTheFirstBack) {
  for (u32 id : {108u, 225u}) {
    SCOPED_TRACE(std::to_string(id));
    SchemeJob job = init_job(id, {{"MON: Number of Reserved blocks", 16}, {"RBA area: Number of blocks", 16}});
    {
      SchemeHarness h(job);
      h.start();
      // Initialize must release the buffers of an earlier call before it takes new ones. If it did
      // not, the count of live buffers would grow with the second call.
      const std::size_t live = h.vhost().live_buffers();
      h.initialize();
      EXPECT_EQ(h.vhost().live_buffers(), live);
    }
    // Some MemBufGet of Initialize refused: the scheme's own text.
    bool scheme_refused = false;
    // Moves the first refused request forward by one in each round, because an early request may
    // belong to other code and fail with a different text. The search ends at the scheme's own
    // message, or when Initialize succeeds, since n then lies beyond its last request.
    for (u32 n = 1; n < 20 && !scheme_refused; ++n) {
      SchemeJob failing = job;
      failing.membuf_fail_from = n;
      SchemeHarness h(failing);
      h.construct();
      const HostError e = error_of([&] { h.initialize(); });
      if (e.code == 0) break;
      scheme_refused = e.text == "No Enough memory allocated\n";
      if (scheme_refused) {
        EXPECT_EQ(e.code, 553u);
      }
    }
    EXPECT_TRUE(scheme_refused);
  }
}

TEST(NrMemory, BchSchemeWithoutScratchBufferRaises553) {
  // The first MemBufGet after power-up is the 16-bit scratch copy.
  SchemeJob job = remap_job(248, {}, {{"MON: Number of Reserved blocks", 16}, {"Spare area", 1}}, 24, 16);
  bool reached = false;
  for (u32 n = 1; n < 40 && !reached; ++n) {
    job.membuf_fail_from = n;
    SchemeHarness h(job);
    // Looks for the smallest n at which the power-up still succeeds. The requests before n were
    // then all granted during start(), and the next one, made while the page is built, is refused.
    if (error_of([&] { h.start(); }).code != 0) continue;
    reached = true;
    const HostError e = error_of([&] { h.page(0, kLast); });
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.text, "No Enough memory allocated\n");
  }
  // Without this check the test would pass with nothing verified if start() failed for all values
  // of n.
  EXPECT_TRUE(reached);
}

// ---- the boot-ROM pool ---------------------------------------------------------------

TEST(BootRomPool, DirectionAndStartBlock) {
  // A bad block inside the pool uses up its position and gets 0xFFFF in the table, as it needs no
  // replacement. Default case: the pool runs down from 1,023, which is bad itself, so block 5 gets
  // 1,022. Going up from 100 with 101 bad, 5 gets 100 and the next position is 102. Start 1,010
  // with R 20 would end at 1,030, beyond the 1,024 blocks, so the pool stays at the device end.
  struct Case {
    const char* name;
    std::map<std::string, u32> features;
    std::vector<u32> bad;
    std::vector<u32> want;   // replacements
    std::vector<u32> table;  // entry words {bad, field}
  } cases[] = {
      {"default: downward from the device end",
       {{"RBA area: Number of blocks", 20}},
       {5, 1023},
       {1022, 1021},
       {5, 1022, 1023, 0xFFFF}},
      {"upward from 100 (next block 120)",
       {{"RBA area: Number of blocks", 20}, {"Reserved block direction", 0}, {"RBA area: Start block", 100}},
       {5, 101},
       {100, 102},
       {5, 100, 101, 0xFFFF}},
      {"downward below start 100 + R",
       {{"RBA area: Number of blocks", 20}, {"Reserved block direction", 1}, {"RBA area: Start block", 100}},
       {5, 101},
       {119, 118},
       {5, 119, 101, 0xFFFF}},
      // Mend: without a start block the upward pool is the job's last R blocks.
      {"upward, R 30, no start block: from 994",
       {{"RBA area: Number of blocks", 30}, {"Reserved block direction", 0}},
       {5, 994},
       {995, 996},
       {5, 995, 994, 0xFFFF}},
      {"start block past the end keeps the next block at the device end",
       {{"RBA area: Number of blocks", 20}, {"Reserved block direction", 1}, {"RBA area: Start block", 1010}},
       {5},
       {1023},
       {5, 1023}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SchemeHarness h(remap_job(225, {{c.bad, {}, {}, {}}}, c.features));
    ASSERT_EQ(h.start(), 0);
    EXPECT_EQ(h.translate(5)[0], c.want[0]);
    const std::vector<u8> page = socket_page(h, 0, kLast, 0);
    // Byte 2 is the low byte of the entry count. The entries begin at byte 4 as little-endian
    // words, the bad block followed by its field, so word i is at 4 + 2 * i; 1,023 reads as FF 03.
    EXPECT_EQ(page[2], c.bad.size());
    for (std::size_t i = 0; i < c.table.size(); ++i) {
      EXPECT_EQ(page[4 + 2 * i] | page[5 + 2 * i] << 8, int(c.table[i])) << "table word " << i;
    }
  }
}

// ---- mends of the translation ------------------------------------------------------------

TEST(NrMends, SocketWithoutTableTranslatesInPlace) {
  // A first power-up gives block 3 of socket 4 the replacement 1023; at the
  // second the socket has one bad block more than R. Its stale replacements
  // must not be used (nor entries past R read).
  SchemeHarness h(remap_job(108, {{{3}, {}, {}, {}}}, {{"MON: Number of Reserved blocks", 2}}));
  ASSERT_EQ(h.start(), 0);
  // Proves that the first power-up really left a replacement behind; otherwise the in-place checks
  // at the end would show nothing.
  ASSERT_EQ(h.translate(3)[0], 1023u);
  BadBlockMgr* m = h.scheme();
  // A second power-up played by hand on the same scheme object, in the order the scheme needs:
  // announce new devices, report the bad blocks, then signal the end of reading, which is where
  // the count is checked against R.
  m->NewDevicesNotify();
  // Three blocks against R 2, reported for mask 0x1, which is socket index 0.
  for (u32 b : {3u, 4u, 5u}) m->ReportBadBlock(0x1, b);
  m->BadBlocksReadNotify();
  EXPECT_EQ(h.failed_sockets(), 0x1);
  for (u32 l : {3u, 4u, 5u}) EXPECT_EQ(h.translate(l)[0], l) << "logical " << l;
}

TEST(NrMends, TranslationPastTheDeviceEndCountsActiveSocketsOnly) {
  // The pool ends above the device: replacements past the end. Socket index 3
  // is not in the job, yet its list holds block 3.
  for (u32 id : {108u, 222u}) {
    SCOPED_TRACE(std::to_string(id));
    // Features for both schemes go into one map, under their two prefixes. Next block 1,030 with R
    // 16 gives a pool of 1,014 to 1,029, so the first replacement is 1,029, beyond the last device
    // block 1,023.
    SchemeJob job = remap_job(id, {},
                              {{"MON: Number of Reserved blocks", 16},
                               {"MON: Next Block of Reserved Area", 1030},
                               {"Lex: Manufactory ID", 0xEC},
                               {"Lex: Device ID", 0xF1},
                               {"Lex: Number of Reserved blocks", 16},
                               {"Lex: Next Block of Reserved Area", 1030}});
    // Activates socket indexes 0 to 2. Index 3, mask 0x8, stays out of the job although a bad
    // block is reported for it below.
    job.sockets = 0x7;
    SchemeHarness h(job);
    ASSERT_EQ(h.start(), 0);
    BadBlockMgr* m = h.scheme();
    m->NewDevicesNotify();
    m->ReportBadBlock(0x8, 3);
    ASSERT_EQ(m->BadBlocksReadNotify(), 0);
    std::array<u32, 4> phys{};
    // The out-of-range address of the inactive socket must not raise an error. It is still
    // returned as computed, and socket index 0, with no bad block, keeps block 3 in place.
    EXPECT_EQ(error_of([&] { phys = h.translate(3); }).code, 0u);
    EXPECT_EQ(phys[3], 1029u);
    EXPECT_EQ(phys[0], 3u);
    // On an active socket the same block raises 40.
    m->NewDevicesNotify();
    // The same bad block, now on socket index 0, which is active, so the replacement 1,029 counts
    // as a real access past the device end.
    m->ReportBadBlock(0x1, 3);
    m->BadBlocksReadNotify();
    EXPECT_EQ(error_of([&] { h.translate(3); }).code, 40u);
  }
}

}  // namespace
