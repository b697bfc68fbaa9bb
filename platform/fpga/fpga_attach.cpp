// Wiring of the FPGA model into the simulated board.
#include "fpga/fpga_map.h"
#include "fpga/fpga_model.h"

namespace fpga {

FpgaModel::Clock board_clock() {
  return FpgaModel::Clock(&simclock::now_ns);
}

void attach_to_board(FpgaModel& model) {
  board::map(board::FPGA_BASE, board::FPGA_SIZE, &model);
  board::map(board::HL_BASE, fpga_map::HL_WINDOW_SIZE, &model);
}

}  // namespace fpga
