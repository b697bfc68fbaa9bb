// The special bad-block mark arrays of the skip family: codes per spare
// position, built once at the first Initialize, and the settings refused.
#include <gtest/gtest.h>

#include <map>

#include "skip_test_util.h"

using namespace skip_test;

namespace {

// Non-zero codes of an array up to and including its end code 15.
std::map<u32, u16> codes_of(const u16* a, u32 max_entries) {
  std::map<u32, u16> m;
  for (u32 i = 0; i < max_entries; ++i) {
    if (a[i] != 0) m[i] = a[i];
    if (a[i] == 15) break;
  }
  return m;
}

// A 16-bit bus device: 1,024 main and 64 spare words per page.
SchemeJob wide_job(u32 id) {
  SchemeJob job = job_for(id, {}, 4);
  job.params.MainSize = 1024;
  job.params.SpareSize = 64;
  job.params.DataWidth = 16;
  return job;
}

struct MarkCase {
  const char* name;
  SchemeJob job;
  int has_special;
  std::map<u32, u16> codes;
  u32 entries;
};

std::vector<MarkCase> mark_cases() {
  std::vector<MarkCase> c;
  auto with = [](SchemeJob j, std::map<std::string, u32> f) {
    for (auto& [k, v] : f) j.features[k] = v;
    return j;
  };
  c.push_back({"60 8-bit offset 10", with(job_for(60, {}, 4), {{"Bad Block Marker Offset", 10}}), 1,
               {{0, 3}, {5, 3}, {10, 3}, {31, 15}}, 32});
  c.push_back({"60 8-bit offset 3", with(job_for(60, {}, 4), {{"Bad Block Marker Offset", 3}}), 1,
               {{0, 3}, {3, 3}, {5, 3}, {31, 15}}, 32});
  c.push_back({"60 8-bit offset 0", with(job_for(60, {}, 4), {{"Bad Block Marker Offset", 0}}), 1,
               {{0, 3}, {5, 3}, {31, 15}}, 32});
  c.push_back({"60 16-bit mask 0", with(wide_job(60), {{"Bad Block Marker Offset", 7}}), 1,
               {{0, 1}, {5, 1}, {7, 1}, {31, 15}}, 32});
  c.push_back({"60 16-bit mask 1", with(wide_job(60), {{"Bad Block Marker Offset", 7}, {"Bad Block Mark Masks", 1}}),
               1, {{0, 3}, {5, 3}, {7, 3}, {31, 15}}, 32});
  c.push_back({"60 16-bit mask 2 offset 2",
               with(wide_job(60), {{"Bad Block Marker Offset", 2}, {"Bad Block Mark Masks", 2}}), 1,
               {{0, 5}, {2, 5}, {5, 5}, {31, 15}}, 32});
  c.push_back({"84", job_for(84, {}, 8), 1, {{0, 3}, {53, 3}, {54, 15}}, 56});
  c.push_back({"88 8-bit", job_for(88, {}, 4), 0, {{5, 4}, {21, 4}, {37, 4}, {53, 4}, {63, 15}}, 64});
  c.push_back({"88 16-bit", wide_job(88), 0, {{0, 1}, {63, 15}}, 64});
  const std::map<std::string, u32> area = {{"Required good block area: Start block", 0},
                                           {"Required good block area: Number of blocks", 2}};
  c.push_back({"94 8-bit", with(job_for(94, {}, 4), area), 0, {{5, 3}, {63, 15}}, 64});
  c.push_back({"94 16-bit", with(wide_job(94), area), 0, {{0, 1}, {63, 15}}, 64});
  c.push_back({"150", job_for(150, {}, 4), 1, {{5, 3}, {63, 15}}, 64});
  c.push_back({"146 8-bit", job_for(146, {}, 4), 1, {{0, 3}, {1, 3}, {5, 3}, {6, 15}}, 9});
  c.push_back({"146 16-bit", wide_job(146), 1, {{0, 3}, {1, 3}, {5, 3}, {6, 15}}, 9});
  c.push_back({"140 style 3 at 5", with(job_for(140, {}, 4), {{"BBM RB: BB Mark Style", 3}, {"BBM RB: BB Mark Location", 5}}),
               1, {{5, 3}, {6, 15}}, 74});
  return c;
}

TEST(SpecialMarkArrays, CodesPerSparePositionAndBuiltOnce) {
  for (auto& c : mark_cases()) {
    SCOPED_TRACE(c.name);
    SchemeHarness h(c.job);
    ASSERT_EQ(h.start(), 0);
    BadBlockMgr* s = h.scheme();
    EXPECT_EQ(s->HasSpecialBBmark(), c.has_special);
    u16* a = s->GetSpecialBBmark();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(codes_of(a, c.entries), c.codes);
    // The whole array: positions not named are 0 up to the end code.
    const u32 end = c.codes.rbegin()->first;
    for (u32 i = 0; i < end; ++i) {
      if (!c.codes.count(i)) {
        EXPECT_EQ(a[i], 0) << "entry " << i;
      }
    }
    // A second Initialize keeps the first array.
    s->Initialize();
    EXPECT_EQ(s->GetSpecialBBmark(), a);
    EXPECT_EQ(codes_of(a, c.entries), c.codes);
  }
}

// Read-back: entries from the location on are end codes up to the spare size.
TEST(SpecialMarkArrays, ReadBackFillsEndCodesToTheSpareSize) {
  SchemeJob job = job_for(140, {}, 4);
  job.features["BBM RB: BB Mark Style"] = 3;
  job.features["BBM RB: BB Mark Location"] = 5;
  SchemeHarness h(job);
  h.start();
  const u16* a = h.scheme()->GetSpecialBBmark();
  for (u32 i = 0; i < 5; ++i) EXPECT_EQ(a[i], 0) << i;
  EXPECT_EQ(a[5], 3);
  for (u32 i = 6; i <= 64; ++i) EXPECT_EQ(a[i], 15) << i;
  EXPECT_TRUE(logged(h, "BB mark located at #5th of spare area, style is 0x3\n"));
}

std::vector<InitErrorCase> refused_cases() {
  std::vector<InitErrorCase> c;
  auto with = [](SchemeJob j, std::map<std::string, u32> f) {
    for (auto& [k, v] : f) j.features[k] = v;
    return j;
  };
  c.push_back({"60 without offset", job_for(60, {}, 4), "Missing parameter: Bad Block Marker Offset"});
  // Mend: a third mark on the end code or past the array.
  c.push_back({"60 offset 31", with(job_for(60, {}, 4), {{"Bad Block Marker Offset", 31}}),
               "Unexpected setting for Bad Block Marker Offset"});
  c.push_back({"60 offset 1000", with(job_for(60, {}, 4), {{"Bad Block Marker Offset", 1000}}),
               "Unexpected setting for Bad Block Marker Offset"});
  // Mend: a mask that leaves no mark position on a 16-bit bus.
  c.push_back({"60 16-bit mask 3", with(wide_job(60), {{"Bad Block Marker Offset", 7}, {"Bad Block Mark Masks", 3}}),
               "Unexpected setting for Bad Block Mark Masks"});
  c.push_back({"150 16-bit", wide_job(150), "device data width specified niether 16 nor 8!?"});
  c.push_back({"84 16-bit", wide_job(84), "device data width specified niether 16 nor 8!?"});
  // Mend: mark styles outside the compare codes 1-6.
  c.push_back({"140 style 7", with(job_for(140, {}, 4), {{"BBM RB: BB Mark Style", 7}, {"BBM RB: BB Mark Location", 5}}),
               "Unexpected setting for BBM RB: BB Mark Style"});
  c.push_back({"140 no location", with(job_for(140, {}, 4), {{"BBM RB: BB Mark Style", 3}}),
               "'BBM RB: BB Mark Location' missed"});
  c.push_back({"140 location 64", with(job_for(140, {}, 4), {{"BBM RB: BB Mark Style", 3}, {"BBM RB: BB Mark Location", 64}}),
               "'BBM RB: BB Mark Location' has bad value"});
  return c;
}

TEST(SpecialMarkArrays, RefusedSettingsRaise553) {
  expect_init_errors(refused_cases());
}

}  // namespace

namespace {

// Mend: a null answer of the host's allocator raises 553 instead of a write
// through a null pointer.
TEST(HostMemory, NullAllocationRaises553) {
  struct Case {
    u32 id;
    u32 fail_from;
    std::string text;
  };
  for (const Case& c : {Case{150, 1, "No enough memory allocated"}, Case{146, 1, "No enough memory allocated"},
                        Case{84, 1, "No enough memory allocated"}, Case{84, 2, "Allocation of DPS Failed."},
                        Case{53, 1, "No enough memory allocated"}, Case{238, 1, "No enough memory allocated"},
                        Case{247, 1, "No enough memory allocated"}, Case{39, 1, "No enough memory allocated"}}) {
    SchemeJob job = job_for(c.id, {}, 4);
    job.membuf_fail_from = c.fail_from;
    expect_init_errors({{"scheme", job, c.text}});
  }
}

}  // namespace
