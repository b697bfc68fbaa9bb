// Fixed-width types used across the module. The target is a 32-bit
// big-endian PowerPC: "u32", "word" and the 32-bit "ulong" of the device
// algorithm are always u32 here, never the host's 64-bit unsigned long.
#pragma once

#include <cstdint>

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;
using i8 = std::int8_t;
using i16 = std::int16_t;
using i32 = std::int32_t;
using i64 = std::int64_t;
using uchar = unsigned char;
