// The load module's shell: the configuration and signature blocks and the
// signal exchange with the host, run through the RTOS start-up as the real
// loader runs it.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>

#include "common/host_fixture.h"
#include "fake_host.h"
#include "frame/LM_Phapi.h"
#include "frame/lm_alg.h"
#include "ose_sim.h"

using frame_test::expect_error;
using frame_test::hex;

namespace {

// ---- configuration and signature blocks

TEST(LoadModuleBlocks, ConfigurationBlockBytes) {
  const u8 header[36] = {0x2B, 0xAD, 0x4A, 0xDA,  // magic
                         0x00, 0x00, 0x10, 0x00,  // text area 4,096
                         0x00, 0x00, 0x01, 0x0E,  // text used 270
                         0, 0, 0, 0, 0, 0, 0, 0,  // zero
                         0, 0, 0, 0,              // own address, written by the loader
                         0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const std::string name = "OSE load module";
  const std::string text =
      "OSE_LM_IDENTITY=3936410R\n"
      "OSE_LM_STACK_SIZES=64,128,256,512,0x400,0x800,0x1000,0x2000\n"
      "OSE_LM_SIGNAL_SIZES=8,16,32,64,128,0x100,0x400,0x1000\n"
      "OSE_LM_POOL_SIZE=0x8000\n"
      "OSE_LM_SUPERVISOR_MODE=YES\n"
      "OSE_LM_MAIN_NAME=3936410R\n"
      "OSE_LM_MAIN_STACK_SIZE=0x1000\n"
      "OSE_LM_MAIN_PRIORITY=20\n";
  std::array<u8, 4164> expected{};
  std::copy(std::begin(header), std::end(header), expected.begin());
  std::copy(name.begin(), name.end(), expected.begin() + 36);
  std::copy(text.begin(), text.end(), expected.begin() + 68);

  ASSERT_EQ(lm_configuration.size(), 4164u);
  for (std::size_t i = 0; i < expected.size(); ++i)
    ASSERT_EQ(lm_configuration[i], expected[i]) << "configuration block byte offset " << i << " (" << hex(i) << ")";
}

TEST(LoadModuleBlocks, SignatureBlockLayout) {
  ASSERT_EQ(algo_signature.size(), 1040u);
  const std::string field(reinterpret_cast<const char*>(algo_signature.data()), 40);
  EXPECT_EQ(field, std::string("Velmora Corporation Algorithm") + std::string(11, '\0'));
  const char* text = reinterpret_cast<const char*>(algo_signature.data() + 40);
  const std::string s(text);
  const std::regex form(
      "OS=OSE 4\\.3\\.1\nCompiler=[^\n]+\nBuilddate=[A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}\n"
      "Encryption=1\nSignature=[0-9A-Fa-f]{44}");
  EXPECT_TRUE(std::regex_match(s, form)) << s;
  for (std::size_t i = 40 + s.size(); i < algo_signature.size(); ++i)
    ASSERT_EQ(algo_signature[i], 0) << "signature block byte offset " << i;
}

// ---- the signal exchange

constexpr ose::SIGSELECT ANY[] = {0};

// Waits (wall clock) until the debug channel holds `text`.
bool debug_shows(const std::string& text, int timeout_ms = 3000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < end) {
    if (ose::sim::debug_text().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

class SignalExchange : public ::testing::Test {
 protected:
  void SetUp() override { start(board::Config{}); }
  void start(const board::Config& cfg) {
    start_module(cfg, [] { return ose::sim::load_module(); });
  }
  // The module's process started on an arena that is already full, so that
  // creating the algorithm object fails (no host is registered yet).
  void start_on_full_arena() {
    start_module(board::Config{}, [] {
      lm_alg_static_init();
      for (u32 i = 0; i < LM_Phapi::ARENA_MAX_BLOCKS; ++i) LM_Phapi::AlignedBufGet(1);
      return ose::sim::start_process("lm_alg_main", lm_alg_main, ose::sim::LM_ALG_MAIN_PRIORITY,
                                     ose::sim::LM_ALG_MAIN_STACK);
    });
  }
  template <class Load>
  void start_module(const board::Config& cfg, Load load) {
    ose::sim::reset();
    bench.reset();
    bench = std::make_unique<testsupport::HostBench>(testsupport::small_host_config(), cfg);
    me = ose::sim::attach_current_thread("host");
    created = false;
    module = load();
    // The process has decided once it waits: either for signal 3 or, after a
    // failed creation, in its loop.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (;;) {
      const std::string text = ose::sim::debug_text();
      if (text.find("LmAlgInit():  Unable to create algorithm.\n") != std::string::npos) break;
      if (text.find("TwAlgorithm Constructed\n") != std::string::npos) {
        created = true;
        break;
      }
      ASSERT_LT(std::chrono::steady_clock::now(), end) << "the module's process did not start";
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  void TearDown() override {
    ose::sim::reset();
    bench.reset();
    board::reset(board::Config{});
    lm_alg_static_init();
  }

  void send(ose::SIGSELECT no, ose::PROCESS to) {
    SIGNAL* s = ose::alloc(no == LM_SIG_PROG_API ? sizeof(LmProgApiSignal) : sizeof(LmDestructSignal), no, "test", 1);
    if (no == LM_SIG_PROG_API) s->prog_api.prog_api = &host();
    ose::send(&s, to, "test", 1);
  }
  // With an algorithm object the module first waits for signal 3: hand it
  // the host and take the answer, so the loop is what the test talks to.
  void reach_loop() {
    if (!created) return;
    send(LM_SIG_PROG_API, module);
    SIGNAL* a = answer();
    ASSERT_NE(a, nullptr);
    ose::free_buf(&a, "test", 1);
  }
  // The next answer, or null after a short wait.
  static SIGNAL* answer(int timeout_ms = 2000) { return ose::sim::receive_w_tmo(timeout_ms, ANY); }

  host::VirtualHost& host() { return bench->host(); }

  std::unique_ptr<testsupport::HostBench> bench;
  ose::PROCESS me = 0;
  ose::PROCESS module = 0;
  bool created = false;
};

TEST_F(SignalExchange, FailedCreationAnswersOnlySignal4) {
  start_on_full_arena();
  ASSERT_FALSE(created);
  EXPECT_TRUE(debug_shows("LmAlgInit():  Unable to create algorithm.\n"));
  ose::sim::debug_clear();

  // Signal 3 goes down the path of any other signal: logged, not answered.
  send(LM_SIG_PROG_API, module);
  EXPECT_TRUE(debug_shows("LmAlgInit(): Received unknown signal\n"));
  EXPECT_EQ(answer(100), nullptr);

  for (int round = 0; round < 2; ++round) {
    send(LM_SIG_DESTRUCT, module);
    SIGNAL* a = answer();
    ASSERT_NE(a, nullptr) << "round " << round;
    EXPECT_EQ(a->sig_no, LM_SIG_DESTRUCT);
    EXPECT_EQ(ose::sender(&a, "test", 1), module);
    ose::free_buf(&a, "test", 1);
  }
  EXPECT_TRUE(ose::sim::alive(module));
  EXPECT_TRUE(ose::sim::process_errors().empty());
  EXPECT_EQ(LM_Phapi::m_flashapi_p, nullptr) << "nothing registered";
}

TEST_F(SignalExchange, SignalServicesCarryTheDebugFileName) {
  reach_loop();
  send(LM_SIG_DESTRUCT, module);
  SIGNAL* a = answer();  // receive_w_tmo records no call site
  ASSERT_NE(a, nullptr);
  // After answering, the module frees the signal it received.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (ose::sim::last_call_site("free_buf").file != "file_info_unavailable" && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  for (const char* service : {"receive", "alloc", "sender", "send", "free_buf"}) {
    const auto site = ose::sim::last_call_site(service);
    EXPECT_EQ(site.file, "file_info_unavailable") << service;
    EXPECT_EQ(site.line, 0) << service;
  }
  ose::free_buf(&a, "test", 1);
}

TEST_F(SignalExchange, TheAnswerToSignal4GoesToItsSender) {
  reach_loop();
  ose::PROCESS other = 0;
  ose::SIGSELECT got = 0;
  ose::PROCESS from = 0;
  std::thread t([&] {
    other = ose::sim::attach_current_thread("other host");
    SIGNAL* s = ose::alloc(sizeof(LmDestructSignal), LM_SIG_DESTRUCT, "test", 2);
    ose::send(&s, module, "test", 2);
    SIGNAL* a = ose::sim::receive_w_tmo(2000, ANY);
    if (a) {
      got = a->sig_no;
      from = ose::sender(&a, "test", 2);
      ose::free_buf(&a, "test", 2);
    }
    ose::sim::detach_current_thread();
  });
  t.join();
  EXPECT_EQ(got, LM_SIG_DESTRUCT);
  EXPECT_EQ(from, module);
  EXPECT_EQ(answer(100), nullptr) << "nothing came to the first host";
}

// ---- with the algorithm object the device description builds

TEST_F(SignalExchange, Signal4QueuedBeforeSignal3WaitsForTheAnswerToSignal3) {
  ASSERT_TRUE(created) << "the device description builds its algorithm object";
  send(LM_SIG_DESTRUCT, module);
  send(LM_SIG_PROG_API, module);

  SIGNAL* a = answer();
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a->sig_no, LM_SIG_PROG_API);
  EXPECT_NE(a->algorithm.algorithm, nullptr);
  EXPECT_EQ(ose::sender(&a, "test", 1), module);
  ose::free_buf(&a, "test", 1);
  EXPECT_EQ(LM_Phapi::m_flashapi_p, &host());

  a = answer();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->sig_no, LM_SIG_DESTRUCT);
  ose::free_buf(&a, "test", 1);
  EXPECT_TRUE(debug_shows("LmAlgInit():  Received ptr to ProgAPI\n"));
  EXPECT_TRUE(debug_shows("LmAlgInit():  Sent ptr to TwAlgorithm.\n"));
  EXPECT_EQ(LM_Phapi::pPSCurPtrNum, 0u) << "the object's arena block was given back";

  // A second signal 4 is answered the same way; a second signal 3 is dropped.
  send(LM_SIG_DESTRUCT, module);
  a = answer();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->sig_no, LM_SIG_DESTRUCT);
  ose::free_buf(&a, "test", 1);
  ose::sim::debug_clear();
  send(LM_SIG_PROG_API, module);
  EXPECT_TRUE(debug_shows("LmAlgInit(): Received unknown signal\n"));
  EXPECT_EQ(answer(100), nullptr);
  EXPECT_TRUE(ose::sim::process_errors().empty());
}

TEST_F(SignalExchange, TheAnswerToSignal3GoesToItsSender) {
  ASSERT_TRUE(created) << "the device description builds its algorithm object";
  void* algorithm = nullptr;
  std::thread t([&] {
    ose::sim::attach_current_thread("other host");
    SIGNAL* s = ose::alloc(sizeof(LmProgApiSignal), LM_SIG_PROG_API, "test", 2);
    s->prog_api.prog_api = &host();
    ose::send(&s, module, "test", 2);
    SIGNAL* a = ose::sim::receive_w_tmo(2000, ANY);
    if (a) {
      algorithm = a->algorithm.algorithm;
      ose::free_buf(&a, "test", 2);
    }
    ose::sim::detach_current_thread();
  });
  t.join();
  EXPECT_NE(algorithm, nullptr);
  EXPECT_EQ(answer(100), nullptr);
}

TEST_F(SignalExchange, ARegistrationErrorEndsTheProcessAndIsRecorded) {
  start({-1, 3});
  ASSERT_TRUE(created) << "the device description builds its algorithm object";
  send(LM_SIG_PROG_API, module);
  ASSERT_TRUE(ose::sim::wait_ended(module, 3000));
  EXPECT_EQ(answer(100), nullptr);
  const auto errors = ose::sim::process_errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].process, "lm_alg_main");
  const HostError e =
      expect_error([&] { std::rethrow_exception(errors[0].error); }, 37, "unable to determine Controller Board type");
  EXPECT_EQ(e.line, 240);
  // The host saw the error raised through it.
  ASSERT_EQ(host().errors().size(), 1u);
  EXPECT_EQ(host().errors()[0].code, 37u);
  EXPECT_EQ(host().errors()[0].file, "LM_Phapi.cpp");
}

}  // namespace
