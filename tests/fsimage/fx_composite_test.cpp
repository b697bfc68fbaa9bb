// The composite FlashFX schemes' routing through the scheme harness. The
// composite is built here with its real front schemes (108, 115) and, in
// place of the FlashFX scheme, a recording scheme registered under a test
// id: it answers the FlashFX scheme's contract (user blocks, then the two
// block-map blocks, page 0 of which it builds per socket) and notes every
// call the composite routes to it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "FlashProgAPI.h"
#include "VirtualHost.h"
#include "bbm/BBMgr_Skip.h"
#include "bbm/fsimage/FxComposite.h"
#include "common/scheme_harness.h"
#include "frame/LM_Phapi.h"
#include "partition/partition_support.h"

using partition_test::expect_error;
using partition_test::logged;
using scheme_harness::SchemeHarness;
using scheme_harness::SchemeJob;

namespace {

constexpr int kFakeFxId = 0x7E00;

// What the recording scheme saw.
struct FxCalls {
  BadBlockMgr::BB_SCHEME_PARAMS record{};
  std::vector<std::pair<u16, u32>> reported;
  int initialized = 0;
  int constructed = 0;
} g_fx;

// Skip translation over its own range: D - 8 user blocks, then the
// block-map blocks p - 2 and p - 1 on its last two blocks; page 0 of a block-map block per socket: main bytes
// 0x40 + s, spare 0x11.
class RecordingFx : public BBMgr_Skip {
 public:
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
    g_fx.record = *p;
    ++g_fx.constructed;
    return new (ALIGNED_BUF_ARENA) RecordingFx(*p);
  }
  explicit RecordingFx(const BB_SCHEME_PARAMS& p) : BBMgr_Skip(p), kUser(p.DevBlocks - 8) {}
  const u32 kUser;
  void Initialize() override {
    BadBlockMgr::Initialize();
    ++g_fx.initialized;
  }
  u32 NumBlocksProgGet() override { return kUser + 2; }
  int ReportBadBlock(u16 mask, u32 block) override {
    g_fx.reported.push_back({mask, block});
    return BadBlockMgr::ReportBadBlock(mask, block);
  }
  using BBMgr_Skip::BlockNumTranslate;
  void BlockNumTranslate(u32 logical, u32* phys) override {
    if (logical >= kUser) {
      for (int s = 0; s < 4; ++s) phys[s] = m_dev_blocks - 2 + (logical - kUser);
      return;
    }
    BBMgr_Skip::BlockNumTranslate(logical, phys);
  }
  int PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) override {
    if (block < kUser) return BadBlockMgr::PageDataGet(block, page, mode, data, info);
    for (int s = 0; s < 4; ++s) {
      m_page[s].assign(m_page_sz_bytes, 0x11);
      std::memset(m_page[s].data(), 0x40 + s, m_mainarea_sz_bytes);
      data[s] = m_page[s].data();
    }
    mode = DATA_MODE_PER_SOCKET;
    return 0;
  }
  std::vector<u8> m_page[4];
};
namespace fx_reg {
BB_SCHEME_REGISTER(RecordingFx, kFakeFxId, "Recording FlashFX", "fx_composite_test.cpp");
}

// The two composites with the recording scheme for the FlashFX range, and one
// naming an id no scheme registered.
template <int FrontId, int FxId, bool Qmp>
class TestComposite : public FxComposite {
 public:
  static constexpr Variant kVariant = {
      .source_file = "TestComposite.cpp",
      .class_name = "TestComposite",
      .front_id = FrontId,
      .fx_id = FxId,
      .front_missing = "front not contructed",
      .qmp = Qmp,
  };
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return new (ALIGNED_BUF_ARENA) TestComposite(*p); }
  explicit TestComposite(const BB_SCHEME_PARAMS& p) : FxComposite(p, kVariant) {}
};
using MonMix = TestComposite<108, kFakeFxId, false>;
using QmpMix = TestComposite<115, kFakeFxId, true>;
using Unregistered = TestComposite<108, 0x7, false>;
constexpr int kMonMixId = 0x7E01, kQmpMixId = 0x7E02, kUnregisteredId = 0x7E03;
}  // namespace
namespace mon_reg {
BB_SCHEME_REGISTER(MonMix, kMonMixId, "Test Monahans mix", "fx_composite_test.cpp");
}
namespace qmp_reg {
BB_SCHEME_REGISTER(QmpMix, kQmpMixId, "Test QMP mix", "fx_composite_test.cpp");
}
namespace unreg_reg {
BB_SCHEME_REGISTER(Unregistered, kUnregisteredId, "Test unregistered", "fx_composite_test.cpp");
}

