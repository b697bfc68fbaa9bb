// The boot-area schemes without a map (127, 169): the image goes into the
// boot area at the start of the device, and each bad boot-area block is moved
// to a good block counted down from the top of the area. The area and its
// reserve come from a geometry table; nothing but the image is written.
#pragma once

#include "bbm/BadBlockMgr.h"
#include "frame/LM_Phapi.h"

// One row of the boot-area table: main size per page in bus words, pages per
// block, boot-area blocks N and reserve R.
struct PanBootGeometry {
  u32 main_words;
  u32 pages_per_block;
  u32 boot_blocks;
  u32 reserve_blocks;
};

// The row for a geometry, or null.
const PanBootGeometry* findNumBootBlocks(u32 mainWords, u32 pagesPerBlock);

class PanNoMapBase : public BadBlockMgr {
 public:
  // The row of the construction record's geometry; none raises error 40
  // "Device with these parameters is not found in table".
  PanNoMapBase(const BB_SCHEME_PARAMS& p, const char* sourceFile);

  // Base initialisation, the member's own feature (ReadFeatures), and blocks
  // N - R to the device end out of the program set (no BlockFlagsApply).
  void Initialize() override;
  // phys[s] = the socket's map entry; a logical block at or past N raises 40.
  void BlockNumTranslate(u32 logical, u32* phys) override;
  // min(m_img_blocks, N - R).
  u32 NumBlocksProgGet() override;
  u32 NumBlocksReadGet() override;
  // Framework checks (the scheme goes on after them), the member's too-many
  // check and the per-socket maps.
  int BadBlocksReadNotify() override;
  ~PanNoMapBase() override;

  u32 m_BootAreaBlks;     // N
  u32 m_BootReserveBlks;  // R
  u32* m_pBlockMap[MAX_SOCKET_NUM];

 protected:
  // The member's special features after the base initialisation; none here.
  virtual void ReadFeatures();
  // Posts the member's too-many text and answers true when socket s holds
  // more bad blocks than the member allows.
  virtual bool TooMany(int s, char* text, std::size_t size) = 0;
  // The number of listed blocks of socket s below N.
  u32 BootAreaBadBlocks(int s) const;

  const char* m_source_file;
};
