// Schemes 77 "Samsung GBBM2.2 For PIA File" and 172 "XSR with ADI solution":
// what they lay out differently from the GBBM 2.2 scheme 112: partitions
// read until the first missing one, one-sector maps, five or six PCB pages
// with copied spare pieces and codes of their own, and 172's boot-loader area.
#include <gtest/gtest.h>

#include "remap/gbbm22_pages.h"

using namespace gbbm22_test;

namespace {

std::map<std::string, u32> layout(u32 rbaStart, u32 rbaBlocks, u32 unlocked = 13) {
  return {{"Unlocked area: Start block", unlocked}, {"RBA area: Number of blocks", rbaBlocks},
          {"RBA area: Start block", rbaStart}, {"UBA area: Start block", 0},
          {"Partition Table Format start size", 0}};
}

SchemeJob pia(const Lists& bad = {}, std::map<std::string, u32> partitions = {}) {
  SchemeJob job;
  job.scheme_id = 77;
  job.features = layout(984, 40);
  job.features.insert(partitions.begin(), partitions.end());
  job.bad_blocks = bad;
  return job;
}

SchemeJob adi(const Lists& bad = {}, u32 boot = 3) {
  SchemeJob job;
  job.scheme_id = 172;
  job.features = layout(984, 40);
  job.features.erase("UBA area: Start block");
  job.features["BootCode SizeBlock"] = boot;
  job.bad_blocks = bad;
  return job;
}

std::map<std::string, u32> partitions(const std::vector<Record>& r) {
  std::map<std::string, u32> f;
  for (std::size_t i = 0; i < r.size(); ++i) {
    const std::string n = "Partition " + std::to_string(i + 1) + " ";
    f[n + "ID"] = r[i].id, f[n + "Attribute"] = r[i].attribute;
    f[n + "Start"] = r[i].start, f[n + "Length"] = r[i].length;
  }
  return f;
}

std::vector<u32> run(u32 first, u32 count) {
  std::vector<u32> v;
  for (u32 b = first; b < first + count; ++b) v.push_back(b);
  return v;
}

TEST(Gbbm22Pia, PartDeviceWithBadBlocks) {
  SchemeHarness h(pia({{{5, 100, 985, 1023}, {}, {}, {}}}, partitions({{1, 0, 0, 10}, {2, 1, 10, 974}})));
  ASSERT_EQ(h.start(), 0);
  EXPECT_EQ(h.scheme()->NumBlocksReadGet(), 990u);
  const u32 pcb[6] = {984, 986, 987, 988, 1022, 1021};
  for (u32 i = 0; i < 6; ++i) EXPECT_EQ(h.translate(984 + i)[0], pcb[i]) << i;
  EXPECT_EQ(h.translate(5)[0], 1020u);
  EXPECT_EQ(h.translate(100)[0], 989u);
  // Socket 0: ULOCKPCH names the second UPCB block, LOCKPCHD the first LPCB block.
  auto p0 = signature("ULOCKPCH", 988), p2 = signature("LOCKPCHD", 1022);
  auto p1 = partition_page(0x00011000, {{1, 0, 0, 10}, {2, 1, 10, 974}});
  auto p3 = map_page({{100, 989}}, 984, 1), p4 = map_page({{5, 1020}}, 984, 1);
  for (auto* p : {&p0, &p1, &p2, &p3, &p4}) pia_code(*p);
  struct Want {
    u32 logical, page;
    std::vector<u8> bytes;
  };
  const std::vector<Want> want = {
      {986, 0, assembled({From{&p0}, From{&p0}, From{}, From{}}, false)},
      {986, 1, assembled({From{&p3}, From{&p3}, From{&p3, 0, true}, From{&p3, 0, true}}, false)},
      {988, 0, assembled({From{&p2}, From{&p2}, From{&p1}, From{&p1}}, false)},
      {988, 1, assembled({From{&p4}, From{&p4}, From{&p4, 0, true}, From{&p4, 0, true}}, false)},
      {986, 2, kBlank}, {987, 0, kBlank}, {989, 0, kBlank}, {984, 0, kBlank}};
  for (const Want& w : want) EXPECT_TRUE(same_page(socket_page(h, w.logical, w.page, 0), w.bytes, at(0, w.logical, w.page)));
  // The sector code: its last byte F0 (even number of one bits) or A0.
  const auto b2 = socket_page(h, 986, 0, 0);
  EXPECT_TRUE(b2[2048 + 11] == 0xF0 || b2[2048 + 11] == 0xA0);
  EXPECT_EQ((std::vector<u8>(b2.begin() + 2048 + 12, b2.begin() + 2048 + 16)), (std::vector<u8>(4, 0xFF)));
}

TEST(Gbbm22Pia, PartitionLists) {
  struct Case {
    const char* name;
    std::vector<Record> defined;
    u32 byteCounts;
    std::vector<Record> page;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"three, partition 4 missing", {{1, 0, 0, 10}, {2, 0, 10, 20}, {3, 1, 30, 40}}, 0,
       {{1, 0, 0, 10}, {2, 0, 10, 20}, {3, 1, 30, 40}},
       {"Partition info number is 3 \n",
        "Last partition info = 3, ID =    3, Attribute =    1, Start =   1E, m_Length =   28, \n"}},
      {"partition 2 empty", {{1, 0, 0, 10}, {2, 0, 10, 0}, {3, 1, 30, 40}}, 0, {{1, 0, 0, 10}, {2, 0, 10, 0}}, {}},
      {"in bytes", {{1, 0, 65536, 262144}, {2, 0, 1310720, 262144}}, 1, {{1, 0, 0, 2}, {2, 0, 10, 2}}, {}},
      {"none", {}, 0, {}, {"Partition info number is 0 \n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SchemeJob job = pia({}, partitions(c.defined));
    job.features["Partition Table Format start size"] = c.byteCounts;
    SchemeHarness h(job);
    ASSERT_EQ(h.start(), 0);
    auto want = partition_page(0x00011000, c.page);
    pia_code(want);
    const auto page = socket_page(h, 988, 0, 1);
    EXPECT_TRUE(same_bytes(page.data() + 1024, std::vector<u8>(want.begin(), want.begin() + 512), "sector 2"));
    EXPECT_TRUE(same_bytes(page.data() + 2048 + 32, std::vector<u8>(want.begin() + 2048, want.begin() + 2064), "piece 2"));
    for (const auto& l : c.lines) EXPECT_TRUE(logged(h, l)) << l;
  }
  // Without partitions the page is built without the byte-count feature.
  SchemeJob job = pia();
  job.features.erase("Partition Table Format start size");
  SchemeHarness h(job);
  EXPECT_EQ(h.start(), 0);
}

// The partition-list lines of 77 and 172: the last partition's line only
// when at least one partition was read.
TEST(Gbbm22Pia, PartitionInfoLinesOf77And172) {
  struct Case {
    const char* name;
    SchemeJob job;
    std::vector<Record> defined;
    std::vector<std::string> lines;
  };
  const std::vector<std::string> two = {
      "Partition info number is 2 \n",
      "Last partition info = 2, ID =    2, Attribute =    1, Start =   1E, m_Length =   28, \n"};
  const std::vector<Case> cases = {
      {"77, none", pia(), {}, {"Partition info number is 0 \n"}},
      {"172, none", adi(), {}, {"Partition info number is 0 \n"}},
      {"77, two", pia(), {{1, 0, 0, 10}, {2, 1, 30, 40}}, two},
      {"172, two", adi(), {{1, 0, 0, 10}, {2, 1, 30, 40}}, two},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SchemeJob job = c.job;
    for (const auto& [k, v] : partitions(c.defined)) job.features[k] = v;
    SchemeHarness h(job);
    ASSERT_EQ(h.start(), 0);
    std::vector<std::string> got;
    for (const auto& l : h.event_log()) {
      if (l.rfind("Partition info number", 0) == 0 || l.rfind("Last partition info", 0) == 0) got.push_back(l);
    }
    EXPECT_EQ(got, c.lines);
  }
}

TEST(Gbbm22Pia, MapOf127Entries) {
  SchemeJob job = pia({{run(20, 127), run(20, 128), {}, {}}});
  job.features = layout(800, 224);
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  EXPECT_TRUE(logged(h, "Map table is too small for 128 blocks on DUT2 \n"));
  EXPECT_EQ(h.miscompares(), (std::vector<MisCompareCall>{fail_call(1)}));
  const auto map = socket_page(h, 802, 1, 0);
  EXPECT_EQ((std::vector<u8>(map.begin() + 508, map.begin() + 516)),
            (std::vector<u8>{20 + 126, 0, 4 + 126, 0, 0xFE, 0xFC, 0x01, 0x00}));
}

TEST(Gbbm22Pia, Refused) {
  auto with = [](std::map<std::string, u32> changes) {
    SchemeJob job = pia();
    for (const auto& [k, v] : changes) job.features[k] = v;
    return job;
  };
  expect_init_errors({
      {"RBA below 6", with({{"RBA area: Number of blocks", 5}, {"RBA area: Start block", 1019}}),
       "RBA area is smaller than the 6 PCB blocks"},
      {"not at the end", with({{"RBA area: Start block", 983}}), "RBA area is not at the end of the device"},
  });
}

TEST(AdiXsr, BootLoaderArea) {
  struct Case {
    const char* name;
    u32 boot;
    std::vector<u32> bad;
    std::vector<u32> physical;  // of logical blocks 0 .. boot - 1
    bool fails;
  };
  const std::vector<Case> cases = {
      {"two bad, five spare", 3, {1, 2}, {0, 3, 4}, false},
      {"five bad, five spare", 3, {1, 2, 3, 4, 5}, {0, 6, 7}, false},
      {"six bad, five spare", 3, {1, 2, 3, 4, 6, 7}, {}, true},
      {"no boot loader", 0, {2, 3, 4, 5, 6, 7, 1, 9}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SchemeHarness h(adi({{c.bad, {}, {}, {}}}, c.boot));
    ASSERT_EQ(h.start(), 0);
    EXPECT_EQ(logged(h, "There are too many bad blocks in BootLoader Area on the device need:2 blocks of padding on DUT4 \n"),
              c.fails);
    EXPECT_EQ(h.failed_sockets(), c.fails ? 1 : 0);
    for (u32 n = 0; n < c.physical.size(); ++n) {
      EXPECT_EQ(h.translate(n)[0], c.physical[n]) << n;
      EXPECT_EQ(h.translate(n)[1], n) << n;
    }
  }
}

TEST(AdiXsr, ProgramSetAndReplacements) {
  SchemeHarness h(adi({{{5, 8, 20, 985}, {}, {}, {}}}));
  ASSERT_EQ(h.start(), 0);
  const u32 pcb[6] = {984, 986, 987, 988, 1023, 1022};
  for (u32 i = 0; i < 6; ++i) EXPECT_EQ(h.translate(984 + i)[0], pcb[i]) << i;
  EXPECT_EQ(h.translate(8)[0], 1021u);
  EXPECT_EQ(h.translate(20)[0], 989u);
  EXPECT_THROW(h.translate(990), HostError);
  // Block 5 is in no map; block 8 is in the locked map.
  auto p4 = map_page({{8, 1021}}, 984, 1), p3 = map_page({{20, 989}}, 984, 1), p5 = map_page({}, 984, 1);
  auto p0 = signature("ULOCKPCH", 988), p2 = signature("LOCKPCHD", 1022), p1 = partition_page(0x00010000, {});
  for (auto* p : {&p0, &p1, &p2, &p3, &p4, &p5}) adi_code(*p);
  EXPECT_TRUE(same_page(socket_page(h, 986, 0, 0), assembled({From{&p0}, From{&p0}, From{}, From{}}, false), "upcb 0"));
  EXPECT_TRUE(same_page(socket_page(h, 986, 1, 0), assembled({From{&p3}, From{&p3}, From{&p5}, From{&p5}}, false), "upcb 1"));
  EXPECT_TRUE(same_page(socket_page(h, 988, 0, 0), assembled({From{&p2}, From{&p2}, From{&p1}, From{&p1}}, false), "lpcb 0"));
  EXPECT_TRUE(same_page(socket_page(h, 988, 1, 0), assembled({From{&p4}, From{&p4}, From{&p5}, From{&p5}}, false), "lpcb 1"));
  // XSRPARTI 00 00 01 00, no record.
  const auto lpcb = socket_page(h, 988, 0, 0);
  EXPECT_EQ((std::vector<u8>(lpcb.begin() + 1024, lpcb.begin() + 1041)),
            (std::vector<u8>{'X', 'S', 'R', 'P', 'A', 'R', 'T', 'I', 0, 0, 1, 0, 0, 0, 0, 0, 0xFF}));

  // The program set: boot-loader blocks 3-7 and the RBA past the PCB blocks
  // out, the PCB blocks in; the erase set untouched.
  std::vector<host::FlagCall> want;
  for (u32 b = 3; b < 8; ++b) want.push_back({false, 1, b, false});
  for (u32 b = 984; b < 990; ++b) want.push_back({false, 1, b, true});
  for (u32 b = 990; b < 1024; ++b) want.push_back({false, 1, b, false});
  const auto& calls = h.vhost().flag_calls();
  ASSERT_EQ(calls.size(), want.size() + 1);
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(calls[i].kind, want[i].kind) << i;
    EXPECT_EQ(calls[i].block, want[i].block) << i;
    EXPECT_EQ(calls[i].on, want[i].on) << i;
  }
  EXPECT_TRUE(calls.back().apply);
  EXPECT_TRUE(logged(h, "m_usRBAStartNo=984, m_usRBABlkAmount=40 m_dwBootLoaderBlks = 3"));
}

TEST(AdiXsr, PartitionsAndMaps) {
  SchemeJob job = adi({{run(20, 127), run(20, 128), {}, {}}});
  job.features = layout(800, 224);
  job.features.erase("UBA area: Start block");
  job.features["BootCode SizeBlock"] = 2;
  for (const auto& [k, v] : partitions({{1, 0, 0, 10}, {2, 0, 0, 0}})) job.features[k] = v;
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  EXPECT_TRUE(logged(h, "Map table is too small for 128 blocks on DUT2 \n"));
  EXPECT_EQ(h.failed_sockets(), 2);
  // Every partition read is recorded.
  const auto lpcb = socket_page(h, 804, 0, 0);
  const auto want = partition_page(0x00010000, {{1, 0, 0, 10}, {2, 0, 0, 0}});
  EXPECT_TRUE(same_bytes(lpcb.data() + 1024, std::vector<u8>(want.begin(), want.begin() + 512), "partition sector"));
}

TEST(AdiXsr, Refused) {
  auto with = [](std::map<std::string, u32> changes) {
    SchemeJob job = adi();
    for (const auto& [k, v] : changes) job.features[k] = v;
    return job;
  };
  expect_init_errors({
      {"boot loader of 8", with({{"BootCode SizeBlock", 8}}), "bootloader block size overlaps with XSR area"},
      {"unlocked at 7", with({{"Unlocked area: Start block", 7}}), "Start of second partition is below UBA start"},
      {"unlocked in RBA", with({{"Unlocked area: Start block", 984}}), "Start of second partition overlaps with RBA area"},
      {"RBA past the end", with({{"RBA area: Start block", 985}}), "RBA area exceeds device size."},
      {"image past the RBA", with({{"RBA area: Number of blocks", 30}}), "Image blks must end at the end of the RBA area"},
      {"RBA below 6", with({{"RBA area: Number of blocks", 5}}), "RBA area is smaller than the 6 PCB blocks"},
      {"missing boot size", [] { SchemeJob j = adi(); j.features.erase("BootCode SizeBlock"); return j; }(),
       "Missing parameter: BootCode SizeBlock"},
  });
}

TEST(AdiXsr, RotatedCode) {
  std::vector<u8> zeros(512, 0);
  u8 code[3];
  EccGen3_Rotated(zeros.data(), code);
  EXPECT_EQ((std::vector<u8>(code, code + 3)), (std::vector<u8>{0xFF, 0xFF, 0xFF}));
  zeros[1] = 0x01;
  EccGen3_Rotated(zeros.data(), code);
  EXPECT_EQ((std::vector<u8>(code, code + 3)), (std::vector<u8>{0xAA, 0xAA, 0xA6}));
}

// 512 words on a 16-bit bus from the construction record's width: the FE
// spare marks and the doubled assembly.
TEST(AdiXsr, SixteenBitSmallPages) {
  SchemeJob job = adi();
  job.params = geometry(1024, 8, 512, 16, 16);
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  const auto p = socket_page(h, 986, 2, 0);
  EXPECT_EQ((std::vector<u8>(p.begin(), p.begin() + 4)), (std::vector<u8>{0xFE, 0xFC, 0x01, 0x00}));
  EXPECT_EQ((std::vector<u8>(p.begin() + 512, p.begin() + 516)), (std::vector<u8>{0xFE, 0xFC, 0x01, 0x00}));
  for (u32 i = 1024; i < 1056; ++i) EXPECT_EQ(p[i], i == 1029 || i == 1045 ? 0xFE : 0xFF) << i;
}

}  // namespace

namespace {

TEST(AdiXsr, RbaSumsDoNotWrap) {
  SchemeJob job = adi();
  job.features["RBA area: Start block"] = 0xFFFFFFF0u;
  expect_init_errors({{"RBA start near 2^32", job, "RBA area exceeds device size."}});
}

TEST(Gbbm22Pia, Traces) {
  SchemeHarness h(pia());
  ASSERT_EQ(h.start(), 0);
  EXPECT_NE(h.debug_text().find("BBMgr_GBBM2_PIA_RFS121::ctor\n"), std::string::npos);
  EXPECT_NE(h.debug_text().find(" m_first_UPCB_blk[0] = 986 m_first_LPCB_blk[0] = 1023\n"), std::string::npos);
  h.destroy();
  EXPECT_NE(h.debug_text().find("BBMgr_GBBM2_PIA_RFS121: dtor\n"), std::string::npos);
}

}  // namespace
