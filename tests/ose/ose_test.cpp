// The simulated RTOS: selectors and queue order, senders, process ends
// (stop, kill, an escaping exception), time-outs, the simulated clock and
// the debug channel.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

#include "board/board.h"
#include "ose.h"
#include "ose_sim.h"

namespace {

class Ose : public ::testing::Test {
 protected:
  void SetUp() override {
    ose::sim::reset();
    simclock::reset();
    // Attaching makes the test thread a process with a queue of its own; without it receive_w_tmo
    // throws. It comes after the reset, which starts the simulation afresh.
    me = ose::sim::attach_current_thread("test");
  }
  void TearDown() override { ose::sim::reset(); }

  // Sending hands the buffer over and clears the caller's pointer; from then on the receiver has
  // to free it.
  static void post(ose::SIGSELECT no, ose::PROCESS to) {
    SIGNAL* s = ose::alloc(8, no, "t.cpp", 1);
    ose::send(&s, to, "t.cpp", 1);
    EXPECT_EQ(s, nullptr) << "the sender loses the buffer";
  }
  // A selector starts with the count of numbers that follow: {2, 9, 7} takes 9 or 7, and {0} takes
  // anything. The answer 0 means a time-out, so tests must not post signal number 0.
  static ose::SIGSELECT take(const std::vector<ose::SIGSELECT>& selector) {
    SIGNAL* s = ose::sim::receive_w_tmo(1000, selector.data());
    if (!s) return 0;
    // The signal number is the first field of the buffer and must be read before the buffer is
    // freed.
    const ose::SIGSELECT no = *reinterpret_cast<ose::SIGSELECT*>(s);
    ose::free_buf(&s, "t.cpp", 1);
    EXPECT_EQ(s, nullptr);
    return no;
  }