namespace {

SchemeJob MonJob() {
  SchemeJob job = partition_test::device_job(kMonMixId, 2);
  job.features["MON: Number of Reserved blocks"] = 16;
  // Socket index 1: a bad block in the FlashFX range; 2: in the front area;
  // 3: at the range's first block and in scheme 108's pool.
  job.bad_blocks = {{{}, {100}, {3}, {6, 1010}}};
  g_fx = {};
  return job;
}

TEST(FxComposite, MonahansMixRoutesBlocksAndTagsTheBlockMapPage) {
  SchemeHarness h(MonJob());
  ASSERT_EQ(h.start(), 0);
  EXPECT_EQ(h.failed_sockets(), 0) << "block 6 is the range's block 0, not the device's";
  // The FlashFX record: D - Mon - Res blocks.
  EXPECT_EQ(g_fx.record.DevBlocks, 1024u - 6 - 16);
  EXPECT_EQ(g_fx.record.ImgBlocks, 1024u - 6 - 16);
  EXPECT_EQ(g_fx.record.DataWidth, 8u);
  EXPECT_EQ(g_fx.initialized, 1);
  // The FlashFX scheme hears of range blocks only, counted from Mon.
  const std::vector<std::pair<u16, u32>> reported = {{0x8, 0}, {0x2, 94}};
  EXPECT_EQ(g_fx.reported, reported);
  EXPECT_TRUE(logged(h, "Bad blocking scheme = Monahans BBM"));
  EXPECT_TRUE(logged(h, "Bad blocking scheme = Recording FlashFX"));
  EXPECT_TRUE(logged(h, "Monahans Managed Area takes #6 blocks(in the front of the chip) and reserved #16 blocks for "
                        "BB(at the end of the chip)\n"));
  // Range blocks: the FlashFX scheme's answer + Mon.
  const auto t100 = h.translate(100);
  EXPECT_EQ(t100[0], 100u);
  EXPECT_EQ(t100[1], 101u);
  EXPECT_EQ(h.translate(6)[3], 7u);
  // Front blocks: scheme 108's answer.
  auto* front = static_cast<FxComposite*>(h.scheme())->m_pFrontBBM;
  u32 want[4];
  front->BlockNumTranslate(3, want);
  const auto t3 = h.translate(3);
  for (int s = 0; s < 4; ++s) EXPECT_EQ(t3[s], want[s]) << s;
  // p = 1,002 - 8 + 2: NumBlocksProgGet = min(p + Mon, D, I); the block-map
  // copies on the range's last two blocks, device blocks 1006 and 1007.
  const u32 p = 1002 - 8 + 2;
  EXPECT_EQ(h.scheme()->NumBlocksProgGet(), p + 6);
  const u32 bmp = p + 6 - 2;
  EXPECT_EQ(h.translate(bmp)[2], 1006u);
  EXPECT_EQ(h.translate(bmp + 1)[0], 1007u);
  // Both block-map blocks joined the program set in one batch, last.
  const auto calls = partition_test::flag_calls(h.vhost());
  ASSERT_GE(calls.size(), 3u);
  const std::vector<std::string> tail(calls.end() - 3, calls.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"P+1000", "P+1001", "A"}));
  // Page 0 of both block-map blocks: the FlashFX page with the tag in spare 0-7.
  for (u32 b : {bmp, bmp + 1}) {
    const auto page = h.page(b, 0);
    EXPECT_EQ(page.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
    for (int s = 0; s < 4; ++s) {
      ASSERT_NE(page.data[s], nullptr);
      EXPECT_EQ(page.data[s][0], 0x40 + s);
      EXPECT_EQ(partition_test::hex_bytes(page.data[s] + 2048, 10), "FF FF 8A 0C 13 0F BB BB 11 11");
    }
    // Page 1 comes from the front scheme: the image's.
    EXPECT_EQ(h.window_offset(h.page(b, 1).data[0]), (u64(b) * 2 + 1) * 2112);
  }
  EXPECT_EQ(h.scheme()->QueryExpOnChipECCState(5), 0);
  EXPECT_EQ(h.scheme()->QueryExpOnChipECCState(6), 0x0F);
  // Blocks in scheme 108's pool have no composite translation.
  expect_error([&] { h.translate(1008); }, 553, "BlockNumTranslate() blk over range!");
  h.destroy();
}

