// The load module: configuration and signature blocks, the module's process
// lm_alg_main and the signal exchange that hands the algorithm object to the
// host and destroys it at the end.
#include "frame/lm_alg.h"

#include <cstddef>
#include <string_view>

#include "frame/LM_Phapi.h"
#include "frame/TwAlgorithm.h"

namespace {

// ---- byte images, composed byte by byte so they are exact on any host

template <std::size_t N>
constexpr void put_be32(std::array<u8, N>& a, std::size_t off, u32 v) {
  a[off] = static_cast<u8>(v >> 24);
  a[off + 1] = static_cast<u8>(v >> 16);
  a[off + 2] = static_cast<u8>(v >> 8);
  a[off + 3] = static_cast<u8>(v);
}

template <std::size_t N>
constexpr void put_text(std::array<u8, N>& a, std::size_t off, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) a[off + i] = static_cast<u8>(text[i]);
}

constexpr u32 LM_CONFIG_MAGIC = 0x2BAD4ADA;
constexpr std::size_t LM_CONFIG_NAME_OFFSET = 36;
constexpr std::size_t LM_CONFIG_TEXT_OFFSET = 68;
constexpr u32 LM_CONFIG_TEXT_AREA = 4096;

constexpr std::string_view LM_CONFIG_TEXT =
    "OSE_LM_IDENTITY=3936410R\n"
    "OSE_LM_STACK_SIZES=64,128,256,512,0x400,0x800,0x1000,0x2000\n"
    "OSE_LM_SIGNAL_SIZES=8,16,32,64,128,0x100,0x400,0x1000\n"
    "OSE_LM_POOL_SIZE=0x8000\n"
    "OSE_LM_SUPERVISOR_MODE=YES\n"
    "OSE_LM_MAIN_NAME=3936410R\n"
    "OSE_LM_MAIN_STACK_SIZE=0x1000\n"
    "OSE_LM_MAIN_PRIORITY=20\n";
static_assert(LM_CONFIG_TEXT.size() == 270);
static_assert(LM_CONFIGURATION_SIZE == LM_CONFIG_TEXT_OFFSET + LM_CONFIG_TEXT_AREA);

constexpr std::array<u8, LM_CONFIGURATION_SIZE> make_lm_configuration() {
  std::array<u8, LM_CONFIGURATION_SIZE> a{};
  put_be32(a, 0, LM_CONFIG_MAGIC);
  put_be32(a, 4, LM_CONFIG_TEXT_AREA);
  put_be32(a, 8, static_cast<u32>(LM_CONFIG_TEXT.size()));
  // Offset 20 holds the block's own address, which the loader writes when it
  // relocates the module; the image carries zero there.
  put_text(a, LM_CONFIG_NAME_OFFSET, "OSE load module");
  put_text(a, LM_CONFIG_TEXT_OFFSET, LM_CONFIG_TEXT);
  return a;
}

constexpr std::size_t SIGNATURE_NAME_FIELD = 40;

#if defined(__clang__)
#define LM_COMPILER "clang " __clang_version__
#elif defined(__GNUC__)
#define LM_COMPILER "gcc " __VERSION__
#else
#define LM_COMPILER "unknown"
#endif

// The signature value comes from the release process; a build carries zeros.
constexpr std::string_view SIGNATURE_TEXT =
    "OS=OSE 4.3.1\n"
    "Compiler=" LM_COMPILER "\n"
    "Builddate=" __DATE__ " " __TIME__ "\n"
    "Encryption=1\n"
    "Signature=00000000000000000000000000000000000000000000";
static_assert(SIGNATURE_NAME_FIELD + SIGNATURE_TEXT.size() < ALGO_SIGNATURE_SIZE);

constexpr std::array<u8, ALGO_SIGNATURE_SIZE> make_algo_signature() {
  std::array<u8, ALGO_SIGNATURE_SIZE> a{};
  put_text(a, 0, "Velmora Corporation Algorithm");
  put_text(a, SIGNATURE_NAME_FIELD, SIGNATURE_TEXT);
  return a;
}

// Every signal service is called in its debug form with this file name.
constexpr const char* SIG_FILE = "file_info_unavailable";
constexpr int SIG_LINE = 0;

}  // namespace

__attribute__((section(".lm_configuration"), used)) constinit const std::array<u8, LM_CONFIGURATION_SIZE>
    lm_configuration = make_lm_configuration();
__attribute__((section(".algo_signature"), used)) constinit const std::array<u8, ALGO_SIGNATURE_SIZE>
    algo_signature = make_algo_signature();

void LmAlgInit() {
  static const ose::SIGSELECT sel_prog_api[] = {1, LM_SIG_PROG_API};
  static const ose::SIGSELECT sel_any[] = {0};

  TwAlgorithm* algo = AlgoCreate();
  if (!algo) {
    dbgprintf("LmAlgInit():  Unable to create algorithm.\n");
  } else {
    SIGNAL* sig = ose::receive(sel_prog_api, SIG_FILE, SIG_LINE);
    if (sig->sig_no == LM_SIG_PROG_API) {
      dbgprintf("LmAlgInit():  Received ptr to ProgAPI\n");
      algo->ProgApiPtrSet(sig->prog_api.prog_api);
      SIGNAL* reply = ose::alloc(sizeof(LmAlgorithmSignal), LM_SIG_PROG_API, SIG_FILE, SIG_LINE);
      reply->algorithm.algorithm = algo;
      ose::send(&reply, ose::sender(&sig, SIG_FILE, SIG_LINE), SIG_FILE, SIG_LINE);
      dbgprintf("LmAlgInit():  Sent ptr to TwAlgorithm.\n");
    } else {
      dbgprintf("LmAlgInit():  Received unknown signal.\n");
    }
    ose::free_buf(&sig, SIG_FILE, SIG_LINE);
  }

  for (;;) {
    SIGNAL* sig = ose::receive(sel_any, SIG_FILE, SIG_LINE);
    if (sig->sig_no == LM_SIG_DESTRUCT) {
      if (algo) {
        TwAlgorithm::AlgorithmDestruct(algo);
        algo = nullptr;
      }
      SIGNAL* reply = ose::alloc(sizeof(LmDestructSignal), LM_SIG_DESTRUCT, SIG_FILE, SIG_LINE);
      ose::send(&reply, ose::sender(&sig, SIG_FILE, SIG_LINE), SIG_FILE, SIG_LINE);
    } else {
      dbgprintf("LmAlgInit(): Received unknown signal\n");
    }
    ose::free_buf(&sig, SIG_FILE, SIG_LINE);
  }
}

extern "C" void lm_alg_main() {
  LmAlgInit();
  ose::stop(ose::current_process(), "frame/lm_alg.cpp", __LINE__);
}

// A device file without statics of its own needs no AlgoStaticInit.
__attribute__((weak)) void AlgoStaticInit() {}

extern "C" void lm_alg_static_init() {
  LM_Phapi::StaticReset();
  AlgoStaticInit();
}
