// The GBBM 2.2 scheme of schemes 112 and 95.
#include "bbm/remap/Gbbm22Smd.h"

#include <cstdio>
#include <cstring>

#include "bbm/SkipFamily.h"
#include "ose.h"

using namespace gbbm2;
using gbbm22::B;
using gbbm22::F;

namespace {

constexpr gbbm22::AssembledPage kPages1024[] = {
    {2, 0, {F(0, 0), F(0, 0), B, B}},
    {2, 1, {F(3, 0), F(3, 0), F(3, 1), F(3, 1)}},
    {4, 0, {F(2, 0), F(2, 0), F(1, 0), F(1, 0)}},
    {4, 1, {F(4, 0), F(4, 0), F(4, 1), F(4, 1)}},
};
constexpr gbbm22::AssembledPage kPages2048[] = {
    {2, 0, {F(0, 0), F(0, 0), F(6, 0), F(6, 0)}},
    {2, 1, {F(3, 0), F(3, 0), F(3, 1), F(3, 1)}},
    {3, 0, {F(5, 0), F(5, 0), F(6, 0), F(6, 0)}},
    {3, 1, {F(3, 0), F(3, 0), F(3, 1), F(3, 1)}},
    {4, 0, {F(2, 0), F(2, 0), F(1, 0), F(1, 0)}},
    {4, 1, {F(4, 0), F(4, 0), F(4, 1), F(4, 1)}},
};

constexpr Gbbm22Variant kVariant22 = {
    .pages_1024 = {.rows = kPages1024, .count = 4},
    .pages_2048 = {.rows = kPages2048, .count = 6},
    .lock_signature_names_second = true,
    .page5 = Gbbm22Variant::PAGE5_UNLOCK_SIGNATURE,
    .sector_codes = true,
    .partition_version = 0x00011000,
};

// Work-area group of each PCB page: the groups hold pages 0, 1, 3, 4, 2, 6, 5.
constexpr u32 kGroupOfPage[PCB_PAGES_MAX] = {0, 1, 4, 2, 3, 6, 5};

}  // namespace

Gbbm22Smd::Gbbm22Smd(const BB_SCHEME_PARAMS& p, const Gbbm2Variant& variant)
    : Gbbm22Template(p, variant, kVariant22) {
  std::memset(m_EPIAInfo, 0xFF, sizeof m_EPIAInfo);
}

void Gbbm22Smd::Initialize() {
  InitializePartInfo();
  Gbbm22Template::Initialize();
}

void Gbbm22Smd::InitializePartInfo() {
  const char* file = m_variant.source_file;
  SFValueGetPrivate("NumOfPartEntry", &m_NumOfPartEntry, __LINE__, file);
  // The tables and the page hold 31 records.
  if (m_NumOfPartEntry > gbbm2::PARTITIONS_MAX) {
    m_NumOfPartEntry = 0;
    ExceptionThrow(ERR_CONFIG, __LINE__, file, "NumOfPartEntry exceeds 31 partitions");
  }
  for (u32 n = 1; n <= m_NumOfPartEntry; ++n) m_parts.ReadPartition(*this, file, n);
}

void Gbbm22Smd::TakePageBuffers() {
  void* base = nullptr;
  const u32 size = m_flash_api_p->WorkspaceGet(&base);
  const u64 need = u64(MAX_SOCKET_NUM) * PCB_PAGES_MAX * m_PCBPageSize;
  if (base == nullptr || size < need) {
    ExceptionThrow(ERR_CONFIG, __LINE__, m_variant.source_file, "Work area too small for the PCB pages");
  }
  u8* area = static_cast<u8*>(base);
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    for (u32 k = 0; k < PCB_PAGES_MAX; ++k) {
      m_pPCBPage[s][k] = area + (std::size_t(kGroupOfPage[k]) * MAX_SOCKET_NUM + s) * m_PCBPageSize;
      std::memset(m_pPCBPage[s][k], 0xFF, m_PCBPageSize);
    }
  }
  TakeHeapBuffers(false);
  m_pPartEntries.assign(PARTITIONS_MAX * PARTITION_RECORD_BYTES, 0xFF);
}

void Gbbm22Smd::ReadEpiaText(const char* name, u8* dest) {
  u8* text = nullptr;
  if (!m_flash_api_p->SFBufferGet(name, &text) || text == nullptr) return;
  // The host's copy ends at its NUL: a shorter text leaves the rest 0xFF.
  const std::size_t n = strnlen(reinterpret_cast<const char*>(text), EPIA_TEXT_BYTES);
  std::memcpy(dest, text, n);
  m_flash_api_p->MemBufFree(text);
}

void Gbbm22Smd::ReadVariantFeatures() {
  const char* file = m_variant.source_file;
  SFValueGetPrivate("EPIAID", &m_EPIAID, __LINE__, file);
  SFValueGetPrivate("EPIASize", &m_EPIASize, __LINE__, file);
  std::memset(m_EPIAInfo, 0xFF, sizeof m_EPIAInfo);
  ReadEpiaText("EPIAInf1", m_EPIAInfo);
  ReadEpiaText("EPIAInf2", m_EPIAInfo + EPIA_TEXT_BYTES);
}

int Gbbm22Smd::PCBBufferGenerate() {
  m_parts.WriteRecords(m_NumOfPartEntry, m_pPartEntries.data());
  return Gbbm22Template::PCBBufferGenerate();
}

void Gbbm22Smd::BuildPcbPage1(int s) {
  WritePartitionPage(m_pPCBPage[s][PCB_PAGE_1], gbbm22::kPartitionSignature, kVariant22.partition_version, m_NumOfPartEntry,
                     m_pPartEntries.data());
}

void Gbbm22Smd::BuildPcbPage6(int s) {
  u8* page = m_pPCBPage[s][PCB_PAGE_6];
  skip_family::PutLe32(page, m_EPIAID);
  skip_family::PutLe32(page + 4, m_EPIASize);
  std::memcpy(page + 8, m_EPIAInfo, EPIA_INFO_BYTES);
}

u32 Gbbm22Smd::MapSectors() const { return m_page_size * m_dev_word_size >= SECTORS * SECTOR_BYTES ? SECTORS : 1; }

u32 Gbbm22Smd::MapEntriesMax() const { return MapSectors() == SECTORS ? 2 * MAP_ENTRIES_MAX : MAP_ENTRIES_MAX; }
