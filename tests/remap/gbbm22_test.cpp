// Schemes 112 "AMAX GBBM v2.2" and 95 "GBBM v2.2 for SMD Image Format": six
// PCB blocks, the seven PCB pages in the host's work area, four-sector maps,
// the partition and EPIA pages, the assembled 2,048-byte pages with a code
// per sector, and the rebuild that only 112 does.
#include <gtest/gtest.h>

#include "remap/gbbm22_pages.h"

using namespace gbbm22_test;

namespace {

std::map<std::string, u32> features(u32 rbaStart, u32 rbaBlocks, u32 unlocked = 13) {
  return {{"NumOfPartEntry", 0},          {"Unlocked area: Start block", unlocked},
          {"RBA area: Number of blocks", rbaBlocks}, {"RBA area: Start block", rbaStart},
          {"UBA area: Start block", 0},   {"EPIAID", 0x11223344},
          {"EPIASize", 0x200}};
}

// This device (1,024 blocks of 64 pages of 2,048 + 64 bytes, 8-bit bus) with
// the RBA at 984-1023.
SchemeJob part_device(u32 id, const Lists& bad = {}) {
  SchemeJob job;
  job.scheme_id = id;
  job.features = features(984, 40);
  job.bad_blocks = bad;
  return job;
}

std::vector<u8> epia_page(u32 id, u32 size) {
  std::vector<u8> p(kPcbPageBytes, 0xFF);
  put32(p, 0, id);
  put32(p, 4, size);
  large_spare(p);
  return p;
}

std::vector<u8> sector0(const std::vector<u8>& page) { return std::vector<u8>(page.begin(), page.begin() + 512); }

// Bad blocks first .. first + count - 1.
std::vector<u32> run(u32 first, u32 count) {
  std::vector<u32> v;
  for (u32 b = first; b < first + count; ++b) v.push_back(b);
  return v;
}

TEST(Gbbm22, PartDeviceWithoutBadBlocks) {
  for (u32 id : {112u, 95u}) {
    SCOPED_TRACE("scheme " + std::to_string(id));
    SchemeHarness h(part_device(id));
    ASSERT_EQ(h.start(), 0);
    auto* m = h.scheme();
    EXPECT_EQ(m->m_blk_bad_max, 34u);
    EXPECT_EQ(m->NumBlocksProgGet(), 990u);
    EXPECT_EQ(m->NumBlocksReadGet(), 984u);
    const u32 pcb[6] = {984, 985, 986, 987, 1023, 1022};
    for (u32 i = 0; i < 6; ++i) EXPECT_EQ(h.translate(984 + i), (std::array<u32, 4>{pcb[i], pcb[i], pcb[i], pcb[i]}));
    EXPECT_EQ(h.translate(13)[2], 13u);
    EXPECT_THROW(h.translate(990), HostError);

    const auto p0 = signature("ULOCKPCH", 987), p5 = signature("ULOCKPCH", 986), p2 = signature("LOCKPCHD", 1022);
    const auto p1 = partition_page(0x00011000, {});
    const auto p3 = map_page({}, 984, 4), p4 = p3;
    const auto p6 = epia_page(0x11223344, 0x200);
    struct Want {
      u32 logical, page;
      std::vector<u8> bytes;
    };
    const std::vector<Want> want = {
        {986, 0, assembled({From{&p0}, From{&p0}, From{&p6}, From{&p6}}, true)},
        {986, 1, assembled({From{&p3}, From{&p3}, From{&p3, 1}, From{&p3, 1}}, true)},
        {987, 0, assembled({From{&p5}, From{&p5}, From{&p6}, From{&p6}}, true)},
        {987, 1, assembled({From{&p3}, From{&p3}, From{&p3, 1}, From{&p3, 1}}, true)},
        {988, 0, assembled({From{&p2}, From{&p2}, From{&p1}, From{&p1}}, true)},
        {988, 1, assembled({From{&p4}, From{&p4}, From{&p4, 1}, From{&p4, 1}}, true)},
        {986, 2, kBlank}, {987, 63, kBlank}, {988, 2, kBlank},
        {984, 0, kBlank}, {985, 1, kBlank}, {989, 0, kBlank}};
    for (int s = 0; s < 4; ++s)
      for (const Want& w : want) EXPECT_TRUE(same_page(socket_page(h, w.logical, w.page, s), w.bytes, at(s, w.logical, w.page)));
    // ULOCKPCH sectors name 987 (DB 03), the second one 986, LOCKPCHD 1022.
    const auto b2 = socket_page(h, 986, 0, 3);
    EXPECT_EQ(b2[10], 0xDB);
    EXPECT_EQ(b2[11], 0x03);
    // FF FF FF FF FF FE FF FF, the inverted code of the sector, five FF.
    EXPECT_EQ((std::vector<u8>(b2.begin() + 2048, b2.begin() + 2056)),
              (std::vector<u8>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF}));
    EXPECT_EQ(socket_page(h, 987, 0, 0)[10], 0xDA);
    EXPECT_EQ(socket_page(h, 988, 0, 0)[10], 0xFE);
    EXPECT_EQ(h.page(986, 0).mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
    EXPECT_TRUE(logged(h, "m_usRBAStartNo=984, m_usRBABlkAmount=40"));
  }
}

TEST(Gbbm22, PcbBlocksJoinProgramAndEraseSets) {
  SchemeHarness h(part_device(112));
  h.construct();
  h.initialize();
  const auto& calls = h.vhost().flag_calls();
  ASSERT_EQ(calls.size(), 13u);
  for (u32 i = 0; i < 6; ++i) {
    EXPECT_EQ(calls[2 * i].kind, 1u);
    EXPECT_EQ(calls[2 * i].block, 984 + i);
    EXPECT_EQ(calls[2 * i + 1].kind, 0u);
    EXPECT_EQ(calls[2 * i + 1].block, 984 + i);
    EXPECT_TRUE(calls[2 * i].on && calls[2 * i + 1].on);
  }
  EXPECT_TRUE(calls[12].apply);
}

// PCB blocks, replacements and map entries per socket.
TEST(Gbbm22, ReplacementsPerSocket) {
  const Lists bad = {{{5, 100, 985, 1023}, {}, {986, 987, 1021, 1022}, {12, 13, 990}}};
  SchemeHarness h(part_device(95, bad));
  ASSERT_EQ(h.start(), 0);
  struct Want {
    std::array<u32, 6> pcb;
    Entries locked, unlocked;
  };
  const Want want[4] = {{{984, 986, 987, 988, 1022, 1021}, {{5, 1020}}, {{100, 989}}},
                        {{984, 985, 986, 987, 1023, 1022}, {}, {}},
                        {{984, 985, 988, 989, 1023, 1020}, {}, {}},
                        {{984, 985, 986, 987, 1023, 1022}, {{12, 1021}}, {{13, 988}}}};
  for (int s = 0; s < 4; ++s) {
    for (u32 i = 0; i < 6; ++i) EXPECT_EQ(h.translate(984 + i)[s], want[s].pcb[i]) << s << " pcb " << i;
    for (auto [b, r] : want[s].locked) EXPECT_EQ(h.translate(b)[s], r) << s;
    for (auto [b, r] : want[s].unlocked) EXPECT_EQ(h.translate(b)[s], r) << s;
    // Unlocked map in the first UPCB block's page 1, locked map in the first LPCB block's.
    EXPECT_TRUE(same_bytes(socket_page(h, 986, 1, s).data(), sector0(map_page(want[s].unlocked, 984, 4)), at(s, 986, 1)));
    EXPECT_TRUE(same_bytes(socket_page(h, 988, 1, s).data(), sector0(map_page(want[s].locked, 984, 4)), at(s, 988, 1)));
  }
  const auto locked = socket_page(h, 988, 1, 0);
  EXPECT_EQ((std::vector<u8>(locked.begin(), locked.begin() + 8)),
            (std::vector<u8>{0xFE, 0xFC, 0x01, 0x00, 0x05, 0x00, 0x24, 0x00}));
  const auto unlocked = socket_page(h, 986, 1, 0);
  EXPECT_EQ((std::vector<u8>(unlocked.begin() + 4, unlocked.begin() + 8)), (std::vector<u8>{0x64, 0x00, 0x05, 0x00}));
  EXPECT_TRUE(h.miscompares().empty());
}

TEST(Gbbm22, PartitionPage) {
  struct Case {
    const char* name;
    std::map<std::string, u32> partitions;
    std::vector<Record> records;
  };
  const std::vector<Case> cases = {
      {"none", {}, {}},
      {"two",
       {{"NumOfPartEntry", 2}, {"Partition 1 ID", 1}, {"Partition 1 Attribute", 0}, {"Partition 1 Start", 0},
        {"Partition 1 Length", 100}, {"Partition 2 ID", 2}, {"Partition 2 Attribute", 1},
        {"Partition 2 Start", 100}, {"Partition 2 Length", 884}},
       {{1, 0, 0, 100}, {2, 1, 100, 884}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SchemeJob job = part_device(112);
    for (const auto& [k, v] : c.partitions) job.features[k] = v;
    SchemeHarness h(job);
    ASSERT_EQ(h.start(), 0);
    const auto page = socket_page(h, 988, 0, 1);
    const auto want = partition_page(0x00011000, c.records);
    EXPECT_TRUE(same_bytes(page.data() + 1024, std::vector<u8>(want.begin(), want.begin() + 512), "sector 2"));
    EXPECT_TRUE(same_bytes(page.data() + 1536, std::vector<u8>(want.begin(), want.begin() + 512), "sector 3"));
  }
  // The described two partitions: bytes 12 to 47.
  const auto p = partition_page(0x00011000, {{1, 0, 0, 100}, {2, 1, 100, 884}});
  EXPECT_EQ((std::vector<u8>(p.begin() + 8, p.begin() + 20)),
            (std::vector<u8>{0x00, 0x10, 0x01, 0x00, 0x02, 0, 0, 0, 0x01, 0, 0, 0}));
}

TEST(Gbbm22, EpiaTexts) {
  {
    SchemeJob job = part_device(112);
    const std::string longText(300, 'L');
    job.feature_buffers["EPIAInf1"] = std::vector<u8>(longText.begin(), longText.end());
    job.feature_buffers["EPIAInf2"] = {'S', 'H', 'O', 'R', 'T'};
    SchemeHarness h(job);
    ASSERT_EQ(h.start(), 0);
    auto want = epia_page(0x11223344, 0x200);
    std::fill(want.begin() + 8, want.begin() + 260, 'L');
    std::copy(job.feature_buffers["EPIAInf2"].begin(), job.feature_buffers["EPIAInf2"].end(), want.begin() + 260);
    const auto page = socket_page(h, 986, 0, 2);
    EXPECT_TRUE(same_bytes(page.data() + 1024, sector0(want), "EPIA sector"));
    EXPECT_TRUE(h.vhost().problems().empty());
  }

  // Missing texts leave 0xFF.
  SchemeHarness none(part_device(95));
  ASSERT_EQ(none.start(), 0);
  const auto blank = epia_page(0x11223344, 0x200);
  EXPECT_TRUE(same_bytes(socket_page(none, 987, 0, 0).data() + 1536, std::vector<u8>(blank.begin(), blank.begin() + 512),
                         "EPIA sector"));
}

// 254 entries fill map sectors 0 and 1; 255 fail the socket with the map line.
TEST(Gbbm22, MapOf254Entries) {
  SchemeJob job = part_device(112, {{run(20, 255), run(20, 254), {}, {}}});
  job.features = features(700, 324);
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  EXPECT_TRUE(logged(h, "Map table is too small for 255 blocks on DUT1 \n"));
  EXPECT_EQ(h.miscompares(), (std::vector<MisCompareCall>{fail_call(0)}));
  Entries e;
  for (u32 j = 0; j < 254; ++j) e.push_back({20 + j, 704 + j});
  const auto map = map_page(e, 700, 4);
  EXPECT_TRUE(same_page(socket_page(h, 702, 1, 1),
                        assembled({From{&map}, From{&map}, From{&map, 1}, From{&map, 1}}, true), at(1, 702, 1)));
  EXPECT_EQ(h.translate(20 + 253)[1], 704u + 253);
}

// 112 builds everything again at page 0 of logical block 0; 95 never does.
TEST(Gbbm22, OnlyAmaxRebuildsAtTheFirstPage) {
  for (u32 id : {112u, 95u}) {
    SCOPED_TRACE("scheme " + std::to_string(id));
    SchemeJob job = part_device(id, {{run(20, 255), {}, {}, {7}}});
    job.features = features(700, 324);
    SchemeHarness h(job);
    ASSERT_EQ(h.start(), 0);
    h.clear_host_log();
    h.page(0, 1);
    EXPECT_TRUE(h.event_log().empty());
    h.page(0, 0);
    const bool rebuilt = id == 112;
    EXPECT_EQ(logged(h, "Map table is too small for 255 blocks on DUT1 \n"), rebuilt);
    EXPECT_EQ(h.miscompares().size(), rebuilt ? 1u : 0u);
    // The rebuilt pages are the same.
    EXPECT_EQ(h.translate(7)[3], 1021u);
  }
}

TEST(Gbbm22, InitializeErrors) {
  auto with = [](std::map<std::string, u32> changes, std::vector<std::string> drop = {}) {
    SchemeJob job = part_device(112);
    for (const auto& [k, v] : changes) job.features[k] = v;
    for (const auto& k : drop) job.features.erase(k);
    return job;
  };
  SchemeJob smallWork = part_device(112);
  smallWork.workspace_bytes = 28 * 2112 - 1;
  SchemeJob shortImage = part_device(112);
  shortImage.params.ImgBlocks = 39;
  shortImage.features = features(984, 40);
  SchemeJob x8_1024 = part_device(112);
  x8_1024.params = geometry(1024, 8, 1024, 32, 8);
  expect_init_errors({
      {"EPIASize missing", with({}, {"EPIASize"}), "Missing parameter: EPIASize"},
      {"partition missing", with({{"NumOfPartEntry", 1}}), "Missing parameter: Partition 1 ID"},
      {"NumOfPartEntry above 31", with({{"NumOfPartEntry", 32}}), "NumOfPartEntry exceeds 31 partitions"},
      {"work area below 28 pages", smallWork, "Work area too small for the PCB pages"},
      {"RBA below 6", with({{"RBA area: Number of blocks", 5}, {"RBA area: Start block", 1019}}),
       "RBA area is smaller than the 6 PCB blocks"},
      {"negative data count", shortImage, "Image blks below UBA start and RBA area"},
      {"1,024-word pages on 8 bits", x8_1024, "PCB page layout does not fit the device page"},
      {"not at the end", with({{"RBA area: Start block", 983}}), "RBA area is not at the end of the device"},
      {"unlocked in RBA", with({{"Unlocked area: Start block", 984}}), "Start of second partition overlaps with RBA area"},
  });
  {
    // Above 31 nothing is read into the tables.
    SchemeHarness h(with({{"NumOfPartEntry", 32}}));
    h.construct();
    EXPECT_THROW(h.initialize(), HostError);
    const auto& asked = h.vhost().features_asked();
    EXPECT_EQ(std::find(asked.begin(), asked.end(), "Partition 1 ID"), asked.end());
  }
  // A work area of exactly 28 pages is enough.
  SchemeJob exact = part_device(112);
  exact.workspace_bytes = 28 * 2112;
  SchemeHarness ok(exact);
  EXPECT_EQ(ok.start(), 0);
}

// 512 + 16-byte pages (8-bit): one PCB page per device page, one-sector maps,
// and more than 127 entries fail the socket.
TEST(Gbbm22, SmallPages) {
  SchemeJob job;
  job.scheme_id = 112;
  job.params = geometry(1024, 8, 512, 16, 8);
  job.features = features(800, 224);
  job.bad_blocks = {{run(20, 128), run(20, 127), {30}, {}}};
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  EXPECT_TRUE(logged(h, "Map table is too small for 128 blocks on DUT1 \n"));
  EXPECT_EQ(h.miscompares(), (std::vector<MisCompareCall>{fail_call(0)}));
  // Socket 1: 127 entries fill the one sector.
  const auto map = socket_page(h, 802, 4, 1);
  EXPECT_EQ((std::vector<u8>(map.begin() + 508, map.begin() + 512)), (std::vector<u8>{20 + 126, 0, 4 + 126, 0}));
  // Which PCB page each device page holds.
  auto first8 = [&](u32 block, u32 page) {
    const auto p = socket_page(h, block, page, 2);
    return std::string(p.begin(), p.begin() + 8);
  };
  EXPECT_EQ(first8(802, 0), "ULOCKPCH");
  EXPECT_EQ(first8(802, 1), "ULOCKPCH");
  EXPECT_EQ(first8(802, 2), std::string(8, '\xFF'));
  EXPECT_EQ(first8(804, 0), "LOCKPCHD");
  EXPECT_EQ(first8(804, 3), "XSRPARTI");
  EXPECT_EQ(socket_page(h, 802, 4, 2)[4], 30);  // unlocked map
  EXPECT_EQ(socket_page(h, 804, 7, 2)[4], 0xFF);  // locked map, empty
  EXPECT_EQ(first8(803, 0), std::string(8, '\xFF'));
  // Spare: LE24 page address, FE FF FF and the code for page 0; page 4 from
  // spare byte 0.
  const auto p0 = socket_page(h, 802, 0, 2);
  EccGen3(p0.data(), false);
  EXPECT_EQ((std::vector<u8>(p0.begin() + 512, p0.begin() + 521)),
            (std::vector<u8>{u8(800 * 8), u8((800 * 8) >> 8), 0, 0xFE, 0xFF, 0xFF, ecc_gen[0], ecc_gen[1], ecc_gen[2]}));
  EXPECT_EQ(socket_page(h, 804, 7, 2)[512], 0xFE);
}

// 512 words on a 16-bit bus: the PCB page with its first 512 bytes again at
// 512; spare bytes 5 and 21 FE.
TEST(Gbbm22, SixteenBitSmallPages) {
  SchemeJob job;
  job.scheme_id = 95;
  job.params = geometry(1024, 8, 512, 16, 16);
  job.features = features(800, 224);
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  const auto p = socket_page(h, 804, 1, 0);
  EXPECT_EQ(std::string(p.begin(), p.begin() + 8), "XSRPARTI");
  EXPECT_EQ(std::string(p.begin() + 512, p.begin() + 520), "XSRPARTI");
  for (u32 i = 1024; i < 1056; ++i) EXPECT_EQ(p[i], i == 1029 || i == 1045 ? 0xFE : 0xFF) << i;
  const auto sig = socket_page(h, 802, 0, 0);
  EXPECT_EQ(std::string(sig.begin(), sig.begin() + 8), "ULOCKPCH");
  EXPECT_EQ(socket_page(h, 802, 1, 0)[0], 0xFF);
  EXPECT_EQ(socket_page(h, 802, 2, 0)[0], 0xFE);
}

}  // namespace

namespace {

// The two registrations build the same pages and translations.
TEST(Gbbm22, AmaxAndSmdBuildTheSamePages) {
  const Lists bad = {{{5, 100}, {985}, {}, {1023, 12}}};
  std::vector<std::vector<u8>> pages[2];
  std::vector<std::array<u32, 4>> translations[2];
  for (int i = 0; i < 2; ++i) {
    SchemeHarness h(part_device(i == 0 ? 112 : 95, bad));
    ASSERT_EQ(h.start(), 0);
    translations[i] = h.translation_table();
    for (u32 b = 984; b < 990; ++b)
      for (u32 p : {0u, 1u, 2u})
        for (int s = 0; s < 4; ++s) pages[i].push_back(socket_page(h, b, p, s));
    EXPECT_NE(h.debug_text().find(i == 0 ? "BBMgr_GBBM22_AMAX::ctor\n" : "BBMgr_GBBM22_SMDImageFormat::ctor\n"),
              std::string::npos);
    h.destroy();
    EXPECT_NE(h.debug_text().find(i == 0 ? "BBMgr_GBBM22_AMAX: dtor\n" : "BBMgr_GBBM22_SMDImageFormat: dtor\n"),
              std::string::npos);
  }
  EXPECT_EQ(pages[0], pages[1]);
  EXPECT_EQ(translations[0], translations[1]);
}

// With a UBA start the six PCB logical blocks follow the data blocks, and
// those are the blocks added to the sets.
TEST(Gbbm22, PcbLogicalBlocksFlaggedAfterTheDataBlocks) {
  for (u32 id : {112u, 77u}) {
    SCOPED_TRACE("scheme " + std::to_string(id));
    SchemeJob job = part_device(id);
    job.features["UBA area: Start block"] = 2;
    job.features["Unlocked area: Start block"] = 13;
    if (id == 77) job.features.erase("NumOfPartEntry");
    SchemeHarness h(job);
    h.construct();
    h.initialize();
    std::vector<u32> flagged;
    for (const auto& c : h.vhost().flag_calls())
      if (!c.apply && c.kind == 1) flagged.push_back(c.block);
    EXPECT_EQ(flagged, (std::vector<u32>{982, 983, 984, 985, 986, 987}));
    h.power_up();
    EXPECT_EQ(h.translate(982)[0], 984u);
    EXPECT_EQ(h.translate(0)[0], 2u);
  }
}

TEST(Gbbm22, RbaSumsDoNotWrap) {
  SchemeJob job = part_device(112);
  job.features["RBA area: Start block"] = 0xFFFFFFF0u;
  expect_init_errors({{"RBA start near 2^32", job, "RBA area exceeds device size."}});
}

}  // namespace

namespace {

// 1,024-word pages (2,048 + 64 bytes, 16-bit bus): the second UPCB block is
// blank, the first one's page 0 has the signature sectors only.
TEST(Gbbm22, AssemblyOfThousandWordPages) {
  SchemeJob job = part_device(112, {{{5}, {}, {}, {}}});
  job.params = geometry(1024, 4, 1024, 32, 16);
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  const auto p0 = signature("ULOCKPCH", 987), p2 = signature("LOCKPCHD", 1022);
  const auto p1 = partition_page(0x00011000, {});
  const auto p4 = map_page({{5, 1021}}, 984, 4);
  EXPECT_TRUE(same_page(socket_page(h, 986, 0, 0), assembled({From{&p0}, From{&p0}, From{}, From{}}, true), "upcb 0"));
  EXPECT_TRUE(same_page(socket_page(h, 988, 0, 0), assembled({From{&p2}, From{&p2}, From{&p1}, From{&p1}}, true), "lpcb 0"));
  EXPECT_TRUE(same_page(socket_page(h, 988, 1, 0),
                        assembled({From{&p4}, From{&p4}, From{&p4, 1}, From{&p4, 1}}, true), "lpcb 1"));
  EXPECT_TRUE(same_page(socket_page(h, 987, 0, 0), kBlank, "second upcb"));
}

}  // namespace
