// The reflected CRC-32 of the UBI headers: polynomial 0xEDB88320 (bit-reversed
// 0x04C11DB7), table-driven, the caller's initial value, no final inversion.
// (The PalmOne list page uses a different, non-reflected CRC.)
#pragma once

#include <array>
#include <cstddef>

#include "lmtypes.h"

extern const std::array<u32, 256> crc32_table;

// `crc` run over `length` bytes; UBI starts with 0xFFFFFFFF and keeps the result as it is.
u32 crc32_reflected(u32 crc, const uchar* data, std::size_t length);
