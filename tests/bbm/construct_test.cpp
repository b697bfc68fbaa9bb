// Every scheme of the whole-device skip family registers with its display name
// and source file, and constructs in the arena behind the engine and bus objects.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "host/VirtualHost.h"
#include "skip_test_util.h"

using namespace skip_test;

namespace {

struct Row {
  u32 id;
  const char* name;
  const char* file;
};

constexpr Row kFamily[] = {
    {21, "1000 Logical Block Skip", "BBMgr_1000_Logical_Block_Skip.cpp"},
    {23, "Thales Navigation Skip", "BBMgr_Thales_Nav_Skip.cpp"},
    {39, "Skip PalmOne", "BBMgr_Skip_PalmOne.cpp"},
    {53, "Techsonic Mode4 style", "BBMgr_MODE4.cpp"},
    {54, "1000 Logical Block Skip 2.0", "BBMgr_2_1000_LogBlock_Skip.cpp"},
    {60, "Skip with Specail Bad Block Mark", "BBMgr_Skip_BBMark.cpp"},
    {72, "Techsonic Mode5 style", "BBMgr_MODE5.cpp"},
    {84, "Skip with DPS", "BBMgr_Skip_DPS.cpp"},
    {88, "Skip_Inventec", "BBMgr_Skip_Inventec.cpp"},
    {94, "Skip with Required Good Blocks", "BBMgr_Skip_RGB.cpp"},
    {98, "Skip Bad Blocks for MLC", "BBMgr_Skip_MLC.cpp"},
    {107, "Skip Bad Blocks within PrivateArea", "BBMgr_Skip_PRA.cpp"},
    {138, "Skip bad blocks MLC2", "BBMgr_Skip_MLC2.cpp"},
    {139, "Skip bad blocks MLC3", "BBMgr_Skip_MLC3.cpp"},
    {140, "BBM_ReadBack", "BBMgr_ReadBack.cpp"},
    {146, "EMP File System for SDKR2A", "BBMgr_EMP_SDKR2A.cpp"},
    {150, "Magellan Navigation large blocks", "BBMgr_Magellan_Nav_Skip.cpp"},
    {176, "Skip bad blocks MLC4", "BBMgr_Skip_MLC4.cpp"},
    {181, "Skip with Atmel BBM Largepage", "BBMgr_Skip_AtmelLargepage.cpp"},
    {186, "Skip bad blocks MLC5", "BBMgr_Skip_MLC5.cpp"},
    {192, "Skip With Monahans ECC", "BBMgr_Skip_Monahans_ECC.cpp"},
    {209, "Block 0 Only", "BBMgr_Block0OnlyType.cpp"},
    {228, "SKIP OMAP4FX7500", "BBMgr_SKIP_OMAP4FX7500.cpp"},
    {238, "MTK Android Nand Writer 6516", "BBMgr_MTK6516.cpp"},
    {242, "Skip With ReedSolomonECC", "BBMgr_Skip_With_ReedSolomonECC.cpp"},
    {247, "Skip BBT", "BBMgr_Skip_BBT.cpp"},
    {251, "Skip BCH24-EC", "BBMgr_Skip_BCH24EC.cpp"},
    {254, "Skip with Check image ECC", "BBMgr_Skip_with_Check_image_ECC.cpp"},
    {278, "Skip With 3 ByteECC", "BBMgr_Skip_3ByteECC.cpp"},
};

const char* answer_text(BadBlockMgr::BB_QUERY_FN q, BadBlockMgr::BB_SUPPORT_QUERY_E what) {
  void* out = nullptr;
  return q(what, &out) ? static_cast<const char*>(out) : nullptr;
}

TEST(SkipFamilyRegistry, EachIdRegistersWithItsNameAndFile) {
  for (const Row& r : kFamily) {
    BadBlockMgr::BB_QUERY_FN q = nullptr;
    ASSERT_EQ(BadBlockMgr::GetBBSchemeCallBack(static_cast<int>(r.id), &q), 1) << "id " << r.id;
    EXPECT_STREQ(answer_text(q, BadBlockMgr::BB_QUERY_NAME), r.name) << "id " << r.id;
    EXPECT_STREQ(answer_text(q, BadBlockMgr::BB_QUERY_FILE), r.file) << "id " << r.id;
  }
}

TEST(SkipFamilyRegistry, EachSchemeConstructsInTheArenaAndAnnouncesItsName) {
  for (const Row& r : kFamily) {
    SchemeJob job = job_for(r.id, {}, 16);
    job.features["Blocks of Private Area"] = 33;         // 107
    job.features["Bad Block Marker Offset"] = 10;        // 60
    job.features["Required good block area: Start block"] = 0;  // 94
    job.features["Required good block area: Number of blocks"] = 0;
    SchemeHarness h(job);
    ASSERT_NO_THROW(h.construct()) << "id " << r.id;
    EXPECT_TRUE(logged(h, std::string("Bad blocking scheme = ") + r.name)) << "id " << r.id;
    ASSERT_NO_THROW(h.initialize()) << "id " << r.id;
    EXPECT_NO_THROW(h.destroy()) << "id " << r.id;
  }
}

// 181 and 278 are scheme 1's constructor under further ids.
TEST(SkipFamilyRegistry, FurtherIdsOfSchemeOneBuildSchemeOne) {
  BadBlockMgr::BB_QUERY_FN one = nullptr;
  ASSERT_EQ(BadBlockMgr::GetBBSchemeCallBack(1, &one), 1);
  void* ctor1 = nullptr;
  one(BadBlockMgr::BB_QUERY_CTOR, &ctor1);
  for (u32 id : {181u, 278u}) {
    BadBlockMgr::BB_QUERY_FN q = nullptr;
    ASSERT_EQ(BadBlockMgr::GetBBSchemeCallBack(static_cast<int>(id), &q), 1);
    void* ctor = nullptr;
    ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_CTOR, &ctor));
    EXPECT_EQ(ctor, ctor1) << "id " << id;
  }
}

}  // namespace

