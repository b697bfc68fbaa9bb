// Reed-Solomon parity over GF(2^10) with the field polynomial x^10 + x^3 + 1
// and alpha = x, for the codes whose generator has the consecutive roots
// alpha^first .. alpha^(first + count - 1).
#pragma once

#include "lmtypes.h"

// Product of two field elements (10-bit values).
u16 Gf1024Mul(u16 a, u16 b);

// The `count` (at most 16) parity symbols of the message `msg` (`n` 10-bit
// symbols, highest degree first): the remainder of msg(x) * x^count divided
// by the generator, highest degree first into parity[0 .. count - 1].
void Gf1024RsParity(const u16* msg, u32 n, u32 first, u32 count, u16* parity);

// The same parity of `n` message bytes (each a symbol 0..255, byte 0 the
// highest degree) packed into ceil(10 * count / 8) bytes: the number
// r0 + r1 * 2^10 + ... (r0 the lowest degree), least significant byte first.
void Gf1024RsParityPacked(const uchar* msg, u32 n, u32 first, u32 count, uchar* out);
