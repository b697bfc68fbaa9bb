// The fixed allocation arena: a stack of at most 14 blocks in 14,336 bytes.
#include <gtest/gtest.h>

#include <functional>

#include "fake_host.h"
#include "frame/LM_Phapi.h"
#include "frame/lm_alg.h"
#include "ose_sim.h"

using frame_test::FakeHost;

namespace {

constexpr u32 ALIGN = LM_Phapi::ARENA_ALIGN;

// With a host registered, a failed request is raised as a HostError; ArenaWithoutHost below covers
// the null answer. The tests count on an empty arena at their start.
class Arena : public frame_test::FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    LM_Phapi::LMRegisterAPI(&host);
  }

  static u8* get(u32 size) { return static_cast<u8*>(LM_Phapi::AlignedBufGet(size)); }
  // For requests that must fail: expect_error wants the exception, so no pointer comes back.
  static HostError error_of(u32 size) {
    return frame_test::expect_error([=] { LM_Phapi::AlignedBufGet(size); });
  }
};

TEST_F(Arena, FirstBlockStartsTheArenaAndBlocksAreAligned) {
  u8* a = get(3);
  EXPECT_EQ(a, LM_Phapi::PsHeapBuff);
  u8* b = get(0);  // counts as 1
  // Three bytes are rounded up to one whole alignment unit.
  EXPECT_EQ(b - a, static_cast<std::ptrdiff_t>(ALIGN));
  u8* c = get(1);
  EXPECT_EQ(c - b, static_cast<std::ptrdiff_t>(ALIGN)) << "a 0-byte request moves the end by one unit";
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(c) % 4, 0u);
}

// Five bytes do not fit one 4-byte unit and take up two.
TEST_F(Arena, FiveThenOneAreEightBytesApart) {
  u8* a = get(5);
  u8* b = get(1);
  EXPECT_EQ(b - a, 8);
}

TEST_F(Arena, FourteenBlocksFitAndTheFifteenthRaises31) {
  // 14 * 16 = 224 bytes is far below the arena's size, so it is the number of blocks that runs
  // out, not the room.
  for (int i = 0; i < 14; ++i) ASSERT_NE(get(16), nullptr) << "block " << i;
  const HostError e = error_of(16);
  EXPECT_EQ(e.code, 31u);
  EXPECT_EQ(e.line, 136);
  EXPECT_EQ(e.file, "LM_Phapi.cpp");
  EXPECT_EQ(e.text, "too many elements allocated");
  EXPECT_EQ(LM_Phapi::pPSCurPtrNum, 14u);
}

TEST_F(Arena, ARequestEndingExactlyAtTheEndFitsOneBytePastRaises31) {
  u8* first = get(100);
  // Element 1 is the end of the first block and the start of the next. Reading it here takes the
  // rounding into account.
  const u32 used = static_cast<u32>(LM_Phapi::pPsElements[1] - first);
  const u32 rest = LM_Phapi::ARENA_SIZE - used;

  const HostError e = error_of(rest + 1);
  EXPECT_EQ(e.code, 31u);
  EXPECT_EQ(e.line, 153);
  EXPECT_EQ(e.text, "unable to alloc " + std::to_string(rest + 1) + " bytes");
  EXPECT_EQ(LM_Phapi::pPSCurPtrNum, 1u) << "no block given out";

  u8* last = get(rest);
  EXPECT_EQ(last, first + used);
  EXPECT_EQ(LM_Phapi::pPsElements[2], LM_Phapi::PsHeapBuff + LM_Phapi::ARENA_SIZE);
  // Two blocks are live, so the count is no obstacle; the line number 153 shows that the room
  // check refused.
  const HostError full = error_of(1);
  EXPECT_EQ(full.line, 153);
  EXPECT_EQ(full.text, "unable to alloc 1 bytes");
}

TEST_F(Arena, AWholeArenaRequestFitsAndAHugeOneIsRefused) {
  EXPECT_EQ(get(LM_Phapi::ARENA_SIZE), LM_Phapi::PsHeapBuff);
  // Empties the arena, so the next refusal is due to the size alone.
  LM_Phapi::AlignedBufFree(nullptr);
  // Rounding this size up in 32 bits would wrap round to 0, yet it must be refused. The text shows
  // it as a signed number, hence -1.
  const HostError e = error_of(0xFFFFFFFFu);
  EXPECT_EQ(e.line, 153);
  EXPECT_EQ(e.text, "unable to alloc -1 bytes");
}

TEST_F(Arena, FreeGivesBackTheLastBlock) {
  u8* a = get(40);
  u8* b = get(24);
  LM_Phapi::AlignedBufFree(b);
  // The freed block is handed out again at the same address, though the new request is smaller.
  EXPECT_EQ(get(8), b);
  LM_Phapi::AlignedBufFree(nullptr);  // the argument is not looked at
  LM_Phapi::AlignedBufFree(nullptr);
  EXPECT_EQ(get(8), a);
  // Freeing with no live block leaves the arena empty.
  LM_Phapi::AlignedBufFree(nullptr);
  LM_Phapi::AlignedBufFree(nullptr);
  // The free on the empty arena leaves the count at 0 instead of taking it below.
  EXPECT_EQ(LM_Phapi::pPSCurPtrNum, 0u);
  EXPECT_EQ(get(8), LM_Phapi::PsHeapBuff);
}

TEST(ArenaWithoutHost, ErrorsAnswerNullAfterTheDebugText) {
  // Starts with no host and no live blocks; the call at the end drops the 14 blocks taken here.
  lm_alg_static_init();
  ose::sim::debug_clear();
  EXPECT_EQ(LM_Phapi::AlignedBufGet(LM_Phapi::ARENA_SIZE + 1), nullptr);
  EXPECT_EQ(ose::sim::debug_text(), "Error at LM_Phapi.cpp line 153: unable to alloc 14337 bytes\n");
  for (int i = 0; i < 14; ++i) ASSERT_NE(LM_Phapi::AlignedBufGet(1), nullptr);
  ose::sim::debug_clear();
  // One byte would still fit, so this null comes from the block count.
  EXPECT_EQ(LM_Phapi::AlignedBufGet(1), nullptr);
  EXPECT_EQ(ose::sim::debug_text(), "Error at LM_Phapi.cpp line 136: too many elements allocated\n");
  lm_alg_static_init();
}

}  // namespace
