// Every registered scheme on devices with a few factory bad blocks per socket:
// each block of the program set that a socket gets data for lands inside the
// device, on a block that is good on that socket, and no two of them share a
// physical block.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "bbm/bbm_test_util.h"
#include "common/scheme_harness.h"
#include "common/scheme_table.h"
#include "host/VirtualHost.h"

namespace {

using scheme_harness::SchemeHarness;
using scheme_harness::SchemeJob;
using scheme_table::SchemeRow;

// Ids the registry answers.
std::set<u32> registered_ids() {
  std::set<u32> ids;
  for (int i = 0; i < BadBlockMgr::iNumBBQEntries; ++i) {
    void* id = nullptr;
    if (BadBlockMgr::BBQ_Ptrs[i] && BadBlockMgr::BBQ_Ptrs[i](BadBlockMgr::BB_SUPPORT_QUERY_E(1), &id))
      ids.insert(static_cast<u32>(reinterpret_cast<std::uintptr_t>(id)));
  }
  return ids;
}

TEST(EverySchemeTable, HasOneRowPerRegisteredId) {
  std::set<u32> rows;
  for (const SchemeRow& r : scheme_table::rows()) EXPECT_TRUE(rows.insert(r.id).second) << "id " << r.id << " twice";
  EXPECT_EQ(rows, registered_ids());
  EXPECT_EQ(rows.size(), 139u);
}

SchemeJob job_of(const SchemeRow& r) {
  SchemeJob job;
  job.scheme_id = r.id;
  if (r.device.DevBlocks != 0) job.params = r.device;
  job.features = r.features;
  job.feature_buffers = r.feature_buffers;
  job.bad_blocks = r.bad_blocks;
  if (r.image) job.image = r.image();
  return job;  // without an image: every page of the window carries data
}

class EveryScheme : public ::testing::TestWithParam<SchemeRow> {};

TEST_P(EveryScheme, ProgrammedBlocksLandOnceOnGoodBlocksInsideTheDevice) {
  const SchemeRow& r = GetParam();
  const SchemeJob job = job_of(r);
  SchemeHarness h(job);
  if (!r.last_block_page0.empty()) {
    // The window covers the whole device here; its last block's page 0 starts
    // with the row's bytes.
    const u64 page_bytes = u64(job.params.MainSize + job.params.SpareSize) * job.params.DataWidth / 8;
    const u64 at = u64(job.params.DevBlocks - 1) * job.params.PagesPerBlock * page_bytes;
    std::vector<u8>& window = h.vhost().window_bytes();
    ASSERT_LE(at + r.last_block_page0.size(), window.size()) << "the window ends before the last block";
    std::copy(r.last_block_page0.begin(), r.last_block_page0.end(), window.begin() + static_cast<std::ptrdiff_t>(at));
  }
  for (u32 b : r.unprogrammed) h.host().BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b, false);
  h.host().BlockFlagsApply();
  int result = -1;
  const HostError e = bbm_test::error_of([&] { result = h.start(); });
  ASSERT_EQ(e.code, 0u) << "error " << e.code << " \"" << e.text << "\"";
  ASSERT_EQ(result, 0);
  EXPECT_EQ(h.failed_sockets(), 0) << "sockets failed at power-up";
  const u32 dev = h.scheme()->m_dev_blocks;
  const u32 pages = h.scheme()->m_pages_per_blk;
  const u32 prog = h.scheme()->NumBlocksProgGet();
  std::array<std::vector<int>, 4> owner;
  for (auto& o : owner) o.assign(dev, -1);
  for (u32 l = 0; l < prog; ++l) {
    if (!h.vhost().BlockFlagGet(FlashProgAPI::BLOCK_FLAG_PROGRAM, l)) continue;
    std::array<u32, 4> phys{};
    const HostError te = bbm_test::error_of([&] { phys = h.translate(l); });
    ASSERT_EQ(te.code, 0u) << "logical " << l << ": error " << te.code << " \"" << te.text << "\"";
    // The sockets this block has data for, from its pages in order.
    u8 with_data = 0;
    for (u32 p = 0; p < pages && with_data != 0xF; ++p) {
      scheme_harness::PageData d{};
      const HostError pe = bbm_test::error_of([&] { d = h.page(l, p); });
      ASSERT_EQ(pe.code, 0u) << "block " << l << " page " << p << ": error " << pe.code << " \"" << pe.text << "\"";
      for (int s = 0; s < 4; ++s)
        if (d.mode == BadBlockMgr::DATA_MODE_SHARED ? d.data[0] != nullptr : d.data[s] != nullptr)
          with_data = static_cast<u8>(with_data | 1u << s);
    }
    for (int s = 0; s < 4; ++s) {
      if (!(with_data & (1u << s)) || !(h.enabled_sockets() & (1u << s))) continue;
      const u32 b = phys[s];
      const std::string where = "socket " + std::to_string(4 - s) + ": logical " + std::to_string(l) +
                                " on physical " + std::to_string(b);
      if (b >= dev) {
        ADD_FAILURE() << where << ", past the device end";
        continue;
      }
      const auto& bad = r.bad_blocks[s];
      if (!r.no_bad_block_handling) {
        EXPECT_TRUE(std::find(bad.begin(), bad.end(), b) == bad.end()) << where << ", a factory bad block";
      }
      EXPECT_EQ(owner[s][b], -1) << where << ", which logical " << owner[s][b] << " reached first";
      owner[s][b] = static_cast<int>(l);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Ids, EveryScheme, ::testing::ValuesIn(scheme_table::rows()),
                         [](const auto& info) { return "id" + std::to_string(info.param.id); });

}  // namespace
