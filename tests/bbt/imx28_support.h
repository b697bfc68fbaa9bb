// Test support for scheme 281: the i.MX28 boot area of a test image (a valid
// FCB in block 0 page 0, DBBT headers in page 0 of blocks 4 to 7) and the
// DBBT header and list pages a socket with given bad blocks expects.
#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

#include "bbm/bbt/BinaryBch.h"
#include "lmtypes.h"

namespace imx28_test {

constexpr u32 kPageBytes = 2112;

inline u8 fcb_code(u8 d) {
  auto b = [d](int i) { return (d >> i) & 1; };
  return static_cast<u8>((b(6) ^ b(5) ^ b(3) ^ b(2)) | (b(7) ^ b(5) ^ b(4) ^ b(2) ^ b(1)) << 1 |
                         (b(7) ^ b(6) ^ b(5) ^ b(1) ^ b(0)) << 2 | (b(7) ^ b(4) ^ b(3) ^ b(0)) << 3 |
                         (b(6) ^ b(4) ^ b(3) ^ b(2) ^ b(1) ^ b(0)) << 4);
}

inline void put_le32(u8* p, u32 v) {
  for (int k = 0; k < 4; ++k) p[k] = static_cast<u8>(v >> (8 * k));
}

// Complemented byte sum, least significant byte first.
inline void checksum(const u8* p, u32 from, u32 count, u8* out) {
  u32 sum = 0;
  for (u32 i = 0; i < count; ++i) sum += p[from + i];
  put_le32(out, ~sum);
}

// The four-chunk parity of a page, into a copy.
inline std::vector<u8> with_parity(std::vector<u8> p) {
  const BinaryBch& bch = bch_m13_t8_lsb();
  bch.Parity(p.data(), 522, p.data() + 522);
  for (u32 k = 1; k < 4; ++k) bch.Parity(p.data() + 10 + 525 * k, 512, p.data() + 522 + 525 * k);
  return p;
}

inline u8* page_at(std::vector<u8>& image, u32 pages, u32 block, u32 page) {
  return image.data() + (u64(block) * pages + page) * kPageBytes;
}

// Block 0 page 0 a valid FCB; page 0 of blocks 4 to 7 a DBBT header whose
// chunk 3 is in the list page's form (the header page's self-test asks for it).
inline void make_boot_area(std::vector<u8>& image, u32 pages) {
  u8* fcb = page_at(image, pages, 0, 0);
  checksum(fcb, 16, 508, fcb + 12);
  for (u32 i = 0; i < 512; ++i) fcb[524 + i] = fcb_code(fcb[12 + i]);
  for (u32 b = 4; b < 8; ++b) {
    u8* h = page_at(image, pages, b, 0);
    std::memcpy(h + 14, "DBBT", 4);
    std::memset(h + 1585, 0, 512);
    h[2048] = 0xFF;
  }
}

// The header page built from the image's page 0 for these bad blocks.
inline std::vector<u8> dbbt_header(const u8* image_page, const std::vector<u32>& bad) {
  std::vector<u8> p(image_page, image_page + kPageBytes);
  put_le32(p.data() + 22, static_cast<u32>(bad.size()));
  put_le32(p.data() + 26, static_cast<u32>(4 * bad.size() / 2048 + 1));
  checksum(p.data(), 14, 508, p.data() + 10);
  return with_parity(p);
}

// The list page (page 4): the image's page when there is no bad block.
inline std::vector<u8> dbbt_list(const u8* image_page, const std::vector<u32>& bad) {
  std::vector<u8> p(image_page, image_page + kPageBytes);
  if (bad.empty()) return p;
  std::fill(p.begin(), p.end(), 0);
  std::fill(p.begin() + 1, p.begin() + 10, 0xFF);
  p[2048] = 0xFF;
  put_le32(p.data() + 14, static_cast<u32>(bad.size()));
  for (size_t k = 0; k < bad.size(); ++k) put_le32(p.data() + 18 + 4 * k, bad[k]);
  return with_parity(p);
}

}  // namespace imx28_test
