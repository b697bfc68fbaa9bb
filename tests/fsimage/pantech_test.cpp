// Scheme 118: three fixed areas on a 2,048-block device, each socket's drive
// records, and its OKNFS system block in 528-byte Reed-Solomon sectors; this
// device is refused.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "common/e2e_support.h"
#include "bbm/SkipFamily.h"
#include "bbm/bbt/Gf1024Rs.h"
#include "bbm/fsimage/BBMgr_PantechH9_Skip.h"
#include "job.h"
#include "runner.h"
#include "bbm/skip_test_util.h"

using namespace skip_test;
using Pantech = BBMgr_PantechH9_Skip;
using scheme_harness::MisCompareCall;

namespace {

// ---- the sector code ----------------------------------------------------------------

// c(alpha^i) of the codeword message x^6 + parity, highest degree first.
u16 evaluate(const std::vector<u16>& word, u32 i) {
  // Repeated multiplication by 2, the field's alpha, gives x = alpha^i; with i = 0 the loop does
  // not run and x stays 1, so the check becomes a plain XOR of all symbols.
  u16 x = 1;
  for (u32 k = 0; k < i; ++k) x = Gf1024Mul(x, 2);
  u16 acc = 0;
  // Horner's rule, with XOR as the field's addition: the first of n symbols ends up multiplied by
  // x^(n-1), so the word must hold the message first and the parity last.
  for (u16 c : word) acc = static_cast<u16>(Gf1024Mul(acc, x) ^ c);
  return acc;
}

// No table of expected parity is needed: the unpacked word is a valid codeword when it evaluates
// to zero at all six roots, alpha^0 to alpha^5. The all-zero pattern also checks that the code
// adds no constant to the parity.
TEST(PantechCode, ParityMakesACodewordOfTheReversedSymbols) {
  for (int pattern = 0; pattern < 3; ++pattern) {
    std::vector<u8> stored(520);
    for (u32 i = 0; i < 520; ++i) stored[i] = pattern == 0 ? 0 : pattern == 1 ? 0xFF : static_cast<u8>(i * 13 + 7);
    u8 parity[8];
    Pantech::ecc_gen_ecc(stored.data(), parity);
    if (pattern == 0) {
      for (u8 b : parity) EXPECT_EQ(b, 0) << "a zero message has zero parity";
    }
    // Unpack: four 0 bits, then six symbols, each from its bit 0.
    u64 stream = 0;
    // The first parity byte lands in bits 63 to 56. The 64 bits split into 4 leading bits and 6
    // symbols of 10 bits.
    for (u8 b : parity) stream = stream << 8 | b;
    EXPECT_EQ(stream >> 60, 0u) << "the leading four bits";
    std::vector<u16> word;
    for (u8 b : stored) {
      u16 sym = 0;
      // Bit i of the byte moves to bit 9 - i, so the reversed byte fills the symbol's top eight
      // bits and the low two stay 0. The third pattern's first byte, 0x07, becomes 0x380.
      for (int i = 0; i < 8; ++i) sym = static_cast<u16>(sym | ((b >> i) & 1u) << (9 - i));
      word.push_back(sym);
    }
    for (int k = 0; k < 6; ++k) {
      u16 sym = 0;
      // Symbol 0 takes stream bits 59 down to 50, with bit 59 as its lowest bit; symbol 5 ends at
      // stream bit 0.
      for (int b = 0; b < 10; ++b) sym = static_cast<u16>(sym | ((stream >> (59 - 10 * k - b)) & 1u) << b);
      word.push_back(sym);
    }
    for (u32 i = 0; i < 6; ++i) EXPECT_EQ(evaluate(word, i), 0) << "pattern " << pattern << " root alpha^" << i;
  }
}

// ---- the scheme on a 2,048-block record of 8-page blocks -------------------------------

constexpr u32 kPagesPerBlock = 8;

// With the default sizes the areas open at logical blocks 0, 384 and 1024, which leaves 10 to 383
// and 484 to 1023 as padding.
SchemeJob pantech_job(const Lists& bad, u32 boot = 10, u32 data1 = 100, u32 data2 = 200) {
  SchemeJob job = job_for(118, bad, 1100);
  job.params.DevBlocks = 2048;
  job.params.PagesPerBlock = kPagesPerBlock;
  job.features[Pantech::m_sBootDMSSSize] = boot;
  job.features[Pantech::m_sData1Size] = data1;
  job.features[Pantech::m_sData2Size] = data2;
  return job;
}

// The index s counts from 0 and stands for socket 4 - s. The cast is unchecked, so the harness
// must have been built from a scheme 118 job.
const u8* system_image(SchemeHarness& h, int s) { return static_cast<Pantech*>(h.scheme())->m_pSystem[s]; }

u32 record_count(SchemeHarness& h, int s, u32 drive) {
  // Each drive's record is 0x800 bytes after the previous one and starts with a little-endian
  // count; the first entry follows four bytes later, at 0x0A0C for drive 0 and 0x120C for drive 1.
  return skip_family::GetLe32(system_image(h, s) + 0x0A08 + 0x800 * drive);
}

// A bad block shifts the rest of its own area up by one and leaves the other areas' starts alone.
// Bad block 3 sends logical 9 to 10, a padding block that absorbs the shift.
TEST(PantechScheme, AreasMapsAndRecords) {
  // Socket index 3 (operator 1): bad 3; index 2: bad 384 and 1024; index 1: none.
  const Lists bad = {{{}, {}, {384, 1024}, {3}}};
  SchemeHarness h(pantech_job(bad));
  ASSERT_EQ(h.start(), 0);
  EXPECT_EQ(h.scheme()->NumBlocksProgGet(), 1100u);
  EXPECT_EQ(h.translate(3)[3], 4u);
  EXPECT_EQ(h.translate(3)[1], 3u);
  EXPECT_EQ(h.translate(9)[3], 10u);
  EXPECT_EQ(h.translate(384)[2], 385u);
  EXPECT_EQ(h.translate(1024)[2], 1025u);
  EXPECT_EQ(h.translate(1099)[1], 1099u);
  // Padding entries are never translated.
  for (u32 l : {10u, 383u, 484u, 1023u}) {
    const HostError e = error_of([&] { h.translate(l); });
    EXPECT_EQ(e.code, 553u) << "logical " << l;
    EXPECT_EQ(e.text, "A bad block (unused) padding sector is being translated.");
  }
  // Drive records: block 3 as 48 in drive 0; 384 in drive 1, 1024 in drive 2.
  EXPECT_EQ(record_count(h, 3, 0), 1u);
  EXPECT_EQ(std::vector<u8>(system_image(h, 3) + 0x0A0C, system_image(h, 3) + 0x0A10),
            (std::vector<u8>{0x30, 0x00, 0x00, 0x00}));
  EXPECT_EQ(record_count(h, 2, 1), 1u);
  // An entry is the block number times 16, counted from the start of the device and not from the
  // start of the drive's area.
  EXPECT_EQ(skip_family::GetLe32(system_image(h, 2) + 0x120C), 384u * 16);
  EXPECT_EQ(record_count(h, 2, 2), 1u);
  EXPECT_EQ(skip_family::GetLe32(system_image(h, 2) + 0x1A0C), 1024u * 16);
  for (u32 d = 0; d < 3; ++d) EXPECT_EQ(record_count(h, 1, d), 0u) << "drive " << d;
  // The fixed parts of the image.
  const u8* img = system_image(h, 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(img)), "OKNFS_SYS_FAT_100S");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(img + 0x3E00)), "OKNFS_SYS_FAT_100S");
  EXPECT_EQ(skip_family::GetLe32(img + 0x204), 13u);
  EXPECT_EQ(skip_family::GetLe32(img + 0x2B8), 6144u);
  EXPECT_EQ(skip_family::GetLe32(img + 0x360), 16384u);
  // The explicit length of 8 compares just these bytes, whatever follows them; the two signature
  // checks above instead read up to a terminating zero.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(img + 0x19F8), 8), "OKNFS1S0");
  EXPECT_TRUE(h.miscompares().empty());
}

