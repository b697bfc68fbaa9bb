// The GBBM 2.2 layout that schemes 112, 95, 77 and 172 share, on the GBBM2
// template: six PCB blocks per socket (the first four good blocks up from
// the RBA start, the two highest good blocks of the device), the "XSRPARTI"
// partition page, PCB pages 5 and 6 where a scheme has them, maps of up to
// four sectors, and the PCB block pages as each scheme lays them out. Each
// scheme states its differences as a Gbbm22Variant record and the hooks of
// both templates.
#pragma once

#include <vector>

#include "bbm/remap/Gbbm2Template.h"
#include "bbm/remap/XsrPartitions.h"

namespace gbbm22 {

// One sector of an assembled 2,048-byte PCB page.
struct Sector {
  enum Kind : u8 { BLANK, FULL, HEADER } kind;  // HEADER: the 4 map header bytes, then 0xFF
  u8 page;                                      // PCB page it comes from (its spare piece too)
  u8 sector;                                    // sector of that page
};
// The four sectors of page `page` of PCB block `pcb` on 1,024- and
// 2,048-word pages; pages no row names are blank.
struct AssembledPage {
  u8 pcb;
  u8 page;
  Sector sectors[gbbm2::SECTORS];
};
// Table notation: B blank, F(page, sector) a whole sector, H(page) the map
// header of the page's sector 0.
constexpr Sector B{Sector::BLANK, 0, 0};
constexpr Sector F(u8 page, u8 sector = 0) { return {Sector::FULL, page, sector}; }
constexpr Sector H(u8 page) { return {Sector::HEADER, page, 0}; }

struct AssemblyTable {
  const AssembledPage* rows;
  u32 count;
};

// The partition page's signature.
extern const char kPartitionSignature[9];  // "XSRPARTI"

}  // namespace gbbm22

struct Gbbm22Variant {
  // Assembled PCB pages of 1,024-word (16-bit) and 2,048-word (8-bit) pages.
  gbbm22::AssemblyTable pages_1024;
  gbbm22::AssemblyTable pages_2048;
  // "LOCKPCHD" names m_second_LPCB_blk (else m_first_LPCB_blk, the block
  // that carries it).
  bool lock_signature_names_second;
  // PCB page 5: none, "ULOCKPCH" naming m_first_UPCB_blk, or an empty map.
  enum Page5 : u8 { PAGE5_NONE, PAGE5_UNLOCK_SIGNATURE, PAGE5_EMPTY_MAP } page5;
  // An assembled sector's spare piece carries the sector's own inverted
  // EccGen3 code at bytes 8-10 (else the PCB page's piece as it stands).
  bool sector_codes;
  // Version word of the partition page (32 bits, little-endian).
  u32 partition_version;
};

class Gbbm22Template : public Gbbm2Template {
 public:
  // The template record the GBBM 2.2 schemes share: four PCB blocks up from
  // the RBA start, two down from the device end, both maps FE FC 01 00, the
  // 16-bit small-page spare with its FE marks.
  static constexpr Gbbm2Variant Variant22(const char* sourceFile, bool readsPcbBlocks, u8 pcbPages,
                                          u8 largeSparePages) {
    return {.source_file = sourceFile,
            .reads_os_features = false,
            .reads_pcb_blocks = readsPcbBlocks,
            .locked_map_flag = 0x01,
            .spare_512x16 = Gbbm2Variant::SPARE_FE_MARKS,
            .pcb_from_rba = 4,
            .pcb_from_top = 2,
            .pcb_pages = pcbPages,
            .large_spare_pages = largeSparePages};
  }

  Gbbm22Template(const BB_SCHEME_PARAMS& p, const Gbbm2Variant& variant, const Gbbm22Variant& variant22)
      : Gbbm2Template(p, variant), m_variant22(variant22) {}

  // PCB block i (0-5) of socket s.
  u32 PcbBlock(int s, u32 i) const override;

  u32 m_first_LPCB_blk[MAX_SOCKET_NUM] = {};
  u32 m_second_LPCB_blk[MAX_SOCKET_NUM] = {};
  u32 m_first_UPCB_blk[MAX_SOCKET_NUM] = {};
  u32 m_second_UPCB_blk[MAX_SOCKET_NUM] = {};

 protected:
  // The six PCB logical blocks m_DataBlkCount .. + 5 into the program and
  // erase sets.
  void FlagPcbBlocks() override;
  void StorePcbBlocks(int s, const u32* fromRba, const u32* fromTop) override;
  void ReplacementsDone(int s) override;
  void BuildPcbPage(int s, u32 k) override;
  void PcbPageData(u32 pcb, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) override;
  // Sectors of each map page (1, or 4 where the page buffer holds them).
  virtual u32 MapSectors() const { return 1; }
  // Builds PCB page 6 of socket s; the base has none.
  virtual void BuildPcbPage6(int s) { (void)s; }

 protected:
  const Gbbm22Variant& m_variant22;

 private:
  // The blank page, the same for every socket (DATA_MODE_SHARED).
  void Blank(DATA_MODE_E& mode, uchar** data) const;
  // Socket s's assembly page from a table row.
  void Assemble(int s, const gbbm22::AssembledPage& row);
};

// The GBBM 2.2 schemes whose partitions are read until the first missing
// feature (77, 172): the partition page holds m_partition_num records, their
// start and length converted from bytes when "Partition Table Format start
// size" is nonzero.
class Gbbm22XsrTemplate : public Gbbm22Template {
 public:
  using Gbbm22Template::Gbbm22Template;

  // InitializePartInfo, then the template's initialisation.
  void Initialize() override;
  // The partition records, then the template's replacements and pages.
  int PCBBufferGenerate() override;
  // Reads the partitions and sets m_partition_num.
  void InitializePartInfo();

  gbbm2::XsrPartitions m_parts;
  u8 m_partition_num = 0;
  std::vector<u8> m_pPartEntries = std::vector<u8>(gbbm2::PARTITIONS_MAX * gbbm2::PARTITION_RECORD_BYTES, 0xFF);

 protected:
  // Records of the partition page, of the m_parts.m_read partitions read.
  virtual u32 PartitionRecords() const = 0;
  void BuildPcbPage1(int s) override;
};
