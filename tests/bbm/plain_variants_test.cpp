// The schemes that skip exactly as scheme 1 does, whatever else they add (mark
// arrays, left-out pages, a private-area limit, a pinned block 0, a protected
// area of zero blocks): for each bad-block list of the table, every logical
// block's physical block on every socket, the block count, and the sockets the
// power-up checks reject with their texts.
#include <gtest/gtest.h>

#include <map>

#include "skip_test_util.h"

using namespace skip_test;

namespace {

struct Variant {
  u32 id;
  std::map<std::string, u32> features;
  u32 blocks;          // NumBlocksProgGet on a 1,024-block image
  bool pinned0 = false;  // logical 0 on physical block 0 whatever its state
};

const std::vector<Variant>& variants() {
  static const std::vector<Variant> v = {
      {181, {}, 1004},
      {278, {}, 1004},
      {251, {}, 1004},
      {192, {}, 1004},
      {23, {}, 1004},
      {150, {}, 1004},
      {98, {}, 1004},
      {138, {}, 1004},
      {176, {}, 1004},
      {186, {}, 1004},
      {139, {}, 1004},
      {60, {{"Bad Block Marker Offset", 10}}, 1004},
      {107, {{"Blocks of Private Area", 600}}, 600},
      {94, {{"Required good block area: Start block", 0}, {"Required good block area: Number of blocks", 0}}, 1004},
      {247, {}, 1004},
      {39, {}, 1004},
      {228, {}, 1004, true},
  };
  return v;
}

struct ListCase {
  const char* name;
  Lists bad;
  // Expected rejections: socket index and event-log text.
  std::vector<std::pair<int, std::string>> rejected;
};

const std::vector<ListCase>& list_cases() {
  static const std::vector<ListCase> c = {
      {"none", {}, {}},
      {"first_block", {{{}, {0}, {}, {}}}, {{1, "Block 0 is bad on Skt3"}}},
      {"last_block", {{{}, {}, {1023}, {}}}, {}},
      {"run", {{run(100, 10), {}, {}, {}}}, {}},
      {"different_lists", {{{2, 6}, {5, 700}, {1023}, {}}}, {}},
      {"exactly_the_reserve", {{{}, {}, {}, run(500, 20)}}, {}},
      {"reserve_at_the_end", {{{}, {}, run(1004, 20), {}}}, {}},
      {"too_many", {{run(3, 21), {}, {}, {}}}, {{0, "To many bad blocks on Skt4, need:22 blocks"}}},
  };
  return c;
}

// The stored list: at most the reserve, after the checks cut it.
std::vector<u32> stored(const std::vector<u32>& bad) {
  std::vector<u32> v = bad;
  if (v.size() > kReserve) v.resize(kReserve);
  return v;
}

TEST(PlainSkipVariants, TranslationCountsAndRejectionsFollowTheSkipRule) {
  for (const Variant& v : variants()) {
    for (const ListCase& c : list_cases()) {
      SCOPED_TRACE("scheme " + std::to_string(v.id) + ", list " + c.name);
      // A small image window: the translation is asked for the whole range.
      SchemeJob job = job_for(v.id, c.bad, 16);
      for (const auto& [k, value] : v.features) job.features[k] = value;
      SchemeHarness h(job);
      ASSERT_EQ(h.start(), 0);

      std::vector<std::string> texts;
      for (const auto& t : h.event_log()) {
        if (t.find("Skt") != std::string::npos && t.find("bad blocks=") == std::string::npos) texts.push_back(t);
      }
      std::vector<std::string> want;
      u8 mask = 0;
      for (const auto& [s, text] : c.rejected) {
        want.push_back(text);
        mask |= static_cast<u8>(1u << s);
      }
      EXPECT_EQ(texts, want);
      EXPECT_EQ(h.failed_sockets(), mask);
      for (const auto& m : h.miscompares()) {
        EXPECT_EQ(m.op, 6u);
        EXPECT_EQ(m.address, 0u);
        EXPECT_EQ(m.expected, 1u);
      }

      std::vector<std::array<u32, 4>> table;
      for (u32 l = 0; l < v.blocks; ++l) table.push_back(h.translate(l));
      for (int s = 0; s < 4; ++s) {
        const std::vector<u32> good = good_blocks(stored(c.bad[s]), v.blocks);
        for (u32 l = 0; l < table.size(); ++l) {
          const u32 want_block = (v.pinned0 && l == 0) ? 0 : good[l];
          if (table[l][s] != want_block) {
            ADD_FAILURE() << "socket " << s << " logical " << l << ": expected " << want_block << " actual "
                          << table[l][s];
            break;
          }
        }
      }
    }
  }
}

// With a whole-device image the block counts hold the reserve back.
TEST(PlainSkipVariants, BlockCountsOfAWholeDeviceImage) {
  for (const Variant& v : variants()) {
    SCOPED_TRACE("scheme " + std::to_string(v.id));
    SchemeJob job = job_for(v.id);
    for (const auto& [k, value] : v.features) job.features[k] = value;
    job.image.assign(kPageBytes, 0xA5);  // padded to the whole window
    SchemeHarness h(job);
    ASSERT_EQ(h.start(), 0);
    EXPECT_EQ(h.scheme()->NumBlocksProgGet(), v.blocks);
    EXPECT_EQ(h.scheme()->NumBlocksReadGet(), v.blocks);
  }
}

// Every scheme of the family maps the image onto whole-device skipping and
// raises error 40 (no text) for a block past the device end.
TEST(PlainSkipVariants, TranslationPastTheDeviceEndIsError40) {
  for (const Variant& v : variants()) {
    SCOPED_TRACE("scheme " + std::to_string(v.id));
    SchemeJob job = job_for(v.id, {{{}, run(1000, 10), {}, {}}}, 16);
    for (const auto& [k, value] : v.features) job.features[k] = value;
    if (v.id == 107) job.features["Blocks of Private Area"] = 16;
    SchemeHarness h(job);
    ASSERT_EQ(h.start(), 0);
    const HostError e = error_of([&] { h.translate(1015); });
    EXPECT_EQ(e.code, 40u);
    EXPECT_EQ(e.text, "");
  }
}

}  // namespace