TEST(PantechScheme, SystemBlockPagesAreTheImageInReversedSectors) {
  SchemeHarness h(pantech_job({{{}, {3}, {}, {}}}));
  ASSERT_EQ(h.start(), 0);
  for (u32 page = 0; page < 8; ++page) {
    const auto d = h.page(0, page);
    ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
    for (int s = 0; s < 4; ++s) {
      const u8* img = system_image(h, s) + 2048 * page;
      for (u32 k = 0; k < 4; ++k) {
        const u8* sector = d.data[s] + 528 * k;
        u8 message[520];
        std::memcpy(message, img + 512 * k, 512);
        std::memset(message + 512, 0xFF, 8);
        // Sector 3 starts at page byte 1584, so its bytes 464 to 467 fall on page bytes 2048 to
        // 2051, the first of the spare area. On pages 0 and 1 these must stay 0xFF, so the image
        // bytes they would carry, 3 * 512 + 464 = 2000 onwards, travel in sector 0's trailer.
        if (page < 2 && k == 0) std::memcpy(message + 512, img + 2000, 4);
        if (page < 2 && k == 3) std::memset(message + 464, 0xFF, 4);
        // Bytes are reversed within each group of four: stored byte 0 is message byte 3, and
        // stored byte 5 is message byte 6. Offset 464 is a multiple of four, so the 0xFF group
        // above stays in place.
        for (u32 i = 0; i < 520; ++i)
          ASSERT_EQ(sector[i], message[(i & ~3u) + 3 - (i & 3u)])
              << "socket " << 4 - s << " page " << page << " sector " << k << " byte " << i;
        u8 parity[8];
        // Parity is computed over the stored, already reversed bytes; taking it from the message
        // before reversal would give a different result.
        Pantech::ecc_gen_ecc(sector, parity);
        EXPECT_EQ(std::memcmp(sector + 520, parity, 8), 0) << "page " << page << " sector " << k;
      }
      if (page < 2) {
        for (u32 i = 2048; i < 2052; ++i) EXPECT_EQ(d.data[s][i], 0xFF) << "page " << page << " byte " << i;
      }
    }
  }
  EXPECT_EQ(h.page(1, 0).mode, BadBlockMgr::DATA_MODE_SHARED);
}

