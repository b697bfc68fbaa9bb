// The virtual programmer's hardware: the host and the FPGA meet on the bus.
#include <gtest/gtest.h>

#include "FlashProgAPI.h"
#include "fpga/fpga_map.h"
#include "programmer.h"

namespace {

vprog::ProgrammerConfig two_sockets() {
  vprog::ProgrammerConfig c;
  c.sockets[0] = nand::NandConfig{};  // operator 1 = index 3
  c.sockets[2] = nand::NandConfig{};  // operator 3 = index 1
  c.host.selected_sockets = 0xA;
  c.host.image_blocks = 2;
  return c;
}

TEST(VirtualProgrammer, TheHostsSocketMaskReachesTheFpgaRegister) {
  vprog::VirtualProgrammer hw(two_sockets());
  const u32 ctrl = fpga_map::hwreg(FlashProgAPI::HWREG_SOCKET_CTRL);
  EXPECT_EQ(hw.fpga().peek(ctrl) >> 12 & 0xF, 0xAu) << "bit 12 = index 0";
  EXPECT_EQ(hw.host().MisCompare(3, 0x2, 0x5, 0), 0x8u);
  EXPECT_EQ(hw.fpga().peek(ctrl) >> 12 & 0xF, 0x8u) << "a failed socket is switched off at once";
  EXPECT_NE(hw.device(1), nullptr);
  EXPECT_EQ(hw.device(2), nullptr);
  EXPECT_EQ(hw.fpga().socket(3), hw.device(1)) << "operator socket 1 sits at index 3";
}

TEST(VirtualProgrammer, EarlierContentsArePaddedWithErasedBytes) {
  vprog::ProgrammerConfig c = two_sockets();
  c.contents[2] = std::vector<u8>(3000, 0x12);
  vprog::VirtualProgrammer hw(std::move(c));
  EXPECT_EQ(hw.device(3)->byte_at(0, 0, 0), 0x12);
  EXPECT_EQ(hw.device(3)->byte_at(0, 1, 3000 - 2112 - 1), 0x12);
  EXPECT_EQ(hw.device(3)->byte_at(0, 1, 3000 - 2112), 0xFF);
  EXPECT_EQ(hw.device(1)->byte_at(0, 0, 0), 0xFF);
}

TEST(VirtualProgrammer, ABoardWithoutTheFpgaDecodesNothingThere) {
  vprog::ProgrammerConfig c = two_sockets();
  c.board.fpga_chip_select = -1;
  vprog::VirtualProgrammer hw(std::move(c));
  const u32 ctrl = fpga_map::hwreg(FlashProgAPI::HWREG_SOCKET_CTRL);
  EXPECT_EQ(hw.fpga().peek(ctrl) >> 12 & 0xF, 0u) << "the host's write went nowhere";
}

}  // namespace
