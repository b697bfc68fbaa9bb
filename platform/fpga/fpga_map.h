// Where the socket FPGA answers on our board. The host hands these addresses
// out (HWRegAddrGet and the other address queries); the module never assumes
// them.
#pragma once

#include <cstdint>

#include "board/board.h"

namespace fpga_map {

// HWRegAddrGet(id) answers FPGA_BASE + HWREG_BLOCK + 4 * id, inside the first
// 64 KiB page and clear of the fixed state-machine offsets (+0x80..+0xBF,
// +0x250) and of the scope register (+0xC).
constexpr std::uint32_t HWREG_BLOCK = 0x400;
constexpr std::uint32_t hwreg(std::uint32_t id) { return board::FPGA_BASE + HWREG_BLOCK + 4 * id; }

constexpr std::uint32_t DEV_BASE = board::FPGA_BASE + 0x600;        // DevBaseAddrGet
constexpr std::uint32_t GANG_DATA = board::FPGA_BASE + 0x604;       // GangSktBaseAddrGet
constexpr std::uint32_t GANG_CMP = board::FPGA_BASE + 0x608;        // GangCmpAddrGet
constexpr std::uint32_t CMP_MASK = board::FPGA_BASE + 0x60C;        // CmpMaskAddrGet
constexpr std::uint32_t SINGLE_DATA = board::FPGA_BASE + 0x610;     // SingleSktBaseAddrGet

}  // namespace fpga_map
