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

// Scope register of the facade: the 64 KiB page of the socket control
// register plus 0xC.
constexpr std::uint32_t SCOPE_REG = board::FPGA_BASE + 0xC;

// State machine and block RAMs: fixed offsets from FPGA_BASE.
constexpr std::uint32_t SM_CTRL_REG = 0x80;
constexpr std::uint32_t SM_COUNT_REG = 0x84;
constexpr std::uint32_t SM_START_ADDR_REG = 0x88;
constexpr std::uint32_t SM_COMP_Q_REG = 0x8C;
constexpr std::uint32_t SM_SWITCH_REG_0 = 0x90;
constexpr std::uint32_t SM_SWITCH_REG_1 = 0x94;
constexpr std::uint32_t SM_SWITCH_REG_2 = 0x98;
constexpr std::uint32_t SM_PIN_ROUTE_REG = 0xA0;
constexpr std::uint32_t SM_ERRB_REG = 0xA4;
constexpr std::uint32_t EXT_PIN_REG = 0xA8;
constexpr std::uint32_t SM_BUSYWAIT_REG = 0xAC;
constexpr std::uint32_t SM_BRAM_OFFSET_REG = 0xB0;
constexpr std::uint32_t HL_BRAM_ADDR_REG = 0x250;

constexpr std::uint32_t BRAM1 = 0x10000;
constexpr std::uint32_t BRAM_SIZE = 0x2000;
constexpr std::uint32_t SM_ADDR_RAM = 0x12000;
constexpr std::uint32_t SM_ADDR_RAM_SIZE = 16 * 4;
constexpr std::uint32_t BRAM3 = 0x14000;
constexpr std::uint32_t ERR_RECORDS = 0x16000;
constexpr std::uint32_t ERR_RECORDS_SIZE = 0x2000;
constexpr std::uint32_t HL_BRAM = 0x18000;          // page RAM on the Hyper-Lane FPGA
constexpr std::uint32_t HL_PAGE_RAM_SIZE = 0x4800;  // 18,432 bytes

// Hyper-Lane stream controller: absolute addresses in the window at HL_BASE.
constexpr std::uint32_t HL_STREAM_CTRL_REG = board::HL_BASE + 0x218;
constexpr std::uint32_t HL_CRC_COUNT_REG_A = board::HL_BASE + 0x228;
constexpr std::uint32_t HL_CRC_COUNT_REG_B = board::HL_BASE + 0x240;
constexpr std::uint32_t HL_WINDOW_SIZE = board::HL_PAGE_RAM - board::HL_BASE + HL_PAGE_RAM_SIZE;

}  // namespace fpga_map
