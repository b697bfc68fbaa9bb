// Scheme 267 "Skip Avaya": whole-device skipping; up to 16 back-to-back QMP
// partitions decide which blocks are programmed and are described to the
// target in a per-socket head record in page 0 of logical block 0, with a
// BCH code of each 512-byte quarter in the spare area.
#include <cstdio>
#include <cstring>

#include "bbm/BBMgr_Skip.h"
#include "bbm/SkipFamily.h"
#include "bbm/bbt/BinaryBch.h"
#include "bbm/partition/QmpPartitions.h"
#include "frame/LM_Phapi.h"
#include "ose.h"

using namespace skip_family;

namespace {

class BBMgr_Skip_Avaya : public BBMgr_Skip {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_Skip_Avaya.cpp";
  static constexpr u32 PARTITIONS = 16;
  static constexpr u32 HEAD_ENTRIES = 9;
  static constexpr u32 RECORD_BYTES = 428;
  static constexpr u32 HEAD_BUFFER_BYTES = 1812;
  static constexpr u32 MAGIC = 0xB005F1ADu;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
    return new (ALIGNED_BUF_ARENA) BBMgr_Skip_Avaya(*params);
  }

  explicit BBMgr_Skip_Avaya(const BB_SCHEME_PARAMS& p) : BBMgr_Skip(p, 0) {}
  ~BBMgr_Skip_Avaya() override {
    for (auto& page : m_pHeadPage) GiveHostBuffer(m_flash_api_p, page);
    GiveHostBuffer(m_flash_api_p, m_pHead);
    dbgprintf("BBMgr_Skip: dtor\n");
  }

  void Initialize() override;
  // Block 0 page 0: each socket's head page (mode 1); every other page the image's.
  int PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) override;
  // The base checks, then the head records from this power-up's bad blocks.
  int BadBlocksReadNotify() override;

  u32 m_PartStart[PARTITIONS] = {};
  u32 m_PartEnd[PARTITIONS] = {};
  u32 m_PartLength[PARTITIONS] = {};
  u32 m_PartGap[PARTITIONS] = {};
  u32 m_blocksize = 0;
  uchar* m_pHead = nullptr;
  uchar* m_pHeadPage[4] = {};

 private:
  bool Used(u32 i) const { return m_PartStart[i] != QmpPartitions::UNUSED; }
  void CheckPartitions();
  void GenerateHead();
  void FillHeadPage(int s);
  // MSB-first t = 8 parity of a 512-byte quarter; -1 and no parity for any other length.
  static int bch_ecc(const uchar* data, u32 length, uchar* parity);
};

void BBMgr_Skip_Avaya::Initialize() {
  BadBlockMgr::Initialize();
  for (u32 n = 1; n <= PARTITIONS; ++n) {
    char name[40];
    const u32 i = n - 1;
    m_PartStart[i] = m_PartEnd[i] = QmpPartitions::UNUSED;
    m_PartLength[i] = 0;
    std::snprintf(name, sizeof name, "QMP Partition %u Start", n);
    m_flash_api_p->SFValueGet(name, &m_PartStart[i]);
    std::snprintf(name, sizeof name, "QMP Partition %u End", n);
    m_flash_api_p->SFValueGet(name, &m_PartEnd[i]);
    std::snprintf(name, sizeof name, "QMP Partition %u Length", n);
    m_flash_api_p->SFValueGet(name, &m_PartLength[i]);
  }
  const QmpTable table{PARTITIONS, m_PartStart, m_PartEnd, m_PartLength, m_PartGap};
  qmp::ValidateLayout(*this, table, SOURCE_FILE);
  CheckPartitions();
  qmp::ClearGaps(*this, table, true, true, false);
  m_blocksize = m_pages_per_blk * m_mainarea_sz_bytes;
  dbgprintf("m_blocksize = 0x%X\n", m_blocksize);
  m_flash_api_p->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, 0, true);
  m_flash_api_p->BlockFlagsApply();
  if (!m_pHead) {
    m_pHead = static_cast<uchar*>(TakeHostBuffer(*this, HEAD_BUFFER_BYTES, __LINE__, SOURCE_FILE));
    std::memset(m_pHead, 0, HEAD_BUFFER_BYTES);
  }
  for (auto& page : m_pHeadPage) {
    if (page) continue;
    page = static_cast<uchar*>(TakeHostBuffer(*this, m_page_sz_bytes + 100, __LINE__, SOURCE_FILE));
    std::memset(page, 0xFF, m_page_sz_bytes + 100);
  }
}