// A boot area of 384 blocks fills 0 to 383 completely. One bad block pushes its last logical block
// to 384, where the next area begins, so socket index 1 fails with mask 0x2 while start still
// returns 0.
TEST(PantechScheme, AnAreaThatOverrunsFailsItsSocketOnly) {
  SchemeHarness h(pantech_job({{{}, {5}, {}, {}}}, 384));
  ASSERT_EQ(h.start(), 0);
  EXPECT_EQ(h.miscompares(), (std::vector<MisCompareCall>{{6, 0x2, 0, 1}}));
  EXPECT_EQ(h.event_log().back(), "Device Block in block map exceeds device FS start.");
  const auto t = h.translate(383);
  EXPECT_EQ(t[0], 383u) << "the other sockets are mapped";
  EXPECT_EQ(t[1], 0xFFFFFFFFu) << "the failed socket has no map, and translating it raises nothing";
}

TEST(PantechScheme, ProgramSetLeavesThePaddingOut) {
  SchemeHarness h(pantech_job({}));
  // The program set is already decided after Initialize, so no full start is needed. The blocks
  // checked are the first and last of each area and of each padding gap.
  h.construct();
  h.initialize();
  auto& host = h.vhost();
  const auto in_program_set = [&](u32 b) { return host.BlockFlagGet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b); };
  for (u32 b : {0u, 9u, 384u, 483u, 1024u, 1099u}) EXPECT_TRUE(in_program_set(b)) << "block " << b;
  for (u32 b : {10u, 383u, 484u, 1023u}) EXPECT_FALSE(in_program_set(b)) << "block " << b;
}

TEST(PantechScheme, RefusedSettings) {
  struct Row {
    const char* name;
    std::function<void(SchemeJob&)> change;
    const char* text;
  };
  // The sizes 385 and 641 are one block more than fits before the next area: 384 - 0 = 384 and
  // 1024 - 384 = 640. A second data area of 1024 blocks, which would end on the device's last
  // block, is refused too.
  const std::vector<Row> rows = {
      {"this device", [](SchemeJob& j) { j.params.DevBlocks = 1024; }, "Pantech layout needs 2048 blocks of 2048 + 64-byte pages"},
      {"four pages", [](SchemeJob& j) { j.params.PagesPerBlock = 4; }, "Pantech layout needs 2048 blocks of 2048 + 64-byte pages"},
      {"boot missing", [](SchemeJob& j) { j.features.erase(Pantech::m_sBootDMSSSize); },
       "Missing parameter: Pantech_Skip: Boot and DMSS Size (in blocks)"},
      {"boot 385", [](SchemeJob& j) { j.features[Pantech::m_sBootDMSSSize] = 385; }, "Too many bytes in Boot and DMSS Code"},
      {"boot 0", [](SchemeJob& j) { j.features[Pantech::m_sBootDMSSSize] = 0; }, "Boot and DMSS Size must be at least 1 block"},
      {"data 1 641", [](SchemeJob& j) { j.features[Pantech::m_sData1Size] = 641; }, "Data 1 Size too large"},
      {"data 2 1024", [](SchemeJob& j) { j.features[Pantech::m_sData2Size] = 1024; }, "Data 2 Size too large"},
      {"508 bad blocks allowed", [](SchemeJob& j) { j.params.BlkBadMax = 508; }, "Pantech drive records hold at most 507 bad blocks"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SchemeJob job = pantech_job({});
    // The change goes into a fresh job before the harness is built from it, so each row differs
    // from an accepted job in one setting.
    r.change(job);
    SchemeHarness h(job);
    h.construct();
    const HostError e = error_of([&] { h.initialize(); });
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.text, r.text);
  }
}

// On this 1,024-block device a job ends at Initialize with the refusal.
TEST(PantechScheme, AJobOnThisDeviceEndsAtInitialize) {
  const auto r = e2e::RunVprogJob(vprog::parse_job(R"J({"version": 1, "sockets": {"1": {}, "2": {}},
      "features": {"Bad block handling type": 118, "Pantech_Skip: Boot and DMSS Size (in blocks)": 10,
                   "Pantech_Skip: Data 1 Size (in blocks)": 100, "Pantech_Skip: Data 2 Size (in blocks)": 200},
      "operations": ["Initialize", "PowerUp", "Program", "PowerDown"]})J", "."), vprog::RunOptions{});
  // The result keeps an entry for each of the four operations, including those not run, so Program
  // can be looked up at index 2. The two ASSERT checks stop the test before a missing entry or an
  // empty error is read.
  ASSERT_EQ(r.operations.size(), 4u);
  ASSERT_TRUE(r.operations[0].error);
  EXPECT_EQ(r.operations[0].error->text, "Pantech layout needs 2048 blocks of 2048 + 64-byte pages");
  EXPECT_FALSE(r.operations[2].run) << "the job ends at the raised error";
  EXPECT_EQ(r.exit_status(), 3);
}

}  // namespace