TEST(FxComposite, QmpMixRoutesByTheLastPartitionStart) {
  SchemeJob job = partition_test::device_job(kQmpMixId, 2);
  job.features = partition_test::partition_features({{0, 99, 90}, {100, 1023, 900}}, "QMP", 2, 0);
  job.features["QMP Max Partitions"] = 2;
  job.features["QMP Data Offset"] = 0;
  job.bad_blocks = {{{}, {50}, {100}, {150}}};
  g_fx = {};
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  EXPECT_EQ(h.failed_sockets(), 0);
  EXPECT_EQ(g_fx.record.DevBlocks, 924u);
  EXPECT_EQ(g_fx.record.ImgBlocks, 924u);
  // Blocks from the start to the FlashFX scheme only.
  const std::vector<std::pair<u16, u32>> reported = {{0x4, 0}, {0x8, 50}};
  EXPECT_EQ(g_fx.reported, reported);
  EXPECT_TRUE(logged(h, "m_FXstartBlock= #100 \n"));
  EXPECT_EQ(h.translate(150)[3], 151u);
  EXPECT_EQ(h.translate(100)[2], 101u);
  EXPECT_EQ(h.scheme()->QueryExpOnChipECCState(500), 0);
  h.destroy();
}

TEST(FxComposite, BuiltTwiceInTheArenaGivesItBack) {
  for (int round = 0; round < 2; ++round) {
    SchemeHarness h(MonJob());
    h.construct();
    h.initialize();
    EXPECT_EQ(LM_Phapi::pPSCurPtrNum, 5u);
    h.initialize();  // the same record: the same inner schemes
    EXPECT_EQ(LM_Phapi::pPSCurPtrNum, 5u);
    EXPECT_EQ(g_fx.constructed, 1);
    h.destroy();
    EXPECT_EQ(LM_Phapi::pPSCurPtrNum, 0u);
  }
}

TEST(FxComposite, Errors) {
  {
    SchemeJob job = MonJob();
    job.scheme_id = kUnregisteredId;
    const HostError e = partition_test::initialize_error(job);
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.text, "Unsupported  ID=0x 7");
  }
  {
    SchemeJob job = MonJob();
    job.params.MainSize = 512;
    job.params.SpareSize = 16;
    const HostError e = partition_test::initialize_error(job);
    EXPECT_EQ(e.text, "Only 2048 page devices supportted by this BBM now");
  }
  {
    // Mon + Res beyond the device: refused before any inner scheme is built.
    SchemeJob job = MonJob();
    job.features["MONFX41_MIX: Monahans blocks"] = 1008;
    const HostError e = partition_test::initialize_error(job);
    EXPECT_EQ(e.text, "FlashFX range outside the device or the image.");
    EXPECT_EQ(g_fx.constructed, 0);
  }
  {
    SchemeJob job = partition_test::device_job(kQmpMixId, 2);
    job.features = partition_test::partition_features({{0, 99, 90}, {100, 1023, 900}}, "QMP", 2, 0);
    job.features["QMP Max Partitions"] = 2;
    job.features["QMP Data Offset"] = 924 * 2 * 2112;
    const HostError e = partition_test::initialize_error(job);
    EXPECT_EQ(e.text, "QMP Data Offset beyond the FlashFX user blocks.");
  }
}

}  // namespace

namespace {

// A later Initialize whose FlashFX range changed builds the inner schemes
// again (the old ones go back to the arena).
TEST(FxComposite, ChangedRangeRebuildsTheInnerSchemes) {
  SchemeHarness h(MonJob());
  h.construct();
  h.initialize();
  EXPECT_EQ(g_fx.record.DevBlocks, 1002u);
  const_cast<host::HostConfig&>(h.vhost().config()).features["MONFX41_MIX: Monahans blocks"] = 10;
  h.initialize();
  EXPECT_EQ(g_fx.constructed, 2);
  EXPECT_EQ(g_fx.record.DevBlocks, 1024u - 10 - 16);
  EXPECT_EQ(LM_Phapi::pPSCurPtrNum, 5u);
  h.destroy();
  EXPECT_EQ(LM_Phapi::pPSCurPtrNum, 0u);
}

// 279 with a data offset of 3 blocks: the FlashFX record holds the image
// blocks behind the offset only.
TEST(FxComposite, QmpDataOffsetShrinksTheFlashFxImage) {
  SchemeJob job = partition_test::device_job(kQmpMixId, 2);
  job.features = partition_test::partition_features({{0, 99, 90}, {100, 1023, 900}}, "QMP", 2, 0);
  job.features["QMP Max Partitions"] = 2;
  job.features["QMP Data Offset"] = 3 * 2 * 2112;
  g_fx = {};
  SchemeHarness h(job);
  ASSERT_EQ(h.start(), 0);
  EXPECT_EQ(g_fx.record.ImgBlocks, 1024u - 100 - 3);
  // Image block 103 is the FlashFX scheme's user block 0.
  EXPECT_EQ(h.translate(103)[0], 100u);
  h.destroy();
}

}  // namespace

