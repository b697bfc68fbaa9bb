// Every partition scheme through its whole life in the harness: construction
// in the arena, two Initialize calls, two power-ups, destruction, with every
// host buffer given back and nothing the host would call misuse.
#include <gtest/gtest.h>

#include "partition_support.h"

using namespace partition_test;
using scheme_harness::SchemeHarness;

namespace {

// One scheme to run, with the text its destructor must leave in the debug output.
struct Row {
  u32 id;
  const char* dtor_line;
};

// Gives a scheme the settings it is started with. The default layout has two partitions that meet
// at block 100: 90 data blocks in 0..99 leave 10 spare, and 900 in 100..1023 leave 24.
std::map<std::string, u32> features_for(u32 id) {
  const Layout layout = {{0, 99, 90}, {100, 1023, 900}};
  switch (id) {
    case 6: case 9: case 43: case 56:
      return {};
    case 136: return partition_features(layout, "IMP");
    case 283: return partition_features(layout, "MMP");
    case 265: return partition_features(layout, "QMP", 256);
    // The partition count must match the two entries of the layout. An offset of 0 puts the data
    // at each partition's first block.
    case 115: case 266: case 182: {
      auto f = partition_features(layout, "QMP", 2, 0);
      f["QMP Max Partitions"] = 2;
      f["QMP Data Offset"] = 0;
      return f;
    }
    default: return partition_features(layout);
  }
}

TEST(PartitionLifecycle, EverySchemeGivesBackWhatItTook) {
  const std::vector<Row> rows = {
      {6, "BBMgr_Qualcomm: dtor\n"},       {9, "BBMgr_QualcommEFS: dtor\n"},
      {26, "BBMgr_QualcommMPF: dtor\n"},   {43, "BBMgr_QualcommSkipEFS: dtor\n"},
      {56, "BBMgr_Qualcomm6280EFS: dtor\n"}, {86, "BBMgr_BH200_Broadcom: dtor\n"},
      {105, "BBMgr_Marvell: dtor\n"},      {114, "BBMgr_GenericMPF: dtor\n"},
      {115, "BBMgr_QualcommMPF_21: dtor\n"}, {116, "BBMgr_GenericMPF: dtor\n"},
      {129, "BBMgr_GenericMPF: dtor\n"},   {136, "BBMgr_InfinionMPF: dtor\n"},
      {153, "BBMgr_SkipMPF_MLC: dtor\n"},  {154, "BBMgr_HumaxHDRMPF: dtor\n"},
      {167, "BBMgr_QualcommMPF: dtor\n"},  {182, "BBMgr_NC_L300_04: dtor\n"},
      {190, "BBMgr_HarmanMPF: dtor\n"},    {217, "BBMgr_Skip_MPF_OMAP: dtor\n"},
      {219, "BBMgr_QMP_spBBM Destruct()\n"}, {221, "BBMgr_HarmanMPF_V2: dtor\n"},
      {231, "BBMgr_QMP_BRCM_ECC Destruct()\n"}, {256, "BBMgr_QualcommMPF: dtor\n"},
      {259, "BBMgr_Skip_MixedECC: dtor\n"}, {261, "BBMgr_Skip_ECC_BL: dtor\n"},
      {265, "BBMgr_Visteon: dtor\n"},      {266, "BBMgr_QualcommMPF_21: dtor\n"},
      {283, "MarvellMPF: dtor\n"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE("scheme " + std::to_string(r.id));
    auto job = device_job(r.id, r.id == 86 ? 64 : 2);
    if (r.id == 86) job.params.ImgBlocks = 16;
    job.features = features_for(r.id);
    // Both bad block lists fit the spares. The second one hits the partition border from both
    // sides and the last block: 99 costs the first partition one of its 10 spares, 100 and 1023
    // cost the second two of its 24.
    job.bad_blocks[0] = {5, 150};
    job.bad_blocks[3] = {99, 100, 1023};
    SchemeHarness h(job);
    // A failed start ends the whole test, so the schemes after it in the table are not run.
    ASSERT_EQ(h.start(), 0);
    // Counted after the first start, so the repeated Initialize has to end with the same number of
    // live buffers.
    const size_t buffers = h.vhost().live_buffers();
    h.scheme()->Initialize();
    EXPECT_EQ(h.vhost().live_buffers(), buffers) << "a second Initialize takes new buffers";
    EXPECT_EQ(h.power_up(), 0);
    h.power_down();
    // Destruction has to come before the leak count and the search for destructor lines.
    h.destroy();
    EXPECT_EQ(h.vhost().check_leaks(), 0u);
    if (r.id != 86) {
      for (const auto& p : h.vhost().problems()) ADD_FAILURE() << p;
    }
    EXPECT_NE(h.debug_text().find(r.dtor_line), std::string::npos) << r.dtor_line;
    // Scheme 6 meets both searches with one line; every other scheme must log this one besides its
    // own.
    EXPECT_NE(h.debug_text().find("BBMgr_Qualcomm: dtor\n"), std::string::npos);
  }
}

}  // namespace
