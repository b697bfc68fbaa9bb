// Scheme 177 "Skip_MX51".
#include "bbm/bbt/BBMgr_Skip_MX51.h"

#include <cstdio>
#include <cstring>

#include "bbm/SkipFamily.h"
#include "bbm/bbt/BinaryBch.h"
#include "frame/LM_Phapi.h"
#include "ose.h"

using skip_family::PutLe32;

namespace {

// g(x), first character the coefficient of x^0.
constexpr const char* kGenerator =
    "110001001101111100100011101000111000001011100001110010000011000011011110000001110010100010011111101010001";

const BinaryBch& mx51_bch() {
  static const BinaryBch code = [] {
    int g[105];
    for (int i = 0; i < 105; ++i) g[i] = kGenerator[i] - '0';
    return BinaryBch(g, 104, BchBitOrder::MSB_FIRST);
  }();
  return code;
}

}  // namespace

BadBlockMgr* BBMgr_Skip_MX51::Construct(BB_SCHEME_PARAMS* params) {
  return new (ALIGNED_BUF_ARENA) BBMgr_Skip_MX51(*params);
}

BBMgr_Skip_MX51::BBMgr_Skip_MX51(const BB_SCHEME_PARAMS& p) : DpsBlockSkip(p, kForm) {
  dbgprintf("page pattern: %d + %d\n", static_cast<int>(m_main_bytes), static_cast<int>(m_spare_bytes));
  u32 offset = 0;
  if (!m_flash_api_p || !m_flash_api_p->SFValueGet("Bad Block Marker Offset", &offset)) return;
  static constexpr u32 kOffsets[4] = {0, 0, 96, 183};
  if (offset != 0 && offset != 2 && offset != 3) return;
  if (m_page_size != 4096) ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, kMarkOffsetText);
  m_bb_mark_offset = kOffsets[offset];
}

BBMgr_Skip_MX51::~BBMgr_Skip_MX51() {
  for (auto& page : m_pBBTPage) skip_family::GiveHostBuffer(m_flash_api_p, page);
  skip_family::GiveHostBuffer(m_flash_api_p, m_pSpecialBBmark);
}

void BBMgr_Skip_MX51::CheckPageSize() {
  if (m_main_bytes == kForm.main_bytes && m_spare_bytes == kForm.spare_bytes) return;
  dbgprintf("BBM Skip_MX51 only support device with 4096 + 224 bytes page size.\n");
  ExceptionThrow(ERR_RANGE, __LINE__, SOURCE_FILE, nullptr);
}

void BBMgr_Skip_MX51::WrongSignature(u32) {
  m_flash_api_p->EvtLogPost("Wrong DPS Signature in data file");
  dbgprintf("Wrong DPS Signature.\n");
  ExceptionThrow(ERR_RANGE, __LINE__, SOURCE_FILE, nullptr);
}

void BBMgr_Skip_MX51::Initialize() {
  // No table block until this image's entries name one.
  m_BBTBlock = NO_TABLE;
  DpsBlockSkip::Initialize();
  if (!m_pSpecialBBmark) {
    m_pSpecialBBmark = skip_family::TakeMarkArray(*this, MARK_ENTRIES, __LINE__, SOURCE_FILE);
    m_pSpecialBBmark[MARK_ENTRIES - 1] = 15;
    u32 valid = 0, offset = 0;
    m_flash_api_p->SFValueGet("Special BB Mark Valid", &valid);
    m_flash_api_p->SFValueGet("Bad Block Marker Offset", &offset);
    u16 code = 0;
    if (m_dev_width == 8) {
      code = 3;
    } else if (m_dev_width == 16) {
      code = 1;
    } else {
      ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "device data width specified neither 16 nor 8!?");
    }
    m_pSpecialBBmark[0] = code;
    if (valid != 0 && m_bb_mark_offset < MARK_ENTRIES - 1) m_pSpecialBBmark[m_bb_mark_offset] = code;
  }
  for (auto& page : m_pBBTPage) {
    if (!page) page = static_cast<uchar*>(m_flash_api_p->MemBufGet(m_page_bytes));
    if (!page) ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "No Enough memory allocated\n");
  }
}

