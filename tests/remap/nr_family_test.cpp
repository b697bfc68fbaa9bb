// The NR relocation family (schemes 108, 201, 225, 230, 233, 248): the
// replacement by rank from the reserved pool, the translation, the too-many
// check and the NR table of the last page of block 0, per socket, on 8- and
// 16-bit buses; the settings each member reads and the layouts it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "remap_test_util.h"

using namespace remap_test;

namespace {

constexpr u32 kFamily[] = {108, 201, 225, 230, 233, 248};

// The feature that carries R for scheme `id`.
const char* reserve_feature(u32 id) {
  return id == 225 ? "RBA area: Number of blocks" : "MON: Number of Reserved blocks";
}

struct SocketCase {
  const char* name;
  std::vector<u32> bad;
  std::vector<u32> replacement;  // empty with too_many
  bool too_many = false;
};

std::vector<u32> down_from(u32 top, u32 n) {
  std::vector<u32> v;
  for (u32 i = 0; i < n; ++i) v.push_back(top - i);
  return v;
}

// Two power-ups of four sockets each, R 16, the pool 1,008 .. 1,023.
const std::vector<std::array<SocketCase, 4>> kRuns = {
    {{{"no bad block", {}, {}},
      {"5, 17 and 1022", {5, 17, 1022}, {1023, 1021, 1020}},
      {"first and last pool block", {1008, 1023}, {1022, 1021}},
      {"a run", {3, 4, 5, 6}, {1023, 1022, 1021, 1020}}}},
    {{{"exactly R", run(1, 16), down_from(1023, 16)},
      {"R + 1", run(1, 17), {}, true},
      {"logical block and the last pool block", {20, 1023}, {1022, 1021}},
      {"pool all but its first block",
       [] {
         std::vector<u32> v{2};
         for (u32 b = 1009; b < 1024; ++b) v.push_back(b);
         return v;
       }(),
       // Each entry uses up a pool position: 1,008, then below the pool.
       down_from(1008, 16)}}},
};

struct FamilyParam {
  u32 id;
  u8 width;
};
void PrintTo(const FamilyParam& p, std::ostream* os) { *os << "scheme " << p.id << ", " << int(p.width) << "-bit bus"; }
std::string param_name(const ::testing::TestParamInfo<FamilyParam>& p) {
  return "scheme" + std::to_string(p.param.id) + "_" + std::to_string(p.param.width) + "bit";
}

class NrFamily : public ::testing::TestWithParam<FamilyParam> {};

std::vector<FamilyParam> all_params() {
  std::vector<FamilyParam> v;
  for (u32 id : kFamily)
    for (u8 w : {u8(8), u8(16)}) v.push_back({id, w});
  return v;
}
INSTANTIATE_TEST_SUITE_P(Members, NrFamily, ::testing::ValuesIn(all_params()), param_name);

TEST_P(NrFamily, ReplacementsTranslationTooManyAndTableBytesPerSocket) {
  const auto [id, width] = GetParam();
  constexpr u32 kR = 16;
  for (const auto& cases : kRuns) {
    Lists bad;
    for (int s = 0; s < 4; ++s) bad[s] = cases[s].bad;
    SchemeHarness h(remap_job(id, bad, {{reserve_feature(id), kR}}, 24, width));
    ASSERT_EQ(h.start(), 0);
    EXPECT_EQ(h.scheme()->NumBlocksProgGet(), 24u);
    std::vector<MisCompareCall> want_fails;
    for (int s = 0; s < 4; ++s) {
      const SocketCase& c = cases[s];
      SCOPED_TRACE(std::string(c.name) + ", socket index " + std::to_string(s));
      if (c.too_many) {
        want_fails.push_back({6, u8(1u << s), 0, 1});
        char text[100];
        std::snprintf(text, sizeof text, "Found too many bad blocks: %d, on DUT%d, max allowed is %d \n",
                      int(c.bad.size()), 4 - s, int(kR));
        EXPECT_TRUE(logged(h, text)) << text;
      }
      // Translation: a listed logical block goes to its replacement; a socket
      // without a table keeps every block in place.
      for (u32 l = 0; l < 24; ++l) {
        u32 want = l;
        const auto it = std::find(c.bad.begin(), c.bad.end(), l);
        if (it != c.bad.end() && !c.too_many) want = c.replacement[it - c.bad.begin()];
        EXPECT_EQ(h.translate(l)[s], want) << "logical " << l;
      }
      if (c.too_many) continue;
      const std::vector<u8> page = socket_page(h, 0, kPages - 1, s);
      const std::vector<u8> table = nr_table(c.bad, c.replacement, kR, 1024 - kR, width);
      EXPECT_TRUE(same_bytes(page.data(), table, "table area"));
      // The image's bytes follow the table (the boot-ROM parity apart).
      const std::vector<u8> image = window_page(h, 0, kPages - 1);
      const std::size_t end = id == 225 ? 2048 + 32 : 2048;
      EXPECT_TRUE(same_bytes(page.data() + table.size(),
                             std::vector<u8>(image.begin() + table.size(), image.begin() + end), "after the table"));
    }
    EXPECT_EQ(h.miscompares(), want_fails);
  }
}

TEST(NrFamilyTable, EdgeCaseBytesOnBothBusWidths) {
  for (u8 width : {u8(8), u8(16)}) {
    SchemeHarness h(remap_job(108, {{{5, 17, 1022}, {}, {}, {}}}, {{"MON: Number of Reserved blocks", 16}}, 24, width));
    ASSERT_EQ(h.start(), 0);
    const std::vector<u8> page = socket_page(h, 0, kPages - 1, 0);
    EXPECT_EQ(hex_bytes(page, 0, 16), width == 8 ? "4E 52 03 00 05 00 FF 03 11 00 FD 03 FE 03 FF FF"
                                                 : "52 4E 00 03 00 05 03 FF 00 11 03 FD 03 FE FF FF")
        << width << "-bit bus";
    EXPECT_EQ(hex_bytes(page, 16, 4), "FF FF FF FF");
    EXPECT_EQ(page[67], 0xFF);
    EXPECT_EQ(page[68], window_page(h, 0, kPages - 1)[68]);
    // The other sockets have no bad block: an empty table.
    EXPECT_EQ(hex_bytes(socket_page(h, 0, kPages - 1, 1), 0, 6),
              width == 8 ? "4E 52 00 00 FF FF" : "52 4E 00 00 FF FF");
  }
}

}  // namespace
