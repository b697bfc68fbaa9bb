// Encode throughput of the spare-area and table codes at the sizes the
// schemes use: bytes per second (SetBytesProcessed) and time per call.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bbm/EccGen.h"
#include "bbm/Monahans_BCH.h"
#include "bbm/bbt/BinaryBch.h"
#include "bbm/bbt/ImxNfcRs.h"

namespace {

// Times each parity routine on repeatable pseudo-random data and reports its throughput. Most
// benchmarks are a lambda handed to run(), which owns the input, the output buffer, the timed loop
// and the byte count. The literal BCH encoder has a loop of its own, since it works on one integer
// per bit. The generic encoders go through generic(), which takes its message size from the
// arguments that scheme_sizes registers.
constexpr std::size_t kPageBytes = 2048 + 64;

// A linear congruential generator started at 1, so each run sees the same bytes. The state stays
// below 2^31, which keeps the product within 64 bits. The first state is 0x41C67EA6, and its bits
// 16 to 23 give the byte 0xC6.
std::vector<u8> buffer(std::size_t n) {
  std::vector<u8> v(n);
  u64 x = 1;
  for (auto& b : v) {
    x = (x * 1103515245u + 12345u) % (u64{1} << 31);
    b = static_cast<u8>(x >> 16);
  }
  return v;
}

// `bytes` only sizes the input and the throughput figure; f itself must encode that many. The
// input is never shorter than a whole page, and f may write at most 64 bytes to its output.
template <typename F>
void run(benchmark::State& state, std::size_t bytes, F f) {
  const std::vector<u8> in = buffer(kPageBytes > bytes ? kPageBytes : bytes);
  u8 out[64];
  for (auto _ : state) {
    f(in.data(), out);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

// ---- Hamming codes, 512-byte sectors.
void BM_EccGen3(benchmark::State& s) { run(s, 512, [](const u8* d, u8*) { EccGen3(d, false); }); }
void BM_make_ecc_512(benchmark::State& s) { run(s, 512, [](const u8* d, u8*) { make_ecc_512(d); }); }
void BM_yaffs_ECCCalculate(benchmark::State& s) {
  // The sector is passed as two 256-byte halves.
  run(s, 512, [](const u8* d, u8* o) { yaffs_ECCCalculate(d, d + 256, o); });
}
void BM_EccGen_IMI6B(benchmark::State& s) {
  run(s, 512, [](const u8* d, u8* o) {
    u16 w[256];
    // The routine takes 16-bit words, so the bytes are copied into an aligned array first; the
    // copy is part of the measured time.
    std::memcpy(w, d, 512);
    EccGen_IMI6B(w, o);
  });
}
void BM_ECC_Monahans_6BYTE(benchmark::State& s) { run(s, 512, [](const u8* d, u8* o) { ECC_Monahans_6BYTE(d, o, 1); }); }
void BM_make_ecc_512byte(benchmark::State& s) {
  // The result is a return value, so it is stored through o to keep the call from being optimized
  // away.
  run(s, 512, [](const u8* d, u8* o) { benchmark::DoNotOptimize(*o = static_cast<u8>(make_ecc_512byte(d))); });
}
// A whole page: four sectors.
void BM_EccGen3_page(benchmark::State& s) {
  run(s, 2048, [](const u8* d, u8*) {
    for (int k = 0; k < 4; ++k) EccGen3(d + 512 * k, false);
  });
}

// ---- BCH over GF(2^15): 2,080-byte boot page, table division and the
// codec's literal one-integer-per-coefficient division for comparison.
void BM_CalBootRomEcc(benchmark::State& s) { run(s, 2080, [](const u8* d, u8* o) { CalBootRomEcc(d, o); }); }
void BM_BCH_literal_encode(benchmark::State& s) {
  // Static, so the codec is built once and outside the timed loop.
  static const BCH codec;
  const std::vector<u8> in = buffer(2080);
  std::vector<int> msg(BCH::CODE_BITS), rem(BCH::NUM_ROOTS);
  for (auto _ : s) {
    for (int j = 0; j < 2080; ++j) {
      // Bit k of byte j goes to index 16879 - 8j - k: byte 0 fills 16879 down to 16872, and byte
      // 2079 ends at 240. This loop leaves the indexes below 240 alone. The unpacking is timed
      // with the division.
      for (int k = 0; k < 8; ++k) msg[16879 - 8 * j - k] = (in[j] >> k) & 1;
    }
    codec.encode(msg.data(), rem.data());
    benchmark::DoNotOptimize(rem.data());
  }
  s.SetBytesProcessed(static_cast<int64_t>(s.iterations()) * 2080);
}

// ---- i.MX NFC Reed-Solomon: one 528-byte chunk, and a whole page.
void BM_ImxNfcRs_chunk(benchmark::State& s) { run(s, 528, [](const u8* d, u8* o) { ImxNfcRsParity(d, 0, o); }); }
void BM_ImxNfcRs_page(benchmark::State& s) {
  run(s, kPageBytes, [](const u8* d, u8* o) {
    // Four chunks of 528 bytes cover the 2,112-byte page. The chunk is chosen by the offset
    // argument, not by moving d, and the parities are placed 9 bytes apart.
    for (u32 k = 0; k < 4; ++k) ImxNfcRsParity(d, 528 * k, o + 9 * k);
  });
}

// ---- binary BCH: the target routines at their sizes.
void BM_L5000_512(benchmark::State& s) { run(s, 512, [](const u8* d, u8* o) { bch_l5000_parity(o, d, 512); }); }
void BM_BCH_4bits_m13_512(benchmark::State& s) { run(s, 512, [](const u8* d, u8* o) { BCH_4bits_m13(d, o, 512, 8); }); }
void BM_BTSS_512(benchmark::State& s) {
  // The lambda zeroes the parameters and builds the encoder once, on the first call and before
  // run() starts timing; afterwards the object is only read.
  static const codeparams cp = [] {
    codeparams c{};
    build_bch_encoder(&c);
    return c;
  }();
  run(s, 512, [](const u8* d, u8* o) { bch_compute_checks(&cp, d, o); });
}
void BM_iMX28_522(benchmark::State& s) { run(s, 522, [](const u8* d, u8* o) { bch_m13_t8_lsb().Parity(d, 522, o); }); }
void BM_iMX51_520(benchmark::State& s) { run(s, 520, [](const u8* d, u8* o) { bch_imx51_8byte(d, o); }); }
void BM_ICERA_528(benchmark::State& s) { run(s, 528, [](const u8* d, u8* o) { bch_icera_parity_bytes(d, 528, o); }); }
void BM_ICERA_520(benchmark::State& s) { run(s, 520, [](const u8* d, u8* o) { bch_icera_parity_bytes(d, 520, o); }); }
void BM_HUMAX_521(benchmark::State& s) { run(s, 521, [](const u8* d, u8* o) { bch_m14_t4().Parity(d, 521, o); }); }

// ---- the generic encoder by register width over every scheme size
// (515 and 524 are message-plus-metadata sectors; 2,112 a whole page).
void generic(benchmark::State& s, const BinaryBch& code) {
  // Needs a registered argument, so a benchmark that uses generic() must also be given sizes with
  // Apply.
  const auto n = static_cast<std::size_t>(s.range(0));
  run(s, n, [&](const u8* d, u8* o) { code.Parity(d, n, o); });
}
void BM_generic_r52_msb(benchmark::State& s) { generic(s, bch_m13_t4()); }
void BM_generic_r56_msb(benchmark::State& s) { generic(s, bch_m14_t4()); }
void BM_generic_r104_msb(benchmark::State& s) { generic(s, bch_m13_t8()); }
void BM_generic_r104_lsb(benchmark::State& s) { generic(s, bch_m13_t8_lsb()); }
void BM_generic_r52_lsb(benchmark::State& s) { generic(s, bch_m13_t4_25af_lsb()); }

void scheme_sizes(benchmark::internal::Benchmark* b) {
  // Each Arg makes a separate run with its own result line. The largest size equals kPageBytes.
  for (int n : {512, 515, 520, 521, 522, 524, 528, 2080, 2112}) b->Arg(n);
}

}  // namespace

BENCHMARK(BM_EccGen3);
BENCHMARK(BM_make_ecc_512);
BENCHMARK(BM_yaffs_ECCCalculate);
BENCHMARK(BM_EccGen_IMI6B);
BENCHMARK(BM_ECC_Monahans_6BYTE);
BENCHMARK(BM_make_ecc_512byte);
BENCHMARK(BM_EccGen3_page);
BENCHMARK(BM_CalBootRomEcc);
BENCHMARK(BM_BCH_literal_encode);
BENCHMARK(BM_ImxNfcRs_chunk);
BENCHMARK(BM_ImxNfcRs_page);
BENCHMARK(BM_L5000_512);
BENCHMARK(BM_BCH_4bits_m13_512);
BENCHMARK(BM_BTSS_512);
BENCHMARK(BM_iMX28_522);
BENCHMARK(BM_iMX51_520);
BENCHMARK(BM_ICERA_528);
BENCHMARK(BM_ICERA_520);
BENCHMARK(BM_HUMAX_521);
BENCHMARK(BM_generic_r52_msb)->Apply(scheme_sizes);
BENCHMARK(BM_generic_r56_msb)->Apply(scheme_sizes);
BENCHMARK(BM_generic_r104_msb)->Apply(scheme_sizes);
BENCHMARK(BM_generic_r104_lsb)->Apply(scheme_sizes);
BENCHMARK(BM_generic_r52_lsb)->Apply(scheme_sizes);

BENCHMARK_MAIN();
