// A configurable bad-block scheme for the engine's tests: it chooses the scan
// style, hands out a special mark array, takes part in page-check and table
// scans, and asks for blocks to be marked, as each test sets it up. It skips
// bad blocks like scheme 1 and registers under TEST_SCHEME_ID.
#pragma once

#include <array>
#include <vector>

#include "bbm/BBMgr_Skip.h"

namespace engine_test {

constexpr u32 TEST_SCHEME_ID = 933;

struct TestSchemeConfig {
  int style = BadBlockMgr::BBMARK_DEFAULT;  // BB_QueryStyle
  std::vector<u16> codes;                   // special mark array; empty = none
  // Page-check style: the word of each page that is compared (low byte against 0xFF).
  u32 pagecheck_word = 2048;
  bool bad_block_info_fails = false;  // BB_GetBadBlockInfo answers 0
  // Table style: one table page at this block, page 0.
  u32 table_block = 1023;
  u32 table_word = 100;  // a socket whose word here is not 0xFF gets table_block marked
  // GetBlocksToMarkBad.
  int markbad_result = BadBlockMgr::BB_MARKBAD_NONE;
  std::array<std::vector<u32>, 4> mark_lists;
  std::vector<std::pair<u32, u8>> mark_page_bytes;  // (offset, value) written into the mark page
  int mark_pages = 2;
  int erase_before_fill = 0;

  // What the scheme saw.
  std::vector<int> checked_blocks;                 // page-check: blocks in call order
  std::array<std::vector<u16>, 4> table_page;      // table: the page each socket read
  int table_pages_analysed = 0;
  int initial_handle_calls = 0;
};

// The one configuration the registered scheme reads; reset it in each test.
TestSchemeConfig& test_scheme();

}  // namespace engine_test
