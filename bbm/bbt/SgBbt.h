// The SG bad-block table shared by schemes 227 ("Skip_SG_BBT") and 244
// ("Skip_SG_BBT_MPF"): two table copies, BBT0 on each socket's highest good
// block (logical block D - 1) and BBT1 on its second highest (D - 2), each a
// header page and a map page, built in the host's work space. The two schemes
// differ only in how they map the image's data blocks (SgBbt::MapData).
//
// Work space (at least 33,792 bytes = 4 sockets x 4 pages x P, P = 2,112):
// socket s owns [4sP, 4sP + 4P): BBT0 header, BBT0 map, BBT1 header, BBT1 map.
// Header page (little-endian words): "BBT" 00 at 0, 0 at 4, copy number at 8,
// 0x200 at 12, the socket's bad-block count at 16, zeros to 30, 0xFF after.
// Map page: 2 bits per block b in byte b / 4 (bits 2(b mod 4), +1), 11 good,
// 00 bad, all other bytes 0xFF. Spare of every page: the 16-bit code of each
// 256-byte chunk c low byte first at spare bytes 2c, 2c + 1, the rest 0xFF.
#pragma once

#include <cstddef>

#include "bbm/BadBlockMgr.h"
#include "frame/LM_Phapi.h"

namespace sg_bbt {

constexpr u32 MAIN_WORDS = 2048;
constexpr u32 PAGES_PER_SOCKET = 4;
constexpr u32 CHUNK_BYTES = 256;
constexpr u32 MARK_OFFSET = 48;
constexpr u32 UNMAPPED = 0xFFFFFFFFu;
constexpr const char* kGeometryText = "Not supported NAND GEOMETRY ";
constexpr const char* kWorkspaceText = "Work Space not large enough, check Database !!!";

// The 16-bit single-error-correcting code of every 256 bytes of `data`
// (`length` / 256 code words into `code`).
void NAND_m_Ecc1Calculate(const u8* data, u16* code, u32 length);

// The table pages of one job: the work-space area, its layout and page building.
class Tables {
 public:
  // Takes the work space; 545 when it is below the four sockets' pages.
  void Attach(const BadBlockMgr& m, const char* sourceFile);
  // Both copies of every socket: bytes 0..30 of each copy 0x00, the rest 0xFF.
  void Reset();
  // Headers, map bits and codes of socket s from its stored bad blocks.
  void Build(const BadBlockMgr& m, int s);
  // Page `page` (0 header, 1 map) of copy `copy` (0 = BBT0) of socket s.
  u8* Page(int s, u32 copy, u32 page) const;

  u32 page_bytes = 0;
  u32 main_bytes = 0;
  u8* base = nullptr;
};

// Physical block of table entry t (D - 1 or D - 2) on socket s: t pushed
// downwards past the socket's bad blocks, so D - 1 lands on the highest good
// block and D - 2 on the second highest.
u32 TableBlock(const BadBlockMgr& m, int s, u32 t);

// Refuses (553) pages of other than 2,048 main words, before construction.
void CheckGeometry(const BadBlockMgr::BB_SCHEME_PARAMS& p, const char* sourceFile);

}  // namespace sg_bbt

// A skip-family scheme with the SG table: `Base` maps the data blocks into
// m_pBlockMap (MapData); this adds the table blocks, the pages and the work
// space. Base must hold `u32* m_pBlockMap[4]` of m_dev_blocks entries.
template <class Base>
class SgBbt : public Base {
 public:
  using Base::Base;

  void BlockNumTranslate(u32 logical, u32* out) override {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
      out[s] = (this->m_pBlockMap[s] && logical < this->m_dev_blocks) ? this->m_pBlockMap[s][logical]
                                                                       : sg_bbt::UNMAPPED;
  }
  using Base::BlockNumTranslate;
  u32 NumBlocksProgGet() override { return this->m_dev_blocks; }
  u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }

  // Pages 0 and 1 of logical D - 1 (BBT0) and D - 2 (BBT1): each socket's own
  // page; everything else the image.
  int PageDataGet(u32 block, u32 page, BadBlockMgr::DATA_MODE_E& mode, uchar** data,
                  ImagePageInfo& info) override {
    const int r = BadBlockMgr::PageDataGet(block, page, mode, data, info);
    mode = BadBlockMgr::DATA_MODE_SHARED;
    const u32 d = this->m_dev_blocks;
    if (page > 1 || block + 2 < d || block >= d) return r;
    mode = BadBlockMgr::DATA_MODE_PER_SOCKET;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = m_tables.Page(s, block == d - 1 ? 0 : 1, page);
    return r;
  }
  void NewDevicesNotify() override {
    BadBlockMgr::NewDevicesNotify();
    m_tables.Reset();
  }
  // The base checks, the data map of the scheme, the two table blocks and
  // every socket's table pages. 1 when no socket is left.
  int BadBlocksReadNotify() override {
    int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0) return result;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
      for (u32 b = 0; b < this->m_dev_blocks; ++b) this->m_pBlockMap[s][b] = sg_bbt::UNMAPPED;
    result = MapData();
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
      for (u32 t : {this->m_dev_blocks - 1, this->m_dev_blocks - 2})
        this->m_pBlockMap[s][t] = sg_bbt::TableBlock(*this, s, t);
      m_tables.Build(*this, s);
    }
    if (result == 0) result = FailCollidingSockets();
    return result;
  }

  sg_bbt::Tables m_tables;

 protected:
  // The scheme's data mapping into the cleared maps. 1 when no socket is left.
  virtual int MapData() = 0;
  // Sockets whose data would land on a table copy; 1 when no socket is left.
  virtual int FailCollidingSockets() { return 0; }
  // The table blocks into the program set and the work space; after the
  // scheme's own program set.
  void FinishInitialize(const char* sourceFile) {
    FlashProgAPI* api = this->m_flash_api_p;
    api->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, this->m_dev_blocks - 1, true);
    api->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, this->m_dev_blocks - 2, true);
    api->BlockFlagsApply();
    m_tables.Attach(*this, sourceFile);
  }
};