  ose::PROCESS me = 0;
};

TEST_F(Ose, SelectorsTakeTheFirstMatchAndLeaveOthersQueuedInOrder) {
  for (ose::SIGSELECT no : {5u, 3u, 7u, 3u, 9u}) post(no, me);
  EXPECT_EQ(ose::sim::queued(me), 5u);
  EXPECT_EQ(take({1, 3}), 3u);
  // The queue is now 5, 7, 3, 9, so 7 comes before the 9 that the selector names first.
  EXPECT_EQ(take({2, 9, 7}), 7u) << "the first queued match, not the first number of the selector";
  EXPECT_EQ(take({1, 3}), 3u);
  EXPECT_EQ(take({0}), 5u);
  EXPECT_EQ(take({0}), 9u);
  // The temporary vector lives until the end of the full expression, so its data stays valid
  // during the call.
  EXPECT_EQ(ose::sim::receive_w_tmo(20, std::vector<ose::SIGSELECT>{0}.data()), nullptr);
}

TEST_F(Ose, ReceiveWaitsForAMatchingSignalAndSenderNamesItsProcess) {
  // Static, because the process body captures nothing and can still name it.
  static ose::PROCESS parent;
  parent = me;
  const ose::PROCESS echo = ose::sim::start_process("echo", [] {
    const ose::SIGSELECT sel[] = {1, 42};
    SIGNAL* s = ose::receive(sel, "echo.cpp", 10);
    const ose::PROCESS from = ose::sender(&s, "echo.cpp", 11);
    ose::free_buf(&s, "echo.cpp", 12);
    // A wrong sender would show up as 44 in the reply.
    SIGNAL* r = ose::alloc(4, from == parent ? 43 : 44, "echo.cpp", 13);
    ose::send(&r, from, "echo.cpp", 14);
  }, 13, 4000);
  post(41, echo);  // stays queued
  post(42, echo);
  SIGNAL* r = ose::sim::receive_w_tmo(2000, std::vector<ose::SIGSELECT>{0}.data());
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(*reinterpret_cast<ose::SIGSELECT*>(r), 43u);
  EXPECT_EQ(ose::sender(&r, "t.cpp", 2), echo);
  ose::free_buf(&r, "t.cpp", 2);
  EXPECT_TRUE(ose::sim::wait_ended(echo, 2000)) << "a body that returns ends its process";
  EXPECT_EQ(ose::sim::last_call_site("alloc").file, "echo.cpp");
  // The alloc calls made by post came earlier, so the last one recorded is the process's own, with
  // the file and line it passed in.
  EXPECT_EQ(ose::sim::last_call_site("alloc").line, 13);
  EXPECT_TRUE(ose::sim::process_errors().empty());
}

TEST_F(Ose, KillUnwindsABlockedReceive) {
  static std::atomic<bool> unwound;
  unwound = false;
  struct Guard {
    // Runs only if the stack of the process is really unwound, on a normal return as well as on a
    // kill.
    ~Guard() { unwound = true; }
  };
  const ose::PROCESS p = ose::sim::start_process("waiter", [] {
    Guard g;
    const ose::SIGSELECT any[] = {0};
    SIGNAL* s = ose::receive(any, "w.cpp", 1);
    ose::free_buf(&s, "w.cpp", 1);
  }, 13, 4000);
  post(99, p);  // the body takes it and returns
  ASSERT_TRUE(ose::sim::wait_ended(p, 2000));
  EXPECT_TRUE(unwound);

  unwound = false;
  const ose::PROCESS q = ose::sim::start_process("waiter", [] {
    Guard g;
    const ose::SIGSELECT sel[] = {1, 1};
    for (;;) ose::receive(sel, "w.cpp", 2);
  }, 13, 4000);
  EXPECT_TRUE(ose::sim::alive(q));
  // The checks that follow do not wait, so kill may return only once the process has ended and its
  // stack is unwound.
  ose::sim::kill(q);
  EXPECT_FALSE(ose::sim::alive(q));
  EXPECT_TRUE(unwound);
  EXPECT_TRUE(ose::sim::process_errors().empty()) << "a kill is not an error";
  post(1, q);  // to a process that is gone: lost, no crash
}

TEST_F(Ose, StopOnItselfEndsTheProcess) {
  static std::atomic<int> after;
  after = 0;
  const ose::PROCESS p = ose::sim::start_process("stopper", [] {
    ose::stop(ose::current_process(), "s.cpp", 77);
    after = 1;
  }, 13, 4000);
  ASSERT_TRUE(ose::sim::wait_ended(p, 2000));
  // A process that stops itself does not come back from the call, so the assignment after it is
  // not reached.
  EXPECT_EQ(after, 0);
  EXPECT_EQ(ose::sim::last_call_site("stop").file, "s.cpp");
  EXPECT_EQ(ose::sim::last_call_site("stop").line, 77);
}

// Not derived from std::exception and so without a what(); the error record has to use a fixed
// text for it.
struct NotStd {
  int code;
};

TEST_F(Ose, AnExceptionEscapingAProcessEndsItAndIsRecorded) {
  // The buffer it holds is reclaimed with the process (LeakSanitizer checks).
  const ose::PROCESS p = ose::sim::start_process("thrower", [] {
    ose::alloc(16, 1, "x.cpp", 1);
    throw std::runtime_error("boom");
  }, 13, 4000);
  const ose::PROCESS q = ose::sim::start_process("other", [] { throw NotStd{37}; }, 13, 4000);
  ASSERT_TRUE(ose::sim::wait_ended(p, 2000));
  ASSERT_TRUE(ose::sim::wait_ended(q, 2000));
  auto errors = ose::sim::process_errors();
  ASSERT_EQ(errors.size(), 2u);
  // The two processes may end in either order, so the records are put in a known one first.
  if (errors[0].pid != p) std::swap(errors[0], errors[1]);
  EXPECT_EQ(errors[0].process, "thrower");
  EXPECT_EQ(errors[0].what, "boom");
  EXPECT_EQ(errors[1].process, "other");
  EXPECT_EQ(errors[1].what, "non-standard exception");
  try {
    // The stored exception keeps its type and value, so it can be caught here as thrown.
    std::rethrow_exception(errors[1].error);
  } catch (const NotStd& e) {
    EXPECT_EQ(e.code, 37);
  }
  // The RTOS goes on.
  post(5, me);
  EXPECT_EQ(take({0}), 5u);
}

TEST_F(Ose, ReceiveOutsideAProcessIsRefused) {
  ose::sim::detach_current_thread();
  EXPECT_THROW(ose::sim::receive_w_tmo(1, std::vector<ose::SIGSELECT>{0}.data()), std::logic_error);
  // Process number 0 stands for a thread that is no process.
  EXPECT_EQ(ose::current_process(), 0u);
}

TEST_F(Ose, DelayAdvancesTheSimulatedClockWhichWrapsAt32Bits) {
  EXPECT_EQ(ose::clock(), 0u);
  ose::delay(5);
  // The delay counts milliseconds, the RTOS clock microseconds and simclock nanoseconds: 5, 5000
  // and 5000000.
  EXPECT_EQ(ose::clock(), 5000u);
  EXPECT_EQ(simclock::now_ns(), 5000000u);
  // The ull suffix keeps the product in 64 bits; it is the last microsecond before the wrap.
  simclock::reset((0xFFFFFFFFull) * 1000);
  EXPECT_EQ(ose::clock(), 0xFFFFFFFFu);
  ose::delay(1);
  // 0xFFFFFFFF + 1000 is 2^32 + 999, of which 32 bits keep 999.
  EXPECT_EQ(ose::clock(), 999u);
}

TEST_F(Ose, DebugChannelCollectsAndEchoes) {
  ose::sim::debug_clear();
  EXPECT_EQ(dbgprintf("a %d %s\n", 1, "b"), 6);
  EXPECT_EQ(ose::sim::debug_text(), "a 1 b\n");
  std::FILE* f = std::tmpfile();
  ose::sim::debug_echo(f);
  dbgprintf("echoed\n");
  // Ends the echo before the file is closed; the channel goes on collecting its own text.
  ose::sim::debug_echo(nullptr);
  dbgprintf("not echoed\n");
  // A stream that was written to must be repositioned before it is read.
  std::rewind(f);
  char buf[32] = {};
  ASSERT_NE(std::fgets(buf, sizeof buf, f), nullptr);
  EXPECT_STREQ(buf, "echoed\n");
  std::fclose(f);
  EXPECT_EQ(ose::sim::debug_text(), "a 1 b\nechoed\nnot echoed\n");
}

}  // namespace
