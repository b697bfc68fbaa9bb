// Scheme 262 "Samsung GBBM2 XSR": the GBBM2 layout with a partition page for
// a Samsung XSR driver (up to 31 partitions from special features, PCB page 1,
// in the LPCB block), a locked map marked FE FC 00 00, its own 16-bit page
// layouts and a 24-bit code per 512-byte sector on 2,048-byte pages.
#include <cstdio>
#include <cstring>
#include <vector>

#include "bbm/SkipFamily.h"
#include "bbm/remap/Gbbm2Template.h"
#include "bbm/remap/XsrPartitions.h"
#include "ose.h"

using namespace gbbm2;

namespace {

// The 24-bit code of one 512-byte sector read as 256 big-endian 16-bit words:
// bit address a = 16 x word + bit (0 = least significant); Pk / Pk' the parity
// of the bits whose address has bit k set / clear; E0 = P7 P7' .. P4 P4',
// E1 = P11 P11' .. P8 P8', E2 = P3 P3' .. P0 P0', most significant bit first,
// every bit inverted.
void ECC_GenM(const u8* sector, u8* code) {
  u8 parity[12][2] = {};
  for (u32 w = 0; w < SECTOR_BYTES / 2; ++w) {
    const u32 v = u32(sector[2 * w]) << 8 | sector[2 * w + 1];
    for (u32 bit = 0; bit < 16; ++bit) {
      if (!((v >> bit) & 1)) continue;
      const u32 a = 16 * w + bit;
      for (u32 k = 0; k < 12; ++k) parity[k][(a >> k) & 1] ^= 1;
    }
  }
  auto byte = [&](u32 low) {
    u32 b = 0;
    for (u32 k = low; k < low + 4; ++k) b |= u32(parity[k][1]) << (2 * (k - low) + 1) | u32(parity[k][0]) << (2 * (k - low));
    return static_cast<u8>(~b);
  };
  code[0] = byte(4);
  code[1] = byte(8);
  code[2] = byte(0);
}

}  // namespace

class BBMgr_Samsung_GBBM2_XSR : public Gbbm2Template {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_Samsung_GBBM2_XSR.cpp";
  static constexpr Gbbm2Variant kVariant = {
      .source_file = SOURCE_FILE,
      .reads_os_features = false,
      .reads_pcb_blocks = false,
      .locked_map_flag = 0x00,
      .spare_512x16 = Gbbm2Variant::SPARE_FE_MARKS,
  };

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
    return new (ALIGNED_BUF_ARENA) BBMgr_Samsung_GBBM2_XSR(*params);
  }
  explicit BBMgr_Samsung_GBBM2_XSR(const BB_SCHEME_PARAMS& p) : Gbbm2Template(p, kVariant) {
    dbgprintf("BBMgr_Samsung_GBBM2_XSR::ctor\n");
    m_parts.Clear();
  }
  ~BBMgr_Samsung_GBBM2_XSR() override { dbgprintf("BBMgr_Samsung_GBBM2_XSR: dtor\n"); }

  void Initialize() override;
  int PCBBufferGenerate() override;
  // Reads the partition features until the first missing one.
  void InitializePartInfo();

  XsrPartitions m_parts;
  u8 m_partition_num = 0;

 protected:
  void BuildPcbPage1(int s) override;
  void PcbPageData(u32 pcb, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) override;

 private:
  // The sector codes of a 2,048-byte page into spare piece bytes 8-11.
  static void PutSectorCodes(u8* page);

  std::vector<u8> m_entries;  // the partition entries as written to the page
};

void BBMgr_Samsung_GBBM2_XSR::Initialize() {
  dbgprintf("OK1\n");
  InitializePartInfo();
  dbgprintf("OK1\n");
  Gbbm2Template::Initialize();
  m_entries.assign(m_PCBPageSize, 0xFF);
}

void BBMgr_Samsung_GBBM2_XSR::InitializePartInfo() {
  m_parts.ReadUntilMissing(*this, SOURCE_FILE, gbbm2::XsrPartitions::LastLine::ALWAYS);
  const u32 count = m_parts.m_read;
  // Partition 1 starts at 0; every further one with a start is an entry. The
  // page holds only partitions that were read completely.
  u32 entries = 1;
  for (u32 i = 0; i < count; ++i) entries += m_parts.m_dwDevicePartitionStart[i] != 0 ? 1 : 0;
  m_partition_num = static_cast<u8>(entries < count ? entries : count);
  dbgprintf("m_partition_num = %d\n", m_partition_num);
}

int BBMgr_Samsung_GBBM2_XSR::PCBBufferGenerate() {
  m_parts.WriteRecords(*this, SOURCE_FILE, m_partition_num, m_pages_per_blk * m_page_size * m_dev_word_size,
                       m_entries.data());
  return Gbbm2Template::PCBBufferGenerate();
}

