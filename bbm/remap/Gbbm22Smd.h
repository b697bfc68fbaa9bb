// The GBBM 2.2 scheme of schemes 112 and 95 (one implementation, two
// registration records): seven PCB pages per socket cut from the host's work
// area, "NumOfPartEntry" partitions (all mandatory) on the partition page,
// the EPIA page from special features, four-sector maps on 2,048-byte pages
// and an own inverted code for every PCB sector of an assembled page.
#pragma once

#include <vector>

#include "bbm/remap/Gbbm22Template.h"

class Gbbm22Smd : public Gbbm22Template {
 public:
  // Bytes of m_EPIAInfo that reach the page, and of each text feature.
  static constexpr u32 EPIA_INFO_BYTES = 504;
  static constexpr u32 EPIA_TEXT_BYTES = 252;

  // The template record of a registration with its own source file.
  static constexpr Gbbm2Variant Variant(const char* sourceFile) { return Variant22(sourceFile, false, 7, 7); }

  Gbbm22Smd(const BB_SCHEME_PARAMS& p, const Gbbm2Variant& variant);

  void Initialize() override;
  // The partition records, then the template's replacements and pages.
  int PCBBufferGenerate() override;
  // "NumOfPartEntry" (at most 31), then that many partitions' four features.
  void InitializePartInfo();

  u32 m_EPIAID = 0;
  u32 m_EPIASize = 0;
  u8 m_EPIAInfo[512];
  gbbm2::XsrPartitions m_parts;
  u32 m_NumOfPartEntry = 0;
  std::vector<u8> m_pPartEntries;

 protected:
  // The 28 PCB page buffers from the host's work area (groups of pages 0, 1,
  // 3, 4, 2, 6, 5, socket s at position s); the rest from the heap.
  void TakePageBuffers() override;
  // "EPIAID", "EPIASize", "EPIAInf1" and "EPIAInf2".
  void ReadVariantFeatures() override;
  void BuildPcbPage1(int s) override;
  void BuildPcbPage6(int s) override;
  // Four sectors where the page has 2,048 main bytes, else one.
  u32 MapSectors() const override;
  // 254 entries with four-sector maps, else 127.
  u32 MapEntriesMax() const override;

 private:
  // Copies the text feature `name` (at most 252 bytes, up to its end) to `dest`.
  void ReadEpiaText(const char* name, u8* dest);
};
