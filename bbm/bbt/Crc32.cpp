/*
 * Runs a reflected CRC-32 one byte per step through a 256-entry table that a constexpr function
 * computes.
 */
#include "bbm/bbt/Crc32.h"

namespace {
constexpr std::array<u32, 256> make_table() {
  std::array<u32, 256> t{};
  for (u32 v = 0; v < 256; ++v) {
    u32 c = v;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[v] = c;
  }
  return t;
}
}  // namespace

// Constant-initialised, so other static initialisers may already use it.
const std::array<u32, 256> crc32_table = make_table();

u32 crc32_reflected(u32 crc, const uchar* data, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) crc = crc32_table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}