void BBMgr_Samsung_GBBM2_XSR::BuildPcbPage1(int s) {
  u8* page = m_pPCBPage[s][PCB_PAGE_1];
  const u32 mainBytes = m_page_size * m_dev_word_size;
  std::memset(page, 0x00, mainBytes);
  std::memset(page + mainBytes, 0xFF, m_PCBPageSize - mainBytes);
  const u32 used = 16 + 16 * u32(m_partition_num);
  if (used > mainBytes) return;
  WritePartitionPage(page, "PARTI\0\0\0", 0x00011000, m_partition_num, m_entries.data());
}

void BBMgr_Samsung_GBBM2_XSR::PutSectorCodes(u8* page) {
  for (u32 q = 0; q < SECTORS; ++q) {
    u8 code[3];
    ECC_GenM(page + q * SECTOR_BYTES, code);
    u8* piece = page + SPARE_PIECE_AT + q * SPARE_PIECE_BYTES;
    piece[8] = code[1];
    piece[9] = code[0];
    piece[10] = piece[11];
    piece[11] = code[2];
  }
}

void BBMgr_Samsung_GBBM2_XSR::PcbPageData(u32 pcb, u32 page, DATA_MODE_E& mode, uchar** data,
                                          ImagePageInfo& info) {
  if (m_DataBlkCount + pcb == 511) dbgprintf("block_num = 511, blk_num = %u\n", pcb);
  if (m_page_size == 512 && m_dev_word_size == 1) {
    if (pcb == 2 && (page == 2 || page == 3)) return PcbPageAll(mode, data, PCB_PAGE_1);
    return Gbbm2Template::PcbPageData(pcb, page, mode, data, info);
  }
  if (m_page_size == 512) {
    static constexpr int kNone = -1;
    // PCB page per block and page (pages 0, 1, 2-3); blank elsewhere.
    const int layout[3][3] = {{PCB_UNLOCK_SIGNATURE, kNone, PCB_UNLOCKED_MAP},
                              {kNone, kNone, kNone},
                              {PCB_LOCK_SIGNATURE, PCB_PAGE_1, PCB_LOCKED_MAP}};
    const int k = page < 4 ? layout[pcb][page < 2 ? page : 2] : kNone;
    if (k == kNone) return AllSockets(mode, data, m_pBlankPage);
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) AssembleDoubled(s, u32(k));
    return Assembled(mode, data);
  }
  if (m_page_size != 1024) return Gbbm2Template::PcbPageData(pcb, page, mode, data, info);

  if (pcb == 1 || page >= 2) return AllSockets(mode, data, m_pBlankPage);
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    u8* out = m_pPageAssembly[s];
    if (page == 1) {
      AssembleMap(s, pcb == 0 ? PCB_UNLOCKED_MAP : PCB_LOCKED_MAP);
    } else if (pcb == 0) {
      std::memset(out, 0xFF, m_PCBPageSize);
      const u8* sig = m_pPCBPage[s][PCB_UNLOCK_SIGNATURE];
      PutSector(out, 0, sig);
      PutSector(out, 1, sig);
      PutSparePiece(out, 0, sig);
      PutSparePiece(out, 1, sig);
      for (u32 q = 2; q < SECTORS; ++q) {
        const u8 mark[4] = {0x01, 0xF8, 0x00, 0x00};
        std::memcpy(out + q * SECTOR_BYTES + 4, mark, 4);
        out[SPARE_PIECE_AT + q * SPARE_PIECE_BYTES + 4] = 0xFE;
      }
    } else {
      // The image page is asked for its range checks; none of it remains.
      if (s == 0) BadBlockMgr::PageDataGet(m_DataBlkCount + 2, 0, mode, data, info);
      std::memset(out, 0xFF, m_PCBPageSize);
      const u8* sig = m_pPCBPage[s][PCB_LOCK_SIGNATURE];
      const u8* parts = m_pPCBPage[s][PCB_PAGE_1];
      PutSector(out, 0, sig);
      PutSector(out, 1, sig);
      PutSector(out, 2, parts);
      PutSector(out, 3, parts);
      PutSparePiece(out, 0, sig);
      PutSparePiece(out, 1, sig);
      PutSparePiece(out, 2, parts);
      PutSparePiece(out, 3, parts);
    }
    PutSectorCodes(out);
  }
  Assembled(mode, data);
}

BB_SCHEME_REGISTER(BBMgr_Samsung_GBBM2_XSR, 262, "Samsung GBBM2 XSR", BBMgr_Samsung_GBBM2_XSR::SOURCE_FILE);