namespace {

// The registered composites with their real inner schemes (108 or 115, and
// the FlashFX 4.1 scheme 210).
struct RealCase {
  const char* name;
  u32 id;
  u32 start;      // first block of the FlashFX range
  u32 fx_blocks;  // blocks of the FlashFX range
};

SchemeJob RealJob(const RealCase& c) {
  SchemeJob job = partition_test::device_job(c.id, 2);
  if (c.id == 236) {
    job.features["MON: Number of Reserved blocks"] = 16;
  } else {
    job.features = partition_test::partition_features({{0, 99, 90}, {100, 1023, 900}}, "QMP", 2, 0);
    job.features["QMP Max Partitions"] = 2;
    job.features["QMP Data Offset"] = 0;
  }
  // Socket index 1: a bad block in the FlashFX range; 2: in the front; 3:
  // the range's first block.
  job.bad_blocks = {{{}, {c.start + 94}, {3}, {c.start}}};
  return job;
}

TEST(FxComposite, RegisteredCompositesWithTheirInnerSchemes) {
  const RealCase cases[] = {{"236", 236, 6, 1002}, {"279", 279, 100, 924}};
  for (const RealCase& c : cases) {
    SCOPED_TRACE(c.name);
    SchemeHarness h(RealJob(c));
    ASSERT_EQ(h.start(), 0);
    EXPECT_EQ(h.failed_sockets(), 0);
    auto* mix = static_cast<FxComposite*>(h.scheme());
    EXPECT_EQ(mix->m_pFXBBM->m_dev_blocks, c.fx_blocks);
    EXPECT_TRUE(logged(h, "Bad blocking scheme = Datalight FlashFX Pro 4.1"));
    // Range blocks: scheme 210's answer for block - start, + start.
    for (u32 l : {c.start + 94, c.start, c.start + 1}) {
      u32 inner[4];
      mix->m_pFXBBM->BlockNumTranslate(l - c.start, inner);
      const auto t = h.translate(l);
      for (int s = 0; s < 4; ++s) EXPECT_EQ(t[s], inner[s] + c.start) << "block " << l << " socket index " << s;
    }
    EXPECT_NE(h.translate(c.start + 94)[1], c.start + 94) << "replaced on socket index 1";
    // The block-map copies: the range's top blocks on a clean socket, page 0
    // tagged over scheme 210's page.
    const u32 p = mix->m_pFXBBM->NumBlocksProgGet();
    const u32 bmp = p + c.start - 2;
    EXPECT_EQ(h.scheme()->NumBlocksProgGet(), std::min(p + c.start, 1024u));
    if (c.id == 236) {
      EXPECT_EQ(h.translate(bmp)[0], 1006u);
      EXPECT_EQ(h.translate(bmp + 1)[0], 1007u);
    }
    for (u32 b : {bmp, bmp + 1}) {
      BadBlockMgr::DATA_MODE_E mode{};
      uchar* inner[4] = {};
      mix->m_pFXBBM->PageDataGet(b - c.start, 0, mode, inner, h.window());
      std::vector<std::vector<u8>> fx(4);
      for (int s = 0; s < 4; ++s) fx[s].assign(inner[mode == BadBlockMgr::DATA_MODE_SHARED ? 0 : s],
                                               inner[mode == BadBlockMgr::DATA_MODE_SHARED ? 0 : s] + 2112);
      const auto page = h.page(b, 0);
      for (int s = 0; s < 4; ++s) {
        ASSERT_NE(page.data[s], nullptr);
        EXPECT_EQ(partition_test::hex_bytes(page.data[s] + 2048, 8), "FF FF 8A 0C 13 0F BB BB");
        EXPECT_EQ(std::memcmp(page.data[s], fx[s].data(), 2048), 0) << "main area of scheme 210's page";
        EXPECT_EQ(std::memcmp(page.data[s] + 2056, fx[s].data() + 2056, 56), 0) << "spare from byte 8";
      }
    }
    EXPECT_EQ(h.scheme()->QueryExpOnChipECCState(int(c.start)), c.id == 236 ? 0x0F : 0);
    h.destroy();
    EXPECT_EQ(LM_Phapi::pPSCurPtrNum, 0u);
  }
}

}  // namespace
