// The host's side of the signal exchange against module processes that
// misbehave: one that built no algorithm object, one that never answers, one
// whose registration raises an error. The host reports each and never hangs.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "FlashProgAPI.h"
#include "ose_sim.h"
#include "runner.h"

namespace {

// The tests' own view of a signal: word 0 the number (the module declares
// the real layouts).
struct Word0 {
  ose::SIGSELECT sig_no;
};

// Answers signal 4 like a module whose creation failed; drops the rest.
void no_algorithm_module() {
  dbgprintf("LmAlgInit():  Unable to create algorithm.\n");
  const ose::SIGSELECT any[] = {0};
  for (;;) {
    SIGNAL* s = ose::receive(any, "test", 0);
    const bool destroy = reinterpret_cast<Word0*>(s)->sig_no == 4;
    ose::PROCESS from = ose::sender(&s, "test", 0);
    ose::free_buf(&s, "test", 0);
    if (destroy) {
      SIGNAL* done = ose::alloc(4, 4, "test", 0);
      ose::send(&done, from, "test", 0);
    }
  }
}

// Takes every signal and answers none.
void silent_module() {
  const ose::SIGSELECT any[] = {0};
  for (;;) {
    SIGNAL* s = ose::receive(any, "test", 0);
    ose::free_buf(&s, "test", 0);
  }
}

// Raises the board-type error while registering the host services object.
void failing_registration_module() {
  const ose::SIGSELECT three[] = {1, 3};
  SIGNAL* s = ose::receive(three, "test", 0);
  ose::free_buf(&s, "test", 0);
  throw HostError{37, 240, "frame/LM_Phapi.cpp", "unable to determine Controller Board type"};
}

class Exchange : public testing::Test {
 protected:
  void SetUp() override {
    ose::sim::reset();
    ose::sim::debug_clear();
    ose::sim::attach_current_thread("host");
  }
  void TearDown() override {
    ose::sim::detach_current_thread();
    ose::sim::reset();
  }
  std::size_t seen = 0;
};

TEST_F(Exchange, AModuleWithoutAlgorithmObjectIsReportedWithoutWaitingOut) {
  const ose::PROCESS m = ose::sim::start_process("lm_alg_main", no_algorithm_module, 13, 4000);
  const auto t0 = std::chrono::steady_clock::now();
  const vprog::Exchange x = vprog::exchange(m, 3, nullptr, 60000, seen);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10)) << "no wait for the time-out";
  EXPECT_EQ(x.answer, nullptr);
  ASSERT_TRUE(x.failure.has_value());
  EXPECT_EQ(x.failure->name, "Signal3");
  EXPECT_EQ(x.failure->error->code, 0u);
  EXPECT_EQ(x.failure->error->text, "no answer to signal 3: the module created no algorithm object");
  // Signal 4 is still answered, so the job ends cleanly.
  const vprog::Exchange y = vprog::exchange(m, 4, nullptr, 5000, seen);
  EXPECT_FALSE(y.failure.has_value());
  EXPECT_TRUE(y.module_errors.empty());
}

TEST_F(Exchange, ASilentModuleTimesOut) {
  const ose::PROCESS m = ose::sim::start_process("lm_alg_main", silent_module, 13, 4000);
  const vprog::Exchange x = vprog::exchange(m, 4, nullptr, 100, seen);
  ASSERT_TRUE(x.failure.has_value());
  EXPECT_EQ(x.failure->name, "Signal4");
  EXPECT_EQ(x.failure->error->text, "no answer to signal 4: no answer within 100 ms");
  ose::sim::kill(m);
}

TEST_F(Exchange, AnErrorEscapingTheModuleProcessIsTheReportedError) {
  const ose::PROCESS m = ose::sim::start_process("lm_alg_main", failing_registration_module, 13, 4000);
  const vprog::Exchange x = vprog::exchange(m, 3, nullptr, 60000, seen);
  ASSERT_TRUE(x.failure.has_value());
  EXPECT_EQ(x.failure->error->code, 37u);
  EXPECT_EQ(x.failure->error->line, 240);
  EXPECT_EQ(x.failure->error->text, "unable to determine Controller Board type");
  ASSERT_EQ(x.module_errors.size(), 2u);
  EXPECT_NE(x.module_errors[0].find("ended by error 37"), std::string::npos) << x.module_errors[0];
  EXPECT_EQ(x.module_errors[1], "no answer to signal 3: its process has ended");
  EXPECT_FALSE(ose::sim::alive(m));
}

}  // namespace
