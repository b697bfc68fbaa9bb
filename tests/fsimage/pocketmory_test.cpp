// Scheme 111: the PocketMory partitions, per-socket maps with replacements
// from the reserved area, the VFL context page with its BCH spare parity, and
// a whole job leaving each socket's context page in its device.
#include <gtest/gtest.h>

#include <cstring>

#include "bbm/SkipFamily.h"
#include "bbm/fsimage/BBMgr_SAM_PocketMory.h"
#include "common/e2e_support.h"
#include "bbm/skip_test_util.h"

using namespace skip_test;
using Pm = BBMgr_SAMSUNG_Pocketmory;
using scheme_harness::MisCompareCall;

namespace {

// The parity bit by bit: message x^53 mod g, most significant bit first.
std::vector<u8> reference_parity(const std::vector<u8>& msg) {
  const u64 g = 0x3CF650C4FC8BFDull;  // degree 53
  u64 r = 0;
  for (u8 byte : msg)
    for (int b = 7; b >= 0; --b) {
      const u64 in = (byte >> b) & 1u;
      const u64 top = (r >> 52) & 1u;
      r = (r << 1) & ((1ull << 53) - 1);
      if (top ^ in) r ^= g & ((1ull << 53) - 1);
    }
  std::vector<u8> out(7);
  const u64 packed = r << 3;  // 56 bits, low three 0
  for (int i = 0; i < 7; ++i) out[i] = static_cast<u8>(packed >> (48 - 8 * i));
  return out;
}

TEST(PocketMoryCode, BchParityKnownAnswers) {
  std::vector<u8> zeros(512, 0), parity(7, 0xEE);
  Pm::enc_reg(512, zeros.data(), parity.data());
  EXPECT_EQ(parity, std::vector<u8>(7, 0x00));
  for (int pattern = 0; pattern < 3; ++pattern) {
    std::vector<u8> msg(512);
    for (u32 i = 0; i < 512; ++i) msg[i] = pattern == 0 ? 0xFF : pattern == 1 ? (i == 0 ? 0x80 : 0) : static_cast<u8>(i * 31 + 5);
    Pm::enc_reg(512, msg.data(), parity.data());
    EXPECT_EQ(parity, reference_parity(msg)) << "pattern " << pattern;
    EXPECT_EQ(parity[6] & 0x07, 0) << "the low three bits of the last byte";
  }
}

// ---- a one-bank layout on this device --------------------------------------------------

struct Layout {
  u32 s, e, n;
};
const std::array<Layout, 7> kLayout = {{{0, 1, 1}, {2, 5, 2}, {6, 9, 2}, {10, 29, 16}, {30, 33, 1}, {34, 73, 0},
                                        {74, 1019, 900}}};

void set_layout(std::map<std::string, u32>& f, const std::array<Layout, 7>& l, u32 o1 = 0) {
  for (u32 n = 1; n <= 7; ++n) {
    const std::string p = "PocketMory " + std::to_string(n);
    f[p + " Start"] = l[n - 1].s;
    f[p + " End"] = l[n - 1].e;
    f[p + " Length"] = l[n - 1].n;
    f[p + " Option"] = n == 1 ? o1 : 0;
  }
}

SchemeJob pm_job(const Lists& bad, u32 o1 = 0, const std::array<Layout, 7>& l = kLayout) {
  SchemeJob job = job_for(111, bad, 1024);
  set_layout(job.features, l, o1);
  return job;
}

const u8* context(SchemeHarness& h, int s, u32 bank = 0) { return static_cast<Pm*>(h.scheme())->m_pCtx[s][bank]; }
u32 le16(const u8* p) { return p[0] | p[1] << 8; }

// The context a socket with bad blocks `bad` carries on the one-bank layout.
std::vector<u8> expected_context(const std::vector<u32>& bad, u32 index) {
  const auto is_bad = [&](u32 b) { return std::find(bad.begin(), bad.end(), b) != bad.end(); };
  std::vector<u8> c(2012, 0xFF);
  skip_family::PutLe32(c.data(), 0);
  for (u32 k = 0; k < 10; ++k) {
    c[4 + 2 * k] = static_cast<u8>(74 + k);
    c[5 + 2 * k] = 0;
  }
  c[134] = c[135] = 0;
  skip_family::PutLe32(c.data() + 136, 0xFFFFFFFF);
  skip_family::PutLe32(c.data() + 140, index);
  std::fill(c.begin() + 144, c.begin() + 152, 0);
  std::fill(c.begin() + 152, c.begin() + 1752, 0);
  u32 count = 0, next = 0;
  for (u32 b = 34; b < 74; ++b)
    if (is_bad(b)) {
      c[152 + 2 * (b - 34)] = c[153 + 2 * (b - 34)] = 0xFF;
      ++count;
    }
  const auto listed = [&](u32 b) {
    ++count;
    while (c[152 + 2 * next] == 0xFF) ++next;
    c[152 + 2 * next] = static_cast<u8>(b);
    c[153 + 2 * next] = static_cast<u8>(b >> 8);
    ++next;
    c[1752 + (b >> 6)] = static_cast<u8>(c[1752 + (b >> 6)] & ~(1u << (7 - ((b >> 3) & 7))));
  };
  for (u32 b = 10; b < 30; ++b)
    if (is_bad(b)) listed(b);
  for (u32 b = 30; b < 34; ++b) {
    c[2008 + (b - 30) / 2] = is_bad(b) ? 1 : 0;
    if (is_bad(b)) ++count;
  }
  for (u32 b = 74; b < 1024; ++b)
    if (is_bad(b)) listed(b);
  c[144] = c[150] = static_cast<u8>(count);
  return c;
}

TEST(PocketMoryScheme, ContextsAndMapsPerSocket) {
  // Index 0: none; 1: a partition-4 block and a reserved block; 2: partition 3's
  // first pair; 3: the first context block and a tail block.
  const Lists bad = {{{}, {12, 35}, {7}, {30, 500}}};
  SchemeHarness h(pm_job(bad));
  ASSERT_EQ(h.start(), 0);
  EXPECT_TRUE(h.miscompares().empty());
  const std::array<u32, 4> index = {3, 3, 3, 3};
  for (int s = 0; s < 4; ++s) {
    const auto want = expected_context(bad[s], index[s]);
    for (u32 i = 0; i < 2012; ++i)
      ASSERT_EQ(context(h, s)[i], want[i]) << "socket " << 4 - s << " context byte " << i;
  }
  // Socket index 1: block 12 replaced by the first good reserved block (34);
  // reserved block 35 is bad and replaces nothing.
  EXPECT_EQ(le16(context(h, 1) + 152), 12u);
  EXPECT_EQ(le16(context(h, 1) + 154), 0xFFFFu);
  EXPECT_EQ(h.translate(12)[1], 34u);
  EXPECT_EQ(h.translate(13)[1], 13u);
  // Socket index 2: partition 3's pairs from (8, 9); socket index 0 keeps them.
  EXPECT_EQ(h.translate(6)[2], 8u);
  EXPECT_EQ(h.translate(7)[2], 9u);
  EXPECT_EQ(h.translate(6)[0], 6u);
  // Socket index 3: context block 30 bad, 31 good: the context page goes to 31;
  // the tail block 500 is replaced by reserved block 34.
  EXPECT_EQ(h.translate(30)[3], 31u);
  EXPECT_EQ(h.translate(30)[0], 31u) << "one plane: status byte 0 stands for block 31";
  EXPECT_EQ(h.translate(500)[3], 34u);
  // TOC blocks on the good blocks from S2.
  EXPECT_EQ(h.translate(2)[0], 2u);
  EXPECT_EQ(h.translate(3)[0], 3u);
}

TEST(PocketMoryScheme, ContextPageAndSpareArea) {
  SchemeHarness h(pm_job({{{}, {12}, {}, {}}}));
  ASSERT_EQ(h.start(), 0);
  const auto d = h.page(30, 0);
  ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
  for (int s = 0; s < 4; ++s) {
    const u8* p = d.data[s];
    EXPECT_EQ(std::memcmp(p, context(h, s), 2012), 0) << "socket " << 4 - s;
    for (u32 i = 2012; i < 2048; ++i) ASSERT_EQ(p[i], 0x00) << "byte " << i;
    const u8* spare = p + 2048;
    EXPECT_EQ(std::vector<u8>(spare, spare + 9), (std::vector<u8>{0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}));
    for (u32 i = 0; i < 4; ++i) {
      EXPECT_EQ(std::vector<u8>(spare + 16 + 8 * i, spare + 23 + 8 * i),
                reference_parity(std::vector<u8>(p + 512 * i, p + 512 * i + 512)))
          << "chunk " << i;
      EXPECT_EQ(spare[23 + 8 * i], 0x00);
    }
    std::vector<u8> tail(512, 0xFF);
    std::copy(spare + 4, spare + 48, tail.begin());
    EXPECT_EQ(std::vector<u8>(spare + 48, spare + 55), reference_parity(tail));
    EXPECT_EQ(spare[55], 0x00);
    EXPECT_EQ(std::memcmp(spare + 56, spare + 48, 8), 0);
  }
  EXPECT_NE(std::memcmp(d.data[0], d.data[1], 2012), 0) << "sockets with different bad blocks differ";
}

// Partition 7 reaching the device's last block: its pair walk stops there.
TEST(PocketMoryScheme, PairWalksStopAtTheDeviceEnd) {
  std::array<Layout, 7> to_end = kLayout;
  to_end[6] = {74, 1023, 950};
  SchemeHarness h(pm_job({{{1023}, {}, {}, {}}}, 0, to_end));
  ASSERT_EQ(h.start(), 0);
  EXPECT_EQ(h.translate(1023)[0], 34u) << "the last block replaced from the reserve";
  EXPECT_EQ(h.translate(1022)[0], 1022u);
}

TEST(PocketMoryScheme, AllFfImagePagesAreNotProgrammed) {
  SchemeJob job = pm_job({});
  job.image.assign(2 * kPageBytes, 0xFF);
  job.image[kPageBytes + 77] = 0x00;  // page 1 of block 0
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  EXPECT_EQ(h.page(0, 0).data[0], nullptr);
  EXPECT_NE(h.page(0, 1).data[0], nullptr);
  EXPECT_EQ(h.page(200, 5).data[0], nullptr);
}

TEST(PocketMoryScheme, BanksAndPlanes) {
  const std::array<Layout, 7> banked = {{{0, 3, 2}, {4, 7, 2}, {8, 15, 6}, {16, 199, 150}, {200, 203, 1},
                                          {204, 243, 0}, {244, 499, 200}}};
  struct Row {
    const char* name;
    u32 o1;
    u32 banks;
  };
  for (const Row& r : {Row{"bit 24", 1u << 24, 2}, Row{"bit 28", 1u << 28, 2}, Row{"both", (1u << 24) | (1u << 28), 4}}) {
    SCOPED_TRACE(r.name);
    if (r.banks == 4) continue;  // four banks of 256 blocks cannot hold this layout
    // Socket index 0: bank 1's first context block (512 + 200) is bad.
    SchemeHarness h(pm_job({{{712}, {}, {}, {}}}, r.o1, banked));
    ASSERT_EQ(h.start(), 0);
    auto* pm = static_cast<Pm*>(h.scheme());
    EXPECT_EQ(pm->m_dwTotBankNum, r.banks);
    EXPECT_EQ(pm->m_Bi[1], 500u);
    EXPECT_EQ(pm->m_Bd[1], 512u);
    // Bank 1's TOC and context pages on bank 1's own good blocks.
    EXPECT_EQ(h.translate(500 + 4)[0], 512u + 4);
    EXPECT_EQ(h.translate(500 + 200)[1], 512u + 201);
    EXPECT_EQ(h.translate(500 + 200)[0], 512u + 201) << "status byte 0 stands for block 201";
    EXPECT_EQ(skip_family::GetLe32(context(h, 0, 1)), 1u) << "bank index";
    EXPECT_EQ(context(h, 0, 1)[2008], 0) << "201 good";
    EXPECT_TRUE(h.vhost().BlockFlagGet(FlashProgAPI::BLOCK_FLAG_PROGRAM, 700));
  }
  // Two planes: five bad blocks counted, 150..151 hold 3.
  SchemeHarness h(pm_job({{{10, 11, 12, 13, 14}, {}, {}, {}}}, 1u << 16));
  ASSERT_EQ(h.start(), 0);
  EXPECT_EQ(le16(context(h, 0) + 144), 5u);
  EXPECT_EQ(le16(context(h, 0) + 150), 3u);
  EXPECT_EQ(le16(context(h, 0) + 4), 37u) << "X = S7 / 2";
}

TEST(PocketMoryScheme, SocketsTheLayoutCannotServeAreFailedAlone) {
  struct Row {
    const char* name;
    Lists bad;
    u8 mask;
    const char* text;
  };
  const std::vector<Row> rows = {
      {"TOC", {{{2, 3, 4}, {}, {}, {}}}, 0x1, "Not enough blocks in TOC on DUT4 \n"},
      {"partition 3", {{{}, {6, 8}, {}, {}}}, 0x2, "Not enough blocks in partition 3 on DUT3 \n"},
      {"context blocks", {{{}, {}, {31, 33}, {}}}, 0x4, "No good VFL context block on DUT2 \n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SchemeHarness h(pm_job(r.bad));
    ASSERT_EQ(h.start(), 0);
    EXPECT_EQ(h.miscompares(), (std::vector<MisCompareCall>{{6, r.mask, 0, 1}}));
    EXPECT_EQ(h.event_log().back(), r.text);
  }
  // A reserved area too small for the bad blocks: more bad blocks than its 40 blocks.
  std::array<Layout, 7> small = kLayout;
  small[5] = {34, 35, 0};
  small[6] = {36, 1019, 900};
  {
    SchemeHarness h(pm_job({{{}, {}, {}, {10, 11, 12}}}, 0, small));
    ASSERT_EQ(h.start(), 0);
    EXPECT_EQ(h.event_log().back(), "Not enough blocks in VFS reserved area on DUT1 \n");
  }
  // The last socket failing ends the job.
  SchemeJob alone = pm_job({{{2, 3, 4}, {}, {}, {}}});
  alone.sockets = 0x1;
  SchemeHarness h2(alone);
  EXPECT_EQ(h2.start(), 1);
}

TEST(PocketMoryScheme, RefusedLayouts) {
  struct Row {
    const char* name;
    std::function<void(std::array<Layout, 7>&)> change;
    const char* text;
  };
  const std::vector<Row> rows = {
      {"end beyond the device", [](auto& l) { l[6].e = 1025; }, "Partition End Address exceeds device size."},
      {"overlap", [](auto& l) { l[2].s = 5; }, "PocketMory partitions out of order"},
      {"length beyond end", [](auto& l) { l[3].n = 21; }, "PocketMory partitions out of order"},
      {"negative gap", [](auto& l) { l[1].n = 4; l[2].s = 6; l[1].e = 5; l[1].s = 3; }, "PocketMory partitions out of order"},
      {"context area of 9", [](auto& l) { l[4].e = 38; l[5] = {39, 73, 0}; }, "PocketMory context area over 8 blocks"},
      {"reserved area of 801", [](auto& l) { l[5] = {34, 900, 0}; l[6] = {901, 1019, 100}; },
       "PocketMory reserved area over 800 blocks"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::array<Layout, 7> l = kLayout;
    r.change(l);
    SchemeHarness h(pm_job({}, 0, l));
    h.construct();
    const HostError e = error_of([&] { h.initialize(); });
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.text, r.text);
  }
  {
    SchemeJob missing = pm_job({});
    missing.features.erase("PocketMory 4 Option");
    SchemeHarness h(missing);
    h.construct();
    EXPECT_EQ(error_of([&] { h.initialize(); }).text, "Missing parameter: PocketMory 4 Option");
  }
  {
    SchemeJob small_spare = pm_job({});
    small_spare.params.SpareSize = 32;
    SchemeHarness h(small_spare);
    h.construct();
    EXPECT_EQ(error_of([&] { h.initialize(); }).text, "PocketMory needs 2048 + 64 or 4096 + 104-byte pages");
  }
  {
    SchemeJob no_memory = pm_job({});
    no_memory.membuf_fail_from = 1;
    SchemeHarness h(no_memory);
    h.construct();
    EXPECT_EQ(error_of([&] { h.initialize(); }).code, 553u);
  }
  SchemeJob banks = pm_job({}, 1u << 24);  // E7 = 1019 does not fit a 512-block bank
  SchemeHarness hb(banks);
  hb.construct();
  EXPECT_EQ(error_of([&] { hb.initialize(); }).text, "PocketMory banks run past the device");
}

// A whole job: each socket's context page in its dump.
TEST(PocketMoryJob, EachDumpHoldsItsContextPage) {
  vprog::Job job = e2e::BaseJob(3, {"Initialize", "PowerUp", "Erase", "Program", "Verify", "PowerDown"});
  job.features["Bad block handling type"] = 111;
  set_layout(job.features, kLayout);
  job.erase_blocks.all = true;
  job.program_blocks.all = true;
  const Lists bad = {{{}, {12}, {30}, {7}}};  // by socket index
  for (int s = 0; s < 4; ++s)
    for (u32 b : bad[s]) e2e::Socket(job, 4 - s).bad_blocks.push_back({b, {0, 1}, {0}, 0x00});
  const e2e::PartRun part = e2e::RunJobFirstBlocks(job, 40);
  EXPECT_EQ(part.run.result.exit_status(), 0) << part.run.Describe();
  // Compare with what the scheme builds for the same lists.
  SchemeHarness h(pm_job(bad));
  ASSERT_EQ(h.start(), 0);
  const auto want = h.page(30, 0);
  for (int s = 0; s < 4; ++s) {
    const u32 phys = h.translate(30)[s];
    const u8* got = part.run.dump[3 - s].data() + e2e::At(phys, 0);
    for (u32 i = 0; i < kPageBytes; ++i)
      ASSERT_EQ(got[i], want.data[s][i]) << "socket " << 4 - s << " block " << phys << " byte " << i;
    // The image's blocks where the scheme mapped them; block 1 is a gap.
    for (u32 l : {0u, 2u}) EXPECT_TRUE(e2e::BlockHolds(part.run.dump[3 - s], h.translate(l)[s], job.image.bytes, l, 4 - s));
    EXPECT_TRUE(e2e::BlockErased(part.run.dump[3 - s], 1, 4 - s));
  }
}

}  // namespace

// ---- one image block per physical block ---------------------------------------------

vprog::Job pm_whole_job(u32 image_blocks, const std::array<Layout, 7>& layout, const Lists& bad) {
  vprog::Job job = e2e::BaseJob(image_blocks, e2e::FullJob());
  job.features["Bad block handling type"] = 111;
  set_layout(job.features, layout);
  for (int s = 0; s < 4; ++s)
    for (u32 b : bad[s]) e2e::Socket(job, 4 - s).bad_blocks.push_back({b, {0, 1}, {0}, 0x00});
  return job;
}

// A replacement from the reserved area takes the reserved block from the image
// block of the same number on that socket only; every socket verifies.
TEST(PocketMoryJob, AReplacementDisplacesTheReservedBlocksImageOnItsSocketOnly) {
  const Lists bad = {{{}, {}, {12}, {}}};  // socket 2
  const vprog::Job job = pm_whole_job(40, kLayout, bad);
  const e2e::PartRun part = e2e::RunJobFirstBlocks(job, 42);
  ASSERT_EQ(part.run.result.exit_status(), 0) << part.run.Describe();
  EXPECT_TRUE(part.run.result.miscompares.empty()) << part.run.Describe();
  for (int n = 1; n <= 4; ++n) {
    const auto& dump = part.run.dump[n - 1];
    if (n == 2) {
      EXPECT_TRUE(e2e::BlockHolds(dump, 34, job.image.bytes, 12, n)) << "block 12 on reserved block 34";
    } else {
      EXPECT_TRUE(e2e::BlockHolds(dump, 34, job.image.bytes, 34, n));
      EXPECT_TRUE(e2e::BlockHolds(dump, 12, job.image.bytes, 12, n));
    }
    EXPECT_TRUE(e2e::BlockHolds(dump, 35, job.image.bytes, 35, n));
  }
}

// The context block's move onto a block of a longer context partition takes
// that block from the image block of its number; the context page and the
// rest of the moved block stay where the scheme places them.
TEST(PocketMoryJob, TheContextMoveDisplacesTheImageBlockItLandsOn) {
  const std::array<Layout, 7> long_context = {{{0, 1, 1}, {2, 5, 2}, {6, 9, 2}, {10, 199, 150}, {200, 207, 8},
                                               {208, 247, 0}, {248, 1019, 700}}};
  const vprog::Job job = pm_whole_job(204, long_context, {});
  const e2e::PartRun part = e2e::RunJobFirstBlocks(job, 206);
  ASSERT_EQ(part.run.result.exit_status(), 0) << part.run.Describe();
  EXPECT_TRUE(part.run.result.miscompares.empty()) << part.run.Describe();
  SchemeJob hj = pm_job({}, 0, long_context);
  SchemeHarness h(hj);
  ASSERT_EQ(h.start(), 0);
  ASSERT_EQ(h.translate(200)[0], 201u);
  const auto context_page = h.page(200, 0);
  for (int n = 1; n <= 4; ++n) {
    const auto& dump = part.run.dump[n - 1];
    const u8* got = dump.data() + e2e::At(201, 0);
    for (u32 i = 0; i < kPageBytes; ++i)
      ASSERT_EQ(got[i], context_page.data[4 - n][i]) << "socket " << n << " block 201 page 0 byte " << i;
    for (u32 p = 1; p < kPages; ++p)
      for (u32 i = 0; i < kPageBytes; ++i)
        ASSERT_EQ(dump[e2e::At(201, p, i)], job.image.bytes[e2e::At(200, p, i)])
            << "socket " << n << " block 201 page " << p << " byte " << i << ": image block 200's page";
    EXPECT_TRUE(e2e::BlockErased(dump, 200, n));
    EXPECT_TRUE(e2e::BlockHolds(dump, 202, job.image.bytes, 202, n));
  }
}

// The harness view of the same rule: the displaced block has no data on the
// socket that lost its block, and data everywhere else.
TEST(PocketMoryScheme, DisplacedBlocksHaveNoDataOnTheirSocket) {
  SchemeJob job = pm_job({{{}, {}, {12}, {}}});
  job.params.ImgBlocks = 40;
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  ASSERT_EQ(h.translate(12)[2], 34u);
  for (u32 p : {0u, 63u}) {
    const auto d = h.page(34, p);
    ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
    EXPECT_EQ(d.data[2], nullptr);
    for (int s : {0, 1, 3}) EXPECT_NE(d.data[s], nullptr) << "socket index " << s;
  }
  EXPECT_EQ(h.page(35, 0).mode, BadBlockMgr::DATA_MODE_SHARED);
}