void BBMgr_Skip_MX51::EntriesRead() {
  for (u32 j = 1; j < ENTRIES; ++j) {
    if (m_DPSEntries[j].block != 0 || m_DPSEntries[j - 1].block == 0) continue;
    m_BBTBlock = m_DPSEntries[j - 1].block;
    for (auto& last : m_LastEntryBlock) last = m_BBTBlock;
  }
}

void BBMgr_Skip_MX51::PatchCopy(int s, uchar* copy) {
  static constexpr u8 kField40[4] = {0x02, 0x00, 0x00, 0xCB};
  std::memcpy(copy + 40, kField40, 4);
  PutLe32(copy + 56, 1);
  PutLe32(copy + 60, 1);
  (void)s;
  for (u32 c = 0; c < 2; ++c) ECC_Skip_MX51_14BYTE(copy + CHUNK * c, copy + CHUNK * c + CODED);
}

int BBMgr_Skip_MX51::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) {
  const int r = DpsBlockSkip::PageDataGet(block, page, mode, data, info);
  if (mode == DATA_MODE_PER_SOCKET || block != m_BBTBlock || page != 0) return r;
  const uchar* image = data[0];
  mode = DATA_MODE_PER_SOCKET;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    uchar* out = m_pBBTPage[s];
    std::memcpy(out, image, m_page_bytes);
    data[s] = out;
    if (StoredBad(s) == 0 || !skip_family::SocketEnabled(m_flash_api_p, s)) continue;
    for (u32 i = 0; i < 4; ++i) {
      if (out[i] == static_cast<uchar>("BADT"[i])) continue;
      char text[64];
      std::snprintf(text, sizeof text, "BBT Signature is not correct in SKT%d", skip_family::Shown(s));
      m_flash_api_p->EvtLogPost(text);
      if (m_flash_api_p->MisCompare(AlgorithmTypes::READ, static_cast<u8>(1u << s), 0, 1) == 0) return r;
    }
    // The list must end before the code bytes.
    if (8 + 4 * u64(StoredBad(s)) > CODED) {
      if (!skip_family::FailSocket(m_flash_api_p, s, skip_family::kListTooLongText)) return r;
      continue;
    }
    BuildTablePage(s, out);
  }
  return r;
}

void BBMgr_Skip_MX51::BuildTablePage(int s, uchar* page) {
  const u32 n = StoredBad(s);
  PutLe32(page + 4, n);
  for (u32 k = 0; k < n; ++k) PutLe32(page + 8 + 4 * k, m_pBadBlkTable[s][k].BadBlkNum);
  ECC_Skip_MX51_14BYTE(page, page + CODED);
}

void BBMgr_Skip_MX51::ECC_Skip_MX51_14BYTE(const uchar* src, uchar* out) {
  // Each group of four bytes enters as b1 b0 b3 b2, every bit inverted.
  uchar msg[CODED];
  for (u32 i = 0; i < CODED; i += 4) {
    msg[i] = static_cast<uchar>(~src[i + 1]);
    msg[i + 1] = static_cast<uchar>(~src[i]);
    msg[i + 2] = static_cast<uchar>(~src[i + 3]);
    msg[i + 3] = static_cast<uchar>(~src[i + 2]);
  }
  uchar q[13];
  mx51_bch().Parity(msg, CODED, q);
  // p_i holds the coefficients of x^(8i) .. x^(8i + 7), inverted.
  uchar p[13];
  for (u32 i = 0; i < 13; ++i) p[i] = static_cast<uchar>(~q[12 - i]);
  static constexpr u8 kOrder[12] = {11, 12, 9, 10, 7, 8, 5, 6, 3, 4, 1, 2};
  for (u32 k = 0; k < 12; ++k) out[k] = p[kOrder[k]];
  out[12] = 0xFF;
  out[13] = p[0];
}

BB_SCHEME_REGISTER(BBMgr_Skip_MX51, 177, "Skip_MX51", BBMgr_Skip_MX51::SOURCE_FILE);
