// The load module's outer shell: the configuration and signature blocks, the
// module's process and the signal exchange with the host.
#pragma once

#include <array>

#include "FlashProgAPI.h"
#include "lmtypes.h"
#include "ose.h"

class TwAlgorithm;

// Defined by the device description: builds the algorithm object (in the
// arena) and answers its TwAlgorithm view, or null.
TwAlgorithm* AlgoCreate();
// Defined by the device description: the engine's module statics as the
// static initialisers set them (run by lm_alg_static_init). The frame holds
// an empty default for a device file that has none.
void AlgoStaticInit();

// Signal numbers of the exchange with the host.
constexpr ose::SIGSELECT LM_SIG_PROG_API = 3;  // host: services object; module: algorithm object
constexpr ose::SIGSELECT LM_SIG_DESTRUCT = 4;  // host: destroy; module: done

// The signal layouts of the exchange, as the module and its host both use
// them. A word that carries a pointer is pointer-sized here.
struct LmProgApiSignal {
  ose::SIGSELECT sig_no;  // 3
  ProgAPI* prog_api;
};
struct LmAlgorithmSignal {
  ose::SIGSELECT sig_no;  // 3
  TwAlgorithm* algorithm;
};
struct LmDestructSignal {
  ose::SIGSELECT sig_no;  // 4
};

union SIGNAL {
  ose::SIGSELECT sig_no;
  LmProgApiSignal prog_api;
  LmAlgorithmSignal algorithm;
  LmDestructSignal destruct;
};

constexpr u32 LM_CONFIGURATION_SIZE = 4164;
constexpr u32 ALGO_SIGNATURE_SIZE = 1040;

// Load-module configuration block (big-endian words) and signature block,
// each in its own section.
extern const std::array<u8, LM_CONFIGURATION_SIZE> lm_configuration;
extern const std::array<u8, ALGO_SIGNATURE_SIZE> algo_signature;

// Creates the algorithm object, answers signal 3 and destroys the object on
// signal 4. Never returns.
void LmAlgInit();

extern "C" {
// Body of the module's process "lm_alg_main": LmAlgInit, then it stops itself.
void lm_alg_main();
// The module's static initialisers as the load module's start-up runs them
// before it starts lm_alg_main: a fresh facade and arena, then the engine's
// statics (AlgoStaticInit), for each load.
void lm_alg_static_init();
}