namespace {

// Each destructor's trace, in order down to the base class: a scheme derived
// from scheme 1 also shows scheme 1's line.
TEST(SkipFamilyRegistry, DestructorTraces) {
  const std::string skip = "BBMgr_Skip: dtor\nBadBlockMgr: dtor\n";
  const std::string base = "BadBlockMgr: dtor\n";
  const std::map<u32, std::string> traces = {
      {21, "BBMgr_1000_Logical_Block_Skip: dtor\n" + base},
      {23, "BBMgr_Thales_Nav_Skip: dtor\n" + base},
      {39, "BBMgr_Skip_PalmOne: dtor\n" + base},
      {53, "BBMgr_MODE4: dtor\n" + skip},
      {54, "BBMgr_2_1000_LogBlock_Skip: dtor\n" + base},
      {60, "BBMgr_Skip_BBMark: dtor\n" + base},
      {72, "BBMgr_MODE5: dtor\n" + skip},
      {84, "BBMgr_Skip_DPS: dtor\n" + base},
      {88, "BBMgr_Skip_Inventec: dtor\n" + base},
      {94, "BBMgr_Skip_RGB: dtor\n" + base},
      {98, "BBMgr_Skip_MLC: dtor\n" + base},
      {107, "BBMgr_Skip_PRA: dtor\n" + base},
      {138, "BBMgr_Skip_MLC2: dtor\n" + base},
      {139, "BBMgr_Skip_MLC3: dtor\n" + base},
      {140, "BBMgr_ReadBack: dtor\n" + base},
      {146, "BBMgr_EMP_SDKR2A:\tdtor\n" + base},
      {150, "BBMgr_Magellan_Nav_Skip: dtor\n" + base},
      {176, "BBMgr_Skip_MLC4: dtor\n" + base},
      {181, skip},
      {186, "BBMgr_Skip_MLC5: dtor\n" + base},
      {192, "BBMgr_Skip_Monahans_ECC: dtor\n" + base},
      {209, "BBMgr_Block0OnlyType: dtor\n" + skip},
      {228, "BBMgr_SKIP_OMAP4FX7500: dtor\n" + skip},
      {238, "BBMgr_MTK6516: dtor\n" + skip},
      {242, "BBMgr_Skip_With_ReedSolomonECC: dtor\n" + skip},
      {247, "BBMgr_Skip_BBT: dtor\n" + skip},
      {251, "BBMgr_Skip_BCH24EC: dtor\n" + skip},
      {254, "BBMgr_Skip_with_Check_image_ECC: dtor\n" + skip},
      {278, skip},
  };
  for (const auto& [id, trace] : traces) {
    SchemeJob job = job_for(id, {}, 4);
    job.features["Blocks of Private Area"] = 2;
    job.features["Bad Block Marker Offset"] = 10;
    job.features["Required good block area: Start block"] = 0;
    job.features["Required good block area: Number of blocks"] = 0;
    SchemeHarness h(job);
    h.start();
    h.debug_clear();
    h.destroy();
    EXPECT_EQ(h.debug_text(), trace) << "scheme " << id;
    // Every buffer the scheme took from the host went back.
    EXPECT_EQ(h.vhost().check_leaks(), 0u) << "scheme " << id;
  }
}

}  // namespace
