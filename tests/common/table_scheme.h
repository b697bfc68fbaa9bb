// A bad-block scheme for table round trips through the engine: it skips bad
// blocks like scheme 1, writes each socket's bad-block list as a table page
// when it programs, and reads that page back in the engine's table scan
// (BB_QueryStyle BBMARK_TABLE, with "bad block detection" set), so a second
// job started from the first job's dumps finds the first job's entries.
//
// Table page, per socket (page 0 of physical block `table_block`, a block
// the image leaves alone): "TBL0", a 16-bit entry count, then the entries as
// 16-bit block numbers, most significant byte first; 0xFF elsewhere. The
// entries are the socket's bad blocks found at power-up, then `extra[s]`.
#pragma once

#include <array>
#include <vector>

#include "lmtypes.h"

namespace table_test {

constexpr u32 TABLE_SCHEME_ID = 934;

struct TableSchemeConfig {
  u32 table_block = 3;
  // Entries added to each socket's table (socket index s = 4 - operator number).
  std::array<std::vector<u32>, 4> extra;
  // What the table scan found, by socket index (filled in the second job).
  std::array<std::vector<u32>, 4> read_back;
  int pages_analysed = 0;
};

// The one configuration the registered scheme reads; reset it in each test.
// Calling it also links the scheme into the test program.
TableSchemeConfig& table_scheme();

}  // namespace table_test