// Back-to-back partitions, and the nine the head describes on the device.
void BBMgr_Skip_Avaya::CheckPartitions() {
  for (u32 j = 0; j + 1 < PARTITIONS && Used(j); ++j) {
    if (!Used(j + 1) || m_PartStart[j + 1] == u64(m_PartEnd[j]) + 1) continue;
    m_flash_api_p->EvtLogPost("BBMgr_Skip_Avaya::Initialize===> Partition table check failed!");
    char line[100];
    std::snprintf(line, sizeof line, "Partition %d start %d not contiguous with Parition %d end %d\n",
                  static_cast<int>(j + 1), static_cast<int>(m_PartStart[j + 1]), static_cast<int>(j),
                  static_cast<int>(m_PartEnd[j]));
    m_flash_api_p->EvtLogPost(line);
    ExceptionThrow(ERR_RANGE, __LINE__, SOURCE_FILE, nullptr);
  }
  for (u32 j = 0; j < HEAD_ENTRIES; ++j) {
    if (!Used(j)) ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "The head record needs partitions 1 to 9.");
    if (m_PartEnd[j] >= m_dev_blocks)
      ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "Partition End Address exceeds device size.");
  }
}

int BBMgr_Skip_Avaya::BadBlocksReadNotify() {
  const int result = BadBlockMgr::BadBlocksReadNotify();
  if (result != 0) return result;
  GenerateHead();
  return 0;
}

void BBMgr_Skip_Avaya::GenerateHead() {
  static constexpr const char* kNames[HEAD_ENTRIES] = {"boot1", "boot2", "ctrl", "nvdata", "k0",
                                                      "k1",    "root0", "root1", "AvayaFS"};
  std::memset(m_pHead, 0, MAX_SOCKET_NUM * RECORD_BYTES);
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    uchar* r = m_pHead + s * RECORD_BYTES;
    PutLe32(r, MAGIC);
    PutLe32(r + 4, HEAD_ENTRIES);
    u32 phys[MAX_SOCKET_NUM];
    BlockNumTranslate(m_PartStart[0], phys);
    u32 start = phys[s] * m_blocksize;
    for (u32 j = 0; j < HEAD_ENTRIES; ++j) {
      uchar* e = r + 8 + 28 * j;
      if (j > 0) start = GetLe32(e - 28) + GetLe32(e - 28 + 8);
      const u32 first = start / m_blocksize;
      BlockNumTranslate(m_PartEnd[j], phys);
      PutLe32(e, start);
      PutLe32(e + 4, m_PartLength[j] * m_blocksize);
      PutLe32(e + 8, (phys[s] - first + 1) * m_blocksize);
      std::memcpy(e + 12, kNames[j], std::strlen(kNames[j]));
    }
  }
}

int BBMgr_Skip_Avaya::bch_ecc(const uchar* data, u32 length, uchar* parity) {
  if (length != 512) return -1;
  bch_m13_t8().Parity(data, length, parity);
  return 0;
}

void BBMgr_Skip_Avaya::FillHeadPage(int s) {
  uchar* page = m_pHeadPage[s];
  std::memset(page, 0xFF, m_page_sz_bytes);
  std::memcpy(page, m_pHead + s * RECORD_BYTES, RECORD_BYTES);
  uchar* spare = page + m_mainarea_sz_bytes;
  spare[1] = 0x85;
  spare[2] = 0x19;
  const u32 quarter = m_mainarea_sz_bytes / 4;
  for (u32 k = 0; k < 4 && 16 * k + 16 <= m_spare_sz_bytes; ++k) bch_ecc(page + k * quarter, quarter, spare + 16 * k + 3);
}

int BBMgr_Skip_Avaya::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) {
  const int result = BadBlockMgr::PageDataGet(block, page, mode, data, info);
  if (block != 0 || page != 0) return result;
  mode = DATA_MODE_PER_SOCKET;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    FillHeadPage(s);
    data[s] = m_pHeadPage[s];
  }
  return result;
}

}  // namespace

BB_SCHEME_REGISTER(BBMgr_Skip_Avaya, 267, "Skip Avaya", "BBMgr_Skip_Avaya.cpp");
