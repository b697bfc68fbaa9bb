// A socket's bus traffic as typed steps: what one NAND device saw, in order.
// Consecutive cycles of one kind form one step, so a page program reads
//   CMD 0x80 / ADDR 4 cyc 00 00 40 01 / DATA_OUT 2112 B / CMD 0x10 / WAITRDY 37 polls / CMD 0x70 / DATA_IN 1 B
// ("out" = towards the device, "in" = from it). Data steps keep their count,
// a checksum of every word and the first words, so a test can compare a whole
// page or a few bytes.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

namespace fpga {

enum class StepKind { Command, Address, DataOut, DataIn, WaitReady };

struct Step {
  static constexpr std::size_t HEAD = 16;

  StepKind kind = StepKind::Command;
  std::uint32_t count = 0;     // 1 for a command; cycles; words; polls
  std::uint32_t checksum = 0;  // FNV-1a over the 16-bit words (data steps)
  std::array<std::uint16_t, HEAD> head{};  // the command, the address bytes, the first data words
  bool wide = false;           // 16-bit data words (printed as W instead of B)

  static Step command(std::uint8_t cmd);
  static Step address(std::initializer_list<std::uint8_t> bytes);
  static Step data_out(const std::vector<std::uint16_t>& words, bool wide = false);
  static Step data_in(const std::vector<std::uint16_t>& words, bool wide = false);
  static Step wait_ready(std::uint32_t polls);
  // Data steps from bytes (an 8-bit bus).
  static Step data_out_bytes(const std::uint8_t* bytes, std::uint32_t n);

  // Adds one cycle to this step (value: command, address byte or data word).
  void add(std::uint16_t value);

  // Wait steps compare kinds only when either count is 0 ("some polls").
  bool operator==(const Step& o) const;
  std::string to_string() const;
};

using Trace = std::vector<Step>;

std::string to_string(const Trace& trace);
std::ostream& operator<<(std::ostream& os, const Step& s);

// Steps of one socket as they happen; cycles of the same kind join the last
// step.
class TraceRecorder {
 public:
  void command(std::uint8_t cmd) { push(StepKind::Command, cmd); }
  void address(std::uint8_t byte) { push(StepKind::Address, byte); }
  void data_out(std::uint16_t word) { push(StepKind::DataOut, word); }
  void data_in(std::uint16_t word) { push(StepKind::DataIn, word); }
  void wait(std::uint32_t polls);
  void set_wide(bool wide) { m_wide = wide; }
  const Trace& steps() const { return m_steps; }
  void clear() { m_steps.clear(); }

 private:
  void push(StepKind kind, std::uint16_t value);
  Trace m_steps;
  bool m_wide = false;
};

}  // namespace fpga
