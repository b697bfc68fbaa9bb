// Scheme 166 "Skip HCC EFFS": scheme 1's skipping, and the last page of block
// 0 of each socket replaced by the EFFS bad-block page that lists that socket's
// bad blocks.
//
// EFFS bad-block page (2,048 main bytes, then the spare area):
//   0..3       42 23 1A BB
//   4..7       CRC of bytes 8..2047, little-endian
//   8..9       bad-block count, little-endian 16 bits
//   10 + 2i    the i-th bad block (ascending), little-endian 16 bits
//   rest       FF up to 2051
//   2052..2055 bit-position code of bytes 0..2047, little-endian
//   2056..2059 53 74 98 78
//   2060..     FF
#pragma once

#include "bbm/SkipFamily.h"

class BBMgr_Skip_HCC_EFFS : public BBMgr_Skip {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_Skip_HCC_EFFS.cpp";
  static constexpr u32 MAIN_BYTES = 2048;
  static constexpr u32 SPARE_BYTES_MIN = 12;
  static constexpr u32 CRC_FIELD = 4;
  static constexpr u32 COUNT_FIELD = 8;
  static constexpr u32 LIST_FIELD = 10;
  static constexpr u32 CODE_FIELD = 2052;
  static constexpr u32 MARKER_FIELD = 2056;
  // Entries that fit between the list's start and the end of the main area.
  static constexpr u32 MAX_LISTED = (MAIN_BYTES - LIST_FIELD) / 2;  // 1,019
  // The page's blocks are 16-bit numbers.
  static constexpr u32 MAX_DEVICE_BLOCKS = 65536;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
  explicit BBMgr_Skip_HCC_EFFS(const BB_SCHEME_PARAMS& p) : BBMgr_Skip(p, 0) {}

  // The base Initialize, then a page buffer per socket. Devices the page
  // cannot describe are refused with 553: pages other than 2,048 main bytes
  // with at least 12 spare bytes, more than 1,019 allowed bad blocks, more
  // than 65,536 blocks.
  void Initialize() override;
  // The base checks, then every socket's page is built anew; answers the
  // base checks' answer.
  int BadBlocksReadNotify() override;
  // The last page of logical block 0: each socket's EFFS page.
  int PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) override;
  ~BBMgr_Skip_HCC_EFFS() override;

  // Writes the EFFS page of a socket whose bad blocks are `list` into `page`
  // (`pageBytes` bytes, all of it written).
  static void BuildPage(u8* page, u32 pageBytes, const BadBlkTable* list, u32 count);
  // The EFFS list CRC: register 1, bits least significant first, reflected
  // polynomial 0x84088000, no final XOR.
  static u32 CalculateECC_Page63_CRC32(const u8* data, u32 length);
  // XOR of 0xFFFF x (k + 1) over every set bit k = 8n + b of the bytes.
  static u32 CalculateECC_SpareArea(const u8* data, u32 length);

 private:
  u8* m_page[4] = {};
};
