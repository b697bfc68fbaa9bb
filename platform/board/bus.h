// Controller board bus: the only way the module reaches registers and FPGA
// memory. Addresses are 32-bit bus addresses as the host hands them out. On
// the real board these are volatile loads and stores; here they dispatch to
// the simulated devices (board.h, never included by the module).
//
// Byte order: memory windows are big-endian (a 32-bit access at A covers
// bytes A..A+3, A most significant). A register answers an access of any
// width at its own address with its low 8, 16 or 32 bits.
#pragma once

#include <cstdint>

std::uint8_t bus_read8(std::uint32_t addr);
std::uint16_t bus_read16(std::uint32_t addr);
std::uint32_t bus_read32(std::uint32_t addr);
void bus_write8(std::uint32_t addr, std::uint8_t value);
void bus_write16(std::uint32_t addr, std::uint16_t value);
void bus_write32(std::uint32_t addr, std::uint32_t value);

// Block transfers over a memory window, byte for byte in bus order.
void bus_read_block(std::uint32_t addr, void* dst, std::uint32_t bytes);
void bus_write_block(std::uint32_t addr, const void* src, std::uint32_t bytes);

// Internal memory map base of the PowerPC (IMMR): the memory controller's
// chip-select registers BRn/ORn sit at IMMR + 0x100 + 8n / + 0x104 + 8n.
std::uint32_t board_immr();

// One iteration of a CPU delay loop. The module writes every busy-wait and
// software delay loop as calls of this, so poll counts give realistic time.
void bus_delay_loop(std::uint32_t iterations);

// A register or memory word at a bus address: what the device algorithm
// calls a "pointer to u16" (or u8, u32). Holds the address only.
template <class T>
struct BusPtr {
  std::uint32_t addr = 0;

  constexpr BusPtr() = default;
  constexpr explicit BusPtr(std::uint32_t a) : addr(a) {}

  T get() const { return at(0); }
  void set(T v) const { set_at(0, v); }
  T at(std::uint32_t i) const {
    if constexpr (sizeof(T) == 1) return static_cast<T>(bus_read8(addr + i));
    else if constexpr (sizeof(T) == 2) return static_cast<T>(bus_read16(addr + 2 * i));
    else return static_cast<T>(bus_read32(addr + 4 * i));
  }
  void set_at(std::uint32_t i, T v) const {
    if constexpr (sizeof(T) == 1) bus_write8(addr + i, static_cast<std::uint8_t>(v));
    else if constexpr (sizeof(T) == 2) bus_write16(addr + 2 * i, static_cast<std::uint16_t>(v));
    else bus_write32(addr + 4 * i, static_cast<std::uint32_t>(v));
  }
  BusPtr operator+(std::uint32_t elements) const { return BusPtr(addr + elements * sizeof(T)); }
  explicit operator bool() const { return addr != 0; }
};
