// Scheme 247 "Skip BBT": scheme 1's skipping; page 0 of image block 0 of every
// socket carries that socket's block map (the physical block of each logical
// block, 16-bit, most significant byte first) and the rest of image block 0 is
// left erased. Blocks from "Special partition end block" on leave the program set.
#pragma once

#include "bbm/BBMgr_Skip.h"

class BBMgr_Skip_BBT : public BBMgr_Skip {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_Skip_BBT.cpp";
  static constexpr const char* kEndFeature = "Special partition end block";

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
  explicit BBMgr_Skip_BBT(const BB_SCHEME_PARAMS& p) : BBMgr_Skip(p) {}

  // The base Initialize; the map length (its page must hold it), the program
  // set and the buffers (first call).
  void Initialize() override;
  // Image block 0: the map page, then erased pages built in place.
  int PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) override;
  // The base checks, then every socket's map is rebuilt.
  int BadBlocksReadNotify() override;
  ~BBMgr_Skip_BBT() override;

  u32 m_special_end = 0;
  u8* m_block_map[4] = {};
  u8* m_map_page[4] = {};
  u32 m_map_len = 0;
};
