// Expected GBBM 2.2 PCB pages, built from the page formats: signature,
// partition, map and EPIA pages, and the 2,048-byte pages assembled from
// their sectors and spare pieces.
#pragma once

#include <cstring>

#include "bbm/EccGen.h"
#include "remap/remap_test_util.h"

namespace gbbm22_test {

using namespace remap_test;

constexpr u32 kPcbPageBytes = 2112;  // this device: 2,048 + 64 bytes

// The large-page spare rule: FF FF FF FF FF FE FF FF, then 0xFF.
inline void large_spare(std::vector<u8>& p, u32 main = 2048) {
  std::fill(p.begin() + main, p.end(), 0xFF);
  p[main + 5] = 0xFE;
}

inline std::vector<u8> signature(const char* sig, u32 block, u32 bytes = kPcbPageBytes, u32 main = 2048) {
  std::vector<u8> p(bytes, 0xFF);
  std::memcpy(p.data(), sig, 8);
  p[8] = 1, p[9] = 0;
  put16(p, 10, block);
  std::fill(p.begin() + 12, p.begin() + 20, 0);
  if (main == 2048) large_spare(p, main);
  return p;
}

struct Record {
  u32 id, attribute, start, length;
};
inline std::vector<u8> partition_page(u32 version, const std::vector<Record>& records, u32 bytes = kPcbPageBytes) {
  std::vector<u8> p(bytes, 0xFF);
  std::memcpy(p.data(), "XSRPARTI", 8);
  put32(p, 8, version);
  put32(p, 12, u32(records.size()));
  for (std::size_t i = 0; i < records.size(); ++i) {
    put32(p, 16 + 16 * i, records[i].id);
    put32(p, 20 + 16 * i, records[i].attribute);
    put32(p, 24 + 16 * i, records[i].start);
    put32(p, 28 + 16 * i, records[i].length);
  }
  large_spare(p);
  return p;
}

// {bad block, replacement} pairs in list order.
using Entries = std::vector<std::pair<u32, u32>>;
// A map page of `sectors` sectors, 127 entries per sector.
inline std::vector<u8> map_page(const Entries& e, u32 rbaStart, u32 sectors) {
  std::vector<u8> p(kPcbPageBytes, 0xFF);
  for (u32 q = 0; q < sectors; ++q) {
    const u8 head[] = {0xFE, 0xFC, 0x01, 0x00};
    std::copy(head, head + 4, p.begin() + 512 * q);
  }
  for (std::size_t j = 0; j < e.size(); ++j) {
    const std::size_t at = 512 * (j / 127) + 4 + 4 * (j % 127);
    put16(p, at, e[j].first);
    put16(p, at + 2, e[j].second - rbaStart);
  }
  large_spare(p);
  return p;
}

// One sector of an assembled page: sector `sector` of `page` (nullptr:
// blank), or only its 4 header bytes.
struct From {
  const std::vector<u8>* page;
  u32 sector = 0;
  bool header_only = false;
};
// A 2,048 + 64-byte page of four sectors; each spare piece is the source
// page's spare bytes 0-15, with bytes 8-10 the sector's own inverted EccGen3
// code when `codes`.
inline std::vector<u8> assembled(const std::array<From, 4>& from, bool codes) {
  std::vector<u8> out(kPcbPageBytes, 0xFF);
  for (u32 q = 0; q < 4; ++q) {
    if (!from[q].page) continue;
    const auto& src = *from[q].page;
    if (from[q].header_only) {
      std::copy(src.begin(), src.begin() + 4, out.begin() + 512 * q);
    } else {
      std::copy(src.begin() + 512 * from[q].sector, src.begin() + 512 * (from[q].sector + 1), out.begin() + 512 * q);
    }
    std::copy(src.begin() + 2048, src.begin() + 2064, out.begin() + 2048 + 16 * q);
    if (codes) {
      EccGen3(out.data() + 512 * q, true);
      std::copy(ecc_gen, ecc_gen + 3, out.begin() + 2048 + 16 * q + 8);
    }
  }
  return out;
}

inline const std::vector<u8> kBlank(kPcbPageBytes, 0xFF);

// Scheme 77's code of a PCB page's sector 0 into spare bytes 8-11: EccGen3
// inverted, then F0 / A0 by the parity of its one bits.
inline void pia_code(std::vector<u8>& page) {
  EccGen3(page.data(), true);
  u32 ones = 0;
  for (u32 i = 0; i < 512; ++i) ones += u32(__builtin_popcount(page[i]));
  const u8 code[4] = {ecc_gen[0], ecc_gen[1], ecc_gen[2], u8(ones & 1 ? 0xA0 : 0xF0)};
  std::copy(code, code + 4, page.begin() + 2048 + 8);
}
// Scheme 172's code into spare bytes 8-10: the rotated, inverted EccGen3 code.
inline void adi_code(std::vector<u8>& page) { EccGen3_Rotated(page.data(), page.data() + 2048 + 8); }

}  // namespace gbbm22_test
