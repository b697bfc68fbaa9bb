/*
 * Condenses bus activity into steps that can be compared and printed, without keeping long
 * transfers whole. Expected traces come from the static Step builders, recorded ones from
 * TraceRecorder, which folds successive events of one kind into a single step. Both feed their
 * values through Step::add, so equal sequences end with equal counts and checksums however they
 * were built. Wait steps are the exception: their count holds polls and their checksum stays at
 * its starting value.
 */
#include "fpga/bus_trace.h"

#include <cstdio>
#include <sstream>

namespace fpga {

namespace {

constexpr std::uint32_t FNV_OFFSET = 2166136261u;
constexpr std::uint32_t FNV_PRIME = 16777619u;

// FNV-1a over both bytes of the value, low byte first. A byte value still hashes its zero high
// byte, so 0x12 goes in as 12 then 00.
std::uint32_t fnv(std::uint32_t h, std::uint16_t w) {
  h = (h ^ (w & 0xFF)) * FNV_PRIME;
  return (h ^ (w >> 8)) * FNV_PRIME;
}

Step make(StepKind kind, bool wide) {
  Step s;
  s.kind = kind;
  s.wide = wide;
  s.checksum = FNV_OFFSET;
  return s;
}

}  // namespace

// Values past HEAD survive only in the count and checksum; the order of calls matters to the
// checksum.
void Step::add(std::uint16_t value) {
  if (count < HEAD) head[count] = value;
  checksum = fnv(checksum, value);
  ++count;
}

Step Step::command(std::uint8_t cmd) {
  Step s = make(StepKind::Command, false);
  s.add(cmd);
  return s;
}

Step Step::address(std::initializer_list<std::uint8_t> bytes) {
  Step s = make(StepKind::Address, false);
  for (auto b : bytes) s.add(b);
  return s;
}

Step Step::data_out(const std::vector<std::uint16_t>& words, bool wide) {
  Step s = make(StepKind::DataOut, wide);
  for (auto w : words) s.add(w);
  return s;
}

Step Step::data_in(const std::vector<std::uint16_t>& words, bool wide) {
  Step s = make(StepKind::DataIn, wide);
  for (auto w : words) s.add(w);
  return s;
}

Step Step::data_out_bytes(const std::uint8_t* bytes, std::uint32_t n) {
  Step s = make(StepKind::DataOut, false);
  for (std::uint32_t i = 0; i < n; ++i) s.add(bytes[i]);
  return s;
}

Step Step::wait_ready(std::uint32_t polls) {
  Step s = make(StepKind::WaitReady, false);
  s.count = polls;
  return s;
}

bool Step::operator==(const Step& o) const {
  if (kind != o.kind) return false;
  // A count of 0 matches any number of polls, so 0 equals both 5 and 7 although those two differ.
  if (kind == StepKind::WaitReady) return count == 0 || o.count == 0 || count == o.count;
  // The width must be compared too, since the byte 0x12 and the word 0x0012 give the same
  // checksum.
  return count == o.count && checksum == o.checksum && wide == o.wide;
}

std::string Step::to_string() const {
  char buf[16];
  std::string out;
  auto hex_list = [&](std::uint32_t n, bool words) {
    for (std::uint32_t i = 0; i < n && i < HEAD; ++i) {
      std::snprintf(buf, sizeof buf, words ? " %04X" : " %02X", head[i]);
      out += buf;
    }
  };
  switch (kind) {
    case StepKind::Command:
      std::snprintf(buf, sizeof buf, "CMD 0x%02X", head[0]);
      return buf;
    case StepKind::Address:
      out = "ADDR " + std::to_string(count) + " cyc";
      hex_list(count, false);
      return out;
    case StepKind::DataOut:
    case StepKind::DataIn:
      out = (kind == StepKind::DataOut ? "DATA_OUT " : "DATA_IN ") + std::to_string(count) + (wide ? " W" : " B");
      if (count <= 4) hex_list(count, wide);
      return out;
    case StepKind::WaitReady:
      return "WAITRDY " + std::to_string(count) + " polls";
  }
  return "?";
}

std::string to_string(const Trace& trace) {
  std::string out;
  for (const Step& s : trace) {
    if (!out.empty()) out += " / ";
    out += s.to_string();
  }
  return out;
}

std::ostream& operator<<(std::ostream& os, const Step& s) { return os << s.to_string(); }

void TraceRecorder::push(StepKind kind, std::uint16_t value) {
  // Commands never join: two commands in a row are two steps.
  if (m_steps.empty() || m_steps.back().kind != kind || kind == StepKind::Command) {
    Step s = kind == StepKind::Command ? Step::command(0) : Step::data_out({}, m_wide);
    s.kind = kind;
    // Step::command(0) has already added a value, so count and checksum start over before the real
    // one goes in.
    s.count = 0;
    s.checksum = FNV_OFFSET;
    s.wide = (kind == StepKind::DataOut || kind == StepKind::DataIn) && m_wide;
    m_steps.push_back(s);
  }
  m_steps.back().add(value);
}

// Adjacent waits add up: 3 polls then 4 become one step of 7.
void TraceRecorder::wait(std::uint32_t polls) {
  if (m_steps.empty() || m_steps.back().kind != StepKind::WaitReady) m_steps.push_back(Step::wait_ready(0));
  m_steps.back().count += polls;
}

}  // namespace fpga
