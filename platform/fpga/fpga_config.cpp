/*
 * Sorts a version register value into a generation and answers questions that follow from it, and
 * turns register names into bus addresses for fault records. The has_state_machine test rests on
 * generation_of, and the FpgaModel constructor uses its answer to decide which registers and RAMs
 * exist. The functions keep no changing state, so they can be called in any order.
 */
#include "fpga/fpga_config.h"

#include <cstring>

#include "fpga/fpga_map.h"

namespace fpga {

Generation generation_of(std::uint16_t version) {
  // The range tests must run before the switch: 7 is rejected and 0x0FFF is standard, while from
  // 0x1000 up only exact values count, so 0xF113 becomes Other.
  if (version < 8) return Generation::Rejected;
  if (version <= 0x0FFF) return Generation::Standard;
  switch (version) {
    case 0xF019: return Generation::Nandx16Tsop;
    case 0xF110:
    case 0xF111: return Generation::Accelerated;
    case 0xF116: return Generation::ErrorRecords;
    case 0xF112: return Generation::HyperLane;
    default: return Generation::Other;
  }
}

const char* to_string(Generation g) {
  switch (g) {
    case Generation::Rejected: return "rejected";
    case Generation::Standard: return "standard";
    case Generation::Nandx16Tsop: return "Nandx16 TSOP";
    case Generation::Accelerated: return "accelerated";
    case Generation::ErrorRecords: return "accelerated with error records";
    case Generation::HyperLane: return "Hyper-Lane";
    case Generation::Other: return "other";
  }
  // Reached only by a value outside the enumerators, such as a cast integer. Without a default
  // label a compiler can warn about an enumerator that has no case.
  return "?";
}

bool has_state_machine(std::uint16_t version) {
  const Generation g = generation_of(version);
  return g == Generation::Accelerated || g == Generation::ErrorRecords || g == Generation::HyperLane;
}

std::uint32_t register_address(const std::string& name) {
  struct Named {
    const char* name;
    std::uint32_t addr;
  };
  using namespace fpga_map;
  // Entries hold absolute bus addresses. The SM_ constants are offsets and need FPGA_BASE added,
  // while hwreg() and HL_STREAM_CTRL_REG already include their base: hwreg(4) is FPGA_BASE +
  // 0x410.
  static const Named table[] = {
      {"HWREG_ADDR_0", hwreg(0)},       {"HWREG_ADDR_1", hwreg(1)},
      {"HWREG_ADDR_2", hwreg(2)},       {"HWREG_ADDR_3", hwreg(3)},
      {"HWREG_CTRL", hwreg(4)},         {"HWREG_MODE", hwreg(5)},
      {"HWREG_SOCKET_CTRL", hwreg(6)},  {"HWREG_7", hwreg(7)},
      {"HWREG_PIN_CTRL", hwreg(8)},     {"HWREG_9", hwreg(9)},
      {"HWREG_FPGA_VERSION", hwreg(12)}, {"HWREG_DUT_DATA_1", hwreg(13)},
      {"HWREG_DUT_DATA_2", hwreg(14)},  {"HWREG_DUT_DATA_3", hwreg(15)},
      {"HWREG_DUT_DATA_4", hwreg(16)},  {"HWREG_CLOCK", hwreg(21)},
      {"HWREG_NAND_MODE", hwreg(26)},   {"gang data", GANG_DATA},
      {"gang compare", GANG_CMP},       {"compare mask", CMP_MASK},
      {"single-socket data", SINGLE_DATA},
      {"SM_CTRL_REG", board::FPGA_BASE + SM_CTRL_REG},
      {"SM_COUNT_REG", board::FPGA_BASE + SM_COUNT_REG},
      {"SM_START_ADDR_REG", board::FPGA_BASE + SM_START_ADDR_REG},
      {"SM_COMP_Q_REG", board::FPGA_BASE + SM_COMP_Q_REG},
      {"SM_SWITCH_REG_0", board::FPGA_BASE + SM_SWITCH_REG_0},
      {"SM_SWITCH_REG_1", board::FPGA_BASE + SM_SWITCH_REG_1},
      {"SM_SWITCH_REG_2", board::FPGA_BASE + SM_SWITCH_REG_2},
      {"SM_PIN_ROUTE_REG", board::FPGA_BASE + SM_PIN_ROUTE_REG},
      {"SM_ERRB_REG", board::FPGA_BASE + SM_ERRB_REG},
      {"EXT_PIN_REG", board::FPGA_BASE + EXT_PIN_REG},
      {"SM_BUSYWAIT_REG", board::FPGA_BASE + SM_BUSYWAIT_REG},
      {"SM_BRAM_OFFSET_REG", board::FPGA_BASE + SM_BRAM_OFFSET_REG},
      {"HL_BRAM_ADDR_REG", board::FPGA_BASE + HL_BRAM_ADDR_REG},
      {"HL_STREAM_CTRL_REG", HL_STREAM_CTRL_REG},
  };
  // Names match whole and case-sensitively.
  for (const Named& n : table)
    if (name == n.name) return n.addr;
  return 0;
}

}  // namespace fpga
